// PIPE: the hand-off of a request between two tasks through a pair of pipes.
//
// The requester leaves the request in its BinRequestBuffer, posts the buffer
// on its request descriptor, writes a token "name(NNNNNNNN,BBBBBBBB)" (its
// running number and the buffer's handle, eight upper-case hex digits each)
// into the request pipe and waits for the same token on the return pipe. The
// server reads the token, runs the request in the posted buffer and writes
// the token back, or "ERROR" when the token is not the one posted.
//
// The server accepts a token only when its running number and its buffer
// both match what is posted, and it holds the pair's lock while it works on
// the buffer; a requester that gives up takes the same lock before it lets
// go of the buffer. So a late token never runs or answers a later request,
// and a requester never reuses its buffer while the server is still on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sys/select.h>

#include "BIN.h"

constexpr uint32_t PIPE_OPEN = 0x1;
constexpr int PIPE_TEXT_SIZE = 64;     // token texts, terminator included
constexpr int PIPE_CARRY_SIZE = 256;   // answers read and not yet sorted out

// The requester's hand-off in progress on a request descriptor: its token,
// when it was written and how long its answer is waited for, and what came
// back but does not decide yet. Only the requester touches it.
struct PipeCall {
    bool open = false;                 // a token is out and not settled
    int start = 0;                     // clockMS when the token was written
    int timeoutMs = 0;
    char token[PIPE_TEXT_SIZE] = {};
    char carry[PIPE_CARRY_SIZE] = {};
    int carryLen = 0;
};

struct PipeDescriptor {
    std::atomic<uint32_t> flags{0};          // PIPE_OPEN
    std::atomic<int32_t> readFd{-1};         // read end, -1 when closed
    std::atomic<int32_t> writeFd{-1};        // write end, -1 when closed
    // Handle of the BinRequestBuffer handed over with the current token (0:
    // none). Kept in the request descriptor: set by the requester, compared
    // by the server.
    std::atomic<uint32_t> postedBuffer{0};
    // Next descriptor of a select chain. The server chains the request
    // descriptors while their owners may close them, hence atomic.
    std::atomic<PipeDescriptor*> nextPipe{nullptr};

    // Request descriptors only: the requester's name in the token, and the
    // paired return descriptor.
    const char* token = nullptr;
    PipeDescriptor* returnPipe = nullptr;
    // Running number of the token posted with postedBuffer (0: none).
    std::atomic<uint32_t> postedNumber{0};
    std::mutex lock;                         // the pair's lock (see above)
    // Held by a write into the pipe and by its close, which may come from
    // different tasks.
    std::mutex writeLock;
    uint32_t number = 0;                     // requester's running number
    uint32_t stale = 0;                      // tokens given up on, answer still to come
    PipeCall call;                           // the hand-off in progress
};

// The pipe pairs of the system (request / return).
extern PipeDescriptor pdLanRequest, pdLanReturn;             // taskLAN    -> taskSWITCH
extern PipeDescriptor pdLanApiRequest, pdLanApiReturn;       // taskLANAPI -> taskSWITCH
extern PipeDescriptor pdLanGridRequest, pdLanGridReturn;     // taskLANGRID-> taskSWITCH
extern PipeDescriptor pdUartRequest, pdUartReturn;           // taskUART   -> taskSWITCH
extern PipeDescriptor pdSyncRequest, pdSyncReturn;           // taskSYNC   -> taskSWITCH
extern PipeDescriptor pdOsd1Request, pdOsd1Return;           // taskOSD1   -> taskSWITCH
extern PipeDescriptor pdSwitchIntRequest, pdSwitchIntReturn;   // taskSWITCH -> taskINT
extern PipeDescriptor pdSwitchLdapRequest, pdSwitchLdapReturn; // taskSWITCH -> taskLDAP

// Request buffers are named in tokens and descriptors by a 32-bit handle.
// The first use of a buffer registers it; 0 when the registry is full
// (logged). pipeBuffer gives the buffer of a handle, nullptr when none.
constexpr int PIPE_BUFFER_MAX = 128;
uint32_t pipeBufferHandle(BinRequestBuffer* buffer);
BinRequestBuffer* pipeBuffer(uint32_t handle);

// --- Pipe ends ------------------------------------------------------------
// A missing descriptor gives the failure result.
int pipeInit(PipeDescriptor* pd, BinRequestBuffer* buffer);   // 0 (-1 missing)
int pipeOpen(PipeDescriptor* pd);          // 0, or -1 (missing) / errno of pipe2
int pipeClose(PipeDescriptor* pd);         // 0 (-1 missing)
int pipeSetOpen(PipeDescriptor* pd, int fd);
// Reads at most 63 bytes into a 64-byte text, always terminated: the count,
// 0 when nothing waits or the pipe is not open, -1 on a failed read.
int pipeRead(PipeDescriptor* pd, char* text);
// Writes the text without its terminator: the count, or 0 when the pipe is
// not open, the text has 65 characters or more, or the write failed.
int pipeWrite(PipeDescriptor* pd, const char* text);
// Waits up to timeoutMs for any open read end of the chain (following
// nextPipe) to become readable; readSet tells which. The number of ready
// descriptors, 0 at time-out, -1 on failure or for a missing chain.
int pipeSelect(PipeDescriptor* chain, fd_set* readSet, int timeoutMs);
// 1 when the descriptor's read end is open and in the set.
int pipeIsReady(const PipeDescriptor* pd, const fd_set* readSet);

// --- Requester side -------------------------------------------------------
enum PipeResult {
    PIPE_DONE = 0,      // the answer in the buffer belongs to this request
    PIPE_CLOSED = 1,    // pair not open, buffer without handle, write failed
    PIPE_TIMEOUT = 2,   // no answer within the wait
    PIPE_REFUSED = 3,   // "ERROR", a stop notice or another text came back
};
// Hands the request in buffer to the server of the pair and waits up to
// timeoutMs for its answer. taskRow (or -1) is marked waiting meanwhile.
int pipeRequest(PipeDescriptor* request, BinRequestBuffer* buffer, int timeoutMs, int taskRow);

// The same hand-off in three steps, for a requester that serves other work
// while the server runs the request: post, then poll (for instance whenever
// the return pipe turns readable), and give up only when the requester
// stops. One hand-off per pair at a time; the buffer stays the server's
// until the hand-off is settled.
constexpr int PIPE_PENDING = 4;       // posted, no answer yet
// Posts the buffer and writes its token (late answers of earlier requests
// read away first); its answer is waited for up to timeoutMs from now.
// PIPE_PENDING, or PIPE_CLOSED as pipeRequest (also while a hand-off of the
// pair is pending).
int pipePost(PipeDescriptor* request, BinRequestBuffer* buffer, int timeoutMs);
// Takes what came back without blocking: PIPE_PENDING while the answer has
// not come and the wait has time left; else the hand-off is settled with the
// result pipeRequest gives. A request the server is running when the wait
// runs out stays pending until the server is done with it, as pipeRequest
// waits for it then.
int pipePoll(PipeDescriptor* request);
// Settles a pending hand-off at once: takes the buffer back (after the
// server is done with it, when it is on it); PIPE_DONE or PIPE_REFUSED when
// its answer came by then, else PIPE_TIMEOUT. PIPE_CLOSED when none was
// pending.
int pipeGiveUp(PipeDescriptor* request);
// True while a posted hand-off is not settled.
bool pipePending(const PipeDescriptor* request);

// --- Server side ----------------------------------------------------------
// Runs one request in its buffer and leaves the answer there.
using PipeHandler = void (*)(BinRequestBuffer* buffer, void* context);
// Serves one token waiting on the request pipe without blocking: 1 when the
// request was run and its token written back, 0 when "ERROR" was answered or
// nothing waited, -1 for a missing or closed pair.
int pipeServe(PipeDescriptor* request, PipeHandler handler, void* context);
// Waits up to timeoutMs on this request pipe alone (taskRow, or -1, marked
// waiting meanwhile) and serves one token: as pipeServe, 0 at time-out.
int pipeServeWait(PipeDescriptor* request, int timeoutMs, PipeHandler handler, void* context, int taskRow);
// The switching task's last word when it ends: writes "taskSWITCH" into the
// return pipes of taskLAN, taskLANAPI, taskLANGRID, taskUART and taskSYNC,
// so that a requester still waiting fails at once.
int pipeNotifySwitchStop();
