// LANOPEN: the sockets the firmware opens itself: the grid datagram socket
// (BCAST), a grid member's client connection to its master (GRID record 0)
// and the "Synchronize" link to the API port of a master matrix (SYNC).
// lanOpen drives their non-blocking connect one step per call; once they
// are connected or bound the engine serves them like any other record.
//
// A connect that fails or is refused closes the record, and the next
// attempt waits a pause of its own, so that a peer that is down costs no
// connect and no log line on every pass. Each failure is logged once, until
// it changes or the link comes up.
#include "LAN.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ECHO.h"
#include "LOG.h"
#include "PLAT.h"
#include "UTIL.h"
#include "config/CFG.h"

namespace {

constexpr uint32_t LAN_MULTICAST_ALL = 0xFFFFFFFF;
constexpr int LAN_MULTICAST_TTL = 32;

// The outgoing record's memory of its last failure and of the pause before
// its next attempt. Kept beside the record, as a reset clears the record.
struct LanOpenState {
    const LanSocket* record;
    int failure;        // 0 none, else a code of the last failure logged
    int retryAt;        // clockMS before which no new attempt starts
    bool pausing;
};
LanOpenState lanOpenStates[3] = {
    {&lanSyncSocket, 0, 0, false},
    {&lanBcastSocket, 0, 0, false},
    {&lanGridSocket[0], 0, 0, false},
};

LanOpenState* lanOpenStateOf(const LanSocket* s) {
    for (LanOpenState& o : lanOpenStates)
        if (o.record == s) return &o;
    return nullptr;
}

// Failure codes: the step in the high part, the errno in the low part.
enum : int { LAN_FAIL_SOCKET = 1 << 16, LAN_FAIL_CONNECT = 2 << 16, LAN_FAIL_TIMEOUT = 3 << 16,
             LAN_FAIL_BIND = 4 << 16, LAN_FAIL_OPTION = 5 << 16, LAN_FAIL_TLS = 6 << 16 };

// An outgoing connection speaks TLS when the client context exists.
bool lanSpeaksTLS() { return sslLanClientContext != nullptr; }

// True when this failure is new and is to be logged.
bool lanFailure(const LanSocket* s, int code) {
    LanOpenState* o = lanOpenStateOf(s);
    if (o == nullptr) return true;
    bool fresh = o->failure != code;
    o->failure = code;
    return fresh;
}

void lanPause(const LanSocket* s) {
    LanOpenState* o = lanOpenStateOf(s);
    if (o == nullptr) return;
    o->retryAt = clockMS() + LAN_OPEN_RETRY_MS;
    o->pausing = true;
}

// True while the record waits out the pause after a failure.
bool lanPaused(const LanSocket* s) {
    LanOpenState* o = lanOpenStateOf(s);
    if (o == nullptr || !o->pausing) return false;
    int left = o->retryAt - clockMS();
    // The clock wraps at midnight: a pause never lasts longer than its length.
    if (left > 0 && left <= LAN_OPEN_RETRY_MS) return true;
    o->pausing = false;
    return false;
}

bool lanInFailure(const LanSocket* s) {
    LanOpenState* o = lanOpenStateOf(s);
    return o != nullptr && o->failure != 0;
}

void lanOpened(const LanSocket* s) {
    LanOpenState* o = lanOpenStateOf(s);
    if (o == nullptr) return;
    o->failure = 0;
    o->pausing = false;
}

// A failed attempt: the socket closed and the record freed at once, without
// the engine's closing line on every attempt, and the pause begins.
void lanDropAttempt(LanSocket* s) {
    if (s->fd >= 0) close(s->fd);
    s->fd = -1;
    lanReset(s);
    lanPause(s);
}

sockaddr_in lanAddress(uint32_t ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    putLE32(reinterpret_cast<uint8_t*>(&a.sin_addr.s_addr), ip);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

int lanNewSocket(LanSocket* s, int type, const char* name) {
    int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || fd >= FD_SETSIZE) {
        int err = fd < 0 ? errno : EMFILE;
        if (fd >= 0) close(fd);
        if (lanFailure(s, LAN_FAIL_SOCKET | err))
            logPrint(4, "lanOpen(): %s SOCKET=%X error %i from socket()", name, lanSocketId(s), err);
        return -1;
    }
    s->fd = fd;
    return 0;
}

// One step of the connect of a SYNC or GRID client record: 1 connected,
// 0 still connecting (or timed out), -1 failed.
int lanConnectStep(LanSocket* s, uint32_t ip, int port, uint32_t kind, const char* name) {
    sockaddr_in to = lanAddress(ip, port);
    int r = connect(s->fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    int err = r == 0 ? 0 : errno;
    if (s->state != LAN_CONNECTING) {
        if (r == 0 || err == EINPROGRESS) {
            s->lastActivity = clockMS();
            s->state = LAN_CONNECTING;
            s->kind = kind;
            if (!lanInFailure(s)) logPrint(1, "lanOpen(): %s SOCKET=%X connecting", name, lanSocketId(s));
            if (r != 0) return 0;
            return 1;
        }
    } else {
        if (r == 0 || err == EISCONN) return 1;
        if (err == EINPROGRESS || err == EALREADY) {
            int now = clockMS();
            if (s->lastActivity > now) s->lastActivity = now;
            if (now - s->lastActivity >= LAN_CONNECT_TIMEOUT_MS) {
                if (lanFailure(s, LAN_FAIL_TIMEOUT))
                    logPrint(4, "lanOpen(): %s SOCKET=%X timeout", name, lanSocketId(s));
                lanDropAttempt(s);
            }
            return 0;
        }
    }
    // Refused, unreachable, or any other error of the connect.
    if (lanFailure(s, LAN_FAIL_CONNECT | err))
        logPrint(4, "lanOpen(): %s SOCKET=%X error %i from connect()", name, lanSocketId(s), err);
    lanDropAttempt(s);
    return -1;
}

// The client handshake of a connected record, when this connection speaks
// TLS; false when it failed (the record is then freed).
bool lanClientHandshake(LanSocket* s, const char* name) {
    if (!lanSpeaksTLS()) return true;
    if (lanSSLConnect(s) != 1) {
        if (lanFailure(s, LAN_FAIL_TLS)) logPrint(4, "lanOpen(): %s SOCKET=%X SSL_connect() failed", name, lanSocketId(s));
        lanSSLFree(s);
        lanDropAttempt(s);
        return false;
    }
    logPrint(1, "lanOpen(): %s SOCKET=%X SSL connected", name, lanSocketId(s));
    return true;
}

int lanOpenSync(LanSocket* s, uint32_t ip) {
    if (lanPaused(s)) return 0;
    if (s->fd == -1 && lanNewSocket(s, SOCK_STREAM, "SYNC") != 0) return -1;
    // The port follows whether this very connection will speak TLS.
    int port = lanSSLClientPort(LAN_PORT_API, LAN_PORT_API_TLS);
    int r = lanConnectStep(s, ip, port, LAN_SYNC, "SYNC");
    if (r <= 0) return r;
    logPrint(1, "lanOpen(): SYNC SOCKET=%X connected", lanSocketId(s));
    if (!lanClientHandshake(s, "SYNC")) return -1;
    lanOpened(s);
    lanSyncPoll(s);
    s->level = LAN_SYNC_LEVEL;
    s->lastActivity = clockMS();
    s->state = LAN_SENDING;
    s->timeout = LAN_SYNC_ANSWER_MS;
    return 0;
}

int lanBcastFail(LanSocket* s, int code, const char* text) {
    if (lanFailure(s, code)) logPrint(4, text, lanSocketId(s), code & 0xFFFF);
    lanDropAttempt(s);
    return -1;
}

int lanOpenBcast(LanSocket* s) {
    if (s->fd != -1 || lanPaused(s)) return 0;
    if (lanNewSocket(s, SOCK_DGRAM, "BCAST") != 0) return -1;
    int on = 1;
    setsockopt(s->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = platListenAddress();
    local.sin_port = htons(static_cast<uint16_t>(lanSSLServerPort(LAN_PORT_BCAST, LAN_PORT_BCAST_TLS)));
    if (bind(s->fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        return lanBcastFail(s, LAN_FAIL_BIND | errno, "lanOpen(): BCAST SOCKET=%X error %i from bind()");
    uint32_t group = ipMulticast.load();
    if (group == LAN_MULTICAST_ALL) {
        if (setsockopt(s->fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0)
            return lanBcastFail(s, LAN_FAIL_OPTION | 1, "lanOpen(): BCAST SOCKET=%X error from setsockopt(SO_BROADCAST)");
    } else {
        int ttl = LAN_MULTICAST_TTL;
        if (setsockopt(s->fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) != 0)
            return lanBcastFail(s, LAN_FAIL_OPTION | 2, "lanOpen(): BCAST SOCKET=%X error from setsockopt(IP_MULTICAST_TTL)");
        ip_mreq m{};
        putLE32(reinterpret_cast<uint8_t*>(&m.imr_multiaddr.s_addr), group);
        m.imr_interface.s_addr = htonl(INADDR_ANY);
        if (setsockopt(s->fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof(m)) != 0)
            return lanBcastFail(s, LAN_FAIL_OPTION | 3, "lanOpen(): BCAST SOCKET=%X error from setsockopt(IP_ADD_MEMBERSHIP)");
    }
    lanOpened(s);
    logPrint(1, "lanOpen(): BCAST SOCKET=%X connected", lanSocketId(s));
    s->lastActivity = clockMS();
    s->state = LAN_READING;
    s->kind = LAN_BCAST;
    return 0;
}

int lanOpenGrid(LanSocket* s, uint32_t ip) {
    if (s->state == LAN_READING || lanPaused(s)) return 0;
    if (s->fd == -1) {
        if (lanNewSocket(s, SOCK_STREAM, "GRID") != 0) return -1;
        // An answer that follows an echo of the member leaves at once, not
        // after the master's delayed acknowledgement of that echo.
        int on = 1;
        setsockopt(s->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    int port = lanSSLClientPort(LAN_PORT_GRID, LAN_PORT_GRID_TLS);
    int r = lanConnectStep(s, ip, port, LAN_GRID, "GRID");
    if (r <= 0) return r;
    logPrint(1, "lanOpen(): GRID SOCKET=%X connected", lanSocketId(s));
    // The master is this connection's peer: its frames must name it as source.
    s->peer = lanAddress(ip, port);
    if (!lanClientHandshake(s, "GRID")) return -1;
    lanOpened(s);
    s->lastActivity = clockMS();
    s->state = LAN_READING;
    s->timeout = 0;
    lanStatus |= LAN_STATUS_GRID_CONNECTED;
    s->echo.flags = LAN_ECHO_CLASS_GRID;
    echoAddBuffer(&s->echo);
    int open = 0;
    for (const LanSocket& g : lanGridSocket) open += g.fd != -1;
    lanGridSockets = open;
    lanGridSocketUpdate(s);
    return 0;
}

}  // namespace

void lanSelectRecord(const LanSocket* s, fd_set* readSet, fd_set* writeSet, int* maxFd, bool* pending) {
    if (s->fd == -1 || s->state < LAN_READING) return;
    // A TLS session that waits for the other direction is woken by that one.
    if (s->state == LAN_READING) FD_SET(s->fd, s->tlsWant == LAN_TLS_WANT_WRITE ? writeSet : readSet);
    if (s->state == LAN_SENDING) FD_SET(s->fd, s->tlsWant == LAN_TLS_WANT_READ ? readSet : writeSet);
    // Bytes the session has decrypted already wake no select.
    if (s->state == LAN_READING && s->rxPending == 0 && lanSSLPending(s)) *pending = true;
    if (s->fd > *maxFd) *maxFd = s->fd;
}

void lanServeRecord(LanSocket* s, const fd_set* readSet, const fd_set* writeSet, int n) {
    if (s->fd == -1) return;
    if (s->state >= LAN_READING) {
        bool readable = n > 0 && FD_ISSET(s->fd, readSet);
        bool writable = n > 0 && FD_ISSET(s->fd, writeSet);
        if (s->tls != nullptr) {
            // Either direction may be what a TLS read or write waits for.
            bool ready = readable || writable;
            readable = (s->state == LAN_READING && ready) || lanSSLPending(s);
            writable = s->state == LAN_SENDING && ready;
        }
        if (writable) lanWrite(s);
        if (readable) lanRead(s);
    }
    lanManage(s);
}

int lanOpen(LanSocket* s, uint32_t ip, uint32_t kind) {
    if (s == nullptr) return -1;
    switch (kind) {
        case LAN_SYNC: return lanOpenSync(s, ip);
        case LAN_BCAST: return lanOpenBcast(s);
        case LAN_GRID: return lanOpenGrid(s, ip);
        default: return -1;
    }
}
