// RTC: date and time words of the system clock in local time, and setting the
// battery-backed clock (and the system clock from it).
#pragma once

#include <cstdint>

struct rtc_time;   // the Linux RTC time record (<linux/rtc.h>)

// Today's date as BCD 0x20YYMMDD (years 2000 to 2099).
uint32_t rtcGetDate();
// The time of day as BCD 0xHHMMSS00.
uint32_t rtcGetTime();
// Sets the battery-backed clock, then the system clock from it. 0 on success;
// 1 for a missing record or a device that cannot be opened, the request's
// negative result when the device refuses the time, else the status of the
// clock command.
int rtcWrite(const struct rtc_time* tm);
