// GRIDSWITCH: the grid master's switching requests. Each request of the grid
// (the master's own or one a member forwarded) ends in one of these
// handlers: they apply the connection rules, disconnect what the new
// connection replaces, have the grid executors route and set it and keep the
// CPU and CON records. The swDo operations run each handler in the bracket
// of a grid switching operation: nothing blocked, an empty pair list, fresh
// use counts and idle lines released first; the collected pairs go to every
// matrix as '*R' at the end.
//
// The KVM mode of a console's extenders runs on every matrix: the master
// puts it into the grid echo first and then applies it, a member applies
// what reaches it.
//
// A non-zero ID that no record carries is refused with the handler's range
// result and changes nothing; ID 0 means disconnect. The runs for the real
// consoles of a virtual console go by index.
#include "GRID.h"

#include <cstring>

#include "BIN.h"
#include "CFG.h"
#include "ECHO.h"
#include "LOG.h"
#include "MAIN.h"
#include "SWBUS.h"
#include "SWHANDLE.h"
#include "SWUPDATE.h"
#include "SYNC.h"
#include "UTIL.h"

namespace {

// The one configuration record that the handlers below read and change in place. CPU, CON and
// extender numbers are 1-based throughout, with 0 for none.
CfgRecord* const r = &cfgData;

// Bits of a request's mode, which may be combined: 0x12 asks for a private connection on link 2.
// Without MODE_LINK2 a request means link 1.
constexpr uint32_t MODE_PRIVATE = 0x2;
constexpr uint32_t MODE_REFRESH = 0x4;
constexpr uint32_t MODE_LINK2 = 0x10;

bool cpuOk(int cpu) { return cpu >= 1 && cpu <= CFG_CPU_MAX; }
bool conOk(int con) { return con >= 1 && con <= CFG_CON_MAX; }
bool extOk(uint32_t e) { return e >= 1 && e <= static_cast<uint32_t>(CFG_EXT_MAX); }
// An entry of a console's ext[] holds two extender numbers. The low half is the console's own
// extender in that slot, the high half the CPU extender linked directly to it. With 0x00070003,
// console extender 3 is linked to CPU extender 7. Writing back low() of the entry forgets the link
// and keeps the extender.
uint32_t low(uint32_t v) { return v & 0xFFFF; }
uint32_t high(uint32_t v) { return v >> 16; }
// No range check here: callers have to rule out 0 and numbers above the maximum first, because 0
// would address the element before the array.
CfgCpuRecord& cpuAt(int cpu) { return r->cpu[cpu - 1]; }
CfgConRecord& conAt(int con) { return r->con[con - 1]; }
int asIndex(uint32_t v) { return static_cast<int>(v); }
// Gives 0 for a number out of range, so that log lines can be written before or without a check.
int idOfCpu(int cpu) { return cpuOk(cpu) ? static_cast<int>(cfgIDFromCpu(r, cpu)) : 0; }
int idOfCon(int con) { return conOk(con) ? static_cast<int>(cfgIDFromCon(r, con)) : 0; }
// The update calls count records from 0, hence the minus one, here and in sendCon.
void sendCpu(int cpu) { swUpdateCpuData(cpu - 1, 1); }
void sendCon(int con) { swUpdateConData(con - 1, 1); }
void armSave() { cfgUpdate(r, 0); }
bool forcedDisconnect() { return (uint32_t(r->sys.options) & CFG_OPT_FORCE_DISCONNECT) != 0; }
bool redundant(int con) { return cfgConWithRedundancy(r, con) != 0; }
// True when the console has the CPU on either link. The test for 0 keeps an unconnected console,
// whose cpu and cpu2 are 0, from matching "no CPU".
bool shows(int con, int cpu) {
    return cpu != 0 && (asIndex(conAt(con).cpu) == cpu || asIndex(conAt(con).cpu2) == cpu);
}
// The links a request uses: link 1 without MODE_LINK2, link 2 with it, both
// with redundancy.
bool useLink(int con, uint32_t mode, int link) {
    // Redundancy overrides the link bit. Without it exactly one link is used: mode 0x10 gives
    // false for link 1 and true for link 2.
    if (redundant(con)) return true;
    return link == 2 ? (mode & MODE_LINK2) != 0 : (mode & MODE_LINK2) == 0;
}
// MODE for a real console of a virtual one: link 2 when its first extender
// has only its second port.
uint32_t modeFor(int con, uint32_t mode) {
    // Only the link bit is replaced, and its new value depends on the console alone. The loops
    // over the real consoles of a virtual one can therefore feed the returned mode back in without
    // one console's link leaking into the next.
    return cfgDetectAvailableKVMPort(r, con) == 2 ? mode | MODE_LINK2 : mode & ~MODE_LINK2;
}

// Connections over the links a request uses: failed when every one tried
// failed.
struct Outcome {
    // One success is enough: ok 1 and bad 1 gives 0, ok 0 and bad 2 gives SW_GRID_EXEC_FAILED. If
    // nothing was tried the result is 0 too.
    int ok = 0, bad = 0;
    void add(int result) { result == 0 ? ++ok : ++bad; }
    int result() const { return bad > 0 && ok == 0 ? SW_GRID_EXEC_FAILED : 0; }
};

// Called once a direct extender link in the slot has ended, so that the slot is served again by
// the console's own connections: cpu over link 1, cpu2 over link 2. Slots count from 1 here.
void refreshSlot(int con, int slot) {
    const CfgConRecord& k = conAt(con);
    if (k.cpu != 0) swRefreshGridConExt(con, asIndex(k.cpu), slot, 1);
    if (k.cpu2 != 0) swRefreshGridConExt(con, asIndex(k.cpu2), slot, 2);
}

// Gives a console the picture of a CPU without making it the owner, or disconnects it when cpu is
// 0. A virtual console passes the request on to its real consoles. Returns 0, 1 for a console that
// is neither real nor virtual, 4 for a CPU out of range, or the failure of the executors.
int setCon(int con, int cpu, uint32_t mode) {
    if (cfgConIsReal(r, con)) {
        if (cpu < 0 || cpu > CFG_CPU_MAX) {
            logPrint(4, "swHandleSetGridCon(): invalid CPU index %i", cpu);
            return 4;
        }
        CfgConRecord& k = conAt(con);
        // Copied before the disconnects, so that both loops below judge by the state at the start
        // of the request.
        const int was[2] = {asIndex(k.cpu), asIndex(k.cpu2)};
        for (int link = 1; link <= 2; ++link) {
            const int old = was[link - 1];
            // A console that moves to another CPU gives up the one it owned, but only on a link
            // this request uses. If it owns CPU 5 on link 1 and asks for CPU 7 there, CPU 5 is
            // disconnected; asking for CPU 5 again leaves the ownership alone.
            if (cpuOk(old) && old != cpu && useLink(con, mode, link) && asIndex(cpuAt(old).ownerCon) == con)
                swDisconnectGridCpu(old);
        }
        int result = 0;
        if (cpu != 0) {
            for (int link = 1; link <= 2; ++link)
                if (was[link - 1] != 0 && was[link - 1] != cpu) swDisconnectGridCon(con, 0);
            // The flag marks a connection with picture only. setCpuCon clears it and sets it again
            // when the console gets no more than the picture.
            k.flags = uint32_t(k.flags) | CFG_CON_VIDEO;
            Outcome out;
            for (int link = 1; link <= 2; ++link)
                if (useLink(con, mode, link)) out.add(swConnectGridCon(con, cpu, 1, link));
            // Runs after the connect, because it disconnects the other CPUs and consoles that use
            // the same real CPU through a switch or remote CPU.
            swUpdateGridCpuSwitchRemote(cpu);
            result = out.result();
        } else {
            k.flags = uint32_t(k.flags) & ~CFG_CON_VIDEO;
            swDisconnectGridCon(con, 1);
            // A full disconnect also ends the direct extender links: every slot that has an
            // extender is disconnected and its high half cleared. The record is sent once, after
            // the loop.
            for (int s = 0; s < 8; ++s) {
                if (low(k.ext[s]) != 0) swDisconnectGridConExt(asIndex(low(k.ext[s])));
                k.ext[s] = low(k.ext[s]);
            }
            sendCon(con);
        }
        armSave();
        return result;
    }
    if (cfgConIsVirtual(r, con)) {
        for (int i = 1; i <= CFG_CON_MAX; ++i) {
            // Picks the real consoles assigned to this virtual one. Since each is real, the
            // recursive call takes the branch above and goes no deeper.
            if (i == con || asIndex(conAt(i).vCon) != con || !cfgConIsReal(r, i)) continue;
            mode = modeFor(i, mode);
            setCon(i, cpu, mode);
        }
        // The virtual console's record takes the new CPU whatever the results for its real
        // consoles were, and the request counts as done.
        conAt(con).cpu = static_cast<uint32_t>(cpu);
        sendCon(con);
        armSave();
        return 0;
    }
    logPrint(4, "swHandleSetGridCon(): invalid CON index %i", con);
    return 1;
}

// Makes a console the owner of a CPU, or ends the ownership when con is 0; the console's picture
// is not connected here. Returns 0, 1 for a bad CPU, 4 for a bad console, or the failure of the
// executors.
int setCpu(int cpu, int con, uint32_t mode) {
    if (!cpuOk(cpu)) {
        logPrint(4, "swHandleSetGridCpu(): invalid CPU index %i", cpu);
        return 1;
    }
    if (con < 0 || con > CFG_CON_MAX) {
        logPrint(4, "swHandleSetGridCpu(): invalid CON index %i", con);
        return 4;
    }
    const int link = (mode & MODE_LINK2) ? 2 : 1;
    CfgCpuRecord& c = cpuAt(cpu);
    const int owner = asIndex(c.ownerCon);
    // With the forced disconnect option the previous owner loses the picture as well, if it shows
    // this CPU. This has to come before the ownership is ended, as it needs the old owner.
    if (forcedDisconnect() && conOk(owner) && shows(owner, cpu)) swDisconnectGridCon(owner, 1);
    c.flags = uint32_t(c.flags) & ~CFG_CPU_PRIVATE;
    int result = 0;
    if (con == 0) {
        swDisconnectGridCpu(cpu);
    } else {
        // A console owns one CPU at a time, so whatever it owned is released first. That includes
        // this CPU if the console already had it.
        for (int j = 1; j <= CFG_CPU_MAX; ++j)
            if (asIndex(cpuAt(j).ownerCon) == con) swDisconnectGridCpu(j);
        swDisconnectGridCpuUsb(cpu);
        // Here the CPU is taken from another owner before the new connection is made.
        if (asIndex(c.ownerCon) != con) swDisconnectGridCpu(cpu);
        Outcome out;
        for (int l = 1; l <= 2; ++l)
            if (l == link || redundant(con)) out.add(swConnectGridCpu(cpu, con, l));
        result = out.result();
    }
    armSave();
    return result;
}

// A full connection on the links of the request.
int connectFull(int cpu, int con, int link, bool priv) {
    // At least one link is tried: the requested one, or both when the console has redundancy.
    Outcome out;
    for (int l = 1; l <= 2; ++l)
        if (l == link || redundant(con)) out.add(swConnectGridCpuCon(cpu, con, priv ? 1 : 0, l));
    return out.result();
}

// Connects picture and control together. The console first drops what it had, a private or forced
// request then clears the CPU of everybody else, and the CPU's remaining owner decides whether the
// console gets the full connection or the picture only. A private request for a virtual console
// returns 0 and changes nothing.
int setCpuCon(int cpu, int con, uint32_t mode) {
    const bool priv = (mode & MODE_PRIVATE) != 0;
    const int link = (mode & MODE_LINK2) ? 2 : 1;
    if (!cfgConIsReal(r, con)) {
        if (cfgConIsVirtual(r, con) && !priv) {
            for (int i = 1; i <= CFG_CON_MAX; ++i) {
                if (i == con || asIndex(conAt(i).vCon) != con || !cfgConIsReal(r, i)) continue;
                mode = modeFor(i, mode);
                setCpuCon(cpu, i, mode);
            }
            conAt(con).cpu = static_cast<uint32_t>(cpu);
            sendCon(con);
            armSave();
        }
        return 0;
    }
    if (cpu < 0 || cpu > CFG_CPU_MAX) {
        logPrint(4, "swHandleSetGridCpuCon(): invalid CPU index %i", cpu);
        return 4;
    }
    CfgConRecord& k = conAt(con);
    // Cleared for the full connection; the last branch below sets it again if only the picture is
    // granted.
    k.flags = uint32_t(k.flags) & ~CFG_CON_VIDEO;
    const int was[2] = {asIndex(k.cpu), asIndex(k.cpu2)};
    // Unlike setCon, this also drops a connection to the very CPU that is requested, so the new
    // one is always built from the start.
    for (int old : was) {
        if (old == 0) continue;
        if (cpuOk(old) && asIndex(cpuAt(old).ownerCon) == con) swDisconnectGridCpu(old);
        swDisconnectGridCon(con, 1);
    }
    if (cpu == 0) {
        for (int s = 0; s < 8; ++s) {
            // Only slots with a direct link need work; for the others the high half is already 0.
            if (high(k.ext[s]) == 0) continue;
            swDisconnectGridConExt(asIndex(low(k.ext[s])));
            k.ext[s] = low(k.ext[s]);
            sendCon(con);
        }
        armSave();
        return 0;
    }
    CfgCpuRecord& c = cpuAt(cpu);
    // A private or forced connection tolerates no other user of the CPU: the owner, the consoles
    // that show it and the direct links to its extenders all have to go before the connect.
    if (priv || forcedDisconnect()) {
        if (c.ownerCon != 0) swDisconnectGridCpu(cpu);
        // Direct links are recorded by extender number, and the extenders compared below are those
        // of the real CPU's record. A virtual CPU therefore has to be resolved first.
        const int real = cfgCpuFromCpu(r, cpu);
        for (int i = 1; i <= CFG_CON_MAX; ++i) {
            if (shows(i, cpu)) {
                swDisconnectGridCon(i, 1);
                continue;
            }
            if (!cpuOk(real)) continue;
            CfgConRecord& v = conAt(i);
            for (int e = 0; e < 8; ++e) {
                const uint32_t ext = cpuAt(real).ext[e];
                if (ext == 0) continue;
                for (int s = 0; s < 8; ++s) {
                    // Finds the console slots linked to this CPU extender. For extender 7, an
                    // entry 0x00070003 matches: console extender 3 is disconnected and the entry
                    // becomes 0x00000003.
                    if (high(v.ext[s]) != ext) continue;
                    swDisconnectGridConExt(asIndex(low(v.ext[s])));
                    v.ext[s] = low(v.ext[s]);
                    sendCon(i);
                    // The console may still have a connection of its own to some other CPU, which
                    // the slot now has to carry again.
                    refreshSlot(i, s + 1);
                }
            }
        }
    }
    // Read only now, since the disconnects above may have changed the owner.
    const int owner = asIndex(c.ownerCon);
    int result;
    if (!conOk(owner)) {
        result = connectFull(cpu, con, link, priv);
    } else if (forcedDisconnect()) {
        swDisconnectGridCpu(cpu);
        if (shows(owner, cpu)) swDisconnectGridCon(owner, 1);
        result = connectFull(cpu, con, link, false);
    } else if (cfgConIsReleased(r, con, owner, cpu)) {
        // The owner lets this console take over, so control moves to it. The old owner's picture
        // is not disconnected here, unlike in the forced case.
        swDisconnectGridCpuUsb(cpu);
        swDisconnectGridCpu(cpu);
        result = connectFull(cpu, con, link, false);
    } else {
        // The owner keeps control, so the new console gets the picture only and is marked for it.
        // The request still succeeds if a link can be connected.
        k.flags = uint32_t(k.flags) | CFG_CON_VIDEO;
        Outcome out;
        for (int l = 1; l <= 2; ++l)
            if (l == link || redundant(con)) out.add(swConnectGridCon(con, cpu, 1, l));
        result = out.result();
    }
    swUpdateGridCpuSwitchRemote(cpu);
    armSave();
    return result;
}

// Has existing connections set again without changing any record. Picture and ownership are tested
// separately, because a console may show a CPU that another one owns. The result is 0 in every
// case, also when there was nothing to refresh.
int refreshCpuCon(int cpu, int con, uint32_t mode) {
    if (!cfgConIsReal(r, con)) {
        if (!cfgConIsVirtual(r, con)) return 0;
        for (int i = 1; i <= CFG_CON_MAX; ++i) {
            if (i == con || asIndex(conAt(i).vCon) != con || !cfgConIsReal(r, i)) continue;
            mode = modeFor(i, mode);
            refreshCpuCon(cpu, i, mode);
        }
        return 0;
    }
    if (!cpuOk(cpu)) return 0;
    if (shows(con, cpu))
        for (int l = 1; l <= 2; ++l)
            if (useLink(con, mode, l)) swRefreshGridCon(con, cpu, l);
    if (asIndex(cpuAt(cpu).ownerCon) == con)
        for (int l = 1; l <= 2; ++l)
            if (useLink(con, mode, l)) swRefreshGridCpu(cpu, con, l);
    return 0;
}

// Ends the direct link of one slot, which the caller has checked to be 1 to 8. It returns 1
// without touching the record when the slot has no link or the executor fails.
int disconnectSlot(const char* fn, int con, int slot) {
    CfgConRecord& k = conAt(con);
    const uint32_t linked = high(k.ext[slot - 1]);
    if (!extOk(linked)) return 1;
    logPrint(0, "%s(): Disconnect CON=%i-%i", fn, idOfCon(con), slot);
    if (swDisconnectGridConExt(asIndex(low(k.ext[slot - 1]))) != 0) return 1;
    // The link is forgotten only after the executor has ended it, and before refreshSlot gives the
    // slot back to the console's own connections.
    k.ext[slot - 1] = low(k.ext[slot - 1]);
    sendCon(con);
    refreshSlot(con, slot);
    armSave();
    return 0;
}

// Links one extender of a console directly to one extender of a CPU, beside the console's own
// connection. A CPU out of range, normally 0, means disconnect. The result is 0 or 1, with no
// distinction between the reasons for a refusal.
int setConExt(int con, int conSlot, int cpu, int cpuSlot, int link) {
    const char* fn = "swHandleSetGridConExt";
    if (!conOk(con)) return 1;
    CfgConRecord& k = conAt(con);
    // Starts as failed, so a branch that does nothing counts as a refusal.
    int result = 1;
    if (!cpuOk(cpu)) {
        // A slot that holds an extender is disconnected alone. Any other slot number, such as 0,
        // means all slots of the console.
        if (conSlot >= 1 && conSlot <= 8 && low(k.ext[conSlot - 1]) != 0) {
            logPrint(2, "%s(): Disconnect CON=%i-%i", fn, idOfCon(con), conSlot);
            result = disconnectSlot(fn, con, conSlot);
        } else {
            logPrint(2, "%s(): Disconnect CON=%i", fn, idOfCon(con));
            // One ended link makes the request a success; a console without any direct link gets
            // 1.
            for (int s = 1; s <= 8; ++s)
                if (extOk(high(k.ext[s - 1])) && disconnectSlot(fn, con, s) == 0) result = 0;
        }
    } else {
        logPrint(2, "%s(): CON=%i-%i -> CPU=%i-%i", fn, idOfCon(con), conSlot, idOfCpu(cpu), cpuSlot);
        const int real = cfgCpuFromCpu(r, cpu);
        if (!cfgCpuCanVideoOnly(r, con, cpu)) {
            logPrint(0, "%s(): Connection not allowed", fn);
        } else if (!cpuOk(real)) {
        } else if (shows(con, cpu)) {
            logPrint(0, "%s(): Connection already exist", fn);
        } else {
            // A slot number outside 1 to 8 or an empty slot gives 0 on either side, and the link
            // is then refused.
            const int conExt = conSlot >= 1 && conSlot <= 8 ? asIndex(low(k.ext[conSlot - 1])) : 0;
            const int cpuExt = cpuSlot >= 1 && cpuSlot <= 8 ? asIndex(cpuAt(real).ext[cpuSlot - 1]) : 0;
            if (conExt != 0 && cpuExt != 0) {
                logPrint(0, "%s(): Connect CON=%i-%i -> CPU=%i-%i ", fn, idOfCon(con), conSlot, idOfCpu(cpu), cpuSlot);
                bool done = false;
                for (int l = 1; l <= 2; ++l)
                    if ((l == link || redundant(con)) && swConnectGridConExt(conExt, cpuExt, l) == 0) done = true;
                if (done) {
                    // The console's extender stays in the low half and the CPU's goes into the
                    // high half: 3 and 7 give 0x00070003. This is the entry the other handlers
                    // search when they clear a CPU.
                    k.ext[conSlot - 1] = low(k.ext[conSlot - 1]) | static_cast<uint32_t>(cpuExt) << 16;
                    sendCon(con);
                    armSave();
                    result = 0;
                }
            }
        }
    }
    if (result != 0) logPrint(2, "%s(): failed", fn);
    return result;
}

// Link of a console's own connections to a virtual CPU.
void connectCpuLinks(int cpu, int con) {
    if (redundant(con)) {
        swConnectGridCpu(cpu, con, 1);
        swConnectGridCpu(cpu, con, 2);
    } else {
        swConnectGridCpu(cpu, con, cfgDetectAvailableKVMPort(r, con) == 2 ? 2 : 1);
    }
}

// Assigns a real CPU to a virtual one, or takes it away when rcpu is 0, and moves the connections
// along. The field realCpu has two uses: in a virtual CPU it names the real one, in a real CPU it
// holds the count of virtual CPUs assigned to it. Returns 1 for a bad virtual CPU, 2 for a bad
// real one.
int setRCpu(int vcpu, int rcpu) {
    if (!cpuOk(vcpu) || !cfgCpuIsVirtual(r, vcpu)) {
        logPrint(4, "swHandleSetGridRCpu(): VCPU not virtual");
        return 1;
    }
    if (rcpu != 0 && (!cfgCpuIsReal(r, rcpu) || (uint32_t(cpuAt(rcpu).flags) & (CFG_CPU_SWITCH | CFG_CPU_REMOTE)))) {
        logPrint(4, "swHandleSetGridRCpu(): RCPU not real");
        return 2;
    }
    CfgCpuRecord& v = cpuAt(vcpu);
    const int owner = asIndex(v.ownerCon);
    const int before = asIndex(v.realCpu);
    if (cpuOk(before)) {
        // The assignment is cleared before the count is taken, so that the old real CPU no longer
        // counts this virtual CPU.
        v.realCpu = 0;
        cpuAt(before).realCpu = static_cast<uint32_t>(cfgCpuVirtualCount(r, before));
        // If the virtual CPU's owner also holds the old real CPU, that connection ends. Otherwise
        // only the new count has to be sent.
        if (conOk(owner) && asIndex(cpuAt(before).ownerCon) == owner) swDisconnectGridCpu(before);
        else sendCpu(before);
        if (conOk(owner)) swDisconnectGridCon(owner, 0);
    }
    if (rcpu != 0) {
        v.realCpu = static_cast<uint32_t>(rcpu);
        sendCpu(vcpu);
        cpuAt(rcpu).realCpu = static_cast<uint32_t>(cfgCpuVirtualCount(r, rcpu));
        sendCpu(rcpu);
        // The owner keeps the virtual CPU and is connected to it again, now that the record names
        // the new real CPU.
        if (conOk(owner)) connectCpuLinks(vcpu, owner);
    } else {
        v.realCpu = 0;
        sendCpu(vcpu);
    }
    // Has to come last: it reads the new real CPU from the record and needs the old one to find
    // the links that still point to it.
    swUpdateGridCon(vcpu, before);
    return 0;
}

// The links a console's extender switch uses: link 1 when its first
// extender has its first port, link 2 when only its second, both with
// redundancy.
bool slotLink(int con, int link) {
    if (redundant(con)) return true;
    // Anything but 2 from the port detection counts as link 1.
    const bool second = cfgDetectAvailableKVMPort(r, con) == 2;
    return link == 2 ? second : !second;
}

template <typename Fn>
int bracket(Fn run) {
    // The order matters: blocks and old pairs must be gone before the use counts are rebuilt, and
    // idle lines are released by those counts. Brackets must not be nested, because an inner one
    // would empty the pair list the outer one is collecting.
    cfgPortClearBlocked(r);
    swClearGridPorts();
    cfgPortUpdateUse(r);
    swUpdateGridPorts(0);
    const int result = run();
    cfgPortClearBlocked(r);
    // Runs after a failed handler too, since it may already have disconnected something that the
    // matrices have to follow.
    swRequestSetGridPort(0);
    return result;
}

}  // namespace

int swHandleSetGridCon(uint32_t conId, uint32_t cpuId, uint32_t mode) {
    logPrint(2, "swHandleSetGridCon(): CON=%i CPU=%i MODE=%02x", asIndex(conId), asIndex(cpuId), mode);
    const int con = cfgConFromID(r, conId);
    if (con == 0) {
        logPrint(4, "swHandleSetGridCon(): invalid CON index %i", con);
        return 1;
    }
    const int cpu = cpuId != 0 ? cfgCpuFromID(r, cpuId) : 0;
    // The lookup gives 0 for an unknown ID, which setCon would take for a disconnect. The check on
    // cpuId tells the two apart.
    if (cpuId != 0 && cpu == 0) {
        logPrint(4, "swHandleSetGridCon(): invalid CPU index %i", cpu);
        return 4;
    }
    return setCon(con, cpu, mode);
}

int swHandleSetGridCpu(uint32_t cpuId, uint32_t conId, uint32_t mode) {
    logPrint(2, "swHandleSetGridCpu(): CPU=%i CON=%i MODE=%02x", asIndex(cpuId), asIndex(conId), mode);
    const int cpu = cfgCpuFromID(r, cpuId);
    const int con = conId != 0 ? cfgConFromID(r, conId) : 0;
    // An unknown CPU goes to setCpu as 0, whose range check logs it and returns 1. This comes
    // before the console check, so 1 wins when both IDs are unknown.
    if (cpu == 0) return setCpu(0, con, mode);
    if (conId != 0 && con == 0) {
        logPrint(4, "swHandleSetGridCpu(): invalid CON index %i", con);
        return 4;
    }
    return setCpu(cpu, con, mode);
}

int swHandleSetGridCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode) {
    logPrint(2, "swHandleSetGridCpuCon(): CPU=%i CON=%i MODE=%02x", asIndex(cpuId), asIndex(conId), mode);
    const int cpu = cpuId != 0 ? cfgCpuFromID(r, cpuId) : 0;
    if (cpuId != 0 && cpu == 0) {
        logPrint(4, "swHandleSetGridCpuCon(): invalid CPU index %i", cpu);
        return 4;
    }
    return setCpuCon(cpu, cfgConFromID(r, conId), mode);
}

int swHandleRefreshGridCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode) {
    logPrint(2, "swHandleRefreshGridCpuCon(): CPU=%i CON=%i MODE=%02x", asIndex(cpuId), asIndex(conId), mode);
    return refreshCpuCon(cfgCpuFromID(r, cpuId), cfgConFromID(r, conId), mode);
}

int swHandleSetGridConExt(uint32_t conId, uint32_t conSlot, uint32_t cpuId, uint32_t cpuSlot, uint32_t link) {
    const int cpu = cpuId != 0 ? cfgCpuFromID(r, cpuId) : 0;
    // Without this check an unknown CPU ID would end the console's direct links, because setConExt
    // takes CPU 0 for a disconnect.
    if (cpuId != 0 && cpu == 0) {
        logPrint(2, "swHandleSetGridConExt(): failed");
        return 1;
    }
    return setConExt(cfgConFromID(r, conId), asIndex(conSlot), cpu, asIndex(cpuSlot), asIndex(link));
}

int swHandleSetGridRCpu(uint32_t virtualCpuId, uint32_t realCpuId) {
    logPrint(2, "swHandleSetGridRCpu(): VCPU=%i RCPU=%i", asIndex(virtualCpuId), asIndex(realCpuId));
    const int rcpu = realCpuId != 0 ? cfgCpuFromID(r, realCpuId) : 0;
    // Keeps an unknown ID from being taken for 0, which would remove the real CPU from the virtual
    // one.
    if (realCpuId != 0 && rcpu == 0) {
        logPrint(4, "swHandleSetGridRCpu(): RCPU not real");
        return 2;
    }
    return setRCpu(cfgCpuFromID(r, virtualCpuId), rcpu);
}

// Lets the real consoles follow a virtual CPU whose real CPU has changed from before to the one
// now in its record. Consoles that show the virtual CPU are connected again, or disconnected if
// there is no real CPU any more. Consoles with direct links to extenders of the old real CPU have
// those links moved to the new one.
int swUpdateGridCon(int vcpu, int before) {
    if (!cpuOk(vcpu)) return 0;
    const int now = asIndex(cpuAt(vcpu).realCpu);
    for (int i = 1; i <= CFG_CON_MAX; ++i) {
        if (!cfgConIsReal(r, i)) continue;
        CfgConRecord& k = conAt(i);
        if (shows(i, vcpu)) {
            if (cpuOk(now)) {
                for (int l = 1; l <= 2; ++l)
                    if (slotLink(i, l)) swConnectGridCon(i, vcpu, 0, l);
            } else {
                swDisconnectGridCon(i, 0);
            }
            continue;
        }
        if (!cpuOk(before)) continue;
        for (int e = 0; e < 8; ++e) {
            const uint32_t ext = cpuAt(before).ext[e];
            if (ext == 0) continue;
            for (int s = 0; s < 8; ++s) {
                if (high(k.ext[s]) != ext) continue;
                swDisconnectGridConExt(asIndex(low(k.ext[s])));
                if (!cpuOk(now)) {
                    sendCon(i);
                    refreshSlot(i, s + 1);
                    continue;
                }
                k.ext[s] = low(k.ext[s]);
                // The link moves to the extender at the same position of the new CPU. If position
                // 2 held 7 in the old CPU and holds 12 in the new one, the entry 0x00070003
                // becomes 0x000C0003.
                const uint32_t target = cpuAt(now).ext[e];
                bool joined = false;
                // A console that already shows the new CPU gets no direct link to it, the same
                // rule as in setConExt.
                if (!shows(i, now) && target != 0)
                    for (int l = 1; l <= 2; ++l)
                        if (slotLink(i, l) && swConnectGridConExt(asIndex(low(k.ext[s])), asIndex(target), l) == 0)
                            joined = true;
                if (joined) k.ext[s] = low(k.ext[s]) | target << 16;
                else refreshSlot(i, s + 1);
                sendCon(i);
            }
        }
    }
    return 0;
}

// Switch or remote CPUs may share one real CPU, and only one of them can be in use. If CPUs 11 and
// 12 are both switch CPUs on real CPU 4, connecting 11 disconnects 12 and the consoles that have
// 12 as their first CPU.
int swUpdateGridCpuSwitchRemote(int cpu) {
    if (!cpuOk(cpu)) return 0;
    for (uint32_t kind : {CFG_CPU_SWITCH, CFG_CPU_REMOTE}) {
        // A CPU with both flags takes both passes; one with neither is left alone.
        if (!(uint32_t(cpuAt(cpu).flags) & kind)) continue;
        const int real = cfgCpuFromCpu(r, cpu);
        // Nothing is shared when the CPU has no real CPU behind it or is itself the real one.
        if (!cpuOk(real) || real == cpu) continue;
        for (int j = 1; j <= CFG_CPU_MAX; ++j)
            if (j != cpu && (uint32_t(cpuAt(j).flags) & kind) && cfgCpuFromCpu(r, j) == real) swDisconnectGridCpu(j);
        for (int i = 1; i <= CFG_CON_MAX; ++i) {
            const int shown = asIndex(conAt(i).cpu);
            if (cfgConIsReal(r, i) && shown != 0 && shown != cpu && cfgCpuFromCpu(r, shown) == real)
                swDisconnectGridCon(i, 1);
        }
    }
    return 0;
}

int swDoSetGridCon(uint32_t conId, uint32_t cpuId, uint32_t mode) {
    return bracket([&] {
        const int result = swHandleSetGridCon(conId, cpuId, mode);
        // The user data follows only a switch that succeeded, while still inside the bracket.
        if (result == 0) swUpdateUser(conId, cpuId, mode);
        return result;
    });
}

int swDoSetGridCpu(uint32_t cpuId, uint32_t conId, uint32_t mode) {
    return bracket([&] { return swHandleSetGridCpu(cpuId, conId, mode); });
}

int swDoSetGridCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode) {
    return bracket([&] {
        // A refresh renews what is already connected, so it skips the handler's disconnects and
        // the user update. The bit is tested only here.
        if (mode & MODE_REFRESH) return swHandleRefreshGridCpuCon(cpuId, conId, mode);
        const int result = swHandleSetGridCpuCon(cpuId, conId, mode);
        if (result == 0) swUpdateUser(conId, cpuId, mode);
        return result;
    });
}

int swDoSetGridConExt(uint32_t conId, uint32_t conSlot, uint32_t cpuId, uint32_t cpuSlot, uint32_t link) {
    return bracket([&] { return swHandleSetGridConExt(conId, conSlot, cpuId, cpuSlot, link); });
}

// Any non-zero value of on powers the port up, and the executor's result is returned as it is.
int swDoPowerGridPort(int port, int on) {
    return bracket([&] { return on ? swPowerUpGridPort(port) : swPowerDownGridPort(port); });
}

int swDoSetGridRCpu(uint32_t virtualCpuId, uint32_t realCpuId) {
    return bracket([&] { return swHandleSetGridRCpu(virtualCpuId, realCpuId); });
}

int swDoConnectGridPort(int port, int on) {
    return bracket([&] { return on ? swConnectGridPort(port) : swDisconnectGridPort(port); });
}

// ---------------------------------------------------------------------------
// KVM mode of a console's extenders (every matrix), and the master's requests
// that carry it to the members.
// ---------------------------------------------------------------------------
namespace {

// The lengths cover the whole frame: 3 bytes of header, 2 of length, 2 of CON ID and 2 of mode
// make 9. The extender ID adds 4, which makes 13.
constexpr int KVM_FRAME = 9;         // '[f' and '*Y'
constexpr int KVM_EX_FRAME = 13;     // '[j' and '*Z'
constexpr int KVM_WAIT_MS = 9100;    // the I/O boards take a KVM frame
constexpr int ALL_SLOTS = 255;

// Mode 0 is not accepted, so the handlers ignore a request that carries it.
bool kvmMode(uint32_t mode) { return mode >= 1 && mode <= 3; }

// The KVM handlers' own request buffer (taskSWITCH only).
BinRequestBuffer kvmRequest;

// A KVM frame of the server and code: ESC, server, code, u16 length, u16 CON
// ID, with an extender the u32 extender ID, and u16 mode.
int kvmFrame(uint8_t* f, uint8_t server, uint8_t code, uint32_t conId, const uint32_t* extId, uint32_t mode) {
    // The pointer alone selects the form of the frame, not the ID it points to.
    const int length = extId != nullptr ? KVM_EX_FRAME : KVM_FRAME;
    f[0] = BIN_ESC;
    f[1] = server;
    f[2] = code;
    putLE16(f + 3, static_cast<uint16_t>(length));
    putLE16(f + 5, static_cast<uint16_t>(conId));
    if (extId != nullptr) putLE32(f + 7, *extId);
    // The mode is always the last two bytes: offset 7 in the short frame, 11 in the long one. For
    // CON ID 3001 and mode 2 the short frame ends with B9 0B 02 00.
    putLE16(f + length - 2, static_cast<uint16_t>(mode));
    return length;
}

// The '[' frame in the handlers' buffer to the partner board (unless the
// frame came from it) and to every I/O board.
void kvmSend(uint32_t conId, const uint32_t* extId, uint32_t mode) {
    // The buffer is reused for each request, so nothing of the previous frame may remain.
    memset(&kvmRequest, 0, sizeof(kvmRequest));
    const int length = kvmFrame(kvmRequest.request.data, '[', extId != nullptr ? 'j' : 'f', conId, extId, mode);
    kvmRequest.request.count = length;
    if (g_nMasterCpu && syncEchoStatus == 0) swSyncAddEcho(kvmRequest.request.data, length);
    swUpdateRequest(&kvmRequest, KVM_WAIT_MS, ALL_SLOTS);
}

// The '*' frame into the grid echo for every member. No registered grid
// echo (-1) does not stop the request.
int kvmEcho(const char* fn, uint32_t conId, const uint32_t* extId, uint32_t mode) {
    // Sized for the longer of the two frames.
    uint8_t f[KVM_EX_FRAME];
    const int length = kvmFrame(f, '*', extId != nullptr ? 'Z' : 'Y', conId, extId, mode);
    const int room = echoGridEchoSize(0);
    // The frame is refused whole rather than cut short. The callers return this 2 and do not apply
    // the mode on the master either.
    if (room != -1 && room < length) {
        logPrint(4, "%s(): echo buffer full", fn);
        return 2;
    }
    return echoAddGridEcho(f, length, 1);
}

}  // namespace

// An unknown console or a mode outside 1 to 3 is ignored with result 0, before any flag is set or
// frame sent.
int swHandleSetGridConKVM(uint32_t conId, uint32_t value) {
    const int con = cfgConFromID(r, conId);
    if (!conOk(con) || !kvmMode(value)) return 0;
    logPrint(2, "%s(): CON=%i KVM=%i", "swHandleSetGridConKVM", asIndex(conId), asIndex(value));
    // Only the console's own extenders get the mode; a CPU extender linked in the high half is
    // left out.
    for (const le32& slot : conAt(con).ext) cfgExtSetKVMFlag(r, asIndex(low(slot)), asIndex(value));
    kvmSend(conId, nullptr, value);
    return 0;
}

// Sets the mode for a single extender instead of all slots of the console. As with the console
// form, bad input is ignored with result 0.
int swHandleSetGridConKVMEx(uint32_t conId, uint32_t extId, uint32_t value) {
    const int con = cfgConFromID(r, conId);
    const int ext = extId != 0 ? cfgExtFromID(r, extId) : 0;
    if (!conOk(con) || !extOk(static_cast<uint32_t>(ext)) || !kvmMode(value)) return 0;
    logPrint(2, "%s(): CON=%i EXT=%i KVM=%i", "swHandleSetGridConKVMEx", asIndex(conId), asIndex(extId),
             asIndex(value));
    cfgExtSetKVMFlag(r, ext, asIndex(value));
    // The frame carries the extender's ID as received, not the number found for it in this
    // matrix's records.
    kvmSend(conId, &extId, value);
    return 0;
}

int swDoSetGridConKVM(uint32_t conId, uint32_t value) {
    const char* fn = "swDoSetGridConKVM";
    logPrint(1, "%s(): CON=%i KVM=%i", fn, asIndex(conId), asIndex(value));
    // The echo comes first, so that a failure there leaves the master's own extenders unchanged
    // and master and members do not drift apart.
    const int result = kvmEcho(fn, conId, nullptr, value);
    if (result != 0) return result;
    return swHandleSetGridConKVM(conId, value);
}

int swDoSetGridConKVMEx(uint32_t conId, uint32_t extId, uint32_t value) {
    const char* fn = "swDoSetGridConKVMEx";
    logPrint(1, "%s() CON=%i EXT=%i KVM=%i", fn, asIndex(conId), asIndex(extId), asIndex(value));
    // The same order as for a whole console: the master applies the mode only after the frame for
    // the members has been accepted.
    const int result = kvmEcho(fn, conId, &extId, value);
    if (result != 0) return result;
    return swHandleSetGridConKVMEx(conId, extId, value);
}
