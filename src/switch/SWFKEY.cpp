// Function-key macros: the step table of one macro and the twelve commands.
#include "SWFKEY.h"

#include <cstring>

#include "CFG.h"
#include "CFGFKEY.h"
#include "CFGINDEX.h"
#include "GRID.h"
#include "MS.h"
#include "SWBUS.h"
#include "SWEXT.h"
#include "SWHANDLE.h"
#include "SWUPDATE.h"
#include "SWVIRT.h"
#include "UTIL.h"

BinRequestBuffer swGridRequest;

namespace {

constexpr int SW_LOGIN_FRAME = 9;   // '[e': CON ID, user

struct SwStep {
    uint32_t cmd, p1, p2;
};

// What every step of one run shares.
struct SwMacro {
    int pressing;      // console index, 0 none
    uint32_t lock;     // lock flag handed to the step operations
    bool oldEchoes;
};

uint32_t cpuId(uint32_t cpu) { return cfgIDFromCpu(&cfgData, static_cast<int>(cpu)); }
uint32_t conId(uint32_t con) { return cfgIDFromCon(&cfgData, static_cast<int>(con)); }

// P1, or the pressing console when P1 is 0.
uint32_t stepCon(const SwMacro& m, uint32_t p1) { return p1 != 0 ? p1 : static_cast<uint32_t>(m.pressing); }

// The computer a console shows: cpu, else cpu2, else 0.
uint32_t shownCpu(uint32_t con) {
    if (!conOk(con)) return 0;
    const CfgConRecord& c = cfgData.con[con - 1];
    if (cpuOk(c.cpu)) return c.cpu;
    return cpuOk(c.cpu2) ? uint32_t(c.cpu2) : 0;
}

// A group or KVM-switch computer stands for one of its members: the first
// member the four choices find, 0 when none.
uint32_t groupMember(uint32_t cpu) {
    if (cpu == 0) return 0;
    for (int k = 0; k < 4; ++k)
        if (int m = cfgCpuFromGroup(&cfgData, static_cast<int>(cpu), 1, k)) return static_cast<uint32_t>(m);
    return 0;
}

bool video(uint32_t cmd) {
    return cmd == CFG_FKEY_CONNECT_VIDEO || cmd == CFG_FKEY_PUSH_VIDEO || cmd == CFG_FKEY_GET_VIDEO;
}

// A console that owns a computer it shows gives up its keyboard and mouse
// before it only views: '[M' with CON ID 0 for each one released.
void releaseOwned(const SwMacro& m, uint32_t con) {
    const CfgConRecord& c = cfgData.con[con - 1];
    const uint32_t shown[2] = {c.cpu, c.cpu2};
    const uint32_t modes[2] = {SW_KIND_CPU, SW_KIND_CPU | SW_MODE_LINK2};
    for (int i = 0; i < 2; ++i) {
        if (!cpuOk(shown[i]) || cfgData.cpu[shown[i] - 1].ownerCon != con) continue;
        const uint32_t id = cpuId(shown[i]);
        if (swHandleSetCpu(id, 0, modes[i], m.lock) == 0) swEchoSetCpu(id, 0);
    }
}

// The console's first extender leaves local KVM when its console switches.
void clearLocalKvm(uint32_t con) {
    const uint32_t ext = uint32_t(cfgData.con[con - 1].ext[0]) & 0xFFFF;
    if (ext < 1 || ext > static_cast<uint32_t>(CFG_EXT_MAX)) return;
    CfgExtRecord& e = cfgData.ext[ext - 1];
    if (!(e.flags & CFG_EXT_LOCAL_KVM)) return;
    e.flags &= ~(CFG_EXT_KVM_ON | CFG_EXT_LOCAL_KVM);
    swUpdateExtData(static_cast<int>(ext) - 1, 1);
}

// Commands 1, 2, 3, 7 to 11.
void runSwitch(const SwMacro& m, const SwStep& s) {
    uint32_t con = 0, cpu = 0;
    bool rights = true;
    switch (s.cmd) {
        case CFG_FKEY_CONNECT:
        case CFG_FKEY_CONNECT_VIDEO:
        case CFG_FKEY_CONNECT_PRIVATE:
            con = stepCon(m, s.p1);
            // P2 0 disconnects (video off), and so does a computer that
            // stands for no computer (an empty group).
            cpu = groupMember(s.p2);
            break;
        case CFG_FKEY_DISCONNECT:
            con = stepCon(m, s.p1);
            break;
        case CFG_FKEY_PUSH:
        case CFG_FKEY_PUSH_VIDEO:
            if (!conOk(static_cast<uint32_t>(m.pressing))) return;
            con = s.p1;
            cpu = shownCpu(static_cast<uint32_t>(m.pressing));
            break;
        default:   // get, get video
            if (conId(s.p1) == 0) return;
            con = static_cast<uint32_t>(m.pressing);
            cpu = shownCpu(s.p1);
            break;
    }
    const uint32_t k = conId(con);
    if (k == 0) return;
    const int ci = static_cast<int>(con), pi = static_cast<int>(cpu);
    if (cpu != 0) {
        if (s.cmd == CFG_FKEY_CONNECT_PRIVATE)
            rights = cfgCpuCanFullAccess(&cfgData, ci, pi, 1) && cfgCpuCanPrivate(&cfgData, pi);
        else if (video(s.cmd))
            rights = cfgCpuCanVideoOnly(&cfgData, ci, pi) != 0;
        else if (s.cmd != CFG_FKEY_DISCONNECT)
            rights = cfgCpuCanFullAccess(&cfgData, ci, pi, 0) != 0;
        if (!rights) return;
    }
    const uint32_t c = cpuId(cpu);
    uint32_t mode = video(s.cmd)                           ? SW_KIND_VIDEO
                    : s.cmd == CFG_FKEY_CONNECT_PRIVATE    ? SW_KIND_PRIVATE
                    : s.cmd == CFG_FKEY_DISCONNECT         ? SW_KIND_FULL
                    : cfgCpuForcePrivate(&cfgData, pi) ? SW_KIND_PRIVATE
                                                       : SW_KIND_FULL;
    if (cfgDetectAvailableKVMPort(&cfgData, ci) == 2) mode |= SW_MODE_LINK2;

    if (s.cmd == CFG_FKEY_CONNECT_VIDEO) releaseOwned(m, con);
    const int32_t r = video(s.cmd) ? swHandleSetCon(k, c, mode, m.lock, 1) : swHandleSetCpuCon(c, k, mode, m.lock);
    if (r != 0) return;

    swUpdateUser(k, c, mode);
    if (!m.oldEchoes) swEchoSetCpuConEx(c, k, mode);
    else if (video(s.cmd)) swEchoSetCon(k, c);
    else swEchoSetCpuCon(c, k);
    const bool connect =
        s.cmd == CFG_FKEY_CONNECT || s.cmd == CFG_FKEY_CONNECT_VIDEO || s.cmd == CFG_FKEY_CONNECT_PRIVATE;
    if (connect && con == static_cast<uint32_t>(m.pressing)) clearLocalKvm(con);
    swDoTrapSwitch(0, 0, c, k, mode);
}

// Command 5: a virtual computer (P1) assigned to a real one (P2, 0 none).
void runAssignCpu(const SwMacro& m, const SwStep& s) {
    const uint32_t v = cpuId(s.p1);
    if (v == 0) return;
    const uint32_t real = cpuId(s.p2);
    // Echoed only when it was done: a refused assignment changed nothing.
    if (swHandleSetRCpu(v, real, m.lock) == 0) swEchoSetRCpu(v, real);
}

// Command 6: a real console (P1 or pressing) joins a virtual console (P2,
// 0 leaves it).
void runAssignCon(const SwMacro& m, const SwStep& s) {
    const uint32_t k = conId(stepCon(m, s.p1));
    if (k == 0) return;
    const uint32_t v = conId(s.p2);
    if (swHandleSetVCon(k, v) == 0) swEchoSetVCon(k, v);
}

// Command 12: the console's user becomes P2 (0 logs out; 0x7FFF the user
// logged in at the pressing console). No password belongs to a macro login.
void runLogin(const SwMacro& m, const SwStep& s) {
    const uint32_t con = stepCon(m, s.p1);
    const uint32_t k = conId(con);
    if (k == 0) return;
    uint32_t user = s.p2;
    if (user == CFG_FKEY_CURRENT_USER) {
        // Without a pressing console there is no current user to take.
        if (!conOk(static_cast<uint32_t>(m.pressing))) return;
        user = cfgData.con[m.pressing - 1].user;
    }
    if (user > static_cast<uint32_t>(CFG_USER_MAX)) return;
    if (!swGridIsMember() || swGridIsMaster()) {
        cfgData.con[con - 1].user = user;
        swUpdateConData(static_cast<int>(con) - 1, 1);
        return;
    }
    // A grid member has the master log the user in.
    BinRequestBuffer& rb = swGridRequest;
    uint8_t* f = rb.request.data;
    f[0] = BIN_ESC;
    f[1] = '[';
    f[2] = 'e';
    putLE16(f + 3, SW_LOGIN_FRAME);
    putLE16(f + 5, static_cast<uint16_t>(k));
    putLE16(f + 7, static_cast<uint16_t>(user));
    rb.request.pos = 0;
    rb.request.count = SW_LOGIN_FRAME;
    rb.answer.pos = 0;
    rb.answer.count = 0;
    swRequestSetGridLogin(&rb);
}

void runStep(const SwMacro& m, const SwStep& s) {
    switch (s.cmd) {
        case CFG_FKEY_CONNECT:
        case CFG_FKEY_CONNECT_VIDEO:
        case CFG_FKEY_DISCONNECT:
        case CFG_FKEY_CONNECT_PRIVATE:
        case CFG_FKEY_PUSH:
        case CFG_FKEY_PUSH_VIDEO:
        case CFG_FKEY_GET:
        case CFG_FKEY_GET_VIDEO: runSwitch(m, s); break;
        case CFG_FKEY_ASSIGN_CPU: runAssignCpu(m, s); break;
        case CFG_FKEY_ASSIGN_CON: runAssignCon(m, s); break;
        case CFG_FKEY_LOGIN: runLogin(m, s); break;
        default: break;   // "Logout User", empty and unknown steps do nothing
    }
}

}  // namespace

int swHandleFKey(uint32_t key, int pressingCon) {
    if (pressingCon < 0 || pressingCon > CFG_CON_MAX) return 0;
    // Entry n of the table is step n + 1; a later record of the same step
    // replaces an earlier one.
    SwStep steps[CFG_FKEY_STEPS] = {};
    for (const CfgFKeyRecord& rec : cfgData.fkey) {
        const uint32_t k = rec.key;
        if (!cfgFKeyUsed(rec) || (k & CFG_FKEY_MACRO_MASK) != key) continue;
        const uint32_t p = rec.params;
        steps[(k >> 21) & 0x0F] = {(k >> 25) & 0x0F, p >> 16, p & 0xFFFF};
    }
    const uint32_t options = cfgData.sys.options;
    const SwMacro m{pressingCon, (options & SW_OPT_MACRO_SINGLE_STEP) ? 1u : 0u, (options & SW_OPT_OLD_ECHOES) != 0};
    const bool bracket = !swGridIsMember() && m.lock == 0;
    if (bracket) swRequestPortLock();
    for (const SwStep& s : steps) runStep(m, s);
    if (bracket) {
        swRequestPortUpdate();
        msSetStrobe();
    }
    return 0;
}
