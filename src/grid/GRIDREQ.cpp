// GRIDREQ: requests a grid member forwards to the grid master and their
// handlers in both roles.
//
// On the master a sender runs its grid operation at once. On a member it
// puts its frame into the request queue echoGridRequest, sets its bit in the
// grid-state word and waits; the master fetches the queue with its '*K'
// poll, runs each frame (the handlers below in their master role) and sends
// the answers back with its reply to '*L', where the same handlers, in
// their member role, keep the master's result and clear the bit.
#include "GRID.h"

#include <cstring>

#include "BIN.h"
#include "CFG.h"
#include "ECHO.h"
#include "LAN.h"
#include "LOG.h"
#include "SWEXT.h"
#include "UTIL.h"

// Carries switching operations between a grid member and the grid master as fixed-layout frames,
// with the operands following a five-byte head. A sender and its handler share lengths and offsets
// only through matching literals, so a layout change has to be made in both. On a member, a sender
// goes through swRequestOf and swForward into swDoGridRequest, which enters the request in
// swGridWaiting, sets its bit and waits. swGridTakeAnswer finds the request by that bit, compares
// the returned fields, stores the result and clears the bit. The object below tells the handlers
// which frame is being run and on whose behalf.
SwGridRun swGridRun;

namespace {

// The length field counts the head as well, so 5 is the smallest valid frame and the first operand
// sits at offset 5.
constexpr int SW_REQ_HEAD = 5;                  // ESC '*' code, u16 length
constexpr uint32_t SW_OPT_OLD_ECHO = 0x8000000;  // system options: old echo forms

// The request of each bit that waits for its answer (nullptr: none).
struct SwGridWaiting {
    uint32_t bit;
    SwGridRequest* request;
};
// One slot per bit: a request can wait only if its bit has a row here, and the slot names the
// innermost waiting request of that kind.
SwGridWaiting swGridWaiting[] = {
    {MAT_SETCON, nullptr},      {MAT_SETCPU, nullptr},      {MAT_SETCPUCON, nullptr},   {MAT_CONNECTPORT, nullptr},
    {MAT_POWERPORT, nullptr},   {SW_GRID_SETRCPU, nullptr}, {MAT_SETLOGIN, nullptr},    {MAT_SETCONEXT, nullptr},
    {MAT_SETCONKVM, nullptr},   {MAT_SETCONKVMEX, nullptr}, {MAT_INSERTEXT, nullptr},   {MAT_GETBIND, nullptr},
};

// A bit without a row gives nullptr, which swDoGridRequest turns into the failure code 4 before
// anything is queued.
SwGridWaiting* swWaitingOf(uint32_t bit) {
    for (SwGridWaiting& w : swGridWaiting)
        if (w.bit == bit) return &w;
    return nullptr;
}

// The 16-bit form is sign-extended, so a stored 0xFFFF comes back as -1 and negative results
// survive the narrow field.
int32_t swResultOf(const uint8_t* f, int at, int bytes) {
    if (bytes == 4) return static_cast<int32_t>(getLE32(f + at));
    return static_cast<int16_t>(getLE16(f + at));
}

// Counterpart of swResultOf. With two bytes only the low 16 bits are kept, so a result has to fit
// a signed 16-bit value to be read back unchanged.
void swPutResult(uint8_t* f, int at, int bytes, int32_t value) {
    if (bytes == 4) putLE32(f + at, static_cast<uint32_t>(value));
    else putLE16(f + at, static_cast<uint16_t>(value));
}

// Takes the frame out of the request queue when it is still there (the
// master has not fetched it): 1 when it was.
int swGridUnqueue(const SwGridRequest& r) {
    std::lock_guard<std::mutex> lock(echoGridRequestMutex);
    EchoBuffer& q = echoGridRequest;
    uint32_t pos = q.readPos;
    const uint32_t end = q.readPos + q.count;
    while (pos + SW_REQ_HEAD <= end) {
        const uint8_t* p = q.data + pos;
        const uint32_t n = getLE16(p + 3);
        // A length below the head size would stall or misalign the walk, and one reaching past the
        // end would read beyond the queued data, so either ends the search.
        if (n < SW_REQ_HEAD || pos + n > end) break;
        if (n == static_cast<uint32_t>(r.length) && memcmp(p, r.frame, n) == 0) {
            // Closes the gap by moving the later frames down. With readPos 0, count 30 and a
            // 13-byte match at the front, 17 bytes move to offset 0 and both count and writePos
            // become 17.
            memmove(q.data + pos, q.data + pos + n, end - pos - n);
            q.count -= n;
            q.writePos -= n;
            // An emptied queue starts again at offset 0, which gives the whole buffer back to
            // later frames.
            if (q.count == 0) {
                q.readPos = 0;
                q.writePos = 0;
            }
            return 1;
        }
        pos += n;
    }
    return 0;
}

// --- Handler roles -----------------------------------------------------------
// The frame of a handler, at least its row's length.
const uint8_t* swFrameOf(BinRequestBuffer* rb, int length, const char* fn) {
    rb->answer.pos = 0;
    rb->answer.count = -1;
    if (binFrameLength(rb) != length) {
        logPrint(4, "%s(): LEN=%i invalid", fn, binFrameLength(rb));
        return nullptr;
    }
    return rb->request.data;
}

// Master: the request came in the '*L' of a present, online member.
bool swFromMember(const BinRequestBuffer* rb, const char* fn) {
    if (swGridRun.member != nullptr && swGridRun.frame == rb) return true;
    logPrint(4, "%s(): not forwarded by a grid member", fn);
    return false;
}

// Master: the answer is the request with the result written at at.
void swAnswer(BinRequestBuffer* rb, int length, int at, int bytes, int32_t result) {
    memcpy(rb->answer.data, rb->request.data, static_cast<size_t>(length));
    swPutResult(rb->answer.data, at, bytes, result);
    rb->answer.count = length;
}

// Member: the answer of the master ends the wait of bit.
int swMemberAnswer(BinRequestBuffer* rb, uint32_t bit, const char* fn) {
    if (!swGridFromMaster(rb)) {
        logPrint(4, "%s(): not from the grid master", fn);
        return 0;
    }
    swGridTakeAnswer(rb, bit);
    return 0;
}

// Valid console indexes run from 1 to CFG_CON_MAX, so an ID that resolves outside that range is
// refused.
bool swConOk(uint32_t conId) {
    const int con = cfgConFromID(&cfgData, conId);
    return con >= 1 && con <= CFG_CON_MAX;
}

// --- Senders -------------------------------------------------------------------
// The member's road of a switching request: the frame is filled by fill,
// then forwarded; "request done" is logged when the answer ended the wait.
template <typename Fill>
int32_t swForward(SwGridRequest& r, const char* fn, Fill fill) {
    if (!swGridLinkOpen()) return -1;
    fill(r.frame);
    const int result = swDoGridRequest(&r, SW_GRID_WAIT_MS);
    if (result != 0) return result;
    logPrint(1, "%s(): request done", fn);
    return r.result;
}

// Initialises r and hands it back, so that a sender can prepare its request inside the swForward
// call.
SwGridRequest& swRequestOf(SwGridRequest& r, uint32_t bit, uint8_t code, int length, int resultAt, int resultBytes) {
    swGridRequestInit(&r, bit, code, length, resultAt, resultBytes);
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// The member's request machinery.
// ---------------------------------------------------------------------------
void swGridRequestInit(SwGridRequest* r, uint32_t bit, uint8_t code, int length, int resultAt, int resultBytes) {
    if (r == nullptr || length < SW_REQ_HEAD || length > SW_GRID_REQUEST_MAX) return;
    memset(r->frame, 0, sizeof(r->frame));
    r->frame[0] = BIN_ESC;
    r->frame[1] = '*';
    r->frame[2] = code;
    putLE16(r->frame + 3, static_cast<uint16_t>(length));
    r->bit = bit;
    r->length = length;
    r->resultAt = resultAt;
    r->resultBytes = resultBytes;
    // Matching starts at the length field, leaving out ESC, '*' and the code, and runs to the end
    // of the frame.
    r->matchFrom = 3;
    r->matchTo = length;
    r->result = 0;
}

int swGridLinkOpen() { return (lanStatus.load() & LAN_STATUS_GRID_CONNECTED) != 0 ? 1 : 0; }

// Returns 0 only if the wait succeeded and the answer cleared the bit; the result is then in
// r->result. Other values are -1 for no link, the queue's own nonzero code, 4 for an unusable
// request or a missing answer, or the code of the wait.
int swDoGridRequest(SwGridRequest* r, int timeoutMs) {
    if (r == nullptr || r->length < SW_REQ_HEAD) return 4;
    if (!swGridLinkOpen()) return -1;
    SwGridWaiting* w = swWaitingOf(r->bit);
    if (w == nullptr) return 4;
    r->result = 0;
    const int queued = echoAddGridRequest(r->frame, r->length);
    // Nothing has been registered yet at this point, so a refused frame needs no cleanup.
    if (queued != 0) return queued;
    // An outer wait of the same kind (a request run inside a wait) is
    // given back its slot afterwards.
    SwGridRequest* outer = w->request;
    // The slot is filled before the bit is set because swGridTakeAnswer needs both: whoever sees
    // the bit also finds the request.
    w->request = r;
    swGridStateSet(r->bit);
    cfgData.grid.own.reqTime = static_cast<uint32_t>(clockMS());
    int result = swDoGridRequest(r->bit, timeoutMs);
    w->request = outer;
    // A bit that is still set means no matching answer came, even if the wait itself reported 0;
    // that case becomes 4 below. Once the bit is cleared, a late answer is dropped by
    // swGridTakeAnswer instead of being stored.
    if ((swGridState() & r->bit) != 0 || result != 0) {
        swGridStateClear(r->bit);
        // Not to be carried out later: the requester is told it failed.
        swGridUnqueue(*r);
        if (result == 0) result = 4;
    }
    return result;
}

// Accepts a frame in two ways: it is the one being run with masterEcho set, or it came on
// connection 0 with the master's address as its origin. Without a known master nothing is
// accepted, so an origin of 0 cannot match an unset address.
int swGridFromMaster(const BinRequestBuffer* rb) {
    const uint32_t master = ipGridMaster.load();
    if (master == 0) return 0;
    if (swGridRun.masterEcho && swGridRun.frame == rb) return 1;
    return swGridFrameConnection(rb) == 0 && swGridFrameOrigin(rb) == master ? 1 : 0;
}

// Returns 1 when the answer belonged to the waiting request and ended its wait. In every other
// case it returns 0 and leaves the bit set, so the sender goes on waiting.
int swGridTakeAnswer(const BinRequestBuffer* rb, uint32_t bit) {
    SwGridWaiting* w = swWaitingOf(bit);
    SwGridRequest* r = w != nullptr ? w->request : nullptr;
    if (r == nullptr || (swGridState() & bit) == 0) {
        logPrint(1, "swGridTakeAnswer(): %s no request waits", swGridBitName(bit));
        return 0;
    }
    const uint8_t* a = rb->request.data;
    const int n = binFrameLength(rb);
    // Checked before the comparison so that the loop and the result read stay inside the received
    // frame.
    if (n < r->matchTo) {
        logPrint(4, "swGridTakeAnswer(): %s answer too short", swGridBitName(bit));
        return 0;
    }
    for (int i = r->matchFrom; i < r->matchTo; ++i) {
        // The result bytes differ from the request by design and are skipped. For a 13-byte frame
        // with a 2-byte result at 11, offsets 3 to 10 must match and 11 to 12 are free.
        if (r->resultAt != 0 && i >= r->resultAt && i < r->resultAt + r->resultBytes) continue;
        if (a[i] != r->frame[i]) {
            logPrint(3, "swGridTakeAnswer(): %s answer of another request", swGridBitName(bit));
            return 0;
        }
    }
    // Stored before the bit is cleared, since the cleared bit tells the sender that the result is
    // ready.
    r->result = r->resultAt != 0 ? swResultOf(a, r->resultAt, r->resultBytes) : 0;
    swGridStateClear(bit);
    return 1;
}

// ---------------------------------------------------------------------------
// Senders.
// ---------------------------------------------------------------------------
int32_t swRequestSetGridCon(uint32_t conId, uint32_t cpuId, uint32_t mode) {
    if (swGridIsMaster()) return swDoSetGridCon(conId, cpuId, mode);
    static SwGridRequest r;
    // Tested here as well as in swForward, so that no request is logged when the link is down.
    if (!swGridLinkOpen()) return -1;
    logPrint(1, "swRequestSetGridCon(): CON=%i CPU=%i MODE=%02x", static_cast<int>(conId), static_cast<int>(cpuId),
             mode);
    return swForward(swRequestOf(r, MAT_SETCON, 'M', 13, 11, 2), "swRequestSetGridCon", [&](uint8_t* f) {
        putLE16(f + 5, static_cast<uint16_t>(conId));
        putLE16(f + 7, static_cast<uint16_t>(cpuId));
        putLE16(f + 9, static_cast<uint16_t>(mode));
    });
}

int32_t swRequestSetGridCpu(uint32_t cpuId, uint32_t conId, uint32_t mode) {
    if (swGridIsMaster()) return swDoSetGridCpu(cpuId, conId, mode);
    static SwGridRequest r;
    if (!swGridLinkOpen()) return -1;
    logPrint(1, "swRequestSetGridCpu(): CPU=%i CON=%i", static_cast<int>(cpuId), static_cast<int>(conId));
    // Same 13-byte layout as the 'M' frame, but with the CPU first at 5 and the console at 7;
    // swBinSetGridCpu reads them in that order.
    return swForward(swRequestOf(r, MAT_SETCPU, 'N', 13, 11, 2), "swRequestSetGridCpu", [&](uint8_t* f) {
        putLE16(f + 5, static_cast<uint16_t>(cpuId));
        putLE16(f + 7, static_cast<uint16_t>(conId));
        putLE16(f + 9, static_cast<uint16_t>(mode));
    });
}

int32_t swRequestSetGridCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode) {
    if (swGridIsMaster()) return swDoSetGridCpuCon(cpuId, conId, mode);
    static SwGridRequest r;
    if (!swGridLinkOpen()) return -1;
    logPrint(1, "swRequestSetGridCpuCon(): CPU=%i CON=%i MODE=%02x", static_cast<int>(cpuId),
             static_cast<int>(conId), mode);
    // The operands start at 9; offsets 5 to 8, which swBinSetGridCpuCon reads as user and from,
    // stay zero here. They are still part of the comparison with the answer.
    return swForward(swRequestOf(r, MAT_SETCPUCON, 'O', 17, 15, 2), "swRequestSetGridCpuCon", [&](uint8_t* f) {
        putLE16(f + 9, static_cast<uint16_t>(cpuId));
        putLE16(f + 11, static_cast<uint16_t>(conId));
        putLE16(f + 13, static_cast<uint16_t>(mode));
    });
}

int32_t swRequestSetGridConExt(uint32_t conId, uint32_t conSlot, uint32_t cpuId, uint32_t cpuSlot, uint32_t link) {
    if (swGridIsMaster()) return swDoSetGridConExt(conId, conSlot, cpuId, cpuSlot, link);
    static SwGridRequest r;
    if (!swGridLinkOpen()) return -1;
    logPrint(1, "%s(): CON=%i-%i -> CPU=%i-%i", "swRequestSetGridConExt", static_cast<int>(conId),
             static_cast<int>(conSlot), static_cast<int>(cpuId), static_cast<int>(cpuSlot));
    // The CPU pair goes before the console pair, the reverse of the parameter order, and
    // swBinSetGridConExt has to read it the same way.
    return swForward(swRequestOf(r, MAT_SETCONEXT, 'X', 17, 15, 2), "swRequestSetGridConExt", [&](uint8_t* f) {
        putLE16(f + 5, static_cast<uint16_t>(cpuId));
        putLE16(f + 7, static_cast<uint16_t>(cpuSlot));
        putLE16(f + 9, static_cast<uint16_t>(conId));
        putLE16(f + 11, static_cast<uint16_t>(conSlot));
        putLE16(f + 13, static_cast<uint16_t>(link));
    });
}

int32_t swRequestConnectGridPort(int port, int flag) {
    if (swGridIsMaster()) return swDoConnectGridPort(port, flag);
    static SwGridRequest r;
    if (!swGridLinkOpen()) return -1;
    logPrint(1, "swRequestConnectGridPort(): PORT=%i CONNECT=%i", port, flag);
    // The 4-byte result shares offset 9 with the flag: the request carries the flag there and the
    // answer the result. An answer is therefore matched by length and port only, not by the flag.
    return swForward(swRequestOf(r, MAT_CONNECTPORT, 'P', 13, 9, 4), "swRequestConnectGridPort", [&](uint8_t* f) {
        putLE32(f + 5, static_cast<uint32_t>(port));
        putLE32(f + 9, static_cast<uint32_t>(flag));
    });
}

int32_t swRequestPowerGridPort(int port, int flag) {
    if (swGridIsMaster()) return swDoPowerGridPort(port, flag);
    static SwGridRequest r;
    if (!swGridLinkOpen()) return -1;
    logPrint(1, "swRequestPowerGridPort(): PORT=%i POWER=%i", port, flag);
    // Laid out like the 'P' frame, with the result replacing the flag at 9 in the answer.
    return swForward(swRequestOf(r, MAT_POWERPORT, 'Q', 13, 9, 4), "swRequestPowerGridPort", [&](uint8_t* f) {
        putLE32(f + 5, static_cast<uint32_t>(port));
        putLE32(f + 9, static_cast<uint32_t>(flag));
    });
}

int32_t swRequestSetGridRCpu(uint32_t virtualCpuId, uint32_t realCpuId) {
    if (swGridIsMaster()) return swDoSetGridRCpu(virtualCpuId, realCpuId);
    static SwGridRequest r;
    if (!swGridLinkOpen()) return -1;
    logPrint(1, "swRequestSetGridRCpu(): VCPU=%i RCPU=%i", static_cast<int>(virtualCpuId),
             static_cast<int>(realCpuId));
    // Two 16-bit IDs at 5 and 7 and the result at 9 add up to 11 bytes.
    return swForward(swRequestOf(r, SW_GRID_SETRCPU, 'T', 11, 9, 2), "swRequestSetGridRCpu", [&](uint8_t* f) {
        putLE16(f + 5, static_cast<uint16_t>(virtualCpuId));
        putLE16(f + 7, static_cast<uint16_t>(realCpuId));
    });
}

int32_t swRequestSetGridConKVM(uint32_t conId, uint32_t value) {
    if (swGridIsMaster()) return swDoSetGridConKVM(conId, value);
    static SwGridRequest r;
    if (!swGridLinkOpen()) return -1;
    logPrint(1, "%s() CON=%i KVM=%i", "swRequestSetGridConKVM", static_cast<int>(conId), static_cast<int>(value));
    // A resultAt of 0 means there is no result field, so all operands must match, the value
    // included, and a completed request returns 0.
    return swForward(swRequestOf(r, MAT_SETCONKVM, 'Y', 9, 0, 2), "swRequestSetGridConKVM", [&](uint8_t* f) {
        putLE16(f + 5, static_cast<uint16_t>(conId));
        putLE16(f + 7, static_cast<uint16_t>(value));
    });
}

int32_t swRequestSetGridConKVMEx(uint32_t conId, uint32_t extId, uint32_t value) {
    if (swGridIsMaster()) return swDoSetGridConKVMEx(conId, extId, value);
    static SwGridRequest r;
    if (!swGridLinkOpen()) return -1;
    logPrint(1, "%s() CON=%i EXT=%i KVM=%i", "swRequestSetGridConKVMEx", static_cast<int>(conId),
             static_cast<int>(extId), static_cast<int>(value));
    // The extender ID takes four bytes at 7, which moves the value to 11. As in the 'Y' frame
    // there is no result field, so the full frame from offset 3 must match.
    return swForward(swRequestOf(r, MAT_SETCONKVMEX, 'Z', 13, 0, 2), "swRequestSetGridConKVMEx", [&](uint8_t* f) {
        putLE16(f + 5, static_cast<uint16_t>(conId));
        putLE32(f + 7, extId);
        putLE16(f + 11, static_cast<uint16_t>(value));
    });
}

// ---------------------------------------------------------------------------
// Handlers.
// ---------------------------------------------------------------------------
int swBinSetGridCon(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    const uint8_t* f = swFrameOf(rb, 13, "swBinSetGridCon");
    if (f == nullptr) return 0;
    const uint32_t con = getLE16(f + 5), cpu = getLE16(f + 7), mode = getLE16(f + 9);
    logPrint(1, "swBinSetGridCon(): CON=%i CPU=%i MODE=%02x", static_cast<int>(con), static_cast<int>(cpu), mode);
    if (!swGridIsMaster()) return swMemberAnswer(rb, MAT_SETCON, "swBinSetGridCon");
    if (!swFromMember(rb, "swBinSetGridCon")) return 0;
    swDoTrapSwitch(0, 0, cpu, con, 1);
    const int result = swDoSetGridCon(con, cpu, mode);
    swAnswer(rb, 13, 11, 2, result);
    // The echo is sent only after a successful switch, while the answer, already built, carries
    // failures back too.
    if (result == 0) swEchoSetCon(con, cpu);
    return 0;
}

int swBinSetGridCpu(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    const uint8_t* f = swFrameOf(rb, 13, "swBinSetGridCpu");
    if (f == nullptr) return 0;
    const uint32_t cpu = getLE16(f + 5), con = getLE16(f + 7), mode = getLE16(f + 9);
    logPrint(1, "swBinSetGridCpu(): CPU=%i CON=%i MODE=%02x", static_cast<int>(cpu), static_cast<int>(con), mode);
    if (!swGridIsMaster()) return swMemberAnswer(rb, MAT_SETCPU, "swBinSetGridCpu");
    if (!swFromMember(rb, "swBinSetGridCpu")) return 0;
    swDoTrapSwitch(0, 0, cpu, con, 3);
    const int result = swDoSetGridCpu(cpu, con, mode);
    swAnswer(rb, 13, 11, 2, result);
    if (result == 0) swEchoSetCpu(cpu, con);
    return 0;
}

int swBinSetGridCpuCon(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    const uint8_t* f = swFrameOf(rb, 17, "swBinSetGridCpuCon");
    if (f == nullptr) return 0;
    // These two values are used only by the newer echo form below; the switch operation itself
    // does not take them.
    const uint32_t user = getLE16(f + 5), from = getLE16(f + 7);
    const uint32_t cpu = getLE16(f + 9), con = getLE16(f + 11), mode = getLE16(f + 13);
    logPrint(1, "swBinSetGridCpuCon(): CPU=%i CON=%i MODE=%02x", static_cast<int>(cpu), static_cast<int>(con), mode);
    if (!swGridIsMaster()) return swMemberAnswer(rb, MAT_SETCPUCON, "swBinSetGridCpuCon");
    if (!swFromMember(rb, "swBinSetGridCpuCon")) return 0;
    swDoTrapSwitch(0, 0, cpu, con, mode);
    const int result = swDoSetGridCpuCon(cpu, con, mode);
    swAnswer(rb, 17, 15, 2, result);
    if (result == 0) {
        // The system option chooses the echo: the old form names just CPU and console, the other
        // also passes user, from and mode.
        if (cfgData.sys.options & SW_OPT_OLD_ECHO) swEchoSetCpuCon(cpu, con);
        else swEchoSetCpuConInt(user, from, cpu, con, mode);
    }
    return 0;
}

int swBinSetGridConExt(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    const uint8_t* f = swFrameOf(rb, 17, "swBinSetGridConExt");
    if (f == nullptr) return 0;
    const uint32_t cpu = getLE16(f + 5), cpuSlot = getLE16(f + 7), con = getLE16(f + 9), conSlot = getLE16(f + 11);
    const uint32_t link = getLE16(f + 13);
    logPrint(1, "%s(): CON=%i-%i -> CPU=%i-%i", "swBinSetGridConExt", static_cast<int>(con),
             static_cast<int>(conSlot), static_cast<int>(cpu), static_cast<int>(cpuSlot));
    if (!swGridIsMaster()) return swMemberAnswer(rb, MAT_SETCONEXT, "swBinSetGridConExt");
    if (!swFromMember(rb, "swBinSetGridConExt")) return 0;
    // The operation is evaluated before swAnswer copies the frame, so its result goes straight
    // into offset 15.
    swAnswer(rb, 17, 15, 2, swDoSetGridConExt(con, conSlot, cpu, cpuSlot, link));
    return 0;
}

int swBinConnectGridPort(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    const uint8_t* f = swFrameOf(rb, 13, "swBinConnectGridPort");
    if (f == nullptr) return 0;
    // Both operands are copied out before the answer is built. There the 4-byte result takes the
    // place of the flag at 9, while the request keeps it.
    const int port = static_cast<int>(getLE32(f + 5)), on = static_cast<int>(getLE32(f + 9));
    logPrint(1, "swBinConnectGridPort(): PORT=%i CONNECT=%i", port, on);
    if (!swGridIsMaster()) return swMemberAnswer(rb, MAT_CONNECTPORT, "swBinConnectGridPort");
    if (!swFromMember(rb, "swBinConnectGridPort")) return 0;
    swAnswer(rb, 13, 9, 4, swDoConnectGridPort(port, on));
    return 0;
}

int swBinPowerGridPort(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    const uint8_t* f = swFrameOf(rb, 13, "swBinPowerGridPort");
    if (f == nullptr) return 0;
    const int port = static_cast<int>(getLE32(f + 5)), on = static_cast<int>(getLE32(f + 9));
    logPrint(1, "swBinPowerGridPort(): PORT=%i POWER=%i", port, on);
    if (!swGridIsMaster()) return swMemberAnswer(rb, MAT_POWERPORT, "swBinPowerGridPort");
    if (!swFromMember(rb, "swBinPowerGridPort")) return 0;
    // As with the connect frame, the answer keeps the port at 5 and returns the result at 9 in
    // place of the power flag.
    swAnswer(rb, 13, 9, 4, swDoPowerGridPort(port, on));
    return 0;
}

int swBinSetGridRCpu(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    const uint8_t* f = swFrameOf(rb, 11, "swBinSetGridRCpu");
    if (f == nullptr) return 0;
    const uint32_t vcpu = getLE16(f + 5), rcpu = getLE16(f + 7);
    logPrint(1, "swBinSetGridRCpu(): VCPU=%i RCPU=%i", static_cast<int>(vcpu), static_cast<int>(rcpu));
    if (!swGridIsMaster()) return swMemberAnswer(rb, SW_GRID_SETRCPU, "swBinSetGridRCpu");
    if (!swFromMember(rb, "swBinSetGridRCpu")) return 0;
    // The result goes to offset 9, behind both IDs, so the member can compare the two IDs in full.
    swAnswer(rb, 11, 9, 2, swDoSetGridRCpu(vcpu, rcpu));
    return 0;
}

// KVM modes: no answer in either role. The master sends the frame to every
// member and applies it; a member applies the master's copy and its wait,
// if it asked, ends with it.
int swBinSetGridConKVM(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    const uint8_t* f = swFrameOf(rb, 9, "swBinSetGridConKVM");
    if (f == nullptr) return 0;
    const uint32_t conId = getLE16(f + 5), value = getLE16(f + 7);
    // Checked ahead of the role, so a console ID that does not resolve is applied neither on the
    // master nor on a member.
    if (!swConOk(conId)) return 0;
    if (swGridIsMaster()) {
        if (!swFromMember(rb, "swBinSetGridConKVM")) return 0;
        return swDoSetGridConKVM(conId, value);
    }
    if (!swGridFromMaster(rb)) {
        logPrint(4, "swBinSetGridConKVM(): not from the grid master");
        return 0;
    }
    // Applied before the wait is ended, so the sender resumes with the mode already handled
    // locally. It runs even if this member asked for nothing; swGridTakeAnswer then just logs that
    // no request waits.
    const int result = swHandleSetGridConKVM(conId, value);
    swGridTakeAnswer(rb, MAT_SETCONKVM);
    return result;
}

int swBinSetGridConKVMEx(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    const uint8_t* f = swFrameOf(rb, 13, "swBinSetGridConKVMEx");
    if (f == nullptr) return 0;
    const uint32_t conId = getLE16(f + 5), extId = getLE32(f + 7), value = getLE16(f + 11);
    // An extender ID of 0 is not looked up and gives index 0, which the range check below refuses.
    const int ext = extId != 0 ? cfgExtFromID(&cfgData, extId) : 0;
    if (!swConOk(conId) || ext < 1 || ext > CFG_EXT_MAX) return 0;
    if (swGridIsMaster()) {
        if (!swFromMember(rb, "swBinSetGridConKVMEx")) return 0;
        return swDoSetGridConKVMEx(conId, extId, value);
    }
    if (!swGridFromMaster(rb)) {
        logPrint(4, "swBinSetGridConKVMEx(): not from the grid master");
        return 0;
    }
    // Same order as for the plain KVM mode: handle first, then release the waiting sender. The
    // return value is that of the local handling, not of the match with a request.
    const int result = swHandleSetGridConKVMEx(conId, extId, value);
    swGridTakeAnswer(rb, MAT_SETCONKVMEX);
    return result;
}
