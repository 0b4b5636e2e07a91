// PIPE: pipe pairs and the token hand-off between a requesting task and its
// server.
#include "PIPE.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "LOG.h"
#include "PLAT.h"
#include "TSK.h"
#include "UTIL.h"

// ---------------------------------------------------------------------------
// The pipe pairs of the system. Each request descriptor carries the name its
// requester puts into the token and its return descriptor.
// ---------------------------------------------------------------------------
PipeDescriptor pdLanReturn, pdLanApiReturn, pdLanGridReturn, pdUartReturn, pdSyncReturn, pdOsd1Return;
PipeDescriptor pdSwitchIntReturn, pdSwitchLdapReturn;

PipeDescriptor pdLanRequest{.token = "taskLAN", .returnPipe = &pdLanReturn};
PipeDescriptor pdLanApiRequest{.token = "taskLANAPI", .returnPipe = &pdLanApiReturn};
PipeDescriptor pdLanGridRequest{.token = "taskLANGRID", .returnPipe = &pdLanGridReturn};
PipeDescriptor pdUartRequest{.token = "taskUART", .returnPipe = &pdUartReturn};
PipeDescriptor pdSyncRequest{.token = "taskSYNC", .returnPipe = &pdSyncReturn};
PipeDescriptor pdOsd1Request{.token = "taskOSD1", .returnPipe = &pdOsd1Return};
PipeDescriptor pdSwitchIntRequest{.token = "taskSWITCH", .returnPipe = &pdSwitchIntReturn};
PipeDescriptor pdSwitchLdapRequest{.token = "taskSWITCH", .returnPipe = &pdSwitchLdapReturn};

namespace {
constexpr char PIPE_ERROR[] = "ERROR";
constexpr int PIPE_ERROR_LEN = 5;
// "(", eight digits, ",", eight digits, ")" after the requester's name.
constexpr int PIPE_TOKEN_TAIL = 19;
// Longest chain pipeSelect follows (guards against a chain that loops).
constexpr int PIPE_CHAIN_MAX = 32;
// No answer of the request in hand yet.
constexpr int PIPE_UNDECIDED = -1;

std::atomic<BinRequestBuffer*> pipeBuffers[PIPE_BUFFER_MAX];
std::mutex pipeBufferMutex;

bool pipeIsOpen(const PipeDescriptor* pd) { return (pd->flags & PIPE_OPEN) != 0 && pd->readFd >= 0; }

// Length of the tokens of a request descriptor, 0 when it has no usable name.
int pipeTokenLength(const PipeDescriptor* request) {
    if (request->token == nullptr || request->returnPipe == nullptr) return 0;
    int len = static_cast<int>(strlen(request->token)) + PIPE_TOKEN_TAIL;
    return len < PIPE_TEXT_SIZE ? len : 0;
}

bool pipeHex8(const char* p, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        char c = p[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else return false;
        v = (v << 4) | d;
    }
    *value = v;
    return true;
}

// Parses "name(NNNNNNNN,BBBBBBBB)" of exactly len characters.
bool pipeParseToken(const char* text, int len, const char* name, uint32_t* number, uint32_t* handle) {
    int nameLen = static_cast<int>(strlen(name));
    if (len != nameLen + PIPE_TOKEN_TAIL) return false;
    if (memcmp(text, name, static_cast<size_t>(nameLen)) != 0) return false;
    const char* p = text + nameLen;
    return p[0] == '(' && pipeHex8(p + 1, number) && p[9] == ',' && pipeHex8(p + 10, handle) && p[18] == ')';
}

// True when the first min(rest, wordLen) bytes of p agree with word: p may
// begin an item of that kind.
bool pipeMayStart(const char* p, int rest, const char* word, int wordLen) {
    int n = rest < wordLen ? rest : wordLen;
    return memcmp(p, word, static_cast<size_t>(n)) == 0;
}

// Reads whatever waits on the return pipe of a request descriptor and sorts
// it into answers. Every token the requester gave up on gets one answer
// later (its own token or "ERROR", in the order the tokens were sent), so the
// first `stale` answers belong to earlier requests and are dropped. With own
// (the token of the request in hand): PIPE_DONE when it came back,
// PIPE_REFUSED for its "ERROR" or any other text, PIPE_UNDECIDED while
// nothing decides.
// Without own the answers are only dropped (before a new token is written).
// What a read cut short waits in the call's carry for the next read.
int pipeTakeAnswers(PipeDescriptor* request, const char* own) {
    PipeCall& carry = request->call;
    PipeDescriptor* ret = request->returnPipe;
    int fd = ret->readFd;
    if (!(ret->flags & PIPE_OPEN) || fd < 0) return PIPE_UNDECIDED;
    const char* name = request->token;
    int nameLen = static_cast<int>(strlen(name));
    int tokenLen = nameLen + PIPE_TOKEN_TAIL;
    int result = PIPE_UNDECIDED;
    while (result == PIPE_UNDECIDED) {
        ssize_t n = read(fd, carry.carry + carry.carryLen, sizeof(carry.carry) - static_cast<size_t>(carry.carryLen));
        if (n <= 0) break;
        carry.carryLen += static_cast<int>(n);
        int pos = 0;
        while (pos < carry.carryLen && result == PIPE_UNDECIDED) {
            const char* p = carry.carry + pos;
            int rest = carry.carryLen - pos;
            if (pipeMayStart(p, rest, PIPE_ERROR, PIPE_ERROR_LEN)) {
                if (rest < PIPE_ERROR_LEN) break;
                pos += PIPE_ERROR_LEN;
                if (request->stale > 0) --request->stale;
                else if (own != nullptr) result = PIPE_REFUSED;
                continue;
            }
            if (pipeMayStart(p, rest, name, nameLen) && (rest <= nameLen || p[nameLen] == '(')) {
                if (rest < tokenLen) break;
                pos += tokenLen;
                if (own != nullptr && memcmp(p, own, static_cast<size_t>(tokenLen)) == 0) {
                    // Answers come in order: nothing older is still due.
                    result = PIPE_DONE;
                    request->stale = 0;
                } else if (request->stale > 0) {
                    --request->stale;
                }
                continue;
            }
            // A stop notice ("taskSWITCH") or a stray text: the server has
            // gone or the stream is not ours to sort; nothing older is due.
            pos = carry.carryLen;
            request->stale = 0;
            if (own != nullptr) result = PIPE_REFUSED;
        }
        memmove(carry.carry, carry.carry + pos, static_cast<size_t>(carry.carryLen - pos));
        carry.carryLen -= pos;
    }
    return result;
}
}  // namespace

// ---------------------------------------------------------------------------
// Request buffer handles.
// ---------------------------------------------------------------------------
uint32_t pipeBufferHandle(BinRequestBuffer* buffer) {
    if (buffer == nullptr) return 0;
    for (int i = 0; i < PIPE_BUFFER_MAX; ++i)
        if (pipeBuffers[i].load(std::memory_order_acquire) == buffer) return static_cast<uint32_t>(i + 1);
    std::lock_guard<std::mutex> lock(pipeBufferMutex);
    int free = -1;
    for (int i = 0; i < PIPE_BUFFER_MAX; ++i) {
        BinRequestBuffer* b = pipeBuffers[i].load(std::memory_order_acquire);
        if (b == buffer) return static_cast<uint32_t>(i + 1);
        if (b == nullptr && free < 0) free = i;
    }
    if (free < 0) {
        logPrint(4, "pipeBufferHandle(): no free handle for another request buffer (%i in use)", PIPE_BUFFER_MAX);
        return 0;
    }
    pipeBuffers[free].store(buffer, std::memory_order_release);
    return static_cast<uint32_t>(free + 1);
}

BinRequestBuffer* pipeBuffer(uint32_t handle) {
    if (handle == 0 || handle > static_cast<uint32_t>(PIPE_BUFFER_MAX)) return nullptr;
    return pipeBuffers[handle - 1].load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------
// Pipe ends.
// ---------------------------------------------------------------------------
int pipeInit(PipeDescriptor* pd, BinRequestBuffer* buffer) {
    if (pd == nullptr) return -1;
    pd->flags = 0;
    pd->readFd = -1;
    pd->writeFd = -1;
    pd->postedBuffer = buffer != nullptr ? pipeBufferHandle(buffer) : 0;
    pd->postedNumber = 0;
    pd->nextPipe = nullptr;
    pd->stale = 0;
    pd->call.open = false;
    pd->call.carryLen = 0;
    return 0;
}

namespace {

// Another task may be writing to this pipe (an answer, the stop notice): its
// write ends before the descriptors close, so it never reaches a descriptor
// number opened again meanwhile.
void pipeCloseEnds(PipeDescriptor* pd) {
    std::lock_guard<std::mutex> writing(pd->writeLock);
    pd->flags = 0;
    int r = pd->readFd.exchange(-1);
    int w = pd->writeFd.exchange(-1);
    if (r >= 0) close(r);
    if (w >= 0) close(w);
}

}  // namespace

int pipeOpen(PipeDescriptor* pd) {
    if (pd == nullptr) return -1;
    // Opening again must not leak the ends of the pipe open before.
    pipeCloseEnds(pd);
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        int err = errno;
        logPrint(4, "pipeOpen(): pipe creation failed (%s)", strerror(err));
        return err != 0 ? err : -1;
    }
    pd->readFd = fds[0];
    pd->writeFd = fds[1];
    pd->stale = 0;
    pd->call.open = false;
    pd->call.carryLen = 0;
    pd->flags = PIPE_OPEN;
    return 0;
}

int pipeClose(PipeDescriptor* pd) {
    if (pd == nullptr) return -1;
    pipeCloseEnds(pd);
    pd->postedBuffer = 0;
    pd->postedNumber = 0;
    pd->nextPipe = nullptr;
    pd->stale = 0;
    pd->call.open = false;
    pd->call.carryLen = 0;
    return 0;
}

int pipeSetOpen(PipeDescriptor* pd, int fd) {
    if (pd == nullptr) return -1;
    pd->readFd = fd;
    pd->writeFd = -1;
    pd->flags = PIPE_OPEN;
    return 0;
}

int pipeRead(PipeDescriptor* pd, char* text) {
    if (pd == nullptr || text == nullptr) return -1;
    memset(text, 0, PIPE_TEXT_SIZE);
    if (!pipeIsOpen(pd)) return 0;
    ssize_t n = read(pd->readFd, text, PIPE_TEXT_SIZE - 1);
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    return static_cast<int>(n);
}

int pipeWrite(PipeDescriptor* pd, const char* text) {
    if (pd == nullptr || text == nullptr) return 0;
    size_t len = strlen(text);
    if (len > PIPE_TEXT_SIZE) return 0;
    std::lock_guard<std::mutex> writing(pd->writeLock);
    int fd = pd->writeFd;
    if (!(pd->flags & PIPE_OPEN) || fd < 0) return 0;
    ssize_t n = write(fd, text, len);
    return n > 0 ? static_cast<int>(n) : 0;
}

int pipeSelect(PipeDescriptor* chain, fd_set* readSet, int timeoutMs) {
    if (chain == nullptr || readSet == nullptr) return -1;
    FD_ZERO(readSet);
    fd_set writeSet, exceptSet;
    FD_ZERO(&writeSet);
    FD_ZERO(&exceptSet);
    int maxFd = -1;
    int steps = 0;
    for (PipeDescriptor* pd = chain; pd != nullptr && steps < PIPE_CHAIN_MAX; pd = pd->nextPipe, ++steps) {
        int fd = pd->readFd;
        if (!(pd->flags & PIPE_OPEN) || fd < 0) continue;
        if (fd >= FD_SETSIZE) {
            // select cannot watch it; leaving it out keeps the set intact.
            logPrint(4, "pipeSelect(): descriptor %i beyond the select limit", fd);
            continue;
        }
        FD_SET(fd, readSet);
        if (fd > maxFd) maxFd = fd;
    }
    int real = timeoutMs > 0 ? platRealMs(timeoutMs) : 0;
    timeval tv{real / 1000, static_cast<suseconds_t>((real % 1000) * 1000)};
    int n = select(maxFd + 1, readSet, &writeSet, &exceptSet, &tv);
    return n < 0 ? -1 : n;
}

int pipeIsReady(const PipeDescriptor* pd, const fd_set* readSet) {
    if (pd == nullptr || readSet == nullptr) return 0;
    int fd = pd->readFd;
    if (!(pd->flags & PIPE_OPEN) || fd < 0 || fd >= FD_SETSIZE) return 0;
    return FD_ISSET(fd, readSet) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Requester side.
// ---------------------------------------------------------------------------
namespace {

// Takes the buffer back: nothing is posted any more. The caller holds the
// pair's lock, so a server that accepted the token has written its answer.
void pipeUnpostLocked(PipeDescriptor* request) {
    request->postedBuffer = 0;
    request->postedNumber = 0;
}

// The buffer taken back with the pair's lock held; a hand-off that had no
// answer by then leaves its answer ("ERROR") still to come.
int pipeSettleLocked(PipeDescriptor* request, int result) {
    pipeUnpostLocked(request);
    if (result == PIPE_TIMEOUT) {
        int r = pipeTakeAnswers(request, request->call.token);
        if (r != PIPE_UNDECIDED) result = r;
        else ++request->stale;
    }
    request->call.open = false;
    return result;
}

// An answer that decided: the buffer is taken back (the server holds the
// lock only until its answer is written).
int pipeSettle(PipeDescriptor* request, int result) {
    std::lock_guard<std::mutex> lock(request->lock);
    return pipeSettleLocked(request, result);
}

// Milliseconds the call has waited. A start that lies ahead of the present
// (the clock's daily wrap at midnight) counts as a new start, and the wait
// runs on from there: otherwise the elapsed time would stay 0 and a wait
// begun before midnight would never end.
int pipeWaited(PipeCall& call) { return clockWaited(call.start); }

}  // namespace

int pipePost(PipeDescriptor* request, BinRequestBuffer* buffer, int timeoutMs) {
    if (request == nullptr || buffer == nullptr || request->call.open) return PIPE_CLOSED;
    int tokenLen = pipeTokenLength(request);
    if (tokenLen == 0) return PIPE_CLOSED;
    PipeDescriptor* ret = request->returnPipe;
    if (!pipeIsOpen(request) || !pipeIsOpen(ret)) return PIPE_CLOSED;
    uint32_t handle = pipeBufferHandle(buffer);
    if (handle == 0) return PIPE_CLOSED;

    ret->nextPipe = nullptr;
    uint32_t number = ++request->number;
    if (number == 0) number = ++request->number;   // 0 never names a request
    PipeCall& call = request->call;
    snprintf(call.token, sizeof(call.token), "%s(%08X,%08X)", request->token, number, handle);
    call.carryLen = 0;
    {
        std::lock_guard<std::mutex> lock(request->lock);
        request->postedBuffer = handle;
        request->postedNumber = number;
    }
    pipeTakeAnswers(request, nullptr);   // late answers of earlier requests
    if (pipeWrite(request, call.token) != tokenLen) {
        std::lock_guard<std::mutex> lock(request->lock);
        pipeUnpostLocked(request);
        return PIPE_CLOSED;
    }
    call.start = clockMS();
    call.timeoutMs = timeoutMs;
    call.open = true;
    return PIPE_PENDING;
}

int pipePoll(PipeDescriptor* request) {
    if (request == nullptr || !request->call.open) return PIPE_CLOSED;
    PipeCall& call = request->call;
    int r = pipeTakeAnswers(request, call.token);
    if (r != PIPE_UNDECIDED) return pipeSettle(request, r);
    if (pipeWaited(call) < call.timeoutMs) return PIPE_PENDING;
    // The wait is over. A server on the buffer right now holds the lock: the
    // requester does not block on it but asks again (its answer then wakes
    // the requester's select).
    std::unique_lock<std::mutex> lock(request->lock, std::try_to_lock);
    if (!lock.owns_lock()) return PIPE_PENDING;
    return pipeSettleLocked(request, PIPE_TIMEOUT);
}

int pipeGiveUp(PipeDescriptor* request) {
    if (request == nullptr || !request->call.open) return PIPE_CLOSED;
    int r = pipeTakeAnswers(request, request->call.token);
    return pipeSettle(request, r != PIPE_UNDECIDED ? r : PIPE_TIMEOUT);
}

bool pipePending(const PipeDescriptor* request) { return request != nullptr && request->call.open; }

int pipeRequest(PipeDescriptor* request, BinRequestBuffer* buffer, int timeoutMs, int taskRow) {
    taskSetWaiting(taskRow);
    int result = pipePost(request, buffer, timeoutMs);
    while (result == PIPE_PENDING) {
        int left = timeoutMs - pipeWaited(request->call);
        fd_set readSet;
        int n = left > 0 ? pipeSelect(request->returnPipe, &readSet, left) : 0;
        if (n < 0 || left <= 0) {
            // Time-out (or a failed wait): the buffer is taken back, after
            // the server is done with it when it is on it.
            result = pipeGiveUp(request);
            break;
        }
        if (n > 0 && pipeIsReady(request->returnPipe, &readSet)) {
            int r = pipeTakeAnswers(request, request->call.token);
            if (r != PIPE_UNDECIDED) result = pipeSettle(request, r);
        }
    }
    taskSetActive(taskRow);
    return result;
}

// ---------------------------------------------------------------------------
// Server side.
// ---------------------------------------------------------------------------
int pipeServe(PipeDescriptor* request, PipeHandler handler, void* context) {
    if (request == nullptr) return -1;
    int tokenLen = pipeTokenLength(request);
    if (tokenLen == 0 || !pipeIsOpen(request)) return -1;
    char text[PIPE_TEXT_SIZE] = {};
    // One token at a time: the requester's tokens all have this length.
    ssize_t n = read(request->readFd, text, static_cast<size_t>(tokenLen));
    if (n <= 0) return 0;
    uint32_t number = 0, handle = 0;
    bool parsed = pipeParseToken(text, static_cast<int>(n), request->token, &number, &handle);

    std::lock_guard<std::mutex> lock(request->lock);
    if (parsed && handle != 0 && number != 0 && handle == request->postedBuffer &&
        number == request->postedNumber) {
        BinRequestBuffer* buffer = pipeBuffer(handle);
        if (buffer != nullptr) {
            if (handler != nullptr) handler(buffer, context);
            pipeWrite(request->returnPipe, text);
            return 1;
        }
    }
    pipeWrite(request->returnPipe, PIPE_ERROR);
    return 0;
}

int pipeServeWait(PipeDescriptor* request, int timeoutMs, PipeHandler handler, void* context, int taskRow) {
    if (request == nullptr || pipeTokenLength(request) == 0) return -1;
    request->nextPipe = nullptr;
    fd_set readSet;
    taskSetWaiting(taskRow);
    int n = pipeSelect(request, &readSet, timeoutMs);
    taskSetActive(taskRow);
    if (n < 0) return -1;
    if (n == 0 || !pipeIsReady(request, &readSet)) return 0;
    return pipeServe(request, handler, context);
}

int pipeNotifySwitchStop() {
    PipeDescriptor* const returns[] = {&pdLanReturn, &pdLanApiReturn, &pdLanGridReturn, &pdUartReturn, &pdSyncReturn};
    for (PipeDescriptor* pd : returns) pipeWrite(pd, "taskSWITCH");
    return 0;
}
