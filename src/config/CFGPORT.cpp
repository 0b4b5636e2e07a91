// CFG ports and extender links: the port an extender uses for a link, the
// signal traced back across grid lines, the rules for joining two ports, the
// link check of a paired console extender, the per-extender settings, the
// port table's use counts and the merge of a reported extender record.
// Every value read from a record is range-checked before it indexes a table.
#include <cstring>

#include "CFG.h"
#include "CFGFKEY.h"
#include "CFGINDEX.h"
#include "LOG.h"
#include "MAIN.h"

namespace {

inline bool used(uint32_t flags) { return (flags & CFG_FLAG_USED) != 0; }
inline uint32_t low(uint32_t slot) { return slot & 0xFFFF; }
inline uint32_t high(uint32_t slot) { return slot >> 16; }

inline const CfgPortRecord& portAt(const CfgRecord* r, uint32_t i) { return r->port[i - 1]; }
inline const CfgExtRecord& extAt(const CfgRecord* r, uint32_t i) { return r->ext[i - 1]; }

// A port number read from a record, 0 unless it is 1..2032.
inline int validPort(uint32_t p) { return portOk(p) ? static_cast<int>(p) : 0; }

bool portFree(const CfgRecord* r, uint32_t p) { return portOk(p) && portAt(r, p).input == 0; }
bool isGridPort(const CfgRecord* r, uint32_t p) { return portOk(p) && (portAt(r, p).flags & CFG_PORT_GRID); }

// The two ports of an extender in the order a link tries them: the link's
// own port first, then the other. Any other link tries none.
int linkOrder(const CfgExtRecord* e, int link, uint32_t out[2]) {
    if (!e) return 0;
    if (link == 1) {
        out[0] = e->port;
        out[1] = e->port2;
        return 2;
    }
    if (link == 2) {
        out[0] = e->port2;
        out[1] = e->port;
        return 2;
    }
    return 0;
}

// The busy port as the choice compares it: a grid-line port stands for the
// extender port whose signal comes over the line.
uint32_t busyPortOf(const CfgRecord* r, int busyPort) {
    if (isGridPort(r, static_cast<uint32_t>(busyPort))) return static_cast<uint32_t>(cfgGetExtPortFromGridPort(r, busyPort, 0));
    return static_cast<uint32_t>(busyPort);
}

bool inMatrix(const CfgMatRecord* m, uint32_t p) { return p >= m->firstPort && p <= m->lastPort; }

// First console slot holding the extender in its low half, -1 when none.
int firstSlotOf(const CfgConRecord& c, uint32_t ext) {
    for (int i = 0; i < 8; ++i)
        if (low(c.ext[i]) == ext) return i;
    return -1;
}

// ---------------------------------------------------------------------------
// Join rules. The first two tests are shared by every rule.
// ---------------------------------------------------------------------------
bool joinBasics(const CfgRecord* r, int a, int b) {
    if (!cfgPortIsAvailable(r, a) || !cfgPortIsAvailable(r, b)) return false;
    // The kind bits are those of the live port table.
    return (cfgData.port[a - 1].flags & CFG_PORT_KIND) == (cfgData.port[b - 1].flags & CFG_PORT_KIND);
}

// Two uni ports: outside a grid always; in a grid only within one matrix
// (two ports outside every matrix count as one).
int uniJoin(const CfgRecord* r, int a, int b) {
    if (r->grid.ownIndex == 0) return 1;
    return cfgGetMatFromPort(r, a, CFG_PORT_EXTENDER) == cfgGetMatFromPort(r, b, CFG_PORT_EXTENDER) ? 1 : 0;
}

// One direction only (keyboard and mouse towards a computer, or video
// towards a console); symmetric in a and b.
int oneWayJoin(const CfgRecord* r, int a, int b) {
    if (!joinBasics(r, a, b)) return 0;
    if (cfgPortIsUsbPort(r, a) || cfgPortIsUsbPort(r, b)) return 0;
    const bool ua = cfgPortIsUniPort(r, a), ub = cfgPortIsUniPort(r, b);
    if (ua && ub) return uniJoin(r, a, b);
    if (ua || ub) return 0;
    const bool fa = cfgPortIsFixPort(r, a), fb = cfgPortIsFixPort(r, b);
    if (fa && fb) return 1;
    if (cfgPortIsMatPort(r, a) || cfgPortIsMatPort(r, b)) return 1;
    return fa || fb ? 0 : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Port choice for one extender.
// ---------------------------------------------------------------------------
int cfgGetConPort(const CfgRecord*, const CfgExtRecord* ext, int link) {
    if (!ext) return 0;
    if (link == 1) return validPort(ext->port);
    if (link == 2) return validPort(ext->port2);
    return 0;
}

int cfgGetCpuPort(const CfgRecord* r, const CfgExtRecord* ext, int link) { return cfgGetConPort(r, ext, link); }

int cfgGetCpuPortAvailable(const CfgRecord*, const CfgExtRecord* ext, int link) {
    uint32_t order[2];
    const int n = linkOrder(ext, link, order);
    for (int i = 0; i < n; ++i)
        if (portOk(order[i])) return static_cast<int>(order[i]);
    return 0;
}

int cfgGetConPortFree(const CfgRecord* r, const CfgExtRecord* ext, int link) {
    uint32_t order[2];
    const int n = linkOrder(ext, link, order);
    for (int i = 0; i < n; ++i)
        if (portFree(r, order[i])) return static_cast<int>(order[i]);
    return 0;
}

int cfgGetCpuPortNotConnected(const CfgRecord* r, const CfgExtRecord* ext, int busyPort, int link) {
    uint32_t order[2];
    const int n = linkOrder(ext, link, order);
    const uint32_t busy = busyPortOf(r, busyPort);
    for (int i = 0; i < n; ++i)
        if (portOk(order[i]) && order[i] != busy) return static_cast<int>(order[i]);
    return 0;
}

int cfgGetConPortConnected(const CfgRecord* r, const CfgExtRecord* ext, int cpuPort) {
    if (!ext || cpuPort == 0) return 0;
    const uint32_t ports[2] = {ext->port, ext->port2};
    for (uint32_t p : ports)
        if (portOk(p) && portAt(r, p).input == static_cast<uint32_t>(cpuPort)) return static_cast<int>(p);
    return 0;
}

int cfgGetGridConPortConnected(const CfgRecord* r, const CfgExtRecord* ext, int cpuPort) {
    if (!ext || cpuPort == 0) return 0;
    const uint32_t ports[2] = {ext->port, ext->port2};
    for (uint32_t p : ports) {
        if (!portOk(p)) continue;
        uint32_t in = portAt(r, p).input;
        if (!portOk(in)) continue;
        if (isGridPort(r, in)) in = static_cast<uint32_t>(cfgGetExtPortFromGridPort(r, static_cast<int>(in), 0));
        if (in == static_cast<uint32_t>(cpuPort)) return static_cast<int>(p);
    }
    return 0;
}

int cfgGetGridConPortFree(const CfgRecord* r, const CfgExtRecord* ext, int link, const CfgMatRecord* mat) {
    if (!mat) {
        logPrint(0, "cfgGetGridConPortFree(): Invalid parameter");
        return 0;
    }
    uint32_t order[2];
    const int n = linkOrder(ext, link, order);
    for (int i = 0; i < n; ++i)
        if (portFree(r, order[i]) && inMatrix(mat, order[i])) return static_cast<int>(order[i]);
    // Outside the matrix only the link's own port is taken.
    return n && portFree(r, order[0]) ? static_cast<int>(order[0]) : 0;
}

int cfgGetGridCpuPortNotConnected(const CfgRecord* r, const CfgExtRecord* ext, int busyPort, int link,
                                  const CfgMatRecord* mat) {
    if (!mat) {
        logPrint(0, "cfgGetGridCpuPortNotConnected(): Invalid parameter");
        return 0;
    }
    uint32_t order[2];
    const int n = linkOrder(ext, link, order);
    const uint32_t busy = busyPortOf(r, busyPort);
    auto qualifies = [&](uint32_t p) { return portOk(p) && p != busy; };
    for (int i = 0; i < n; ++i)
        if (qualifies(order[i]) && inMatrix(mat, order[i])) return static_cast<int>(order[i]);
    for (int i = 0; i < n; ++i)
        if (qualifies(order[i])) return static_cast<int>(order[i]);
    return 0;
}

// ---------------------------------------------------------------------------
// Port and extender lookups.
// ---------------------------------------------------------------------------
int cfgGetConCpuPort(const CfgRecord* r, int ext, int link) {
    if (!extOk(ext) || (link != 1 && link != 2)) return 0;
    const CfgExtRecord& e = extAt(r, ext);
    const uint32_t p = link == 1 ? uint32_t(e.port) : uint32_t(e.port2);
    if (!portOk(p)) return 0;
    const uint32_t in = portAt(r, p).input;
    if (!portOk(in)) return 0;
    if (isGridPort(r, in)) return cfgGetExtPortFromGridPort(r, static_cast<int>(in), 0);
    return static_cast<int>(in);
}

int cfgGetConRCpu(const CfgRecord* r, int con) {
    int cpu = cfgGetConCpu(r, con);
    if (cfgCpuIsVirtual(r, cpu)) cpu = static_cast<int>(uint32_t(r->cpu[cpu - 1].realCpu));
    if (cfgCpuIsSwitchPort(r, cpu)) cpu = static_cast<int>(uint32_t(r->cpu[cpu - 1].remoteCpu));
    if (cfgCpuIsRemoteCfg(r, cpu)) cpu = static_cast<int>(uint32_t(r->cpu[cpu - 1].remoteCpu));
    return cpu;
}

int cfgDetectAvailableKVMPort(const CfgRecord* r, int con) {
    if (!cfgConIsReal(r, con)) return 0;
    const uint32_t e = low(r->con[con - 1].ext[0]);
    if (!extOk(e)) return 0;
    if (cfgGetConPort(r, &extAt(r, e), 1)) return 1;
    if (cfgGetConPort(r, &extAt(r, e), 2)) return 2;
    return 0;
}

int cfgExtFromPort(const CfgRecord* r, int port) {
    if (!portOk(port)) return 0;
    const CfgPortRecord& p = portAt(r, port);
    if (!(p.flags & CFG_PORT_EXTENDER) || !extOk(uint32_t(p.ext))) return 0;
    return static_cast<int>(uint32_t(p.ext));
}

uint32_t cfgExtIDFromPort(const CfgRecord* r, int port) {
    const int e = cfgExtFromPort(r, port);
    return e ? uint32_t(extAt(r, e).id) : 0;
}

// ---------------------------------------------------------------------------
// Extender predicates and settings.
// ---------------------------------------------------------------------------
int cfgExtIsNew(const CfgRecord* r, int ext) {
    if (!extOk(ext)) return 0;
    const CfgExtRecord& e = extAt(r, ext);
    return e.flags == 0 && e.id == 0 && e.type == 0 ? 1 : 0;
}

int cfgExtIsCpuUsed(const CfgRecord* r, int ext) {
    if (!extOk(ext) || !used(extAt(r, ext).flags)) return 0;
    const uint32_t owner = extAt(r, ext).owner;
    if (!cpuOk(owner)) return 0;
    const CfgCpuRecord& c = r->cpu[owner - 1];
    if (!used(c.flags) || c.extCount == 0) return 0;
    for (int i = 0; i < 8; ++i)
        if (c.ext[i] == static_cast<uint32_t>(ext)) return static_cast<int>(owner);
    return 0;
}

int cfgExtIsConUsed(const CfgRecord* r, int ext) {
    if (!extOk(ext) || !used(extAt(r, ext).flags)) return 0;
    const uint32_t owner = extAt(r, ext).owner;
    if (!conOk(owner)) return 0;
    const CfgConRecord& c = r->con[owner - 1];
    if (!used(c.flags) || c.extCount == 0) return 0;
    return firstSlotOf(c, static_cast<uint32_t>(ext)) >= 0 ? static_cast<int>(owner) : 0;
}

int cfgExtGetCountry(const CfgRecord* r, int ext) {
    if (!extOk(ext) || !used(extAt(r, ext).flags)) return 0;
    return static_cast<int>(uint32_t(extAt(r, ext).keyboard) & 0xFF);
}

int cfgExtGetVideo(const CfgRecord* r, int ext) {
    if (!extOk(ext) || !used(extAt(r, ext).flags)) return 0;
    return static_cast<int>((uint32_t(extAt(r, ext).keyboard) >> 8) & 0xFF);
}

int cfgExtSetCountry(CfgRecord* r, int ext, int value) {
    if (!extOk(ext) || !used(extAt(r, ext).flags)) return 0;
    CfgExtRecord& e = r->ext[ext - 1];
    e.keyboard = (uint32_t(e.keyboard) & ~0xFFu) | (static_cast<uint32_t>(value) & 0xFF);
    return value;
}

int cfgExtSetVideo(CfgRecord* r, int ext, int value) {
    if (!extOk(ext) || !used(extAt(r, ext).flags)) return 0;
    CfgExtRecord& e = r->ext[ext - 1];
    e.keyboard = (uint32_t(e.keyboard) & ~0xFF00u) | ((static_cast<uint32_t>(value) & 0xFF) << 8);
    return value;
}

int cfgExtIDValid(const CfgRecord* r, int ext, uint32_t id) {
    if (!extOk(ext)) return 1;
    for (int i = 1; i <= CFG_EXT_MAX; ++i)
        if (i != ext && used(extAt(r, i).flags) && extAt(r, i).id == id) return 0;
    return 1;
}

int cfgExtWithExtConnection(const CfgRecord* r, int ext) {
    if (!extOk(ext)) return 0;
    const uint32_t owner = extAt(r, ext).owner;
    if (!conOk(owner)) return 0;
    const CfgConRecord& c = r->con[owner - 1];
    const int slot = firstSlotOf(c, static_cast<uint32_t>(ext));
    return slot >= 0 ? static_cast<int>(high(c.ext[slot])) : 0;
}

int cfgExtWithRdtExtConnection(const CfgRecord* r, int ext) {
    if (!extOk(ext) || !(extAt(r, ext).flags & CFG_EXT_TWO_LINKS)) return 0;
    const int linked = cfgExtWithExtConnection(r, ext);
    return extOk(linked) && (extAt(r, linked).flags & CFG_EXT_TWO_LINKS) ? 1 : 0;
}

int cfgCheckExtConnection(const CfgRecord* r, int ext, int link) {
    const int linked = cfgExtWithExtConnection(r, ext);
    if (!extOk(linked) || (link != 1 && link != 2)) return 0;
    const int fed = cfgGetConCpuPort(r, ext, link);
    const uint32_t pair = link == 1 ? uint32_t(extAt(r, linked).port) : uint32_t(extAt(r, linked).port2);
    return fed != 0 && static_cast<uint32_t>(fed) == pair ? 1 : 0;
}

int cfgExtCheckExtConnection(const CfgRecord* r, int ext) {
    const int linked = cfgExtWithExtConnection(r, ext);
    if (!extOk(linked)) return 1;
    const CfgExtRecord& e = extAt(r, ext);
    const CfgExtRecord& l = extAt(r, linked);
    // A link needs joining again when its port is there, it is not fed by the
    // pair's same link and the pair's port of that link is available.
    auto needsRepair = [&](int link) {
        if (!cfgGetConPort(r, &e, link)) return false;
        if (cfgCheckExtConnection(r, ext, link)) return false;
        return cfgPortIsAvailable(r, static_cast<int>(link == 1 ? uint32_t(l.port) : uint32_t(l.port2))) != 0;
    };
    const bool two = (e.flags & CFG_EXT_TWO_LINKS) != 0;
    const bool linkedTwo = (l.flags & CFG_EXT_TWO_LINKS) != 0;
    const bool redundant = cfgConWithRedundancy(r, static_cast<int>(uint32_t(e.owner))) != 0;
    if (!two || (redundant && !linkedTwo)) return needsRepair(1) ? 0 : 1;
    if (!redundant) {
        if (!needsRepair(1)) return 1;
        return portOk(uint32_t(e.port2)) && cfgCheckExtConnection(r, ext, 2) ? 1 : 0;
    }
    return needsRepair(1) || needsRepair(2) ? 0 : 1;
}

int cfgExtSetKVMFlag(CfgRecord* r, int ext, int mode) {
    if (!extOk(ext) || mode < 1 || mode > 3) return 0;
    CfgExtRecord& e = r->ext[ext - 1];
    if (mode == 3 && (e.type & CFG_TYPE_LOCAL_CPU)) {
        if (!(e.flags & CFG_EXT_LOCAL_KVM)) e.flags = (uint32_t(e.flags) | CFG_EXT_LOCAL_KVM) & ~CFG_EXT_KVM_ON;
        return 1;
    }
    if (!(e.flags & (CFG_EXT_ONLINE | CFG_EXT_TWO_LINKS))) return 0;
    switch (mode) {
    case 1: e.flags &= ~(CFG_EXT_KVM_ON | CFG_EXT_LOCAL_KVM); return 1;
    case 2: e.flags = (uint32_t(e.flags) | CFG_EXT_KVM_ON) & ~CFG_EXT_LOCAL_KVM; return 1;
    default: return 0;   // local KVM needs an extender of local-KVM type
    }
}

// ---------------------------------------------------------------------------
// Join rules.
// ---------------------------------------------------------------------------
int cfgCanConnectCpu(const CfgRecord* r, int out, int in) { return oneWayJoin(r, out, in); }
int cfgCanConnectCon(const CfgRecord* r, int out, int in) { return oneWayJoin(r, out, in); }

int cfgCanConnectCpuCon(const CfgRecord* r, int cpuPort, int conPort) {
    if (!joinBasics(r, cpuPort, conPort)) return 0;
    // USB joins USB only, and then without the uni and fixed tests.
    if (cfgPortIsUsbPort(r, cpuPort)) return cfgPortIsUsbPort(r, conPort) ? 1 : 0;
    if (cfgPortIsUsbPort(r, conPort)) return 0;
    const bool uc = cfgPortIsUniPort(r, cpuPort), uk = cfgPortIsUniPort(r, conPort);
    if (uc && uk) return uniJoin(r, cpuPort, conPort);
    if (uc || uk) return 0;
    if (cfgPortIsFixPort(r, cpuPort)) return cfgPortIsFixPort(r, conPort) || cfgPortIsMatPort(r, cpuPort) ? 1 : 0;
    if (cfgPortIsFixPort(r, conPort) && !cfgPortIsMatPort(r, conPort)) return 0;
    return 1;
}

int cfgCanConnectPort(const CfgRecord* r, int out, int in) {
    if (!joinBasics(r, out, in)) return 0;
    // A console that holds the computer and sees it is joined both ways.
    auto holdsAndSees = [&](int cpu, int con) {
        return r->cpu[cpu - 1].ownerCon == static_cast<uint32_t>(con) && cfgIsCpuFromCon(r, con - 1, cpu);
    };
    if (const int cpu = cfgCpuFromPort(r, out)) {
        const int con = cfgConFromPort(r, in);
        if (!con) return 1;
        return holdsAndSees(cpu, con) ? cfgCanConnectCpuCon(r, out, in) : cfgCanConnectCpu(r, out, in);
    }
    if (const int con = cfgConFromPort(r, out)) {
        const int cpu = cfgCpuFromPort(r, in);
        if (!cpu) return 1;
        return holdsAndSees(cpu, con) ? cfgCanConnectCpuCon(r, in, out) : cfgCanConnectCon(r, out, in);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Scan rights: the console may scan when it may view one of the favourites.
// ---------------------------------------------------------------------------
namespace {

// The favourites are those of the user record when there is one, else the
// console's own.
int scanFavourites(const CfgRecord* r, int con, const CfgUserRecord* user, uint32_t mask) {
    const CfgConRecord& c = r->con[con - 1];
    if (!(c.flags & mask) || c.scanTime < 1) return 0;
    for (int slot = 0; slot < CFG_FAVOURITES; ++slot) {
        const uint32_t cpu = user ? cfgGetUserFCpu(user, slot) : cfgGetConFCpu(&c, slot);
        if (cfgCpuCanVideoOnly(r, con, static_cast<int>(cpu))) return 1;
    }
    return 0;
}

}  // namespace

int cfgConCanScan(const CfgRecord* r, int con, uint32_t mask) {
    if (!conOk(con)) return 0;
    return scanFavourites(r, con, nullptr, mask);
}

int cfgUserCanScan(const CfgRecord* r, int user, int con, uint32_t mask) {
    if (!userOk(user) || !conOk(con)) return 0;
    return scanFavourites(r, con, &r->user[user - 1], mask);
}

// ---------------------------------------------------------------------------
// Port table bookkeeping.
// ---------------------------------------------------------------------------
int cfgPortClearUse(CfgRecord* r) {
    for (CfgPortRecord& p : r->port) p.useCount = 0;
    return 0;
}

int cfgPortUpdateUse(CfgRecord* r) {
    cfgPortClearUse(r);
    for (const CfgPortRecord& p : r->port)
        if (portOk(uint32_t(p.input))) ++r->port[uint32_t(p.input) - 1].useCount;
    return 0;
}

int cfgPortClearBlocked(CfgRecord* r) {
    for (CfgPortRecord& p : r->port) p.flags &= ~CFG_PORT_BLOCKED;
    return 0;
}

// ---------------------------------------------------------------------------
// Merge of a reported extender record.
// ---------------------------------------------------------------------------
int cfgExtMerge(CfgExtRecord* own, CfgExtRecord* incoming, int copyBack, int mark, int grid) {
    if (!own || !incoming) return 0;
    uint32_t first, last;
    if (grid == 0) {
        first = static_cast<uint32_t>(int32_t(g_nFirstPort));
        last = static_cast<uint32_t>(int32_t(g_nLastPort));
    } else {
        first = cfgData.grid.own.firstPort;
        last = cfgData.grid.own.lastPort;
    }
    // Port 0 is no port: before the range is known (0..0) nothing is own.
    if (first < 1) first = 1;
    CfgExtRecord copy;
    memcpy(&copy, incoming, sizeof(copy));
    int result = 0;
    // This board knows its own ports better than the reporter.
    auto keep = [&](le32& field, uint32_t mine) {
        if (mine < first || mine > last || mine == uint32_t(field)) return;
        field = mine;
        result = 1;
        if (mark) copy.flags |= CFG_FLAG_GRID;
    };
    keep(copy.port, own->port);
    keep(copy.port2, own->port2);
    if (used(copy.flags) && (copy.port != 0 || copy.port2 != 0)) copy.flags |= CFG_EXT_ONLINE;
    else copy.flags &= ~CFG_EXT_ONLINE;
    memcpy(incoming, &copy, sizeof(copy));
    if (copyBack && own != incoming) memcpy(own, incoming, sizeof(*own));
    return result;
}

int cfgGetConnectMode(const CfgRecord* r, int con, int cpu) {
    if (r->sys.releaseTime > 9 && cfgConWithUsb(r, con) && cfgCpuWithUsb(r, cpu)) return 0;
    return 3;
}
