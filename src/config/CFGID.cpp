// CFG identifiers: free table slots, automatic IDs, reference records and the
// configuration time stamps.
#include <cstring>

#include "CFG.h"

uint32_t cfgMyTimeStamp[CFG_STAMP_WORDS];
uint32_t cfgTimeStamp[CFG_STAMP_WORDS];

// ---------------------------------------------------------------------------
// Free slots: the first record whose flags word holds nothing but change
// marks (macro steps: whose key word holds nothing but marks). A record that
// is not in use may carry marks, e.g. after a refresh for the grid, which
// marks every record to send it; it stays free.
// ---------------------------------------------------------------------------
namespace {

template <typename Rec, int N>
int firstFree(const Rec (&table)[N]) {
    for (int i = 0; i < N; ++i)
        if ((uint32_t(table[i].flags) & ~(CFG_FLAG_IO | CFG_FLAG_GRID)) == 0) return i + 1;
    return 0;
}

template <typename Rec, int N>
bool idTaken(const Rec (&table)[N], uint32_t id) {
    for (int i = 0; i < N; ++i)
        if ((table[i].flags & CFG_FLAG_USED) && table[i].id == id) return true;
    return false;
}

template <typename Rec, int N>
uint32_t firstFreeId(const Rec (&table)[N], uint32_t from, uint32_t last) {
    for (uint32_t id = from; id <= last; ++id)
        if (!idTaken(table, id)) return id;
    return 0;
}

}  // namespace

int cfgGetCpuFree(const CfgRecord* r) { return firstFree(r->cpu); }
int cfgGetConFree(const CfgRecord* r) { return firstFree(r->con); }
int cfgGetExtFree(const CfgRecord* r) { return firstFree(r->ext); }
int cfgGetUserFree(const CfgRecord* r) { return firstFree(r->user); }
int cfgGetRemFree(const CfgRecord* r) { return firstFree(r->rem); }

int cfgGetFKeyFree(const CfgRecord* r) {
    for (int i = 0; i < CFG_FKEY_MAX; ++i)
        if (!cfgFKeyUsed(r->fkey[i])) return i + 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Automatic IDs. Both CPU kinds search the whole CPU table and both CON kinds
// the whole CON table, so IDs stay unique across the kinds of a table.
// ---------------------------------------------------------------------------
uint32_t cfgGetAutoID(const CfgRecord* r, int kind) {
    const uint32_t last = CFG_ID_LIMIT - 1;
    switch (kind) {
    case CFG_ID_CPU:  return firstFreeId(r->cpu, r->sys.firstCpuId, last);
    case CFG_ID_VCPU: return firstFreeId(r->cpu, r->sys.firstVCpuId, last);
    case CFG_ID_CON:  return firstFreeId(r->con, r->sys.firstConId, last);
    case CFG_ID_VCON: return firstFreeId(r->con, r->sys.firstVConId, last);
    case CFG_ID_EXT:  return firstFreeId(r->ext, CFG_EXT_ID_FIRST, CFG_EXT_ID_LAST);
    default:          return 0;
    }
}

// ---------------------------------------------------------------------------
// Reference records.
// ---------------------------------------------------------------------------
namespace {

bool extIndexValid(uint32_t ext) { return ext >= 1 && ext <= CFG_EXT_MAX; }

// The keyboard/mouse and OSD blocks (52 bytes from keyboard to the end).
void copyExtSettings(CfgRecord* r, uint32_t to, uint32_t from) {
    if (!extIndexValid(to) || !extIndexValid(from) || to == from) return;
    constexpr size_t at = offsetof(CfgExtRecord, keyboard);
    constexpr size_t size = sizeof(CfgExtRecord) - at;
    static_assert(size == 52);
    memcpy(reinterpret_cast<uint8_t*>(&r->ext[to - 1]) + at,
           reinterpret_cast<const uint8_t*>(&r->ext[from - 1]) + at, size);
}

}  // namespace

int cfgGetRefCon(CfgRecord* r, int con) {
    if (con < 1 || con > CFG_CON_MAX) return 0;
    int ref = 0;
    for (int i = 1; i <= CFG_CON_MAX && !ref; ++i) {
        uint32_t f = r->con[i - 1].flags;
        if ((f & CFG_FLAG_USED) && !(f & CFG_CON_VIRTUAL) && (f & CFG_CON_REFERENCE)) ref = i;
    }
    // The reference itself is not shaped after itself: that would clear its
    // reference bit and duplicate its own macro steps.
    if (ref == 0 || ref == con) return 0;

    CfgConRecord& t = r->con[con - 1];
    const CfgConRecord& s = r->con[ref - 1];
    t.flags = (uint32_t(s.flags) & 0x8FFFF000u) & ~CFG_CON_REFERENCE;
    // The target keeps its own extCount: it describes the target's extender
    // slots, which the reference's count does not.
    t.scanTime = uint32_t(s.scanTime);
    memcpy(t.cLock, s.cLock, sizeof(t.cLock));
    memcpy(t.vLock, s.vLock, sizeof(t.vLock));
    memcpy(t.favourites, s.favourites, sizeof(t.favourites));
    uint32_t tExt = uint32_t(t.ext[0]) & 0xFFFF;
    uint32_t sExt = uint32_t(s.ext[0]) & 0xFFFF;
    copyExtSettings(r, tExt, sExt);

    const uint32_t owned = 0x20000000u | static_cast<uint32_t>(ref);
    for (int i = 0; i < CFG_FKEY_MAX; ++i) {
        uint32_t key = r->fkey[i].key;
        if ((key & 0x2000FFFFu) != owned) continue;
        int slot = cfgGetFKeyFree(r);
        if (slot == 0) break;
        CfgFKeyRecord& n = r->fkey[slot - 1];
        // A new step carries its change mark whatever the reference's says:
        // a reference step already sent has its mark cleared, and the copy
        // still has to reach the grid and the partner board.
        n.key = (key & 0xFFFF0000u) | CFG_FKEY_MARK | static_cast<uint32_t>(con);
        n.params = uint32_t(r->fkey[i].params);
        if (cfgFKeySend) cfgFKeySend(slot - 1, 1);
    }
    return 0;
}

int cfgGetRefCpu(CfgRecord* r, int cpu) {
    if (cpu < 1 || cpu > CFG_CPU_MAX) return 0;
    constexpr uint32_t kindMask = 0x80B00000u;
    uint32_t kind = uint32_t(r->cpu[cpu - 1].flags) & kindMask;
    int ref = 0;
    for (int i = 1; i <= CFG_CPU_MAX && !ref; ++i) {
        uint32_t f = r->cpu[i - 1].flags;
        if ((f & kindMask) == kind && (f & CFG_CPU_REFERENCE)) ref = i;
    }
    // As for consoles: the reference is not shaped after itself.
    if (ref == 0 || ref == cpu) return 0;

    CfgCpuRecord& t = r->cpu[cpu - 1];
    const CfgCpuRecord& s = r->cpu[ref - 1];
    t.flags = uint32_t(s.flags) & ~(0x00000FFFu | 0x70000000u | CFG_CPU_REFERENCE);
    copyExtSettings(r, t.ext[0], s.ext[0]);
    return 0;
}

int cfgGetCpuRemote(const CfgRecord* r) {
    for (int i = 0; i < CFG_CPU_MAX; ++i) {
        const CfgCpuRecord& c = r->cpu[i];
        if ((c.flags & CFG_FLAG_USED) && (c.flags & CFG_CPU_REMOTE) && c.remoteCpu == 0) return i + 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Time stamps: six clockMS words, compared word by word as unsigned numbers.
// ---------------------------------------------------------------------------
int cfgSetTimeStamp(uint32_t* stamp) {
    uint32_t now = static_cast<uint32_t>(clockMS());
    for (int i = 0; i < CFG_STAMP_WORDS; ++i) stamp[i] = now;
    return 0;
}

int cfgIsTimeStampEmpty(const uint32_t* stamp) {
    for (int i = 0; i < CFG_STAMP_WORDS; ++i)
        if (stamp[i] != 0) return 0;
    return 2;
}

int cfgIsTimeStampValid(const uint32_t* stamp) {
    for (int i = 0; i < CFG_STAMP_WORDS; ++i)
        if (stamp[i] == 0) return 0;
    return 3;
}

int cfgCompareTimeStamp(const uint32_t* a, const uint32_t* b) {
    if (!cfgIsTimeStampValid(a)) return 2;
    bool equal = true;
    for (int i = 0; i < CFG_STAMP_WORDS; ++i) {
        if (b[i] > a[i]) return -1;
        if (b[i] != a[i]) equal = false;
    }
    return equal ? 0 : 1;
}
