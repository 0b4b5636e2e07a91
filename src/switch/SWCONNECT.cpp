// The connection executors: one decision of the switching logic carried out
// slot by slot on the crosspoint, with every changed port, computer and
// console record broadcast to the I/O boards at once.
#include "SWCONNECT.h"

#include "CFG.h"
#include "CFGINDEX.h"
#include "LOG.h"
#include "MS.h"
#include "SWUPDATE.h"

int32_t swConnectFailures = 0;

namespace {

CfgRecord* const r = &cfgData;

uint32_t low(uint32_t v) { return v & 0xFFFF; }
uint32_t high(uint32_t v) { return v >> 16; }

CfgCpuRecord& cpuAt(int cpu) { return r->cpu[cpu - 1]; }
CfgConRecord& conAt(int con) { return r->con[con - 1]; }
CfgPortRecord& portAt(int port) { return r->port[port - 1]; }

void sendCpu(int cpu) { swUpdateCpuData(cpu - 1, 1); }
void sendCon(int con) { swUpdateConData(con - 1, 1); }
void sendPort(int port) { swUpdatePortData(port - 1, 1); }

int otherLink(int link) { return link == 1 ? 2 : link == 2 ? 1 : 0; }

// The extender of a computer's slot, when the computer owns it.
const CfgExtRecord* cpuExt(int cpu, int slot) {
    const uint32_t e = cpuAt(cpu).ext[slot];
    if (!extOk(e) || r->ext[e - 1].owner != static_cast<uint32_t>(cpu)) return nullptr;
    return &r->ext[e - 1];
}

// The console extender of a console's slot (low half), when the console owns it.
int conExtIndex(int con, int slot) {
    const uint32_t e = low(conAt(con).ext[slot]);
    if (!extOk(e) || r->ext[e - 1].owner != static_cast<uint32_t>(con)) return 0;
    return static_cast<int>(e);
}

// Computer port of a computer extender for a console connection on the link:
// its port on the link unless that is the computer port the console extender
// already shows on its other link, else its other port.
int cpuPortForCon(const CfgExtRecord* cpuExtRec, int conExt, int link) {
    const int other = otherLink(link);
    if (cpuExtRec == nullptr || other == 0) return 0;
    const int shown = cfgGetConCpuPort(r, conExt, other);
    return cfgGetCpuPortNotConnected(r, cpuExtRec, shown, link);
}

// Computer port for a computer-side connection: the one the console
// extender's link shows, when it belongs to the computer extender.
int cpuPortShown(const CfgExtRecord* cpuExtRec, int conExt, int link) {
    if (cpuExtRec == nullptr || conExt == 0) return 0;
    const int shown = cfgGetConCpuPort(r, conExt, link);
    if (shown == 0) return 0;
    const uint32_t s = static_cast<uint32_t>(shown);
    return s == cpuExtRec->port || s == cpuExtRec->port2 ? shown : 0;
}

int conPort(int conExt, int link) { return conExt ? cfgGetConPort(r, &r->ext[conExt - 1], link) : 0; }

// The computer whose extenders carry a connection of computer cpu and
// console con (a virtual computer's real one); 0 when either index is
// outside its table or the computer has no such computer.
int pairReal(int cpu, int con) {
    if (!cpuOk(cpu) || !conOk(con)) return 0;
    return cfgCpuFromCpu(r, cpu);
}

// What a port record becomes when the driver refuses an output by design.
enum OnRefusal { KEEP_INPUT, RECORD_ZERO };

// Result of one output change.
enum SetResult { SET_DONE = 0, SET_REFUSED = 1, SET_FAILED = 3 };

// Sets output port out to the signal of port in (0: off) and records it. A
// refusal of the driver records what the caller's rule says; a failed chip
// write leaves the record as it was, since the crosspoint kept its old state.
SetResult setOutput(const char* fn, int out, int in, OnRefusal refusal) {
    const int rc = msSetOutputPort(out, in);
    if (rc == 0) {
        portAt(out).input = static_cast<uint32_t>(in);
        sendPort(out);
        return SET_DONE;
    }
    if (rc == 1) {
        if (refusal == RECORD_ZERO) {
            portAt(out).input = 0;
            sendPort(out);
        }
        return SET_REFUSED;
    }
    ++swConnectFailures;
    logPrint(4, "%s(): OUT=%i IN=%i crosspoint write failed", fn, out, in);
    return SET_FAILED;
}

// Switches a port's output off; with a USB extender on the port the port it
// took its signal from is switched off too when that is a USB port that
// outputs something. True when the output was switched off.
bool switchOff(const char* fn, int port) {
    const int before = static_cast<int>(uint32_t(portAt(port).input));
    if (setOutput(fn, port, 0, KEEP_INPUT) != SET_DONE) return false;
    if (cfgPortIsUsbPort(r, port) && portOk(before) && cfgPortIsUsbPort(r, before) && portAt(before).input != 0)
        setOutput(fn, before, 0, KEEP_INPUT);
    return true;
}

// The records of a real computer standing for the requested one take the
// owner, and a KVM switch or remote host the port of the requested computer.
void takeOwner(int cpu, int real, int con, bool priv) {
    if (real != cpu) {
        CfgCpuRecord& rc = cpuAt(real);
        rc.ownerCon = static_cast<uint32_t>(con);
        if (priv) rc.flags |= CFG_CPU_PRIVATE;
        if (rc.flags & (CFG_CPU_SWITCH | CFG_CPU_REMOTE)) rc.switchPort = uint32_t(cpuAt(cpu).switchPort);
        sendCpu(real);
    }
    CfgCpuRecord& c = cpuAt(cpu);
    c.ownerCon = static_cast<uint32_t>(con);
    if (priv) c.flags |= CFG_CPU_PRIVATE;
    sendCpu(cpu);
}

void setConCpu(int con, int cpu, int link) {
    if (link == 1) conAt(con).cpu = static_cast<uint32_t>(cpu);
    if (link == 2) conAt(con).cpu2 = static_cast<uint32_t>(cpu);
    sendCon(con);
}

// A slot whose extender link went gets the console's own connections again.
void refreshSlot(int con, int slot) {
    const CfgConRecord& k = conAt(con);
    if (k.cpu != 0) swRefreshConExt(con, static_cast<int>(uint32_t(k.cpu)), slot, 1);
    if (k.cpu2 != 0) swRefreshConExt(con, static_cast<int>(uint32_t(k.cpu2)), slot, 2);
}

int resultSince(int32_t failures) { return swConnectFailures != failures ? SW_CONNECT_FAILED : 0; }

// The outputs of one direction of one link: the records claim the link
// when one of them was set, or when none of them failed (nothing to set).
// Where every chip write failed the crosspoints hold no part of it.
struct Outputs {
    bool set = false;
    bool failed = false;
    void add(SetResult result) {
        if (result == SET_DONE) set = true;
        if (result == SET_FAILED) failed = true;
    }
    bool holds() const { return set || !failed; }
};

}  // namespace

int swConnectCpuCon(int cpu, int con, int priv, int link) {
    logPrint(1, "swConnectCpuCon(): CPU=%i CON=%i", static_cast<int>(cfgIDFromCpu(r, cpu)),
             static_cast<int>(cfgIDFromCon(r, con)));
    logPrint(0, "swConnectCpuCon(): RDZ=%i", cfgConWithRedundancy(r, con));
    if (!cpuOk(cpu)) return 0;
    const int real = cfgCpuFromCpu(r, cpu);
    if (!conOk(con)) return 0;
    const int32_t failures = swConnectFailures;
    CfgConRecord& k = conAt(con);
    if (priv) k.flags |= CFG_CON_PRIVATE;
    else k.flags &= ~CFG_CON_PRIVATE;
    if (real == 0) return 0;

    Outputs toCpu, toCon;
    for (int s = 0; s < 8; ++s) {
        const int conExt = conExtIndex(con, s);
        const int c = cpuPortForCon(cpuExt(real, s), conExt, link);
        const int n = conPort(conExt, link);
        const bool joined = cfgCanConnectCpuCon(r, c, n) != 0;
        if (c) {
            const int input = joined ? n : 0;
            logPrint(0, "swConnectCpuCon(): Cpu-Port=%i Con-Port=%i", c, input);
            toCpu.add(setOutput("swConnectCpuCon", c, input, KEEP_INPUT));
        }
        if (n) {
            const int input = joined ? c : 0;
            logPrint(0, "swConnectCpuCon(): Con-Port=%i Cpu-Port=%i", n, input);
            // A slot linked to another computer's extender keeps that link
            // where the computer has no extender of its own for it.
            if (high(k.ext[s]) != 0 && static_cast<uint32_t>(s + 1) > uint32_t(cpuAt(real).extCount)) continue;
            const SetResult set = setOutput("swConnectCpuCon", n, input, KEEP_INPUT);
            toCon.add(set);
            if (set == SET_DONE) k.ext[s] = low(k.ext[s]);
        }
    }
    if (toCpu.holds()) takeOwner(cpu, real, con, priv != 0);
    if (toCon.holds()) setConCpu(con, cpu, link);
    return resultSince(failures);
}

int swConnectCon(int con, int cpu, int update, int link) {
    logPrint(1, "swConnectCon(): CON=%i CPU=%i", static_cast<int>(cfgIDFromCon(r, con)),
             static_cast<int>(cfgIDFromCpu(r, cpu)));
    logPrint(0, "swConnectCon(): RDZ=%i", cfgConWithRedundancy(r, con));
    const int real = pairReal(cpu, con);
    if (real == 0) return 0;
    const int32_t failures = swConnectFailures;
    CfgConRecord& k = conAt(con);
    Outputs toCon;
    for (int s = 0; s < 8; ++s) {
        const int conExt = conExtIndex(con, s);
        const int n = conPort(conExt, link);
        if (!n) continue;
        const int c = cpuPortForCon(cpuExt(real, s), conExt, link);
        const int input = cfgCanConnectCon(r, n, c) ? c : 0;
        logPrint(0, "swConnectCon(): Con-Port=%i Cpu-Port=%i", n, input);
        if (high(k.ext[s]) != 0 && static_cast<uint32_t>(s + 1) > uint32_t(cpuAt(real).extCount)) continue;
        const SetResult set = setOutput("swConnectCon", n, input, RECORD_ZERO);
        toCon.add(set);
        // A port whose chip write failed still shows the linked extender:
        // the link stays with it.
        if (set == SET_FAILED || high(k.ext[s]) == 0) continue;
        k.ext[s] = low(k.ext[s]);
        if (!update) sendCon(con);
    }
    if (update && toCon.holds()) {
        if (real != cpu && (cpuAt(real).flags & (CFG_CPU_SWITCH | CFG_CPU_REMOTE))) {
            cpuAt(real).switchPort = uint32_t(cpuAt(cpu).switchPort);
            sendCpu(real);
        }
        setConCpu(con, cpu, link);
    }
    return resultSince(failures);
}

int swConnectCpu(int cpu, int con, int link) {
    logPrint(1, "swConnectCpu(): CPU=%i CON=%i", static_cast<int>(cfgIDFromCpu(r, cpu)),
             static_cast<int>(cfgIDFromCon(r, con)));
    const int real = pairReal(cpu, con);
    if (real == 0) return 0;
    const int32_t failures = swConnectFailures;
    bool carried = false;
    for (int s = 0; s < 8; ++s) {
        const int conExt = conExtIndex(con, s);
        const int c = cpuPortShown(cpuExt(real, s), conExt, link);
        if (!c) continue;
        const int n = conPort(conExt, link);
        const int input = cfgCanConnectCpu(r, c, n) ? n : 0;
        logPrint(0, "swConnectCpu(): Cpu-Port=%i Con-Port=%i", c, input);
        if (setOutput("swConnectCpu", c, input, RECORD_ZERO) == SET_DONE && input != 0) carried = true;
    }
    // Keyboard and mouse belong to the console only where a computer port
    // now takes the console's signal.
    if (carried) takeOwner(cpu, real, con, false);
    if (swConnectFailures != failures) return SW_CONNECT_FAILED;
    return carried ? 0 : SW_CONNECT_NO_PATH;
}

int swCpuPortShown(int cpu, int con, int link) {
    const int real = pairReal(cpu, con);
    if (real == 0) return 0;
    for (int s = 0; s < 8; ++s)
        if (cpuPortShown(cpuExt(real, s), conExtIndex(con, s), link) != 0) return 1;
    return 0;
}

int swRefreshCon(int con, int cpu, int link) {
    logPrint(1, "swRefreshCon(): CON=%i CPU=%i", static_cast<int>(cfgIDFromCon(r, con)),
             static_cast<int>(cfgIDFromCpu(r, cpu)));
    const int real = pairReal(cpu, con);
    if (real == 0) return 0;
    const int32_t failures = swConnectFailures;
    for (int s = 0; s < 8; ++s) {
        const int conExt = conExtIndex(con, s);
        const int n = conPort(conExt, link);
        if (!n || portAt(n).input != 0) continue;
        const int c = cpuPortForCon(cpuExt(real, s), conExt, link);
        if (!c || !cfgCanConnectCon(r, n, c)) continue;
        // A link already fed by the computer extender linked to it stays.
        if (cfgCheckExtConnection(r, conExt, link)) continue;
        logPrint(0, "swRefreshCon(): Con-Port=%i Cpu-Port=%i", n, c);
        if (setOutput("swRefreshCon", n, c, RECORD_ZERO) == SET_DONE) setConCpu(con, cpu, link);
    }
    return resultSince(failures);
}

int swRefreshCpu(int cpu, int con, int link) {
    logPrint(1, "swRefreshCpu(): CPU=%i CON=%i", static_cast<int>(cfgIDFromCpu(r, cpu)),
             static_cast<int>(cfgIDFromCon(r, con)));
    const int real = pairReal(cpu, con);
    if (real == 0) return 0;
    const int32_t failures = swConnectFailures;
    for (int s = 0; s < 8; ++s) {
        const int conExt = conExtIndex(con, s);
        const int c = cpuPortShown(cpuExt(real, s), conExt, link);
        if (!c || portAt(c).input != 0) continue;
        const int n = conPort(conExt, link);
        if (!n || !cfgCanConnectCpu(r, c, n)) continue;
        logPrint(0, "swRefreshCpu(): Cpu-Port=%i Con-Port=%i", c, n);
        setOutput("swRefreshCpu", c, n, RECORD_ZERO);
    }
    return resultSince(failures);
}

int swDisconnectCpu(int cpu) {
    logPrint(1, "swDisconnectCpu(): CPU=%i", static_cast<int>(cfgIDFromCpu(r, cpu)));
    if (!cpuOk(cpu)) return 0;
    const int real = cfgCpuFromCpu(r, cpu);
    if (real == 0) return 0;
    const int32_t failures = swConnectFailures;
    CfgCpuRecord& rc = cpuAt(real);
    CfgCpuRecord& c = cpuAt(cpu);
    if (rc.ownerCon == uint32_t(c.ownerCon)) {
        for (int s = 0; s < 8; ++s) {
            const CfgExtRecord* e = cpuExt(real, s);
            if (e == nullptr) continue;
            for (int link = 1; link <= 2; ++link) {
                const int p = cfgGetCpuPortAvailable(r, e, link);
                if (!portOk(p) || portAt(p).input == 0) continue;
                logPrint(0, "swDisconnectCpu(): Cpu-Port=%i", p);
                switchOff("swDisconnectCpu", p);
            }
        }
        // An output that could not be switched off still carries the
        // owner's keyboard and mouse: the owner stays recorded, so that the
        // records say what the crosspoints hold and a repeated request can
        // finish the job.
        if (swConnectFailures != failures) return SW_CONNECT_FAILED;
        if (real != cpu) {
            rc.ownerCon = 0;
            rc.flags &= ~CFG_CPU_PRIVATE;
            sendCpu(real);
        }
    }
    c.ownerCon = 0;
    c.flags &= ~CFG_CPU_PRIVATE;
    sendCpu(cpu);
    return resultSince(failures);
}

int swDisconnectCpuUsb(int cpu) {
    logPrint(1, "swDisconnectCpuUsb(): CPU=%i", static_cast<int>(cfgIDFromCpu(r, cpu)));
    if (!cpuOk(cpu)) return 0;
    const int real = cfgCpuFromCpu(r, cpu);
    if (real == 0) return 0;
    const int32_t failures = swConnectFailures;
    for (int s = 0; s < 8; ++s) {
        const CfgExtRecord* e = cpuExt(real, s);
        if (e == nullptr || !cfgExtIsUsbPort(r, static_cast<int>(uint32_t(cpuAt(real).ext[s])))) continue;
        const int p = static_cast<int>(uint32_t(e->port));
        if (!portOk(p) || portAt(p).input == 0) continue;
        switchOff("swDisconnectCpuUsb", p);
    }
    return resultSince(failures);
}

int swDisconnectCon(int con, int update) {
    logPrint(1, "swDisconnectCon(): CON=%i", static_cast<int>(cfgIDFromCon(r, con)));
    if (!conOk(con)) return 0;
    const int32_t failures = swConnectFailures;
    CfgConRecord& k = conAt(con);
    k.flags &= ~(CFG_CON_PRIVATE | CFG_CON_VIDEO);
    for (int s = 0; s < 8; ++s) {
        const int conExt = conExtIndex(con, s);
        if (!conExt) continue;
        for (int link = 1; link <= 2; ++link) {
            const int p = conPort(conExt, link);
            if (!portOk(p) || portAt(p).input == 0 || cfgPortWithExtConnection(r, p)) continue;
            switchOff("swDisconnectCon", p);
        }
    }
    // A console output that could not be switched off still shows the
    // computer: the console keeps it recorded.
    if (update && swConnectFailures == failures) {
        k.cpu = 0;
        k.cpu2 = 0;
        sendCon(con);
    }
    return resultSince(failures);
}

int swConnectConExt(int conExt, int cpuExt, int link) {
    if (!extOk(static_cast<uint32_t>(conExt)) || !extOk(static_cast<uint32_t>(cpuExt))) return 1;
    const int n = cfgGetConPort(r, &r->ext[conExt - 1], link);
    const int c = cfgGetCpuPort(r, &r->ext[cpuExt - 1], link);
    if (!portOk(n) || !portOk(c) || !cfgCanConnectCon(r, n, c)) return 1;
    return setOutput("swConnectConExt", n, c, RECORD_ZERO) == SET_FAILED ? 1 : 0;
}

int swRefreshConExt(int con, int cpu, int slot, int link) {
    logPrint(1, "%s(): CON=%i-%i CPU=%i-%i", "swRefreshConExt", static_cast<int>(cfgIDFromCon(r, con)), slot,
             static_cast<int>(cfgIDFromCpu(r, cpu)), slot);
    if (!cpuOk(cpu) || !conOk(con) || slot < 1 || slot > 8) return 0;
    const int conExt = conExtIndex(con, slot - 1);
    const int n = conPort(conExt, link);
    const int c = cpuPortForCon(cpuExt(cpu, slot - 1), conExt, link);
    if (!portOk(n) || !portOk(c)) return 0;
    const int32_t failures = swConnectFailures;
    if (cfgCanConnectCon(r, n, c)) setOutput("swRefreshConExt", n, c, RECORD_ZERO);
    if (cpuAt(cpu).ownerCon == static_cast<uint32_t>(con) && cfgCanConnectCpu(r, c, n))
        setOutput("swRefreshConExt", c, n, RECORD_ZERO);
    return resultSince(failures);
}

int swDisconnectConExt(int conExt) {
    if (!extOk(static_cast<uint32_t>(conExt))) return 1;
    int result = 1;
    for (int link = 1; link <= 2; ++link) {
        const int p = cfgGetConPort(r, &r->ext[conExt - 1], link);
        if (!portOk(p) || portAt(p).input == 0) continue;
        if (setOutput("swDisconnectConExt", p, 0, KEEP_INPUT) == SET_DONE) result = 0;
    }
    return result;
}

int swUpdateCon(int vcpu, int prevReal) {
    if (!cpuOk(vcpu)) return 0;
    const int32_t failures = swConnectFailures;
    const int real = static_cast<int>(uint32_t(cpuAt(vcpu).realCpu));
    const bool hasReal = cpuOk(real);
    const uint32_t v = static_cast<uint32_t>(vcpu);
    for (int con = 1; con <= CFG_CON_MAX; ++con) {
        if (!cfgConIsReal(r, con)) continue;
        CfgConRecord& k = conAt(con);
        const bool showsV = k.cpu == v || k.cpu2 == v;
        if (showsV) {
            if (!hasReal) {
                // The console keeps the virtual computer in its record.
                swDisconnectCon(con, 0);
            } else if (cfgConWithRedundancy(r, con)) {
                swConnectCon(con, vcpu, 0, 1);
                swConnectCon(con, vcpu, 0, 2);
            } else {
                swConnectCon(con, vcpu, 0, cfgDetectAvailableKVMPort(r, con) == 2 ? 2 : 1);
            }
            continue;
        }
        if (!cpuOk(prevReal)) continue;
        const bool rdz = cfgConWithRedundancy(r, con) != 0;
        const int detected = cfgDetectAvailableKVMPort(r, con);
        for (int s = 0; s < 8; ++s) {
            const uint32_t e = cpuAt(prevReal).ext[s];
            if (!extOk(e)) continue;
            for (int t = 0; t < 8; ++t) {
                const uint32_t slotValue = k.ext[t];
                if (high(slotValue) != e || !extOk(low(slotValue))) continue;
                const int conExt = static_cast<int>(low(slotValue));
                swDisconnectConExt(conExt);
                if (!hasReal) {
                    // The slot keeps its link until a real computer returns.
                    sendCon(con);
                    refreshSlot(con, t + 1);
                    continue;
                }
                // Drop the link and join the console extender to the new
                // real computer's extender of the same slot instead.
                k.ext[t] = low(slotValue);
                bool joined = false;
                const uint32_t target = cpuAt(real).ext[s];
                const uint32_t rv = static_cast<uint32_t>(real);
                if (k.cpu != rv && k.cpu2 != rv) {
                    const int te = static_cast<int>(target);
                    if (detected == 1 || rdz) joined = swConnectConExt(conExt, te, 1) == 0 || joined;
                    if (detected == 2 || rdz) joined = swConnectConExt(conExt, te, 2) == 0 || joined;
                }
                if (joined) k.ext[t] = low(slotValue) | (target << 16);
                else refreshSlot(con, t + 1);
                sendCon(con);
            }
        }
    }
    return resultSince(failures);
}
