// PRTC: the battery-backed clock device. The board build opens the real node
// and sets it with the RTC set-time request; the host build keeps a simulated
// device whose last set time is written as text to <root>/sim/rtc
// ("YYYY-MM-DD HH:MM:SS", the calendar fields as given), where tests read it.
#pragma once

struct rtc_time;

// Opens the clock node at a resolved path (PlatPath("/dev/rtc0")) for reading
// and writing: a descriptor, or -1 with errno set.
int platRtcOpen(const char* path);
// Sets the clock: 0, or -1 with errno set (EINVAL for a time the device
// refuses: a field out of range or a year before 1970).
int platRtcSetTime(int fd, const struct rtc_time* tm);
void platRtcClose(int fd);
