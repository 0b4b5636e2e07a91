// ACCESS: the access lists of the console and user editors.
#include "ACCESS.h"

#include <cstdio>
#include <cstring>

#include "CFG.h"
#include "KEY.h"
#include "SCR.h"

namespace {

// These values are used as indexes into AccKind's rows and hints and are the list argument of
// every handler, so their order must match the brace lists of accCon and accUser.
constexpr int ACC_FULL = 0, ACC_VIDEO = 1, ACC_NO = 2;
constexpr uint8_t KEY_CODE = 4;
// USB HID usages of the F, V and N keys on a US keyboard. They are compared through scrKeyCode, so
// the character that the layout assigns counts, not the key's position.
constexpr int HID_F = 0x09, HID_V = 0x19, HID_N = 0x11;

// One owner kind: the rows of its three lists, their hints and the lock
// bits of its records.
struct AccKind {
    int rows[3];
    const char* hints[3];
    OsdListPrintFn print;
    // Both accessors take the record number counted from 1 and index with n - 1; callers check it
    // with recordOk first, since record 0 would point before the table.
    le32* (*cLock)(CfgRecord* r, int n);
    le32* (*vLock)(CfgRecord* r, int n);
    int max;
};

le32* conCLock(CfgRecord* r, int n) { return r->con[n - 1].cLock; }
le32* conVLock(CfgRecord* r, int n) { return r->con[n - 1].vLock; }
le32* userCLock(CfgRecord* r, int n) { return r->user[n - 1].cLock; }
le32* userVLock(CfgRecord* r, int n) { return r->user[n - 1].vLock; }

const AccKind accCon = {{4041, 4042, 4043},
                        {"Use keys <vn> to change the acces control list",
                         "Use keys <fn> to change the acces control list",
                         "Use keys <fv> to change the acces control list"},
                        inConfigConCpuListPrint, conCLock, conVLock, CFG_CON_MAX};
const AccKind accUser = {{4031, 4032, 4033},
                         {"Use keys <vn> to change the access control list",
                          "Use keys <fn> to change the access control list",
                          "Use keys <fv> to change the access control list"},
                         inConfigUserCpuListPrint, userCLock, userVLock, CFG_USER_MAX};

// One bit per CPU, in the same layout as the lock words. The console and the user lists share this
// one set, so it describes whichever editor was loaded last.
uint32_t accMoved[CFG_LOCK_WORDS];

CfgRecord& edit(ScrDisplay* d) { return d->edit != nullptr ? *d->edit : cfgEdit; }

// CPU numbers count from 1: CPU 32 is bit 31 of word 0, CPU 33 is bit 0 of word 1. A CPU of 0
// would give a negative shift, so callers pass numbers from 1 up.
bool bitOf(const le32* words, int cpu) { return (uint32_t(words[(cpu - 1) / 32]) >> ((cpu - 1) % 32) & 1) != 0; }
void setBit(le32* words, int cpu, bool on) {
    uint32_t m = 1u << ((cpu - 1) % 32);
    le32& w = words[(cpu - 1) / 32];
    w = on ? uint32_t(w) | m : uint32_t(w) & ~m;
}

// The list a CPU's two bits put it into.
int listOf(bool c, bool v) { return v ? ACC_NO : c ? ACC_VIDEO : ACC_FULL; }

bool recordOk(const AccKind& k, int n) { return n >= 1 && n <= k.max; }

void setUp(ScrDisplay* d, OsdInputRow* row, const AccKind& k) {
    auto* l = static_cast<OsdListState*>(row->data);
    // Clears the header and the entries together, so the count and the selection start at 0. The
    // flags, sort settings and print function must therefore be set after it.
    memset(static_cast<void*>(l), 0, static_cast<size_t>(row->dataSize));
    l->flags = LST_MARK | LST_NO_BAR | ((d->listPrefs & LST_PREF_PREFIX) != 0 ? LST_PREFIX : 0);
    l->direction = (d->listPrefs & LST_PREF_DESCENDING) != 0 ? LST_DESCENDING : LST_ASCENDING;
    l->key = (d->listPrefs & LST_PREF_BY_ID) != 0 ? LST_BY_ID : LST_BY_NAME;
    l->print = k.print;
}

// The CPUs of the list, sorted, the first selected.
void fill(ScrDisplay* d, OsdInputRow* row, const AccKind& k, int list) {
    auto* l = static_cast<OsdListState*>(row->data);
    CfgRecord& e = edit(d);
    int n = row->index;
    int cap = lstCapacity(row, 2);
    uint16_t* entries = lstEntries(l);
    int count = 0;
    // A row whose index names no record, such as 0, skips the scan and ends up as an empty list.
    if (recordOk(k, n)) {
        const le32* c = k.cLock(&e, n);
        const le32* v = k.vLock(&e, n);
        // No list applies to administrators and super users: every CPU
        // shows under full access, whatever the bits hold.
        bool bypass = &k == &accUser && (uint32_t(e.user[n - 1].rights) & CFG_RIGHT_BYPASS) != 0;
        for (int cpu = 1; cpu <= CFG_CPU_MAX && count < cap; ++cpu) {
            if ((uint32_t(e.cpu[cpu - 1].flags) & 0x80000000u) == 0) continue;
            if ((bypass ? ACC_FULL : listOf(bitOf(c, cpu), bitOf(v, cpu))) != list) continue;
            entries[count++] = static_cast<uint16_t>(cpu);
        }
    }
    // When the new list is shorter than the previous one, the entries behind its end are zeroed so
    // that no old record number or mark stays there. This has to happen before count is
    // overwritten.
    for (int i = count; i < static_cast<int>(l->count); ++i) entries[i] = 0;
    l->count = static_cast<uint32_t>(count);
    l->selected = l->top = 0;
    lstSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_CPU, &e);
    l->selected = l->top = 0;
    // The mark is placed after sorting, because it belongs to the entry that ends up first, not to
    // the lowest CPU number.
    if ((l->flags & LST_MARK) != 0 && count > 0) entries[0] |= LST_MARKED;
}

// A letter key on the selected CPU: moved into the target list, its bits
// written. 1 when the key moved it.
int move(ScrDisplay* d, OsdInputRow* row, const AccKind& k, int list, const uint8_t* cmd) {
    int n = row->index;
    // Bit 7 of the first byte is masked off before the type is compared. The second byte holds the
    // modifiers, so a letter typed together with Shift or Ctrl moves nothing.
    if (!recordOk(k, n) || cmd == nullptr || (cmd[0] & 0x7F) != KEY_CODE || cmd[1] != 0) return 0;
    // Both sides go through the layout table, so the key that types the character matches wherever
    // it sits. A key without a character gives 0 and is turned away before it could match a letter
    // that the layout lacks.
    int ch = scrKeyCode(d, 0, cmd[2]);
    if (ch == 0) return 0;
    int target = ch == scrKeyCode(d, 0, HID_F) ? ACC_FULL
               : ch == scrKeyCode(d, 0, HID_V) ? ACC_VIDEO
               : ch == scrKeyCode(d, 0, HID_N) ? ACC_NO : -1;
    // The letter of the list the CPU is already in is ignored. This agrees with the hints, which
    // name just the two other letters.
    if (target < 0 || target == list) return 0;
    auto* l = static_cast<OsdListState*>(row->data);
    if (l->count == 0 || l->selected >= l->count) return 0;
    int sel = static_cast<int>(l->selected);
    int cpu = lstEntries(l)[sel] & LST_RECORD;
    if (cpu < 1 || cpu > CFG_CPU_MAX) return 0;
    int id = row->id, sub = d->pageCopy.subPage;
    scrRemoveItemInputOnID(d, id, sel);
    // The removal leaves another entry selected; it needs the mark and a redraw. An emptied list
    // has no entry to mark and is handled at the end.
    if (l->count > 0) {
        lstEntries(l)[l->selected] |= LST_MARKED;
        inListView(d, row, OSD_EV_REFRESH, 0, nullptr, 0);
    }
    scrInsertItemInputOnID(d, k.rows[target], 999, cpu);
    CfgRecord& e = edit(d);
    // Both bits are written on each move, so nothing of the old state remains: going from no
    // access to video only sets CLock and clears VLock, and going to full access clears both.
    setBit(k.cLock(&e, n), cpu, target == ACC_VIDEO);
    setBit(k.vLock(&e, n), cpu, target == ACC_NO);
    // The bit stays set if the CPU is moved back later. accessApply then copies bits equal to the
    // original ones, which changes nothing unless the target record has changed since.
    accMoved[(cpu - 1) / 32] |= 1u << ((cpu - 1) % 32);
    scrFlags(d).fetch_or(SCR_EDITED);
    // A list that has lost its last CPU gives the selection to the list that received it, so the
    // user does not stay on an empty list.
    if (l->count == 0) {
        scrSelectInputOnID(d, id, sub, OSD_ENABLED);
        scrSelectInputOnID(d, k.rows[target], sub, OSD_SELECTED);
    }
    return 1;
}

int accessList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, const AccKind& k,
               int list) {
    switch (event) {
        case OSD_EV_SHOW:
        case OSD_EV_CANCEL:
            if (list == ACC_FULL) accessClearMoved();
            setUp(d, row, k);
            fill(d, row, k, list);
            return inListView(d, row, event, value, cmd, arg);
        // Refills from the stored bits but skips setUp, so the sort settings and flags stay as
        // loaded. The selection returns to the first entry, and the record of moves is kept.
        case OSD_EV_TICK:
            fill(d, row, k, list);
            return inListView(d, row, event, value, cmd, arg);
        case OSD_EV_FOCUS:
            if (row->state == OSD_SELECTED) scrShowMessage(d, 1, k.hints[list]);
            return inListView(d, row, event, value, cmd, arg);
        case OSD_EV_KEY: {
            // The list view sees the key first, for scrolling and searching; the letters are tried
            // only when it answers 0.
            int answer = inListView(d, row, event, value, cmd, arg);
            if (answer != 0) return answer;
            return move(d, row, k, list, cmd) != 0 ? 1 : answer;
        }
        default: return inListView(d, row, event, value, cmd, arg);
    }
}

int printCpu(ScrDisplay* d, OsdInputRow* row, int index) {
    auto* l = static_cast<OsdListState*>(row->data);
    int line = index - static_cast<int>(l->top);
    int height = row->height > 0 ? row->height : 1;
    // Lines scrolled out of the window print nothing. With top 10 and height 5, the indexes 10 to
    // 14 are drawn.
    if (line < 0 || line >= height) return 0;
    // An index behind the last entry becomes entry 0 and is painted as blanks, which wipes text
    // left by a longer list.
    uint16_t entry = static_cast<uint32_t>(index) < l->count ? lstEntries(l)[index] : 0;
    if ((entry & LST_MARKED) != 0) scrSelectColor(d, 24);
    else if (row->state == OSD_DISABLED) scrSelectColor(d, 25);
    else if (row->state == OSD_SELECTED && static_cast<uint32_t>(index) == l->selected) scrSelectColor(d, 21);
    else scrSelectColor(d, 23);
    char text[64];
    int cpu = entry & LST_RECORD;
    const CfgRecord& e = edit(d);
    if (cpu >= 1 && cpu <= CFG_CPU_MAX) {
        char name[CFG_NAME_LEN + 1];
        cfgTextGet(name, sizeof(name), e.cpu[cpu - 1].name, CFG_NAME_LEN);
        snprintf(text, sizeof(text), "%05i %-16s", static_cast<int>(uint32_t(e.cpu[cpu - 1].id)), name);
    } else {
        snprintf(text, sizeof(text), "%-22s", "");
    }
    return scrPrintAt(d, row->row + line, row->column, text);
}

}  // namespace

int inConfigConCpuFullList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return accessList(d, row, event, value, cmd, arg, accCon, ACC_FULL);
}
int inConfigConCpuVideoList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return accessList(d, row, event, value, cmd, arg, accCon, ACC_VIDEO);
}
int inConfigConCpuNoList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return accessList(d, row, event, value, cmd, arg, accCon, ACC_NO);
}
int inConfigUserCpuFullList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return accessList(d, row, event, value, cmd, arg, accUser, ACC_FULL);
}
int inConfigUserCpuVideoList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return accessList(d, row, event, value, cmd, arg, accUser, ACC_VIDEO);
}
int inConfigUserCpuNoList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return accessList(d, row, event, value, cmd, arg, accUser, ACC_NO);
}

int inConfigConCpuListPrint(ScrDisplay* d, OsdInputRow* row, int index) { return printCpu(d, row, index); }
int inConfigUserCpuListPrint(ScrDisplay* d, OsdInputRow* row, int index) { return printCpu(d, row, index); }

int accessMovedCount() {
    int n = 0;
    // Counts CPUs, not key presses: a CPU moved twice has one bit and counts once.
    for (uint32_t w : accMoved) n += __builtin_popcount(w);
    return n;
}
bool accessMoved(int cpu) {
    return cpu >= 1 && cpu <= CFG_CPU_MAX && (accMoved[(cpu - 1) / 32] >> ((cpu - 1) % 32) & 1) != 0;
}
void accessApply(const le32* fromC, const le32* fromV, le32* toC, le32* toV) {
    for (int i = 0; i < CFG_LOCK_WORDS; ++i) {
        uint32_t m = accMoved[i];
        if (m == 0) continue;
        // Takes the moved bits from the edited word and the rest from the target. With m = 4, a
        // target of 1 and an edited word of 6, the result is 1 | 4 = 5: bit 1 differs too but was
        // not moved, so the target keeps its own value.
        toC[i] = (uint32_t(toC[i]) & ~m) | (uint32_t(fromC[i]) & m);
        toV[i] = (uint32_t(fromV[i]) & m) | (uint32_t(toV[i]) & ~m);
    }
}
void accessClearMoved() { memset(accMoved, 0, sizeof(accMoved)); }
