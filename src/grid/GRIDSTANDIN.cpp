// Stand-in for the grid frames (GRIDSTANDIN.h): no download yet.
#include "GRID.h"

#include <netinet/in.h>

#include "BIN.h"
#include "CFG.h"
#include "LAN.h"
#include "MAIN.h"
#include "MOD.h"
#include "SWITCH.h"
#include "UTIL.h"

// Keeps the grid-state bits in the own matrix record, waits for one of them to be cleared, opens
// request-table rows and tells where a frame came from. A request sets its bit first and then
// waits here, while the handler of the answer clears the bit. The source checks build on each
// other: connection slot, peer address, then the frame's own source field.
CfgRecord* cfgPointer = nullptr;
ModListEntry* modPointer = nullptr;

uint32_t swGridState() { return cfgData.grid.own.flags; }
void swGridStateSet(uint32_t bits) { cfgData.grid.own.flags |= bits; }
void swGridStateClear(uint32_t bits) { cfgData.grid.own.flags &= ~bits; }

// Gives 0 once the bit is clear and 4 on a timeout, status 6 or a stop. The bit stays set after a
// timeout, so the caller has to clear it.
int swDoGridRequest(uint32_t bit, int timeoutMs) {
    int start = clockMS();
    while ((swGridState() & bit) != 0 && swGridStatus != 6 && mainRunning()) {
        if (clockWaited(start) > timeoutMs) return 4;
        sleepMS(20);
    }
    return (swGridStatus == 6 || !mainRunning()) ? 4 : 0;
}

void swGridEnableRows(const char* requests) {
    for (const char* r = requests; r && *r; ++r) {
        binEnableRequest(swBinList, '*', static_cast<uint8_t>(*r));
        binEnableRequest(lanBinList, '*', static_cast<uint8_t>(*r));
    }
}

void swGridEnableRunning() {
    binEnableRequest(swBinList, '*', BIN_ALL);
    binEnableRequest(lanBinList, '*', BIN_ALL);
    for (int server : {'[', ']', '/', '\\'}) binEnableRequest(lanBinList, server, BIN_ALL);
}

int swGridFrameConnection(const BinRequestBuffer* request) {
    if (request == nullptr || request->channel >= static_cast<uint32_t>(LAN_GRID_MAX)) return -1;
    // The buffer must be the very one of that slot; a copy with the same channel gives -1.
    return &lanGridSocket[request->channel].request == request ? static_cast<int>(request->channel) : -1;
}

uint32_t swGridFrameOrigin(const BinRequestBuffer* request) {
    int index = swGridFrameConnection(request);
    const LanSocket* s = index >= 0 ? &lanGridSocket[index] : (request == &lanBcastSocket.request ? &lanBcastSocket : nullptr);
    return s ? getLE32(reinterpret_cast<const uint8_t*>(&s->peer.sin_addr.s_addr)) : 0;
}

int swGridSourceValid(const BinRequestBuffer* request) {
    if (request == nullptr || binFrameLength(request) < 13) return 0;
    uint32_t origin = swGridFrameOrigin(request);
    return origin != 0 && getLE32(request->request.data + 5) == origin ? 1 : 0;
}

int swRequestGetGridConfig() { return 4; }
int swRequestGetGridModule() { return 4; }
