// The relay of the serial control port: a thread that copies between the
// far end of "/dev/ttyS0" (the master of its pseudo-terminal) and the master
// of a second pseudo-terminal whose slave is linked at <root>/sim/serial0.
//
// The relay keeps a slave descriptor of the second pseudo-terminal open for
// its whole life, as the channel keeps one of the first: without it the
// master reads EIO whenever the outside program has the port closed. That
// slave is set raw at creation, so the line carries all 256 byte values and
// echoes nothing back before the outside program sets it up itself.
//
// Towards the outside the line behaves as a wire: what the outside program
// does not take while the pseudo-terminal's buffer is full is dropped, so
// the firmware's writes never stall on a port nobody listens to. Towards the
// firmware nothing is dropped: bytes wait in the relay until the port's
// buffer has room.
#include "SERIALRELAY.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "PLAT.h"
#include "SERIAL.h"

namespace {

constexpr int RELAY_CHUNK = 4096;
constexpr int RELAY_POLL_MS = 20;

struct SimRelay {
    int outer = -1;            // master of the second pseudo-terminal
    int keeper = -1;           // the relay's own slave of it
    int wake[2] = {-1, -1};    // ends the thread's poll at a stop
    pthread_t thread{};
    bool started = false;
    std::atomic<bool> running{false};
    // Bytes from outside that the port has had no room for yet.
    uint8_t pending[RELAY_CHUNK];
    int pendingCount = 0;
    int pendingPos = 0;
};
SimRelay simRelay;

void relayClose() {
    for (int* fd : {&simRelay.outer, &simRelay.keeper, &simRelay.wake[0], &simRelay.wake[1]})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    simRelay.pendingCount = simRelay.pendingPos = 0;
}

// Firmware to outside: everything read is passed on as far as it fits.
void relayOut(int inner) {
    uint8_t buf[RELAY_CHUNK];
    for (;;) {
        ssize_t n = read(inner, buf, sizeof(buf));
        if (n <= 0) return;
        ssize_t off = 0;
        while (off < n) {
            ssize_t w = write(simRelay.outer, buf + off, static_cast<size_t>(n - off));
            if (w <= 0) break;   // full: the rest is dropped, as on a wire
            off += w;
        }
    }
}

// Outside to firmware: read only what the port can take.
void relayIn(int inner) {
    for (;;) {
        if (simRelay.pendingCount == 0) {
            ssize_t n = read(simRelay.outer, simRelay.pending, sizeof(simRelay.pending));
            if (n <= 0) return;
            simRelay.pendingCount = static_cast<int>(n);
            simRelay.pendingPos = 0;
        }
        ssize_t w = write(inner, simRelay.pending + simRelay.pendingPos, static_cast<size_t>(simRelay.pendingCount));
        if (w <= 0) return;
        simRelay.pendingPos += static_cast<int>(w);
        simRelay.pendingCount -= static_cast<int>(w);
    }
}

void* relayTask(void*) {
    while (simRelay.running) {
        int inner = simSerialMaster(SIM_SERIAL_S0);
        pollfd p[3] = {{simRelay.wake[0], POLLIN, 0}, {simRelay.outer, 0, 0}, {inner, POLLIN, 0}};
        // Outside input is taken only while the port has room for it.
        p[1].events = simRelay.pendingCount == 0 ? POLLIN : 0;
        if (simRelay.pendingCount > 0 && inner >= 0) p[2].events |= POLLOUT;
        int r = poll(p, inner >= 0 ? 3 : 2, RELAY_POLL_MS);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0 || inner < 0) continue;
        if (p[0].revents & POLLIN) break;
        if (p[2].revents & POLLIN) relayOut(inner);
        if ((p[1].revents & POLLIN) || (p[2].revents & POLLOUT)) relayIn(inner);
    }
    return nullptr;
}

int relayOpen() {
    simRelay.outer = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (simRelay.outer < 0) return 1;
    char slave[64];
    if (grantpt(simRelay.outer) != 0 || unlockpt(simRelay.outer) != 0 ||
        ptsname_r(simRelay.outer, slave, sizeof(slave)) != 0)
        return 2;
    simRelay.keeper = open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (simRelay.keeper < 0) return 3;
    termios tio;
    if (tcgetattr(simRelay.keeper, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(simRelay.keeper, TCSANOW, &tio);
    }
    int flags = fcntl(simRelay.outer, F_GETFL);
    if (flags < 0 || fcntl(simRelay.outer, F_SETFL, flags | O_NONBLOCK) != 0) return 4;
    if (pipe2(simRelay.wake, O_CLOEXEC | O_NONBLOCK) != 0) return 5;
    PlatPath dir("/sim");
    mkdir(dir, 0755);
    PlatPath link(SIM_SERIAL_RELAY_LINK);
    if (link.s[0] == 0) return 6;
    unlink(link);
    if (symlink(slave, link) != 0) return 7;
    return 0;
}

}  // namespace

int simSerialRelayStart() {
    simSerialRelayStop();
    if (strcmp(platRoot(), "/") == 0) {
        fprintf(stderr, "sim: serial relay: no file root set\n");
        return 1;
    }
    int r = relayOpen();
    if (r != 0) {
        fprintf(stderr, "sim: serial relay: step %i failed (%s)\n", r, strerror(errno));
        relayClose();
        return 2;
    }
    simRelay.running = true;
    if (pthread_create(&simRelay.thread, nullptr, relayTask, nullptr) != 0) {
        simRelay.running = false;
        relayClose();
        return 3;
    }
    simRelay.started = true;
    return 0;
}

void simSerialRelayStop() {
    if (simRelay.started) {
        simRelay.running = false;
        if (simRelay.wake[1] >= 0) {
            ssize_t w = write(simRelay.wake[1], "x", 1);
            (void)w;
        }
        pthread_join(simRelay.thread, nullptr);
        simRelay.started = false;
        PlatPath link(SIM_SERIAL_RELAY_LINK);
        if (link.s[0] != 0) unlink(link);
    }
    relayClose();
}

bool simSerialRelayRunning() { return simRelay.started; }
