// The consistency check of a configuration record.
#include "CFGCHECK.h"

#include <cstddef>
#include <cstring>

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

// The system sections differ in what makes a board restart with another
// configuration: 1 when they differ, else 0. The strings compare as strings,
// the other fields byte for byte; flags, info, the
// networks in force, the time-outs, the first IDs, the masks, keyboard and
// mouse and the time zone do not count.
int cfgCompareSys(const CfgSystem* a, const CfgSystem* b) {
    if (strncmp(reinterpret_cast<const char*>(a->name), reinterpret_cast<const char*>(b->name), CFG_NAME_LEN) != 0 ||
        strncmp(reinterpret_cast<const char*>(a->device), reinterpret_cast<const char*>(b->device), CFG_NAME_LEN) != 0)
        return 1;
    struct Part {
        size_t offset, size;
    };
    static const Part parts[] = {
        {offsetof(CfgSystem, net), sizeof(CfgNetRecord)},
        {offsetof(CfgSystem, masterIp), sizeof(a->masterIp)},
        {offsetof(CfgSystem, options), sizeof(a->options)},
        {offsetof(CfgSystem, sntp), 20},   // flags and address
        {offsetof(CfgSystem, ldap), sizeof(CfgLdapRecord)},
        {offsetof(CfgSystem, syslog), sizeof(a->syslog)},
        {offsetof(CfgSystem, trap), sizeof(a->trap)},
        {offsetof(CfgSystem, net2), sizeof(CfgNetRecord)},
        {offsetof(CfgSystem, multicastIp), sizeof(a->multicastIp)},
    };
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(b);
    for (const Part& part : parts)
        if (memcmp(pa + part.offset, pb + part.offset, part.size) != 0) return 1;
    return 0;
}
