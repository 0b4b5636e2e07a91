// STAND-IN of the member's request machinery (dropped at the merge).
#include <cstring>

#include "BIN.h"
#include "CFG.h"
#include "ECHO.h"
#include "GRID.h"
#include "LAN.h"
#include "UTIL.h"

// Holds a member's request to the grid master open until its answer arrives. A sender prepares the
// frame with swGridRequestInit, then swDoGridRequest queues it, records it under its bit and
// waits. The answer's handler calls swGridTakeAnswer, which clears the bit if the bytes match;
// each bit has room for one waiting request.
SwGridRun swGridRun;
namespace {
SwGridRequest* waiting[32];
int bitIndex(uint32_t bit) {
    for (int i = 0; i < 32; ++i)
        if (bit == (1u << i)) return i;
    return 0;
}
}  // namespace

void swGridRequestInit(SwGridRequest* r, uint32_t bit, uint8_t code, int length, int resultAt, int resultBytes) {
    memset(r, 0, sizeof(*r));
    r->bit = bit;
    r->resultAt = resultAt;
    r->resultBytes = resultBytes;
    // Bytes 0 to 2 are not compared, so an answer may carry another code; a sender can narrow the
    // range after this call.
    r->matchFrom = 3;
    r->matchTo = length;
    r->length = length;
    r->frame[0] = BIN_ESC;
    r->frame[1] = '*';
    r->frame[2] = code;
    putLE16(r->frame + 3, static_cast<uint16_t>(length));
}
int swGridLinkOpen() { return (lanStatus.load() & LAN_STATUS_GRID_CONNECTED) != 0 ? 1 : 0; }
int swDoGridRequest(SwGridRequest* r, int timeoutMs) {
    if (!swGridLinkOpen()) return -1;
    int q = echoAddGridRequest(r->frame, r->length);
    if (q != 0) return q;
    waiting[bitIndex(r->bit)] = r;
    swGridStateSet(r->bit);
    cfgData.grid.own.reqTime = static_cast<uint32_t>(clockMS());
    int result = swDoGridRequest(r->bit, timeoutMs);
    // Still set means no answer matched; once cleared, a late one is refused.
    if (swGridState() & r->bit) swGridStateClear(r->bit);
    waiting[bitIndex(r->bit)] = nullptr;
    return result;
}
int swGridFromMaster(const BinRequestBuffer* rb) {
    uint32_t master = ipGridMaster.load();
    return master != 0 && swGridFrameConnection(rb) == 0 && swGridFrameOrigin(rb) == master ? 1 : 0;
}
int swGridTakeAnswer(const BinRequestBuffer* rb, uint32_t bit) {
    SwGridRequest* r = waiting[bitIndex(bit)];
    if (r == nullptr || (swGridState() & bit) == 0) return 0;
    for (int i = r->matchFrom; i < r->matchTo; ++i) {
        // The master fills these in: for '*a', bytes 9 to 12 carry the index.
        if (r->resultAt != 0 && i >= r->resultAt && i < r->resultAt + r->resultBytes) continue;
        if (rb->request.data[i] != r->frame[i]) return 0;
    }
    swGridStateClear(bit);
    return 1;
}
