// The mappings besides plain switches: virtual consoles, virtual computers,
// group computers and single extender links, carried out through the
// connection executors inside the I/O-board bracket of the caller's lock.
#include "SWVIRT.h"

#include "CFG.h"
#include "CFGINDEX.h"
#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "MS.h"
#include "SWBUS.h"
#include "SWCONNECT.h"
#include "SWHANDLE.h"
#include "SWUPDATE.h"

namespace {

CfgRecord* const r = &cfgData;

bool slotOk(uint32_t slot) { return slot >= 1 && slot <= 8; }
uint32_t low(uint32_t v) { return v & 0xFFFF; }
uint32_t high(uint32_t v) { return v >> 16; }
int asIndex(uint32_t v) { return static_cast<int>(v); }
int asId(uint32_t id) { return static_cast<int>(id); }

CfgCpuRecord& cpuAt(int cpu) { return r->cpu[cpu - 1]; }
CfgConRecord& conAt(int con) { return r->con[con - 1]; }
void sendCpu(int cpu) { swUpdateCpuData(cpu - 1, 1); }
void sendCon(int con) { swUpdateConData(con - 1, 1); }

// Record index of an ID; 0 names none.
int cpuFromId(uint32_t id) { return id != 0 ? cfgCpuFromID(r, id) : 0; }
int conFromId(uint32_t id) { return id != 0 ? cfgConFromID(r, id) : 0; }

// The I/O-board bracket of one operation, as the switching logic keeps it:
// '{M' when the lock flag asks for it, '{L' and the strobe after the
// changes. A bracket that was opened is always closed, also when the boards
// refused the lock, so that no board keeps holding port changes and the
// record collection ends. A crosspoint write of the operation that failed,
// or chips that did not latch, fail the operation.
struct Bracket {
    const char* fn;
    bool lock;
    int32_t failures;
    bool opened = false;
    bool granted = true;
    Bracket(const char* name, bool withLock) : fn(name), lock(withLock), failures(swConnectFailures) {}
    // Opens the bracket when the lock flag asks for it: false when the
    // boards refused the lock.
    bool open() {
        if (lock && !opened) {
            opened = true;
            granted = swRequestPortLock() != 0;
        }
        return granted;
    }
    int32_t close(int32_t result) {
        bool failed = swConnectFailures != failures;
        if (opened) {
            swRequestPortUpdate();
            if (msSetStrobe() != 0) failed = true;
        }
        if (!failed) return result;
        logPrint(4, "%s(): crosspoint not set", fn);
        return result != 0 ? result : SW_HANDLE_FAILED;
    }
};

// The computer whose extenders a link to cpu uses: a virtual computer's real
// computer, the host of a computer behind a KVM switch or remote host, else
// the computer itself (0 none).
int extenderCpu(int cpu) {
    uint32_t x = static_cast<uint32_t>(cpu);
    if (cfgCpuIsVirtual(r, cpu)) x = cpuAt(cpu).realCpu;
    else if (cfgCpuIsSwitch(r, cpu) || cfgCpuIsRemote(r, cpu)) x = cpuAt(cpu).remoteCpu;
    return cpuOk(asIndex(x)) ? asIndex(x) : 0;
}

// The owner takes keyboard and mouse of the virtual computer on the links
// it views it on.
void giveOwnerKeyboard(int vcpu, int owner) {
    if (cfgConWithRedundancy(r, owner)) {
        swConnectCpu(vcpu, owner, 1);
        swConnectCpu(vcpu, owner, 2);
    } else {
        swConnectCpu(vcpu, owner, cfgDetectAvailableKVMPort(r, owner) == 2 ? 2 : 1);
    }
}

// A slot whose link went gets the console-level connection again.
void refreshSlot(int con, uint32_t slot) {
    const CfgConRecord& k = conAt(con);
    if (k.cpu != 0) swRefreshConExt(con, asIndex(k.cpu), static_cast<int>(slot), 1);
    if (k.cpu2 != 0) swRefreshConExt(con, asIndex(k.cpu2), static_cast<int>(slot), 2);
}

// Removes the link of one slot (1 to 8): 0 when the link was dropped, 1
// when an output of the console extender could not be switched off, which
// then still shows the linked extender and keeps the link. A console
// extender whose outputs were off already (its linked extender went away)
// drops the link too, so that a link can always be removed.
int32_t unlinkSlot(const char* fn, int con, uint32_t slot) {
    CfgConRecord& k = conAt(con);
    const uint32_t value = k.ext[slot - 1];
    logPrint(0, "%s(): Disconnect CON=%i-%i", fn, asId(k.id), static_cast<int>(slot));
    const int32_t failures = swConnectFailures;
    if (swDisconnectConExt(asIndex(low(value))) != 0 && swConnectFailures != failures) return 1;
    k.ext[slot - 1] = low(value);
    sendCon(con);
    refreshSlot(con, slot);
    return 0;
}

constexpr const char* kConExt = "swHandleSetConExt";

// Links one console extender slot to the computer's extender slot.
int32_t linkSlot(Bracket& bracket, int con, uint32_t conSlot, int cpu, uint32_t cpuSlot, uint32_t link,
                 uint32_t conId, uint32_t cpuId) {
    logPrint(2, "%s(): Connect CON=%i-%i -> CPU=%i-%i", kConExt, asId(conId), static_cast<int>(conSlot), asId(cpuId),
             static_cast<int>(cpuSlot));
    if (!cfgCpuCanVideoOnly(r, con, cpu)) {
        logPrint(0, "%s(): Connection not allowed", kConExt);
        return 1;
    }
    const int x = extenderCpu(cpu);
    if (x == 0) return 1;
    CfgConRecord& k = conAt(con);
    const uint32_t c = static_cast<uint32_t>(cpu);
    if (k.cpu == c || k.cpu2 == c) {
        logPrint(0, "%s(): Connection already exist", kConExt);
        return 1;
    }
    if (cfgGridIsActive(r)) return swRequestSetGridConExt(conId, conSlot, cpuId, cpuSlot, link);
    const uint32_t conExt = slotOk(conSlot) ? low(k.ext[conSlot - 1]) : 0;
    const uint32_t cpuExt = slotOk(cpuSlot) ? uint32_t(cpuAt(x).ext[cpuSlot - 1]) : 0;
    if (!extOk(conExt) || !extOk(cpuExt)) return 1;
    logPrint(0, "%s(): Connect CON=%i-%i -> CPU=%i-%i ", kConExt, asId(conId), static_cast<int>(conSlot), asId(cpuId),
             static_cast<int>(cpuSlot));
    if (!bracket.open()) return 1;
    const bool rdz = cfgConWithRedundancy(r, con) != 0;
    int32_t result = 1;
    if (link == 1 || rdz) result = swConnectConExt(asIndex(conExt), asIndex(cpuExt), 1);
    // With redundancy the link holds when either of the two joins did.
    if (link == 2 || rdz) result = result && swConnectConExt(asIndex(conExt), asIndex(cpuExt), 2);
    if (result != 0) return result;
    k.ext[conSlot - 1] = conExt | (cpuExt << 16);
    sendCon(con);
    cfgUpdate(r, 0);
    return 0;
}

// Removes the link of one slot, or with a slot outside 1 to 8 every link of
// the console. 0 when every link asked for was removed; 1 when one of them
// could not be, or there was none to remove.
int32_t unlink(Bracket& bracket, int con, uint32_t conSlot, uint32_t conId) {
    CfgConRecord& k = conAt(con);
    if (slotOk(conSlot)) {
        logPrint(2, "%s(): Disconnect CON=%i-%i", kConExt, asId(conId), static_cast<int>(conSlot));
        // A slot without an extender has no link: nothing else is touched.
        if (low(k.ext[conSlot - 1]) == 0 || !extOk(high(k.ext[conSlot - 1]))) return 1;
        if (!bracket.open()) return 1;
        const int32_t result = unlinkSlot(kConExt, con, conSlot);
        if (result == 0) cfgUpdate(r, 0);
        return result;
    }
    logPrint(2, "%s(): Disconnect CON=%i", kConExt, asId(conId));
    if (!bracket.open()) return 1;
    bool any = false, failed = false;
    for (uint32_t slot = 1; slot <= 8; ++slot) {
        if (!extOk(high(k.ext[slot - 1]))) continue;
        any = true;
        if (unlinkSlot(kConExt, con, slot) != 0) failed = true;
    }
    cfgUpdate(r, 0);
    return any && !failed ? 0 : 1;
}

}  // namespace

int32_t swHandleSetVCon(uint32_t realConId, uint32_t virtualConId) {
    logPrint(2, "swHandleSetVCon(): RCON=%i VCON=%i", asId(realConId), asId(virtualConId));
    const int con = conFromId(realConId);
    if (!cfgConIsReal(r, con)) {
        logPrint(4, "swHandleSetVCon(): RCON not real");
        return 1;
    }
    const int vcon = conFromId(virtualConId);
    if (vcon != 0 && !cfgConIsVirtual(r, vcon)) {
        logPrint(4, "swHandleSetVCon(): VCON not virtual");
        return 2;
    }
    conAt(con).vCon = static_cast<uint32_t>(vcon);
    sendCon(con);
    cfgUpdate(r, 0);
    return 0;
}

int32_t swHandleSetRCpu(uint32_t virtualCpuId, uint32_t realCpuId, uint32_t lock) {
    logPrint(2, "swHandleSetRCpu(): VCPU=%i RCPU=%i", asId(virtualCpuId), asId(realCpuId));
    if (r->grid.ownIndex != 0 || g_nSlaveCpu) return swRequestSetGridRCpu(virtualCpuId, realCpuId);
    const int v = cpuFromId(virtualCpuId);
    if (!cfgCpuIsVirtual(r, v)) {
        logPrint(4, "swHandleSetRCpu(): VCPU not virtual");
        return 1;
    }
    const int real = cpuFromId(realCpuId);
    if (real != 0 && (!cfgCpuIsReal(r, real) || cfgCpuIsSwitch(r, real) || cfgCpuIsRemote(r, real))) {
        logPrint(4, "swHandleSetRCpu(): RCPU not real");
        return 2;
    }
    Bracket bracket("swHandleSetRCpu", lock != 0);
    bracket.open();
    CfgCpuRecord& vc = cpuAt(v);
    const int owner = conOk(asIndex(vc.ownerCon)) ? asIndex(vc.ownerCon) : 0;
    const int prev = cpuOk(asIndex(vc.realCpu)) ? asIndex(vc.realCpu) : 0;

    // The previous real computer is released: its count drops, the owner's
    // keyboard and mouse leave it and the owner's outputs go off.
    if (prev != 0) {
        vc.realCpu = 0;
        CfgCpuRecord& pc = cpuAt(prev);
        pc.realCpu = static_cast<uint32_t>(cfgCpuVirtualCount(r, prev));
        // A disconnect that failed leaves the record unsent: send it anyway.
        if (owner == 0 || pc.ownerCon != static_cast<uint32_t>(owner) || swDisconnectCpu(prev) != 0) sendCpu(prev);
        if (owner != 0) swDisconnectCon(owner, 0);
    }

    vc.realCpu = static_cast<uint32_t>(real);
    sendCpu(v);
    if (real != 0) {
        cpuAt(real).realCpu = static_cast<uint32_t>(cfgCpuVirtualCount(r, real));
        sendCpu(real);
    }
    // Every console that shows the virtual computer follows it, links to the
    // previous real computer's extenders too. The owner's video comes back
    // here; its keyboard and mouse follow after, since they go back over the
    // computer port the console shows.
    swUpdateCon(v, prev);
    if (real != 0 && owner != 0) giveOwnerKeyboard(v, owner);
    cfgUpdate(r, 0);
    return bracket.close(0);
}

int32_t swHandleSetGCpu(uint32_t cpuId, uint32_t groupCpuId) {
    logPrint(2, "swHandleSetGCpu(): RCPU=%i GCPU=%i", asId(cpuId), asId(groupCpuId));
    const int c = cpuFromId(cpuId);
    const int g = cpuFromId(groupCpuId);
    if (c == 0 && g != 0) {
        if (!cfgCpuIsGroup(r, g)) {
            logPrint(4, "swHandleSetGCpu(): GCPU invalid");
            return 1;
        }
        const uint32_t gu = static_cast<uint32_t>(g);
        for (int i = 1; i <= CFG_CPU_MAX; ++i) {
            if (cpuAt(i).groupCpu != gu) continue;
            cpuAt(i).groupCpu = 0;
            sendCpu(i);
            cfgUpdate(r, 0);
        }
        return 0;
    }
    if (c == 0) {
        logPrint(4, "swHandleSetGCpu(): RCPU and GCPU invalid");
        return 8;
    }
    if ((!cfgCpuIsReal(r, c) && !cfgCpuIsVirtual(r, c)) || cfgCpuIsSwitch(r, c) || cfgCpuIsRemote(r, c)) {
        logPrint(4, "swHandleSetGCpu(): RCPU invalid");
        return 4;
    }
    if (g != 0 && !cfgCpuIsGroup(r, g)) {
        logPrint(4, "swHandleSetGCpu(): GCPU invalid");
        return 2;
    }
    cpuAt(c).groupCpu = static_cast<uint32_t>(g);
    sendCpu(c);
    cfgUpdate(r, 0);
    return 0;
}

int32_t swHandleSetConExt(uint32_t conId, uint32_t conSlot, uint32_t cpuId, uint32_t cpuSlot, uint32_t link,
                          uint32_t lock) {
    const int con = conFromId(conId);
    int32_t result = 1;
    if (conOk(con)) {
        Bracket bracket(kConExt, lock != 0);
        const int cpu = cpuFromId(cpuId);
        if (cpuOk(cpu)) result = linkSlot(bracket, con, conSlot, cpu, cpuSlot, link, conId, cpuId);
        else if (cfgGridIsActive(r)) result = swRequestSetGridConExt(conId, conSlot, cpuId, cpuSlot, link);
        else result = unlink(bracket, con, conSlot, conId);
        result = bracket.close(result);
    }
    if (result != 0) logPrint(2, "%s(): failed", kConExt);
    return result;
}
