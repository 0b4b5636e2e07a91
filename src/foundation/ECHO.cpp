// ECHO: registry of echo buffers, client and grid echo, the grid request
// queue and the rule for when a buffer is due.
#include "ECHO.h"

#include <cstring>

#include "LOG.h"
#include "MAIN.h"
#include "UTIL.h"
#include "config/CFG.h"

// Fans frames out by copying them into caller-owned buffers that are registered here by pointer.
// The two echo paths pick their targets by flags under echoEchoListMutex, while grid requests go
// to one separate queue with its own mutex. All three paths append through echoAppend, and a
// channel task then asks echoCanSend whether its buffer is due. The lock depth in echoStatus gates
// both sides: while it is non-zero no echo is added, and registered buffers carry ECHO_SUSPENDED
// so they are not due.
EchoBuffer* echoList[ECHO_LIST_SIZE];
int32_t echoCount = 0;
std::atomic<int32_t> echoStatus{0};
std::atomic<int32_t> syncEchoStatus{0};
EchoBuffer echoGridRequest;
std::mutex echoEchoListMutex;
std::mutex echoGridRequestMutex;

namespace {
// Echo bits of the system options: serial control port and LAN.
constexpr uint32_t ECHO_OPT_COM = 0x100;
constexpr uint32_t ECHO_OPT_LAN = 0x200;

// Restarts the buffer from its first byte. Flags other than ECHO_FLUSH survive, so the
// subscription and a suspension stay in force.
void echoEmpty(EchoBuffer* b) {
    b->count = 0;
    b->readPos = 0;
    b->writePos = 0;
    b->time = static_cast<uint32_t>(clockMS());
    b->flags &= ~ECHO_FLUSH;
}

// Appends a frame when it fits within limit: 1, else 0 and the buffer stays
// as it was.
int echoAppend(EchoBuffer* b, const uint8_t* frame, int length, int limit) {
    uint32_t len = static_cast<uint32_t>(length);
    // Two separate bounds: count is held to the caller's limit, writePos to the array, since
    // writePos goes back to 0 only in echoEmpty. With limit 8128 and 8100 bytes held, a frame of
    // 28 fits and one of 29 is refused whole.
    if (b->count + len > static_cast<uint32_t>(limit) || b->writePos + len > static_cast<uint32_t>(ECHO_DATA_SIZE))
        return 0;
    if (b->count == 0) b->time = static_cast<uint32_t>(clockMS());
    memcpy(b->data + b->writePos, frame, len);
    b->count += len;
    b->writePos += len;
    return 1;
}

bool echoInGrid() { return cfgData.grid.ownIndex != 0; }

// Caller holds echoEchoListMutex.
void echoSetSuspended(bool on) {
    for (EchoBuffer* b : echoList) {
        if (b == nullptr) continue;
        if (on) b->flags |= ECHO_SUSPENDED;
        else b->flags &= ~ECHO_SUSPENDED;
    }
}

// Keeps negative lengths away from echoAppend, where -1 would turn into 4294967295 and wrap the
// sum past the limit check.
bool echoFrameValid(const uint8_t* frame, int length) { return frame != nullptr && length > 0; }
}  // namespace

int echoInit() {
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    for (EchoBuffer*& b : echoList) b = nullptr;
    echoCount = 0;
    echoStatus = 0;
    // Taken while echoEchoListMutex is held; code that needs both mutexes must keep this order or
    // risk a deadlock.
    std::lock_guard<std::mutex> lockGrid(echoGridRequestMutex);
    memset(&echoGridRequest, 0, sizeof(echoGridRequest));
    echoEmpty(&echoGridRequest);
    return 0;
}

int echoAddBuffer(EchoBuffer* buffer) {
    if (buffer == nullptr) return 1;
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    int slot = -1;
    // The scan goes on past a free slot, because the buffer may be registered further on: with
    // slot 2 free and the buffer in slot 5, it ends on 5 and no second entry arises.
    for (int i = 0; i < ECHO_LIST_SIZE; ++i) {
        if (echoList[i] == buffer) {
            slot = i;
            break;
        }
        if (echoList[i] == nullptr && slot < 0) slot = i;
    }
    if (slot < 0) {
        logPrint(4, "echoAddBuffer(): no free slot, %i buffers registered", echoCount);
        return 1;
    }
    // Also applies to a buffer registered before, so registering again discards its unsent bytes.
    echoEmpty(buffer);
    if (echoStatus != 0) buffer->flags |= ECHO_SUSPENDED;
    else buffer->flags &= ~ECHO_SUSPENDED;
    if (echoList[slot] != buffer) {
        echoList[slot] = buffer;
        ++echoCount;
    }
    return 0;
}

// The list holds only the pointer, so a buffer must be removed before its storage goes away. An
// unregistered buffer changes nothing.
int echoRemoveBuffer(EchoBuffer* buffer) {
    if (buffer == nullptr) return 0;
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    for (EchoBuffer*& b : echoList) {
        if (b == buffer) {
            b = nullptr;
            --echoCount;
        }
    }
    return 0;
}

int echoClearData(EchoBuffer* buffer, int takeLock) {
    if (buffer == nullptr) return 0;
    // The mutex is not recursive, so a caller that already holds it must pass 0.
    if (takeLock) {
        std::lock_guard<std::mutex> lock(echoEchoListMutex);
        echoEmpty(buffer);
    } else {
        echoEmpty(buffer);
    }
    return 0;
}

int echoLock() {
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    // Only the outermost lock sets the flags; buffers registered later get theirs in
    // echoAddBuffer. Bytes already waiting are kept.
    if (echoStatus == 0) echoSetSuspended(true);
    ++echoStatus;
    return 0;
}

int echoUnlock() {
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    // Nested locks need as many unlocks: after two locks, one unlock leaves depth 1 and echo stays
    // suspended. An unlock too many leaves the depth at 0.
    if (echoStatus > 0) --echoStatus;
    if (echoStatus == 0) echoSetSuspended(false);
    return 0;
}

int echoAddData(const uint8_t* frame, int length) {
    if (!echoFrameValid(frame, length)) return 0;
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    if (echoCount == 0) return 0;
    uint32_t options = cfgData.sys.options;
    uint32_t classes = 0;
    if (options & ECHO_OPT_COM) classes |= ECHO_CLASS_COM;
    if (options & ECHO_OPT_LAN) classes |= ECHO_CLASS_LAN;
    // Frames arriving while echo is locked are dropped, not queued, and the caller still gets 0.
    if (classes == 0 || echoStatus != 0) return 0;
    int result = 0;
    for (int i = 0; i < ECHO_LIST_SIZE; ++i) {
        EchoBuffer* b = echoList[i];
        if (b == nullptr || !(b->flags & ECHO_ON) || !(b->flags & classes)) continue;
        if (!echoAppend(b, frame, length, ECHO_CLIENT_LIMIT)) {
            logPrint(4, "echoAddData(): ECHO=%i buffer full", i);
            // The loop carries on, so other buffers may have taken the frame; adding it again
            // after a 2 would duplicate it there.
            result = 2;
        }
    }
    return result;
}

int echoAddGridEcho(const uint8_t* frame, int length, int flush) {
    if (!echoFrameValid(frame, length)) return 0;
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    if (echoCount == 0 || echoStatus != 0 || !echoInGrid()) return 0;
    int result = 0;
    for (int i = 0; i < ECHO_LIST_SIZE; ++i) {
        EchoBuffer* b = echoList[i];
        // Both bits are required, hence the comparison with the whole mask instead of a test for
        // non-zero.
        if (b == nullptr || (b->flags & (ECHO_ON | ECHO_GRID)) != (ECHO_ON | ECHO_GRID)) continue;
        if (!echoAppend(b, frame, length, ECHO_GRID_LIMIT)) {
            logPrint(4, "echoAddGridEcho(): ECHO=%i buffer full", i);
            result = 2;
            continue;
        }
        if (flush) b->flags |= ECHO_FLUSH;
    }
    return result;
}

int echoAddGridRequest(const uint8_t* frame, int length) {
    if (!echoFrameValid(frame, length)) return 0;
    std::lock_guard<std::mutex> lock(echoGridRequestMutex);
    EchoBuffer* b = &echoGridRequest;
    if (!echoAppend(b, frame, length, ECHO_GRID_REQUEST_LIMIT)) {
        logAdd(4, "echoAddGridRequest(): buffer full");
        return 2;
    }
    // Overwrites the first-byte time set by echoAppend, so the queue's time is that of the latest
    // request.
    b->time = static_cast<uint32_t>(clockMS());
    logPrint(0, "echoAddGridRequest(): IN=%i COUNT=%u", length, b->count);
    return 0;
}

int echoGridEchoSize(int needed) {
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    if (echoCount == 0 || echoStatus != 0 || !echoInGrid()) return -1;
    int room = ECHO_GRID_LIMIT;
    for (EchoBuffer* b : echoList) {
        if (b == nullptr || (b->flags & (ECHO_ON | ECHO_GRID)) != (ECHO_ON | ECHO_GRID)) continue;
        // With needed 100, a buffer holding 8000 bytes leaves 28; one holding 8100 gives -72,
        // which becomes 0.
        int left = ECHO_GRID_LIMIT - static_cast<int>(b->count) - needed;
        if (left < 0) left = 0;
        if (left < room) room = left;
    }
    return room;
}

int echoCanSend(EchoBuffer* buffer) {
    int start = clockMS();
    if (buffer == nullptr) return 0;
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    // Tested first, so a suspended or blocked buffer is not due even when one of the conditions
    // below would release it.
    if (buffer->count == 0 || (buffer->flags & (ECHO_SUSPENDED | ECHO_BLOCKED))) return 0;
    if (nSwitchValue != 0 || g_nRestart != 0) return 1;
    // Exactly 4096 bytes are not yet enough; 4097 are.
    if (buffer->count > static_cast<uint32_t>(ECHO_DUE_BYTES) || (buffer->flags & ECHO_FLUSH)) return 1;
    // Signed, to compare with start. A stamp of 86399900 checked at 50 after the wrap counts as
    // ahead, and the wait begins anew.
    int first = static_cast<int>(buffer->time);
    if (first >= start) {
        // Ahead of the clock (the daily wrap): the period starts again.
        buffer->time = static_cast<uint32_t>(clockMS());
        return 0;
    }
    // Strictly greater: at 250 ms the buffer still waits, at 251 ms it is due.
    return start - first > ECHO_DUE_MS ? 1 : 0;
}
