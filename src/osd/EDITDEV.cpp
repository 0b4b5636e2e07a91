// EDITDEV: the extender and CPU editors.
#include "EDITDEV.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BUTTON.h"
#include "CFG.h"
#include "COMMIT.h"
#include "EDLIST.h"
#include "KEY.h"
#include "OSD.h"
#include "SETTINGS.h"

namespace {

// ED_IN_USE is the bit the list fills test, ED_DELETE is set by deleteMode and read back by
// dropDeleted on Okay, and ED_NEW is cleared by Okay once the ID of a new record has passed.
constexpr uint32_t ED_IN_USE = 0x80000000u, ED_NEW = 0x40000000u, ED_DELETE = 0x20000000u;
constexpr uint32_t ED_EXT_FIXED = 0x10000u, ED_EXT_UNI = 0x20000u, ED_EXT_ONLINE = 0x1u;
// Both are masks tested for any common bit. Their overlap is 0x10012, so a type with one of those
// bits opens the key/mouse rows and the OSD rows; a type with just 0x20, 0x40 or 0x80 opens the
// key/mouse rows alone.
constexpr uint32_t ED_EXT_KEYMOUSE = 0x100F2u, ED_EXT_OSD = 0x10012u;
constexpr int ED_COLOR_MARK = 24, ED_COLOR_OFF = 25, ED_COLOR_FOCUS = 21, ED_COLOR = 23, ED_COLOR_OUT = 34;

// The record set that the page changes: the display's own copy where it has one, else the shared
// cfgEdit. Field callbacks, fills and buttons go through here, so they agree on one copy; cfgData
// stays the live side.
CfgRecord& edit(ScrDisplay* d) { return d->edit != nullptr ? *d->edit : cfgEdit; }
int sub(ScrDisplay* d) { return d->pageCopy.subPage; }

// The events on which a text, number or option row takes its content from the record again. The
// tick is not among them, so a text being typed is not overwritten by it; the choosers have their
// own test that includes the tick.
bool isLoad(int event) { return event == OSD_EV_SHOW || event == OSD_EV_REDRAW || event == OSD_EV_CANCEL; }
// The top bit of cmd[0] is ignored, so 0x84 passes like 0x04. A null cmd answers false, which lets
// the buttons pass it unchecked.
bool keyEnter(const uint8_t* cmd) {
    return cmd != nullptr && (cmd[0] & 0x7F) == 4 && cmd[1] == 0 && (cmd[2] == KEY_ENTER || cmd[2] == KEY_PAD_ENTER);
}
bool keyEsc(const uint8_t* cmd) { return cmd != nullptr && (cmd[0] & 0x7F) == 4 && cmd[1] == 0 && cmd[2] == KEY_ESC; }
// Takes a long so that a number read by strtol is limited before it is narrowed to int. With lo 1
// and hi 9, 0 gives 1, 12 gives 9 and 5 stays 5.
int clampInt(long v, int lo, int hi) { return static_cast<int>(v < lo ? lo : v > hi ? hi : v); }

// ---------------------------------------------------------------------------
// Row states by id ranges.
// ---------------------------------------------------------------------------
struct EdRange {
    // Both ends are included, so a single row is written as {id, id}.
    int first, last;
};
// Ids in a range that have no row on the page are skipped, so a range may have gaps.
void setRows(ScrDisplay* d, std::initializer_list<EdRange> ranges, int state) {
    for (const EdRange& r : ranges)
        for (int id = r.first; id <= r.last; ++id)
            if (scrGetInputOnID(d, id) != nullptr) scrSelectInputOnID(d, id, sub(d), state);
}
// The index given here is the record number, counted from 1, which the row callbacks later read as
// row->index to find their record. Every row that belongs to one record must get the same number,
// or Okay would store a field elsewhere.
void setIndex(ScrDisplay* d, std::initializer_list<EdRange> ranges, int index) {
    for (const EdRange& r : ranges)
        for (int id = r.first; id <= r.last; ++id)
            if (scrGetInputOnID(d, id) != nullptr) scrSetIndexInputOnID(d, id, index);
}
// When the page has no row with this id, the earlier choice stays in place.
void setOkayRow(ScrDisplay* d, int id) {
    if (OsdInputRow* r = scrGetInputOnID(d, id)) d->inOkay = r;
}

// ---------------------------------------------------------------------------
// Fields. A row with index 0 shows an empty text (or N) and stores nothing;
// on Okay a row stores only when the user changed it (COMMIT.h).
// ---------------------------------------------------------------------------
int textField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, uint8_t* stored) {
    // A null stored means that the row has no record: it loads as an empty text, and the Okay
    // branch below leaves the configuration alone.
    if (isLoad(event)) {
        char text[CFG_NAME_LEN + 1] = "";
        if (stored != nullptr) cfgTextGet(text, sizeof(text), stored, CFG_NAME_LEN);
        editPut(row, text, sizeof(text));
    }
    if (event == OSD_EV_OKAY) {
        // The null test comes first, so commitTake is asked just for rows that have somewhere to
        // store. A row the user left alone keeps the name the record already has.
        if (stored != nullptr && commitTake(d, row)) {
            char text[CFG_NAME_LEN + 1];
            // The limit of 17 leaves room for 16 characters and the terminator, the same length to
            // which the list lines cut a name.
            editGet(row, text, 17);
            cfgTextSet(stored, CFG_NAME_LEN, text);
        }
        commitWidget(d, row, event, value, cmd, arg, editText);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, editText);
}

// A number field: shows `shown`; on Okay of a changed row reads "%d" (no
// number reads as 0), limits it to lo..hi, prints it back and answers true
// with the value in *out.
bool numField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool has, int shown,
              int lo, int hi, int* out, int* answer) {
    // *out is written only when the answer is true, so a caller must not read its variable
    // otherwise. *answer is set on every path and is what the callback returns.
    char text[32];
    bool stored = false;
    if (isLoad(event)) {
        if (has) snprintf(text, sizeof(text), "%i", shown);
        else text[0] = 0;
        editPut(row, text, sizeof(text));
    }
    // The text is read before commitWidget gets the Okay event below. A row without a record skips
    // this step, so it neither stores nor reports a value.
    if (event == OSD_EV_OKAY && has && commitTake(d, row)) {
        // With limits 1 to 9, "abc" reads as 0 and is stored as 1, and "12" is stored as 9.
        editGet(row, text, sizeof(text));
        *out = clampInt(strtol(text, nullptr, 10), lo, hi);
        // The limited number goes back into the row, so the page shows what was stored and not
        // what was typed.
        snprintf(text, sizeof(text), "%i", *out);
        editPut(row, text, sizeof(text));
        stored = true;
    }
    int a = commitWidget(d, row, event, value, cmd, arg, editText);
    *answer = event == OSD_EV_OKAY ? 1 : a;
    return stored;
}

// The row's data is one word that holds either the row's bit or 0. Several rows can share a flags
// word this way, since a row reads and writes just the bit in row->bit.
int optField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, le32* word) {
    auto* v = static_cast<uint32_t*>(row->data);
    uint32_t bit = static_cast<uint32_t>(row->bit);
    if (isLoad(event)) *v = word != nullptr && (uint32_t(*word) & bit) != 0 ? bit : 0;
    if (event == OSD_EV_OKAY) {
        // Clears the bit and puts it back when the option is on; the other bits pass through. With
        // word 0x80010000 and bit 0x20000, on gives 0x80030000 and off gives 0x80010000.
        if (word != nullptr && commitTake(d, row)) *word = (uint32_t(*word) & ~bit) | (*v != 0 ? bit : 0);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inOption);
}

// Valid for list and chooser rows alone: option rows keep a plain word in the same data pointer.
OsdListState* listOf(OsdInputRow* row) { return static_cast<OsdListState*>(row->data); }

// The screen line of entry index of a record list, with its record (1 to
// max) in *n; -1 when the entry stands outside the lines shown or its
// record outside 1 to max.
int listEntryLine(OsdInputRow* row, int index, int max, int* n) {
    *n = 0;
    // Callers draw nothing on -1, so an entry scrolled out of view cannot write over the rows
    // above or below the list.
    OsdListState* l = listOf(row);
    int line = row->row + index - static_cast<int>(l->top);
    if (line < row->row || line >= row->row + row->height) return -1;
    *n = lstEntries(l)[index] & LST_RECORD;
    // The bounds matter because callers use *n - 1 as an array index straight after this.
    return *n < 1 || *n > max ? -1 : line;
}

// The first matching state wins: a marked entry keeps its mark colour even in a disabled list, and
// the focus colour needs the row selected as well as the entry. Callers must set the colour here
// before they print.
void listColor(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    // An index past the count counts as unmarked instead of being read from the entries.
    uint16_t e = static_cast<uint32_t>(index) < l->count ? lstEntries(l)[index] : 0;
    if ((e & LST_MARKED) != 0) scrSelectColor(d, ED_COLOR_MARK);
    else if (row->state == OSD_DISABLED) scrSelectColor(d, ED_COLOR_OFF);
    else if (row->state == OSD_SELECTED && static_cast<uint32_t>(index) == l->selected) scrSelectColor(d, ED_COLOR_FOCUS);
    else scrSelectColor(d, ED_COLOR);
}

// ---------------------------------------------------------------------------
// Buttons.
// ---------------------------------------------------------------------------
// The common button: 1 when the key is taken (Enter, keypad Enter, with
// esc also Esc), the hint on focus, cmdButton for the rest. *act set when
// the button is to act.
int button(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, const char* hint, bool esc,
           bool* act) {
    *act = false;
    // A key that is not taken answers 0, with *act still false. Callers test *act first and return
    // the answer when it is false, so the work of a button runs on a taken key and on no other
    // event.
    if (event == OSD_EV_KEY) {
        if (!keyEnter(cmd) && !(esc && keyEsc(cmd))) return 0;
        *act = true;
        return 1;
    }
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) scrShowMessage(d, 1, hint);
    // The page-wide Okay and Cancel events end here. They are not a press of this button and do
    // not reach cmdButton.
    if (event == OSD_EV_OKAY || event == OSD_EV_CANCEL) return 1;
    return cmdButton(d, row, event, value, cmd, arg);
}

// The Cancel button of an editor: the edit copy taken back from the live
// record, the page browsing again with its list selected.
int cancelEdits(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg,
                void (*browse)(ScrDisplay* d), int list) {
    bool act;
    // Cancel is the one button here that passes true for esc, so Esc works like Enter while it has
    // the focus.
    int answer = button(d, row, event, value, cmd, arg, "Discard your changes ...", true, &act);
    if (!act) return answer;
    // The whole record set is copied, not just the record on the page, so extender owners changed
    // along with a CPU, a new record and a delete mark all go back together. The cast to void*
    // says that the raw copy over a class type is meant.
    memcpy(static_cast<void*>(&edit(d)), &cfgData, sizeof(CfgRecord));
    browse(d);
    // Comes after browse, which brings the page's rows back to their browsing states; the list was
    // disabled when editing began and takes the focus again here.
    scrSelectInputOnID(d, list, sub(d), OSD_SELECTED);
    scrClearMessage(d);
    return 1;
}

// The Edit and Delete buttons of an editor act on the selected record
// (row->index, 1 to max): true when the button was taken for one, else
// false with the button's answer in *answer.
bool selectedButton(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, const char* hint,
                    int max, int* answer) {
    // With index 0, meaning no record selected, the button is shown disabled.
    if (event == OSD_EV_SHOW) row->state = row->index != 0 ? OSD_ENABLED : OSD_DISABLED;
    bool act;
    *answer = button(d, row, event, value, cmd, arg, hint, false, &act);
    // Enter with an index outside 1 to max answers false while *answer is 1: the key counts as
    // taken, but the caller returns before it touches a record.
    return act && row->index >= 1 && row->index <= max;
}

// Delete: the record marked, the list locked and the page in editing mode,
// the owner output row (where the page has one) on record n, and Cancel
// selected with Okay left to confirm.
int deleteMode(ScrDisplay* d, le32& flags, const char* text, int list, void (*editing)(ScrDisplay* d), int owner,
               int n, int cancel) {
    // The mark is set in the edit copy alone. The live record is unchanged until Okay runs
    // dropDeleted and sends the cleared record, and Cancel removes the mark by copying the live
    // data back.
    flags = uint32_t(flags) | ED_DELETE;
    scrShowMessage(d, 4, text);
    scrSelectInputOnID(d, list, sub(d), OSD_DISABLED);
    // Must run before setOkayRow below: the editing function makes the Okay button the page's
    // inOkay row, and a delete then moves that to Cancel, so that confirming takes a deliberate
    // step to Okay.
    editing(d);
    // An owner id of 0 stands for a page without such a row; the CPU page passes 0.
    if (owner != 0) scrSetIndexOutputOnID(d, owner, n);
    setOkayRow(d, cancel);
    scrSelectInputOnID(d, cancel, sub(d), OSD_SELECTED);
    return 1;
}

// Okay on a record marked for deletion: the edit copy cleared and the entry
// taken from the list; false for any other record.
template <typename Record>
bool dropDeleted(ScrDisplay* d, Record& r, int list) {
    // The caller sends the record after this in either case. When true is answered it must skip
    // the row commits, the merge and the ID check, since the record is then all zero and that is
    // what has to go out.
    if ((uint32_t(r.flags) & ED_DELETE) == 0) return false;
    memset(static_cast<void*>(&r), 0, sizeof(r));
    // Takes out the item the list currently has selected. The list was disabled when delete mode
    // began, so this is still the record that was marked.
    scrRemoveItemInputOnID(d, list, scrGetItemInputOnID(d, list));
    scrClearMessage(d);
    return true;
}

// Okay on a new record that discovery filled, or whose ID it took, while
// the page was open: the edit copy taken back from the live configuration
// and the list reloaded, nothing sent.
int reloadTaken(ScrDisplay* d, void (*browse)(ScrDisplay* d), int list, const char* text) {
    // Copying the live data over the edit copy drops the user's new record, as its slot or its ID
    // now belongs to something else. The caller returns at once, before the step that sends.
    memcpy(static_cast<void*>(&edit(d)), &cfgData, sizeof(CfgRecord));
    browse(d);
    scrUpdateInputOnID(d, list, sub(d), OSD_SELECTED);
    scrSelectInputOnID(d, list, sub(d), OSD_SELECTED);
    scrShowMessage(d, 2, text);
    return 1;
}

// Okay on an edited record: the page's changes against base applied onto
// the live record, and base now the live record (a refused ID keeps the
// page's edits as changes against it).
template <typename Record>
void mergeLive(Record& edited, Record& base, const Record& live) {
    Record merged;
    // The merge works on the raw bytes of the records, so it covers every field without naming
    // them. Changes made to the live record during editing survive wherever the page changed
    // nothing.
    edMerge(reinterpret_cast<uint8_t*>(&merged), reinterpret_cast<const uint8_t*>(&live),
            reinterpret_cast<const uint8_t*>(&base), reinterpret_cast<const uint8_t*>(&edited),
            static_cast<int>(sizeof(merged)));
    edited = merged;
    // If the ID check after the merge refuses, the page stays open and Okay runs again. With base
    // moved to the live record, the next merge again finds exactly the page's own changes.
    base = live;
}

// ---------------------------------------------------------------------------
// Extender page.
// ---------------------------------------------------------------------------
constexpr int EXT_LIST = 4001, EXT_ID = 4011, EXT_NAME = 4012, EXT_FIXED = 4013, EXT_PORT = 4014, EXT_PORT2 = 4015,
              EXT_UNI = 4016, EXT_NEW = 4101, EXT_EDIT = 4102, EXT_DELETE = 4103, EXT_CANCEL = 4104, EXT_OKAY = 4105,
              EXT_FIND = 4201, EXT_OWNER = 3001;
// The key/mouse and OSD rows are separate ranges because Edit opens them by different type bits,
// while the type rows open together for fixed and uni extenders.
constexpr EdRange EXT_KEYMOUSE{4021, 4025}, EXT_OSDROWS{4071, 4076}, EXT_TYPE_IN{4031, 4046},
    EXT_TYPE_OUT{4051, 4066};

// The record as it stood when editing began: Okay applies what the page
// changed against it onto the live record.
CfgExtRecord extBase;

// Record numbers count from 1, so record 1 is ext[0]. Index 0 or a number past the end gives null,
// which the field helpers take as a row without a record.
CfgExtRecord* extOf(ScrDisplay* d, const OsdInputRow* row) {
    return row->index >= 1 && row->index <= CFG_EXT_MAX ? &edit(d).ext[row->index - 1] : nullptr;
}

int extListPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    int ext, line = listEntryLine(row, index, CFG_EXT_MAX, &ext);
    if (line < 0) return 0;
    const CfgExtRecord& x = edit(d).ext[ext - 1];
    char name[CFG_NAME_LEN + 1];
    cfgTextGet(name, sizeof(name), x.name, CFG_NAME_LEN);
    // "%-16s" pads a short name but does not cut a long one. The cut keeps the line at 28
    // characters: a space, nine digits, a space, 16 for the name and a space.
    name[16] = 0;
    char text[48];
    snprintf(text, sizeof(text), " %09i %-16s ", static_cast<int32_t>(uint32_t(x.id)), name);
    listColor(d, row, index);
    scrPrintAt(d, line, row->column, text);
    return 0;
}

// Lists the records in use as their numbers from 1, so that 0 can mean no record. Stops when the
// row's entry space is full, and sorts last, by the key and direction that extSetUp stored in the
// list state.
void extFill(ScrDisplay* d, OsdInputRow* row) {
    OsdListState* l = listOf(row);
    CfgRecord& e = edit(d);
    uint16_t* out = lstEntries(l);
    int n = 0, cap = lstCapacity(row, 2);
    for (int i = 0; i < CFG_EXT_MAX && n < cap; ++i)
        if ((uint32_t(e.ext[i].flags) & ED_IN_USE) != 0) out[n++] = static_cast<uint16_t>(i + 1);
    l->count = static_cast<uint32_t>(n);
    l->selected = l->top = 0;
    lstSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_EXT, &e);
}

// Needs the online bit off and both ports 0; a port left in the record is enough to count as not
// offline.
bool extOffline(const CfgExtRecord& x) {
    return (uint32_t(x.flags) & ED_EXT_ONLINE) == 0 && uint32_t(x.port) == 0 && uint32_t(x.port2) == 0;
}

// The detail rows and buttons of the selected record.
void extLoad(ScrDisplay* d, OsdInputRow* list) {
    OsdListState* l = listOf(list);
    // The masked entry is the record number without its mark bits; an empty list or a selection
    // past the end gives 0.
    int n = l->count > 0 && l->selected < l->count ? lstEntries(l)[l->selected] & LST_RECORD : 0;
    if (n != 0) {
        setIndex(d, {{EXT_ID, EXT_UNI}, EXT_KEYMOUSE, EXT_OSDROWS, EXT_TYPE_IN, EXT_TYPE_OUT}, n);
        scrSetIndexOutputOnID(d, EXT_OWNER, n);
    }
    // Edit, Delete, Cancel and Okay get the number too, even when it is 0, and selectedButton and
    // Okay do not work on a record for 0.
    setIndex(d, {{EXT_EDIT, EXT_OKAY}}, n);
    CfgRecord& e = edit(d);
    // New needs a free record in the edit copy, so the button goes dark when the table is full.
    scrSelectInputOnID(d, EXT_NEW, sub(d), cfgGetExtFree(&e) != 0 ? OSD_ENABLED : OSD_DISABLED);
    bool del = false;
    if (n != 0) {
        const CfgExtRecord& x = e.ext[n - 1];
        // Deleting needs an extender that no console or CPU owns, and that is either offline or
        // fixed. An online extender without the fixed bit therefore cannot be deleted, even when
        // it has no owner.
        del = uint32_t(x.owner) == 0 && (extOffline(x) || (uint32_t(x.flags) & ED_EXT_FIXED) != 0);
    }
    scrSelectInputOnID(d, EXT_DELETE, sub(d), del ? OSD_ENABLED : OSD_DISABLED);
}

// Also sets up the CPU list, through recordList. It clears the fixed part of the list state but
// not the entries behind it; the fill that follows writes those and the count.
void extSetUp(ScrDisplay* d, OsdInputRow* row) {
    OsdListState* l = listOf(row);
    memset(static_cast<void*>(l), 0, sizeof(OsdListState));
    l->flags = LST_MARK | LST_NO_BAR | ((d->listPrefs & LST_PREF_PREFIX) != 0 ? LST_PREFIX : 0);
    l->direction = (d->listPrefs & LST_PREF_DESCENDING) != 0 ? LST_DESCENDING : LST_ASCENDING;
    l->key = (d->listPrefs & LST_PREF_BY_ID) != 0 ? LST_BY_ID : LST_BY_NAME;
    // The default printer. recordList replaces it right after this call when the page passes a
    // printer of its own, as the CPU page does.
    l->print = extListPrint;
    scrSetTextMenuOnID(d, 2009, (d->listPrefs & LST_PREF_PREFIX) != 0 ? "Contain" : "Compare");
    scrSelectMenuOnID(d, 2009, OSD_ENABLED);
}

// Browsing again after Cancel, Okay or a refused New.
void extBrowse(ScrDisplay* d) {
    // The counterpart of extEditing: detail rows, Cancel and Okay closed, sorting and search open.
    // New, Edit and Delete are left to extLoad, which decides them from the selected record and
    // the free ones.
    setRows(d, {{EXT_ID, EXT_PORT2}, EXT_KEYMOUSE, EXT_OSDROWS, EXT_TYPE_IN, EXT_TYPE_OUT, {EXT_CANCEL, EXT_OKAY}},
            OSD_DISABLED);
    keySortListEnable(d);
    scrSelectInputOnID(d, EXT_FIND, sub(d), OSD_ENABLED);
    // While browsing, the page's inOkay row is Edit; extEditing moves it to the Okay button.
    setOkayRow(d, EXT_EDIT);
    scrFlags(d).fetch_and(~SCR_EDITED);
}

// Editing: the list and the search locked, the buttons by mode.
void extEditing(ScrDisplay* d) {
    // New, Edit and Delete are locked so that no second edit can start and overwrite extBase while
    // changes against it are open.
    setRows(d, {{EXT_NEW, EXT_DELETE}}, OSD_DISABLED);
    setRows(d, {{EXT_CANCEL, EXT_OKAY}}, OSD_ENABLED);
    keySortListDisable(d);
    scrSelectInputOnID(d, EXT_FIND, sub(d), OSD_DISABLED);
    setOkayRow(d, EXT_OKAY);
}

// Commits the rows of the record's kind (event 11), in the page's order.
void extCommit(ScrDisplay* d, int n) {
    // Read once before the first row stores, so the choice of rows rests on the record's kind when
    // Okay was pressed and not on something a row has just changed.
    uint32_t flags = uint32_t(edit(d).ext[n - 1].flags);
    auto commit = [&](std::initializer_list<EdRange> ranges) {
        for (const EdRange& r : ranges)
            for (int id = r.first; id <= r.last; ++id) scrOkayInputOnID(d, id, n);
    };
    // The row sets match what New and Edit open. A fixed extender can change its ID and port; one
    // that is neither fixed nor uni keeps its ID and commits its name, key/mouse and OSD rows.
    bool fixed = (flags & ED_EXT_FIXED) != 0, uni = (flags & ED_EXT_UNI) != 0;
    if (fixed) commit({{EXT_ID, EXT_NAME}, {EXT_PORT, EXT_PORT}, EXT_KEYMOUSE, EXT_TYPE_IN, EXT_TYPE_OUT});
    if (uni) commit({{EXT_NAME, EXT_NAME}, EXT_TYPE_IN, EXT_TYPE_OUT});
    if (!fixed && !uni) commit({{EXT_NAME, EXT_NAME}, EXT_KEYMOUSE, EXT_OSDROWS});
}

// cfgExtIDValid answers 0 for an ID that record n may not take. Okay asks this of the live
// configuration for a new record, and of the edit copy before sending.
bool extIdUsed(const CfgRecord& r, int n, uint32_t id) { return cfgExtIDValid(&r, n, id) == 0; }

// The record list of an editor (EXT or CPU): on show, Cancel and the tick
// set up (not on the tick), its entries printed by print (where given, else
// the EXT entries), filled, the first entry selected and, with none, the
// empty record loaded; a move or a refresh loads the selected record.
using EdRowFn = void (*)(ScrDisplay* d, OsdInputRow* row);
int recordList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, int list,
               int (*print)(ScrDisplay* d, OsdInputRow* row, int index), EdRowFn fill, EdRowFn load,
               const char* hint) {
    if (row->data == nullptr) return 0;
    OsdListState* l = listOf(row);
    // Kept so that a move can be seen after inListView has handled the event, whatever key or
    // event caused it.
    uint32_t before = l->selected;
    int answer;
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL || event == OSD_EV_TICK) {
        // On the tick the entries are filled again from the edit copy, but the sort key, direction
        // and flags in the list state stay as the user set them.
        if (event != OSD_EV_TICK) extSetUp(d, row);
        if (print != nullptr) l->print = print;
        fill(d, row);
        answer = inListView(d, row, event, value, cmd, arg);
        scrSetItemInputOnID(d, list, 0);
        // With no entry there is no record to select, so the buttons are brought to index 0
        // directly.
        if (l->count == 0) load(d, row);
        return answer;
    }
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) scrShowMessage(d, 1, hint);
    answer = inListView(d, row, event, value, cmd, arg);
    // The detail rows follow the list here. Okay depends on the refresh case: it refreshes the
    // list at its end, and that loads the record just saved.
    if (event == OSD_EV_REFRESH || event == OSD_EV_FOCUS || event == OSD_EV_SET_ITEM || l->selected != before)
        load(d, row);
    return answer;
}

}  // namespace

// A three-way merge by bits: m holds the bits the page changed against base; those come from
// edited, the rest from live. With base 0x05, edited 0x07 and live 0x15, m is 0x02 and the result
// 0x17, so the page's bit and the live change both stay. All four buffers must hold size bytes.
void edMerge(uint8_t* out, const uint8_t* live, const uint8_t* base, const uint8_t* edited, int size) {
    for (int i = 0; i < size; ++i) {
        uint8_t m = static_cast<uint8_t>(base[i] ^ edited[i]);
        out[i] = static_cast<uint8_t>((live[i] & ~m) | (edited[i] & m));
    }
}

int inConfigExtList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // A null printer keeps extListPrint, which extSetUp has already put into the list state.
    return recordList(d, row, event, value, cmd, arg, EXT_LIST, nullptr, extFill, extLoad, "Select an EXT unit ...");
}

// An ID outside CFG_EXT_ID_FIRST to CFG_EXT_ID_LAST is limited to the nearer end. Whether another
// extender has it is not tested here but in cmdConfigExtOkay, after the merge.
int inConfigExtID(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    int v, answer;
    if (numField(d, row, event, value, cmd, arg, x != nullptr, x ? static_cast<int32_t>(uint32_t(x->id)) : 0,
                 static_cast<int>(CFG_EXT_ID_FIRST), static_cast<int>(CFG_EXT_ID_LAST), &v, &answer))
        x->id = static_cast<uint32_t>(v);
    return answer;
}
int inConfigExtName(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    return textField(d, row, event, value, cmd, arg, x != nullptr ? x->name : nullptr);
}
int inConfigExtFixPort(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    // The bit is set here in code, whereas the type and status callbacks use the bit their row
    // already carries, so that one callback serves several rows.
    row->bit = static_cast<int32_t>(ED_EXT_FIXED);
    return optField(d, row, event, value, cmd, arg, x != nullptr ? &x->flags : nullptr);
}
int inConfigExtUniPort(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    row->bit = static_cast<int32_t>(ED_EXT_UNI);
    return optField(d, row, event, value, cmd, arg, x != nullptr ? &x->flags : nullptr);
}

namespace {
// The member pointer picks port or port2, so both rows share one range and one way of showing 0.
int portField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, CfgExtRecord* x,
              le32 CfgExtRecord::*port) {
    int shown = 0;
    if (x != nullptr) {
        int p = static_cast<int32_t>(uint32_t(x->*port));
        // A stored port outside 1 to CFG_PORT_MAX is shown as 0. The record keeps its number as
        // long as the user does not change the row.
        shown = p >= 1 && p <= CFG_PORT_MAX ? p : 0;
    }
    int v, answer;
    if (numField(d, row, event, value, cmd, arg, x != nullptr, shown, 0, CFG_PORT_MAX, &v, &answer))
        x->*port = static_cast<uint32_t>(v);
    return answer;
}
// A stored value outside the range is shown limited, but limiting alone changes nothing in the
// record: a mouse speed of 0 shows as 1 and stays 0 until the user edits the row.
int rangeField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, le32* word, int lo,
               int hi) {
    int v, answer;
    int shown = word != nullptr ? clampInt(static_cast<int32_t>(uint32_t(*word)), lo, hi) : 0;
    if (numField(d, row, event, value, cmd, arg, word != nullptr, shown, lo, hi, &v, &answer))
        *word = static_cast<uint32_t>(v);
    return answer;
}
}  // namespace

int inConfigExtPort(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return portField(d, row, event, value, cmd, arg, extOf(d, row), &CfgExtRecord::port);
}
int inConfigExtSPort(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return portField(d, row, event, value, cmd, arg, extOf(d, row), &CfgExtRecord::port2);
}
int inConfigExtHSpeed(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    return rangeField(d, row, event, value, cmd, arg, x != nullptr ? &x->mouseSpeedH : nullptr, 1, 9);
}
int inConfigExtVSpeed(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    return rangeField(d, row, event, value, cmd, arg, x != nullptr ? &x->mouseSpeedV : nullptr, 1, 9);
}
int inConfigExtCSpeed(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    // The record holds a tenth of the number shown, so a stored 45 appears as 450. Typing 455
    // stores 45 again, and the next load shows 450.
    int shown = x != nullptr ? clampInt(static_cast<long>(static_cast<int32_t>(uint32_t(x->doubleClick))) * 10, 100, 800)
                             : 0;
    int v, answer;
    if (numField(d, row, event, value, cmd, arg, x != nullptr, shown, 100, 800, &v, &answer))
        x->doubleClick = static_cast<uint32_t>(v / 10);
    return answer;
}
int inConfigExtOsdTimeout(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    // The record holds a hundred times the number shown: 2500 appears as 25. The division drops
    // the rest, so 2550 also appears as 25, and it stays 2550 while the row is unchanged.
    int shown = x != nullptr ? clampInt(static_cast<int32_t>(uint32_t(x->osdTime)) / 100, 0, 999) : 0;
    int v, answer;
    if (numField(d, row, event, value, cmd, arg, x != nullptr, shown, 0, 999, &v, &answer))
        x->osdTime = static_cast<uint32_t>(v * 100);
    return answer;
}
int inConfigExtOsdCol(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    int v, answer;
    int shown = x != nullptr ? clampInt(int32_t(x->osdColumn), -127, 127) : 0;
    if (numField(d, row, event, value, cmd, arg, x != nullptr, shown, -127, 127, &v, &answer)) x->osdColumn = v;
    return answer;
}
int inConfigExtOsdRow(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    int v, answer;
    int shown = x != nullptr ? clampInt(int32_t(x->osdRow), -127, 127) : 0;
    if (numField(d, row, event, value, cmd, arg, x != nullptr, shown, -127, 127, &v, &answer)) x->osdRow = v;
    return answer;
}
int inConfigExtOsdStatus(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    return optField(d, row, event, value, cmd, arg, x != nullptr ? &x->osdFlags : nullptr);
}
int inConfigExtType(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    return optField(d, row, event, value, cmd, arg, x != nullptr ? &x->type : nullptr);
}

namespace {
// The modes offered. Mode 1 has a name in the table below but is not in this list, so the chooser
// cannot select it.
constexpr int EXT_VIDEO_MODES[] = {0, 2, 3, 4, 5, 6, 7, 8};
// Indexed by the mode number itself, not by the position in EXT_VIDEO_MODES.
const char* const EXT_VIDEO_NAMES[] = {"variable",    "800 * 600",   "1024 * 768",  "1280 * 1024", "1600 * 1200",
                                       "1920 * 1080", "1920 * 1200", "1280 * 800",  "1680 * 1050", "??"};

int extVideoPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    // Entries hold the mode plus 1, since an entry of 0 means none. The bounds that follow match
    // the ten names.
    int mode = (lstEntries(l)[index] & LST_RECORD) - 1;
    if (mode < 0 || mode > 9) return 0;
    char text[24];
    snprintf(text, sizeof(text), "%-16s", EXT_VIDEO_NAMES[mode]);
    listColor(d, row, index);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}

// The layout (bits 0-7) or video mode (bits 8-15) chooser.
int extChooser(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool video) {
    CfgExtRecord* x = extOf(d, row);
    // Refilled on the tick as well, unlike the text and number rows. Without a record the list is
    // left empty, with a count of 0.
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        uint16_t entries[LNG_LAYOUTS];
        int count = 0, selected = 0;
        if (x != nullptr) {
            // The shift binds before the mask, so this takes one byte: a keyboard word of 0x0302
            // gives layout 2 or video mode 3. Codes above 8 are treated as 8.
            int code = static_cast<int>(uint32_t(x->keyboard) >> (video ? 8 : 0) & 0xFF);
            if (code > 8) code = 8;
            int n = video ? static_cast<int>(sizeof(EXT_VIDEO_MODES) / sizeof(EXT_VIDEO_MODES[0])) : LNG_LAYOUTS;
            bool found = false;
            for (int i = 0; i < n; ++i) {
                int v = video ? EXT_VIDEO_MODES[i] : lngList[i].code;
                // The two choosers number their entries differently: video stores mode + 1, the
                // layout stores its position in lngList + 1. The Okay branch below must undo
                // exactly this.
                entries[count++] = static_cast<uint16_t>(video ? v + 1 : i + 1);
                // The first match is selected. A code that is in neither table leaves the first
                // entry selected, and the record keeps its code unless the user changes the row.
                if (v == code && !found) {
                    selected = i;
                    found = true;
                }
            }
        }
        lstFill(row, video ? extVideoPrint : inConfigExtCountryPrint, entries, count, selected);
    }
    if (event == OSD_EV_OKAY) {
        int entry = lstValue(row);
        if (x != nullptr && entry != 0 && commitTake(d, row)) {
            int v = video ? entry - 1 : lngList[entry - 1].code;
            uint32_t shift = video ? 8 : 0;
            // Replaces this chooser's byte and keeps the other, because layout and video mode
            // share the word. Choosing mode 5 on 0x0302 gives 0x0502.
            x->keyboard = (uint32_t(x->keyboard) & ~(0xFFu << shift)) | (static_cast<uint32_t>(v & 0xFF) << shift);
        }
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inListLine);
}
}  // namespace

int inConfigExtCountry(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return extChooser(d, row, event, value, cmd, arg, false);
}
int inConfigExtVideo(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return extChooser(d, row, event, value, cmd, arg, true);
}

// Reads the live configuration, not the edit copy, so the line shows the present owner even while
// the page is being edited.
int outConfigExtCpuCon(ScrDisplay* d, OsdOutputRow* row, int, int) {
    char text[40];
    // Starts as 22 blanks, so an extender without an owner wipes the text of the one shown before.
    snprintf(text, sizeof(text), "%-22s", "");
    int n = row->index;
    if (n >= 1 && n <= CFG_EXT_MAX && uint32_t(cfgData.ext[n - 1].owner) != 0) {
        int cpu = cfgExtIsCpuUsed(&cfgData, n), con = cfgExtIsConUsed(&cfgData, n);
        char name[CFG_NAME_LEN + 1];
        // The console is tested first, so it is the one shown if both lookups answer.
        if (con != 0) {
            const CfgConRecord& c = cfgData.con[con - 1];
            cfgTextGet(name, sizeof(name), c.name, CFG_NAME_LEN);
            name[16] = 0;
            snprintf(text, sizeof(text), "%05i %-16s", static_cast<int32_t>(uint32_t(c.id)), name);
        } else if (cpu != 0) {
            const CfgCpuRecord& c = cfgData.cpu[cpu - 1];
            cfgTextGet(name, sizeof(name), c.name, CFG_NAME_LEN);
            name[16] = 0;
            snprintf(text, sizeof(text), "%05i %-16s", static_cast<int32_t>(uint32_t(c.id)), name);
        }
    }
    text[22] = 0;
    scrSelectColor(d, ED_COLOR_OUT);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}

int cmdConfigExtNew(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    bool act;
    int answer = button(d, row, event, value, cmd, arg, "Create a new EXT unit ...", false, &act);
    if (!act) return answer;
    CfgRecord& e = edit(d);
    int n = cfgGetExtFree(&e);
    // With no free record, or when the record cannot be set up, the key is taken and the page goes
    // on browsing.
    if (n == 0 || cfgExtInit(&e, n) == nullptr) return 1;
    // An empty base is what tells cmdConfigExtOkay that the record is new, together with ED_NEW;
    // without this step an earlier Edit would leave its own record here.
    memset(static_cast<void*>(&extBase), 0, sizeof(extBase));
    scrSelectInputOnID(d, EXT_LIST, sub(d), OSD_DISABLED);
    // The number must reach the rows before the page opens for input. Cancel and Okay get it too,
    // since Okay finds the record by its own row index.
    setIndex(d, {{EXT_ID, EXT_UNI}, EXT_KEYMOUSE, EXT_OSDROWS, EXT_TYPE_IN, EXT_TYPE_OUT, {EXT_CANCEL, EXT_OKAY}}, n);
    scrSetIndexOutputOnID(d, EXT_OWNER, n);
    setRows(d, {{EXT_FIXED, EXT_FIXED}, {EXT_PORT2, EXT_PORT2}}, OSD_DISABLED);
    setRows(d, {{EXT_NAME, EXT_NAME}, {EXT_PORT, EXT_PORT}, EXT_KEYMOUSE, EXT_TYPE_IN, EXT_TYPE_OUT}, OSD_ENABLED);
    extEditing(d);
    // Done last, as extEditing changes the states of other rows; the user starts on the ID, which
    // a new extender needs first.
    scrSelectInputOnID(d, EXT_ID, sub(d), OSD_SELECTED);
    return 1;
}

int cmdConfigExtEdit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    int answer;
    if (!selectedButton(d, row, event, value, cmd, arg, "Modify the selected EXT unit ...", CFG_EXT_MAX, &answer))
        return answer;
    int n = row->index;
    const CfgExtRecord& x = edit(d).ext[n - 1];
    // Taken before the first change. Okay compares the edited record with this copy to find what
    // the page changed.
    extBase = x;
    uint32_t flags = uint32_t(x.flags), type = uint32_t(x.type);
    setRows(d, {{EXT_LIST, EXT_LIST}, {EXT_FIXED, EXT_FIXED}, {EXT_PORT2, EXT_PORT2}}, OSD_DISABLED);
    // The focus goes to the name, except for a fixed extender, the kind whose ID row extCommit
    // stores.
    int focus = EXT_NAME;
    if ((flags & ED_EXT_FIXED) != 0) {
        focus = EXT_ID;
        setRows(d, {{EXT_NAME, EXT_NAME}, {EXT_PORT, EXT_PORT}, EXT_KEYMOUSE, EXT_TYPE_IN, EXT_TYPE_OUT}, OSD_ENABLED);
    }
    if ((flags & ED_EXT_UNI) != 0) setRows(d, {{EXT_NAME, EXT_NAME}, EXT_TYPE_IN, EXT_TYPE_OUT}, OSD_ENABLED);
    // For an extender that is neither fixed nor uni, its type bits decide what opens: with type
    // 0x40 just the key/mouse rows join the name, with 0x10 the OSD rows do as well.
    if ((flags & (ED_EXT_FIXED | ED_EXT_UNI)) == 0) {
        setRows(d, {{EXT_NAME, EXT_NAME}}, OSD_ENABLED);
        if ((type & ED_EXT_KEYMOUSE) != 0) setRows(d, {EXT_KEYMOUSE}, OSD_ENABLED);
        if ((type & ED_EXT_OSD) != 0) setRows(d, {EXT_OSDROWS}, OSD_ENABLED);
    }
    extEditing(d);
    scrSelectInputOnID(d, focus, sub(d), OSD_SELECTED);
    return 1;
}

int cmdConfigExtDelete(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    int answer;
    if (!selectedButton(d, row, event, value, cmd, arg, "Delete the selected EXT unit ...", CFG_EXT_MAX, &answer))
        return answer;
    // Nothing is cleared here; the record is marked and the page waits for Okay or Cancel.
    int n = row->index;
    return deleteMode(d, edit(d).ext[n - 1].flags, "To delete this EXT unit press the Okay button.", EXT_LIST,
                      extEditing, EXT_OWNER, n, EXT_CANCEL);
}

int cmdConfigExtCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return cancelEdits(d, row, event, value, cmd, arg, extBrowse, EXT_LIST);
}

int cmdConfigExtOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    bool act;
    int answer = button(d, row, event, value, cmd, arg, "Save your changes ...", false, &act);
    if (!act) return answer;
    int n = row->index;
    if (n >= 1 && n <= CFG_EXT_MAX) {
        CfgRecord& e = edit(d);
        CfgExtRecord& x = e.ext[n - 1];
        // A deleted record skips straight to the sending step with its bytes cleared. For the
        // others the order is fixed: commit the rows, check or merge with the live record, check
        // the ID, then send.
        if (!dropDeleted(d, x, EXT_LIST)) {
            // Must come first: until the rows are committed, the record does not hold what the
            // user typed and the merge would find no change.
            extCommit(d, n);
            // New starts from an empty base; the live record of an edited
            // one may carry bit 30 as the switching task's own mark.
            bool isNew = uint32_t(extBase.flags) == 0 && (uint32_t(x.flags) & ED_NEW) != 0;
            if (isNew) {
                // Discovery may have filled the record, or taken the ID,
                // while the page was open.
                const CfgExtRecord& live = cfgData.ext[n - 1];
                // For a new record the live slot must still be empty and the ID still free;
                // otherwise the page gives way to what is live.
                if (uint32_t(live.flags) != 0 || extIdUsed(cfgData, n, uint32_t(x.id)))
                    return reloadTaken(d, extBrowse, EXT_LIST, "EXT unit taken meanwhile, list reloaded ...");
            } else {
                mergeLive(x, extBase, cfgData.ext[n - 1]);
            }
            // Looks at the merged record, so an ID changed on the page or on the live side is
            // tested. On refusal the page stays in editing mode with ED_NEW still set, and the
            // next Okay takes the same path again.
            if ((uint32_t(x.flags) & (ED_EXT_FIXED | ED_EXT_UNI)) != 0 && extIdUsed(e, n, uint32_t(x.id))) {
                scrShowMessage(d, 2, "Existing ID. Please change ...");
                return 1;
            }
            if (isNew) {
                // Cleared only after the ID has passed, so a refused record still counts as new,
                // and cleared before sending, so the mark does not go out.
                x.flags = uint32_t(x.flags) & ~ED_NEW;
                scrInsertItemInputOnID(d, EXT_LIST, 999, n);
            }
        }
        // Serves both outcomes: a saved record is sent as merged, a deleted one as zeros.
        edListSendExt(n, x);
        scrShowMessage(d, 1, "Updating configuration...");
    }
    extBrowse(d);
    scrRefreshInputOnID(d, EXT_LIST, sub(d), OSD_SELECTED);
    return 1;
}

// ---------------------------------------------------------------------------
// CPU page.
// ---------------------------------------------------------------------------
namespace {

// CPU_KINDS joins the virtual, group, switch and remote bits: 0x10000 + 0x100000 + 0x200000 +
// 0x800000 = 0xB10000. A record with none of them is a real CPU.
constexpr uint32_t CPU_REF = 0x8000u, CPU_VIRTUAL = 0x10000u, CPU_GROUP = 0x100000u, CPU_SWITCH = 0x200000u,
                   CPU_REMOTE = 0x800000u, CPU_KINDS = 0xB10000u;
// Several numbers, such as 4001, 4011 and 4201, are also used for extender rows, so an id means
// something only together with its page.
constexpr int CPU_LIST = 4001, CPU_ID = 4011, CPU_NAME = 4012, CPU_GROUPROW = 4013, CPU_SWITCHROW = 4014,
              CPU_PORTROW = 4015, CPU_REMOTEROW = 4016, CPU_SESSION = 4017, CPU_FIXCOLOR = 4023, CPU_FREE = 4051,
              CPU_USED = 4052, CPU_NEW_FIRST = 4101, CPU_NEW_SES = 4107, CPU_EDIT = 4111, CPU_DELETE = 4112,
              CPU_CANCEL = 4113, CPU_OKAY = 4114, CPU_FIND = 4201, CPU_RCPU = 3001;
constexpr EdRange CPU_DETAIL{4011, 4017}, CPU_FLAGS{4021, 4026}, CPU_KINDROWS{4031, 4034}, CPU_COLORS{4041, 4042},
    CPU_LISTS{4051, 4052};
// An extender joins a CPU with a computer-side type bit.
constexpr uint32_t CPU_EXT_TYPES = 0xF20001u;
constexpr uint32_t ED_ALL = 0xFFFFFFFFu;

// Indexed by a colour field's value, 0 to 16; cpuColorPrint refuses higher values.
const char* const CPU_COLOR_NAMES[17] = {"------", "BLACK", "GREY1", "GREY2",  "GREY3", "GREY4",
                                         "GREY5",  "GREY6", "GREY7", "GBLUE",  "ORANGE", "LBLUE",
                                         "RED",    "GREEN", "YELLOW", "BLUE",  "WHITE"};
// The index is the colour itself in three bits: 4 for R, 2 for G, 1 for B. Index 5 is therefore
// "R-B".
const char* const CPU_FIX_NAMES[8] = {"---", "--B", "-G-", "-GB", "R--", "R-B", "RG-", "RGB"};

// Has the same role as extBase: a copy of the record from when Edit or Delete began, and all zero
// for a new one.
CfgCpuRecord cpuBase;

CfgCpuRecord* cpuOf(ScrDisplay* d, const OsdInputRow* row) {
    return row->index >= 1 && row->index <= CFG_CPU_MAX ? &edit(d).cpu[row->index - 1] : nullptr;
}
bool used(const CfgCpuRecord& c) { return (uint32_t(c.flags) & ED_IN_USE) != 0; }

// Gives the two extender lists access to the slots and the count of the CPU in the edit copy. A
// number outside the table gives empty slots.
EdListSlots cpuSlots(ScrDisplay* d, int n) {
    if (n < 1 || n > CFG_CPU_MAX) return EdListSlots{};
    CfgCpuRecord& c = edit(d).cpu[n - 1];
    return EdListSlots{c.ext, &c.extCount, n};
}
const EdListKind CPU_EXT_LISTS{CPU_FREE, CPU_USED, CPU_EXT_TYPES, ED_ALL, cpuSlots};

int cpuListPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    int n, line = listEntryLine(row, index, CFG_CPU_MAX, &n);
    if (line < 0) return 0;
    const CfgCpuRecord& c = edit(d).cpu[n - 1];
    char name[CFG_NAME_LEN + 1];
    cfgTextGet(name, sizeof(name), c.name, CFG_NAME_LEN);
    name[16] = 0;
    char text[40];
    snprintf(text, sizeof(text), " %05i %-16s ", static_cast<int32_t>(uint32_t(c.id)), name);
    listColor(d, row, index);
    uint32_t f = uint32_t(c.flags);
    // Groups, and switch or remote entries that point to no parent, are the ones other CPUs can be
    // attached to. They get their own colour.
    bool parent = (f & CPU_GROUP) != 0 || ((f & (CPU_SWITCH | CPU_REMOTE)) != 0 && uint32_t(c.remoteCpu) == 0);
    // Has to follow listColor, which would otherwise set the colour back.
    if (parent) scrSetColor(d, 9, d->bg);
    scrPrintAt(d, line, row->column, text);
    return 0;
}

// Works like extFill, with CPU records and the CPU sort.
void cpuFill(ScrDisplay* d, OsdInputRow* row) {
    OsdListState* l = listOf(row);
    CfgRecord& e = edit(d);
    uint16_t* out = lstEntries(l);
    int n = 0, cap = lstCapacity(row, 2);
    for (int i = 0; i < CFG_CPU_MAX && n < cap; ++i)
        if (used(e.cpu[i])) out[n++] = static_cast<uint16_t>(i + 1);
    l->count = static_cast<uint32_t>(n);
    l->selected = l->top = 0;
    lstSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_CPU, &e);
}

void cpuLoad(ScrDisplay* d, OsdInputRow* list) {
    OsdListState* l = listOf(list);
    int n = l->count > 0 && l->selected < l->count ? lstEntries(l)[l->selected] & LST_RECORD : 0;
    if (n != 0) {
        setIndex(d, {CPU_DETAIL, CPU_FLAGS, CPU_KINDROWS, CPU_COLORS, CPU_LISTS}, n);
        scrSetIndexOutputOnID(d, CPU_RCPU, n);
    }
    setIndex(d, {{CPU_EDIT, CPU_OKAY}}, n);
    CfgRecord& e = edit(d);
    bool free = cfgGetCpuFree(&e) != 0;
    // Six New buttons need just a free CPU record. The seventh, CPU_NEW_SES, also needs
    // cfgGetCpuRemote to find one, the same two conditions that cpuNew tests again when pressed.
    setRows(d, {{CPU_NEW_FIRST, CPU_NEW_SES - 1}}, free ? OSD_ENABLED : OSD_DISABLED);
    scrSelectInputOnID(d, CPU_NEW_SES, sub(d), free && cfgGetCpuRemote(&e) != 0 ? OSD_ENABLED : OSD_DISABLED);
}

void cpuBrowse(ScrDisplay* d) {
    // Closes the rows that Edit or a New button may have opened; the states of the New buttons
    // come from cpuLoad.
    setRows(d, {CPU_DETAIL, CPU_FLAGS, CPU_COLORS, CPU_LISTS, {CPU_CANCEL, CPU_OKAY}}, OSD_DISABLED);
    keySortListEnable(d);
    scrSelectInputOnID(d, CPU_FIND, sub(d), OSD_ENABLED);
    setOkayRow(d, CPU_EDIT);
    scrFlags(d).fetch_and(~SCR_EDITED);
}

void cpuEditing(ScrDisplay* d) {
    // Locks the New buttons, Edit and Delete, so cpuBase keeps belonging to the record being
    // edited.
    setRows(d, {{CPU_NEW_FIRST, CPU_NEW_SES}, {CPU_EDIT, CPU_DELETE}}, OSD_DISABLED);
    setRows(d, {{CPU_CANCEL, CPU_OKAY}}, OSD_ENABLED);
    keySortListDisable(d);
    scrSelectInputOnID(d, CPU_FIND, sub(d), OSD_DISABLED);
    setOkayRow(d, CPU_OKAY);
}

// The chooser of CPU records: "not assigned" (value 1), then the records
// that the filter takes (value index + 1).
int cpuRecordPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    int v = lstEntries(l)[index] & LST_RECORD;
    char text[40];
    // Values are shifted by 2 against the array: value 2 is cpu[0], as value 1 stands for "not
    // assigned" and 0 for no entry.
    if (v >= 2 && v <= CFG_CPU_MAX + 1) {
        const CfgCpuRecord& c = edit(d).cpu[v - 2];
        char name[CFG_NAME_LEN + 1];
        cfgTextGet(name, sizeof(name), c.name, CFG_NAME_LEN);
        name[16] = 0;
        snprintf(text, sizeof(text), "%05i %-16s", static_cast<int32_t>(uint32_t(c.id)), name);
    } else {
        snprintf(text, sizeof(text), "%-22s", "not assigned");
    }
    text[22] = 0;
    listColor(d, row, index);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}

int cpuSessionPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    int v = lstEntries(l)[index] & LST_RECORD;
    char text[24];
    // Uses the same numbering as cpuRecordPrint, but over the remote configurations: value 2 is
    // rem[0].
    if (v >= 2 && v <= CFG_REM_MAX + 1) {
        char name[CFG_NAME_LEN + 1];
        cfgTextGet(name, sizeof(name), edit(d).rem[v - 2].name, CFG_NAME_LEN);
        name[16] = 0;
        snprintf(text, sizeof(text), "%-16s", name);
    } else {
        snprintf(text, sizeof(text), "%-16s", "not assigned");
    }
    listColor(d, row, index);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}

// A chooser over entries built by fill (answering the count and the
// selected position); on Okay of a changed row store(value).
template <typename Fill, typename Store>
int chooserRow(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, OsdListPrintFn print,
               Fill fill, Store store) {
    // Building the list clears the whole data area, entries included, so nothing of a longer
    // earlier list stays behind. fill must not write more than the capacity it is given.
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        OsdListState* l = listOf(row);
        memset(static_cast<void*>(l), 0, static_cast<size_t>(row->dataSize));
        l->print = print;
        int selected = 0;
        int n = fill(lstEntries(l), lstCapacity(row, 2), &selected);
        l->count = static_cast<uint32_t>(n);
        // The chooser shows one line, so top is moved along with the selection. A position past
        // the end, or an empty list, falls back to 0.
        l->selected = l->top = static_cast<uint32_t>(selected < n ? selected : 0);
    }
    if (event == OSD_EV_OKAY) {
        int v = lstValue(row);
        // A value of 0 means that there is no entry to take; the test keeps store from running for
        // a list that fill left empty.
        if (v != 0 && commitTake(d, row)) store(v);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inListLine);
}

// CPU records with the filter after "not assigned"; the one equal to cur
// selected.
template <typename Filter>
int cpuChoices(ScrDisplay* d, uint16_t* out, int cap, int* selected, int cur, Filter take) {
    int n = 0;
    // "not assigned" takes position 0, which is also the selection when cur is 0 or its record
    // does not pass the filter.
    out[n++] = 1;
    CfgRecord& e = edit(d);
    for (int i = 0; i < CFG_CPU_MAX && n < cap; ++i) {
        if (!take(e.cpu[i])) continue;
        if (i + 1 == cur) *selected = n;
        // For record 5, i is 4 and the value is 6. The store functions subtract 1 and write 5
        // back, and "not assigned", value 1, becomes 0.
        out[n++] = static_cast<uint16_t>(i + 2);
    }
    return n;
}

// Turns a stored or chosen number that is no valid record into 0, the number for no record.
int cpuIndexOr0(int v, int max) { return v >= 1 && v <= max ? v : 0; }

// The New buttons' table lines.
struct CpuNew {
    // One line describes a New button: the kind bits for the record, the hint, what cpuNew presets
    // and which rows it opens.
    uint32_t kind;
    const char* hint;
    // port presets switch port 1; session presets remoteCpu from cfgGetCpuRemote, and without one
    // nothing is created.
    bool port, session;
    // The values behind this list live no longer than the call that builds the line, so cpuNew may
    // use them but must not keep them.
    std::initializer_list<EdRange> rows;
    bool lists;
};

void cpuEnableLists(ScrDisplay* d) {
    for (int id : {CPU_FREE, CPU_USED}) scrRefreshInputOnID(d, id, sub(d), OSD_ENABLED);
}

int cpuNew(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, const CpuNew& k) {
    bool act;
    int answer = button(d, row, event, value, cmd, arg, k.hint, false, &act);
    if (!act) return answer;
    CfgRecord& e = edit(d);
    int n = cfgGetCpuFree(&e);
    int remote = k.session ? cfgGetCpuRemote(&e) : 0;
    // Both numbers are tested before cfgCpuInit, so a missing one leaves the edit copy untouched.
    if (n == 0 || (k.session && remote == 0)) return 1;
    CfgCpuRecord* c = cfgCpuInit(&e, n, k.kind);
    if (c == nullptr) return 1;
    // Presets go into the record before the rows get its number, so the choosers find them when
    // they load.
    if (k.port) c->switchPort = 1u;
    if (k.session) c->remoteCpu = static_cast<uint32_t>(remote);
    // Marks the record as new for cmdConfigCpuOkay, as a zero base does on the extender page.
    memset(static_cast<void*>(&cpuBase), 0, sizeof(cpuBase));
    scrSelectInputOnID(d, CPU_LIST, sub(d), OSD_DISABLED);
    setIndex(d, {CPU_DETAIL, CPU_FLAGS, CPU_KINDROWS, CPU_COLORS, CPU_LISTS, {CPU_CANCEL, CPU_OKAY}}, n);
    scrSetIndexOutputOnID(d, CPU_RCPU, n);
    // The ID row is not in the table lines, because it is opened for every kind by the selection
    // below.
    setRows(d, k.rows, OSD_ENABLED);
    if (k.lists) cpuEnableLists(d);
    cpuEditing(d);
    scrSelectInputOnID(d, CPU_ID, sub(d), OSD_SELECTED);
    return 1;
}

}  // namespace

int inConfigCpuList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return recordList(d, row, event, value, cmd, arg, CPU_LIST, cpuListPrint, cpuFill, cpuLoad,
                      "Select a CPU device/group/switch ...");
}

int inConfigCpuID(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgCpuRecord* c = cpuOf(d, row);
    int v, answer;
    // ID 0 addresses no CPU in the frames: the lowest ID taken is 1.
    if (numField(d, row, event, value, cmd, arg, c != nullptr, c ? static_cast<int32_t>(uint32_t(c->id)) : 0, 1,
                 static_cast<int>(CFG_ID_LIMIT) - 1, &v, &answer))
        c->id = static_cast<uint32_t>(v);
    return answer;
}
int inConfigCpuName(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgCpuRecord* c = cpuOf(d, row);
    return textField(d, row, event, value, cmd, arg, c != nullptr ? c->name : nullptr);
}
// The bit comes from the row, so one callback serves the flag rows of the page.
int inConfigCpuStatus(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgCpuRecord* c = cpuOf(d, row);
    return optField(d, row, event, value, cmd, arg, c != nullptr ? &c->flags : nullptr);
}

int inConfigCpuGroup(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgCpuRecord* c = cpuOf(d, row);
    return chooserRow(
        d, row, event, value, cmd, arg, cpuRecordPrint,
        [&](uint16_t* out, int cap, int* sel) {
            if (c == nullptr) return 0;
            int cur = cpuIndexOr0(static_cast<int32_t>(uint32_t(c->groupCpu)), CFG_CPU_MAX);
            // Offers the CPU records in use that are groups. The chosen value less 1 is stored as
            // the group's record number, 0 for none.
            return cpuChoices(d, out, cap, sel, cur, [](const CfgCpuRecord& x) {
                return used(x) && (uint32_t(x.flags) & CPU_GROUP) != 0;
            });
        },
        [&](int v) {
            if (c != nullptr) c->groupCpu = static_cast<uint32_t>(cpuIndexOr0(v - 1, CFG_CPU_MAX));
        });
}

namespace {
// The Switch (switch kinds) or Remote (remote kinds) chooser on +76.
int parentChooser(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, uint32_t kind) {
    CfgCpuRecord* c = cpuOf(d, row);
    // remoteCpu has a meaning here just for records of the row's own kind. For others the row
    // shows "not assigned", and store leaves the field alone.
    bool mine = c != nullptr && (uint32_t(c->flags) & kind) != 0;
    return chooserRow(
        d, row, event, value, cmd, arg, cpuRecordPrint,
        [&](uint16_t* out, int cap, int* sel) {
            if (c == nullptr) return 0;
            if (!mine) {
                out[0] = 1;
                return 1;
            }
            int cur = cpuIndexOr0(static_cast<int32_t>(uint32_t(c->remoteCpu)), CFG_CPU_MAX);
            // Only records without a parent of their own are offered, which keeps the tree to one
            // level: a port of a switch cannot be chosen as a switch.
            return cpuChoices(d, out, cap, sel, cur, [kind](const CfgCpuRecord& x) {
                return used(x) && (uint32_t(x.flags) & kind) != 0 && uint32_t(x.remoteCpu) == 0;
            });
        },
        [&](int v) {
            if (mine) c->remoteCpu = static_cast<uint32_t>(cpuIndexOr0(v - 1, CFG_CPU_MAX));
        });
}
}  // namespace

int inConfigCpuSwitch(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return parentChooser(d, row, event, value, cmd, arg, CPU_SWITCH);
}
int inConfigCpuRemote(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return parentChooser(d, row, event, value, cmd, arg, CPU_REMOTE);
}

namespace {
int cpuPortPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    // Entries hold the port plus 1. Port 0 as the sole entry is the switch itself and prints
    // "SWITCH".
    int port = (lstEntries(l)[index] & LST_RECORD) - 1;
    char text[16];
    if (port >= 1 && port <= 8) snprintf(text, sizeof(text), "Port %i", port);
    else if (l->count == 1) snprintf(text, sizeof(text), "%s", "SWITCH");
    else snprintf(text, sizeof(text), "%6s", "");
    listColor(d, row, index);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}
}  // namespace

int inConfigCpuSwitchPort(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgCpuRecord* c = cpuOf(d, row);
    bool mine = c != nullptr && (uint32_t(c->flags) & CPU_SWITCH) != 0;
    return chooserRow(
        d, row, event, value, cmd, arg, cpuPortPrint,
        [&](uint16_t* out, int, int* sel) {
            // A record that is no switch gets an empty list, and store has the same test, so its
            // switchPort is left alone.
            if (!mine) return 0;
            int port = static_cast<int32_t>(uint32_t(c->switchPort));
            // The switch itself has no choice of port and gets a single entry with its stored
            // number. A CPU behind a switch gets ports 1 to 8, with a stored 0 shown as port 1.
            if (uint32_t(c->remoteCpu) == 0) {
                out[0] = static_cast<uint16_t>(clampInt(port, 0, 8) + 1);
                return 1;
            }
            for (int p = 1; p <= 8; ++p) out[p - 1] = static_cast<uint16_t>(p + 1);
            *sel = clampInt(port, 1, 8) - 1;
            return 8;
        },
        [&](int v) {
            if (mine) c->switchPort = static_cast<uint32_t>(clampInt(v - 1, 0, 8));
        });
}

int inConfigCpuRemoteCfg(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgCpuRecord* c = cpuOf(d, row);
    // In a remote record switchPort holds the number of a remote configuration and not a port, so
    // the kind must be tested before the field is read or written.
    bool mine = c != nullptr && (uint32_t(c->flags) & CPU_REMOTE) != 0;
    return chooserRow(
        d, row, event, value, cmd, arg, cpuSessionPrint,
        [&](uint16_t* out, int cap, int* sel) {
            if (c == nullptr) return 0;
            int n = 0;
            out[n++] = 1;
            if (!mine) return n;
            int cur = cpuIndexOr0(static_cast<int32_t>(uint32_t(c->switchPort)), CFG_REM_MAX);
            for (int i = 0; i < CFG_REM_MAX && n < cap; ++i) {
                // Unused configurations are left out, so the position in the list differs from the
                // record number; *sel takes the position and the entry carries the number.
                if ((uint32_t(edit(d).rem[i].flags) & ED_IN_USE) == 0) continue;
                if (i + 1 == cur) *sel = n;
                out[n++] = static_cast<uint16_t>(i + 2);
            }
            return n;
        },
        [&](int v) {
            if (mine) c->switchPort = static_cast<uint32_t>(clampInt(v - 1, 0, CFG_REM_MAX));
        });
}

namespace {
int cpuFixPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    int v = (lstEntries(listOf(row))[index] & LST_RECORD) - 1;
    if (v < 0 || v > 7) return 0;
    listColor(d, row, index);
    scrPrintAt(d, row->row, row->column, CPU_FIX_NAMES[v]);
    return 0;
}
int cpuColorPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    int v = (lstEntries(listOf(row))[index] & LST_RECORD) - 1;
    if (v < 0 || v > 16) return 0;
    char text[12];
    snprintf(text, sizeof(text), "%-6s", CPU_COLOR_NAMES[v]);
    listColor(d, row, index);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}
}  // namespace

int inConfigCpuFixColor(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgCpuRecord* c = cpuOf(d, row);
    return chooserRow(
        d, row, event, value, cmd, arg, cpuFixPrint,
        [&](uint16_t* out, int, int* sel) {
            if (c == nullptr) return 0;
            for (int v = 0; v < 8; ++v) out[v] = static_cast<uint16_t>(v + 1);
            *sel = static_cast<int>(uint32_t(c->fixedColour) & 7);
            return 8;
        },
        [&](int v) { c->fixedColour = static_cast<uint32_t>(v - 1); });
}

int inConfigCpuCpuColor(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgCpuRecord* c = cpuOf(d, row);
    // One callback serves two rows: a row bit of 0 means the low five bits of the colour word,
    // another value means bits 16 to 20.
    uint32_t shift = row->bit != 0 ? 16 : 0;
    return chooserRow(
        d, row, event, value, cmd, arg, cpuColorPrint,
        [&](uint16_t* out, int, int* sel) {
            if (c == nullptr) return 0;
            for (int v = 0; v <= 16; ++v) out[v] = static_cast<uint16_t>(v + 1);
            // With colour 0x000B0010 the low field is 16, WHITE, and the high one 11, LBLUE. A
            // field above 16 is shown as 16, the last name.
            int cur = static_cast<int>(uint32_t(c->colour) >> shift & 0x1F);
            *sel = cur > 16 ? 16 : cur;
            return 17;
        },
        [&](int v) {
            // Only the foreground and background bits stay.
            uint32_t other = uint32_t(c->colour) & (shift != 0 ? 0x1Fu : 0x1F0000u);
            // Entry v stands for colour v - 1, and the shift runs before the OR. Choosing RED,
            // entry 13, for the high field of 0x000B0010 keeps 0x10 and gives 0x000C0010.
            c->colour = other | static_cast<uint32_t>(v - 1) << shift;
        });
}

int inConfigCpuExtFreeList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // This row and the used list share CPU_EXT_LISTS, so both work on the same slots of the same
    // CPU.
    return edListFreeRow(d, row, event, value, cmd, arg, CPU_EXT_LISTS);
}
int inConfigCpuExtUsedList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return edListUsedRow(d, row, event, value, cmd, arg, CPU_EXT_LISTS);
}

int outConfigCpuRCpu(ScrDisplay* d, OsdOutputRow* row, int, int) {
    char text[40];
    snprintf(text, sizeof(text), "%-22s", "");
    int n = row->index;
    // Reads the live configuration; a CPU that is not virtual there, or has no real CPU assigned,
    // leaves the line blank.
    if (n >= 1 && n <= CFG_CPU_MAX && cfgCpuIsVirtual(&cfgData, n)) {
        int r = static_cast<int32_t>(uint32_t(cfgData.cpu[n - 1].realCpu));
        if (r >= 1 && r <= CFG_CPU_MAX) {
            const CfgCpuRecord& c = cfgData.cpu[r - 1];
            char name[CFG_NAME_LEN + 1];
            cfgTextGet(name, sizeof(name), c.name, CFG_NAME_LEN);
            name[16] = 0;
            snprintf(text, sizeof(text), "%05i %-16s", static_cast<int32_t>(uint32_t(c.id)), name);
        }
    }
    text[22] = 0;
    scrSelectColor(d, ED_COLOR_OUT);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}

int cmdConfigCpuReal(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // Kind 0 makes a real CPU, the kind that opens the complete flag range along with the extender
    // lists.
    return cpuNew(d, row, event, value, cmd, arg,
                  {0, "Create a real CPU device ...", false, false, {{4012, 4013}, CPU_FLAGS, CPU_COLORS}, true});
}
int cmdConfigCpuVirtual(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // Leaves flag row 4024 and the extender lists closed, as Edit does for a virtual CPU.
    return cpuNew(d, row, event, value, cmd, arg,
                  {CPU_VIRTUAL, "Create a virtual CPU device ...", false, false,
                   {{4012, 4013}, {4021, 4023}, {4025, 4026}, CPU_COLORS}, false});
}
int cmdConfigCpuGroup(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return cpuNew(d, row, event, value, cmd, arg, {CPU_GROUP, "Create a CPU group ...", false, false, {{4012, 4012}}, false});
}
int cmdConfigCpuSwitch(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return cpuNew(d, row, event, value, cmd, arg,
                  {CPU_SWITCH, "Create a CPU switch ...", false, false, {{4012, 4013}, {4021, 4023}, {4025, 4026}},
                   true});
}
int cmdConfigCpuSwitchPort(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // The same kind bit as for the switch itself; the preset port and the open rows 4014 and 4015
    // let the user attach this record to a switch.
    return cpuNew(d, row, event, value, cmd, arg,
                  {CPU_SWITCH, "Create a CPU, connected to a cpu switch ...", true, false,
                   {{4012, 4015}, {4023, 4023}, CPU_COLORS}, false});
}
int cmdConfigCpuRemote(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return cpuNew(d, row, event, value, cmd, arg,
                  {CPU_REMOTE, "Create a CPU for remote access ...", false, false,
                   {{4012, 4013}, {4017, 4017}, {4021, 4023}, {4025, 4026}}, true});
}
int cmdConfigCpuRemoteCfg(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // Differs from the plain remote CPU by session: remoteCpu is preset, so the record starts as a
    // child and gets the colour rows instead of the extender lists.
    return cpuNew(d, row, event, value, cmd, arg,
                  {CPU_REMOTE, "Create a CPU with a remote access configuration ...", false, true,
                   {{4012, 4013}, {4016, 4017}, {4023, 4023}, CPU_COLORS}, false});
}

int cmdConfigCpuEdit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    int answer;
    if (!selectedButton(d, row, event, value, cmd, arg, "Modify the selected CPU entry ...", CFG_CPU_MAX, &answer))
        return answer;
    int n = row->index;
    const CfgCpuRecord& c = edit(d).cpu[n - 1];
    cpuBase = c;
    uint32_t f = uint32_t(c.flags);
    // Without a parent number, a switch or remote record is the device itself and owns extenders,
    // so it gets the lists. A child gets the chooser for its parent and the colours instead.
    bool parent = uint32_t(c.remoteCpu) == 0;
    scrSelectInputOnID(d, CPU_LIST, sub(d), OSD_DISABLED);
    setRows(d, {{CPU_NAME, CPU_NAME}}, OSD_ENABLED);
    if ((f & CPU_VIRTUAL) != 0) setRows(d, {{4013, 4013}, {4021, 4023}, {4025, 4026}, CPU_COLORS}, OSD_ENABLED);
    if ((f & CPU_SWITCH) != 0) {
        if (!parent) setRows(d, {{4013, 4015}, {4023, 4023}, CPU_COLORS}, OSD_ENABLED);
        else setRows(d, {{4013, 4013}, {4021, 4023}, {4025, 4026}, CPU_LISTS}, OSD_ENABLED);
    }
    if ((f & CPU_REMOTE) != 0) {
        if (!parent) setRows(d, {{4013, 4013}, {4016, 4017}, {4023, 4023}, CPU_COLORS}, OSD_ENABLED);
        else setRows(d, {{4013, 4013}, {4017, 4017}, {4021, 4023}, {4025, 4026}, CPU_LISTS}, OSD_ENABLED);
    }
    // No kind bit means a real CPU. A group matches none of the branches and keeps just its ID and
    // name open.
    if ((f & CPU_KINDS) == 0) setRows(d, {{4013, 4013}, CPU_FLAGS, CPU_COLORS, CPU_LISTS}, OSD_ENABLED);
    cpuEditing(d);
    scrSelectInputOnID(d, CPU_ID, sub(d), OSD_SELECTED);
    return 1;
}

int cmdConfigCpuDelete(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    int answer;
    if (!selectedButton(d, row, event, value, cmd, arg, "Delete the selected CPU entry ...", CFG_CPU_MAX, &answer))
        return answer;
    int n = row->index;
    CfgRecord& e = edit(d);
    CfgCpuRecord& c = e.cpu[n - 1];
    cpuBase = c;
    // Releases the extenders in the edit copy: their owner goes to 0 and the eight slots are
    // emptied. Okay later compares the emptied slots with the live ones to send the changes, and
    // Cancel brings owners and slots back with the live copy.
    for (int k = 0; k < 8; ++k) {
        if (CfgExtRecord* x = cfgExtFromIndex(&e, static_cast<int32_t>(uint32_t(c.ext[k])))) {
            // An empty slot holds 0 and names no extender, so no owner may be cleared for it.
            if (uint32_t(c.ext[k]) != 0) x->owner = 0u;
        }
        c.ext[k] = 0u;
    }
    c.extCount = 0u;
    return deleteMode(d, c.flags, "To delete this CPU entry press the Okay button.", CPU_LIST, cpuEditing, 0, n,
                      CPU_CANCEL);
}

int cmdConfigCpuCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return cancelEdits(d, row, event, value, cmd, arg, cpuBrowse, CPU_LIST);
}

int cmdConfigCpuOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    bool act;
    int answer = button(d, row, event, value, cmd, arg, "Save your changes ...", false, &act);
    if (!act) return answer;
    int n = row->index;
    if (n >= 1 && n <= CFG_CPU_MAX) {
        CfgRecord& e = edit(d);
        CfgCpuRecord& c = e.cpu[n - 1];
        if (!dropDeleted(d, c, CPU_LIST)) {
            // The extender lists are not committed here; their slots in the edit copy are compared
            // with the live ones at the end.
            for (const EdRange& r : {CPU_DETAIL, CPU_FLAGS, CPU_COLORS})
                for (int id = r.first; id <= r.last; ++id) scrOkayInputOnID(d, id, n);
            bool isNew = uint32_t(cpuBase.flags) == 0 && (uint32_t(c.flags) & ED_NEW) != 0;
            if (isNew) {
                // Discovery may have filled the record, or taken the ID,
                // while the page was open.
                if (uint32_t(cfgData.cpu[n - 1].flags) != 0 ||
                    cfgCpuIDValid(&cfgData, n, uint32_t(c.id)) == 0)
                    return reloadTaken(d, cpuBrowse, CPU_LIST, "CPU entry taken meanwhile, list reloaded ...");
            } else {
                // Also covers the extender slots, since they are part of the CPU record: slots the
                // page left alone follow the live record.
                mergeLive(c, cpuBase, cfgData.cpu[n - 1]);
            }
            // Tested for every kind of CPU, whereas the extender page tests just fixed and uni
            // records. On refusal the page stays in editing mode, and cpuBase is already up to
            // date for the next try.
            if (cfgCpuIDValid(&e, n, uint32_t(c.id)) == 0) {
                scrShowMessage(d, 2, "Existing ID. Please change ...");
                return 1;
            }
            if (isNew) {
                // Must stay before the copy into the frame, so that the mark does not go out with
                // the record.
                c.flags = uint32_t(c.flags) & ~ED_NEW;
                scrInsertItemInputOnID(d, CPU_LIST, 999, n);
            }
        }
        static uint8_t frame[113];
        frame[0] = 0x1B;
        frame[1] = '(';
        frame[2] = 'H';
        frame[3] = 113;
        frame[4] = 0;
        // The size 113 fills byte 3 and leaves byte 4 at 0: nine header bytes and the record after
        // them.
        frame[5] = static_cast<uint8_t>((n - 1) & 0xFF);
        // The frame counts records from 0, low byte first: record number 300 would be sent as 299,
        // that is 0x2B and then 0x01.
        frame[6] = static_cast<uint8_t>((n - 1) >> 8);
        frame[7] = 1;
        frame[8] = 0;
        // Copied at this late point so that the frame holds the merged record, or the zeros of a
        // deleted one.
        memcpy(frame + 9, &c, sizeof(CfgCpuRecord));
        osd1AddRequest(frame, sizeof(frame));
        // The extenders follow the CPU frame. The live slots are the old state and the edited ones
        // the new, so a deleted CPU, with its slots cleared, reports its extenders as leaving.
        edListSendChanges(cfgData.cpu[n - 1].ext, c.ext, ED_ALL);
        scrShowMessage(d, 1, "Updating configuration...");
    }
    cpuBrowse(d);
    // Loads the selected record into the rows again through recordList, now in browsing mode.
    scrRefreshInputOnID(d, CPU_LIST, sub(d), OSD_SELECTED);
    return 1;
}
