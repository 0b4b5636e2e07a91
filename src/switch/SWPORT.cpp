// Port restore and release: the crosspoint of a port that came or went,
// brought back in line with the port table and the owner records.
#include "SWPORT.h"

#include "CFG.h"
#include "CFGINDEX.h"
#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "MS.h"
#include "SWUPDATE.h"
#include "SYNC.h"
#include "UTIL.h"

namespace {

// Extender kinds by type bits.
constexpr uint32_t SW_TYPE_CPU_KIND = 0x120001;
constexpr uint32_t SW_TYPE_CON_KIND = 0x10012;
constexpr int SW_SLOTS = 8;

inline uint32_t low(uint32_t slot) { return slot & 0xFFFF; }
inline uint32_t high(uint32_t slot) { return slot >> 16; }

inline CfgPortRecord& portAt(int p) { return cfgData.port[p - 1]; }
inline const CfgExtRecord* extAt(uint32_t e) { return extOk(e) ? &cfgData.ext[e - 1] : nullptr; }
inline int inputOf(int p) { return static_cast<int>(uint32_t(portAt(p).input)); }

// This board's range: the own matrix record's first to last port.
bool swPortInRange(int port) {
    const CfgMatRecord& own = cfgData.grid.own;
    return portOk(static_cast<uint32_t>(port)) && static_cast<uint32_t>(port) >= uint32_t(own.firstPort) &&
           static_cast<uint32_t>(port) <= uint32_t(own.lastPort);
}

bool swSameKind(int a, int b) { return ((uint32_t(portAt(a).flags) ^ uint32_t(portAt(b).flags)) & CFG_PORT_KIND) == 0; }

// Link of the port on its extender: 2 on the extender's second link.
int swLinkOf(int port) { return (uint32_t(portAt(port).flags) & CFG_PORT_LINK2) ? 2 : 1; }

bool swExtOfKind(uint32_t ext, uint32_t kind) {
    const CfgExtRecord* e = extAt(ext);
    return e != nullptr && (uint32_t(e->type) & kind) != 0;
}

// The port records an operation changed, still to be broadcast: one bit a
// port (index = port - 1). An operation sends them before its strobe, each
// run of neighbouring ports in one frame, so that a computer shown on many
// consoles costs the bus one frame header per run, not per console. Only
// the switching task runs these operations.
constexpr int SW_PORT_WORDS = (CFG_PORT_MAX + 31) / 32;
constexpr int SW_PORT_RUN = (COM_DATA_SIZE - 9) / static_cast<int>(sizeof(CfgPortRecord));
uint32_t swPortChanged[SW_PORT_WORDS];

void swPortsBegin() {
    for (uint32_t& w : swPortChanged) w = 0;
}

bool swPortMarked(int index) { return (swPortChanged[index / 32] >> (index % 32)) & 1u; }

// Broadcasts the changed records and strobes the chips.
void swPortsEnd() {
    for (int first = 0; first < CFG_PORT_MAX; ++first) {
        if (swPortChanged[first / 32] == 0) {
            first = (first / 32) * 32 + 31;
            continue;
        }
        if (!swPortMarked(first)) continue;
        int count = 1;
        while (first + count < CFG_PORT_MAX && count < SW_PORT_RUN && swPortMarked(first + count)) ++count;
        swUpdatePortData(first, count);
        first += count - 1;
    }
    swPortsBegin();
    msSetStrobe();
}

// Records the port's input; a changed record is broadcast when asked.
void swSetInput(int port, int input, bool broadcast = true) {
    CfgPortRecord& r = portAt(port);
    if (uint32_t(r.input) == static_cast<uint32_t>(input)) return;
    r.input = static_cast<uint32_t>(input);
    if (broadcast) swPortChanged[(port - 1) / 32] |= 1u << ((port - 1) % 32);
}

void swSetConCpu(int con, le32& field, uint32_t cpu) {
    if (uint32_t(field) == cpu) return;
    field = cpu;
    swUpdateConData(con - 1, 1);
}

// The computers whose video comes from a computer's ports: the computer
// itself and the virtual computers assigned to it. The table is searched
// rather than trusting the count the real computer keeps in realCpu.
struct SwServed {
    int cpu[CFG_CPU_MAX];
    int count = 0;
};

void swServedBy(int cpu, SwServed* served) {
    served->cpu[served->count++] = cpu;
    for (int v = 1; v <= CFG_CPU_MAX && served->count < CFG_CPU_MAX; ++v)
        if (v != cpu && cfgCpuIsVirtual(&cfgData, v) && uint32_t(cfgData.cpu[v - 1].realCpu) == static_cast<uint32_t>(cpu))
            served->cpu[served->count++] = v;
}

// The console (1-based) shows one of the served computers.
bool swShows(int con, const SwServed& served) {
    for (int i = 0; i < served.count; ++i)
        if (cfgIsCpuFromCon(&cfgData, con - 1, served.cpu[i])) return true;
    return false;
}

bool swConUsed(int con) { return (uint32_t(cfgData.con[con - 1].flags) & CFG_FLAG_USED) != 0; }

// First console slot holding the extender in its low half, -1 none.
int swConSlotOf(const CfgConRecord& c, uint32_t ext) {
    for (int s = 0; s < SW_SLOTS; ++s)
        if (low(c.ext[s]) == ext) return s;
    return -1;
}

// ---------------------------------------------------------------------------
// Restore.
// ---------------------------------------------------------------------------
// A console port came up on link `link` of console con.
void swRestoreConPort(int port, int con, int link) {
    CfgConRecord& n = cfgData.con[con - 1];
    const uint32_t ext = portAt(port).ext;
    le32& mine = link == 2 ? n.cpu2 : n.cpu;
    const uint32_t other = link == 2 ? uint32_t(n.cpu) : uint32_t(n.cpu2);

    // The computer the console's virtual console shows is taken in. With
    // redundancy both links show one computer: the link takes the one the
    // other link shows, unless that is none or the virtual one.
    const uint32_t vcon = n.vCon;
    if (conOk(vcon) && cfgConIsVirtual(&cfgData, static_cast<int>(vcon))) {
        const uint32_t v = cfgData.con[vcon - 1].cpu;
        if (cpuOk(v)) {
            if (cfgConWithRedundancy(&cfgData, con)) swSetConCpu(con, mine, other == 0 || other == v ? v : other);
            else if (other == 0) swSetConCpu(con, mine, v);
        }
    }

    const uint32_t x = mine;
    const int slot = swConSlotOf(n, ext);
    if (slot < 0) return;

    // The record whose extenders feed the computer shown: a virtual computer
    // is fed by its real one, a port of a switch by the switch's computer.
    uint32_t r = cpuOk(x) ? x : 0;
    if (r != 0 && cfgCpuIsVirtual(&cfgData, static_cast<int>(r))) r = cfgData.cpu[r - 1].realCpu;
    if (cpuOk(r) && cfgCpuIsSwitchPort(&cfgData, static_cast<int>(r))) r = cfgData.cpu[r - 1].remoteCpu;
    if (cpuOk(r)) {
        const CfgCpuRecord& rec = cfgData.cpu[r - 1];
        const CfgExtRecord* cpuExt = extAt(rec.ext[slot]);
        if (cpuExt != nullptr) {
            // The other link of the console extender keeps the computer port
            // it is fed from; this link takes the other one where there is one.
            const int busy = cfgGetConCpuPort(&cfgData, static_cast<int>(ext), 3 - link);
            const int c = cfgGetCpuPortNotConnected(&cfgData, cpuExt, busy, link);
            if (c != 0 && cfgCanConnectPort(&cfgData, port, c) && msSetOutputPort(port, c) == 0) {
                swSetInput(port, c);
                if (uint32_t(rec.ownerCon) == static_cast<uint32_t>(con) && cfgCanConnectPort(&cfgData, c, port) &&
                    msSetOutputPort(c, port) == 0)
                    swSetInput(c, port);
            }
        }
    }

    // An extender link: the console extender shows the linked computer
    // extender's port of the same link.
    const uint32_t linked = high(n.ext[slot]);
    if (swExtOfKind(linked, SW_TYPE_CPU_KIND)) {
        const int c = cfgGetCpuPort(&cfgData, extAt(linked), link);
        if (c != 0 && swSameKind(port, c) && msSetOutputPort(port, c) == 0) swSetInput(port, c);
    }
}

// The consoles a computer port of extender ext serves, as the restore and
// the release of the port walk them: a console that shows the computer or
// one of its virtual computers (served) through each of its console
// extenders on the slots of the port's extender (shown gets the extender),
// any other console through each of its console extenders linked to the
// port's extender (linked gets that extender's console port on the link).
template <typename Shown, typename Linked>
void swForConsolesOf(const CfgCpuRecord& k, uint32_t ext, const SwServed& served, int link, Shown shown,
                     Linked linked) {
    for (int con = 1; con <= CFG_CON_MAX; ++con) {
        if (!swConUsed(con)) continue;
        const CfgConRecord& c = cfgData.con[con - 1];
        if (swShows(con, served)) {
            for (int s = 0; s < SW_SLOTS; ++s) {
                if (uint32_t(k.ext[s]) != ext) continue;
                const CfgExtRecord* conExt = extAt(low(c.ext[s]));
                if (conExt == nullptr) continue;
                shown(conExt);
            }
            continue;
        }
        for (int s = 0; s < SW_SLOTS; ++s) {
            if (high(c.ext[s]) != ext || !extOk(ext) || !swExtOfKind(low(c.ext[s]), SW_TYPE_CON_KIND)) continue;
            linked(cfgGetConPort(&cfgData, extAt(low(c.ext[s])), link));
        }
    }
}

// A computer port came up on link `link` of computer cpu.
//
// Which consoles get their video back: every console that shows the
// computer or one of the virtual computers assigned to it (cfgIsCpuFromCon
// for each), each through its free console port of the same slot; the
// owner's keyboard and mouse come back when the owner shows one of them.
// A virtual computer has no extenders of its own, so its viewers are fed
// from the real computer's ports; the strobe is left to the caller.
void swRestoreCpuPort(int port, int cpu, int link) {
    const CfgCpuRecord& k = cfgData.cpu[cpu - 1];
    const uint32_t ext = portAt(port).ext;
    SwServed served;
    swServedBy(cpu, &served);

    const uint32_t owner = k.ownerCon;
    if (conOk(owner) && swShows(static_cast<int>(owner), served)) {
        for (int s = 0; s < SW_SLOTS; ++s) {
            if (uint32_t(k.ext[s]) != ext) continue;
            const CfgExtRecord* conExt = extAt(low(cfgData.con[owner - 1].ext[s]));
            if (conExt != nullptr) {
                const int f = cfgGetConPortFree(&cfgData, conExt, link);
                if (f != 0 && cfgCanConnectPort(&cfgData, port, f) && msSetOutputPort(port, f) == 0) swSetInput(port, f);
            }
            break;
        }
    }

    swForConsolesOf(k, ext, served, link,
                    [&](const CfgExtRecord* conExt) {
                        const int f = cfgGetConPortFree(&cfgData, conExt, link);
                        if (f != 0 && cfgCanConnectPort(&cfgData, f, port) && msSetOutputPort(f, port) == 0)
                            swSetInput(f, port);
                    },
                    [&](int f) {
                        if (f != 0 && swSameKind(f, port) && msSetOutputPort(f, port) == 0) swSetInput(f, port);
                    });
}

// ---------------------------------------------------------------------------
// Release. Only what the port fed, or what fed it through the owner's join,
// is switched off: a port whose input is another port keeps it.
// ---------------------------------------------------------------------------
// The consoles are those the restore feeds: the ones that show the computer
// or one of its virtual computers, and those linked to its extender.
void swReleaseCpuPort(int port, int cpu, int link) {
    const CfgCpuRecord& k = cfgData.cpu[cpu - 1];
    const uint32_t ext = portAt(port).ext;
    if (msSetOutputPort(port, 0) == 0) swSetInput(port, 0, false);
    SwServed served;
    swServedBy(cpu, &served);
    swForConsolesOf(k, ext, served, link,
                    [&](const CfgExtRecord* conExt) {
                        const int f = cfgGetConPortConnected(&cfgData, conExt, port);
                        if (f != 0 && msSetOutputPort(f, 0) == 0) swSetInput(f, 0);
                    },
                    [&](int f) {
                        if (f != 0 && inputOf(f) == port && msSetOutputPort(f, 0) == 0) swSetInput(f, 0);
                    });
}

void swReleaseConPort(int port, int con, int link) {
    const CfgConRecord& n = cfgData.con[con - 1];
    const uint32_t x = link == 2 ? uint32_t(n.cpu2) : uint32_t(n.cpu);
    const int q = inputOf(port);
    // The owner's keyboard and mouse: the computer port this console port
    // fed goes off (a computer port fed from the console's other link keeps
    // its input).
    if (cpuOk(x) && uint32_t(cfgData.cpu[x - 1].ownerCon) == static_cast<uint32_t>(con) &&
        portOk(static_cast<uint32_t>(q)) && inputOf(q) == port && msSetOutputPort(q, 0) == 0)
        swSetInput(q, 0);
    if (msSetOutputPort(port, 0) == 0) swSetInput(port, 0, false);
}

}  // namespace

int swPowerUp() {
    logAdd(0, "swPowerUp(): ...");
    if (g_nSlaveCpu) return 0;
    for (int port = 1; port <= CFG_PORT_MAX; ++port) {
        if (!swPortInRange(port) || cfgPortWithExtender(&cfgData, port) == 0) continue;
        const int input = inputOf(port);
        if (!portOk(static_cast<uint32_t>(input)) || cfgPortWithExtender(&cfgData, input) == 0) continue;
        if (!swSameKind(port, input) || msSetOutputPort(port, input) != 0) swSetInput(port, 0, false);
    }
    msSetStrobe();
    return 0;
}

int swPowerUpPort(int port) {
    if (!swPortInRange(port)) return 1;
    logPrint(1, "swPowerUpPort(): PORT=%i", port);
    if (g_nSlaveCpu) return swRequestPowerSyncPort(port, 1);
    if ((uint32_t(portAt(port).flags) & CFG_PORT_GRID) != 0 && swRequestPowerGridPort(port, 1) == 0) return 0;
    swPortsBegin();

    const int q = inputOf(port);
    if (portOk(static_cast<uint32_t>(q)) && cfgPortWithExtender(&cfgData, q) != 0) {
        if (!swSameKind(port, q) || msSetOutputPort(port, q) != 0) swSetInput(port, 0);
    }
    for (int out = 1; out <= CFG_PORT_MAX; ++out) {
        if (out == port || inputOf(out) != port) continue;
        if (!swSameKind(out, port) || msSetOutputPort(out, port) != 0) swSetInput(out, 0);
    }
    swPortsEnd();
    return 0;
}

int swPowerDownPort(int port, uint32_t flags) {
    if (!swPortInRange(port)) return 1;
    logPrint(1, "swPowerDownPort(): PORT=%i", port);
    if (g_nSlaveCpu) return swRequestPowerSyncPort(port, 0);
    if ((flags & CFG_PORT_GRID) != 0 && swRequestPowerGridPort(port, 0) == 0) return 0;
    swPortsBegin();

    if (msSetOutputPort(port, 0) == 0) swSetInput(port, 0);
    for (int out = 1; out <= CFG_PORT_MAX; ++out) {
        if (out == port || inputOf(out) != port) continue;
        if (msSetOutputPort(out, 0) == 0) swSetInput(out, 0);
    }
    swPortsEnd();
    return 0;
}

namespace {
// The road of a port whose extender belongs to a computer or a console:
// forwarded on the second board (flag 1 restore, 0 release) and in a grid,
// else the computer's or the console's steps for the port's link.
using SwPortStep = void (*)(int port, int record, int link);
int swPortConnection(int port, int flag, SwPortStep cpuStep, SwPortStep conStep) {
    if (g_nSlaveCpu) return swRequestConnectSyncPort(port, flag);
    if (cfgGridIsActive(&cfgData)) return swRequestConnectGridPort(port, flag);
    swPortsBegin();
    const int cpu = cfgCpuFromPort(&cfgData, port);
    const int con = cfgConFromPort(&cfgData, port);
    const int link = swLinkOf(port);
    if (cpu != 0) cpuStep(port, cpu, link);
    else if (con != 0) conStep(port, con, link);
    swPortsEnd();
    return 0;
}
}  // namespace

int swConnectPort(int port) {
    if (!portOk(static_cast<uint32_t>(port))) return 0;
    logPrint(1, "swConnectPort(): PORT=%i", port);
    return swPortConnection(port, 1, swRestoreCpuPort, swRestoreConPort);
}

int swDisconnectPort(int port) {
    if (!swPortInRange(port)) return 0;
    logPrint(1, "swDisconnectPort(): PORT=%i", port);
    return swPortConnection(port, 0, swReleaseCpuPort, swReleaseConPort);
}
