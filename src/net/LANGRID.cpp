// LANGRID: the grid thread. On the grid master it serves a listener for up
// to 24 members; on a member it keeps record 0 as the client connection to
// the master. Who is master and when a member connects is decided by the
// grid logic through the grid state words; this thread opens, serves and
// closes the sockets accordingly.
#include "LAN.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "TSK.h"
#include "UTIL.h"
#include "config/CFG.h"

std::atomic<int32_t> lanGridListener{-1};

namespace {

// The descriptor that ends the grid thread's select when another task asks
// for a poll. Made once and kept for the life of the process, so that a
// wake never writes to a descriptor closed and given out again.
std::atomic<int> lanGridWakeFd{-1};

void lanGridWakeOpen() {
    if (lanGridWakeFd.load() >= 0) return;
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return;
    int none = -1;
    if (fd >= FD_SETSIZE || !lanGridWakeFd.compare_exchange_strong(none, fd)) close(fd);
}

// Takes the wakes given so far; those given later end the next select.
void lanGridWakeTaken(int fd) {
    uint64_t count = 0;
    if (read(fd, &count, sizeof(count)) < 0) return;
}

// Small frames (a poll, its answer) leave at once: without this a poll that
// follows an echo on the same connection waits for the peer's delayed
// acknowledgement of that echo.
void lanGridNoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

constexpr int LAN_GRID_PASS_MS = 10;
constexpr int LAN_GRID_STOP_GRACE_MS = 500;
constexpr uint32_t LAN_GRID_MASTER = 0x10000;
constexpr uint32_t LAN_GRID_CHANGED = 0x40000000;
constexpr int32_t LAN_GRID_CONNECTING = 2;   // swGridStatus: connect to the master

bool lanGridIsMaster() { return (uint32_t(cfgData.grid.own.flags) & LAN_GRID_MASTER) != 0; }

uint32_t lanPeerOf(const LanSocket* s) { return getLE32(reinterpret_cast<const uint8_t*>(&s->peer.sin_addr.s_addr)); }

void lanGridCount() {
    int open = 0;
    for (const LanSocket& g : lanGridSocket) open += g.fd != -1;
    lanGridSockets = open;
}

void lanGridEchoOn(LanSocket* s, bool on) {
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    if (on) s->echo.flags |= ECHO_ON;
    else s->echo.flags &= ~ECHO_ON;
}

bool lanGridHandshaking(const LanSocket& s) { return s.fd != -1 && s.state == LAN_CONNECTING && s.tls != nullptr; }

// The select sets of one record; on the master a stop leaves a record
// echo for LAN_GRID_STOP_GRACE_MS after its last write.
void lanGridArm(LanSocket* s, bool stop, bool grace, fd_set* readSet, fd_set* writeSet, int* maxFd, bool* pending) {
    if (lanGridHandshaking(*s)) {
        if (stop) s->state = LAN_CLOSE;
        FD_SET(s->fd, s->tlsWant == LAN_TLS_WANT_WRITE ? writeSet : readSet);
        if (s->fd > *maxFd) *maxFd = s->fd;
        return;
    }
    if (s->fd == -1 || s->state < LAN_READING) {
        lanGridEchoOn(s, false);
        return;
    }
    lanGridEchoOn(s, true);
    if (s->state == LAN_READING) {
        if (lanDoEcho(s)) {
            if (stop) s->lastWrite = clockMS();
        } else if (stop && (!grace || clockWaited(s->lastWrite) > LAN_GRID_STOP_GRACE_MS)) {
            s->state = LAN_CLOSE;
            return;
        }
    }
    lanSelectRecord(s, readSet, writeSet, maxFd, pending);
}

// What an accepted member's connection starts with, once it reads frames.
void lanGridConnected(LanSocket* s) {
    // Every peer starts at level 0: a member is raised only once the grid
    // logic knows its address as that of a present matrix.
    s->level = 0;
    s->lastActivity = clockMS();
    s->state = LAN_READING;
    s->echo.flags = LAN_ECHO_CLASS_GRID;
    echoAddBuffer(&s->echo);
    lanGridCount();
    lanGridSocketUpdate(s);
    // The newest connection of a member wins.
    for (LanSocket& o : lanGridSocket) {
        if (&o == s || o.fd == -1 || o.state < LAN_READING || lanPeerOf(&o) != lanPeerOf(s)) continue;
        logPrint(3, "lanGridAccept(): GRID SOCKET=%X %s multiple connections", lanSocketId(&o), ip4str(lanPeerOf(&o)));
        o.state = LAN_CLOSE;
    }
}

// One step of an accepted connection's TLS handshake: 1 done, 0 not yet,
// -1 failed (closed and reset).
int lanGridHandshake(LanSocket* s) {
    int r = lanSSLAccept(s, "lanGridAccept", "GRID");
    if (r > 0) lanGridConnected(s);
    if (r < 0) {
        close(s->fd);
        s->fd = -1;
        lanReset(s);
    }
    return r;
}

void lanGridPass() {
    fd_set readSet, writeSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    bool stop = !mainRunning();
    bool master = lanGridIsMaster();
    if (stop) {
        lanGridStop();
    } else if (!master) {
        lanGridStop();
        LanSocket* client = &lanGridSocket[0];
        if (ipGridMaster.load() != 0 && swGridStatus == LAN_GRID_CONNECTING && client->state <= LAN_CONNECTING)
            lanOpen(client, ipGridMaster.load(), LAN_GRID);
    } else if (lanGridListener < 0) {
        lanGridStart();
    }
    int maxFd = -1;
    int listener = lanGridListener;
    int served = master ? LAN_GRID_MAX : 1;
    if (master && listener >= 0) {
        FD_SET(listener, &readSet);
        maxFd = listener;
    }
    bool pending = false;
    const int wake = lanGridWakeFd.load();
    if (wake >= 0) {
        FD_SET(wake, &readSet);
        if (wake > maxFd) maxFd = wake;
    }
    for (int i = 0; i < served; ++i) lanGridArm(&lanGridSocket[i], stop, master, &readSet, &writeSet, &maxFd, &pending);
    int real = pending ? 0 : platRealMs(LAN_GRID_PASS_MS);
    timeval tv{real / 1000, static_cast<suseconds_t>((real % 1000) * 1000)};
    taskSetWaiting(TASK_LANGRID);
    int n = select(maxFd + 1, &readSet, &writeSet, nullptr, &tv);
    taskSetActive(TASK_LANGRID);
    if (n < 0) {
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        n = 0;
    }
    // A poll asked for since the arming: the next pass queues it. One asked
    // for after this wakes the next select.
    if (n > 0 && wake >= 0 && FD_ISSET(wake, &readSet)) lanGridWakeTaken(wake);
    if (n > 0 && mainRunning() && listener >= 0 && listener == lanGridListener && FD_ISSET(listener, &readSet))
        lanGridAccept(listener);
    for (int i = 0; i < served; ++i) {
        LanSocket& s = lanGridSocket[i];
        // A handshake steps on every pass, so that its deadline runs out
        // without the peer's bytes.
        if (lanGridHandshaking(s)) {
            lanGridHandshake(&s);
            continue;
        }
        lanServeRecord(&s, &readSet, &writeSet, n);
    }
    if (lanGridRestart.load() && lanGridSockets == 0) {
        uint32_t flags = cfgData.grid.own.flags;
        cfgData.grid.own.flags = (flags & ~LAN_GRID_MASTER) | LAN_GRID_CHANGED;
        lanGridRestart = 0;
    }
}

}  // namespace

void* taskLANGRID(void*) {
    TaskEntry& self = taskData[TASK_LANGRID];
    logAdd(2, "taskLANGRID: starting");
    self.state = TASK_STARTING;
    lanGridSockets = 0;
    lanGridRestart = 0;
    lanGridListener = -1;
    for (LanSocket& s : lanGridSocket) lanReset(&s);
    pipeInit(&pdLanGridRequest, nullptr);
    pipeInit(&pdLanGridReturn, nullptr);
    pipeOpen(&pdLanGridRequest);
    pipeOpen(&pdLanGridReturn);
    lanGridWakeOpen();
    logAdd(2, "taskLANGRID: ready");
    self.ready = -1;
    while (mainRunning() || lanGridSockets > 0) {
        if (uint32_t(cfgData.grid.ownIndex) == 0 || g_nSlaveCpu != 0) {
            // No grid here: nothing to serve; a stop ends the loop below.
            if (!mainRunning()) break;
            taskSetWaiting(TASK_LANGRID);
            sleepS(1);
            taskSetActive(TASK_LANGRID);
            continue;
        }
        lanGridPass();
    }
    logAdd(3, "taskLANGRID: stopping");
    lanGridStop();
    for (LanSocket& s : lanGridSocket) {
        if (s.fd == -1) continue;
        logPrint(3, "taskLANGRID: GRID SOCKET=%X closing socket", lanSocketId(&s));
        close(s.fd);
        s.fd = -1;
        lanReset(&s);
    }
    lanGridSockets = 0;
    pipeClose(&pdLanGridRequest);
    pipeClose(&pdLanGridReturn);
    logAdd(3, "taskLANGRID: stopped");
    self.state = TASK_STOPPED;
    self.ready = 0;
    return nullptr;
}

void lanGridWake() {
    int fd = lanGridWakeFd.load();
    uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof(one)) < 0) return;
}

int lanGridStart() {
    return lanListen("lanGridStart", "GRID", lanSSLServerPort(LAN_PORT_GRID, LAN_PORT_GRID_TLS), 1, &lanGridListener);
}

int lanGridStop() {
    int fd = lanGridListener.exchange(-1);
    if (fd < 0) return 0;
    close(fd);
    logAdd(3, "lanGridStop(): GRID closed");
    return 0;
}

int lanGridAccept(int listener) {
    if (!mainRunning()) return -1;
    LanSocket* s = nullptr;
    for (LanSocket& r : lanGridSocket)
        if (r.fd == -1) {
            s = &r;
            break;
        }
    if (s == nullptr) {
        logAdd(4, "lanGridAccept(): no more sockets available");
        return -1;
    }
    sockaddr_in peer{};
    socklen_t len = sizeof(peer);
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd <= 0) {
        logPrint(4, "lanGridAccept(): GRID SOCKET=%X accept failed", lanSocketId(s));
        return -1;
    }
    logPrint(2, "lanGridAccept(): GRID SOCKET=%X HOST=%s connected", lanSocketId(s),
             ip4str(getLE32(reinterpret_cast<const uint8_t*>(&peer.sin_addr.s_addr))));
    if (fd >= FD_SETSIZE) {
        logPrint(4, "lanGridAccept(): GRID SOCKET=%X descriptor %i beyond the select limit", lanSocketId(s), fd);
        close(fd);
        return -1;
    }
    lanGridNoDelay(fd);
    s->fd = fd;
    s->peer = peer;
    s->kind = LAN_GRID;
    s->lastActivity = clockMS();
    if (sslLanServerContext != nullptr) {
        // The handshake runs on in the thread's passes, bounded, while the
        // other members are served; the record reads no frame before.
        s->state = LAN_CONNECTING;
        lanGridCount();
        if (lanGridHandshake(s) < 0) return -1;
    } else {
        lanGridConnected(s);
    }
    return lanGridGetIndex(s);
}
