// LANAPI: the API server task for control
// software, the request steps of the connection kinds (the access check, the
// requests the LAN threads answer themselves, the hand-off of every other
// request to taskSWITCH) and the three requests that concern the connection
// itself: its access level, its user and the rights of a user.
#include "LAN.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "TSK.h"
#include "config/CFG.h"

std::atomic<int32_t> lanApiListener{-1};

namespace {

constexpr int LAN_API_PASS_MS = 20;       // select time-out of the API task
constexpr uint32_t LAN_GRID_MASTER = 0x10000;
// Matrix record flags: the configuration or the module list is being
// loaded by that member.
constexpr uint32_t LAN_MAT_LOADING = 0x8 | 0x10;
constexpr int32_t LAN_SOCKET_NONE = -1;   // word 2 of BCAST and SYNC requests

// Frame sizes of the connection's own requests.
constexpr int LAN_LEVEL_FRAME = 9;
constexpr int LAN_USER_FRAME = 7;
constexpr int LAN_ACCESS_FRAME = 37;
constexpr int LAN_ACCESS_TEXT = 16;

// The line of the API task's hand-offs to taskSWITCH. One request at a time
// is with the switching task (its owner); the others wait in the order they
// came while the task serves every other connection.
struct LanHandOff {
    LanSocket* records;
    int count;
    LanSocket* owner;      // the record whose buffer is with taskSWITCH
    uint32_t ticket;       // the last place handed out
};
LanHandOff lanApiHandOff{lanApiSocket, LAN_API_MAX, nullptr, 0};

// The waiting record of the line whose ticket came first, or none.
LanSocket* lanHandOffNext(const LanHandOff& line) {
    LanSocket* next = nullptr;
    for (int i = 0; i < line.count; ++i) {
        LanSocket* r = &line.records[i];
        if (r->fd == -1 || r->handOff == 0 || r == line.owner || r->state != LAN_REQUEST) continue;
        if (next == nullptr || static_cast<int32_t>(r->handOff - next->handOff) < 0) next = r;
    }
    return next;
}

void lanClearSend(LanSocket* s) {
    s->txCount = 0;
    s->txRead = 0;
    s->txWrite = 0;
}

void lanAppend(LanSocket* s, const uint8_t* data, int n) {
    if (n <= 0 || s->txCount + n > LAN_BLOCK_SIZE) return;
    memcpy(s->tx + s->txWrite, data, static_cast<size_t>(n));
    s->txWrite += static_cast<uint32_t>(n);
    s->txCount += n;
}

void lanAppendByte(LanSocket* s, uint8_t b) { lanAppend(s, &b, 1); }

// The answer in the request buffer goes out, with its CRC where its server
// carries one; with empty, an empty answer is replaced by NAK.
void lanSendAnswer(LanSocket* s, bool nakWhenEmpty, int least) {
    ComData& a = s->request.answer;
    int ready = lanAnswerReady(&a, least);
    if (ready < 0) return;
    if (ready == 0) {
        if (nakWhenEmpty) lanAppendByte(s, BIN_NAK);
        return;
    }
    lanAppend(s, a.data, a.count);
}

// The API record whose own request buffer this is: the three requests of
// the connection itself apply only to the API connection that sent them.
LanSocket* lanApiOfBuffer(BinRequestBuffer* rb) {
    uint32_t index = rb->channel;
    if (index >= static_cast<uint32_t>(LAN_API_MAX)) return nullptr;
    LanSocket* s = &lanApiSocket[index];
    return &s->request == rb ? s : nullptr;
}

bool lanMemberLoading() {
    if (!(uint32_t(cfgData.grid.own.flags) & LAN_GRID_MASTER)) return false;
    for (const CfgMatRecord& m : cfgData.mat) {
        uint32_t flags = m.flags;
        if ((flags & CFG_FLAG_USED) && (flags & LAN_MAT_LOADING)) return true;
    }
    return false;
}

void lanApiClose(LanSocket* s, const char* who) {
    logPrint(3, "%s: API SOCKET=%X closing socket", who, lanSocketId(s));
    lanSSLFree(s);
    if (s->fd >= 0) close(s->fd);
    lanReset(s);
}

// One step of an accepted connection's TLS handshake: 1 done (the record
// reads frames), 0 not yet, -1 failed (closed and reset).
int lanApiHandshake(LanSocket* s) {
    int r = lanSSLAccept(s, "lanApiAccept", "API");
    if (r > 0 && s->state == LAN_CONNECTING) {
        s->state = LAN_READING;
        s->lastActivity = clockMS();
    }
    if (r < 0) {
        close(s->fd);
        lanReset(s);
    }
    return r;
}

bool lanApiHandshaking(const LanSocket& s) { return s.fd != -1 && s.state == LAN_CONNECTING && s.tls != nullptr; }

// The listener and every connection closed (the service off, or the stop).
void lanApiCloseAll() {
    // A request still with taskSWITCH is taken back first (after the task is
    // done with it, when it is on it): its record is about to be cleared.
    if (lanApiHandOff.owner != nullptr) {
        pipeGiveUp(&pdLanApiRequest);
        lanApiHandOff.owner = nullptr;
    }
    if (lanApiListener >= 0) lanApiStop();
    for (LanSocket& s : lanApiSocket)
        if (s.fd != -1) lanApiClose(&s, "taskLANAPI");
    lanApiSockets = 0;
}

// The echo-on bit follows the state: echo is taken from state 4 on.
void lanSetEchoOn(LanSocket* s, bool on) {
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    if (on) s->echo.flags |= ECHO_ON;
    else s->echo.flags &= ~ECHO_ON;
}

// One pass of the API task.
void lanApiPass() {
    fd_set readSet, writeSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    bool stop = !mainRunning();
    if (stop || taskData[TASK_SWITCH].ready == 0) {
        if (lanApiListener >= 0) lanApiStop();
    } else if (lanApiListener < 0 && lanApiSockets < LAN_API_MAX) {
        lanApiStart();
    }
    int maxFd = -1;
    int listener = lanApiListener;
    if (listener >= 0) {
        FD_SET(listener, &readSet);
        maxFd = listener;
    }
    bool pending = false;
    for (LanSocket& s : lanApiSocket) {
        if (lanApiHandshaking(s)) {
            if (stop) s.state = LAN_CLOSE;
            FD_SET(s.fd, s.tlsWant == LAN_TLS_WANT_WRITE ? &writeSet : &readSet);
            if (s.fd > maxFd) maxFd = s.fd;
            continue;
        }
        if (s.fd == -1 || s.state < LAN_READING) {
            lanSetEchoOn(&s, false);
            continue;
        }
        lanSetEchoOn(&s, true);
        if (s.state == LAN_READING && lanDoEcho(&s) == 0 && stop) s.state = LAN_CLOSE;
        // A record that is sending reads its next frame only after the
        // answer has left: waiting for its input would only spin. A TLS
        // session that waits for the other direction is woken by that one.
        if (s.state == LAN_READING) FD_SET(s.fd, s.tlsWant == LAN_TLS_WANT_WRITE ? &writeSet : &readSet);
        if (s.state == LAN_SENDING) FD_SET(s.fd, s.tlsWant == LAN_TLS_WANT_READ ? &readSet : &writeSet);
        // Bytes the session has decrypted already wake no select.
        if (s.state == LAN_READING && s.rxPending == 0 && lanSSLPending(&s)) pending = true;
        if (s.fd > maxFd) maxFd = s.fd;
    }
    // The answer of the request with taskSWITCH wakes the task at once.
    int back = pdLanApiReturn.readFd;
    if (lanApiHandOff.owner != nullptr && back >= 0 && back < FD_SETSIZE) {
        FD_SET(back, &readSet);
        if (back > maxFd) maxFd = back;
    }
    int real = pending ? 0 : platRealMs(LAN_API_PASS_MS);
    timeval tv{real / 1000, static_cast<suseconds_t>((real % 1000) * 1000)};
    taskSetWaiting(TASK_LANAPI);
    int n = select(maxFd + 1, &readSet, &writeSet, nullptr, &tv);
    taskSetActive(TASK_LANAPI);
    if (n < 0) {
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
    }
    if (!mainRunning()) return;
    if (listener >= 0 && listener == lanApiListener && FD_ISSET(listener, &readSet)) lanApiAccept(listener);
    for (LanSocket& s : lanApiSocket) {
        if (s.fd == -1) continue;
        if (lanApiHandshaking(s)) {
            // Every pass: the deadline runs out without the peer's bytes.
            if (lanApiHandshake(&s) < 0) continue;
        } else if (s.state >= LAN_READING) {
            bool readable = n > 0 && FD_ISSET(s.fd, &readSet);
            bool writable = n > 0 && FD_ISSET(s.fd, &writeSet);
            if (s.tls != nullptr) {
                // Either direction may be what a TLS read or write waits for.
                bool ready = readable || writable;
                readable = (s.state == LAN_READING && ready) || lanSSLPending(&s);
                writable = s.state == LAN_SENDING && ready;
            }
            if (writable) lanWrite(&s);
            if (readable) lanRead(&s);
        }
        lanManage(&s);
    }
    // The pipe came free during the pass: the next request in the line goes
    // to taskSWITCH now, not a pass later.
    while (lanApiHandOff.owner == nullptr) {
        LanSocket* next = lanHandOffNext(lanApiHandOff);
        if (next == nullptr) break;
        lanManage(next);
        if (lanApiHandOff.owner == nullptr && next->handOff != 0) break;
    }
}

// A stop asked for by a request itself (a restart or power-off of the
// configuration server) comes while that request is still with taskSWITCH:
// its answer is taken and sent, with whatever else waits to be sent, before
// the connections close. The answer is waited for as long as its hand-off
// waits (taskSWITCH ends the request it is on before it stops, and its stop
// notice ends the wait at once), however slow the task is to hand it back;
// the sending is bounded, so a peer that takes nothing cannot hold the stop.
void lanApiFinishAtStop() {
    constexpr int LAN_STOP_FLUSH_MS = 2000;
    // Only the hand-off step: the record's other checks would close it now
    // that taskSWITCH is no longer ready.
    while (lanApiHandOff.owner != nullptr) {
        lanApiDoRequest(lanApiHandOff.owner);
        if (lanApiHandOff.owner != nullptr) sleepMS(5);
    }
    int start = clockMS();
    for (;;) {
        bool waiting = false;
        for (LanSocket& s : lanApiSocket) {
            if (s.fd == -1 || s.txCount <= 0) continue;
            lanWrite(&s);
            waiting = waiting || s.txCount > 0;
        }
        if (!waiting || clockWaited(start) >= LAN_STOP_FLUSH_MS) return;
        sleepMS(5);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The tasks.
// ---------------------------------------------------------------------------
void* taskLANAPI(void*) {
    TaskEntry& self = taskData[TASK_LANAPI];
    logAdd(2, "taskLANAPI: starting");
    self.state = TASK_STARTING;
    lanApiSockets = 0;
    lanApiListener = -1;
    for (LanSocket& s : lanApiSocket) lanReset(&s);
    lanApiHandOff.owner = nullptr;
    pipeInit(&pdLanApiRequest, nullptr);
    pipeInit(&pdLanApiReturn, nullptr);
    pipeOpen(&pdLanApiRequest);
    pipeOpen(&pdLanApiReturn);
    logAdd(2, "taskLANAPI: ready");
    self.ready = -1;
    while (mainRunning()) {
        if (uint32_t(cfgData.sys.net.flags) & LAN_NET_API) {
            lanApiPass();
            continue;
        }
        // The API service is off: nothing listens and nobody stays connected.
        if (lanApiListener >= 0 || lanApiSockets > 0) lanApiCloseAll();
        taskSetWaiting(TASK_LANAPI);
        sleepS(1);
        taskSetActive(TASK_LANAPI);
    }
    logAdd(3, "taskLANAPI: stopping");
    lanApiFinishAtStop();
    lanApiCloseAll();
    pipeClose(&pdLanApiRequest);
    pipeClose(&pdLanApiReturn);
    logAdd(3, "taskLANAPI: stopped");
    self.state = TASK_STOPPED;
    self.ready = 0;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Listener and accept.
// ---------------------------------------------------------------------------
int lanApiStart() {
    // Clients that connect at once wait in the queue, not in SYN retries;
    // the limit of LAN_API_MAX connections is kept by the accept.
    return lanListen("lanApiStart", "API", lanSSLServerPort(LAN_PORT_API, LAN_PORT_API_TLS), LAN_LISTEN_BACKLOG,
                     &lanApiListener);
}

int lanApiStop() {
    int fd = lanApiListener.exchange(-1);
    if (fd < 0) return 0;
    close(fd);
    logAdd(3, "lanApiStop(): API closed");
    return 0;
}

int lanApiAccept(int listener) {
    if (!mainRunning()) return -1;
    LanSocket* s = nullptr;
    for (LanSocket& r : lanApiSocket)
        if (r.fd == -1) {
            s = &r;
            break;
        }
    if (s == nullptr) {
        logAdd(4, "lanApiAccept(): no more sockets available");
        return -1;
    }
    sockaddr_in peer{};
    socklen_t len = sizeof(peer);
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        logPrint(4, "lanApiAccept(): API SOCKET=%X accept failed", lanSocketId(s));
        return -1;
    }
    logPrint(2, "lanApiAccept(): API SOCKET=%X HOST=%s connected", lanSocketId(s),
             ip4str(getLE32(reinterpret_cast<const uint8_t*>(&peer.sin_addr.s_addr))));
    if (fd >= FD_SETSIZE) {
        // select could not watch it.
        logPrint(4, "lanApiAccept(): API SOCKET=%X descriptor %i beyond the select limit", lanSocketId(s), fd);
        close(fd);
        return -1;
    }
    s->fd = fd;
    s->peer = peer;
    s->level = g_nLevel;
    s->user = 0;
    s->lastActivity = clockMS();
    s->state = LAN_READING;
    s->kind = LAN_API;
    s->echo.flags = ECHO_CLASS_LAN;
    echoAddBuffer(&s->echo);
    if (sslLanServerContext != nullptr) {
        // The handshake runs on in the passes of the API task, bounded, while
        // the other connections are served; the record reads no frame before.
        s->state = LAN_CONNECTING;
        if (lanApiHandshake(s) < 0) return -1;
    }
    int open = 0;
    for (const LanSocket& r : lanApiSocket) open += r.fd != -1;
    lanApiSockets = open;
    if (taskData[TASK_SWITCH].ready == 0) s->state = LAN_CLOSE;
    if (open >= LAN_API_MAX) lanApiStop();
    return lanApiGetIndex(s);
}

// ---------------------------------------------------------------------------
// Request steps.
// ---------------------------------------------------------------------------
bool lanSwitchIdle() {
    int32_t state = taskData[TASK_SWITCH].state;
    return state == TASK_ACTIVE || state == TASK_WAITING;
}

int32_t lanClientLevel(int32_t asked) {
    int32_t least = g_nLevel;
    if (asked < least) asked = least;
    if (asked > BIN_LEVEL_CLIENT_MAX) asked = BIN_LEVEL_CLIENT_MAX;
    return asked;
}

int lanAnswerReady(ComData* a, int least) {
    if (a == nullptr) return 0;
    if (a->count == -1) return -1;
    if (a->count < least || a->count <= 0) return 0;
    crcSet(a);
    return 1;
}

int lanCheckSwitch(const LanSocket* s, const uint8_t* frame) {
    if (s == nullptr || frame == nullptr) return 0;
    int32_t state = taskData[TASK_SWITCH].state;
    bool idle = lanSwitchIdle();
    uint8_t server = frame[0] == BIN_ESC ? frame[BIN_FRAME_SERVER] : 0;
    uint8_t request = frame[0] == BIN_ESC ? frame[BIN_FRAME_REQUEST] : 0;
    switch (s->kind) {
        case LAN_API:
            if (!idle || lanMemberLoading()) return 0;
            return LAN_SWITCH_WAIT_MS;
        case LAN_GRID:
            if (idle) return LAN_SWITCH_WAIT_MS;
            if (state == TASK_STARTING) {
                if (server == '*' && (request == 'I' || request == 'K' || request == 'A')) {
                    swGridTime = clockMS();
                    return 0;
                }
                return LAN_SWITCH_LONG_WAIT_MS;
            }
            return state == TASK_BUSY ? LAN_SWITCH_LONG_WAIT_MS : 0;
        case LAN_BCAST:
            if (idle) return LAN_SWITCH_WAIT_MS;
            if (state == TASK_STARTING) return (server == '*' && request == 'U') ? 0 : LAN_SWITCH_LONG_WAIT_MS;
            return 0;
        case LAN_SYNC:
            return idle ? LAN_SWITCH_WAIT_MS : 0;
        default:
            return 0;
    }
}

namespace {

// How one kind of connection runs a received frame: the table's own handler
// in this thread, or the hand-off to taskSWITCH over its pipe pair. With a
// line the thread goes on serving its other connections while a hand-off
// runs; without one it waits for the answer.
struct LanRoute {
    const char* name;          // for the log lines
    PipeDescriptor* pipe;
    int taskRow;
    bool answers;              // the connection is sent answers
    bool nakOnFailure;         // refusals and failed hand-offs are answered NAK
    int least;                 // least count of a handed-back answer that is sent
    LanHandOff* line;          // the thread's line of hand-offs, or none
};

// The answer to a request whose hand-off ended with r.
void lanHandOffEnded(LanSocket* s, const LanRoute& route, int r) {
    const uint8_t* frame = s->request.request.data;
    if (r == PIPE_DONE) {
        if (route.answers) lanSendAnswer(s, route.nakOnFailure, route.least);
        return;
    }
    if (r == PIPE_TIMEOUT) {
        logPrint(4, "%s(): SOCKET=%X timeout for taskSWITCH", route.name, lanSocketId(s));
        logPrint(4, "%s(): SOCKET=%X SRV=%02X REQ=%02X", route.name, lanSocketId(s), frame[1], frame[2]);
    } else {
        logPrint(3, "%s(): SOCKET=%X delayed response", route.name, lanSocketId(s));
    }
    if (route.nakOnFailure) lanAppendByte(s, BIN_NAK);
}

// The request is answered (or dropped): the parser reads the next frame.
void lanRequestDone(LanSocket* s) {
    s->handOff = 0;
    s->parser.protocol = 0;
}

// The record's turn in the line: the switching task's state decides again,
// as it may have changed while the record waited, then the request is
// posted.
void lanHandOffStart(LanSocket* s, const LanRoute& route) {
    int wait = mainRunning() ? lanCheckSwitch(s, s->request.request.data) : -1;
    if (wait <= 0) {
        if (wait == 0 && route.answers) lanAppendByte(s, BIN_BUSY);
        lanRequestDone(s);
        return;
    }
    int r = pipePost(route.pipe, &s->request, wait);
    if (r != PIPE_PENDING) {
        lanHandOffEnded(s, route, r);
        lanRequestDone(s);
        return;
    }
    route.line->owner = s;
}

// One step of a record in the line: the answer taken once taskSWITCH has
// given it (or the wait is over), the hand-off started once its turn came.
void lanHandOffStep(LanSocket* s, const LanRoute& route) {
    LanHandOff& line = *route.line;
    if (line.owner == s) {
        int r = pipePoll(route.pipe);
        if (r == PIPE_PENDING) return;
        line.owner = nullptr;
        lanHandOffEnded(s, route, r);
        lanRequestDone(s);
        return;
    }
    if (line.owner == nullptr && lanHandOffNext(line) == s) lanHandOffStart(s, route);
}

void lanRunRequest(LanSocket* s, uint32_t channel, const LanRoute& route) {
    if (route.line != nullptr && s->handOff != 0) {
        lanHandOffStep(s, route);
        return;
    }
    lanClearSend(s);
    BinRequestBuffer* rb = &s->request;
    const uint8_t* frame = rb->request.data;
    if (mainRunning()) {
        rb->user = static_cast<uint32_t>(s->user);
        rb->channel = channel;
        rb->answer.pos = 0;
        rb->answer.count = 0;
        if (!binCheckRequest(lanBinList, frame, s->level)) {
            if (route.nakOnFailure) lanAppendByte(s, BIN_NAK);
        } else if (frame[0] == BIN_ESC && binDoRequest(lanBinList, rb)) {
            if (route.answers) lanSendAnswer(s, route.nakOnFailure, 1);
        } else {
            int wait = lanCheckSwitch(s, frame);
            if (wait == 0) {
                if (route.answers) lanAppendByte(s, BIN_BUSY);
            } else if (route.line != nullptr) {
                // Into the line: the request is posted at once when the pipe
                // is free, else when the requests before it are answered.
                uint32_t ticket = ++route.line->ticket;
                if (ticket == 0) ticket = ++route.line->ticket;
                s->handOff = ticket;
                lanHandOffStep(s, route);
                return;
            } else {
                lanHandOffEnded(s, route, pipeRequest(route.pipe, rb, wait, route.taskRow));
            }
        }
    }
    s->parser.protocol = 0;
}

}  // namespace

int lanApiDoRequest(LanSocket* s) {
    if (s == nullptr) return 0;
    static const LanRoute route{"lanApiDoRequest", &pdLanApiRequest, TASK_LANAPI, true, true, 1, &lanApiHandOff};
    lanRunRequest(s, static_cast<uint32_t>(lanApiGetIndex(s)), route);
    return 0;
}

int lanGridDoRequest(LanSocket* s) {
    if (s == nullptr) return 0;
    // Refused frames of grid peers are dropped.
    static const LanRoute route{"lanGridDoRequest", &pdLanGridRequest, TASK_LANGRID, true, false, 2, nullptr};
    lanRunRequest(s, static_cast<uint32_t>(lanGridGetIndex(s)), route);
    return 0;
}

int lanDoRequest(LanSocket* s) {
    if (s == nullptr) return 0;
    static const LanRoute route{"lanDoRequest", &pdLanRequest, TASK_LAN, false, false, 1, nullptr};
    lanRunRequest(s, static_cast<uint32_t>(LAN_SOCKET_NONE), route);
    // These connections never answer a frame.
    lanClearSend(s);
    if (s->kind == LAN_SYNC) s->timeout = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// The connection's own requests.
// ---------------------------------------------------------------------------
int lanBinSetLevel(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    // Never answered, whether it applies or not.
    rb->answer.count = -1;
    LanSocket* s = lanApiOfBuffer(rb);
    if (s == nullptr || rb->request.count < LAN_LEVEL_FRAME) return 0;
    s->level = lanClientLevel(static_cast<int32_t>(getLE32(rb->request.data + BIN_FRAME_PAYLOAD)));
    return 0;
}

int lanBinSetUser(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.pos = 0;
    rb->answer.count = 0;
    LanSocket* s = lanApiOfBuffer(rb);
    if (s == nullptr || rb->request.count < LAN_USER_FRAME) {
        binNAK(rb);
        return 0;
    }
    int user = static_cast<int16_t>(getLE16(rb->request.data + BIN_FRAME_PAYLOAD));
    s->user = (user < 0 || user > CFG_USER_MAX) ? 0 : user;
    comFill8U(&rb->answer, BIN_ACK);
    return 0;
}

int lanBinGetAccess(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.pos = 0;
    rb->answer.count = 0;
    if (rb->request.count < LAN_ACCESS_FRAME) return 0;
    // Name and password are spread bit by bit over the 32 payload bytes:
    // bit i of name character 4b+k is bit b of p[8k+i] (b 0..3), bit i of
    // password character 4(b-4)+k is bit b of p[8k+i] (b 4..7).
    const uint8_t* p = rb->request.data + BIN_FRAME_PAYLOAD;
    char name[LAN_ACCESS_TEXT + 1] = {};
    char password[LAN_ACCESS_TEXT + 1] = {};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 8; ++i) {
            uint8_t byte = p[8 * k + i];
            for (int b = 0; b < 8; ++b) {
                if (!(byte & (1u << b))) continue;
                char* text = b < 4 ? name : password;
                text[4 * (b & 3) + k] = static_cast<char>(text[4 * (b & 3) + k] | (1u << i));
            }
        }
    uint32_t rights = 0;
    for (const CfgUserRecord& u : cfgData.user) {
        if (!(uint32_t(u.flags) & CFG_FLAG_USED)) continue;
        char recName[CFG_NAME_LEN + 1], recPassword[CFG_NAME_LEN + 1];
        cfgTextGet(recName, sizeof(recName), u.name, CFG_NAME_LEN);
        cfgTextGet(recPassword, sizeof(recPassword), u.password, CFG_NAME_LEN);
        if (strcmp(recName, name) == 0 && strcmp(recPassword, password) == 0) {
            rights = u.rights;
            break;
        }
    }
    uint8_t* a = rb->answer.data;
    a[0] = BIN_ESC;
    a[1] = ')';
    a[2] = 'o';
    putLE16(a + BIN_FRAME_LENGTH, LAN_LEVEL_FRAME);
    putLE32(a + BIN_FRAME_PAYLOAD, rights);
    rb->answer.count = LAN_LEVEL_FRAME;
    return 0;
}
