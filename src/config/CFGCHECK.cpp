// The consistency check of a configuration record, its marking form on the
// live record, the grid refresh marks and the comparisons of headers, system
// sections and matrix tables.
//
// The check works table by table in a fixed order: the system section and
// the built-in administrator, the computer owners, CPUs, consoles,
// extenders, users, macro steps and the grid. Later tables are tested
// against what the earlier passes left, so the order is part of the result.
#include "CFGCHECK.h"

#include <bitset>
#include <cstddef>
#include <cstring>

#include "CFG.h"
#include "CFGINDEX.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"

namespace {

constexpr uint32_t MARKS = CFG_FLAG_IO | CFG_FLAG_GRID;     // both change marks

// Flags each table keeps; the marking form also keeps the online bit.
constexpr uint32_t SYS_KEEP = 0x1;
constexpr uint32_t CPU_KEEP = 0x8FFFF002;                   // in use, settings, private mode
constexpr uint32_t CPU_KEEP_LIVE = 0x8FFFF003;
constexpr uint32_t CON_KEEP = 0x8FFFF006;                   // in use, settings, private, video only
constexpr uint32_t CON_KEEP_LIVE = 0x8FFFF007;
constexpr uint32_t CON_KEEP_NO_CPU = 0x8FFFF001;            // a link lost its CPU
constexpr uint32_t CON_RUN_TIME = 0x00000FFF;
constexpr uint32_t EXT_KEEP = 0x801F0000;
constexpr uint32_t EXT_KEEP_LIVE = 0x801F0001;
constexpr uint32_t USER_KEEP = 0x80070000;
constexpr uint32_t USER_RIGHTS_KEEP = 0x7FF;

constexpr uint32_t NET_CLEARED = 0x4;
constexpr uint32_t NET_SET = 0x100;
constexpr uint32_t TRACE_ALWAYS = 252;                      // levels 2 to 7
constexpr uint32_t OPT_GRID = 0x10000000;
constexpr uint32_t FKEY_CON_OWNER = 0x20000000;
constexpr uint32_t FKEY_USER_ALL = 32767;                   // the user logged in at the console
constexpr int KEY_LAYOUT_MAX = 8;
constexpr int OSD_POS_MAX = 127;

inline bool used(uint32_t flags) { return (flags & CFG_FLAG_USED) != 0; }

// An index word of a record as an int; values no table holds become -1, so
// the range tests of the lookups refuse them.
inline int idx(uint32_t v) { return v <= 0xFFFF ? static_cast<int>(v) : -1; }
inline uint32_t low(uint32_t slot) { return slot & 0xFFFF; }

bool usedCpu(const CfgRecord* r, int cpu) { return cpuOk(cpu) && used(r->cpu[cpu - 1].flags); }
bool usedCon(const CfgRecord* r, int con) { return conOk(con) && used(r->con[con - 1].flags); }
bool usedExt(const CfgRecord* r, int ext) { return extOk(ext) && used(r->ext[ext - 1].flags); }

// Favourite slot n (0..31): slot n in the low half of word n, slot 16 + n in
// its high half.
uint32_t favouriteAt(const le32* words, int slot) {
    return slot < 16 ? uint32_t(words[slot]) & 0xFFFF : uint32_t(words[slot - 16]) >> 16;
}

void clearFavourite(le32* words, int slot) {
    if (slot < 16) words[slot] &= 0xFFFF0000u;
    else words[slot - 16] &= 0x0000FFFFu;
}

// No access in a list pair for every CPU of the set (one bit per CPU, as in
// the lists): control bit clear, video bit set.
void setNoAccess(le32* cLock, le32* vLock, const uint32_t* cpus) {
    for (int w = 0; w < CFG_LOCK_WORDS; ++w) {
        if (cpus[w] == 0) continue;
        cLock[w] &= ~cpus[w];
        vLock[w] |= cpus[w];
    }
}

// One run of the check. The marking form (live) skips every record that
// carried a change mark when the run began and marks every record it
// changes; the skip sets hold those marks as they were at the start, so a
// mark the run sets itself does not hide a record from a later step.
struct Check {
    CfgRecord* r;
    bool loading;
    bool live;
    bool changed;       // the present pass over the tables changed a record
    uint32_t unusedCpu[CFG_LOCK_WORDS];   // CPUs not in use after the CPU pass
    std::bitset<CFG_CPU_MAX> skipCpu;
    std::bitset<CFG_CON_MAX> skipCon;
    std::bitset<CFG_EXT_MAX> skipExt;
    std::bitset<CFG_USER_MAX> skipUser;
};

// Runs one record's steps and notes whether they changed it. In the marking
// form a record marked at the start is left alone and a record the steps
// changed gets both marks; the masks of the steps drop the marks an earlier
// pass of this run set, which therefore go back on and count as no change.
template <typename Rec, typename Steps>
void runRecord(Check& c, Rec& rec, bool skip, Steps steps) {
    if (c.live && skip) return;
    Rec before;
    memcpy(&before, &rec, sizeof(Rec));
    steps(rec);
    if (memcmp(&before, &rec, sizeof(Rec)) == 0) return;
    if (c.live) {
        rec.flags |= MARKS;
        if (memcmp(&before, &rec, sizeof(Rec)) == 0) return;
    }
    c.changed = true;
}

// Frees an extender that names the record being repaired as its owner.
void freeExt(Check& c, int ext, int owner) {
    if (!extOk(ext)) return;
    CfgExtRecord& e = c.r->ext[ext - 1];
    if (e.owner != static_cast<uint32_t>(owner)) return;
    e.owner = 0;
    if (c.live) e.flags |= MARKS;
    c.changed = true;
}

// ---------------------------------------------------------------------------
// System section and the built-in administrator.
// ---------------------------------------------------------------------------
void restoreAdmin(CfgRecord* r, bool live) {
    CfgUserRecord& u = r->user[0];
    cfgTextSet(u.name, sizeof(u.name), "admin");
    u.rights = 255;
    // The live record keeps the marks of a change still to be sent.
    u.flags = CFG_FLAG_USED | (live ? uint32_t(u.flags) & MARKS : 0);
    u.priority = 999;
}

void checkSystem(const Check& c) {
    CfgSystem& s = c.r->sys;
    s.flags &= SYS_KEEP;
    restoreAdmin(c.r, false);
    s.net.flags = (uint32_t(s.net.flags) & ~NET_CLEARED) | NET_SET;
    if (c.loading) s.netActive = s.net;
    s.traceMask |= TRACE_ALWAYS;
    for (CfgSyslogRecord& l : s.syslog)
        if (l.port == 0) l.port = 514;
    for (CfgTrapRecord& t : s.trap)
        if (t.port == 0) t.port = 162;
    if (s.ldap.port == 0) s.ldap.port = 389;
    if ((uint32_t(s.keyMouse[0]) & 0xFF) > KEY_LAYOUT_MAX) memcpy(s.keyMouse, scrDefault, sizeof(s.keyMouse));
    // Words hold the octets last octet first: word 3 is the first octet.
    le32* m = s.multicastIp;
    if (m[3] < 224 || m[3] > 239) m[3] = 255;
    if (m[3] == 255) m[0] = m[1] = m[2] = 255;
}

// ---------------------------------------------------------------------------
// Computer owners: a CPU stays owned only by a console that shows it, or
// shows a CPU whose real computer it is.
// ---------------------------------------------------------------------------
void checkCpuOwners(Check& c) {
    CfgRecord* r = c.r;
    const bool userLists = !c.live && (r->sys.options & CFG_OPT_USER_LOCKS);
    for (int i = 1; i <= CFG_CPU_MAX; ++i) {
        if (c.live && c.skipCpu[static_cast<size_t>(i - 1)]) continue;
        CfgCpuRecord& cpu = r->cpu[i - 1];
        if (cpu.ownerCon == 0) continue;
        const int con = idx(cpu.ownerCon);
        bool keep = !userLists && conOk(con) && (cfgGetConCpu(r, con) == i || cfgGetConRCpu(r, con) == i);
        if (keep) continue;
        cpu.ownerCon = 0;
        if (c.live) cpu.flags |= MARKS;
        c.changed = true;
    }
}

// ---------------------------------------------------------------------------
// CPU records.
// ---------------------------------------------------------------------------
void checkCpu(Check& c, int i, CfgCpuRecord& cpu) {
    CfgRecord* r = c.r;
    if (!used(cpu.flags)) {
        memset(&cpu, 0, sizeof(cpu));
        return;
    }
    cpu.flags &= c.live ? CPU_KEEP_LIVE : CPU_KEEP;
    if (!c.live) {
        if ((cpu.flags & CFG_CPU_FIXED_COLOUR) && cpu.fixedColour == 0) cpu.fixedColour = 4;
        if (cpu.fixedColour > 7) cpu.fixedColour = 7;
    }
    if (!cfgConIsAvailable(r, idx(cpu.ownerCon))) {
        cpu.ownerCon = 0;
        cpu.flags &= ~CFG_CPU_PRIVATE;
    }
    if (!cfgCpuIsGroup(r, idx(cpu.groupCpu))) cpu.groupCpu = 0;

    if (cpu.flags & CFG_CPU_VIRTUAL) {
        if (!cfgCpuIsReal(r, idx(cpu.realCpu))) cpu.realCpu = 0;
        cpu.extCount = 0;
        for (le32& slot : cpu.ext) {
            if (slot == 0) continue;
            freeExt(c, idx(slot), i);
            slot = 0;
        }
        return;
    }
    cpu.realCpu = static_cast<uint32_t>(cfgCpuVirtualCount(r, i));
    uint32_t kept = 0;
    for (le32& slot : cpu.ext) {
        if (slot == 0) continue;
        const int e = idx(slot);
        if (usedExt(r, e) && r->ext[e - 1].owner == static_cast<uint32_t>(i)) ++kept;
        else slot = 0;
    }
    cpu.extCount = kept;
}

// ---------------------------------------------------------------------------
// Console records.
// ---------------------------------------------------------------------------
void checkCon(Check& c, int i, CfgConRecord& con) {
    CfgRecord* r = c.r;
    if (!used(con.flags)) {
        memset(&con, 0, sizeof(con));
        return;
    }
    con.flags &= c.live ? CON_KEEP_LIVE : CON_KEEP;
    if (!c.live) {
        if (con.fixedColour > 7) con.fixedColour = 7;
        con.user = 0;
    }

    if (!(con.flags & CFG_CON_MULTI_CONTROL)) {
        con.conGroup = 0;
        con.ownerConId = 0;
        con.frame = 0;
    } else if (con.ownerConId != 0 && cfgConFromID(r, con.ownerConId) == 0) {
        con.ownerConId = 0;
    }

    if (!c.live) {
        if (!cfgCpuIsAvailable(r, idx(con.cpu)) && !cfgCpuIsAvailable(r, idx(con.cpu2))) {
            con.cpu = 0;
            con.cpu2 = 0;
            con.flags &= ~CON_RUN_TIME;
        }
    } else {
        for (le32* link : {&con.cpu, &con.cpu2}) {
            if (*link == 0 || cfgCpuIsAvailable(r, idx(*link))) continue;
            *link = 0;
            con.flags &= CON_KEEP_NO_CPU;
        }
    }

    if (con.flags & CFG_CON_VIRTUAL) {
        con.extCount = 0;
        for (le32& slot : con.ext) {
            if (slot == 0) continue;
            freeExt(c, static_cast<int>(low(slot)), i);
            slot = 0;
        }
        con.vCon = static_cast<uint32_t>(cfgConRealCount(r, i));
    } else {
        if (!cfgConIsVirtual(r, idx(con.vCon))) con.vCon = 0;
        uint32_t kept = 0;
        for (le32& slot : con.ext) {
            if (slot == 0) continue;
            const int e = static_cast<int>(low(slot));
            if (usedExt(r, e) && r->ext[e - 1].owner == static_cast<uint32_t>(i)) ++kept;
            else slot = 0;
        }
        con.extCount = kept;
    }

    setNoAccess(con.cLock, con.vLock, c.unusedCpu);

    const bool conLists = (r->sys.options & CFG_OPT_CON_LOCKS) != 0;
    for (int slot = 0; slot < 32; ++slot) {
        const int cpu = static_cast<int>(favouriteAt(con.favourites, slot));
        if (cpu == 0) continue;
        if (!cfgCpuIsAvailable(r, cpu) || (conLists && cfgGetVideoOnlyLock(r, cpu, i, 0)))
            clearFavourite(con.favourites, slot);
    }
}

// ---------------------------------------------------------------------------
// Extender records.
// ---------------------------------------------------------------------------

// The marking form takes an extender's ports in the own port range from the
// live port table, which knows where the extender is attached now.
void fixOwnPorts(const Check& c, CfgExtRecord& e) {
    const uint32_t first = c.r->grid.own.firstPort;
    const uint32_t last = c.r->grid.own.lastPort;
    le32* ports[2] = {&e.port, &e.port2};
    for (int link = 0; link < 2; ++link) {
        le32& p = *ports[link];
        if (p == 0 || p < first || p > last) continue;
        const uint32_t found = static_cast<uint32_t>(cfgPortFromExtenderID(c.r, e.id, link));
        if (found != p) p = found;
    }
}

void checkExt(const Check& c, int i, CfgExtRecord& e) {
    CfgRecord* r = c.r;
    if (!used(e.flags)) {
        memset(&e, 0, sizeof(e));
        return;
    }
    if (c.live) {
        e.flags &= EXT_KEEP_LIVE;
        fixOwnPorts(c, e);
        if (e.port != 0 || e.port2 != 0) e.flags |= CFG_EXT_ONLINE;
    } else {
        e.flags &= EXT_KEEP;
        if (c.loading) {
            // A port stored in a file is only kept for an extender bound to
            // it; the others get their ports when the I/O boards report them.
            if (!(e.flags & CFG_EXT_FIXED)) {
                e.port = 0;
                e.port2 = 0;
            }
        } else if (e.port != 0 || e.port2 != 0) {
            e.flags |= CFG_EXT_ONLINE;
        }
    }

    if ((uint32_t(e.keyboard) & 0xFF) > KEY_LAYOUT_MAX) memcpy(&e.keyboard, scrDefault, sizeof(scrDefault));

    const uint32_t type = e.type;
    if (type == CFG_TYPE_UNIVERSAL) {
        if (!cfgExtIsCpuUsed(r, i) && !cfgExtIsConUsed(r, i)) e.owner = 0;
    } else if (type & CFG_TYPE_CPU) {
        if (!cfgExtIsCpuUsed(r, i)) e.owner = 0;
        if (!c.live) {
            constexpr size_t osdBlock = sizeof(CfgExtRecord) - offsetof(CfgExtRecord, osdFlags);
            static_assert(osdBlock == 20);
            memset(&e.osdFlags, 0, osdBlock);
        }
    } else if (type & CFG_TYPE_CON) {
        if (!cfgExtIsConUsed(r, i)) e.owner = 0;
        if (!c.live) {
            if (e.osdRow > OSD_POS_MAX) e.osdRow = OSD_POS_MAX;
            if (e.osdRow < -OSD_POS_MAX) e.osdRow = -OSD_POS_MAX;
            if (e.osdColumn > OSD_POS_MAX) e.osdColumn = OSD_POS_MAX;
            if (e.osdColumn < -OSD_POS_MAX) e.osdColumn = -OSD_POS_MAX;
        }
    } else {
        memset(&e, 0, sizeof(e));
    }
}

// ---------------------------------------------------------------------------
// User records.
// ---------------------------------------------------------------------------
void checkUser(const Check& c, int i, CfgUserRecord& u) {
    CfgRecord* r = c.r;
    if (!used(u.flags)) {
        memset(&u, 0, sizeof(u));
        return;
    }
    u.flags &= USER_KEEP;
    u.rights &= USER_RIGHTS_KEEP;
    if (i >= 2 && !(u.rights & CFG_RIGHT_BYPASS)) setNoAccess(u.cLock, u.vLock, c.unusedCpu);
    const int g = idx(u.groupUser);
    if (!(userOk(g) && used(r->user[g - 1].flags) && (r->user[g - 1].flags & CFG_USER_GROUP))) u.groupUser = 0;

    const bool userLists = (r->sys.options & CFG_OPT_USER_LOCKS) != 0;
    for (int slot = 0; slot < 32; ++slot) {
        const int cpu = static_cast<int>(favouriteAt(u.favourites, slot));
        if (cpu == 0) continue;
        if (!cfgCpuIsAvailable(r, cpu) || (userLists && cfgGetVideoOnlyLock(r, cpu, 0, i)))
            clearFavourite(u.favourites, slot);
    }
}

// ---------------------------------------------------------------------------
// Macro steps.
// ---------------------------------------------------------------------------
bool stepValid(const CfgRecord* r, uint32_t key, uint32_t params) {
    const int owner = static_cast<int>(key & 0xFFFF);
    if (key & FKEY_CON_OWNER) {
        if (!usedCon(r, owner)) return false;
    } else if (!userOk(owner) || !used(r->user[owner - 1].flags) || (r->user[owner - 1].flags & CFG_USER_GROUP)) {
        return false;
    }
    const int p1 = static_cast<int>(params >> 16);
    const int p2 = static_cast<int>(params & 0xFFFF);
    switch ((key >> 25) & 0xF) {
    case 1:
    case 2:
    case 7:
        return (p1 == 0 || usedCon(r, p1)) && (p2 == 0 || usedCpu(r, p2));
    case 3:
        return p1 == 0 || usedCon(r, p1);
    case 5:
        return usedCpu(r, p1) && (p2 == 0 || usedCpu(r, p2));
    case 6:
        return usedCon(r, p1) && (p2 == 0 || usedCon(r, p2));
    case 8:
    case 9:
    case 10:
    case 11:
        return usedCon(r, p1);
    case 12:
        return (p1 == 0 || usedCon(r, p1)) && (p2 == static_cast<int>(FKEY_USER_ALL) || p2 < 257);
    default:
        return false;
    }
}

// Drops the steps that fail the tests and packs the others, in index order,
// to the front of the table; everything behind them is left all zero.
void checkFKeys(CfgRecord* r) {
    int count = 0;
    for (int i = 0; i < CFG_FKEY_MAX; ++i) {
        CfgFKeyRecord& k = r->fkey[i];
        if (k.key == 0) continue;
        if (stepValid(r, k.key, k.params)) {
            if (i != count) r->fkey[count] = k;
            ++count;
        }
    }
    memset(&r->fkey[count], 0, sizeof(CfgFKeyRecord) * static_cast<size_t>(CFG_FKEY_MAX - count));
    r->head.fkey.recCount = static_cast<uint32_t>(count);
}

// ---------------------------------------------------------------------------
// Grid.
// ---------------------------------------------------------------------------

// The own matrix of a board outside a grid: this board's ports and slots from
// port 1 and slot 1 on, under the board's address in the grid.
void ownNoGrid(CfgRecord* r) {
    CfgGridState& g = r->grid;
    memset(&g.own, 0, sizeof(g.own));
    g.ownIndex = 0;
    g.own.hostIp = ipGrid.load();
    g.own.ports = static_cast<uint32_t>(g_nPortCount.load());
    g.own.firstPort = 1;
    g.own.lastPort = static_cast<uint32_t>(g_nPortCount.load());
    g.own.firstModul = 1;
    g.own.lastModul = static_cast<uint32_t>(g_nModulCount.load());
}

bool sameName(const uint8_t* a, const uint8_t* b) {
    const int n = cfgTextLen(a, CFG_NAME_LEN);
    return n == cfgTextLen(b, CFG_NAME_LEN) && memcmp(a, b, static_cast<size_t>(n)) == 0;
}

void checkGrid(const Check& c) {
    CfgRecord* r = c.r;
    ownNoGrid(r);
    if (!(r->sys.options & OPT_GRID)) return;

    uint32_t lastPort = 0, lastModul = 0;
    for (int i = 1; i <= CFG_MAT_MAX; ++i) {
        if (!cfgMatIsAvailable(r, i)) continue;
        CfgMatRecord& m = r->mat[i - 1];
        if (c.loading) {
            m.flags = CFG_FLAG_USED;
            m.hostIp = 0;
            m.reqOffset = 0;
            m.reqTime = 0;
        }
        m.firstPort = lastPort + 1;
        m.lastPort = lastPort + m.ports;
        m.firstModul = lastModul + 1;
        m.lastModul = lastModul + m.ports / 8;
        lastPort = m.lastPort;
        lastModul = m.lastModul;
        if (lastPort > CFG_PORT_MAX) {
            ownNoGrid(r);
            r->sys.options &= ~OPT_GRID;
            logPrint(4, "cfgCheck(): too many ports in grid configuration (%i/%i)", static_cast<int>(lastPort), i);
            return;
        }
    }

    for (int i = 1; i <= CFG_MAT_MAX; ++i) {
        if (!cfgMatIsAvailable(r, i) || !sameName(r->mat[i - 1].name, r->sys.device)) continue;
        memcpy(&r->grid.own, &r->mat[i - 1], sizeof(CfgMatRecord));
        r->grid.ownIndex = static_cast<uint32_t>(i);
        r->sys.net.flags |= NET_SET;
        return;
    }
}

// ---------------------------------------------------------------------------
// The record tables in the order of the check. A step reads what a later
// step of the same pass may still change (a CPU's owner is kept for a
// console whose own links and extenders are tested afterwards; a CPU keeps a
// slot for an extender the extender pass deletes), so the passes run again
// until one changes nothing: the check leaves no reference that a further
// check would clear. Every repeat only clears references and lowers counts,
// so the passes come to rest; the bound is a guard.
// ---------------------------------------------------------------------------
constexpr int TABLE_PASSES_MAX = 8;

void checkTables(Check& c) {
    CfgRecord* r = c.r;
    for (int pass = 0; pass < TABLE_PASSES_MAX; ++pass) {
        c.changed = false;
        checkCpuOwners(c);
        for (int i = 1; i <= CFG_CPU_MAX; ++i)
            runRecord(c, r->cpu[i - 1], c.skipCpu[static_cast<size_t>(i - 1)],
                      [&](CfgCpuRecord& rec) { checkCpu(c, i, rec); });
        memset(c.unusedCpu, 0, sizeof(c.unusedCpu));
        for (int i = 0; i < CFG_CPU_MAX; ++i)
            if (!used(r->cpu[i].flags)) c.unusedCpu[i / 32] |= 1u << (i % 32);
        for (int i = 1; i <= CFG_CON_MAX; ++i)
            runRecord(c, r->con[i - 1], c.skipCon[static_cast<size_t>(i - 1)],
                      [&](CfgConRecord& rec) { checkCon(c, i, rec); });
        for (int i = 1; i <= CFG_EXT_MAX; ++i)
            runRecord(c, r->ext[i - 1], c.skipExt[static_cast<size_t>(i - 1)],
                      [&](CfgExtRecord& rec) { checkExt(c, i, rec); });
        for (int i = 1; i <= CFG_USER_MAX; ++i)
            runRecord(c, r->user[i - 1], c.skipUser[static_cast<size_t>(i - 1)],
                      [&](CfgUserRecord& rec) { checkUser(c, i, rec); });
        if (!c.changed) return;
    }
}

template <size_t N, typename Rec>
void collectMarked(std::bitset<N>& set, const Rec* table) {
    for (size_t i = 0; i < N; ++i)
        if (table[i].flags & MARKS) set.set(i);
}

}  // namespace

int cfgCheck(CfgRecord* record, int loading) {
    if (record == nullptr) return 0;
    Check c{record, loading != 0, false, false, {}, {}, {}, {}, {}};
    checkSystem(c);
    checkTables(c);
    checkFKeys(record);
    checkGrid(c);
    record->sys.options |= CFG_OPT_GRID_ALWAYS;
    return 0;
}

int cfgCheckGrid() {
    Check c{&cfgData, false, true, false, {}, {}, {}, {}, {}};
    collectMarked(c.skipCpu, cfgData.cpu);
    collectMarked(c.skipCon, cfgData.con);
    collectMarked(c.skipExt, cfgData.ext);
    collectMarked(c.skipUser, cfgData.user);

    CfgUserRecord& admin = cfgData.user[0];
    CfgUserRecord before;
    memcpy(&before, &admin, sizeof(admin));
    restoreAdmin(&cfgData, true);
    if (memcmp(&before, &admin, sizeof(admin)) != 0) admin.flags |= MARKS;

    checkTables(c);
    cfgData.sys.options |= CFG_OPT_GRID_ALWAYS;
    return 0;
}

int cfgRefreshGrid(int all) {
    CfgRecord& r = cfgData;
    if (all) {
        cfgUpdatePortData(r.port, CFG_PORT_MAX, CFG_FLAG_GRID);
        cfgUpdateExtData(r.ext, CFG_EXT_MAX, CFG_FLAG_GRID);
        cfgUpdateCpuData(r.cpu, CFG_CPU_MAX, CFG_FLAG_GRID);
        cfgUpdateConData(r.con, CFG_CON_MAX, CFG_FLAG_GRID);
        cfgUpdateUserData(r.user, CFG_USER_MAX, CFG_FLAG_GRID);
        cfgUpdateFKeyData(r.fkey, CFG_FKEY_MAX, CFG_FKEY_MARK);
        modUpdate(modList, MOD_LIST_SIZE, MOD_CHANGED_GRID);
        return 0;
    }
    uint32_t first = r.grid.own.firstPort;
    uint32_t last = r.grid.own.lastPort;
    if (first < 1) first = 1;
    if (last > static_cast<uint32_t>(CFG_PORT_MAX)) last = CFG_PORT_MAX;
    if (first <= last) cfgUpdatePortData(&r.port[first - 1], static_cast<int>(last - first + 1), CFG_FLAG_GRID);
    return 0;
}

// ---------------------------------------------------------------------------
// Comparisons.
// ---------------------------------------------------------------------------

// The header words that tell whether a file's records have this layout: the
// version, the system size and the record sizes of the stored tables (the
// REM record size, the table sizes and the counts do not count).
int cfgCompareHead(const CfgHeader* a, const CfgHeader* b) {
    if (a->version != b->version || a->sysSize != b->sysSize) return 1;
    const CfgTableHead CfgHeader::* tables[] = {&CfgHeader::cpu,  &CfgHeader::con,  &CfgHeader::ext, &CfgHeader::user,
                                                &CfgHeader::fkey, &CfgHeader::port, &CfgHeader::mat};
    for (auto t : tables)
        if ((a->*t).recSize != (b->*t).recSize) return 1;
    return 0;
}

// The system sections differ in what makes a board restart with another
// configuration: 1 when they differ, else 0. The strings compare as strings,
// the other fields byte for byte; flags, info, the networks in force, the
// time-outs, the first IDs, the masks, keyboard and mouse and the time zone
// do not count.
int cfgCompareSys(const CfgSystem* a, const CfgSystem* b) {
    if (!sameName(a->name, b->name) || !sameName(a->device, b->device)) return 1;
    struct Part {
        size_t offset, size;
    };
    static const Part parts[] = {
        {offsetof(CfgSystem, net), sizeof(CfgNetRecord)},
        {offsetof(CfgSystem, masterIp), sizeof(a->masterIp)},
        {offsetof(CfgSystem, options), sizeof(a->options)},
        {offsetof(CfgSystem, sntp), offsetof(CfgSntpRecord, reserved)},   // flags and address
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

int cfgCompareMat(const CfgMatRecord* a, const CfgMatRecord* b) {
    for (int i = 0; i < CFG_MAT_MAX; ++i) {
        const bool inUse = used(a[i].flags);
        if (inUse != used(b[i].flags)) return 1;
        if (inUse && (!sameName(a[i].name, b[i].name) || a[i].ports != b[i].ports)) return 1;
    }
    return 0;
}
