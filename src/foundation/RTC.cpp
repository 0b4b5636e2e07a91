// RTC: BCD date and time words of the system clock in local time, and setting
// the battery-backed clock.
#include "RTC.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "LOG.h"
#include "PLAT.h"
#include "PRTC.h"

namespace {
uint32_t rtcBcd2(int value) {
    return static_cast<uint32_t>(((value / 10) % 10) << 4 | (value % 10));
}

// Broken-down local time of the system clock; localtime_r, as every thread
// reads it.
void rtcLocalNow(struct tm* out) {
    struct timeval tv;
    platTimeOfDay(&tv);
    time_t t = tv.tv_sec;
    if (localtime_r(&t, out) == nullptr) memset(out, 0, sizeof(*out));
}

// strerror_r comes in two forms (a text or a status); both end up as a text.
[[maybe_unused]] const char* rtcErrText(int status, const char* buf) { return status == 0 ? buf : "unknown error"; }
[[maybe_unused]] const char* rtcErrText(const char* text, const char*) { return text; }
}  // namespace

uint32_t rtcGetDate() {
    struct tm tm;
    rtcLocalNow(&tm);
    return 0x20000000u | rtcBcd2((tm.tm_year + 1900) % 100) << 16 | rtcBcd2(tm.tm_mon + 1) << 8 | rtcBcd2(tm.tm_mday);
}

uint32_t rtcGetTime() {
    struct tm tm;
    rtcLocalNow(&tm);
    return rtcBcd2(tm.tm_hour) << 24 | rtcBcd2(tm.tm_min) << 16 | rtcBcd2(tm.tm_sec) << 8;
}

int rtcWrite(const struct rtc_time* tm) {
    if (tm == nullptr) return 1;
    char err[128];
    PlatPath p("/dev/rtc0");
    int fd = platRtcOpen(p);
    if (fd < 0) {
        int e = errno;
        logPrint(4, "%s(): open failed (%s)", "rtcWrite", rtcErrText(strerror_r(e, err, sizeof(err)), err));
        return 1;
    }
    int result = platRtcSetTime(fd, tm);
    if (result < 0) {
        int e = errno;
        logPrint(4, "%s(): ioctl failed (%s)", "rtcWrite", rtcErrText(strerror_r(e, err, sizeof(err)), err));
    }
    platRtcClose(fd);
    if (result < 0) return result;
    result = platCommand("hwclock --hctosys --rtc /dev/rtc0");
    if (result != 0) logPrint(4, "%s(): update system time failed", "rtcWrite");
    return result;
}
