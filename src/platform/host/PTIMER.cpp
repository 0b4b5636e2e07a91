// Host timers: event descriptors with their deadlines on the simulated
// clock. A poll first counts the expiries that the clock has reached, so
// the timers follow a scaled, advanced or set clock.
#include "PTIMER.h"

#include <mutex>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include "PLAT.h"

namespace {

// Runs timers as eventfd descriptors whose deadlines sit in a fixed table and are compared with
// the simulated clock. Nothing fires by itself: platTimerPoll writes the due expiries into the
// eventfd, poll then reports it readable, and platTimerRead fetches the count and clears it. The
// table is touched only under timerMutex.
constexpr int TIMER_SLOTS = 64;
struct HostTimer {
    int fd;            // -1 free
    int64_t dueUs;     // next expiry on the simulated clock, 0 disarmed
    int64_t periodUs;  // 0 once
};
HostTimer timers[TIMER_SLOTS] = {};
bool timersReady = false;
std::mutex timerMutex;

int64_t nowUs() {
    timeval tv;
    platTimeOfDay(&tv);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Caller holds timerMutex.
HostTimer* findLocked(int fd) {
    // The zeroed table would read as timers on descriptor 0, so the first lookup marks every slot
    // free.
    if (!timersReady) {
        for (HostTimer& t : timers) t = {-1, 0, 0};
        timersReady = true;
    }
    if (fd < 0) return nullptr;
    for (HostTimer& t : timers)
        if (t.fd == fd) return &t;
    return nullptr;
}

void drain(int fd) {
    uint64_t n;
    // The descriptor is non-blocking, so the read fails and ends the loop once the counter is
    // zero.
    while (read(fd, &n, sizeof(n)) == static_cast<ssize_t>(sizeof(n))) {
    }
}

}  // namespace

int platTimerOpen() {
    std::lock_guard<std::mutex> lock(timerMutex);
    // This lookup yields null but sets up the table, which the scan below relies on.
    HostTimer* slot = findLocked(-1);
    for (HostTimer& t : timers)
        if (t.fd < 0) {
            slot = &t;
            break;
        }
    if (slot == nullptr) return -1;
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return -1;
    *slot = {fd, 0, 0};
    return fd;
}

void platTimerClose(int fd) {
    std::lock_guard<std::mutex> lock(timerMutex);
    HostTimer* t = findLocked(fd);
    if (t == nullptr) return;
    close(fd);
    *t = {-1, 0, 0};
}

int platTimerSet(int fd, int firstMs, int periodMs) {
    std::lock_guard<std::mutex> lock(timerMutex);
    HostTimer* t = findLocked(fd);
    if (t == nullptr) return -1;
    // Expiries counted under the old setting must not be reported for the new one.
    drain(fd);
    t->dueUs = firstMs > 0 ? nowUs() + static_cast<int64_t>(firstMs) * 1000 : 0;
    t->periodUs = firstMs > 0 ? static_cast<int64_t>(periodMs) * 1000 : 0;
    return 0;
}

uint64_t platTimerRead(int fd) {
    uint64_t n = 0;
    return read(fd, &n, sizeof(n)) == static_cast<ssize_t>(sizeof(n)) ? n : 0;
}

int platTimerPoll(struct pollfd* fds, int count) {
    {
        std::lock_guard<std::mutex> lock(timerMutex);
        int64_t now = nowUs();
        for (int i = 0; i < count; ++i) {
            HostTimer* t = findLocked(fds[i].fd);
            if (t == nullptr || t->dueUs == 0 || now < t->dueUs) continue;
            uint64_t n = 1;
            if (t->periodUs > 0) {
                // Due at 1000 ms with a period of 100 ms, polled at 1250 ms: more is 2, three
                // expiries are counted and the next is due at 1300 ms.
                uint64_t more = static_cast<uint64_t>((now - t->dueUs) / t->periodUs);
                n += more;
                t->dueUs += static_cast<int64_t>(more + 1) * t->periodUs;
            } else {
                t->dueUs = 0;
            }
            ssize_t w = write(t->fd, &n, sizeof(n));
            (void)w;
        }
    }
    // The zero timeout makes this return at once, whether or not a timer is due.
    return poll(fds, static_cast<nfds_t>(count), 0);
}
