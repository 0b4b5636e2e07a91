// Board build of the clock device: the kernel's RTC node.
#include "PRTC.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <unistd.h>

int platRtcOpen(const char* path) { return open(path, O_RDWR | O_CLOEXEC); }

int platRtcSetTime(int fd, const struct rtc_time* tm) { return ioctl(fd, RTC_SET_TIME, tm); }

void platRtcClose(int fd) {
    if (fd >= 0) close(fd);
}
