// LIST: sort and find over lists and trees, one routine for every record
// kind and entry width (the kinds differ only by their table, record size,
// fields and ID format).
#include "LIST.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "CFG.h"
#include "EDIT.h"
#include "KEY.h"
#include "LISTKIND.h"
#include "PAGE.h"
#include "UTIL.h"

namespace {

// Where each kind's records, IDs and names stand in the configuration
// record. idOffset -1: users and remote sessions go by their record number.
const LstKind lstKinds[] = {
    {offsetof(CfgRecord, cpu), sizeof(CfgCpuRecord), CFG_CPU_MAX, 32, 0, "%05i"},
    {offsetof(CfgRecord, con), sizeof(CfgConRecord), CFG_CON_MAX, 40, 0, "%05i"},
    {offsetof(CfgRecord, ext), sizeof(CfgExtRecord), CFG_EXT_MAX, 32, 0, "%09i"},
    {offsetof(CfgRecord, user), sizeof(CfgUserRecord), CFG_USER_MAX, -1, 0, "%05i"},
    {offsetof(CfgRecord, rem), sizeof(CfgRemRecord), CFG_REM_MAX, -1, 8, "%05i"},
};
// Taken from the table itself, so a kind added to lstKinds is counted here and reaches the callers
// that pass LST_KINDS.
constexpr int LST_KINDS = static_cast<int>(sizeof(lstKinds) / sizeof(lstKinds[0]));
constexpr int LST_RECORDS_MAX = CFG_EXT_MAX;   // the largest table

// The sort keys by record number, and the records a name sort ranks. The
// OSD task alone sorts, so one scratch area serves every sort.
int32_t lstKeyOf[LST_RECORDS_MAX + 1];
// Each record is entered once at most, so a list that names a record many times still fits.
uint16_t lstRanked[LST_RECORDS_MAX];
// Indexed by the 1-based record number like lstKeyOf, hence the extra element; index 0 stays
// unused.
uint8_t lstSeen[LST_RECORDS_MAX + 1];

// Kinds count from 1 and table rows from 0. The caller keeps kinds within the table, as lstKind
// does by clamping it.
const LstKind* lstKindOf(int kind, int kinds) { return kind >= 1 && kind <= kinds ? &lstKinds[kind - 1] : nullptr; }

// Entry access by width (2 list, 4 tree: the record half is the high one).
uint32_t lstRecordAt(const void* entries, int width, int i) {
    // Bit 15 is the mark and not part of the number: entry 0x8003 is record 3, marked.
    if (width == 2) return static_cast<const uint16_t*>(entries)[i] & LST_RECORD;
    // For example 0x80050002 gives 0x8005 after the shift and record 5 after the mask; the low
    // half plays no part in sort or find.
    return (static_cast<const uint32_t*>(entries)[i] >> 16) & LST_RECORD;
}

// Whole entries change places, so the mark, and in a tree the low half too, travels with its
// record.
void lstSwap(void* entries, int width, int i, int j) {
    if (width == 2) {
        uint16_t* e = static_cast<uint16_t*>(entries);
        std::swap(e[i], e[j]);
    } else {
        uint32_t* e = static_cast<uint32_t*>(entries);
        std::swap(e[i], e[j]);
    }
}

// Record 0, the empty entry, fails here as well as numbers beyond the kind's table. Every use of a
// record number as an index or address in sort and find comes after this test.
bool lstValid(const LstKind& k, uint32_t record) { return record >= 1 && record <= static_cast<uint32_t>(k.max); }

// Sort keys of every valid record the list names: the signed ID (or the
// record number), or the rank of the name under case-insensitive order
// (equal names share a rank).
void lstKeys(const OsdListState* list, const void* entries, int width, int key, const LstKind& k,
             const CfgRecord* cfg) {
    uint32_t n = list->count;
    // A record listed twice just gets the same key written twice. Entries that fail lstValid get
    // no key, and lstKeyOf still holds values of earlier sorts, so a reader has to repeat the
    // lstValid test before it looks up a key.
    if (key == LST_BY_ID) {
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t r = lstRecordAt(entries, width, static_cast<int>(i));
            if (lstValid(k, r)) lstKeyOf[r] = lstId(k, cfg, static_cast<int>(r));
        }
        return;
    }
    // The scratch area is static and still carries the flags of the last name sort; without
    // clearing, those records would be skipped and keep old ranks.
    memset(lstSeen, 0, sizeof(lstSeen));
    int ranked = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t r = lstRecordAt(entries, width, static_cast<int>(i));
        // Skipping repeats is what bounds ranked by the number of records in the table instead of
        // by the length of the list.
        if (!lstValid(k, r) || lstSeen[r] != 0) continue;
        lstSeen[r] = 1;
        lstRanked[ranked++] = static_cast<uint16_t>(r);
    }
    char a[CFG_NAME_LEN + 1], b[CFG_NAME_LEN + 1];
    // Names are ranked once here so that the selection sort can compare plain integers instead of
    // fetching two names per comparison. std::sort leaves the order of equal names open, which
    // does no harm since they receive one rank.
    std::sort(lstRanked, lstRanked + ranked, [&](uint16_t x, uint16_t y) {
        lstName(k, cfg, x, a);
        lstName(k, cfg, y, b);
        return strcasecmp(a, b) < 0;
    });
    // The rank rises only where the name differs from its predecessor: "Alpha", "alpha", "Beta"
    // get 0, 0, 1. Ranks start at 0 and have no gaps.
    int32_t rank = 0;
    for (int i = 0; i < ranked; ++i) {
        if (i > 0) {
            lstName(k, cfg, lstRanked[i - 1], a);
            lstName(k, cfg, lstRanked[i], b);
            if (strcasecmp(a, b) != 0) ++rank;
        }
        lstKeyOf[lstRanked[i]] = rank;
    }
}

}  // namespace

// The record must be valid (1 to k.max); nothing is checked here. Kinds without an ID field answer
// the record number itself, so a sort by ID puts them in table order.
int32_t lstId(const LstKind& k, const CfgRecord* cfg, int record) {
    if (k.idOffset < 0) return record;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(cfg) + k.base + static_cast<size_t>(record - 1) * k.stride +
                       static_cast<size_t>(k.idOffset);
    // Put together byte by byte, low byte first, so neither the alignment of the field nor the
    // byte order of the processor matters: 39 30 00 00 (hex) is 0x3039, or 12345. With the top bit
    // set the ID is negative and sorts before 0.
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// out needs CFG_NAME_LEN + 1 bytes. The field is copied at full length and then closed, so a name
// that fills it without a zero byte still ends; a shorter one ends at its own zero. As in lstId,
// the record must be valid.
void lstName(const LstKind& k, const CfgRecord* cfg, int record, char* out) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(cfg) + k.base + static_cast<size_t>(record - 1) * k.stride +
                       k.nameOffset;
    memcpy(out, p, CFG_NAME_LEN);
    out[CFG_NAME_LEN] = 0;
}

// The clamp keeps a caller's larger count from reaching past lstKinds. A smaller count narrows the
// choice, which is how trees are held to kinds 1 to 4.
const LstKind* lstKind(int kind, int kinds) { return lstKindOf(kind, kinds < LST_KINDS ? kinds : LST_KINDS); }

// Rounds down: seven bytes after the header hold three 16-bit entries. A missing row, or a block
// with no room beyond the header, holds 0.
int lstCapacity(const OsdInputRow* row, int width) {
    if (row == nullptr || row->dataSize <= static_cast<int32_t>(sizeof(OsdListState))) return 0;
    return (row->dataSize - static_cast<int32_t>(sizeof(OsdListState))) / width;
}

// A block of exactly the header size is accepted here, though its capacity is 0.
OsdListState* lstOf(OsdInputRow* row) {
    if (row == nullptr || row->dataSize < static_cast<int32_t>(sizeof(OsdListState)) || row->data == nullptr)
        return nullptr;
    return static_cast<OsdListState*>(row->data);
}

// The caller makes sure that the row has a data block and that count entries fit into it;
// lstCapacity gives the limit.
void lstFill(OsdInputRow* row, OsdListPrintFn print, const uint16_t* entries, int count, int selected) {
    auto* l = static_cast<OsdListState*>(row->data);
    // Clearing the whole block also resets flags, direction and key, and leaves the entries after
    // count empty. A page that wants a sort order or find mode has to set it again after the fill.
    memset(static_cast<void*>(l), 0, static_cast<size_t>(row->dataSize));
    l->print = print;
    l->count = static_cast<uint32_t>(count);
    for (int i = 0; i < count; ++i) lstEntries(l)[i] = entries[i];
    l->selected = l->top = static_cast<uint32_t>(selected);
}

// Expects a row with a list block. A selected index at or past count also answers 0, and the mark
// is stripped from the entry.
int lstValue(OsdInputRow* row) {
    auto* l = static_cast<OsdListState*>(row->data);
    if (l->count == 0 || l->selected >= l->count) return 0;
    return lstEntries(l)[l->selected] & LST_RECORD;
}

int lstSortEntries(OsdListState* list, int width, int direction, int key, int kind, int kinds, const CfgRecord* cfg) {
    if (list == nullptr || cfg == nullptr) return 1;
    if (direction != LST_ASCENDING && direction != LST_DESCENDING) return 2;
    if (key != LST_BY_ID && key != LST_BY_NAME) return 3;
    const LstKind* k = lstKind(kind, kinds);
    if (k == nullptr) return 4;
    // Leaves before the header is written, so a short list keeps its former direction and key.
    if (list->count < 2) return 0;
    list->direction = static_cast<uint32_t>(direction);
    list->key = static_cast<uint32_t>(key);
    void* e = list + 1;
    int n = static_cast<int>(list->count);
    // Must run before the loop below, which reads nothing but lstKeyOf.
    lstKeys(list, e, width, key, *k, cfg);
    bool up = direction == LST_ASCENDING;
    int selected = static_cast<int>(list->selected);
    // At most one swap per position. IDs 30, 10, 20 ascending: position 0 takes the 10 (10, 30,
    // 20), position 1 takes the 20 (10, 20, 30). If the 30 was selected, the index goes from 0 to
    // 1 and then to 2.
    for (int i = 0; i < n - 1; ++i) {
        uint32_t ri = lstRecordAt(e, width, i);
        if (!lstValid(*k, ri)) continue;
        int best = i;
        int32_t bestKey = lstKeyOf[ri];
        for (int j = i + 1; j < n; ++j) {
            uint32_t rj = lstRecordAt(e, width, j);
            if (!lstValid(*k, rj)) continue;
            int32_t v = lstKeyOf[rj];
            // The strict comparison keeps the first of equal keys as best. The sort is still not
            // stable, since a swap can carry an entry past its equals: 2a, 2b, 1 becomes 1, 2b,
            // 2a.
            if (up ? v < bestKey : v > bestKey) {
                best = j;
                bestKey = v;
            }
        }
        if (best == i) continue;
        lstSwap(e, width, i, best);
        // The else matters: an index just moved from i to best would otherwise be moved straight
        // back.
        if (selected == i) selected = best;
        else if (selected == best) selected = i;
    }
    // Only the selected index follows; top keeps its value.
    list->selected = static_cast<uint32_t>(selected);
    return 0;
}

// The common search: starts at from and moves by step, 1 forward or -1 backward, without wrapping.
// The answer is an entry index, not a record number.
int lstFindEntries(const OsdListState* list, int width, int from, int step, int kind, int kinds, const CfgRecord* cfg,
                   const char* text) {
    if (list == nullptr || cfg == nullptr || text == nullptr) return -1;
    if (list->count < 2) return 0;
    // lstFill leaves the key at 0, so a list that was filled but given no sort key ends here.
    if (list->key != LST_BY_ID && list->key != LST_BY_NAME) return 0;
    const LstKind* k = lstKind(kind, kinds);
    if (k == nullptr) return -1;
    const void* e = list + 1;
    int n = static_cast<int>(list->count);
    // Holds either a closed name or a printed ID; a 32-bit number takes 11 characters at most with
    // its sign.
    char s[CFG_NAME_LEN + 16];
    // Both ends are tested, so a start of -1 or of count, as the next and previous searches may
    // pass, ends at once with no match.
    for (int i = from; i >= 0 && i < n; i += step) {
        uint32_t r = lstRecordAt(e, width, i);
        if (!lstValid(*k, r)) continue;
        if (list->key == LST_BY_ID) {
            // The text is compared with the ID as printed, leading zeros included: ID 42 as
            // "00042" is found by "42" and also by "04".
            snprintf(s, sizeof(s), k->format, lstId(*k, cfg, static_cast<int>(r)));
            // strstr finds an empty text in every string, so it is ruled out first; for names
            // lstFindString does the same.
            if (text[0] != 0 && strstr(s, text) != nullptr) return i;
        } else {
            lstName(*k, cfg, static_cast<int>(r), s);
            if (lstFindString(list, s, text) != 0) return i;
        }
    }
    return -1;
}

int lstSort(OsdListState* list, int direction, int key, int kind, const CfgRecord* cfg) {
    return lstSortEntries(list, 2, direction, key, kind, LST_KINDS, cfg);
}

int lstFind(const OsdListState* list, int kind, const CfgRecord* cfg, const char* text) {
    return lstFindEntries(list, 2, 0, 1, kind, LST_KINDS, cfg, text);
}

int lstFindNext(const OsdListState* list, int kind, const CfgRecord* cfg, const char* text) {
    // Tested here because the start index is read from the list before lstFindEntries can check
    // it.
    if (list == nullptr) return -1;
    return lstFindEntries(list, 2, static_cast<int>(list->selected) + 1, 1, kind, LST_KINDS, cfg, text);
}

int lstFindPrevious(const OsdListState* list, int kind, const CfgRecord* cfg, const char* text) {
    if (list == nullptr) return -1;
    // With the first entry selected the start is -1, so a list of two or more entries answers -1.
    return lstFindEntries(list, 2, static_cast<int>(list->selected) - 1, -1, kind, LST_KINDS, cfg, text);
}

int lstFindString(const OsdListState* list, const char* name, const char* text) {
    if (list == nullptr || name == nullptr || text == nullptr || name[0] == 0 || text[0] == 0) return 0;
    if ((list->flags & LST_PREFIX) != 0) return strCompare(name, text) != nullptr ? 1 : 0;
    // A match at position 0 counts, hence the test for 0 or more.
    return strContain(name, text) >= 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The menu keys of the list pages.
// ---------------------------------------------------------------------------
namespace {

constexpr int LST_MENU_ID = 2001, LST_MENU_DEV = 2007, LST_MENU_OFFLINE = 2008, LST_MENU_FIND = 2009;
constexpr int LST_ROW_EXT1 = 4010, LST_ROW_EXT2 = 4011;
// The button ids are contiguous; the page toggle below loops from first to last.
constexpr int LST_BUTTON_FIRST = 4101, LST_BUTTON_LAST = 4104;
constexpr int LST_OUT_CON = 3005, LST_OUT_CPU = 3015;

OsdListState* lstOfPage(ScrDisplay* d) {
    return static_cast<OsdListState*>(scrGetItemListInputOnID(d, LST_ROW_LIST));
}

// A row the page does not have counts as disabled, so the handlers can run on pages without it.
bool lstRowEnabled(ScrDisplay* d, int id) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    return r != nullptr && r->state != OSD_DISABLED;
}

bool lstMenuEnabled(ScrDisplay* d, int id) {
    OsdMenuRow* m = scrGetMenu(d, id);
    return m != nullptr && m->state != OSD_DISABLED;
}

// Event 2 to the list row: its page rebuilds and sorts the list.
void lstRebuild(ScrDisplay* d) {
    OsdInputRow* r = scrGetInputOnID(d, LST_ROW_LIST);
    // The row's present state is passed back in, so the rebuild is not a change of state.
    if (r != nullptr) scrUpdateInputOnID(d, LST_ROW_LIST, d->pageCopy.subPage, r->state);
}

// The refresh keys: the message, the editing copy reloaded (configuration
// pages), the list rebuilt and the kept position selected again.
void lstRefresh(ScrDisplay* d, const char* message, bool reload) {
    scrShowMessage(d, 1, message);
    // Replaces the whole editing copy, so changes in cfgEdit that are not in cfgData are gone. It
    // has to come before the rebuild, which would otherwise list the old copy.
    if (reload) memcpy(static_cast<void*>(&cfgEdit), &cfgData, sizeof(CfgRecord));
    // Read before the rebuild, which may reset the selection. It is a position and not a record,
    // so another record may stand there afterwards.
    int kept = scrGetItemInputOnID(d, LST_ROW_LIST);
    lstRebuild(d);
    scrSetItemInputOnID(d, LST_ROW_LIST, kept);
}

void lstMenuState(ScrDisplay* d, int state) {
    // Stops short of row 2009, so the find mode key keeps its state.
    for (int id = LST_MENU_ID; id <= LST_MENU_OFFLINE; ++id) scrSelectMenuOnID(d, id, state);
}

}  // namespace

void keySortList(ScrDisplay* d, int direction, int key) {
    OsdListState* l = lstOfPage(d);
    if (l == nullptr) return;
    // Saves a rebuild when nothing changes.
    if (static_cast<int>(l->direction) == direction && static_cast<int>(l->key) == key) return;
    // Nothing is sorted here: the wish goes into the header first, and the rebuild then acts on
    // it.
    l->direction = static_cast<uint32_t>(direction);
    l->key = static_cast<uint32_t>(key);
    lstRebuild(d);
    if (d->inFocus != nullptr) scrSelectInput(d, d->inFocus);
}

const OsdPage* keySortListID(ScrDisplay* d, OsdMenuRow*, int) {
    OsdListState* l = lstOfPage(d);
    if (!lstMenuEnabled(d, LST_MENU_ID) || l == nullptr) return nullptr;
    // The toggle looks at the direction alone. A list with no direction yet (0) becomes ascending;
    // one that is ascending by name becomes descending by ID.
    if (l->direction != LST_ASCENDING) {
        keySortList(d, LST_ASCENDING, LST_BY_ID);
        // The header lasts only until the page loads the list again, so the order is also noted in
        // the preferences: 0x08 is ascending by ID, 0x0C descending by ID, 0 ascending by name and
        // 0x04 descending by name.
        d->listPrefs = (d->listPrefs & ~LST_PREF_DESCENDING) | LST_PREF_BY_ID;
        scrShowMessage(d, 1, "Arranging list in ascending order by ID");
    } else {
        keySortList(d, LST_DESCENDING, LST_BY_ID);
        d->listPrefs |= LST_PREF_DESCENDING | LST_PREF_BY_ID;
        scrShowMessage(d, 1, "Arranging list in descending order by ID");
    }
    return nullptr;
}

const OsdPage* keySortListName(ScrDisplay* d, OsdMenuRow*, int) {
    OsdListState* l = lstOfPage(d);
    if (!lstMenuEnabled(d, LST_MENU_ID) || l == nullptr) return nullptr;
    if (l->direction != LST_ASCENDING) {
        keySortList(d, LST_ASCENDING, LST_BY_NAME);
        d->listPrefs &= ~(LST_PREF_DESCENDING | LST_PREF_BY_ID);
        scrShowMessage(d, 1, "Arranging list in ascending order by name");
    } else {
        keySortList(d, LST_DESCENDING, LST_BY_NAME);
        d->listPrefs = (d->listPrefs | LST_PREF_DESCENDING) & ~LST_PREF_BY_ID;
        scrShowMessage(d, 1, "Arranging list in descending order by name");
    }
    return nullptr;
}

void keySortListEnable(ScrDisplay* d) { lstMenuState(d, OSD_ENABLED); }
void keySortListDisable(ScrDisplay* d) { lstMenuState(d, OSD_DISABLED); }

const OsdPage* keyFindSetFocus(ScrDisplay* d, OsdMenuRow*, int) {
    OsdInputRow* find = scrGetInputOnID(d, LST_ROW_FIND);
    // The extender view disables the find row, so the key does nothing there.
    if (find == nullptr || find->state == OSD_DISABLED) return nullptr;
    if (d->inFocus != find) {
        scrFocusInput(d, find);
        // The preference bit changes only along with a real move of the focus; the early returns
        // leave it alone.
        d->listPrefs |= LST_PREF_FIND;
    } else {
        OsdInputRow* list = scrGetInputOnID(d, LST_ROW_LIST);
        if (list == nullptr) return nullptr;
        scrFocusInput(d, list);
        d->listPrefs &= ~LST_PREF_FIND;
    }
    return nullptr;
}

const OsdPage* keyFindCompare(ScrDisplay* d, OsdMenuRow*, int) {
    OsdListState* l = lstOfPage(d);
    if (!lstRowEnabled(d, LST_ROW_LIST) || l == nullptr) return nullptr;
    // The mode is kept twice: the preference bit outlives the page, the flag in the header is the
    // one lstFindString reads. Both must change together.
    d->listPrefs ^= LST_PREF_PREFIX;
    bool prefix = (d->listPrefs & LST_PREF_PREFIX) != 0;
    l->flags = prefix ? l->flags | LST_PREFIX : l->flags & ~LST_PREFIX;
    // The label names the mode the next press brings, not the present one: while finding by prefix
    // it reads "Contain".
    scrSetTextMenuOnID(d, LST_MENU_FIND, prefix ? "Contain" : "Compare");
    scrSelectMenuOnID(d, LST_MENU_FIND, OSD_ENABLED);
    return nullptr;
}

const OsdPage* keySelectCpuToggle(ScrDisplay* d, OsdMenuRow*, int) {
    if (!lstRowEnabled(d, LST_ROW_LIST)) return nullptr;
    // Flipped before the refresh at the end, so that the rebuild already runs with the new choice.
    // The label again tells what the next press does.
    d->listPrefs ^= LST_PREF_OFFLINE;
    scrSetTextMenuOnID(d, LST_MENU_OFFLINE, (d->listPrefs & LST_PREF_OFFLINE) != 0 ? "Hide" : "Show");
    scrSelectMenuOnID(d, LST_MENU_OFFLINE, OSD_ENABLED);
    lstRefresh(d, "Refreshing CPU Devices ...", false);
    return nullptr;
}

const OsdPage* keySelectCpuRefresh(ScrDisplay* d, OsdMenuRow*, int) {
    // The selection pages pass false and leave cfgEdit as it is; the configuration pages below
    // pass true.
    lstRefresh(d, "Refreshing CPU Devices ...", false);
    return nullptr;
}
const OsdPage* keySelectConRefresh(ScrDisplay* d, OsdMenuRow*, int) {
    lstRefresh(d, "Refreshing CON Devices ...", false);
    return nullptr;
}
const OsdPage* keyConfigCpuRefresh(ScrDisplay* d, OsdMenuRow*, int) {
    lstRefresh(d, "Refreshing CPU Devices ...", true);
    return nullptr;
}
const OsdPage* keyConfigConRefresh(ScrDisplay* d, OsdMenuRow*, int) {
    lstRefresh(d, "Refreshing CON Devices ...", true);
    return nullptr;
}
const OsdPage* keyConfigExtRefresh(ScrDisplay* d, OsdMenuRow*, int) {
    lstRefresh(d, "Refreshing EXT Units ...", true);
    return nullptr;
}
const OsdPage* keyConfigUserRefresh(ScrDisplay* d, OsdMenuRow*, int) {
    lstRefresh(d, "Refreshing User List ...", true);
    return nullptr;
}
const OsdPage* keyConfigRemRefresh(ScrDisplay* d, OsdMenuRow*, int) {
    lstRefresh(d, "Refreshing REM List ...", true);
    return nullptr;
}

// F7 on the computer selection page: between the computer list and the two
// extender lists of the selected computer.
const OsdPage* keySelectDevExtToggle(ScrDisplay* d, OsdMenuRow*, int) {
    int sub = d->pageCopy.subPage;
    // Two steps: the selected position, then the record number at that position. It is read before
    // any row changes, and a negative answer is taken as record 0.
    int r = scrGetItemValueInputOnID(d, LST_ROW_LIST, scrGetItemInputOnID(d, LST_ROW_LIST));
    if (r < 0) r = 0;
    // A console set in extCon takes precedence over the one found through the port.
    int c = d->extCon != 0 ? d->extCon : cfgConFromPort(&cfgData, d->conPort);
    // The focused row decides the direction. Focus in the find field, on a button or nowhere
    // counts as the computer list side.
    bool onExt = d->inFocus != nullptr && (d->inFocus->id == LST_ROW_EXT1 || d->inFocus->id == LST_ROW_EXT2);
    if (d->inFocus != nullptr) {
        // The old focus row gives up its selected state first; the branches below may then disable
        // it, and each ends by selecting its new row.
        d->inFocus->state = OSD_ENABLED;
        scrSelectInput(d, d->inFocus);
    }
    if (!onExt) {
        keySortListDisable(d);
        scrSetTextMenuOnID(d, LST_MENU_DEV, "DEV");
        // keySortListDisable has just disabled this row with the others, so it is enabled again to
        // keep the way back open.
        scrSelectMenuOnID(d, LST_MENU_DEV, OSD_ENABLED);
        scrSelectInputOnID(d, LST_ROW_FIND, sub, OSD_DISABLED);
        scrRefreshInputOnID(d, LST_ROW_LIST, sub, OSD_DISABLED);
        for (int id = LST_BUTTON_FIRST; id <= LST_BUTTON_LAST; ++id) scrSelectInputOnID(d, id, sub, OSD_DISABLED);
        for (int id : {LST_ROW_EXT1, LST_ROW_EXT2}) {
            scrSetStatusInputOnID(d, id, OSD_ENABLED);
            // Both lists get the computer's record number before the first of them is selected.
            scrSetIndexInputOnID(d, id, r);
        }
        scrSelectInputOnID(d, LST_ROW_EXT1, sub, OSD_SELECTED);
    } else {
        keySortListEnable(d);
        scrSetTextMenuOnID(d, LST_MENU_DEV, "EXT");
        scrSelectMenuOnID(d, LST_MENU_DEV, OSD_ENABLED);
        scrSelectInputOnID(d, LST_ROW_FIND, sub, OSD_ENABLED);
        scrRefreshInputOnID(d, LST_ROW_LIST, sub, OSD_ENABLED);
        for (int id = LST_BUTTON_FIRST; id <= LST_BUTTON_LAST; ++id) scrSetIndexInputOnID(d, id, r);
        for (int id : {LST_ROW_EXT1, LST_ROW_EXT2}) scrSelectInputOnID(d, id, sub, OSD_DISABLED);
        scrSetIndexOutputOnID(d, LST_OUT_CON, c);
        scrSetIndexOutputOnID(d, LST_OUT_CPU, r);
        // Comes last, after the row has been enabled and the extender lists disabled, so that the
        // list ends up as the selected row.
        scrSelectInputOnID(d, LST_ROW_LIST, sub, OSD_SELECTED);
    }
    return nullptr;
}

// Moves the selection by one match, or by one entry when the find field is empty. It is shared by
// both entry widths; the width also settles which kinds are allowed.
void lstFindStep(ScrDisplay* d, int width, bool forward) {
    OsdInputRow* find = scrGetInputOnID(d, LST_ROW_FIND);
    OsdListState* l = lstOfPage(d);
    if (find == nullptr || l == nullptr) return;
    char text[SCR_COLUMNS_MAX + 1];
    int sel = static_cast<int>(l->selected);
    int to = -1;
    if (editGet(find, text, sizeof(text)) > 0) {
        // Names and IDs come from the page's own editing record when it has one, else from
        // cfgEdit.
        const CfgRecord* cfg = d->edit != nullptr ? d->edit : &cfgEdit;
        // Trees know kinds 1 to 4 only, so with width 4 kind 5 is refused and nothing moves.
        int kinds = width == 2 ? LST_KINDS : 4;
        to = forward ? lstFindEntries(l, width, sel + 1, 1, find->index, kinds, cfg, text)
                     : lstFindEntries(l, width, sel - 1, -1, find->index, kinds, cfg, text);
    } else {
        // Stops at both ends instead of wrapping: with 5 entries, 4 gives -1 forward and 0 gives
        // -1 backward.
        to = forward ? (sel + 1 < static_cast<int>(l->count) ? sel + 1 : -1) : sel - 1;
    }
    // -1 leaves the selection where it is, and so does an answer equal to it, such as the 0 for a
    // list of one entry.
    if (to >= 0 && to != sel) scrSetItemInputOnID(d, LST_ROW_LIST, to);
}

const OsdPage* keyFindNextItem(ScrDisplay* d, OsdMenuRow*, int) {
    lstFindStep(d, 2, true);
    return nullptr;
}
const OsdPage* keyFindPreviousItem(ScrDisplay* d, OsdMenuRow*, int) {
    lstFindStep(d, 2, false);
    return nullptr;
}
