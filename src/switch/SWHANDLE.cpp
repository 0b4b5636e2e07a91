// The switching logic: connection and take-over rules applied to a request,
// carried out through the connection executors inside the I/O-board lock.
#include "SWHANDLE.h"

#include "CFG.h"
#include "CFGINDEX.h"
#include "GRID.h"
#include "LOG.h"
#include "MS.h"
#include "SWBUS.h"
#include "SWCONNECT.h"
#include "SWUPDATE.h"

namespace {

CfgRecord* const r = &cfgData;

uint32_t low(uint32_t v) { return v & 0xFFFF; }
uint32_t high(uint32_t v) { return v >> 16; }

CfgCpuRecord& cpuAt(int cpu) { return r->cpu[cpu - 1]; }
CfgConRecord& conAt(int con) { return r->con[con - 1]; }
int asIndex(uint32_t v) { return static_cast<int>(v); }

// The links a switch drives: link 1, link 2, or both for a console with
// redundancy.
struct Links {
    bool one;
    bool two;
};
Links linksOf(uint32_t mode, bool rdz) {
    const int link = (mode & SW_MODE_LINK2) ? 2 : 1;
    return {link == 1 || rdz, link == 2 || rdz};
}

// The mode for one real console of a virtual console: link 2 when only the
// second link of its first extender has a port.
uint32_t modeFor(int con, uint32_t mode) {
    return cfgDetectAvailableKVMPort(r, con) == 2 ? (mode | SW_MODE_LINK2) : (mode & ~SW_MODE_LINK2);
}

// A real console of virtual console v, switched on through its own ID: the
// ID must name it, or the nested request would reach another record.
bool memberOf(int k, int v) {
    return cfgConIsReal(r, k) && conAt(k).vCon == static_cast<uint32_t>(v) && cfgConFromID(r, conAt(k).id) == k;
}

// The bracket of one operation: '{M' before its changes, '{L' and the strobe
// after them. The operation fails when a crosspoint write of its own failed
// or the chips did not latch.
struct Bracket {
    const char* fn;
    bool lock;
    int32_t failures;
    bool failed = false;   // a nested operation failed
    Bracket(const char* name, bool withLock) : fn(name), lock(withLock), failures(swConnectFailures) {
        if (lock) swRequestPortLock();
    }
    int32_t close() {
        cfgUpdate(r, 0);
        return finish();
    }
    int32_t finish() {
        if (swConnectFailures != failures) failed = true;
        if (lock) {
            swRequestPortUpdate();
            if (msSetStrobe() != 0) failed = true;
        }
        if (!failed) return 0;
        logPrint(4, "%s(): crosspoint not set", fn);
        return SW_HANDLE_FAILED;
    }
};

// Takes the console's extender links to the extenders of the computer that
// stands for cpu away, giving the slots the console's own connections again.
void dropLinksTo(int con, int cpu) {
    int x = cpu;
    if (cfgCpuIsVirtual(r, cpu)) x = asIndex(cpuAt(cpu).realCpu);
    if (cfgCpuIsSwitchPort(r, cpu) || cfgCpuIsRemoteCfg(r, cpu)) x = asIndex(cpuAt(cpu).remoteCpu);
    if (!cpuOk(x)) return;
    CfgConRecord& k = conAt(con);
    for (int s = 0; s < 8; ++s) {
        const uint32_t e = cpuAt(x).ext[s];
        if (!extOk(e)) continue;
        for (int t = 0; t < 8; ++t) {
            const uint32_t slot = k.ext[t];
            if (high(slot) != e || !extOk(low(slot))) continue;
            swDisconnectConExt(asIndex(low(slot)));
            k.ext[t] = low(slot);
            swUpdateConData(con - 1, 1);
            if (k.cpu != 0) swRefreshConExt(con, asIndex(k.cpu), t + 1, 1);
            if (k.cpu2 != 0) swRefreshConExt(con, asIndex(k.cpu2), t + 1, 2);
        }
    }
}

// Full access on the links of the request.
void connectFull(int cpu, int con, int priv, Links links) {
    if (links.one) swConnectCpuCon(cpu, con, priv, 1);
    if (links.two) swConnectCpuCon(cpu, con, priv, 2);
}

void connectVideo(int con, int cpu, Links links) {
    if (links.one) swConnectCon(con, cpu, 1, 1);
    if (links.two) swConnectCon(con, cpu, 1, 2);
}

int32_t setCpuConReal(int cpu, int con, uint32_t mode, uint32_t lock, bool rdz) {
    const bool priv = (mode & SW_MODE_PRIVATE) != 0;
    if (cpu < 0 || cpu > CFG_CPU_MAX) {
        logPrint(4, "swHandleSetCpuCon(): invalid CPU index %i", cpu);
        return SW_HANDLE_RANGE;
    }
    Bracket bracket("swHandleSetCpuCon", lock != 0);
    CfgConRecord& k = conAt(con);
    k.flags &= ~CFG_CON_VIDEO;

    // The console's previous computers go first; a computer it held loses
    // its owner.
    for (int pass = 0; pass < 2; ++pass) {
        const int old = asIndex(pass == 0 ? uint32_t(k.cpu) : uint32_t(k.cpu2));
        if (old == 0) continue;
        if (cpuOk(old) && cpuAt(old).ownerCon == static_cast<uint32_t>(con)) swDisconnectCpu(old);
        swDisconnectCon(con, 1);
    }

    if (cpu == 0) {
        for (int s = 0; s < 8; ++s) {
            if (high(k.ext[s]) == 0) continue;
            swDisconnectConExt(asIndex(low(k.ext[s])));
            k.ext[s] = low(k.ext[s]);
            swUpdateConData(con - 1, 1);
        }
        return bracket.close();
    }

    const Links links = linksOf(mode, rdz);
    const bool force = (r->sys.options & CFG_OPT_FORCE_DISCONNECT) != 0;
    if (priv || force) {
        if (cpuAt(cpu).ownerCon != 0) swDisconnectCpu(cpu);
        const uint32_t c = static_cast<uint32_t>(cpu);
        for (int other = 1; other <= CFG_CON_MAX; ++other) {
            if (conAt(other).cpu == c || conAt(other).cpu2 == c) swDisconnectCon(other, 1);
            else dropLinksTo(other, cpu);
        }
    }

    const int owner = asIndex(cpuAt(cpu).ownerCon);
    if (owner == 0) {
        connectFull(cpu, con, priv, links);
    } else if (force) {
        swDisconnectCpu(cpu);
        if (conOk(owner) && conAt(owner).cpu == static_cast<uint32_t>(cpu)) swDisconnectCon(owner, 1);
        if (conOk(owner) && conAt(owner).cpu2 == static_cast<uint32_t>(cpu)) swDisconnectCon(owner, 1);
        connectFull(cpu, con, 0, links);
    } else if (cfgConIsReleased(r, con, owner, cpu)) {
        // The previous owner keeps its video.
        swDisconnectCpuUsb(cpu);
        swDisconnectCpu(cpu);
        connectFull(cpu, con, 0, links);
    } else {
        // The owner keeps keyboard and mouse; the console only views.
        connectVideo(con, cpu, links);
    }
    swUpdateCpuSwitchRemote(cpu);
    return bracket.close();
}

}  // namespace

int32_t swHandleSetCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode, uint32_t lock) {
    logPrint(2, "swHandleSetCpuCon(): CPU=%i CON=%i MODE=%02x", static_cast<int>(cpuId), static_cast<int>(conId), mode);
    const int cpu = cfgCpuFromID(r, cpuId);
    const int con = cfgConFromID(r, conId);
    if (cpuId != 0 && cpu == 0) return SW_HANDLE_NO_CPU;
    if (con == 0) return SW_HANDLE_NO_CON;
    const bool rdz = cfgConWithRedundancy(r, con) != 0;
    if (cfgGridIsActive(r)) return swRequestSetGridCpuCon(cpuId, conId, mode);

    if (cfgConIsReal(r, con)) return setCpuConReal(cpu, con, mode, lock, rdz);
    // A virtual console cannot hold a computer privately.
    if (!cfgConIsVirtual(r, con) || (mode & SW_MODE_PRIVATE)) return 0;

    // Each real console of it is switched on its own link; their refusals
    // do not stop the others, a crosspoint that was not set fails the request.
    bool failed = false;
    for (int k = 1; k <= CFG_CON_MAX; ++k) {
        if (!memberOf(k, con)) continue;
        if (swHandleSetCpuCon(cpuId, conAt(k).id, modeFor(k, mode), lock) == SW_HANDLE_FAILED) failed = true;
    }
    conAt(con).cpu = static_cast<uint32_t>(cpu);
    swUpdateConData(con - 1, 1);
    cfgUpdate(r, 0);
    return failed ? SW_HANDLE_FAILED : 0;
}

int32_t swHandleSetCon(uint32_t conId, uint32_t cpuId, uint32_t mode, uint32_t lock, uint32_t video) {
    logPrint(2, "swHandleSetCon(): CON=%i CPU=%i MODE=%02x VIDEO=%i", static_cast<int>(conId), static_cast<int>(cpuId),
             mode, static_cast<int>(video));
    const int cpu = cfgCpuFromID(r, cpuId);
    const int con = cfgConFromID(r, conId);
    if (!conOk(con)) {
        logPrint(4, "swHandleSetCon(): invalid CON");
        return SW_HANDLE_NO_CPU;
    }
    if (cfgGridIsActive(r)) return swRequestSetGridCon(conId, cpuId, mode);

    const bool rdz = cfgConWithRedundancy(r, con) != 0;
    const Links links = linksOf(mode, rdz);
    CfgConRecord& k = conAt(con);
    const uint32_t c = static_cast<uint32_t>(cpu);
    const bool link2 = (mode & SW_MODE_LINK2) != 0;
    const bool shows = (!link2 && k.cpu == c) || (link2 && k.cpu2 == c) || (rdz && k.cpu == c && k.cpu2 == c);
    if (shows && (cpu == 0 || cfgConIsConnected(r, con, 1) == 2)) {
        if (video && !(k.flags & CFG_CON_VIDEO)) {
            k.flags |= CFG_CON_VIDEO;
            swUpdateConData(con - 1, 1);
        }
        logPrint(2, "swHandleSetCon(): CON=%i already connected", static_cast<int>(conId));
        return 0;
    }

    if (cfgConIsReal(r, con)) {
        const int old1 = asIndex(k.cpu), old2 = asIndex(k.cpu2);
        if (cpu < 0 || cpu > CFG_CPU_MAX) {
            logPrint(4, "swHandleSetCon(): invalid CPU");
            return SW_HANDLE_RANGE;
        }
        Bracket bracket("swHandleSetCon", lock != 0);
        // A computer the console held on a link it leaves loses its owner.
        if (old1 != 0 && old1 != cpu && links.one && cpuOk(old1) && cpuAt(old1).ownerCon == static_cast<uint32_t>(con))
            swDisconnectCpu(old1);
        if (old2 != 0 && old2 != cpu && links.two && cpuOk(old2) && cpuAt(old2).ownerCon == static_cast<uint32_t>(con))
            swDisconnectCpu(old2);
        if (cpu != 0) {
            if (old1 != 0 && old1 != cpu) swDisconnectCon(con, 0);
            if (old2 != 0 && old2 != cpu) swDisconnectCon(con, 0);
            if (video) k.flags |= CFG_CON_VIDEO;
            connectVideo(con, cpu, links);
            swUpdateCpuSwitchRemote(cpu);
        } else {
            k.flags &= ~CFG_CON_VIDEO;
            swDisconnectCon(con, 1);
            // The links go with the next broadcast of the console.
            for (int s = 0; s < 8; ++s) {
                swDisconnectConExt(asIndex(low(k.ext[s])));
                k.ext[s] = low(k.ext[s]);
            }
        }
        return bracket.close();
    }

    if (cfgConIsVirtual(r, con)) {
        bool failed = false;
        for (int n = 1; n <= CFG_CON_MAX; ++n) {
            if (!memberOf(n, con)) continue;
            if (swHandleSetCon(conAt(n).id, cpuId, modeFor(n, mode), lock, 1) == SW_HANDLE_FAILED) failed = true;
        }
        k.cpu = c;
        swUpdateConData(con - 1, 1);
        cfgUpdate(r, 0);
        return failed ? SW_HANDLE_FAILED : 0;
    }
    logPrint(4, "swHandleSetCon(): invalid CON");
    return SW_HANDLE_NO_CPU;
}

int32_t swHandleSetCpu(uint32_t cpuId, uint32_t conId, uint32_t mode, uint32_t lock) {
    logPrint(2, "swHandleSetCpu(): CPU=%i CON=%i MODE=%02x", static_cast<int>(cpuId), static_cast<int>(conId), mode);
    const int cpu = cfgCpuFromID(r, cpuId);
    const int con = cfgConFromID(r, conId);
    const Links links = linksOf(mode, cfgConWithRedundancy(r, con) != 0);
    if (cfgGridIsActive(r)) return swRequestSetGridCpu(cpuId, conId, mode);
    if (!cpuOk(cpu)) {
        logPrint(4, "swHandleSetCpu(): invalid CPU");
        return SW_HANDLE_NO_CPU;
    }
    if (con > CFG_CON_MAX) {
        logPrint(4, "swHandleSetCpu(): invalid CON");
        return SW_HANDLE_RANGE;
    }
    // Keyboard and mouse go the way back of the video: a console that shows
    // no port of the computer on the links has none to give them.
    if (con != 0 && !(links.one && swCpuPortShown(cpu, con, 1)) && !(links.two && swCpuPortShown(cpu, con, 2))) {
        logPrint(4, "swHandleSetCpu(): CON=%i shows no port of CPU=%i", static_cast<int>(conId), static_cast<int>(cpuId));
        return SW_HANDLE_NO_PORT;
    }
    Bracket bracket("swHandleSetCpu", lock != 0);
    CfgCpuRecord& c = cpuAt(cpu);
    const int owner = asIndex(c.ownerCon);
    const uint32_t cu = static_cast<uint32_t>(cpu);
    if ((r->sys.options & CFG_OPT_FORCE_DISCONNECT) && conOk(owner) &&
        (conAt(owner).cpu == cu || conAt(owner).cpu2 == cu))
        swDisconnectCon(owner, 1);
    c.flags &= ~CFG_CPU_PRIVATE;
    if (con == 0) {
        swDisconnectCpu(cpu);
    } else {
        for (int j = 1; j <= CFG_CPU_MAX; ++j)
            if (cpuAt(j).ownerCon == static_cast<uint32_t>(con)) swDisconnectCpu(j);
        swDisconnectCpuUsb(cpu);
        if (c.ownerCon != 0) swDisconnectCpu(cpu);
        bool carried = false;
        if (links.one && swConnectCpu(cpu, con, 1) != SW_CONNECT_NO_PATH) carried = true;
        if (links.two && swConnectCpu(cpu, con, 2) != SW_CONNECT_NO_PATH) carried = true;
        if (!carried) bracket.failed = true;
    }
    return bracket.close();
}

int32_t swHandleRefreshCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode) {
    logPrint(2, "swHandleRefreshCpuCon(): CPU=%i CON=%i MODE=%02x", static_cast<int>(cpuId), static_cast<int>(conId),
             mode);
    if (cfgGridIsActive(r)) return swRequestSetGridCpuCon(cpuId, conId, mode);
    const int cpu = cfgCpuFromID(r, cpuId);
    const int con = cfgConFromID(r, conId);
    // The refresh always brackets itself.
    Bracket bracket("swHandleRefreshCpuCon", true);
    if (cfgConIsReal(r, con) && cpuOk(cpu)) {
        const Links links = linksOf(mode, cfgConWithRedundancy(r, con) != 0);
        const uint32_t c = static_cast<uint32_t>(cpu);
        if (conAt(con).cpu == c || conAt(con).cpu2 == c) {
            if (links.one) swRefreshCon(con, cpu, 1);
            if (links.two) swRefreshCon(con, cpu, 2);
        }
        if (cpuAt(cpu).ownerCon == static_cast<uint32_t>(con)) {
            if (links.one) swRefreshCpu(cpu, con, 1);
            if (links.two) swRefreshCpu(cpu, con, 2);
        }
    } else if (cfgConIsVirtual(r, con)) {
        for (int k = 1; k <= CFG_CON_MAX; ++k) {
            if (!memberOf(k, con)) continue;
            if (swHandleRefreshCpuCon(cpuId, conAt(k).id, modeFor(k, mode)) == SW_HANDLE_FAILED) bracket.failed = true;
        }
    }
    return bracket.finish();
}

int32_t swCheckSetCon(uint32_t conId, uint32_t cpuId) {
    const int con = cfgConFromID(r, conId);
    if (!conOk(con)) {
        logPrint(4, "swCheckSetCon(): invalid CON");
        return 0;
    }
    const int cpu = cfgCpuFromID(r, cpuId);
    if (cpu < 0 || cpu > CFG_CPU_MAX) {
        logPrint(4, "swCheckSetCon(): invalid CPU");
        return 0;
    }
    const uint32_t c = static_cast<uint32_t>(cpu);
    return conAt(con).cpu != c && conAt(con).cpu2 != c ? 1 : 0;
}

int32_t swCheckSetCpu(uint32_t cpuId, uint32_t conId) {
    const int cpu = cfgCpuFromID(r, cpuId);
    if (!cpuOk(cpu)) {
        logPrint(4, "swCheckSetCpu(): invalid CPU");
        return 0;
    }
    const int con = cfgConFromID(r, conId);
    if (con < 0 || con > CFG_CON_MAX) {
        logPrint(4, "swCheckSetCpu(): invalid CON");
        return 0;
    }
    return cpuAt(cpu).ownerCon != static_cast<uint32_t>(con) ? 1 : 0;
}

int32_t swUpdateUser(uint32_t conId, uint32_t cpuId, uint32_t mode) {
    if (mode & (SW_MODE_VIDEO | SW_MODE_PRIVATE | 0x04)) return 0;
    const int con = cfgConFromID(r, conId);
    const int cpu = cfgCpuFromID(r, cpuId);
    if (!conOk(con) || !cpuOk(cpu)) return 0;
    const uint32_t user = conAt(con).user;
    if (user < 1 || user > static_cast<uint32_t>(CFG_USER_MAX)) return 0;
    CfgUserRecord& u = r->user[user - 1];
    u.lastCpu = static_cast<uint32_t>(cpu);
    u.lastMode = mode & SW_MODE_KIND;
    swUpdateUserData(static_cast<int>(user) - 1, 1);
    return 0;
}

int32_t swUpdateCpuSwitchRemote(int cpu) {
    // One computer of a KVM switch or remote host at a time: the others of
    // the same host lose keyboard and mouse, and consoles that view them on
    // link 1 their video.
    for (int kind = 0; kind < 2; ++kind) {
        auto sameKind = [kind](int j) { return (kind == 0 ? cfgCpuIsSwitchPort(r, j) : cfgCpuIsRemoteCfg(r, j)) != 0; };
        if (!sameKind(cpu)) continue;
        const uint32_t host = cpuAt(cpu).remoteCpu;
        for (int j = 1; j <= CFG_CPU_MAX; ++j)
            if (j != cpu && sameKind(j) && cpuAt(j).remoteCpu == host) swDisconnectCpu(j);
        const uint32_t c = static_cast<uint32_t>(cpu);
        for (int k = 1; k <= CFG_CON_MAX; ++k) {
            if (!cfgConIsReal(r, k)) continue;
            const uint32_t shown = conAt(k).cpu;
            if (shown != c && cfgCpuFromCpu(r, asIndex(shown)) == asIndex(host)) swDisconnectCon(k, 1);
        }
    }
    return 0;
}
