// STX frames: the table, its locks, the access check, the receive parser,
// the dispatch and the wait for a peer's answer.
#include "STX.h"

#include <atomic>
#include <cstring>

#include "LOG.h"

// Every handler starts as stxNAK; the switching task installs the EEPROM
// handlers of 'i', 'j', 'k' and 'l' at its start.
StxListEntry stxList[] = {
    {0x40, 4, stxNAK, 0, 0},
    {'B', 4, stxNAK, 10, 0},
    {'C', 8192, stxNAK, 10, 0},
    {'D', 4, stxNAK, 10, 0},
    {'E', 4, stxNAK, 10, 0},
    {'F', 4, stxNAK, 10, 0},
    {'j', 6, stxNAK, 0, 0},
    {'i', 8192, stxNAK, 0, 0},
    {'l', 6, stxNAK, 0, 0},
    {'k', 8192, stxNAK, 0, 0},
};
const int stxSize = sizeof(stxList) / sizeof(stxList[0]);

namespace {

// Time slice handed to each binPoll in stxWaitACK. The time-out is tested after a slice that
// brings nothing, so this value sets how finely a wait can end.
constexpr int STX_POLL_MS = 20;

// std::atomic_ref needs a non-const object, hence the const_cast; the row is only loaded from.
// Relaxed order is enough because the flag word announces no other data.
uint32_t stxFlags(const StxListEntry* row) {
    return std::atomic_ref<uint32_t>(const_cast<StxListEntry*>(row)->flags).load(std::memory_order_relaxed);
}

// The first match wins, so a second row with the same code would be out of reach for the lookups
// built on this.
int stxIndex(uint8_t code) {
    for (int i = 0; i < stxSize; ++i)
        if (stxList[i].code == code) return i;
    return -1;
}

// Changes the locked bit with one atomic read-modify-write, so a concurrent change to another bit
// of the same word is not lost.
int stxChangeLock(uint8_t code, bool on) {
    auto apply = [on](StxListEntry& row) {
        std::atomic_ref<uint32_t> flags(row.flags);
        if (on) flags.fetch_or(STX_LOCKED, std::memory_order_relaxed);
        else flags.fetch_and(~STX_LOCKED, std::memory_order_relaxed);
    };
    // 255 is taken as a wildcard before any lookup. Its -1 is also the result for an unknown code,
    // so the result alone can't tell the two apart.
    if (code == 255) {
        for (int i = 0; i < stxSize; ++i) apply(stxList[i]);
        return -1;
    }
    int i = stxIndex(code);
    if (i >= 0) apply(stxList[i]);
    return i;
}

}  // namespace

StxListEntry* stxGetServer(uint8_t code) {
    int i = stxIndex(code);
    return i >= 0 ? &stxList[i] : nullptr;
}

BinHandler stxGetCallback(uint8_t code) {
    StxListEntry* row = stxGetServer(code);
    return row ? row->handler : nullptr;
}

int stxSetCallback(uint8_t code, BinHandler handler) {
    int i = stxIndex(code);
    if (i >= 0) stxList[i].handler = handler;
    return i;
}

int stxLockRequest(uint8_t code) { return stxChangeLock(code, true); }
int stxUnlockRequest(uint8_t code) { return stxChangeLock(code, false); }

// Walks the table itself rather than using stxIndex: a locked row does not end the search. An
// unknown code gives 0, just like a locked one.
int stxUnlockedRequest(uint8_t code) {
    for (int i = 0; i < stxSize; ++i)
        if (stxList[i].code == code && (stxFlags(&stxList[i]) & STX_LOCKED) == 0) return 1;
    return 0;
}

// Tests the level only; the locked bit is left to stxDoRequest. The row for 'B' has level 10, so a
// connection of level 0 gets 0 and one of level 10 gets 1, while code 0x40 with level 0 passes for
// both.
int stxCheckRequest(const uint8_t* frame, int32_t level) {
    if (frame == nullptr || frame[0] != BIN_STX) return 0;
    const StxListEntry* row = stxGetServer(frame[1]);
    if (row == nullptr) return 0;
    return (row->level <= BIN_LEVEL_CLIENT_MAX && row->level <= level) ? 1 : 0;
}

int stxRequest(ComChannel* channel, BinRequestBuffer* request, int clearAll) {
    if (channel == nullptr || request == nullptr) return 0;
    ComData* rx = &channel->rx;
    int lastByte = clockMS();
    for (;;) {
        uint8_t byte;
        if (binNextByte(channel, lastByte, &byte) == 0) {
            logPrint(4, "stxRequest(): timeout");
            comFillTX(channel, BIN_NAK);
            return 0;
        }
        if (comFillRX(channel, byte) != 0) {
            logPrint(4, "stxRequest(): buffer overflow");
            comFillTX(channel, BIN_NAK);
            return 0;
        }
        if (byte != BIN_ETX) continue;
        // The code is looked up only after ETX, so the bytes of an unknown request are taken in
        // before it is refused. An STX followed directly by ETX puts 0x03 in the code's place,
        // which has no row, and is refused here too.
        if (rx->count < 2 || stxGetServer(rx->data[1]) == nullptr) {
            logPrint(4, "stxRequest(): unknown request");
            comFillTX(channel, BIN_NAK);
            return 0;
        }
        // With clearAll the whole buffer is wiped, the answer block included; without it an answer
        // already collected there stays.
        if (clearAll) memset(request, 0, sizeof(*request));
        else memset(&request->request, 0, sizeof(request->request));
        request->request.pos = rx->pos;
        request->request.count = rx->count;
        memcpy(request->request.data, rx->data, static_cast<size_t>(rx->count));
        return 1;
    }
}

// The handler works on the same buffer: it reads the request block and leaves its reply in the
// answer block. A locked code returns before the handler, so nothing is added to the answer.
void stxDoRequest(BinRequestBuffer* request) {
    if (request == nullptr || request->request.count < 2) return;
    uint8_t code = request->request.data[1];
    StxListEntry* row = stxGetServer(code);
    if (row == nullptr || row->handler == nullptr) return;
    if (stxFlags(row) & STX_LOCKED) {
        logPrint(3, "stxDoRequest(): request STX 0x%02hX locked", static_cast<unsigned short>(code));
        return;
    }
    row->handler(request);
}

int stxWaitACK(ComChannel* channel, int timeoutMs) {
    int start = clockMS();
    for (;;) {
        if (binPoll(channel, STX_POLL_MS) != 0) {
            int now = clockMS();
            // clockMS restarts at midnight. With start 86399990 and now 5, start becomes 5 and the
            // full time-out counts from there; without this the difference would stay negative for
            // most of a day.
            if (start > now) start = now;
            if (now - start >= timeoutMs) {
                logPrint(4, "stxWaitACK(): timeout");
                return 4;
            }
            continue;
        }
        uint8_t byte;
        if (comGet(channel, &byte) != 1) continue;
        if (byte == BIN_ACK) return 1;
        if (byte == BIN_NAK) return 2;
        if (byte == BIN_STX) return 3;
        return 0;
    }
}

// Has the handler signature so that it can fill table rows until stxSetCallback puts a real
// handler in.
int stxNAK(BinRequestBuffer* request) {
    if (request != nullptr) comFill8U(&request->answer, BIN_NAK);
    return 0;
}
