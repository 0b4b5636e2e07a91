// SELECT: the CPU tree, the switch commands, the CON and CPU data, the
// extended switch and the extender lists. Everything here reads cfgData, the
// live record: the pages switch, they edit nothing.
#include "SELECT.h"

#include <cstdio>
#include <cstring>

#include "BUTTON.h"
#include "CFG.h"
#include "EDIT.h"
#include "KEY.h"
#include "LIST.h"
#include "LOG.h"
#include "OSD.h"
#include "PAGE.h"
#include "SCR.h"
#include "TREE.h"
#include "BIN.h"

namespace {

// A key record has this code in byte 0, the modifiers in byte 1 and the key in byte 2.
constexpr uint8_t KEY_CODE = 4;
constexpr int KEY_BACKSPACE = 0x2A, KEY_SPACE = 0x2C, KEY_PAD_MINUS = 0x56, KEY_PAD_PLUS = 0x57;

constexpr uint32_t CPU_USED = 0x80000000u, CPU_PRIVATE = 0x2, CPU_FORCE_PRIVATE = 0x40000;
constexpr uint32_t CPU_GROUP = 0x100000, CPU_SWITCH = 0x200000, CPU_REMOTE = 0x800000;
constexpr uint32_t CON_USED = 0x80000000u, CON_PRIVATE = 0x2, CON_VIDEO = 0x4;
constexpr uint32_t RIGHTS_EXTENDED = CFG_RIGHT_ADMIN | CFG_RIGHT_SUPER;   // 0x20, 0x80
constexpr uint32_t PORT_LINK2 = 0x1000;
// A list of at most this many entries is scrolled back to its top on a rebuild.
constexpr int TREE_HEIGHT = 18;

// Colour schemes and foregrounds of the lines and data.
constexpr int SCH_FOCUS = 21, SCH_ONLINE = 23, SCH_MARKED = 24, SCH_OFFLINE = 25, SCH_DATA = 34;
// Foregrounds that replace the one of a scheme; the background still comes from schemeBg.
constexpr int FG_PRIVATE = 11, FG_GROUP = 14, FG_ONLINE = 12, FG_OFFLINE = 13;

// ---------------------------------------------------------------------------
// Records and the rules' inputs.
// ---------------------------------------------------------------------------
CfgCpuRecord* cpuAt(int c) { return c >= 1 && c <= CFG_CPU_MAX ? &cfgData.cpu[c - 1] : nullptr; }
// Record numbers start at 1, and 0 stands for none. These three functions turn 0 and numbers out
// of range into null, so a caller can test the pointer instead of the number.
CfgConRecord* conAt(int k) { return k >= 1 && k <= CFG_CON_MAX ? &cfgData.con[k - 1] : nullptr; }
CfgExtRecord* extAt(int e) { return e >= 1 && e <= CFG_EXT_MAX ? &cfgData.ext[e - 1] : nullptr; }

// The CON of the console the user sits at, 0 when it has no port.
int ownCon(const ScrDisplay* d) { return d->conPort > 0 ? cfgConFromPort(&cfgData, d->conPort) : 0; }
// The CON the commands act for: the one picked for extended switching, or else the console's own.
// With extCon 7 a switch changes CON 7, wherever the user sits.
int workCon(const ScrDisplay* d) { return d->extCon != 0 ? d->extCon : ownCon(d); }
// The CON that has full access to the CPU; 0 when it is free or doesn't exist.
int holderOf(int c) {
    const CfgCpuRecord* p = cpuAt(c);
    return p != nullptr ? static_cast<int>(uint32_t(p->ownerCon)) : 0;
}
uint32_t cpuFlags(int c) {
    const CfgCpuRecord* p = cpuAt(c);
    return p != nullptr ? uint32_t(p->flags) : 0;
}
// The CPU the CON sees on the console's link.
int linkCpu(const ScrDisplay* d, int k) {
    const CfgConRecord* p = conAt(k);
    if (p == nullptr) return 0;
    // conLink counts from 0, so 1 is the second link and reads cpu2.
    return static_cast<int>(d->conLink == 1 ? uint32_t(p->cpu2) : uint32_t(p->cpu));
}
int consoleCpu(const ScrDisplay* d) { return linkCpu(d, ownCon(d)); }
uint32_t userRights(const ScrDisplay* d) {
    return d->user >= 1 && d->user <= CFG_USER_MAX ? uint32_t(cfgData.user[d->user - 1].rights) : 0;
}
bool userPower(const ScrDisplay* d) { return (userRights(d) & RIGHTS_EXTENDED) != 0; }
// Gives the link bit for the mode field of a switch frame. The own console uses the link it is on;
// for an extended CON the link is detected.
int kvmFlag(const ScrDisplay* d) {
    if (d->extCon == 0) return d->conLink == 1 ? SEL_MODE_LINK2 : 0;
    return cfgDetectAvailableKVMPort(&cfgData, d->extCon) == 2 ? SEL_MODE_LINK2 : 0;
}
// The link (1, 2) the data columns show.
int dataLink(const ScrDisplay* d) {
    if (d->extCon != 0) return cfgDetectAvailableKVMPort(&cfgData, d->extCon);
    // Turns the 0-based conLink into link number 1 or 2.
    return d->conLink == 1 ? 2 : 1;
}
bool privateNow(int c) { return (cpuFlags(c) & CPU_PRIVATE) != 0; }
bool videoLock(const ScrDisplay* d, int c, int k) { return cfgGetVideoOnlyLock(&cfgData, c, k, d->user) != 0; }
bool fullLock(const ScrDisplay* d, int c, int k) { return cfgGetFullAccessLock(&cfgData, c, k, d->user) != 0; }
// localCpu is 2 while the local CPU is shown; leaveLocal puts it back to the link number, 0 or 1.
bool localOn(const ScrDisplay* d) { return d->localCpu == 2; }

// A virtual CPU stands for its real CPU, a switch-port or remote CPU with a
// configuration for the CPU behind it.
int resolveCpu(int c) {
    // Follows at most one virtual and one remote step, so records that point at each other can't
    // cause a loop. A virtual CPU 40 with real CPU 12, which in turn stands for remote CPU 5,
    // gives 5.
    const CfgCpuRecord* p = cpuAt(c);
    if (p == nullptr) return 0;
    if (cfgCpuIsVirtual(&cfgData, c) && uint32_t(p->realCpu) != 0) {
        c = static_cast<int>(uint32_t(p->realCpu));
        p = cpuAt(c);
        if (p == nullptr) return 0;
    }
    if ((cfgCpuIsSwitchPort(&cfgData, c) || cfgCpuIsRemoteCfg(&cfgData, c)) && uint32_t(p->remoteCpu) != 0)
        c = static_cast<int>(uint32_t(p->remoteCpu));
    return cpuAt(c) != nullptr ? c : 0;
}

// The member a frame names: the first free internal, free, internal or any
// member of a group or switch CPU, the CPU itself otherwise.
int memberOf(int c) {
    // The modes run from the strictest to the widest and the first hit wins. The allow tests ask
    // with mode 3 only, since for them it is enough that some member exists.
    for (int mode = 0; mode <= 3; ++mode) {
        int m = cfgCpuFromGroup(&cfgData, c, 1, mode);
        if (m != 0) return m;
    }
    return 0;
}

// Small pages have a colour table of their own, so the background must be looked up in the table
// that fits the window.
int schemeBg(const ScrDisplay* d, int scheme) {
    const ScrColorScheme* t = d->smallPage != 0 ? scrExtColors : scrIntColors;
    return t[scheme].bg;
}

// Callers must test the answer for null: the page that is up need not have a tree row.
OsdListState* treeOfPage(ScrDisplay* d) { return lstOf(scrGetInputOnID(d, SEL_ROW_TREE)); }

// The top bit of byte 0 is ignored, and a null record is no key.
bool isKey(const uint8_t* cmd) { return cmd != nullptr && (cmd[0] & 0x7F) == KEY_CODE; }
// Accepts both enter keys, but only without modifiers. Code that passes other keys on to a button
// must therefore rewrite the record first.
bool isEnterKey(const uint8_t* cmd) {
    return isKey(cmd) && cmd[1] == 0 && (cmd[2] == KEY_ENTER || cmd[2] == KEY_PAD_ENTER);
}

// Writes the low 16 bits, low byte first: 0x1234 becomes 34 12.
void putLe16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
// Frames carry device IDs and not record numbers. No device gives ID 0.
int cpuId(int c) { return c >= 1 && c <= CFG_CPU_MAX ? static_cast<int>(cfgIDFromCpu(&cfgData, c) & 0xFFFF) : 0; }
int conId(int k) { return k >= 1 && k <= CFG_CON_MAX ? static_cast<int>(cfgIDFromCon(&cfgData, k) & 0xFFFF) : 0; }

// The selected tree entry marked or unmarked (it holds c).
void markSelected(ScrDisplay* d, int c, bool on) {
    OsdListState* t = treeOfPage(d);
    // The selection can be beyond the end when the list is empty.
    if (t == nullptr || t->selected >= t->count) return;
    uint32_t& e = treeEntries(t)[t->selected];
    // Keeps the info bits of the entry and writes record and mark anew, so the list shows the
    // command's effect before its next rebuild.
    e = (e & TREE_INFO) | (static_cast<uint32_t>(c) & LST_RECORD) << TREE_RECORD_SHIFT | (on ? TREE_MARKED : 0);
}

// Without a CON of extended switching the console leaves its local CPU.
void leaveLocal(ScrDisplay* d) {
    // Extended switching doesn't touch the user's own picture, and a console already on its link
    // needs no request.
    if (d->extCon != 0 || d->localCpu == d->conLink) return;
    d->localCpu = d->conLink;
    scrReqLocal(d);
}

// After a switch for another CON the page stays open for the next one; a switch of the own console
// closes it.
int doneAnswer(const ScrDisplay* d) { return d->extCon != 0 ? OSD_KEY_USED : OSD_KEY_CLOSE; }

// ---------------------------------------------------------------------------
// Allowed flags of the commands (c the button's CPU, k the working CON).
// ---------------------------------------------------------------------------
bool allowVideo(const ScrDisplay* d, int c) {
    int k = workCon(d);
    // Without a CON to act for there is nothing to connect.
    if (cpuAt(c) == nullptr || k == 0) return false;
    // Going back from the local CPU to the one still on the console needs no new connection, so
    // locks and rights aren't asked; only a forced private mode forbids it.
    if (d->extCon == 0 && localOn(d) && c == consoleCpu(d)) return cfgCpuForcePrivate(&cfgData, c) == 0;
    return !videoLock(d, c, k) && cfgCpuFromGroup(&cfgData, c, 1, 3) != 0 && cfgCpuCanVideoOnly(&cfgData, k, c) != 0 &&
           cfgCpuForcePrivate(&cfgData, c) == 0;
}

bool allowFull(const ScrDisplay* d, int c) {
    // CPU 0 is the local CPU of the console.
    if (c == 0) return true;
    int k = workCon(d);
    if (cpuAt(c) == nullptr || k == 0) return false;
    // A CPU this CON already holds, or is only hidden behind the local CPU, skips the lock and
    // access tests.
    if (holderOf(c) == k || (d->extCon == 0 && localOn(d) && c == consoleCpu(d)))
        return cfgCpuForcePrivate(&cfgData, c) == 0;
    // The last argument asks for shared access here; allowPrivate passes 1 for private.
    return cfgCpuFromGroup(&cfgData, c, 1, 3) != 0 && !videoLock(d, c, k) && !fullLock(d, c, k) &&
           cfgCpuCanFullAccess(&cfgData, k, c, 0) != 0;
}

bool allowPrivate(const ScrDisplay* d, int c) {
    int k = workCon(d);
    if (cpuAt(c) == nullptr || k == 0) return false;
    // Making another CON private takes extended rights, even where the CON itself may do so.
    if (d->extCon != 0 && !userPower(d)) return false;
    // The CON has full access already, so only the change to private mode has to be allowed.
    if (holderOf(c) == k) return cfgCpuCanPrivate(&cfgData, c) != 0;
    return cfgCpuFromGroup(&cfgData, c, 1, 3) != 0 && !videoLock(d, c, k) && !fullLock(d, c, k) &&
           cfgCpuCanFullAccess(&cfgData, k, c, 1) != 0 && cfgCpuCanPrivate(&cfgData, c) != 0;
}

bool allowDisconnect(const ScrDisplay* d, int c) {
    // The local CPU can only be left while it is shown.
    if (c == 0) return localOn(d);
    if (cpuAt(c) == nullptr) return false;
    if (d->extCon != 0) {
        int x = d->extCon;
        // A private connection of another CON may be ended by a user with extended rights only; a
        // shared one by anyone who gets here.
        if (holderOf(c) == x) return !(privateNow(c) && !userPower(d));
        return cfgGetConCpu(&cfgData, x) == c;
    }
    int k = ownCon(d);
    // On the own console no rights are asked: whatever it holds or watches may be dropped.
    return k != 0 && (holderOf(c) == k || cfgGetConCpu(&cfgData, k) == c);
}

// The right may come from the CON or from the user. The scanner runs on the own console, so extCon
// plays no part.
bool allowScanner(const ScrDisplay* d) {
    int k0 = ownCon(d);
    return k0 != 0 && (cfgConCanScan(&cfgData, k0, CFG_CON_SCAN) != 0 ||
                       cfgUserCanScan(&cfgData, d->user, k0, CFG_CON_SCAN) != 0);
}

// ---------------------------------------------------------------------------
// The commands.
// ---------------------------------------------------------------------------
int runVideo(ScrDisplay* d, int c) {
    // Tested again when the command runs, because the lock state may have changed since the button
    // was last drawn.
    if (!allowVideo(d, c)) {
        scrShowMessage(d, 2, "CPU locked ...");
        return OSD_KEY_USED;
    }
    int k = workCon(d), m = memberOf(c);
    // Without a member to connect, or on a page without a tree, the key is used up and nothing is
    // sent.
    if (k == 0 || m == 0 || treeOfPage(d) == nullptr) return OSD_KEY_USED;
    int kvm = kvmFlag(d);
    selQueueSwitch(d, m, k, kvm | SEL_MODE_VIDEO);
    // If the CON had full access to the same member, a second frame with CON 0 gives that access
    // up and leaves it watching.
    if (holderOf(m) == k) selQueueSwitch(d, m, 0, kvm | SEL_MODE_GIVE);
    leaveLocal(d);
    markSelected(d, c, true);
    scrShowMessage(d, 1, "Connecting video only ...");
    return doneAnswer(d);
}

int runFull(ScrDisplay* d, int c) {
    int k = workCon(d);
    if (c == 0) {
        // If the local CPU is on already, nothing is sent and the OSD just closes.
        if (!localOn(d)) {
            d->localCpu = 2;
            scrReqLocal(d);
            int p = linkCpu(d, k);
            // With video sharing switched on, the CPU on the console's link is given up while the
            // user works on the local one.
            if (conAt(k) != nullptr && cpuAt(p) != nullptr && (uint32_t(cfgData.sys.options) & CFG_OPT_VIDEO_SHARING) != 0)
                selQueueSwitch(d, p, 0, SEL_MODE_GIVE);
            scrShowMessage(d, 1, "Connecting local CPU ...");
        }
        return OSD_KEY_CLOSE;
    }
    if (!allowFull(d, c)) {
        scrShowMessage(d, 2, "CPU locked ...");
        return OSD_KEY_USED;
    }
    int m = memberOf(c);
    if (k == 0 || m == 0 || treeOfPage(d) == nullptr) return OSD_KEY_USED;
    const CfgCpuRecord* pm = cpuAt(m);
    // Skips the switch only when it would change nothing. A switch-port CPU, a console showing its
    // local CPU, a port with local KVM and a CON with an extender connection all still get their
    // frame.
    if (holderOf(m) == k && uint32_t(pm->switchPort) == 0 && d->extCon == 0 && !localOn(d) &&
        cfgPortWithLocalKVM(&cfgData, d->conPort) == 0 && cfgConWithExtConnection(&cfgData, k) == 0)
        return OSD_KEY_CLOSE;   // the console has the CPU already
    int kvm = kvmFlag(d);
    // A member that forces private mode is connected that way even though plain full access was
    // asked for.
    selQueueSwitch(d, m, k, (uint32_t(pm->flags) & CPU_FORCE_PRIVATE) != 0 ? kvm | SEL_MODE_PRIVATE : kvm);
    leaveLocal(d);
    markSelected(d, c, true);
    scrShowMessage(d, 1, "Connecting ...");
    return doneAnswer(d);
}

int runPrivate(ScrDisplay* d, int c) {
    if (!allowPrivate(d, c)) {
        scrShowMessage(d, 2, "CPU locked ...");
        return OSD_KEY_USED;
    }
    int k = workCon(d), m = memberOf(c);
    if (k == 0 || m == 0 || treeOfPage(d) == nullptr) return OSD_KEY_USED;
    // Unlike runFull, this sends the frame even when the CON already holds the member, since that
    // is how a shared connection turns private.
    selQueueSwitch(d, m, k, kvmFlag(d) | SEL_MODE_PRIVATE);
    leaveLocal(d);
    markSelected(d, c, true);
    scrShowMessage(d, 1, "Connecting in private mode ...");
    return doneAnswer(d);
}

int runDisconnect(ScrDisplay* d, int c) {
    // Refused without a message, unlike the connect commands.
    if (!allowDisconnect(d, c)) return OSD_KEY_USED;
    int k = workCon(d);
    if (c >= 1) {
        if (k == 0 || treeOfPage(d) == nullptr) return OSD_KEY_USED;
        // Decides the mode: a holder ends its full access, a mere viewer its video. In both cases
        // CPU 0 in the frame means no CPU for this CON.
        bool holds = holderOf(c) == k;
        selQueueSwitch(d, 0, k, holds ? SEL_MODE_FULL : SEL_MODE_VIDEO);
        markSelected(d, c, false);
        scrShowMessage(d, 1, holds ? "Disconnecting ..." : "Disconnecting video ...");
        return OSD_KEY_USED;
    }
    // CPU 0 was chosen: the console goes from its local CPU back to its link. No switch frame is
    // needed because the connection on the link isn't changed here.
    d->localCpu = d->conLink;
    scrSetLocal(d);
    scrReqLocal(d);
    scrShowMessage(d, 1, "Disconnecting local CPU ...");
    return OSD_KEY_USED;
}

int runScanner(ScrDisplay* d) {
    if (!allowScanner(d)) {
        scrShowMessage(d, 2, "CPU scanner locked ...");
        return OSD_KEY_USED;
    }
    int k0 = ownCon(d);
    // The scanner begins with empty counts.
    d->scan.count[0] = d->scan.count[1] = 0;
    // Notes the user when the right is the user's own; 0 says that it comes from the CON.
    d->scan.user = cfgUserCanScan(&cfgData, d->user, k0, CFG_CON_SCAN) != 0 ? d->user : 0;
    d->scan.running = 1;
    // The CON's scan time is stored a thousandfold, so a setting of 5 becomes 5000.
    d->scan.interval = static_cast<int32_t>(int32_t(uint32_t(cfgData.con[k0 - 1].scanTime)) * 1000);
    scrShowMessage(d, 1, "Starting CPU scanner ...");
    return OSD_KEY_CLOSE;
}

// The button handler the five share: event 1 the allowed flag as the state
// (2 kept while focused), event 4 the hint, event 7 the command.
using AllowFn = bool (*)(const ScrDisplay*, int);
using RunFn = int (*)(ScrDisplay*, int);
int selButton(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, AllowFn allow, RunFn run,
              const char* hint) {
    if (event == OSD_EV_SHOW) {
        // row->index is the CPU that selectionChange put there. The state must be set before
        // cmdButton runs, as that is handed the row to show.
        bool ok = allow(d, row->index);
        row->state = !ok ? OSD_DISABLED : d->inFocus == row ? OSD_SELECTED : OSD_ENABLED;
        return cmdButton(d, row, event, value, cmd, arg);
    }
    if (event == OSD_EV_FOCUS) {
        // The hint appears only on a focused button that is not disabled.
        if (d->inFocus == row && row->state == OSD_SELECTED) scrShowMessage(d, 1, hint);
        return cmdButton(d, row, event, value, cmd, arg);
    }
    if (event == OSD_EV_KEY) {
        // Other keys, and enter with a modifier, are left to the page.
        if (!isEnterKey(cmd)) return OSD_KEY_UNUSED;
        return run(d, row->index);
    }
    return cmdButton(d, row, event, value, cmd, arg);
}

// These two fit the scanner, which depends on no CPU, to the signatures selButton takes.
bool allowScannerAt(const ScrDisplay* d, int) { return allowScanner(d); }
int runScannerAt(ScrDisplay* d, int) { return runScanner(d); }

// A button of the page by id runs with the key record when it is there and
// its state is not 0.
int pressButton(ScrDisplay* d, int id, uint8_t* cmd) {
    OsdInputRow* b = scrGetInputOnID(d, id);
    // The answer -1 sets a button that can't be pressed apart from the answers of a handler; each
    // caller turns it into its own.
    if (b == nullptr || b->state == OSD_DISABLED || b->handler == nullptr) return -1;
    // Presses the button as if it had the focus, so the list keeps the focus while its buttons do
    // the work.
    return b->handler(d, b, OSD_EV_KEY, d->pageCopy.subPage, cmd, 0);
}

// ---------------------------------------------------------------------------
// The CPU tree.
// ---------------------------------------------------------------------------
struct TreeRules {
    int k;          // the CON whose rules apply
    int r;          // the reference CPU
    uint32_t g;     // its group
};

TreeRules treeRules(ScrDisplay* d, bool ex) {
    // Collects what the filters compare with, so that the CON and its reference CPU are looked up
    // once per pass.
    TreeRules t{};
    if (ex) {
        t.k = d->extCon;
        t.r = linkCpu(d, t.k);
    } else {
        t.k = ownCon(d);
        t.r = consoleCpu(d);
        // An own console that shows no CPU falls back to the last CPU of the user. Extended
        // switching has no such fallback.
        if (t.r == 0) t.r = scrGetUserCpu(d);
    }
    const CfgCpuRecord* p = cpuAt(t.r);
    // A number without a record must not count as a match in treeHolder, so it becomes 0.
    if (p == nullptr) t.r = 0;
    t.g = p != nullptr ? uint32_t(p->groupCpu) : 0;
    return t;
}

// The filters of a CPU: false to skip it.
bool treeFilter(ScrDisplay* d, const TreeRules& t, int c, bool groupTest) {
    if (cfgCpuIsAvailable(&cfgData, c) == 0) return false;
    // Offline CPUs appear only if the user's list setting asks for them.
    if ((d->listPrefs & LST_PREF_OFFLINE) == 0 && cfgCpuIsOnline(&cfgData, c) == 0) return false;
    // What the user may not even watch isn't listed.
    if (videoLock(d, c, t.k)) return false;
    const CfgCpuRecord& p = cfgData.cpu[c - 1];
    // Keeps the list to top-level CPUs and the reference's own group. With group 10, a CPU of
    // group 10 passes, one of group 12 is skipped, and one with neither group nor remote CPU
    // passes.
    if (groupTest && uint32_t(p.groupCpu) != t.g && (uint32_t(p.groupCpu) != 0 || uint32_t(p.remoteCpu) != 0))
        return false;
    return true;
}
// The holder rules: 0 skip, 1 list, 2 list marked.
int treeHolder(ScrDisplay* d, const TreeRules& t, int c) {
    int h = holderOf(c);
    // Held by some other CON: listed unmarked if offline CPUs are shown as well, or if this CON
    // could watch it or take it over in private mode.
    if (h != 0 && h != t.k && c != t.r) {
        return (d->listPrefs & LST_PREF_OFFLINE) != 0 || cfgCpuCanVideoOnly(&cfgData, t.k, c) != 0 ||
                       cfgCpuCanFullAccess(&cfgData, t.k, c, 1) != 0
                   ? 1
                   : 0;
    }
    // A free CPU is of use only if the CON may at least watch it.
    if (h == 0 && cfgCpuCanVideoOnly(&cfgData, t.k, c) == 0) return 0;
    // A console without a CON holds nothing: h = k only counts for a CON.
    return (h == t.k && t.k != 0) || c == t.r ? 2 : 1;
}

void treeSetUp(ScrDisplay* d, OsdListState* l, OsdListPrintFn print, uint32_t flags) {
    // Clears count, selection and scroll position as well, so a rebuild must follow before the
    // list is drawn.
    memset(l, 0, sizeof(OsdListState));
    l->print = print;
    l->flags = flags | ((d->listPrefs & LST_PREF_PREFIX) != 0 ? LST_PREFIX : 0);
    l->direction = (d->listPrefs & LST_PREF_DESCENDING) != 0 ? LST_DESCENDING : LST_ASCENDING;
    // Direction and key are kept in the list state because collapsing and expanding sort again
    // with them.
    l->key = (d->listPrefs & LST_PREF_BY_ID) != 0 ? LST_BY_ID : LST_BY_NAME;
}

void menuTexts(ScrDisplay* d) {
    // The menu names what the key will do, so it says Hide while offline CPUs are shown.
    scrSetTextMenuOnID(d, 2008, (d->listPrefs & LST_PREF_OFFLINE) != 0 ? "Hide" : "Show");
    scrSetTextMenuOnID(d, 2009, (d->listPrefs & LST_PREF_PREFIX) != 0 ? "Contain" : "Compare");
    // The texts are set first because this call redraws the row.
    scrSelectMenuOnID(d, 2008, OSD_ENABLED);
    scrSelectMenuOnID(d, 2009, OSD_ENABLED);
}

void treeRebuild(ScrDisplay* d, OsdInputRow* row, OsdListState* l, bool ex) {
    // Tree entries take 4 bytes each behind the list state: 400 bytes left over give 100 entries.
    int cap = (row->dataSize - static_cast<int>(sizeof(OsdListState))) / 4;
    uint32_t* e = treeEntries(l);
    // No entry is selected while the list is being filled. If none gets marked, the test after the
    // sort puts the selection on the first one.
    l->selected = 0xFFFFFFFFu;
    l->count = 0;
    // An empty list keeps a zero first entry instead of one from the last build.
    if (cap > 0) e[0] = 0;
    TreeRules t = treeRules(d, ex);
    // Record 0 stands for the local CPU. It comes first, and only on an own console whose port has
    // one and whose CON is without multi control.
    if (!ex && cap > 0 && cfgPortWithLocalCpu(&cfgData, d->conPort) != 0 && cfgConWithMultiControl(&cfgData, t.k) == 0) {
        e[0] = localOn(d) ? TREE_MARKED : 0;
        if (localOn(d)) l->selected = 0;
        l->count = 1;
    }
    // Ends when the row's data block is full; CPUs that no longer fit are left out.
    for (int c = 1; c <= CFG_CPU_MAX && static_cast<int>(l->count) < cap; ++c) {
        if (!treeFilter(d, t, c, true)) continue;
        int h = treeHolder(d, t, c);
        if (h == 0) continue;
        e[l->count] = static_cast<uint32_t>(c) << TREE_RECORD_SHIFT | (h == 2 ? TREE_MARKED : 0);
        // The last marked CPU becomes the selection.
        if (h == 2) l->selected = l->count;
        ++l->count;
    }
    if (l->count <= TREE_HEIGHT) l->top = 0;
    // The sort puts the selection on the last marked entry.
    treeSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_CPU, &cfgData);
    // An empty list ends with selection 0 and count 0, which is why every reader compares the two
    // first.
    if (l->selected >= l->count) l->selected = 0;
    if (l->top >= l->count) l->top = 0;
    // The view first takes over the new entries, then moves to the selected one.
    inTreeView(d, row, OSD_EV_REFRESH, d->pageCopy.subPage, nullptr, 0);
    inTreeView(d, row, OSD_EV_SET_ITEM, d->pageCopy.subPage, nullptr, static_cast<int>(l->selected));
}

// Answers 0 for no selection and also for the local CPU entry, whose record is 0.
int selectedRecord(OsdListState* l) {
    if (l == nullptr || l->selected >= l->count) return 0;
    return static_cast<int>(treeRecord(treeEntries(l)[l->selected]));
}

void selectionChange(ScrDisplay* d, int c) {
    int k = workCon(d);
    // The CON columns follow the working CON, the CPU columns and the buttons the selected CPU.
    // This index is all that a button knows of the selection.
    for (int i = 0; i < 5; ++i) scrSetIndexOutputOnID(d, SEL_OUT_CON + i, k);
    for (int i = 0; i < 5; ++i) scrSetIndexOutputOnID(d, SEL_OUT_CPU + i, c);
    // Runs over the ids, so the buttons for space, enter, shift-enter and backspace must keep
    // numbers without a gap.
    for (int id = SEL_BUTTON_SPACE; id <= SEL_BUTTON_BACKSPACE; ++id) scrSetIndexInputOnID(d, id, c);
}

// Collapse (keypad minus) and expand (keypad plus) of a top-level group,
// switch or remote CPU.
bool topLevel(int c) {
    // Belongs to no group and stands for no other CPU. Record 0 fails here, so the local CPU can
    // be neither collapsed nor expanded.
    const CfgCpuRecord* p = cpuAt(c);
    return p != nullptr && uint32_t(p->groupCpu) == 0 && uint32_t(p->remoteCpu) == 0;
}
// c must not be 0, or every CPU without a group would match. Both callers make sure by testing
// topLevel(c) first.
bool memberOfTop(int m, int c) {
    const CfgCpuRecord* p = cpuAt(m);
    return p != nullptr && (uint32_t(p->groupCpu) == static_cast<uint32_t>(c) ||
                            uint32_t(p->remoteCpu) == static_cast<uint32_t>(c));
}

int treeCollapse(ScrDisplay* d, OsdInputRow* row, OsdListState* l) {
    if (l->selected >= l->count) return OSD_KEY_USED;
    uint32_t sel = l->selected, e = treeEntries(l)[sel];
    int c = static_cast<int>(treeRecord(e));
    // Only a top-level entry whose members are listed can be collapsed; the key counts as used all
    // the same.
    if ((e & TREE_CHILDREN) == 0 || !topLevel(c)) return OSD_KEY_USED;
    uint32_t before = l->count;
    // The sorted tree has the members right behind their top entry. Removing always at sel + 1
    // lets the next one move up, until an entry of another CPU is there.
    while (sel + 1 < l->count && memberOfTop(static_cast<int>(treeRecord(treeEntries(l)[sel + 1])), c))
        treeRemoveEntry(l, static_cast<int>(sel + 1));
    if (l->count != before) {
        // The children flag is taken off before the sort, so that the entry counts as collapsed.
        treeEntries(l)[sel] &= ~TREE_CHILDREN;
        treeSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_CPU, &cfgData);
        if (l->selected >= l->count) l->selected = 0;
        // Scrolls up if the shorter list would leave the selection above the view.
        if (l->top > l->selected) l->top = l->selected;
        // Goes to the view directly. A tick to the tree row itself would rebuild the list and undo
        // the collapse or expansion.
        inTreeView(d, row, OSD_EV_TICK, d->pageCopy.subPage, nullptr, 0);
    }
    return OSD_KEY_USED;
}

int treeExpand(ScrDisplay* d, OsdInputRow* row, OsdListState* l, bool ex) {
    if (l->selected >= l->count) return OSD_KEY_USED;
    uint32_t sel = l->selected, e = treeEntries(l)[sel];
    int c = static_cast<int>(treeRecord(e));
    // An entry that has its children listed is left alone, which avoids listing members twice.
    if ((e & TREE_CHILDREN) != 0 || !topLevel(c)) return OSD_KEY_USED;
    int cap = (row->dataSize - static_cast<int>(sizeof(OsdListState))) / 4;
    TreeRules t = treeRules(d, ex);
    uint32_t before = l->count;
    for (int m = 1; m <= CFG_CPU_MAX && static_cast<int>(l->count) < cap; ++m) {
        // The group test is switched off here because it drops just the members that are wanted
        // now. The other filters and the holder rules still apply.
        if (!memberOfTop(m, c) || !treeFilter(d, t, m, false) || treeHolder(d, t, m) == 0) continue;
        // Every member is inserted right behind the top entry, so they end up in reverse order
        // until the sort below.
        treeAddEntry(l, 0, 1, static_cast<int>(sel + 1), m);
    }
    if (l->count != before) {
        treeSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_CPU, &cfgData);
        if (l->selected >= l->count) l->selected = 0;
        inTreeView(d, row, OSD_EV_TICK, d->pageCopy.subPage, nullptr, 0);
    }
    return OSD_KEY_USED;
}

// The keys of the tree after the view did not use them.
int treeKeys(ScrDisplay* d, OsdInputRow* row, OsdListState* l, uint8_t* cmd, bool ex) {
    if (!isKey(cmd)) return OSD_KEY_UNUSED;
    if (cmd[1] == 0) {
        int u = cmd[2];
        int ch = scrKeyCode(d, 0, u);
        // A plus or minus typed on the main keys, wherever the keyboard layout has it, works like
        // the one on the keypad.
        if (ch == '-') u = KEY_PAD_MINUS;
        else if (ch == '+') u = KEY_PAD_PLUS;
        switch (u) {
            case KEY_ENTER:
            case KEY_PAD_ENTER: {
                int a = pressButton(d, SEL_BUTTON_ENTER, cmd);
                // Without a usable button, enter stays unused and the page can act on it;
                // backspace and space are used up in that case.
                return a < 0 ? OSD_KEY_UNUSED : a;
            }
            case KEY_BACKSPACE: {
                // The buttons react to enter only, so the record is rewritten before it is passed
                // on. The caller's record stays changed.
                cmd[2] = KEY_ENTER;
                int a = pressButton(d, SEL_BUTTON_BACKSPACE, cmd);
                return a < 0 ? OSD_KEY_USED : a;
            }
            case KEY_SPACE: {
                cmd[2] = KEY_ENTER;
                int a = pressButton(d, SEL_BUTTON_SPACE, cmd);
                return a < 0 ? OSD_KEY_USED : a;
            }
            case KEY_PAD_MINUS: return treeCollapse(d, row, l);
            case KEY_PAD_PLUS: return treeExpand(d, row, l, ex);
            default: return OSD_KEY_UNUSED;
        }
    }
    if ((cmd[1] & KEY_MOD_SHIFT) != 0 && cmd[2] == KEY_ENTER) {
        // The modifier is removed because isEnterKey accepts a bare enter only; the button id now
        // carries the meaning.
        cmd[1] = 0;
        int a = pressButton(d, SEL_BUTTON_SHIFT_ENTER, cmd);
        return a < 0 ? OSD_KEY_USED : a;
    }
    return OSD_KEY_UNUSED;
}

// One handler for both CPU pages; ex chooses the picked CON instead of the console's own. The view
// does the moving and drawing, this function fills the list and keeps columns and buttons in step
// with the selection.
int selTree(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool ex) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    // Kept so that a selection moved by the view is noticed at the end, whatever key moved it.
    uint32_t before = l->selected;
    bool rebuilt = false, change = false;
    int answer = 1;
    switch (event) {
        case OSD_EV_SHOW:
        case OSD_EV_CANCEL:
            // The show and cancel events start from an empty list state and run on into the
            // rebuild.
            treeSetUp(d, l, inSelectCpuPrint, LST_MARK | LST_NO_BAR | LST_DRAW_EMPTY);
            menuTexts(d);
            [[fallthrough]];
        case OSD_EV_TICK:
            if (event == OSD_EV_TICK && l->print == nullptr) return 1;   // the page is not set up
            treeRebuild(d, row, l, ex);
            rebuilt = true;
            break;
        case OSD_EV_KEY:
        case OSD_EV_PRESS: {
            // The view has the first turn. The tree's own keys are tried only if it left a key
            // unused, or answered a press with something other than 0.
            answer = inTreeView(d, row, event, value, cmd, arg);
            if (event == OSD_EV_PRESS && answer == 0) break;
            if (event == OSD_EV_KEY && answer != 0) break;
            int k = treeKeys(d, row, l, cmd, ex);
            // On a press, an unused key keeps the answer of the view.
            if (k != OSD_KEY_UNUSED || event == OSD_EV_KEY) {
                answer = k;
                // After a command that keeps the OSD open the data and
                // buttons show the state it leaves.
                if (k != OSD_KEY_CLOSE && k != OSD_KEY_UNUSED) change = true;
            }
            break;
        }
        case OSD_EV_FOCUS:
            if (d->inFocus == row && row->state == OSD_SELECTED) scrShowMessage(d, 1, "Select a CPU device ...");
            answer = inTreeView(d, row, event, value, cmd, arg);
            change = true;
            break;
        case OSD_EV_REFRESH:
        case OSD_EV_SET_ITEM:
            answer = inTreeView(d, row, event, value, cmd, arg);
            change = true;
            break;
        case OSD_EV_ITEM_LIST: return 1;
        default: return inTreeView(d, row, event, value, cmd, arg);
    }
    // Passes the selected CPU to columns and buttons after a move, a rebuild or a command. The
    // show event is left out, as is a disabled tree.
    if (event != OSD_EV_SHOW && row->state != OSD_DISABLED && (change || rebuilt || l->selected != before))
        selectionChange(d, selectedRecord(l));
    return answer;
}

// ---------------------------------------------------------------------------
// Data columns.
// ---------------------------------------------------------------------------
void printIdName(ScrDisplay* d, int row, int column, uint32_t id, const uint8_t* name) {
    char text[48];
    // Five digits, a blank and 16 characters of name make 22 columns. The name is padded, so a
    // short one covers a longer one, and cut, so it can fill its field without a terminator.
    snprintf(text, sizeof(text), "%05u %-16.16s", id, reinterpret_cast<const char*>(name));
    scrPrintAt(d, row, column, text);
}
// Fills with the data colour, over as many lines as the item takes; the extender item needs 8.
void clearField(ScrDisplay* d, const OsdOutputRow* row, int height = 1) {
    scrSelectColor(d, SCH_DATA);
    scrFillRect(d, row->row, row->column, height, row->width);
}
void extLine(ScrDisplay* d, int row, int column, const CfgExtRecord& e, int port, const char* name) {
    char text[64];
    // Takes 33 columns: 9 for the ID, 4 for the port, 18 for the name and two blanks between them.
    snprintf(text, sizeof(text), "%09u %04i %-18.18s", uint32_t(e.id), port, name);
    scrPrintAt(d, row, column, text);
}
const char* extName(const CfgExtRecord& e, char* out, size_t n) {
    // The precision limits how much is read, so a stored name without a terminator does no harm.
    snprintf(out, n, "%.20s", reinterpret_cast<const char*>(e.name));
    return out;
}
// Link 2 has a port of its own; any other value reads the first one.
int extPort(const CfgExtRecord& e, int link) {
    return static_cast<int>(int32_t(uint32_t(link == 2 ? uint32_t(e.port2) : uint32_t(e.port))));
}
void extColor(ScrDisplay* d, int ext) {
    // Only the foreground tells online from offline; the background stays that of the data field.
    scrSetColor(d, cfgExtIsOnline(&cfgData, ext) != 0 ? FG_ONLINE : FG_OFFLINE, schemeBg(d, SCH_DATA));
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared.
// ---------------------------------------------------------------------------
int selQueueSwitch(ScrDisplay* d, int cpu, int con, int mode) {
    // Three bytes of head and six fields of two bytes: the length 15, the user, the CON that asks,
    // then CPU, CON and mode of the switch.
    uint8_t f[15];
    f[0] = BIN_ESC;
    f[1] = '[';
    f[2] = 'c';
    putLe16(f + 3, 15);
    putLe16(f + 5, d->user);
    // The asking CON is the console's own, also in extended switching, where the CON to be
    // switched is another one.
    putLe16(f + 7, d->conPort > 0 ? static_cast<int>(cfgConIDFromPort(&cfgData, d->conPort) & 0xFFFF) : 0);
    putLe16(f + 9, cpuId(cpu));
    putLe16(f + 11, conId(con));
    putLe16(f + 13, mode);
    // The commands only queue the frame; their messages say that it was asked for, not that it was
    // done.
    return osd1AddRequest(f, 15);
}

int scrGetUserCpu(ScrDisplay* d) {
    if (d->user < 1 || d->user > CFG_USER_MAX) return 0;
    return static_cast<int>(uint32_t(cfgData.user[d->user - 1].lastCpu));
}

// ---------------------------------------------------------------------------
// The Select CPU page.
// ---------------------------------------------------------------------------
int inSelectCpu(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return selTree(d, row, event, value, cmd, arg, false);
}

int inSelectCpuEx(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return selTree(d, row, event, value, cmd, arg, true);
}

int inSelectCpuFind(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // The search field takes every event first, so typed characters are searched for before enter
    // is looked at.
    int answer = inFindEntry(d, row, event, value, cmd, arg);
    if (event != OSD_EV_KEY || !isKey(cmd)) return answer;
    if (cmd[1] == 0 && (cmd[2] == KEY_ENTER || cmd[2] == KEY_PAD_ENTER)) {
        int a = pressButton(d, SEL_BUTTON_ENTER, cmd);
        // If the button can't be pressed, the answer of the search field stands.
        return a < 0 ? answer : a;
    }
    if ((cmd[1] & KEY_MOD_SHIFT) != 0 && cmd[2] == KEY_ENTER) {
        // The modifier is cleared for the button, as in treeKeys.
        cmd[1] = 0;
        int a = pressButton(d, SEL_BUTTON_SHIFT_ENTER, cmd);
        return a < 0 ? answer : a;
    }
    return answer;
}

int inSelectCpuPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    // index counts through the whole list, line through the visible part; entries scrolled out of
    // view aren't drawn.
    int line = index - static_cast<int>(l->top);
    if (line < 0 || line >= row->height) return 0;
    int y = row->row + line;
    // Lines behind the last entry are drawn too, as blanks, to wipe what stood there before.
    uint32_t e = index < static_cast<int>(l->count) ? treeEntries(l)[index] : 0;
    int c = static_cast<int>(treeRecord(e));
    bool marked = (e & TREE_MARKED) != 0;
    int scheme;
    // The focus colour wins over the mark, and the mark over online or offline. A disabled list
    // shows nothing but the mark.
    if (row->state == OSD_DISABLED) scheme = marked ? SCH_MARKED : SCH_OFFLINE;
    else if (row->state == OSD_SELECTED && index == static_cast<int>(l->selected)) scheme = SCH_FOCUS;
    else if (marked) scheme = SCH_MARKED;
    else scheme = c >= 1 && cfgCpuIsOnline(&cfgData, c) != 0 ? SCH_ONLINE : SCH_OFFLINE;
    scrSelectColor(d, scheme);
    char text[40];
    const CfgCpuRecord* p = cpuAt(c);
    if (p != nullptr && index < static_cast<int>(l->count)) {
        uint32_t f = uint32_t(p->flags);
        int bg = schemeBg(d, scheme);
        if ((f & CPU_PRIVATE) != 0) scrSetColor(d, FG_PRIVATE, bg);
        // The group colour replaces the private one, and is left out where the background has the
        // same colour and would hide the text. Switch and remote CPUs count only when they stand
        // for no other CPU.
        if (bg != FG_GROUP && ((f & CPU_GROUP) != 0 || ((f & (CPU_SWITCH | CPU_REMOTE)) != 0 && uint32_t(p->remoteCpu) == 0)))
            scrSetColor(d, FG_GROUP, bg);
        const char* name = reinterpret_cast<const char*>(p->name);
        // Members are indented by one more blank. Both formats give 24 columns, like the local CPU
        // and the blank line, so each fully covers the others.
        if (treeDepth(e) != 0) snprintf(text, sizeof(text), "  %-21.20s ", name);
        else snprintf(text, sizeof(text), " %-22.20s ", name);
    } else if (c == 0 && l->count > 0 && index < static_cast<int>(l->count)) {
        // Record 0 inside the list is the local CPU. Behind the end it is just an empty line,
        // hence the test against count.
        scrSetColor(d, FG_PRIVATE, schemeBg(d, scheme));
        snprintf(text, sizeof(text), " %-22s ", "Local CPU");
    } else {
        snprintf(text, sizeof(text), "%-24s", "");
    }
    scrPrintAt(d, y, row->column, text);
    return 0;
}

int outSelectCpuConData(ScrDisplay* d, OsdOutputRow* row, int event, int) {
    // Other events, such as the tick, draw nothing.
    if (event != OSD_EV_SHOW && event != OSD_EV_REDRAW) return 0;
    int k = row->index, item = row->item;
    // Nothing is drawn until a CON has been put into row->index.
    if (k == 0 || item == 0 || conAt(k) == nullptr) return 0;
    const CfgConRecord& con = cfgData.con[k - 1];
    int link = dataLink(d);
    scrSelectColor(d, SCH_DATA);
    switch (item) {
        case 1: printIdName(d, row->row, row->column, uint32_t(con.id), con.name); break;
        case 2: {
            const CfgConRecord* v = conAt(static_cast<int>(uint32_t(con.vCon)));
            if (v != nullptr) printIdName(d, row->row, row->column, uint32_t(v->id), v->name);
            else clearField(d, row);
            break;
        }
        case 3: {
            // While the local CPU is shown on the own console, the CPU behind it on the link is
            // not named.
            if (d->extCon == 0 && localOn(d)) {
                char text[32];
                // Padded to the 22 columns of printIdName, so it covers an ID and name shown
                // before.
                snprintf(text, sizeof(text), "%-22s", "Local CPU");
                scrPrintAt(d, row->row, row->column, text);
                break;
            }
            const CfgCpuRecord* p = cpuAt(static_cast<int>(link == 2 ? uint32_t(con.cpu2) : uint32_t(con.cpu)));
            if (p != nullptr) printIdName(d, row->row, row->column, uint32_t(p->id), p->name);
            else clearField(d, row);
            break;
        }
        case 4: {
            int bg = schemeBg(d, SCH_DATA);
            // Only a real CON has an online state; for others the 7 columns are blanked.
            if (cfgConIsReal(&cfgData, k) != 0) {
                bool on = cfgConIsOnline(&cfgData, k) != 0;
                scrSetColor(d, on ? FG_ONLINE : FG_OFFLINE, bg);
                scrPrintAt(d, row->row, row->column, on ? "ONLINE " : "OFFLINE");
            } else {
                scrPrintAt(d, row->row, row->column, "       ");
            }
            uint32_t f = uint32_t(con.flags);
            scrSetColor(d, FG_OFFLINE, bg);
            // All three texts have 12 characters, so each covers the one before. Private mode wins
            // if both flags are set.
            scrPrintAt(d, row->row, row->column + 9,
                       (f & CON_PRIVATE) != 0 ? "PRIVATE MODE" : (f & CON_VIDEO) != 0 ? "VIDEO ONLY  " : "            ");
            break;
        }
        case 5: {
            // P is the CPU this CON is connected to, Q the one selected in the tree. Extenders are
            // shown as connected only when both are the same.
            int P = resolveCpu(cfgGetConCpu(&cfgData, k)), Q = P;
            OsdInputRow* find = scrGetInputOnID(d, SEL_ROW_FIND);
            // When the search row belongs to a CON list, SEL_ROW_TREE holds 16-bit list entries
            // that must not be read as tree entries, so Q stays equal to P.
            if (find == nullptr || find->index != LST_CON) Q = resolveCpu(selectedRecord(treeOfPage(d)));
            char name[24];
            for (int s = 0; s < 8; ++s) {
                // The low half of the slot is the CON's extender, the high half the CPU extender
                // it was linked to by hand. 0x00050003 means extender 3 linked to extender 5.
                int e = static_cast<int>(uint32_t(con.ext[s]) & 0xFFFF);
                const CfgExtRecord* x = extAt(e);
                // An empty slot blanks its line, since the CON shown before may have had an
                // extender there.
                if (x == nullptr) {
                    scrSelectColor(d, SCH_DATA);
                    scrFillRect(d, row->row + s, row->column, 1, row->width);
                    continue;
                }
                extColor(d, e);
                int p = extPort(*x, link);
                bool connected = false;
                int q = cfgGetConCpuPort(&cfgData, e, link);
                const CfgCpuRecord* pc = cpuAt(P);
                // Connected means that the CPU extender in the same slot sits on the port this CON
                // extender is switched to, on either link.
                if (P != 0 && Q == P && q != 0 && pc != nullptr) {
                    const CfgExtRecord* ce = extAt(static_cast<int>(uint32_t(pc->ext[s])));
                    connected = ce != nullptr &&
                                (cfgGetCpuPort(&cfgData, ce, 1) == q || cfgGetCpuPort(&cfgData, ce, 2) == q);
                }
                char shown[48];
                // A connected extender shows its link, as in NAME:1. One that was linked by hand
                // shows an exclamation mark, any other just its name.
                if (connected && p != 0) snprintf(shown, sizeof(shown), "%s:%01i", extName(*x, name, sizeof(name)), link);
                else if ((uint32_t(con.ext[s]) >> 16) != 0) snprintf(shown, sizeof(shown), "%s !", extName(*x, name, sizeof(name)));
                else snprintf(shown, sizeof(shown), "%s", extName(*x, name, sizeof(name)));
                extLine(d, row->row + s, row->column, *x, p, shown);
            }
            break;
        }
        default: break;
    }
    return 0;
}

int outSelectCpuCpuData(ScrDisplay* d, OsdOutputRow* row, int event, int) {
    if (event != OSD_EV_SHOW && event != OSD_EV_REDRAW) return 0;
    int c = row->index, item = row->item;
    if (item == 0) return 0;
    scrSelectColor(d, SCH_DATA);
    // With no CPU selected the columns are wiped, except that the name column tells when the local
    // CPU is in use.
    if (c == 0 || cpuAt(c) == nullptr) {
        if (item == 1 && d->extCon == 0 && localOn(d)) {
            char text[32];
            snprintf(text, sizeof(text), "%-22s", "Local CPU");
            scrPrintAt(d, row->row, row->column, text);
        } else {
            // Item 5 is the extender list with its eight lines.
            clearField(d, row, item == 5 ? 8 : 1);
        }
        return 0;
    }
    const CfgCpuRecord& p = cfgData.cpu[c - 1];
    switch (item) {
        case 1: printIdName(d, row->row, row->column, uint32_t(p.id), p.name); break;
        case 2: {
            // realCpu is looked at for a virtual CPU only; in other cases the field is cleared.
            const CfgCpuRecord* v = cfgCpuIsVirtual(&cfgData, c) ? cpuAt(static_cast<int>(uint32_t(p.realCpu))) : nullptr;
            if (v != nullptr) printIdName(d, row->row, row->column, uint32_t(v->id), v->name);
            else clearField(d, row);
            break;
        }
        case 3: {
            const CfgConRecord* h = conAt(static_cast<int>(uint32_t(p.ownerCon)));
            if (h != nullptr) printIdName(d, row->row, row->column, uint32_t(h->id), h->name);
            else clearField(d, row);
            break;
        }
        case 4: {
            int bg = schemeBg(d, SCH_DATA);
            bool on = cfgCpuIsOnline(&cfgData, c) != 0;
            scrSetColor(d, on ? FG_ONLINE : FG_OFFLINE, bg);
            scrPrintAt(d, row->row, row->column, on ? "ONLINE " : "OFFLINE");
            scrSetColor(d, FG_OFFLINE, bg);
            scrPrintAt(d, row->row, row->column + 9, (uint32_t(p.flags) & CPU_PRIVATE) != 0 ? "PRIVATE MODE" : "            ");
            break;
        }
        case 5: {
            // The extenders are those of the CPU behind a virtual or remote one, as only that has
            // them. If there is none, all eight lines are blanked.
            int R = resolveCpu(c);
            int W = workCon(d), link = dataLink(d);
            char name[24];
            for (int s = 0; s < 8; ++s) {
                int e = R != 0 ? static_cast<int>(uint32_t(cfgData.cpu[R - 1].ext[s])) : 0;
                const CfgExtRecord* x = extAt(e);
                if (x == nullptr) {
                    scrSelectColor(d, SCH_DATA);
                    scrFillRect(d, row->row + s, row->column, 1, row->width);
                    continue;
                }
                extColor(d, e);
                int q = 0;
                const CfgConRecord* w = conAt(W);
                // The port in use is looked up only if the working CON shows this very CPU and its
                // slot has no link made by hand.
                if (w != nullptr && cfgGetConCpu(&cfgData, W) == c && (uint32_t(w->ext[s]) >> 16) == 0) {
                    int ce = static_cast<int>(uint32_t(w->ext[s]) & 0xFFFF);
                    if (extAt(ce) != nullptr) q = cfgGetConCpuPort(&cfgData, ce, link);
                }
                if (q != 0) {
                    // The link is read from the port itself, so it can differ from the one the
                    // column asked for. Ports count from 1, hence q - 1.
                    int shownLink = (uint32_t(cfgData.port[q - 1].flags) & PORT_LINK2) != 0 ? 2 : 1;
                    char shown[48];
                    snprintf(shown, sizeof(shown), "%s:%01i", extName(*x, name, sizeof(name)), shownLink);
                    extLine(d, row->row + s, row->column, *x, q, shown);
                } else {
                    // Without a connection the port that could be used is shown; for a virtual CON
                    // it is looked up on link 1.
                    int l = W != 0 && cfgConIsVirtual(&cfgData, W) ? 1 : link;
                    extLine(d, row->row + s, row->column, *x, cfgGetCpuPortAvailable(&cfgData, x, l),
                            extName(*x, name, sizeof(name)));
                }
            }
            break;
        }
        default: break;
    }
    return 0;
}

int cmdSelectCpuSpace(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return selButton(d, row, event, value, cmd, arg, allowVideo, runVideo, "Connect video only ...");
}
int cmdSelectCpuEnter(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return selButton(d, row, event, value, cmd, arg, allowFull, runFull, "Connect with full access ...");
}
int cmdSelectCpuShiftEnter(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return selButton(d, row, event, value, cmd, arg, allowPrivate, runPrivate,
                     "Connect with full access in private mode ...");
}
int cmdSelectCpuBackspace(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return selButton(d, row, event, value, cmd, arg, allowDisconnect, runDisconnect, "Disconnect ...");
}
// The index it receives is not used, as the scanner always starts for the own console.
int cmdSelectCpuScanner(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return selButton(d, row, event, value, cmd, arg, allowScannerAt, runScannerAt, "Start CPU scanner ...");
}

// ---------------------------------------------------------------------------
// Extended switch: the CON list.
// ---------------------------------------------------------------------------
namespace {

constexpr int CON_BUTTON_SWITCH = 4101, CON_BUTTON_DISCONNECT = 4102;

int selectedCon(OsdListState* l) {
    if (l == nullptr || l->selected >= l->count) return 0;
    // The entry also carries the mark, which must be masked off to get the CON number.
    return lstEntries(l)[l->selected] & LST_RECORD;
}

void conSelectionChange(ScrDisplay* d, int r) {
    if (r != 0) {
        // extCon is set just while the columns get their index, so that they use the link of the
        // listed CON. It must be back at 0 afterwards, because nothing has been picked for
        // extended switching yet.
        d->extCon = r;
        for (int i = 0; i < 5; ++i) scrSetIndexOutputOnID(d, SEL_OUT_CON + i, r);
        for (int i = 0; i < 5; ++i) scrSetIndexOutputOnID(d, SEL_OUT_CPU + i, cfgGetConCpu(&cfgData, r));
        d->extCon = 0;
    }
    // Also done for 0, so that the buttons find no valid CON and disable themselves.
    scrSetIndexInputOnID(d, CON_BUTTON_SWITCH, r);
    scrSetIndexInputOnID(d, CON_BUTTON_DISCONNECT, r);
}

bool allowConSwitch(const ScrDisplay* d, int r) {
    if (conAt(r) == nullptr) return false;
    int c = cfgGetConCpu(&cfgData, r);
    // A CON that holds its CPU in private mode may be switched away only by a user with extended
    // rights; one that merely watches isn't covered by this.
    if (c != 0 && holderOf(c) == r && privateNow(c)) return userPower(d);
    return true;
}
bool allowConDisconnect(const ScrDisplay* d, int r) {
    if (conAt(r) == nullptr) return false;
    int c = cfgGetConCpu(&cfgData, r);
    // A CON that shows no CPU has nothing to disconnect.
    if (c == 0) return false;
    return !(holderOf(c) == r && privateNow(c) && !userPower(d));
}

}  // namespace

// Works like selTree, but on a plain list of 16-bit entries with every CON in use. Enter picks the
// CON for extended switching, backspace disconnects it.
int inSelectCon(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    uint32_t before = l->selected;
    bool change = false, rebuilt = false;
    int answer = 1;
    switch (event) {
        case OSD_EV_SHOW:
        case OSD_EV_CANCEL:
            // Coming back to this list ends extended switching; a new CON must be picked.
            d->extCon = 0;
            treeSetUp(d, l, inSelectConPrint, LST_MARK | LST_NO_BAR);
            scrSetTextMenuOnID(d, 2009, (d->listPrefs & LST_PREF_PREFIX) != 0 ? "Contain" : "Compare");
            scrSelectMenuOnID(d, 2009, OSD_ENABLED);
            [[fallthrough]];
        case OSD_EV_TICK: {
            // A tick before the first show finds the zeroed data block and does nothing.
            if (event == OSD_EV_TICK && l->print == nullptr) return 1;
            // List entries take 2 bytes, half of a tree entry, so this figure must not be shared
            // with the tree.
            int cap = (row->dataSize - static_cast<int>(sizeof(OsdListState))) / 2;
            l->count = 0;
            for (int k = 1; k <= CFG_CON_MAX && static_cast<int>(l->count) < cap; ++k)
                if ((uint32_t(cfgData.con[k - 1].flags) & CON_USED) != 0) lstEntries(l)[l->count++] = static_cast<uint16_t>(k);
            lstSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_CON, &cfgData);
            l->selected = 0;
            if (l->top >= l->count) l->top = 0;
            inListView(d, row, OSD_EV_REFRESH, value, nullptr, 0);
            inListView(d, row, OSD_EV_SET_ITEM, value, nullptr, 0);
            rebuilt = true;
            break;
        }
        case OSD_EV_KEY:
        case OSD_EV_PRESS: {
            answer = inListView(d, row, event, value, cmd, arg);
            if (event == OSD_EV_PRESS && answer == 0) break;
            if (event == OSD_EV_KEY && answer != 0) break;
            // An unused key is reported as such, while a press keeps the view's answer unless a
            // button gives a new one.
            answer = event == OSD_EV_KEY ? OSD_KEY_UNUSED : answer;
            if (!isKey(cmd) || cmd[1] != 0) break;
            if (cmd[2] == KEY_BACKSPACE) {
                // The button takes nothing but enter, so the key is rewritten for it.
                cmd[2] = KEY_ENTER;
                int a = pressButton(d, CON_BUTTON_DISCONNECT, cmd);
                answer = a < 0 ? OSD_KEY_USED : a;
                change = true;
            } else if (cmd[2] == KEY_ENTER || cmd[2] == KEY_PAD_ENTER) {
                OsdInputRow* b = scrGetInputOnID(d, CON_BUTTON_SWITCH);
                // Calls the button without looking at its state; the handler tests the rights of
                // the CON once more itself.
                answer = b != nullptr ? b->handler(d, b, OSD_EV_KEY, value, cmd, 0) : OSD_KEY_USED;
            }
            break;
        }
        case OSD_EV_FOCUS:
            if (d->inFocus == row && row->state == OSD_SELECTED) scrShowMessage(d, 1, "Select a CON device ...");
            answer = inListView(d, row, event, value, cmd, arg);
            change = true;
            break;
        case OSD_EV_REFRESH:
        case OSD_EV_SET_ITEM:
            answer = inListView(d, row, event, value, cmd, arg);
            change = true;
            break;
        default: return inListView(d, row, event, value, cmd, arg);
    }
    // The show event is left out, as in selTree.
    if (event != OSD_EV_SHOW && (change || rebuilt || l->selected != before)) conSelectionChange(d, selectedCon(l));
    return answer;
}

int inSelectConPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    int line = index - static_cast<int>(l->top);
    if (line < 0 || line >= row->height) return 0;
    // An index behind the end gives entry 0, which has no record and is drawn as a blank line.
    uint16_t e = index < static_cast<int>(l->count) ? lstEntries(l)[index] : 0;
    int k = e & LST_RECORD;
    bool marked = (e & LST_MARKED) != 0;
    int scheme;
    if (row->state == OSD_DISABLED) scheme = marked ? SCH_MARKED : SCH_OFFLINE;
    else if (row->state == OSD_SELECTED && index == static_cast<int>(l->selected)) scheme = SCH_FOCUS;
    else if (marked) scheme = SCH_MARKED;
    else scheme = k >= 1 && cfgConIsOnline(&cfgData, k) != 0 ? SCH_ONLINE : SCH_OFFLINE;
    scrSelectColor(d, scheme);
    char text[48];
    const CfgConRecord* p = conAt(k);
    // Text and blank line are both 24 columns wide, so a shorter list wipes the old lines.
    if (p != nullptr)
        snprintf(text, sizeof(text), " %05u %-16.16s ", uint32_t(p->id), reinterpret_cast<const char*>(p->name));
    else
        snprintf(text, sizeof(text), "%-24s", "");
    scrPrintAt(d, row->row + line, row->column, text);
    return 0;
}

int cmdSelectConEnter(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event == OSD_EV_SHOW) {
        // The index was set by conSelectionChange; a CON number of 0 disables the button.
        bool ok = allowConSwitch(d, row->index);
        row->state = !ok ? OSD_DISABLED : d->inFocus == row ? OSD_SELECTED : OSD_ENABLED;
        return cmdButton(d, row, event, value, cmd, arg);
    }
    if (event == OSD_EV_FOCUS) {
        if (d->inFocus == row && row->state == OSD_SELECTED)
            scrShowMessage(d, 1, "Select the CON device for extended switching ...");
        return cmdButton(d, row, event, value, cmd, arg);
    }
    if (event == OSD_EV_KEY) {
        if (!isEnterKey(cmd)) return OSD_KEY_UNUSED;
        // Needed here too, since the list calls this handler even when the button is disabled.
        if (!allowConSwitch(d, row->index)) return OSD_KEY_USED;
        // Must be set before the answer lets the page change: scrGotoPage keeps the value for the
        // extended page, and its tree takes its CON from it.
        d->extCon = row->index;
        return OSD_KEY_ENTER;
    }
    return cmdButton(d, row, event, value, cmd, arg);
}

int cmdSelectConBackspace(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event == OSD_EV_SHOW) {
        bool ok = allowConDisconnect(d, row->index);
        row->state = !ok ? OSD_DISABLED : d->inFocus == row ? OSD_SELECTED : OSD_ENABLED;
        return cmdButton(d, row, event, value, cmd, arg);
    }
    if (event == OSD_EV_FOCUS) {
        if (d->inFocus == row && row->state == OSD_SELECTED) scrShowMessage(d, 1, "Disconnect the CON device ...");
        return cmdButton(d, row, event, value, cmd, arg);
    }
    if (event == OSD_EV_KEY) {
        if (!isEnterKey(cmd)) return OSD_KEY_UNUSED;
        int r = row->index;
        OsdInputRow* list = scrGetInputOnID(d, SEL_ROW_TREE);
        OsdListState* l = lstOf(list);
        if (!allowConDisconnect(d, r) || l == nullptr) return OSD_KEY_USED;
        int c = cfgGetConCpu(&cfgData, r);
        // Full access or video only: the frame's mode and the message both depend on who holds the
        // CPU.
        bool holds = holderOf(c) == r;
        selQueueSwitch(d, 0, r, holds ? SEL_MODE_FULL : SEL_MODE_VIDEO);
        scrShowMessage(d, 1, holds ? "Disconnecting ..." : "Disconnecting video ...");
        // Writes the bare record number back, which takes the mark off the line at once.
        if (l->selected < l->count) lstEntries(l)[l->selected] = static_cast<uint16_t>(r & LST_RECORD);
        return OSD_KEY_USED;
    }
    return cmdButton(d, row, event, value, cmd, arg);
}

// ---------------------------------------------------------------------------
// The extender lists.
// ---------------------------------------------------------------------------
namespace {

// The selected slot (1 to 8) of a list row, 0 when the row is missing.
int selectedSlot(ScrDisplay* d, int id) {
    OsdListState* l = lstOf(scrGetInputOnID(d, id));
    if (l == nullptr || l->count == 0) return 0;
    // The selection counts from 0 and slots from 1, so that 0 is free to mean no slot.
    return static_cast<int>(l->selected) + 1;
}

// Fills either extender list: the slots of the console's own CON, or those of the CPU in
// row->index. A key in one list uses the selection of both, because a link needs a slot on each
// side.
int extList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool conSide) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    // This is the CON of the console itself; extCon isn't used here.
    int k = ownCon(d), c = row->index;
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL) {
        memset(l, 0, sizeof(OsdListState));
        l->print = conSide ? inSelectConExtPrint : inSelectCpuExtPrint;
        l->flags = LST_MARK | LST_NO_BAR;
    }
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL || event == OSD_EV_TICK) {
        l->selected = 0xFFFFFFFFu;
        l->count = 0;
        uint16_t* e = lstEntries(l);
        // Keeps the first entry empty if there is no record to list.
        e[0] = 0;
        if (conSide) {
            const CfgConRecord* p = conAt(k);
            if (p != nullptr && (uint32_t(p->flags) & CON_USED) != 0) {
                // The mask leaves the extender number and drops the upper half with the link made
                // by hand.
                for (int s = 0; s < SEL_EXT_ENTRIES; ++s) e[s] = static_cast<uint16_t>(uint32_t(p->ext[s]) & LST_RECORD);
                l->count = SEL_EXT_ENTRIES;
            }
        } else {
            // The slots come from the CPU behind a virtual or remote one, whereas the commands
            // below are given the CPU as selected.
            int R = resolveCpu(c);
            if (R != 0 && (cpuFlags(R) & CPU_USED) != 0) {
                for (int s = 0; s < SEL_EXT_ENTRIES; ++s)
                    e[s] = static_cast<uint16_t>(uint32_t(cfgData.cpu[R - 1].ext[s]) & LST_RECORD);
                // Empty slots are listed too, so the position in the list is the slot;
                // selectedSlot and the print functions depend on that.
                l->count = SEL_EXT_ENTRIES;
            }
        }
        l->selected = 0;
        l->top = 0;
        // A disabled list is filled but not drawn.
        if (row->state == OSD_DISABLED) return 0;
        inListView(d, row, OSD_EV_REFRESH, value, nullptr, 0);
        inListView(d, row, OSD_EV_SET_ITEM, value, nullptr, 0);
        return 1;
    }
    if (event == OSD_EV_KEY) {
        int answer = inListView(d, row, event, value, cmd, arg);
        // Only a bare key that the view didn't use can connect or disconnect.
        if (answer != 0 || !isKey(cmd) || cmd[1] != 0) return answer;
        int conSlot = selectedSlot(d, SEL_ROW_CON_EXT), cpuSlot = selectedSlot(d, SEL_ROW_CPU_EXT);
        // Stays at -1 while no command ran, to tell that from the 0 of a failed one.
        int built = -1;
        if (cmd[2] == KEY_BACKSPACE) built = inDisconnectConCpuExt(d, k, conSlot, c);
        else if (cmd[2] == KEY_SPACE || cmd[2] == KEY_ENTER) built = inConnectConCpuExt(d, k, conSlot, c, cpuSlot);
        if (built < 0) return answer;
        // Only the CON list passes on the command's result; the CPU list keeps the view's answer.
        return conSide ? built : answer;
    }
    if (event == OSD_EV_PRESS) return inListView(d, row, event, value, cmd, arg);
    if (row->state == OSD_DISABLED) return 0;
    if (event == OSD_EV_FOCUS && d->inFocus == row && row->state == OSD_SELECTED)
        scrShowMessage(d, 1, "Press <SPACE> to connect / Press <BACKSPACE> to disconnect");
    return inListView(d, row, event, value, cmd, arg);
}

// The selected line stays visible as marked while the other list has the focus, so the user sees
// which two slots will be linked.
int extScheme(OsdInputRow* row, OsdListState* l, int index) {
    if (index != static_cast<int>(l->selected)) return SCH_ONLINE;
    return row->state == OSD_SELECTED ? SCH_FOCUS : SCH_MARKED;
}

// Starts drawing entry index of an EXT list: the colour set, the entry's
// screen line and record number given back with its EXT record. Null when
// there is nothing more to draw: the entry is off the view, or it names no
// EXT unit and its line has been blanked.
const CfgExtRecord* extLineStart(ScrDisplay* d, OsdInputRow* row, int index, int* line, int* entry) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return nullptr;
    *line = index - static_cast<int>(l->top);
    // Outside the view, entry is left unset; callers see null and don't use it.
    if (*line < 0 || *line >= row->height) return nullptr;
    scrSelectColor(d, extScheme(row, l, index));
    *entry = index < static_cast<int>(l->count) ? lstEntries(l)[index] & LST_RECORD : 0;
    const CfgExtRecord* x = extAt(*entry);
    if (x == nullptr) {
        // As wide as the line extLineEnd draws, 33 columns, so an empty slot wipes it completely.
        char text[80];
        snprintf(text, sizeof(text), "%-33s", "");
        scrPrintAt(d, row->row + *line, row->column, text);
    }
    return x;
}
// Draws an EXT list line: ID, port and the shown name.
void extLineEnd(ScrDisplay* d, OsdInputRow* row, int line, const CfgExtRecord& x, int port, const char* shown) {
    char text[80];
    // Has the same layout as extLine but starts from the list row's position.
    snprintf(text, sizeof(text), "%09u %04i %-18.18s", uint32_t(x.id), port, shown);
    scrPrintAt(d, row->row + line, row->column, text);
}

}  // namespace

int inSelectConExt(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return extList(d, row, event, value, cmd, arg, true);
}
int inSelectCpuExt(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return extList(d, row, event, value, cmd, arg, false);
}

int inSelectConExtPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    int line = 0, e = 0;
    const CfgExtRecord* x = extLineStart(d, row, index, &line, &e);
    if (x == nullptr) return 0;
    char name[24], shown[48];
    // Uses the port of the link the console is on.
    int p = extPort(*x, d->conLink == 1 ? 2 : 1);
    extName(*x, name, sizeof(name));
    // No extender connection on this port, so the bare name is enough.
    if (cfgPortWithExtConnection(&cfgData, p) == 0) {
        snprintf(shown, sizeof(shown), "%s", name);
    } else {
        int R = resolveCpu(selectedRecord(treeOfPage(d)));
        const CfgConRecord* owner = conAt(static_cast<int>(uint32_t(x->owner)));
        // index is the slot here, and the upper half of the owner's slot names the linked CPU
        // extender. The limit of 8 guards the array.
        int linked = owner != nullptr && index < 8 ? static_cast<int>(uint32_t(owner->ext[index]) >> 16) : 0;
        bool ours = false;
        // The linked extender may be in any slot of the selected CPU, so all eight are searched.
        // If it isn't there, the link leads to another CPU and the line gets an exclamation mark.
        for (int s = 0; R != 0 && linked != 0 && s < 8; ++s)
            if (static_cast<int>(uint32_t(cfgData.cpu[R - 1].ext[s])) == linked) ours = true;
        if (ours) snprintf(shown, sizeof(shown), "%s:%01i", name, d->conLink + 1);
        else snprintf(shown, sizeof(shown), "%s !", name);
    }
    extLineEnd(d, row, line, *x, p, shown);
    return 0;
}

int inSelectCpuExtPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    int line = 0, e = 0;
    const CfgExtRecord* x = extLineStart(d, row, index, &line, &e);
    if (x == nullptr) return 0;
    char name[24], shown[48];
    int L = d->conLink == 1 ? 2 : 1;
    int p = cfgGetCpuPort(&cfgData, x, L);
    extName(*x, name, sizeof(name));
    int W = workCon(d);
    const CfgConRecord* w = conAt(W);
    bool found = false;
    // Looks for a slot of the working CON that names this extender in its upper half, and stops at
    // the first one that is really switched to this port.
    for (int s = 0; w != nullptr && s < 8 && !found; ++s) {
        if (static_cast<int>(uint32_t(w->ext[s]) >> 16) != e) continue;
        int q = cfgGetConCpuPort(&cfgData, static_cast<int>(uint32_t(w->ext[s]) & 0xFFFF), L);
        // A link made by hand counts only when the port in use agrees with it. The test for 0
        // comes first because p - 1 is used as an index below.
        if (q != 0 && q == p) {
            found = true;
            snprintf(shown, sizeof(shown), "%s:%01i", name,
                     (uint32_t(cfgData.port[p - 1].flags) & PORT_LINK2) != 0 ? 2 : 1);
        }
    }
    // Not connected: shows the port that is available instead, with no link behind the name.
    if (!found) {
        p = cfgGetCpuPortAvailable(&cfgData, x, L);
        snprintf(shown, sizeof(shown), "%s", name);
    }
    extLineEnd(d, row, line, *x, p, shown);
    return 0;
}

int inConnectConCpuExt(ScrDisplay* d, int con, int conSlot, int cpu, int cpuSlot) {
    int R = resolveCpu(cpu);
    const CfgConRecord* k = conAt(con);
    // The order matters: the record pointer, the CPU and the slot ranges are tested before the
    // slots are read. Both slots must hold an extender.
    if (k == nullptr || R == 0 || cpuAt(cpu) == nullptr || conSlot < 1 || conSlot > 8 || cpuSlot < 1 || cpuSlot > 8 ||
        (uint32_t(k->ext[conSlot - 1]) & 0xFFFF) == 0 || uint32_t(cfgData.cpu[R - 1].ext[cpuSlot - 1]) == 0) {
        scrShowMessage(d, 2, "Connect failed! Invalid Parameter ...");
        return 0;
    }
    int conIdent = static_cast<int>(cfgIDFromCon(&cfgData, con));
    int cpuIdent = static_cast<int>(cfgIDFromCpu(&cfgData, cpu));
    logPrint(0, "%s(): Connecting CON=%i:%i CPU=%i:%i", "inConnectConCpuExt", conIdent, conSlot, cpuIdent, cpuSlot);
    // Three bytes of head and five fields of two bytes: the length 13, CPU ID and slot, then CON
    // ID and slot.
    uint8_t f[13];
    f[0] = BIN_ESC;
    f[1] = '[';
    f[2] = 'l';
    putLe16(f + 3, 13);
    // The ID is that of the selected CPU, not of the one it resolves to; that one was needed only
    // to check the slot.
    putLe16(f + 5, cpuIdent);
    putLe16(f + 7, cpuSlot);
    putLe16(f + 9, conIdent);
    putLe16(f + 11, conSlot);
    osd1AddRequest(f, 13);
    char text[64];
    snprintf(text, sizeof(text), "Connecting CON=%i:%i CPU=%i:%i", conIdent, conSlot, cpuIdent, cpuSlot);
    scrShowMessage(d, 1, text);
    // Says that the request was queued, not that the extenders are linked.
    return 1;
}

// Sends the same frame as inConnectConCpuExt with an empty CPU side. The CPU is needed only for
// the check, the log and the message.
int inDisconnectConCpuExt(ScrDisplay* d, int con, int conSlot, int cpu) {
    const CfgConRecord* k = conAt(con);
    if (k == nullptr || cpuAt(cpu) == nullptr || conSlot < 1 || conSlot > 8 || (uint32_t(k->ext[conSlot - 1]) & 0xFFFF) == 0) {
        scrShowMessage(d, 2, "Disconnect failed! Invalid Parameter ...");
        return 0;
    }
    int conIdent = static_cast<int>(cfgIDFromCon(&cfgData, con));
    int cpuIdent = static_cast<int>(cfgIDFromCpu(&cfgData, cpu));
    logPrint(0, "%s(): Disconnecting CON=%i:%i CPU=%i", "inDisconnectConCpuExt", conIdent, conSlot, cpuIdent);
    uint8_t f[13];
    f[0] = BIN_ESC;
    f[1] = '[';
    f[2] = 'l';
    putLe16(f + 3, 13);
    // CPU ID 0 with slot 0 takes the link off the CON's slot.
    putLe16(f + 5, 0);
    putLe16(f + 7, 0);
    putLe16(f + 9, conIdent);
    putLe16(f + 11, conSlot);
    osd1AddRequest(f, 13);
    char text[64];
    snprintf(text, sizeof(text), "Disconnecting CON=%i:%i CPU=%i", conIdent, conSlot, cpuIdent);
    scrShowMessage(d, 1, text);
    return 1;
}
