// The consistency check of a configuration record.
#include "CFGCHECK.h"

#include "CFG.h"
#include "MAIN.h"

namespace {

// The own matrix of a board outside a grid: this chassis's ports and slots
// from port 1 and slot 1 on.
void cfgOwnNoGrid(CfgRecord* r) {
    CfgGridState& g = r->grid;
    g.ownIndex = 0;
    g.own.flags = 0;
    g.own.hostIp = 0;
    g.own.ports = static_cast<uint32_t>(g_nPortCount.load());
    g.own.firstPort = 1;
    g.own.lastPort = static_cast<uint32_t>(g_nPortCount.load());
    g.own.firstModul = 1;
    g.own.lastModul = static_cast<uint32_t>(g_nModulCount.load());
}

}  // namespace

int cfgCheck(CfgRecord* record, int) {
    if (record == nullptr) return 0;
    cfgOwnNoGrid(record);
    return 0;
}
