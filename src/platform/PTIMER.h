// PTIMER: pollable interval timers of the platform. The board uses the
// kernel's monotonic timer descriptors; the host build gives descriptors
// that the simulated clock drives, so that a test that moves or scales the
// clock moves the timers with it.
#pragma once

#include <cstdint>
#include <poll.h>

// A non-blocking timer descriptor, disarmed: the descriptor, or -1.
int platTimerOpen();
void platTimerClose(int fd);
// Arms the timer: first expiry after firstMs, then every periodMs (0: once).
// firstMs 0 disarms it and drops expiries not yet read. 0, or -1 on failure.
int platTimerSet(int fd, int firstMs, int periodMs);
// The expiries since the last read (0 when none); the timer goes on.
uint64_t platTimerRead(int fd);
// Polls the descriptors without waiting (a descriptor -1 is skipped): the
// number with expiries to read, as poll answers.
int platTimerPoll(struct pollfd* fds, int count);
