// The I/O-board bus: transfers to one slot, broadcasts with the broadcast
// line, the acknowledge waits, the I/O lock and the hand-offs of requests
// to taskINT and taskLDAP.
#include "SWBUS.h"

#include <cstdio>
#include <cstring>

#include "CFG.h"
#include "COM.h"
#include "GRID.h"
#include "LDAPIMPORT.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIO.h"
#include "PIPE.h"
#include "PSERIAL.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "SYNC.h"
#include "TSK.h"
#include "UTIL.h"

BinRequestBuffer swRequest;
BinRequestBuffer swOsdRequest;

namespace {

enum SwWant { SW_WANT_ACK = 1, SW_WANT_ANSWER = 3 };

// Retries of one configuration block whose answer is not accepted.
constexpr int SW_CFG_BLOCK_TRIES = 3;
// The part of the record a download fills (the run-time grid state is this
// board's own).
constexpr uint32_t SW_CFG_DOWNLOAD_END = 785244;
// Longest wait of a single transfer for its answer.
constexpr int SW_ACK_CAP_MS = 9100;

// Rows whose frames still reach the boards while the I/O lock holds: the
// version and firmware update, the file transfer and the matrix command.
struct SwKey {
    uint8_t server, request;
};
constexpr SwKey swLockExempt[] = {{'<', 'A'}, {'<', 'B'}, {'<', 'C'}, {'<', 'D'}, {'<', 'J'},
                                  {'<', 'L'}, {'<', 'M'}, {'{', 'G'}};

// The slot of bit position n (1..64) of a 64-slot set.
int swSlotOf(int n) { return n + g_nFirstModul.load() - 1; }

bool swBit(const uint32_t set[2], int n) { return ISBIT64(n, set[0], set[1]) != 0; }

// Sends the frame in the TX block to the selected slot and waits for the
// wanted first answer byte; an answer frame is read into buffer and its
// handler run (after the slot is released when releaseFirst is set). The
// slot's line is released on every path.
int swExchange(const char* name, int slot, int timeoutMs, int want, BinRequestBuffer* buffer, bool releaseFirst,
               bool runHandler = true) {
    pioCtsSet(slot);
    int result = 0;
    if (comWriteTX(&comIoUart) != 0) {
        logPrint(4, "%s(): SLOT=%i comWriteTX failed", name, slot);
    } else {
        int r = binWaitACK(&comIoUart, timeoutMs);
        if (want == SW_WANT_ACK && r == 1) {
            result = 1;
        } else if (want == SW_WANT_ANSWER && r == 3) {
            comClearAll(&comIoUart);
            comFillRX(&comIoUart, BIN_ESC);
            if (binRequest(swBinList, &comIoUart, buffer, 0) != 1) {
                logPrint(4, "%s(): SLOT=%i binRequest failed", name, slot);
            } else {
                if (releaseFirst) pioCtsClear(-1);
                if (runHandler) binDoRequest(swBinList, buffer);
                result = 1;
            }
        } else {
            logPrint(4, "%s(): SLOT=%i binWaitACK failed", name, slot);
        }
    }
    pioCtsClear(-1);
    return result;
}

// The row of the frame allows the slot.
bool swAllowed(uint8_t server, uint8_t request, int slot) {
    return binIsUnlockedIORequest(swBinList, server, request, slot) == 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Frames.
// ---------------------------------------------------------------------------

void swFrameBegin(uint8_t server, uint8_t request, bool lengthField) {
    comClearAll(&comIoUart);
    const uint8_t head[5] = {BIN_ESC, server, request, 0, 0};
    comPutTX(&comIoUart, head, lengthField ? 5 : 3);
}

void swFramePut(const void* bytes, int n) { comPutTX(&comIoUart, bytes, n); }

void swFramePut16(uint16_t value) {
    uint8_t b[2];
    putLE16(b, value);
    comPutTX(&comIoUart, b, 2);
}

void swFramePut32(uint32_t value) {
    uint8_t b[4];
    putLE32(b, value);
    comPutTX(&comIoUart, b, 4);
}

int swFrameEnd() {
    ComData& tx = comIoUart.tx;
    if (tx.count >= BIN_FRAME_PAYLOAD) putLE16(tx.data + BIN_FRAME_LENGTH, static_cast<uint16_t>(tx.count));
    return tx.count;
}

int swBusOpen(const char* name, int slot) {
    if (comOpen(&comIoUart, static_cast<uint32_t>(swModulSpeed.load())) == 0) return 1;
    if (slot < 0) logPrint(4, "%s(): comOpen failed", name);
    else logPrint(4, "%s(): SLOT=%i comOpen failed", name, slot);
    return 0;
}

int swBusBroadcast(int timeoutMs) {
    pioOutOff(PIO_OUT_CTS_BCAST);
    int result = comWriteTX(&comIoUart) != 0 ? -1 : swWaitACK(timeoutMs);
    pioOutOn(PIO_OUT_CTS_BCAST);
    return result;
}

int swBusBroadcastAck(const char* name, int slot, int timeoutMs) {
    int r = swBusBroadcast(timeoutMs);
    if (r == 1) return 1;
    const char* step = r == -1 ? "comWriteTX" : "swWaitACK";
    if (slot < 0) logPrint(4, "%s(): %s failed", name, step);
    else logPrint(4, "%s(): SLOT=%i %s failed", name, slot, step);
    return 0;
}

// ---------------------------------------------------------------------------
// Transfers to one slot.
// ---------------------------------------------------------------------------

int swGetModList(int slot, int row) {
    if (!swAllowed('(', 'O', slot) || !swBusOpen("swGetModList", slot)) return 0;
    swFrameBegin('(', 'O', true);
    swFramePut16(row == 0 ? 0xFFFF : static_cast<uint16_t>(row));
    swFramePut16(1);
    swFrameEnd();
    return swExchange("swGetModList", slot, SW_ACK_MS, SW_WANT_ANSWER, &swRequest, false);
}

int swGetTimeStamp(int slot) {
    if (!swAllowed('(', 'Q', slot) || !swBusOpen("swGetTimeStamp", slot)) return 0;
    swFrameBegin('(', 'Q', false);
    return swExchange("swGetTimeStamp", slot, SW_ACK_MS, SW_WANT_ANSWER, &swRequest, false);
}

int swGetCfgData(int slot) {
    if (!swAllowed('(', 'A', slot) || !swBusOpen("swGetCfgData", slot)) return 0;
    memset(&cfgData, 0, SW_CFG_DOWNLOAD_END);
    uint32_t offset = 0;
    int tries = 0;
    while (offset < SW_CFG_DOWNLOAD_END) {
        // The last block is asked for only up to the end of the part that is
        // downloaded: a board refuses a block reaching past its record.
        uint32_t size = SW_CFG_DOWNLOAD_END - offset;
        if (size > SW_CFG_BLOCK) size = SW_CFG_BLOCK;
        swFrameBegin('(', 'A', true);
        swFramePut32(offset);
        swFramePut32(size);
        swFrameEnd();
        pioCtsSet(slot);
        int result = 0;   // 1 stored, 2 not accepted, 0 failed
        if (comWriteTX(&comIoUart) != 0) {
            logPrint(4, "swGetCfgData(): SLOT=%i comWriteTX failed", slot);
        } else if (binWaitACK(&comIoUart, SW_ACK_MS) != 3) {
            logPrint(4, "swGetCfgData(): SLOT=%i binWaitACK failed", slot);
        } else {
            comClearAll(&comIoUart);
            comFillRX(&comIoUart, BIN_ESC);
            result = 2;
            if (binRequest(swBinList, &comIoUart, &swRequest, 0) == 1) {
                // Only the block asked for moves the download on; any other
                // block would leave a hole or never end the download.
                const ComData& answer = swRequest.request;
                uint32_t gotOffset = answer.count >= 13 ? getLE32(answer.data + 5) : 0;
                uint32_t gotSize = answer.count >= 13 ? getLE32(answer.data + 9) : 0;
                if (answer.data[1] == ')' && answer.data[2] == 'A' && gotOffset == offset && gotSize == size &&
                    13 + static_cast<int>(size) <= answer.count && binDoRequest(swBinList, &swRequest) == 1)
                    result = 1;
            }
            if (result == 2) logPrint(4, "swGetCfgData(): SLOT=%i binRequest failed", slot);
        }
        pioCtsClear(-1);
        if (result == 0) return 0;
        if (result == 2) {
            if (++tries >= SW_CFG_BLOCK_TRIES) return 0;
            swBusOpen("swGetCfgData", slot);   // drop what is left of the refused answer
            continue;
        }
        tries = 0;
        offset += size;
    }
    return 1;
}

int swSetComSpeed(int slot, SwGridPoll* poll, int32_t rate) {
    logPrint(1, "swSetComSpeed(): SLOT=%i SPEED=%i", slot, rate);
    if (!swAllowed('{', 'P', slot)) return 0;
    if (poll != nullptr) swUpdateGridSocket(poll);
    if (!swBusOpen("swSetComSpeed", slot)) return 0;
    swFrameBegin('{', 'P', true);
    swFramePut32(static_cast<uint32_t>(rate));
    swFrameEnd();
    return swExchange("swSetComSpeed", slot, SW_ACK_MS, SW_WANT_ACK, nullptr, false);
}

int swSetTimeStamp(int slot, SwGridPoll* poll) {
    if (!swAllowed('(', 'R', slot)) return 0;
    if (poll != nullptr) swUpdateGridSocket(poll);
    if (!swBusOpen("swSetTimeStamp", slot)) return 0;
    swFrameBegin('(', 'R', true);
    for (uint32_t word : cfgMyTimeStamp) swFramePut32(word);
    swFrameEnd();
    if (slot != 0) return swExchange("swSetTimeStamp", slot, SW_ACK_MS, SW_WANT_ACK, nullptr, false);
    // Every slot is selected by the caller: the boards acknowledge by RTS.
    if (comWriteTX(&comIoUart) != 0) {
        logPrint(4, "swSetTimeStamp(): SLOT=%i comWriteTX failed", slot);
        return 0;
    }
    swWaitCtsBcastACK(SW_ACK_MS / 10);
    return 1;
}

int swSetModulID(int slot, SwGridPoll* poll) {
    if (!swAllowed('{', 'A', slot)) return 0;
    if (poll != nullptr) swUpdateGridSocket(poll);
    if (!swBusOpen("swSetModulID", slot)) return 0;
    swFrameBegin('{', 'A', true);
    swFramePut16(static_cast<uint16_t>(slot));
    swFrameEnd();
    return swExchange("swSetModulID", slot, SW_ACK_MS, SW_WANT_ACK, nullptr, false);
}

int swGetRequest(int slot) {
    if (!swAllowed('{', 'B', slot)) return 0;
    uint8_t* last = &swOsdRequest.request.data[9];
    *last = 0;
    int batches = 0;
    for (;;) {
        if (*last != 0) return batches > 0 ? 1 : 0;
        if (!swBusOpen("swGetRequest", slot)) return 0;
        swFrameBegin('{', 'B', false);
        if (!swExchange("swGetRequest", slot, SW_ACK_MS, SW_WANT_ANSWER, &swOsdRequest, true, false)) return 0;
        ++batches;
        const ComData& batch = swOsdRequest.request;
        if (batch.count < 10 || getLE16(batch.data + 7) == 0) {
            logPrint(3, "swGetRequest(): SLOT=%i Empty request", slot);
            swOsdRequest.request.data[9] = 1;
        } else {
            binDoRequest(swBinList, &swOsdRequest);
        }
    }
}

int swAckRequest(int slot) {
    if (!swAllowed('{', 'C', slot) || !swBusOpen("swAckRequest", slot)) return 0;
    swFrameBegin('{', 'C', false);
    return swExchange("swAckRequest", slot, SW_ACK_MS, SW_WANT_ACK, nullptr, false);
}

int swGetPortStatus(int slot) {
    if (!swAllowed('{', 'D', slot) || !swBusOpen("swGetPortStatus", slot)) return 0;
    swFrameBegin('{', 'D', false);
    return swExchange("swGetPortStatus", slot, SW_ACK_MS, SW_WANT_ANSWER, &swRequest, true);
}

int swGetPortData(int slot, int port) {
    if (!swAllowed('(', 'E', slot) || !swBusOpen("swGetPortData", slot)) return 0;
    swFrameBegin('(', 'E', true);
    swFramePut16(static_cast<uint16_t>(port));
    swFramePut16(1);
    swFrameEnd();
    return swExchange("swGetPortData", slot, SW_ACK_MS, SW_WANT_ANSWER, &swRequest, false);
}

int swGetExtenderData(int slot, int first, int count) {
    if (!swAllowed('(', 'K', slot) || !swBusOpen("swGetExtenderData", slot)) return 0;
    swFrameBegin('(', 'K', true);
    swFramePut16(static_cast<uint16_t>(first));
    swFramePut16(static_cast<uint16_t>(count));
    swFrameEnd();
    return swExchange("swGetExtenderData", slot, SW_ACK_MS, SW_WANT_ANSWER, &swRequest, false);
}

int swRetBusy(int slot, int time) {
    if (!swAllowed('}', 'K', slot) || !swBusOpen("swRetBusy", slot)) return 0;
    swFrameBegin('}', 'K', true);
    swFramePut32(static_cast<uint32_t>(slot));
    swFramePut32(static_cast<uint32_t>(time));
    swFrameEnd();
    return swExchange("swRetBusy", slot, time * 10, SW_WANT_ACK, nullptr, false);
}

int swRetBind(int slot, uint32_t wordA, uint32_t user, uint32_t wordB, uint32_t result) {
    char text[64];
    if (!swAllowed('}', 'N', slot)) return 0;
    if (comOpen(&comIoUart, static_cast<uint32_t>(swModulSpeed.load())) != 0) {
        snprintf(text, sizeof(text), "swRetBind(): SLOT=%i comOpen failed", slot);
        logAdd(4, text);
        return 0;
    }
    swFrameBegin('}', 'N', true);
    swFramePut32(wordA);
    swFramePut32(user);
    swFramePut32(static_cast<uint32_t>(slot));
    swFramePut32(wordB);
    swFramePut32(result);
    swFrameEnd();
    pioCtsSet(slot);
    int ok = 0;
    if (comWriteTX(&comIoUart) != 0) {
        snprintf(text, sizeof(text), "swRetBind(): SLOT=%i comWriteTX failed", slot);
        logAdd(4, text);
    } else if (binWaitACK(&comIoUart, SW_ACK_MS) != 1) {
        snprintf(text, sizeof(text), "swRetBind(): SLOT=%i binWaitACK failed", slot);
        logAdd(4, text);
    } else {
        ok = 1;
    }
    pioCtsClear(-1);
    return ok;
}

// ---------------------------------------------------------------------------
// Broadcasts by the broadcast line alone.
// ---------------------------------------------------------------------------

namespace {

int swPortBroadcast(const char* name, uint8_t request) {
    if (!swAllowed('{', request, 255) || modReady(255) == 0) return 0;
    if (!swBusOpen(name, -1)) return 0;
    swFrameBegin('{', request, false);
    return swBusBroadcastAck(name, -1, SW_BCAST_ACK_MS);
}

}  // namespace

// The records changed between '{M' and '{L' are collected and sent once each,
// just before the '{L' (SWUPDATE).
int swRequestPortLock() {
    int result = swPortBroadcast("swRequestPortLock", 'M');
    swUpdateCollect();
    return result;
}

int swRequestPortUpdate() {
    swUpdateFlush(1);
    return swPortBroadcast("swRequestPortUpdate", 'L');
}

int swUpdateRequest(BinRequestBuffer* request, int timeoutMs, int slot) {
    if (request == nullptr || request->request.count < 3 || request->request.count > COM_DATA_SIZE) return 0;
    const uint8_t* frame = request->request.data;
    // An STX frame has no row of the binary tables; it goes wherever a board is.
    if (frame[0] != BIN_STX && !swAllowed(frame[BIN_FRAME_SERVER], frame[BIN_FRAME_REQUEST], slot)) return 0;
    if (modReady(slot) == 0) return 0;
    if (!swBusOpen("swUpdateRequest", slot)) return 0;
    comClearAll(&comIoUart);
    comIoUart.tx.pos = request->request.pos;
    comPutTX(&comIoUart, request->request.data, request->request.count);
    if (slot == 255) return swBusBroadcastAck("swUpdateRequest", slot, timeoutMs);
    pioCtsSet(slot);
    int result = 0;
    if (comWriteTX(&comIoUart) != 0) {
        logPrint(4, "swUpdateRequest(): SLOT=%i comWriteTX failed", slot);
    } else {
        int r = binWaitACK(&comIoUart, timeoutMs);
        if (r == 1) {
            result = 1;
        } else if (r == 3) {
            comClearAll(&comIoUart);
            comFillRX(&comIoUart, BIN_ESC);
            if (binRequest(swBinList, &comIoUart, request, 0) == 1) result = 1;
            else logPrint(4, "swUpdateRequest(): SLOT=%i binRequest failed", slot);
        } else {
            logPrint(4, "swUpdateRequest(): SLOT=%i binWaitACK failed", slot);
        }
    }
    pioCtsClear(-1);
    return result;
}

int swUpdateOsdRequest(BinRequestBuffer*, int) { return 0; }

// ---------------------------------------------------------------------------
// Acknowledges.
// ---------------------------------------------------------------------------

namespace {

// The acknowledge waits sleep, never spin. No board can answer before the
// frame has crossed the wire, so the first poll comes after the frame's wire
// time (ten bit times a byte at the bus rate, as the line reports it); from
// then on the lines are polled every SW_POLL_FIRST_US, the time a board
// takes to raise its line, and after SW_POLL_SHORT_US without an answer the
// pause doubles up to SW_POLL_MAX_US, so that a board that stays silent
// costs few polls. The time limits are those of the callers, counted from
// the write.
constexpr int SW_POLL_FIRST_US = 25;
constexpr int SW_POLL_SHORT_US = 2000;
constexpr int SW_POLL_MAX_US = 1000;

// Wire time in us of the frame in the TX block (the one just written) at
// the bus rate, as the line takes it.
int swWireUs() { return platSerialWireUs(comIoUart.fd, comIoUart.tx.count, swModulSpeed.load()); }

// The pause before the next poll of a wait that has polled for waitedUs.
struct SwPollPace {
    int pauseUs = SW_POLL_FIRST_US;
    int waitedUs = 0;
    void sleep() {
        sleepUS(pauseUs);
        waitedUs += pauseUs;
        if (waitedUs >= SW_POLL_SHORT_US && pauseUs < SW_POLL_MAX_US) {
            pauseUs *= 2;
            if (pauseUs > SW_POLL_MAX_US) pauseUs = SW_POLL_MAX_US;
        }
    }
};

// True once more than limitMs have passed since start (a start that lies
// ahead of the clock is reset to it: the daily wrap).
bool swWaitOver(int* start, int limitMs, int* now) {
    *now = clockMS();
    if (*start > *now) *start = *now;
    return *now - *start > limitMs;
}

}  // namespace

int swWaitACK(int timeoutMs) {
    int start = clockMS();
    uint32_t acked[2] = {0, 0};
    uint32_t expected[2] = {0, 0};
    int result;
    sleepUS(swWireUs());
    SwPollPace pace;
    for (;;) {
        pioRDY();
        pioRTS();
        for (int w = 0; w < 2; ++w) {
            expected[w] = nRdyPio[w] & modStatus[w] & ~modError[w];
            acked[w] |= expected[w] & nRtsPio[w];
        }
        if ((acked[0] & expected[0]) == expected[0] && (acked[1] & expected[1]) == expected[1]) {
            result = 1;
            break;
        }
        int now;
        if (swWaitOver(&start, timeoutMs, &now)) {
            result = 4;
            pioOutOn(PIO_OUT_CTS_BCAST);
            logPrint(4, "swWaitACK(): timeout %i-%i=%i>%i", now, start, now - start, timeoutMs);
            break;
        }
        pace.sleep();
    }
    pioOutOn(PIO_OUT_CTS_BCAST);
    for (int n = 1; n <= 64; ++n) {
        if (swBit(expected, n)) {
            if (result == 4 && !swBit(acked, n)) {
                logPrint(4, "swWaitACK(): SLOT=%i missing", swSlotOf(n));
                modSetNakCount(swSlotOf(n));
            } else {
                modClearNakCount(swSlotOf(n));
            }
        } else if (result == 1 && swBit(modError, n) && swBit(nRdyPio, n) && swBit(nRtsPio, n)) {
            // A failed board that acknowledges again is taken back.
            modClearNakCount(swSlotOf(n));
        }
    }
    // The boards let go of RTS once the broadcast line is released.
    start = clockMS();
    SwPollPace release;
    for (;;) {
        pioRTS();
        if (((nRtsPio[0] & modStatus[0] & ~modError[0]) | (nRtsPio[1] & modStatus[1] & ~modError[1])) == 0) break;
        int now;
        if (swWaitOver(&start, timeoutMs, &now)) {
            logPrint(4, "swWaitACK(): timeout removing signal ACK");
            break;
        }
        release.sleep();
    }
    return result;
}

int swWaitCtsBcastACK(int polls) {
    // The limit of polls 10 ms pauses, polled at the pace of swWaitACK.
    int limitMs = polls * 10;
    int start = clockMS();
    uint32_t left[2] = {modStatus[0], modStatus[1]};
    sleepUS(swWireUs());
    SwPollPace pace;
    for (;;) {
        pioRTS();
        left[0] &= ~nRtsPio[0];
        left[1] &= ~nRtsPio[1];
        if ((left[0] | left[1]) == 0) break;
        int now;
        if (polls <= 0 || swWaitOver(&start, limitMs, &now)) {
            for (int n = 1; n <= 64; ++n) {
                if (!swBit(left, n)) continue;
                logPrint(4, "%s(): SLOT=%i ACK failed", "swWaitCtsBcastACK", swSlotOf(n));
                modClearStatusBit(swSlotOf(n));
                pioCtsClear(swSlotOf(n));
            }
            break;
        }
        pace.sleep();
    }
    // The end of the frame for the boards.
    pioOutOn(PIO_OUT_CTS_BCAST);
    sleepMS(30);
    pioOutOff(PIO_OUT_CTS_BCAST);
    return 0;
}

// ---------------------------------------------------------------------------
// The I/O lock.
// ---------------------------------------------------------------------------

int swLockIORequests() {
    binLockIORequest(swBinList, BIN_ALL, BIN_ALL);
    for (const SwKey& key : swLockExempt) binUnlockIORequest(swBinList, key.server, key.request);
    swIORequestsLocked = 1;
    pioLEDUREDOn();
    pioLEDLREDOn();
    return 0;
}

int swUnlockIORequests() {
    int first = static_cast<int>(cfgData.grid.own.firstModul);
    int last = static_cast<int>(cfgData.grid.own.lastModul);
    if (first < 1) first = 1;
    if (last > MOD_LIST_SIZE - 1) last = MOD_LIST_SIZE - 1;
    for (int slot = first; slot <= last; ++slot)
        if ((modList[slot].status & SW_MOD_WRONG_VERSION) != 0) return 0;
    binUnlockIORequest(swBinList, BIN_ALL, BIN_ALL);
    swIORequestsLocked = 0;
    for (int slot = first; slot <= last; ++slot) {
        if ((modList[slot].status & SW_MOD_LOCK_ARRIVAL) == 0) continue;
        modStatusWord(modList[slot]).fetch_and(~SW_MOD_LOCK_ARRIVAL);
        swUpdateModList(slot, 1);
    }
    swUpdateModList(0, 1);
    pioLEDUREDOff();
    pioLEDLREDOff();
    return 0;
}

int swIsUnlockedModul(int slot) {
    if (slot < g_nFirstModul || slot > g_nLastModul) return slot == 0 ? 1 : 0;
    if (slot < 0 || slot >= MOD_LIST_SIZE) return 0;
    return (modList[slot].status & SW_MOD_LOCK_ARRIVAL) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Hand-offs.
// ---------------------------------------------------------------------------

namespace {

// Hands the buffer (already in place) over a pipe pair: 1 done, 0 refused
// (logged as "<name>(): invalid response") or timed out.
int swHandOff(const char* name, PipeDescriptor* pd, BinRequestBuffer* buffer, int timeoutMs) {
    int r = pipeRequest(pd, buffer, timeoutMs, TASK_SWITCH);
    if (r == PIPE_DONE) return 1;
    if (r == PIPE_REFUSED) logPrint(4, "%s(): invalid response", name);
    return 0;
}

bool swHandOffAllowed(const BinRequestBuffer* request) {
    if (request == nullptr || request->request.count < 3) return false;
    return swAllowed(request->request.data[BIN_FRAME_SERVER], request->request.data[BIN_FRAME_REQUEST], 0);
}

}  // namespace

int swUpdateIntRequest(BinRequestBuffer* request, int unit, int timeoutMs) {
    if (!swHandOffAllowed(request) || taskData[TASK_INT].ready == 0) return 0;
    if (request != &rbSwitchIntRequest) memcpy(&rbSwitchIntRequest, request, sizeof(rbSwitchIntRequest));
    rbSwitchIntRequest.channel = static_cast<uint32_t>(unit);
    if (!swHandOff("swUpdateIntRequest", &pdSwitchIntRequest, &rbSwitchIntRequest, timeoutMs)) return 0;
    if (request != &rbSwitchIntRequest) memcpy(request, &rbSwitchIntRequest, sizeof(rbSwitchIntRequest));
    return 1;
}

int swUpdateLdapRequest(BinRequestBuffer* request, int timeoutMs) {
    if (!swHandOffAllowed(request)) return 0;
    if (g_nSlaveCpu != 0) return swRequestGetSyncBind(request) == 1 ? 1 : 0;
    if (swGridIsMember() && !swGridIsMaster()) return swRequestGetGridBind(request) == 1 ? 1 : 0;
    if (taskData[TASK_LDAP].ready == 0) return 0;
    if (request != &rbSwitchLdapRequest) memcpy(&rbSwitchLdapRequest, request, sizeof(rbSwitchLdapRequest));
    if (!swHandOff("swUpdateLdapRequest", &pdSwitchLdapRequest, &rbSwitchLdapRequest, timeoutMs)) return 0;
    if (request != &rbSwitchLdapRequest) memcpy(request, &rbSwitchLdapRequest, sizeof(rbSwitchLdapRequest));
    // The import worked on a copy: its records reach cfgData here, in the
    // switching task, and only for a hand-off that came back.
    const uint8_t* f = request->request.data;
    if (f[BIN_FRAME_SERVER] == '{' && f[BIN_FRAME_REQUEST] == 'O') ldapImportApply(&cfgData);
    return 1;
}
