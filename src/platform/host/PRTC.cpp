// Host build of the clock device. "/dev/rtc0" under the root stands for the
// device; opening it opens <root>/sim/rtc (created on first use), and a set
// time replaces that file's text. The device refuses what the kernel's RTC
// layer refuses, so the firmware's failure path can be exercised.
#include "PRTC.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PLAT.h"

namespace {
bool prtcValid(const struct rtc_time* tm) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (tm->tm_year < 70) return false;
    if (tm->tm_mon < 0 || tm->tm_mon > 11) return false;
    int year = tm->tm_year + 1900;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int mdays = days[tm->tm_mon] + (tm->tm_mon == 1 && leap ? 1 : 0);
    if (tm->tm_mday < 1 || tm->tm_mday > mdays) return false;
    if (tm->tm_hour < 0 || tm->tm_hour > 23) return false;
    if (tm->tm_min < 0 || tm->tm_min > 59) return false;
    if (tm->tm_sec < 0 || tm->tm_sec > 59) return false;
    return true;
}
}  // namespace

int platRtcOpen(const char* path) {
    if (path == nullptr || strcmp(path, PlatPath("/dev/rtc0")) != 0) {
        errno = ENOENT;
        return -1;
    }
    PlatPath dir("/sim");
    if (mkdir(dir, 0755) != 0 && errno != EEXIST) return -1;
    PlatPath file("/sim/rtc");
    return open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

int platRtcSetTime(int fd, const struct rtc_time* tm) {
    if (tm == nullptr || !prtcValid(tm)) {
        errno = EINVAL;
        return -1;
    }
    char text[64];
    int n = snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d\n", tm->tm_year + 1900, tm->tm_mon + 1,
                     tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec);
    if (ftruncate(fd, 0) != 0) return -1;
    ssize_t written = pwrite(fd, text, static_cast<size_t>(n), 0);
    if (written != n) {
        if (written >= 0) errno = EIO;
        return -1;
    }
    return 0;
}

void platRtcClose(int fd) {
    if (fd >= 0) close(fd);
}
