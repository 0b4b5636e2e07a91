// LIST: the OSD's sorted lists. A list is an OsdListState in the data block of
// an input row: a header and a table of entries, each naming one record of a
// configuration copy (cfgData or cfgEdit) by its 1-based record number. The
// page that owns the list fills the entries; this module sorts them by ID or
// by name, finds entries by a typed text, and carries the menu keys F1 to F9
// that every list page shares. Trees (32-bit entries) are in TREE.h; the
// widgets that draw and drive lists, choosers and options are in INLIST.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

struct CfgRecord;
struct ScrDisplay;
struct OsdInputRow;
struct OsdMenuRow;
struct OsdPage;

// Draws one entry of a list (display context, input row, entry index); a list
// view expects entry i at screen row row + (i - top) * rows per entry, a
// one-line chooser at the row itself.
using OsdListPrintFn = int (*)(ScrDisplay* d, OsdInputRow* row, int index);

// The header of a list; the entry table follows it in the same data block
// (16-bit entries for lists, 32-bit for trees). A row's data size is
// lstSize(n) or treeSize(n) for n entries.
struct OsdListState {
    uint32_t flags;             // LST_* below
    uint32_t rowsPerEntry;      // screen rows per entry; 0 is taken as 1
    uint32_t count;             // entries in use
    uint32_t top;               // first visible entry
    uint32_t selected;          // the cursor entry
    uint32_t direction;         // 1 ascending, 2 descending
    uint32_t key;               // 1 ID, 2 name
    OsdListPrintFn print;       // nullptr: none
};

// List flags.
constexpr uint32_t LST_MARK = 0x01;         // the mark moves with the selection
constexpr uint32_t LST_NO_BAR = 0x04;       // no scroll-bar column
constexpr uint32_t LST_DRAW_EMPTY = 0x08;   // empty entries are drawn through the callback too
constexpr uint32_t LST_NO_SCROLL = 0x10;    // Up and Down stop at the visible window
constexpr uint32_t LST_PREFIX = 0x20;       // find by prefix (else by substring)
// The user moved the selection since the page loaded the list (the page
// clears the header when it loads it, and with it this bit): a page stores a
// chooser's value only when it is set.
constexpr uint32_t LST_CHANGED = 0x80000000;

// Sort directions and keys.
constexpr int LST_ASCENDING = 1, LST_DESCENDING = 2;
constexpr int LST_BY_ID = 1, LST_BY_NAME = 2;

// Record kinds: lists take 1 to 5, trees 1 to 4.
constexpr int LST_CPU = 1, LST_CON = 2, LST_EXT = 3, LST_USER = 4, LST_REM = 5;

// List entries: bits 0-14 the record number (0 empty), bit 15 the mark.
constexpr uint16_t LST_RECORD = 0x7FFF;
constexpr uint16_t LST_MARKED = 0x8000;

inline uint16_t* lstEntries(OsdListState* list) { return reinterpret_cast<uint16_t*>(list + 1); }
inline const uint16_t* lstEntries(const OsdListState* list) { return reinterpret_cast<const uint16_t*>(list + 1); }
constexpr int32_t lstSize(int entries) {
    return static_cast<int32_t>(sizeof(OsdListState) + static_cast<size_t>(entries) * sizeof(uint16_t));
}
// Entries a row's data block holds.
int lstCapacity(const OsdInputRow* row, int width);
// The list in a row's data block; null when the row has no block that holds
// a header.
OsdListState* lstOf(OsdInputRow* row);
// Fills a row's list: the whole block cleared, then the print function, the
// entries and the selected entry, which is also the top line.
void lstFill(OsdInputRow* row, OsdListPrintFn print, const uint16_t* entries, int count, int selected);
// The record number of the selected entry, 0 when the list is empty.
int lstValue(OsdInputRow* row);

// The list preferences (ScrDisplay::listPrefs): kept from page to page for
// the life of the OSD task.
constexpr uint32_t LST_PREF_OFFLINE = 0x01;     // offline CPUs are listed
constexpr uint32_t LST_PREF_FIND = 0x02;        // the find field has the focus
constexpr uint32_t LST_PREF_DESCENDING = 0x04;
constexpr uint32_t LST_PREF_BY_ID = 0x08;
constexpr uint32_t LST_PREF_PREFIX = 0x10;

// The rows the menu keys act on.
constexpr int LST_ROW_LIST = 4001;
constexpr int LST_ROW_FIND = 4201;

// ---------------------------------------------------------------------------
// Sort and find.
// ---------------------------------------------------------------------------
// Sorts by direction (1, 2) and key (1, 2) the records of kind (1 to 5) in
// cfg: 0 done, and 0 for a list of fewer than two entries (not touched); 1 no
// list, 2 bad direction, 3 bad key, 4 bad kind. With all three valid the
// direction and key are stored in the header first. A selection sort: among
// equal keys the first one met wins; entries naming no record stay where
// they are; the selected index follows its entry.
int lstSort(OsdListState* list, int direction, int key, int kind, const CfgRecord* cfg);
// By the list's key (1 ID as the kind prints it, substring; 2 name under the
// list's find mode): the first matching entry, the first after the selected
// one, the last before it; -1 for none. A list of fewer than two entries
// answers 0, and so does any other key.
int lstFind(const OsdListState* list, int kind, const CfgRecord* cfg, const char* text);
int lstFindNext(const OsdListState* list, int kind, const CfgRecord* cfg, const char* text);
int lstFindPrevious(const OsdListState* list, int kind, const CfgRecord* cfg, const char* text);
// Non-zero when the name matches the text: its beginning with LST_PREFIX,
// anywhere without it, any case. An empty name or text never matches.
int lstFindString(const OsdListState* list, const char* name, const char* text);

// ---------------------------------------------------------------------------
// The menu keys (menu-row handlers; every one answers nullptr: the page
// stays). Rows 2001 to 2009 are F1 to F9.
// ---------------------------------------------------------------------------
const OsdPage* keySortListID(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keySortListName(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keyFindNextItem(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keyFindPreviousItem(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keyFindSetFocus(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keyFindCompare(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keySelectCpuToggle(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keySelectDevExtToggle(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keySelectCpuRefresh(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keySelectConRefresh(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keyConfigCpuRefresh(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keyConfigConRefresh(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keyConfigExtRefresh(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keyConfigUserRefresh(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keyConfigRemRefresh(ScrDisplay* d, OsdMenuRow* row, int type);
// Stores direction and key in the list of row 4001 and has its page rebuild
// it (event 2), then event 4 to the focused row; nothing when both are the
// list's already.
void keySortList(ScrDisplay* d, int direction, int key);
// Menu rows 2001 to 2008 to state 1 (enable) or 0 (disable).
void keySortListEnable(ScrDisplay* d);
void keySortListDisable(ScrDisplay* d);

// ---------------------------------------------------------------------------
// Widgets (input-row handlers on the row's data block).
// ---------------------------------------------------------------------------
// The scrolling list view over 16-bit entries; events 13 to 20 are the list
// methods that the row access by id reaches.
int inListView(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// The scroll bar in the last column of a list or tree row.
int inListViewScrollbar(ScrDisplay* d, OsdInputRow* row);
// A one-line chooser: only the selected entry shows.
int inListLine(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// Non-zero when the user changed the chooser or list since it was loaded.
inline int lstChanged(const OsdListState* list) { return (list->flags & LST_CHANGED) != 0 ? 1 : 0; }

// A Y/N option: " Y " for a non-zero value (the row's bit word), " N " for 0.
struct OsdOptionState {
    uint32_t value;
    uint32_t changed;           // the user toggled it since it was loaded
};
// Events 1 and 12 (the page has just loaded the value) clear changed.
int inOption(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);

// The find field (input row 4201, an OsdEditState; its index is the record
// kind of the list in row 4001): selects list entries while the user types,
// Up and Down step to the previous and next match. It stores nothing.
int inFindItem(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
