// Board timers: the kernel's monotonic timer descriptors.
#include "PTIMER.h"

#include <sys/timerfd.h>
#include <unistd.h>

// Wraps timerfd descriptors, which count expiries in the kernel until platTimerRead collects them.
int platTimerOpen() { return timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC); }

void platTimerClose(int fd) {
    if (fd >= 0) close(fd);
}

int platTimerSet(int fd, int firstMs, int periodMs) {
    itimerspec setting{};
    setting.it_value.tv_sec = firstMs / 1000;
    // The remainder becomes nanoseconds: 1500 ms is 1 s and 500000000 ns. With firstMs 0 the timer
    // is disarmed whatever the period.
    setting.it_value.tv_nsec = static_cast<long>(firstMs % 1000) * 1000000;
    setting.it_interval.tv_sec = periodMs / 1000;
    setting.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000;
    return timerfd_settime(fd, 0, &setting, nullptr) == 0 ? 0 : -1;
}

uint64_t platTimerRead(int fd) {
    uint64_t n = 0;
    // With no expiry pending the non-blocking read fails at once, which becomes 0.
    return read(fd, &n, sizeof(n)) == static_cast<ssize_t>(sizeof(n)) ? n : 0;
}

int platTimerPoll(struct pollfd* fds, int count) { return poll(fds, static_cast<nfds_t>(count), 0); }
