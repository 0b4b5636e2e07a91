// GRIDEXEC: the grid master's connection executors. Each turns one
// switching decision into crosspoint pairs over the grid: for every slot of
// a console and the matching extender of the computer it picks the two
// ports, checks the connection rules and asks the route search for the route
// of each direction (video: computer to console, shared lines; keyboard and
// mouse: console to computer, lines of its own). Disconnections walk the
// routes back. The CPU and CON records are kept and sent on.
//
// A connection of which some slot was to be routed but none could be (no
// route, or the pair list full) fails: its result is SW_GRID_EXEC_FAILED and
// the connection fields are left as they were. Pairs the connection rules
// refuse are skipped without a message.
#include "GRID.h"

#include "CFG.h"
#include "LOG.h"
#include "SWUPDATE.h"

namespace {

// Shorthand for the one shared configuration. Computers, consoles, extenders and ports are
// numbered from 1 with 0 for none, while the arrays start at 0; the helpers below do the
// subtraction.
CfgRecord* const r = &cfgData;

bool cpuOk(int cpu) { return cpu >= 1 && cpu <= CFG_CPU_MAX; }
bool conOk(int con) { return con >= 1 && con <= CFG_CON_MAX; }
bool extOk(uint32_t e) { return e >= 1 && e <= static_cast<uint32_t>(CFG_EXT_MAX); }
bool portOk(int port) { return port >= 1 && port <= CFG_PORT_MAX; }
// A console's slot word holds two extender numbers: its own in the low half and a linked one in
// the high half. 0x00050003 means own extender 3, linked extender 5.
uint32_t low(uint32_t v) { return v & 0xFFFF; }
uint32_t high(uint32_t v) { return v >> 16; }
// Link 2 gives 1 and any other value gives 2.
int otherLink(int link) { return link == 2 ? 1 : 2; }
// This accessor and the two after it do not check their number; test it with cpuOk, conOk or
// portOk first.
CfgCpuRecord& cpuAt(int cpu) { return r->cpu[cpu - 1]; }
CfgConRecord& conAt(int con) { return r->con[con - 1]; }
CfgPortRecord& portAt(int port) { return r->port[port - 1]; }
// Includes the range check, so a port of 0 from a failed lookup simply counts as not connected.
bool connected(int port) { return portOk(port) && uint32_t(portAt(port).input) != 0; }
void sendCpu(int cpu) { swUpdateCpuData(cpu - 1, 1); }
void sendCon(int con) { swUpdateConData(con - 1, 1); }

// The extender of a computer's or console's slot (console: low half), when
// the record owns it.
CfgExtRecord* cpuExt(int cpu, int slot) {
    const uint32_t e = cpuAt(cpu).ext[slot];
    // The extender must also name this computer as its owner. A slot that still holds the number
    // of an extender now owned by another gives null.
    if (!extOk(e) || uint32_t(r->ext[e - 1].owner) != static_cast<uint32_t>(cpu)) return nullptr;
    return &r->ext[e - 1];
}
// Gives the number instead of the record, 0 for none, because the cfg lookups for console ports
// take the number.
int conExtIndex(int con, int slot) {
    const uint32_t e = low(conAt(con).ext[slot]);
    if (!extOk(e) || uint32_t(r->ext[e - 1].owner) != static_cast<uint32_t>(con)) return 0;
    return static_cast<int>(e);
}
CfgExtRecord* extAt(int e) { return e > 0 ? &r->ext[e - 1] : nullptr; }
int conPort(int conExt, int link) { return conExt ? cfgGetConPort(r, extAt(conExt), link) : 0; }

// Computer port for the video of a console extender's link: the computer
// extender's port on the link or its other one, never the one already
// feeding the console extender's other link, inside the console's matrix
// when it can.
int cpuPortForCon(const CfgExtRecord* cpuExtRec, int conExt, int link) {
    if (cpuExtRec == nullptr || conExt == 0) return 0;
    const int shown = cfgGetConCpuPort(r, conExt, otherLink(link));
    const CfgMatRecord* mat = cfgGetMatFromPort(r, conPort(conExt, link), CFG_PORT_EXTENDER);
    return cfgGetGridCpuPortNotConnected(r, cpuExtRec, shown, link, mat);
}

// Computer port for keyboard and mouse: the one the console extender's link
// shows, when it is a port of the computer extender.
int cpuPortShown(const CfgExtRecord* cpuExtRec, int conExt, int link) {
    if (cpuExtRec == nullptr || conExt == 0) return 0;
    // The port comes from the video already shown on this link, so keyboard and mouse end at the
    // same computer port as the picture. Without video the result is 0 and the slot is skipped.
    const int shown = cfgGetConCpuPort(r, conExt, link);
    if (shown == 0) return 0;
    const uint32_t s = static_cast<uint32_t>(shown);
    return s == uint32_t(cpuExtRec->port) || s == uint32_t(cpuExtRec->port2) ? shown : 0;
}

bool hasUsbPath(const CfgExtRecord* e) {
    // Both marks are needed, and a null extender is allowed, so callers need no test of their own.
    return e != nullptr && (uint32_t(e->flags) & CFG_EXT_FIXED) && (uint32_t(e->type) & CFG_TYPE_USB);
}

// The routes tried by one executor: it fails when routes were tried and
// none was found.
struct Routes {
    int tried = 0;
    int found = 0;
    // One route found is enough: 4 tried and 1 found is no failure. Nothing tried is no failure
    // either, so a connection whose slots were all skipped by the rules is still recorded.
    bool failed() const { return tried > 0 && found == 0; }
    bool count(int hops) {
        ++tried;
        if (hops > 0) ++found;
        return hops > 0;
    }
};

// Keyboard and mouse of the computer port towards the console port.
bool routeCpu(Routes& routes, const char* fn, int cpuPort, int conPort) {
    if (routes.count(swSetGridCpuPort(cpuPort, conPort, nullptr, 0))) return true;
    logPrint(3, "%s(): CPUPORT=%i CONPORT=%i failed", fn, cpuPort, conPort);
    return false;
}
// Video of the computer port towards the console port.
bool routeCon(Routes& routes, const char* fn, int conPort, int cpuPort) {
    if (routes.count(swSetGridConPort(conPort, cpuPort, nullptr, 0))) return true;
    logPrint(3, "%s(): CONPORT=%i CPUPORT=%i failed", fn, conPort, cpuPort);
    return false;
}

// Makes the console the owner of the computer, and of the real computer behind it when the two
// differ, and sends each changed record on. The private mark is only ever added here; the
// disconnect clears it.
void takeOwner(int cpu, int real, int con, bool priv, bool setPrivate) {
    if (real != cpu) {
        CfgCpuRecord& rc = cpuAt(real);
        rc.ownerCon = static_cast<uint32_t>(con);
        if (setPrivate && priv) rc.flags = uint32_t(rc.flags) | CFG_CPU_PRIVATE;
        // A switch or remote computer is reached through a switch port, so the real record takes
        // over the one chosen by the computer that was asked for.
        if (uint32_t(rc.flags) & (CFG_CPU_SWITCH | CFG_CPU_REMOTE)) rc.switchPort = uint32_t(cpuAt(cpu).switchPort);
        sendCpu(real);
    }
    CfgCpuRecord& c = cpuAt(cpu);
    c.ownerCon = static_cast<uint32_t>(con);
    if (setPrivate && priv) c.flags = uint32_t(c.flags) | CFG_CPU_PRIVATE;
    sendCpu(cpu);
}

void setConCpu(int con, int cpu, int link) {
    // Each link has its own field, so connecting one link leaves the computer on the other as it
    // is.
    if (link == 1) conAt(con).cpu = static_cast<uint32_t>(cpu);
    if (link == 2) conAt(con).cpu2 = static_cast<uint32_t>(cpu);
    sendCon(con);
}

// Releases a port in one direction, with the USB port feeding it released
// in the other direction first.
void releaseWithUsb(const CfgExtRecord* e, int port, bool cpuDirection) {
    if (hasUsbPath(e)) {
        // Looked up before the port itself is released, while its connection is still in place.
        const int feed = cfgPortOutput(r, port);
        if (portOk(feed) && cfgPortIsUsbPort(r, feed) && connected(feed)) {
            if (cpuDirection) swClearGridConPort(feed);
            else swClearGridCpuPort(feed);
        }
    }
    if (cpuDirection) swClearGridCpuPort(port);
    else swClearGridConPort(port);
}

}  // namespace

// Full access: routes keyboard, mouse and video for each usable slot, then records the owner and
// the console's computer. Numbers out of range return 0 like a success, so the result only tells
// of failed routes.
int swConnectGridCpuCon(int cpu, int con, int priv, int link) {
    const char* fn = "swConnectGridCpuCon";
    logPrint(2, "%s(): CPU=%i CON=%i MODE=%02x", fn, static_cast<int>(cfgIDFromCpu(r, cpu)),
             static_cast<int>(cfgIDFromCon(r, con)), priv);
    if (!cpuOk(cpu) || !conOk(con)) return 0;
    logPrint(0, "%s(): RDZ=%i", fn, cfgConWithRedundancy(r, con));
    CfgConRecord& k = conAt(con);
    if (priv) k.flags = uint32_t(k.flags) | CFG_CON_PRIVATE;
    else k.flags = uint32_t(k.flags) & ~CFG_CON_PRIVATE;
    // The extenders belong to the real computer, so the ports are searched there, while the
    // console's record later keeps the number that was asked for.
    const int real = cfgCpuFromCpu(r, cpu);
    if (!cpuOk(real)) return 0;
    Routes routes;
    for (int s = 0; s < 8; ++s) {
        const int ce = conExtIndex(con, s);
        const CfgExtRecord* fe = cpuExt(real, s);
        const int kp = conPort(ce, link);
        const int cp = cpuPortForCon(fe, ce, link);
        // One check covers both directions; a slot it refuses counts as not tried.
        if (cp == 0 || kp == 0 || !cfgCanConnectCpuCon(r, cp, kp)) continue;
        logPrint(0, "%s(): CPUPORT=%i CONPORT=%i", fn, cp, kp);
        // The result is not tested here because Routes has counted it; the video is tried even
        // when this direction failed.
        routeCpu(routes, fn, cp, kp);
        logPrint(0, "%s(): CONPORT=%i CPUPORT=%i", fn, kp, cp);
        // A console slot with a linked extender beyond the computer's extender count keeps the
        // picture of that link. With extCount 2, the third slot (s = 2) gives 3 > 2 and leaves its
        // video alone, although its keyboard and mouse were already routed.
        if (high(k.ext[s]) != 0 && static_cast<uint32_t>(s + 1) > uint32_t(cpuAt(real).extCount)) continue;
        // Once the computer's video is routed, the link to the other extender is dropped by
        // keeping only the low half.
        if (routeCon(routes, fn, kp, cp)) k.ext[s] = low(k.ext[s]);
    }
    // Must come before the records are written, so that a failed connection changes neither the
    // owner nor the console's computer.
    if (routes.failed()) return SW_GRID_EXEC_FAILED;
    takeOwner(cpu, real, con, priv != 0, true);
    setConCpu(con, cpu, link);
    return 0;
}

// Keyboard and mouse only, for a console that already shows the computer: cpuPortShown finds ports
// only where video is present. If no slot has a suitable port, nothing is tried and the owner is
// still recorded.
int swConnectGridCpu(int cpu, int con, int link) {
    const char* fn = "swConnectGridCpu";
    logPrint(2, "%s(): CPU=%i CON=%i", fn, static_cast<int>(cfgIDFromCpu(r, cpu)), static_cast<int>(cfgIDFromCon(r, con)));
    if (!cpuOk(cpu) || !conOk(con)) return 0;
    const int real = cfgCpuFromCpu(r, cpu);
    if (!cpuOk(real)) return 0;
    Routes routes;
    for (int s = 0; s < 8; ++s) {
        const int ce = conExtIndex(con, s);
        const int cp = cpuPortShown(cpuExt(real, s), ce, link);
        const int kp = conPort(ce, link);
        if (cp == 0 || kp == 0 || !cfgCanConnectCpu(r, cp, kp)) continue;
        logPrint(0, "%s(): CPUPORT=%i CONPORT=%i", fn, cp, kp);
        routeCpu(routes, fn, cp, kp);
    }
    if (routes.failed()) return SW_GRID_EXEC_FAILED;
    // The private mark stays as it is, because this connection is made without a mode of its own.
    takeOwner(cpu, real, con, false, false);
    return 0;
}

// Restores missing keyboard and mouse routes after swConnectGridCpu or swConnectGridCpuCon. The
// owner is not touched, so it may be called again for a connection that stands.
int swRefreshGridCpu(int cpu, int con, int link) {
    const char* fn = "swRefreshGridCpu";
    logPrint(2, "%s(): CPU=%i CON=%i KVM=%i", fn, static_cast<int>(cfgIDFromCpu(r, cpu)),
             static_cast<int>(cfgIDFromCon(r, con)), link);
    if (!cpuOk(cpu) || !conOk(con)) return 0;
    const int real = cfgCpuFromCpu(r, cpu);
    if (!cpuOk(real)) return 0;
    Routes routes;
    for (int s = 0; s < 8; ++s) {
        const int ce = conExtIndex(con, s);
        const int cp = cpuPortShown(cpuExt(real, s), ce, link);
        const int kp = conPort(ce, link);
        // A computer port that already has an input is skipped, so working routes are not set up
        // anew.
        if (cp == 0 || kp == 0 || connected(cp) || !cfgCanConnectCpu(r, cp, kp)) continue;
        logPrint(0, "%s(): CPUPORT=%i CONPORT=%i", fn, cp, kp);
        routeCpu(routes, fn, cp, kp);
    }
    return routes.failed() ? SW_GRID_EXEC_FAILED : 0;
}

// Takes keyboard and mouse away from the computer's owner. The video routes stay, except those to
// USB ports that releaseWithUsb releases along with them.
int swDisconnectGridCpu(int cpu) {
    logPrint(2, "swDisconnectGridCpu(): CPU=%i", static_cast<int>(cfgIDFromCpu(r, cpu)));
    if (!cpuOk(cpu)) return 0;
    const int real = cfgCpuFromCpu(r, cpu);
    if (!cpuOk(real)) return 0;
    CfgCpuRecord& c = cpuAt(cpu);
    // The routes belong to the real computer and are released only if both records name the same
    // owner. If console 4 owns the virtual computer and console 7 the real one, the routes of
    // console 7 stay and only the virtual record is cleared.
    if (uint32_t(cpuAt(real).ownerCon) == uint32_t(c.ownerCon)) {
        for (int s = 0; s < 8; ++s) {
            const CfgExtRecord* e = cpuExt(real, s);
            if (e == nullptr) continue;
            // Both links are walked, since the call does not say on which one the connection was
            // made.
            for (int link = 1; link <= 2; ++link) {
                const int port = cfgGetCpuPortAvailable(r, e, link);
                if (!connected(port)) continue;
                logPrint(0, "swDisconnectGridCpu(): CPUPORT=%i", port);
                releaseWithUsb(e, port, true);
            }
        }
        if (real != cpu) {
            CfgCpuRecord& rc = cpuAt(real);
            rc.ownerCon = 0;
            rc.flags = uint32_t(rc.flags) & ~CFG_CPU_PRIVATE;
            sendCpu(real);
        }
    }
    // Done in either case, so the computer is free afterwards even if no route was released.
    c.ownerCon = 0;
    c.flags = uint32_t(c.flags) & ~CFG_CPU_PRIVATE;
    sendCpu(cpu);
    return 0;
}

// Like swDisconnectGridCpu, but only for extenders with a USB path and only on link 1. Owner and
// private mark are kept.
int swDisconnectGridCpuUsb(int cpu) {
    logPrint(2, "swDisconnectGridCpuUsb(): CPU=%i", static_cast<int>(cfgIDFromCpu(r, cpu)));
    if (!cpuOk(cpu)) return 0;
    const int real = cfgCpuFromCpu(r, cpu);
    if (!cpuOk(real)) return 0;
    for (int s = 0; s < 8; ++s) {
        const CfgExtRecord* e = cpuExt(real, s);
        if (!hasUsbPath(e)) continue;
        const int port = cfgGetCpuPort(r, e, 1);
        if (connected(port)) releaseWithUsb(e, port, true);
    }
    return 0;
}

// Video only. With record 0 the routes are set without changing which computer the console is said
// to show; otherwise that is recorded as well.
int swConnectGridCon(int con, int cpu, int record, int link) {
    const char* fn = "swConnectGridCon";
    logPrint(2, "%s(): CON=%i CPU=%i", fn, static_cast<int>(cfgIDFromCon(r, con)), static_cast<int>(cfgIDFromCpu(r, cpu)));
    if (!cpuOk(cpu) || !conOk(con)) return 0;
    logPrint(0, "%s(): RDZ=%i", fn, cfgConWithRedundancy(r, con));
    const int real = cfgCpuFromCpu(r, cpu);
    if (!cpuOk(real)) return 0;
    CfgConRecord& k = conAt(con);
    Routes routes;
    for (int s = 0; s < 8; ++s) {
        const int ce = conExtIndex(con, s);
        const int kp = conPort(ce, link);
        const int cp = cpuPortForCon(cpuExt(real, s), ce, link);
        if (kp == 0 || cp == 0 || !cfgCanConnectCon(r, kp, cp)) continue;
        logPrint(0, "%s(): CONPORT=%i CPUPORT=%i", fn, kp, cp);
        if (high(k.ext[s]) != 0 && static_cast<uint32_t>(s + 1) > uint32_t(cpuAt(real).extCount)) continue;
        // Goes on only if the video was routed and the slot has a linked extender, whose half is
        // then cleared.
        if (!routeCon(routes, fn, kp, cp) || high(k.ext[s]) == 0) continue;
        k.ext[s] = low(k.ext[s]);
        // With record 0 the method ends without setConCpu, so the changed slot must be sent at
        // once. Otherwise setConCpu sends the whole record at the end.
        if (record == 0) sendCon(con);
    }
    if (record == 0) return routes.failed() ? SW_GRID_EXEC_FAILED : 0;
    if (routes.failed()) return SW_GRID_EXEC_FAILED;
    if (real != cpu && (uint32_t(cpuAt(real).flags) & (CFG_CPU_SWITCH | CFG_CPU_REMOTE))) {
        cpuAt(real).switchPort = uint32_t(cpuAt(cpu).switchPort);
        sendCpu(real);
    }
    setConCpu(con, cpu, link);
    return 0;
}

// Restores the missing video of a console, slot by slot, and leaves ports that still have an input
// untouched.
int swRefreshGridCon(int con, int cpu, int link) {
    const char* fn = "swRefreshGridCon";
    logPrint(2, "%s(): CON=%i CPU=%i KVM=%i", fn, static_cast<int>(cfgIDFromCon(r, con)),
             static_cast<int>(cfgIDFromCpu(r, cpu)), link);
    if (!cpuOk(cpu) || !conOk(con)) return 0;
    const int real = cfgCpuFromCpu(r, cpu);
    if (!cpuOk(real)) return 0;
    Routes routes;
    int handled = 0;
    for (int s = 0; s < 8; ++s) {
        const int ce = conExtIndex(con, s);
        const int kp = conPort(ce, link);
        const int cp = cpuPortForCon(cpuExt(real, s), ce, link);
        if (kp == 0 || cp == 0 || connected(kp) || !cfgCanConnectCon(r, kp, cp)) continue;
        logPrint(0, "%s(): CONPORT=%i CPUPORT=%i", fn, kp, cp);
        // Counted before the extender check, so a slot that needs no new route still leads to the
        // console's computer being recorded below.
        ++handled;
        if (!cfgCheckExtConnection(r, ce, link)) routeCon(routes, fn, kp, cp);
    }
    if (routes.failed()) return SW_GRID_EXEC_FAILED;
    // If no slot had work to do, the record is neither changed nor sent.
    if (handled > 0) setConCpu(con, cpu, link);
    return 0;
}

// Releases the video of both links of a console. With clear 0 it keeps cpu and cpu2, and the
// record is not sent from here.
int swDisconnectGridCon(int con, int clear) {
    logPrint(2, "swDisconnectGridCon(): CON=%i", static_cast<int>(cfgIDFromCon(r, con)));
    if (!conOk(con)) return 0;
    CfgConRecord& k = conAt(con);
    k.flags = uint32_t(k.flags) & ~(CFG_CON_PRIVATE | CFG_CON_VIDEO);
    for (int s = 0; s < 8; ++s) {
        const int ce = conExtIndex(con, s);
        if (ce == 0) continue;
        const uint32_t linked = high(k.ext[s]);
        for (int link = 1; link <= 2; ++link) {
            const int port = conPort(ce, link);
            if (!connected(port)) continue;
            // Left alone: the port fed through the slot's extender switch.
            const int feeder = cfgCpuFromPort(r, cfgGetConCpuPort(r, ce, link));
            // Example: the slot word 0x00050003 links extender 5. If extender 5 is owned by
            // computer 9 and the port is fed by computer 9, the port is skipped, so the linked
            // picture stays.
            if (extOk(linked) && feeder != 0 && uint32_t(r->ext[linked - 1].owner) == static_cast<uint32_t>(feeder))
                continue;
            // The console side is released with false, so a USB port fed by this one is cleared in
            // the computer direction first.
            releaseWithUsb(extAt(ce), port, false);
        }
    }
    if (clear) {
        k.cpu = 0;
        k.cpu2 = 0;
        sendCon(con);
    }
    return 0;
}

// Joins two extenders directly, with no computer or console record involved. Unlike the executors
// above it returns 1 for bad numbers, refused pairs and failed routes, and 0 only when the route
// was set. Inside it, cpuExt is the parameter and hides the helper of that name.
int swConnectGridConExt(int conExt, int cpuExt, int link) {
    if (!extOk(static_cast<uint32_t>(conExt)) || !extOk(static_cast<uint32_t>(cpuExt))) return 1;
    const int kp = cfgGetConPort(r, extAt(conExt), link);
    const int cp = cfgGetCpuPort(r, extAt(cpuExt), link);
    if (!portOk(kp) || !portOk(cp) || !cfgCanConnectCon(r, kp, cp)) return 1;
    Routes routes;
    return routeCon(routes, "swConnectGridConExt", kp, cp) ? 0 : 1;
}

// Refreshes one slot, counted from 1 here and from 0 in the records. The computer's own extender
// is used without looking up a real computer behind it. The result is 0 even if a route fails; the
// failure is only logged.
int swRefreshGridConExt(int con, int cpu, int slot, int link) {
    const char* fn = "swRefreshGridConExt";
    logPrint(1, "%s(): CON=%i-%i CPU=%i-%i", fn, static_cast<int>(cfgIDFromCon(r, con)), slot,
             static_cast<int>(cfgIDFromCpu(r, cpu)), slot);
    if (!cpuOk(cpu) || !conOk(con) || slot < 1 || slot > 8) return 0;
    const int ce = conExtIndex(con, slot - 1);
    const int kp = conPort(ce, link);
    const int cp = cpuPortForCon(cpuExt(cpu, slot - 1), ce, link);
    if (!portOk(kp) || !portOk(cp)) return 0;
    Routes routes;
    if (cfgCanConnectCon(r, kp, cp)) routeCon(routes, fn, kp, cp);
    // Keyboard and mouse follow only if this console owns the computer; one that merely watches
    // gets video alone.
    if (uint32_t(cpuAt(cpu).ownerCon) == static_cast<uint32_t>(con) && cfgCanConnectCpu(r, cp, kp))
        routeCpu(routes, fn, cp, kp);
    return 0;
}

// Returns 0 if at least one link was released, and 1 for a bad number or when neither link was
// connected.
int swDisconnectGridConExt(int conExt) {
    if (!extOk(static_cast<uint32_t>(conExt))) return 1;
    int result = 1;
    for (int link = 1; link <= 2; ++link) {
        const int port = cfgGetConPort(r, extAt(conExt), link);
        if (!connected(port)) continue;
        swClearGridConPort(port);
        result = 0;
    }
    return result;
}

// Tells whether a grid line is usable, without changing any record. Both ends must be marked as
// grid ports and name each other: port 12 naming 140 and port 140 naming 12 gives 1, while a
// one-sided entry gives 0.
int swPowerUpGridPort(int port) {
    if (!portOk(port) || !(uint32_t(portAt(port).flags) & CFG_PORT_GRID)) return 0;
    // On a grid port this field holds the number of the port at the far end of the line.
    const int far = static_cast<int>(uint32_t(portAt(port).extType));
    if (!portOk(far) || !(uint32_t(portAt(far).flags) & CFG_PORT_GRID) ||
        static_cast<int>(uint32_t(portAt(far).extType)) != port)
        return 0;
    logPrint(2, "swPowerUpGridPort(): grid line available %i-%i", port, far);
    return 1;
}

int swPowerDownGridPort(int port) { return swClearGridPort(0, port); }

namespace {

uint32_t kindOf(int port) { return uint32_t(portAt(port).flags) & CFG_PORT_KIND; }
int extOfPort(int port) { return static_cast<int>(uint32_t(portAt(port).ext)); }

// The slot of a console whose own extender is ext, -1 none.
int conSlotOf(int con, int ext) {
    for (int s = 0; s < 8; ++s)
        if (ext != 0 && static_cast<int>(low(conAt(con).ext[s])) == ext) return s;
    return -1;
}
// Compares the whole word, since a computer's slot holds one extender number and no linked half.
int cpuSlotOf(int cpu, int ext) {
    for (int s = 0; s < 8; ++s)
        if (ext != 0 && static_cast<int>(uint32_t(cpuAt(cpu).ext[s])) == ext) return s;
    return -1;
}

// A console shows the computer: directly, through a switch or remote CPU,
// or through one of the computer's virtual CPUs.
bool showsComputer(int con, int cpu) {
    // This lookup takes the console counted from 0 but the computer counted from 1.
    if (cfgIsCpuFromCon(r, con - 1, cpu)) return true;
    for (uint32_t shown : {uint32_t(conAt(con).cpu), uint32_t(conAt(con).cpu2)}) {
        const int v = static_cast<int>(shown);
        if (cpuOk(v) && (uint32_t(cpuAt(v).flags) & CFG_CPU_VIRTUAL) && static_cast<int>(uint32_t(cpuAt(v).realCpu)) == cpu)
            return true;
    }
    return false;
}

// Brings back the connections of a console port: it settles which computer to show, sets its
// video, adds keyboard and mouse if the console owns that computer, and finally routes a linked
// extender. Failed routes are logged and not reported to the caller.
void connectConsolePort(const char* fn, int port, int con, int link, const CfgMatRecord* mat) {
    CfgConRecord& k = conAt(con);
    int restore = 0;
    const int vcon = static_cast<int>(uint32_t(k.vCon));
    // A console assigned to a virtual console takes over the computer that one shows on its first
    // link.
    if (conOk(vcon) && vcon != con && conAt(vcon).cpu != 0) {
        const uint32_t v = conAt(vcon).cpu;
        if (cfgConWithRedundancy(r, con) != 0) {
            const uint32_t other = link == 1 ? uint32_t(k.cpu2) : uint32_t(k.cpu);
            // With redundancy the link follows the other link if that shows something else. For v
            // = 7 on link 1, a cpu2 of 0 or 7 gives 7, but a cpu2 of 9 gives 9.
            const uint32_t value = other == 0 || other == v ? v : other;
            if (link == 1) k.cpu = value;
            else k.cpu2 = value;
        } else if (link == 1 && k.cpu2 == 0) {
            // Without redundancy the computer is entered on this link only if the other link is
            // empty, so the two fields are not both filled from the virtual console.
            k.cpu = v;
        } else if (link == 2 && k.cpu == 0) {
            k.cpu2 = v;
        }
        sendCon(con);
        restore = static_cast<int>(v);
    }
    // No computer came from a virtual console, so the one recorded for this link is restored.
    if (restore == 0) restore = static_cast<int>(link == 1 ? uint32_t(k.cpu) : uint32_t(k.cpu2));
    const int ext = extOfPort(port);
    const int slot = conSlotOf(con, ext);
    if (slot < 0) return;
    Routes routes;
    const int target = cpuOk(restore) ? cfgCpuFromCpu(r, restore) : 0;
    if (cpuOk(target)) {
        const CfgExtRecord* fe = cpuExt(target, slot);
        // Excludes the computer port that already feeds the console's other link, so that the two
        // links do not hang on the same port.
        const int cp = fe ? cfgGetGridCpuPortNotConnected(r, fe, cfgGetConCpuPort(r, ext, otherLink(link)), link, mat) : 0;
        if (portOk(cp) && cfgCanConnectPort(r, port, cp)) {
            logPrint(0, "%s(): CONPORT=%i CPUPORT=%i", fn, port, cp);
            routeCon(routes, fn, port, cp);
        }
        // The owner is read from the computer the console selected, not from the real one behind
        // it, whose port is used.
        if (portOk(cp) && static_cast<int>(uint32_t(cpuAt(restore).ownerCon)) == con && cfgCanConnectPort(r, cp, port)) {
            logPrint(0, "%s(): CPUPORT=%i CONPORT=%i", fn, cp, port);
            routeCpu(routes, fn, cp, port);
        }
    }
    // The slot's linked extender is handled last and on its own, even if no computer was to be
    // restored. It is routed only if its port is of the same kind as the console port.
    const uint32_t linked = high(k.ext[slot]);
    if (extOk(linked) && (uint32_t(r->ext[linked - 1].type) & 0x120001)) {
        const int cp = cfgGetCpuPort(r, &r->ext[linked - 1], link);
        if (portOk(cp) && kindOf(cp) == kindOf(port)) routeCon(routes, fn, port, cp);
    }
}

// Counterpart for a computer port: keyboard and mouse go to the owner first, then the video goes
// to every console that shows the computer or has this extender linked in a slot.
void connectComputerPort(const char* fn, int port, int cpu, int link, const CfgMatRecord* mat) {
    const int ext = extOfPort(port);
    const int slot = cpuSlotOf(cpu, ext);
    Routes routes;
    const int owner = static_cast<int>(uint32_t(cpuAt(cpu).ownerCon));
    // The owner must still show this computer; otherwise its keyboard and mouse are not restored.
    if (conOk(owner) && slot >= 0 && cfgIsCpuFromCon(r, owner - 1, cpu)) {
        const int ce = conExtIndex(owner, slot);
        const int kp = ce ? cfgGetGridConPortFree(r, extAt(ce), link, mat) : 0;
        if (portOk(kp) && cfgCanConnectPort(r, port, kp)) {
            logPrint(0, "%s(): CPUPORT=%i CONPORT=%i", fn, port, kp);
            routeCpu(routes, fn, port, kp);
        }
    }
    for (int con = 1; con <= CFG_CON_MAX; ++con) {
        if (!(uint32_t(conAt(con).flags) & CFG_FLAG_USED)) continue;
        if (showsComputer(con, cpu)) {
            // Without a slot for the extender there is no matching console extender to route to.
            if (slot < 0) continue;
            const int ce = conExtIndex(con, slot);
            const int kp = ce ? cfgGetGridConPortFree(r, extAt(ce), link, mat) : 0;
            if (portOk(kp) && cfgCanConnectPort(r, kp, port)) {
                logPrint(0, "%s(): CONPORT=%i CPUPORT=%i", fn, kp, port);
                routeCon(routes, fn, kp, port);
            }
            continue;
        }
        if (!extOk(static_cast<uint32_t>(ext))) continue;
        for (int s = 0; s < 8; ++s) {
            const uint32_t own = low(conAt(con).ext[s]);
            // For consoles that do not show the computer, only the high half of a slot can lead
            // here: with extender 5 on this port, the word 0x00050003 means video for the
            // console's extender 3.
            if (high(conAt(con).ext[s]) != static_cast<uint32_t>(ext) || !extOk(own)) continue;
            if (!(uint32_t(r->ext[own - 1].type) & 0x10012)) continue;
            const int kp = cfgGetConPort(r, &r->ext[own - 1], link);
            if (portOk(kp) && kindOf(kp) == kindOf(port)) routeCon(routes, fn, kp, port);
        }
    }
}

}  // namespace

// Restores what the records say should run over a port, for instance after it became available. It
// returns 0 in every case; failed routes appear only in the log.
int swConnectGridPort(int port) {
    const char* fn = "swConnectGridPort";
    logPrint(2, "%s(): PORT=%i", fn, port);
    if (!portOk(port)) return 0;
    const int link = (uint32_t(portAt(port).flags) & CFG_PORT_LINK2) ? 2 : 1;
    const int cpu = cfgCpuFromPort(r, port);
    const int con = cfgConFromPort(r, port);
    const CfgMatRecord* mat = cfgGetMatFromPort(r, port, CFG_PORT_EXTENDER);
    // The computer side is tried first, so the console side is handled only if the port belongs to
    // no computer.
    if (cpuOk(cpu)) connectComputerPort(fn, port, cpu, link, mat);
    else if (conOk(con)) connectConsolePort(fn, port, con, link, mat);
    return 0;
}

// Releases the routes over a port in both directions and leaves the owner and the consoles'
// computer fields as they are, so swConnectGridPort can restore the connections from them.
int swDisconnectGridPort(int port) {
    logPrint(2, "swDisconnectGridPort(): PORT=%i", port);
    if (!portOk(port)) return 0;
    const int link = (uint32_t(portAt(port).flags) & CFG_PORT_LINK2) ? 2 : 1;
    const int cpu = cfgCpuFromPort(r, port);
    const int con = cfgConFromPort(r, port);
    if (cpuOk(cpu)) {
        swClearGridCpuPort(port);
        const int ext = extOfPort(port);
        const int slot = cpuSlotOf(cpu, ext);
        for (int k = 1; k <= CFG_CON_MAX; ++k) {
            if (!(uint32_t(conAt(k).flags) & CFG_FLAG_USED)) continue;
            if (showsComputer(k, cpu)) {
                const int ce = slot >= 0 ? conExtIndex(k, slot) : 0;
                // Asks for the console port connected to exactly this computer port, so a console
                // fed through the computer's other port keeps its picture.
                const int kp = ce ? cfgGetGridConPortConnected(r, extAt(ce), port) : 0;
                if (portOk(kp)) swClearGridConPort(kp);
                continue;
            }
            if (!extOk(static_cast<uint32_t>(ext))) continue;
            for (int s = 0; s < 8; ++s) {
                const uint32_t own = low(conAt(k).ext[s]);
                // The same search for linked extenders as in connectComputerPort, so what was
                // routed there is found again here.
                if (high(conAt(k).ext[s]) != static_cast<uint32_t>(ext) || !extOk(own)) continue;
                if (!(uint32_t(r->ext[own - 1].type) & 0x10012)) continue;
                const int kp = cfgGetConPort(r, &r->ext[own - 1], link);
                if (connected(kp)) swClearGridConPort(kp);
            }
        }
    } else if (conOk(con)) {
        const int shown = static_cast<int>(link == 1 ? uint32_t(conAt(con).cpu) : uint32_t(conAt(con).cpu2));
        // Keyboard and mouse are released only if this console owns the computer; otherwise the
        // routes belong to another console.
        if (cpuOk(shown) && static_cast<int>(uint32_t(cpuAt(shown).ownerCon)) == con) {
            // The console port's input leads back to the computer port, so it must be read before
            // the video is cleared at the end of this branch.
            const int input = static_cast<int>(uint32_t(portAt(port).input));
            const int cp = cfgGetExtPortFromGridPort(r, input, 0);
            if (portOk(cp)) swClearGridCpuPort(cp);
        }
        swClearGridConPort(port);
    }
    return 0;
}
