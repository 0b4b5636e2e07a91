// EDITKEYS: the rows and buttons of the two macro key editors. Both pages
// share every handler but those of the owner list, the macro list and Edit;
// the shared ones tell the pages apart by the page shown.
//
// Command and parameters are written into the step in cfgEdit as the
// selections move. Okay sends the step only while cfgData still holds what
// the page started from: a free record for a step made by Edit, the same
// step for one changed or deleted. Otherwise another channel got there first:
// the page says so, reloads and overwrites nothing.
#include "EDITKEYS.h"

#include <cstdio>
#include <cstring>

#include "BIN.h"
#include "BUTTON.h"
#include "CFGFKEY.h"
#include "KEY.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "PAGE.h"
#include "SCR.h"

// Drives the two macro key pages as a chain of rows, each handing its choice to the next through
// the row's index and bit. The owner list and the key list set owner and key on the macro list,
// which looks up the records and gives the buttons a record number and a step number. Edit and
// Delete lock those browsing rows; the command row then passes the record on to both parameter
// lists, which write into the editing copy. Cancel and Okay are the two ways back to browsing, and
// only Okay queues a request.
const char* const fkeyCMD[13] = {"empty",       "Connect",    "Connect Video", "Disconnect",      "Logout User",
                                 "Assign CPU",  "Assign CON", "Connect Private", "Push",          "Push Video",
                                 "Get",         "Get Video",  "Login User"};

namespace {

// Marks kept in the key word of a record in the editing copy. Neither leaves the page: Okay zeroes
// the whole word of a record marked KEYS_DELETE and strips KEYS_NEW before the request is built.
constexpr uint32_t KEYS_DELETE = 0x40000000;
constexpr uint32_t KEYS_NEW = 0x80000000;
constexpr int ROW_OWNERS = 4001, ROW_KEY = 4011, ROW_MACRO = 4012, ROW_CMD = 4021, ROW_P1 = 4022, ROW_P2 = 4023;
// The four button IDs must stay consecutive, because macroButtons counts from ROW_EDIT up to
// ROW_OKAY.
constexpr int ROW_EDIT = 4101, ROW_DELETE = 4102, ROW_CANCEL = 4103, ROW_OKAY = 4104, ROW_FIND = 4201;
constexpr int OUT_P1 = 3001, OUT_P2 = 3002, OUT_I1 = 3003, OUT_I2 = 3004;
constexpr int CMD_NOT_VALID = 14;   // chooser entry of a step holding 13 to 15
constexpr const char* NOT_VALID = "not valid";
// List entry of "Current user" in the second parameter of command 12. It is compared after masking
// with LST_RECORD, so the mask has to keep all of its bits.
constexpr uint16_t SPECIAL_USER = 0x7FFF;

// The copy a display works on: its own when it has one, otherwise the common cfgEdit. Every read,
// write and reload on these pages has to go through here, or two copies would get mixed.
CfgRecord& edit(ScrDisplay* d) { return d->edit != nullptr ? *d->edit : cfgEdit; }
int sub(ScrDisplay* d) { return d->pageCopy.subPage; }
bool conPage(const ScrDisplay* d) { return d->page == &osdPConfigConKeys; }
uint32_t ownerKind(const ScrDisplay* d) { return conPage(d) ? CFG_FKEY_CON : 0; }
// Record numbers start at 1 and index fkey[n - 1]; 0 stands for an empty step, so it has to be
// refused before any array access.
bool stepOk(int n) { return n >= 1 && n <= CFG_FKEY_MAX; }

// The key code of a key event whose first byte is 4, ignoring its top bit, and whose second byte
// is 0. Everything else gives 0, which callers treat as no key.
int usage(int event, const uint8_t* cmd) {
    if (event != OSD_EV_KEY || cmd == nullptr || (cmd[0] & 0x7F) != 4 || cmd[1] != 0) return 0;
    return cmd[2];
}
bool isEnter(int event, const uint8_t* cmd) {
    int u = usage(event, cmd);
    return u == KEY_ENTER || u == KEY_PAD_ENTER;
}
void state(ScrDisplay* d, int id, int s) { scrSelectInputOnID(d, id, sub(d), s); }
void hint(ScrDisplay* d, OsdInputRow* row, int event, const char* text) {
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) scrShowMessage(d, 1, text);
}
// Calls the row's handler at once after setting its index, so the text beside the lists follows a
// selection without the page being shown again.
void redrawOutput(ScrDisplay* d, int id, int index) {
    scrSetIndexOutputOnID(d, id, index);
    OsdOutputRow* o = scrGetOutputOnID(d, id);
    if (o != nullptr && o->handler != nullptr) o->handler(d, o, OSD_EV_SHOW, sub(d));
}

// The command of step n as the page may show it: 0 to 12, or -1 for one
// outside the command texts.
int command(ScrDisplay* d, int n) {
    // A row without a record reads as command 0, "empty", for which paramKind offers no
    // parameters.
    if (!stepOk(n)) return 0;
    uint32_t c = cfgGetFKeyCMD(&edit(d), n);
    return c <= 12 ? static_cast<int>(c) : -1;
}
const char* commandText(int c) { return c >= 0 && c <= 12 ? fkeyCMD[c] : NOT_VALID; }

// ---------------------------------------------------------------------------
// Lists.
// ---------------------------------------------------------------------------
OsdListState* listOf(OsdInputRow* row) { return static_cast<OsdListState*>(row->data); }
// Strips the flag bits from the selected entry. An empty list gives 0 as well, so a caller that
// must tell it from a real entry 0, such as "Disconnect CON", has to check the count itself, as
// paramList does.
int selectedValue(OsdInputRow* row) {
    OsdListState* l = listOf(row);
    if (l->count == 0 || l->selected >= l->count) return 0;
    return lstEntries(l)[l->selected] & LST_RECORD;
}
int selectedPos(ScrDisplay* d, int id) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    return r != nullptr ? static_cast<int>(listOf(r)->selected) : 0;
}
int selectedValueOf(ScrDisplay* d, int id) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    return r != nullptr ? selectedValue(r) : 0;
}
// Wipes the row's whole data block, entries included, so count, selected and top all restart at 0.
// Anything to be kept has to be read before the call, and a sort order other than ascending by ID
// set after it.
void listReset(OsdInputRow* row, uint32_t flags, OsdListPrintFn print) {
    OsdListState* l = listOf(row);
    memset(static_cast<void*>(l), 0, static_cast<size_t>(row->dataSize));
    l->flags = flags;
    l->direction = LST_ASCENDING;
    l->key = LST_BY_ID;
    l->print = print;
}
void color(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    // The order of the tests decides: the focused line wins over a mark, and a mark wins over the
    // disabled colour, so the marked entry still stands out in a locked list.
    bool focus = row->state == OSD_SELECTED && static_cast<uint32_t>(index) == l->selected;
    uint16_t e = lstEntries(l)[index];
    scrSelectColor(d, focus ? 21 : (e & LST_MARKED) != 0 ? 24 : row->state == OSD_DISABLED ? 25 : 23);
}
void printLine(ScrDisplay* d, OsdInputRow* row, int index, const char* text) {
    color(d, row, index);
    // Turns a list index into a screen row. With row->row 8 and top 3, entry 5 lands on row 10.
    scrPrintAt(d, row->row + index - static_cast<int>(listOf(row)->top), row->column, text);
}
// The name fields are 16 bytes and need not end in a zero, so out must have room for 17.
void name16(const uint8_t* field, char* out) {
    memcpy(out, field, 16);
    out[16] = 0;
}

// ---------------------------------------------------------------------------
// Owner list.
// ---------------------------------------------------------------------------
int ownerPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    int o = lstEntries(listOf(row))[index] & LST_RECORD;
    char name[17], line[40];
    if (conPage(d)) {
        if (o < 1 || o > CFG_CON_MAX) return 0;
        name16(edit(d).con[o - 1].name, name);
        // A CON is shown with the ID stored in its record, a user below with the record number
        // itself.
        snprintf(line, sizeof(line), " %05i %-16s ", static_cast<int>(uint32_t(edit(d).con[o - 1].id)), name);
    } else {
        if (o < 1 || o > CFG_USER_MAX) return 0;
        name16(edit(d).user[o - 1].name, name);
        snprintf(line, sizeof(line), " %05i %-16s ", o, name);
    }
    printLine(d, row, index, line);
    return 0;
}

void ownerFill(ScrDisplay* d, OsdInputRow* row) {
    OsdListState* l = listOf(row);
    uint16_t* e = lstEntries(l);
    int n = 0;
    const CfgRecord& c = edit(d);
    if (conPage(d)) {
        for (int k = 1; k <= CFG_CON_MAX; ++k)
            if ((uint32_t(c.con[k - 1].flags) & 0x80000000u) != 0) e[n++] = static_cast<uint16_t>(k);
    } else {
        // Takes users whose top bit is set and whose bit 16 is clear: flags of 0x80000000 pass,
        // 0x80010000 and 0 do not.
        for (int k = 1; k <= CFG_USER_MAX; ++k)
            if ((uint32_t(c.user[k - 1].flags) & 0x80010000u) == 0x80000000u) e[n++] = static_cast<uint16_t>(k);
    }
    l->count = static_cast<uint32_t>(n);
    // Sorting comes before marking, so that the mark and the selection land on the first entry in
    // display order rather than on the lowest record.
    lstSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), conPage(d) ? LST_CON : LST_USER, &c);
    l->selected = l->top = 0;
    if (n > 0) e[0] |= LST_MARKED;
}

// The owner's macros into the macro list; force: rebuilt also for the same
// owner (the editing copy was reloaded).
void ownerLoad(ScrDisplay* d, int owner, bool force) {
    OsdInputRow* macro = scrGetInputOnID(d, ROW_MACRO);
    if (macro == nullptr || (macro->index == owner && !force)) return;
    // The macro list carries the owner in its index and the key in its bit. A bit of 0 means no
    // key was chosen yet and becomes key 1, while a key already chosen survives the change of
    // owner.
    scrSetIndexBitInputOnID(d, ROW_MACRO, owner, macro->bit == 0 ? 1 : macro->bit);
    // Edit and Delete still name a step of the former owner. With index and bit at 0 neither acts
    // on Enter until the macro list hands them a step again.
    scrSetIndexBitInputOnID(d, ROW_EDIT, 0, 0);
    scrSetIndexBitInputOnID(d, ROW_DELETE, 0, 0);
}

int ownerList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, const char* message) {
    OsdListState* l = listOf(row);
    // Only these two events take the order and the prefix mode from the display's preferences. A
    // tick refills the entries but leaves flags, direction and sort key as they stand.
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL) {
        listReset(row, LST_MARK | ((d->listPrefs & LST_PREF_PREFIX) != 0 ? LST_PREFIX : 0), ownerPrint);
        l->direction = (d->listPrefs & LST_PREF_DESCENDING) != 0 ? LST_DESCENDING : LST_ASCENDING;
        l->key = (d->listPrefs & LST_PREF_BY_ID) != 0 ? LST_BY_ID : LST_BY_NAME;
        scrSetTextMenuOnID(d, 2009, (d->listPrefs & LST_PREF_PREFIX) != 0 ? "Contain" : "Compare");
    }
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) ownerFill(d, row);
    // Taken after the refill, which itself moves the selection to the top, so the comparison below
    // sees just the moves made by inListView.
    uint32_t before = l->selected;
    int answer = inListView(d, row, event, value, cmd, arg);
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) scrShowMessage(d, 1, message);
    bool reload = event == OSD_EV_TICK || event == OSD_EV_REFRESH || event == OSD_EV_FOCUS ||
                  event == OSD_EV_CANCEL || event == OSD_EV_SET_ITEM;
    // A disabled list must not load: while a step is being edited this row is locked, and a forced
    // load would take the macro list away from that step. A tick forces the load even when the
    // owner is unchanged.
    if (row->state != OSD_DISABLED && (reload || l->selected != before)) ownerLoad(d, selectedValue(row), event == OSD_EV_TICK);
    return answer;
}

// ---------------------------------------------------------------------------
// Macro list.
// ---------------------------------------------------------------------------
void macroFill(ScrDisplay* d, OsdInputRow* row) {
    listReset(row, LST_MARK | LST_NO_BAR, inConfigKeysMacroListPrint);
    OsdListState* l = listOf(row);
    for (int i = 0; i < CFG_FKEY_STEPS; ++i)
        lstEntries(l)[i] = static_cast<uint16_t>(cfgFKeyFind(&edit(d), ownerKind(d), i + 1, row->bit, row->index));
    l->count = CFG_FKEY_STEPS;
}

// The buttons take the selected step: its record (0 empty) and its number.
void macroButtons(ScrDisplay* d, OsdInputRow* row) {
    int n = selectedValue(row);
    int s = static_cast<int>(listOf(row)->selected) + 1;
    // Cancel and Okay get the pair too. Edit and Delete later replace just their index, so the bit
    // set here is what tells Okay which line of the macro list to update.
    for (int id = ROW_EDIT; id <= ROW_OKAY; ++id) scrSetIndexBitInputOnID(d, id, n, s);
}

int macroList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdListState* l = listOf(row);
    bool fill = event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL;
    if (fill) macroFill(d, row);
    uint32_t before = l->selected;
    int answer = inListView(d, row, event, value, cmd, arg);
    if (fill) scrSetItemInputOnID(d, row->id, 0);
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) scrShowMessage(d, 1, "Select a position ...");
    bool reload = event == OSD_EV_TICK || event == OSD_EV_REFRESH || event == OSD_EV_FOCUS ||
                  event == OSD_EV_CANCEL || event == OSD_EV_SET_ITEM;
    // Unlike the owner list, this one must hold the focus before it touches the buttons, so a
    // refill while the focus is elsewhere leaves their step alone.
    if (row->state == OSD_SELECTED && (reload || l->selected != before)) macroButtons(d, row);
    return answer;
}

// ---------------------------------------------------------------------------
// Parameter lists.
// ---------------------------------------------------------------------------
enum ParamKind { PARAM_NONE, PARAM_CON, PARAM_CPU, PARAM_USER };

// The entries a parameter list of the command offers (P1 when first).
ParamKind paramKind(int c, bool first, const char** zero, bool* special) {
    *zero = nullptr;
    *special = false;
    // First parameter. A text in zero adds an entry with value 0 ahead of the records; commands 5
    // and 8 to 11 have none, so there a record has to be picked. Commands 0 and 4 and the invalid
    // -1 fall to the default and get an empty list.
    if (first) {
        switch (c) {
            case 1: case 2: case 3: case 7: case 12: *zero = "Current CON device"; return PARAM_CON;
            case 6: *zero = "Current CON device"; return PARAM_CON;
            case 5: return PARAM_CPU;
            case 8: case 9: case 10: case 11: return PARAM_CON;
            default: return PARAM_NONE;
        }
    }
    // Second parameter. Command 12, for example, offers "Logout" as 0, "Current user" as 0x7FFF
    // and then the users, while commands 3, 4 and 8 to 11 use no second parameter.
    switch (c) {
        case 1: case 2: case 7: *zero = "Disconnect CON"; return PARAM_CPU;
        case 5: *zero = "Remove Assignment"; return PARAM_CPU;
        case 6: *zero = "Remove Assignment"; return PARAM_CON;
        case 12: *zero = "Logout"; *special = true; return PARAM_USER;
        default: return PARAM_NONE;
    }
}

// Tells whether record k, counted from 1, belongs in the list. Call it only for a command and side
// to which paramKind gave a kind, since the last return of each half takes whatever is left. The
// two assign commands pair opposites: command 5 puts a virtual CPU first and a real one second,
// command 6 a real CON first and a virtual one second.
bool paramEntry(const CfgRecord& r, int c, bool first, int k) {
    if (first) {
        if (c == 5) return cfgCpuIsVirtual(&r, k) != 0;
        if (c == 6) return cfgConIsReal(&r, k) != 0;
        return (uint32_t(r.con[k - 1].flags) & 0x80000000u) != 0;
    }
    if (c == 1 || c == 2 || c == 7) return cfgCpuIsAvailable(&r, k) != 0;
    if (c == 5) return cfgCpuIsReal(&r, k) != 0;
    if (c == 6) return cfgConIsVirtual(&r, k) != 0;
    return (uint32_t(r.user[k - 1].flags) & 0x80000000u) != 0;
}

uint32_t paramOf(ScrDisplay* d, int n, bool first) {
    return first ? cfgGetFKeyP1(&edit(d), n) : cfgGetFKeyP2(&edit(d), n);
}

void paramFill(ScrDisplay* d, OsdInputRow* row, bool first, OsdListPrintFn print) {
    listReset(row, LST_MARK | LST_NO_BAR | LST_DRAW_EMPTY, print);
    OsdListState* l = listOf(row);
    uint16_t* e = lstEntries(l);
    int n = row->index;
    int c = stepOk(n) ? command(d, n) : 0;
    const char* zero;
    bool special;
    ParamKind kind = paramKind(c, first, &zero, &special);
    int count = 0;
    if (kind != PARAM_NONE) {
        if (zero != nullptr) e[count++] = 0;
        if (special) e[count++] = SPECIAL_USER;
        int max = kind == PARAM_CON ? CFG_CON_MAX : kind == PARAM_CPU ? CFG_CPU_MAX : CFG_USER_MAX;
        const CfgRecord& r = edit(d);
        for (int k = 1; k <= max; ++k)
            if (paramEntry(r, c, first, k)) e[count++] = static_cast<uint16_t>(k);
    }
    l->count = static_cast<uint32_t>(count);
    lstSort(l, LST_ASCENDING, LST_BY_ID, kind == PARAM_CPU ? LST_CPU : kind == PARAM_USER ? LST_USER : LST_CON,
            &edit(d));
    // Selects and marks the entry equal to the stored parameter. If none matches, the selection
    // stays on the first entry, and paramList writes that one into the step as soon as the row is
    // selected.
    uint32_t p = stepOk(n) ? paramOf(d, n, first) : 0;
    for (int i = 0; i < count; ++i) {
        if ((e[i] & LST_RECORD) == p) {
            e[i] |= LST_MARKED;
            l->selected = static_cast<uint32_t>(i);
            break;
        }
    }
    // An empty list cannot take the focus.
    if (count == 0) row->state = OSD_DISABLED;
}

int paramPrint(ScrDisplay* d, OsdInputRow* row, int index, bool first) {
    OsdListState* l = listOf(row);
    int v = lstEntries(l)[index] & LST_RECORD;
    int c = command(d, row->index);
    const char* zero;
    bool special;
    ParamKind kind = paramKind(c, first, &zero, &special);
    char line[40], name[17];
    const CfgRecord& r = edit(d);
    // Value 0 and the special user are tested before the record ranges because neither is a record
    // number. Each text is padded to 22 columns, the same as a five-digit number, a blank and a
    // 16-character name, so a line fully covers the one drawn before.
    if (v == 0 && zero != nullptr) {
        snprintf(line, sizeof(line), "%-22s", zero);
    } else if (v == SPECIAL_USER && special) {
        snprintf(line, sizeof(line), "%-22s", "Current user");
    } else if (kind == PARAM_CON && v >= 1 && v <= CFG_CON_MAX) {
        name16(r.con[v - 1].name, name);
        snprintf(line, sizeof(line), "%05i %-16s", static_cast<int>(uint32_t(r.con[v - 1].id)), name);
    } else if (kind == PARAM_CPU && v >= 1 && v <= CFG_CPU_MAX) {
        name16(r.cpu[v - 1].name, name);
        snprintf(line, sizeof(line), "%05i %-16s", static_cast<int>(uint32_t(r.cpu[v - 1].id)), name);
    } else if (kind == PARAM_USER && v >= 1 && v <= CFG_USER_MAX) {
        name16(r.user[v - 1].name, name);
        snprintf(line, sizeof(line), "%05i %-16s", v, name);
    } else {
        return 0;
    }
    printLine(d, row, index, line);
    return 0;
}
int p1Print(ScrDisplay* d, OsdInputRow* row, int index) { return paramPrint(d, row, index, true); }
int p2Print(ScrDisplay* d, OsdInputRow* row, int index) { return paramPrint(d, row, index, false); }

int paramList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool first) {
    OsdListState* l = listOf(row);
    bool fill = event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL;
    if (fill) paramFill(d, row, first, first ? p1Print : p2Print);
    uint32_t before = l->selected;
    int answer = inListView(d, row, event, value, cmd, arg);
    if (fill && l->count > 0) scrSetItemInputOnID(d, row->id, static_cast<int>(l->selected));
    bool moved = event == OSD_EV_REFRESH || event == OSD_EV_FOCUS || event == OSD_EV_SET_ITEM || fill;
    int n = row->index;
    // Only the selected row writes to the step, so filling or drawing a list the user has not
    // entered changes nothing. An empty list is kept out because its selectedValue of 0 would
    // overwrite the parameter.
    if (row->state == OSD_SELECTED && stepOk(n) && l->count > 0 && (moved || l->selected != before)) {
        uint32_t v = static_cast<uint32_t>(selectedValue(row));
        if (first) cfgSetFKeyP1(&edit(d), n, v);
        else cfgSetFKeyP2(&edit(d), n, v);
        redrawOutput(d, first ? OUT_P1 : OUT_P2, n);
    }
    return answer;
}

// ---------------------------------------------------------------------------
// Modes.
// ---------------------------------------------------------------------------
void browseDisable(ScrDisplay* d) {
    // Owner, key and step together say where the edited macro belongs, so none of them may move
    // until Cancel or Okay calls browseMode.
    state(d, ROW_OWNERS, OSD_DISABLED);
    state(d, ROW_KEY, OSD_DISABLED);
    state(d, ROW_MACRO, OSD_DISABLED);
    state(d, ROW_EDIT, OSD_DISABLED);
    state(d, ROW_DELETE, OSD_DISABLED);
    keySortListDisable(d);
    state(d, ROW_FIND, OSD_DISABLED);
}

// Back to browsing: the macro list rebuilt at the same step takes the focus
// and gives the buttons the step again.
void browseMode(ScrDisplay* d) {
    // Read before the macro list is updated, because macroFill resets the selection to the first
    // line.
    int pos = selectedPos(d, ROW_MACRO);
    for (int id : {ROW_CMD, ROW_P1, ROW_P2, ROW_CANCEL, ROW_OKAY}) scrSetStatusInputOnID(d, id, OSD_DISABLED);
    keySortListEnable(d);
    state(d, ROW_FIND, OSD_ENABLED);
    d->inOkay = scrGetInputOnID(d, ROW_EDIT);
    state(d, ROW_OWNERS, OSD_ENABLED);
    state(d, ROW_KEY, OSD_ENABLED);
    scrUpdateInputOnID(d, ROW_MACRO, sub(d), OSD_ENABLED);
    scrSetItemInputOnID(d, ROW_MACRO, pos);
    scrSelectInputOnID(d, ROW_MACRO, sub(d), OSD_SELECTED);
    for (int id : {ROW_CMD, ROW_P1, ROW_P2, ROW_CANCEL, ROW_OKAY}) state(d, id, OSD_DISABLED);
    // Whoever wants a message to remain after returning to browsing has to show it after this
    // function, as Okay does for a changed macro.
    scrClearMessage(d);
    scrFlags(d).fetch_and(~SCR_EDITED);
}

// Replaces the whole copy, not just one record, so new records, delete marks and parameter changes
// all go together.
void reload(ScrDisplay* d) { memcpy(static_cast<void*>(&edit(d)), &cfgData, sizeof(CfgRecord)); }

int editButton(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, const char* text) {
    if (event == OSD_EV_SHOW) {
        // Without a step (bit 0) there is nothing to edit. A step that has a record can always be
        // opened, an empty one only while a free record is left to hold it.
        row->state = row->bit == 0 ? OSD_DISABLED
                   : row->index != 0 ? OSD_ENABLED
                   : cfgGetFKeyFree(&edit(d)) != 0 ? OSD_ENABLED : OSD_DISABLED;
    }
    hint(d, row, event, text);
    if (!isEnter(event, cmd)) return cmdButton(d, row, event, value, cmd, arg);
    OsdInputRow* macro = scrGetInputOnID(d, ROW_MACRO);
    if (row->state == OSD_DISABLED || row->bit == 0 || macro == nullptr || macro->index == 0) return 0;
    int n = row->index;
    // An empty step gets a record in the editing copy only; cfgData is untouched, and Cancel drops
    // it by reloading. If no record is free or the setup fails, the page simply stays in browsing
    // mode.
    if (n == 0) {
        n = cfgGetFKeyFree(&edit(d));
        if (n == 0 || cfgFKeyInit(&edit(d), n, ownerKind(d)) == nullptr) return 0;
        CfgRecord* e = &edit(d);
        cfgSetFKeyIndex(e, n, static_cast<uint32_t>(selectedValueOf(d, ROW_OWNERS)));
        cfgSetFKeyKey(e, n, static_cast<uint32_t>(selectedPos(d, ROW_KEY) + 1));
        cfgSetFKeyPos(e, n, static_cast<uint32_t>(selectedPos(d, ROW_MACRO) + 1));
        cfgSetFKeyCMD(e, n, CFG_FKEY_CONNECT);
        row->index = n;
    }
    browseDisable(d);
    scrSetIndexInputOnID(d, ROW_CANCEL, n);
    scrSetIndexInputOnID(d, ROW_OKAY, n);
    state(d, ROW_CANCEL, OSD_ENABLED);
    state(d, ROW_OKAY, OSD_ENABLED);
    // The record number has to reach the command row before the row is selected, since its handler
    // ignores a focus without a valid index and would not pass the record on to the parameter
    // lists.
    scrSetIndexInputOnID(d, ROW_CMD, n);
    state(d, ROW_CMD, OSD_SELECTED);
    d->inOkay = scrGetInputOnID(d, ROW_OKAY);
    return 0;
}

void sendStep(ScrDisplay* d, int n) {
    const CfgFKeyRecord& k = edit(d).fkey[n - 1];
    uint32_t w0 = uint32_t(k.key), w1 = uint32_t(k.params);
    uint8_t frame[KEYS_FRAME] = {BIN_ESC, '(', 'Z', KEYS_FRAME, 0};
    // The record travels counted from 0, low byte first: n = 300 is sent as 299, or 0x012B, giving
    // 0x2B here and 0x01 in the next byte.
    frame[5] = static_cast<uint8_t>((n - 1) & 0xFF);
    frame[6] = static_cast<uint8_t>((n - 1) >> 8);
    frame[7] = 1;
    frame[8] = 0;
    // Both words go out lowest byte first, key in bytes 9 to 12 and params in 13 to 16. A deleted
    // step is sent the same way, with both words 0.
    for (int i = 0; i < 4; ++i) {
        frame[9 + i] = static_cast<uint8_t>(w0 >> (8 * i));
        frame[13 + i] = static_cast<uint8_t>(w1 >> (8 * i));
    }
    osd1AddRequest(frame, KEYS_FRAME);
}

// Whether cfgData still holds what the page started from for step n.
bool stillOurs(ScrDisplay* d, int n) {
    const CfgFKeyRecord& live = cfgData.fkey[n - 1];
    const CfgFKeyRecord& ours = edit(d).fkey[n - 1];
    uint32_t w = uint32_t(ours.key);
    // A record now free in cfgData suits a new step and also a deletion, whose result is already
    // there. A changed step fails, because saving it would bring back a macro that was removed.
    if (!cfgFKeyUsed(live)) return (w & (KEYS_NEW | KEYS_DELETE)) != 0;
    // Only the bits under CFG_FKEY_STEP_MASK count, which also leaves out the two page marks. A
    // new step fails here when its record was meanwhile given to a different step. The params word
    // is not compared.
    return (uint32_t(live.key) & CFG_FKEY_STEP_MASK) == (w & CFG_FKEY_STEP_MASK);
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows.
// ---------------------------------------------------------------------------
int inConfigConKeysList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return ownerList(d, row, event, value, cmd, arg, "Select a CON device ...");
}
int inConfigUserKeysList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return ownerList(d, row, event, value, cmd, arg, "Select a user ...");
}

namespace {
int keyPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    char line[32];
    // Index 0 to 15 gives F01 to F16, 16 and up Shift+F01 onwards. Both forms are 11 characters
    // wide, so one overwrites the other completely.
    if (index < 16) snprintf(line, sizeof(line), "    F%02i    ", index + 1);
    else snprintf(line, sizeof(line), " Shift+F%02i ", index - 15);
    color(d, row, index);
    scrPrintAt(d, row->row, row->column, line);
    return 0;
}
int cmdPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    char line[32];
    // Index 13 is the extra entry for an invalid command and lies beyond the 13 texts, hence the
    // test before the lookup.
    snprintf(line, sizeof(line), "%-22s", index <= 12 ? fkeyCMD[index] : NOT_VALID);
    color(d, row, index);
    scrPrintAt(d, row->row, row->column, line);
    return 0;
}
}  // namespace

int inConfigKeysKeyList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdListState* l = listOf(row);
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        // The chosen key survives a tick or a cancel and starts at F01 only when the page is
        // shown. It must be saved first, as listReset clears it.
        uint32_t keep = event == OSD_EV_SHOW ? 0 : l->selected;
        listReset(row, 0, keyPrint);
        for (int i = 0; i < CFG_FKEY_KEYS; ++i) lstEntries(l)[i] = static_cast<uint16_t>(i + 1);
        l->count = CFG_FKEY_KEYS;
        l->selected = l->top = keep;
    }
    uint32_t before = l->selected;
    int answer = inListLine(d, row, event, value, cmd, arg);
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) scrShowMessage(d, 1, "Select a key ...");
    if (row->state == OSD_SELECTED && (event == OSD_EV_FOCUS || l->selected != before)) {
        int k = static_cast<int>(l->selected) + 1;
        OsdInputRow* macro = scrGetInputOnID(d, ROW_MACRO);
        // The key is passed on only when it differs, so merely focusing this row neither resets
        // the macro list nor takes the step from Edit and Delete.
        if (macro != nullptr && macro->bit != k) {
            scrSetBitInputOnID(d, ROW_MACRO, k);
            scrSetIndexBitInputOnID(d, ROW_EDIT, 0, 0);
            scrSetIndexBitInputOnID(d, ROW_DELETE, 0, 0);
        }
    }
    return answer;
}

int inConfigConKeysMacroList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return macroList(d, row, event, value, cmd, arg);
}
int inConfigUserKeysMacroList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return macroList(d, row, event, value, cmd, arg);
}

int inConfigKeysMacroListPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    int n = lstEntries(listOf(row))[index] & LST_RECORD;
    if (!stepOk(n)) return 0;
    char p1[32] = {}, p2[32] = {}, line[80];
    cfgGetFKeyStrP1(&edit(d), n, p1, 23);
    cfgGetFKeyStrP2(&edit(d), n, p2, 23);
    snprintf(line, sizeof(line), "%-16s %-22s %-22s", commandText(command(d, n)), p1, p2);
    // The three columns and their blanks make 62 characters, and this cuts them to the row. The
    // width must stay below 80, the size of the buffer.
    line[row->width] = 0;
    printLine(d, row, index, line);
    return 0;
}

int inConfigKeysCMDList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdListState* l = listOf(row);
    int n = row->index;
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        listReset(row, 0, cmdPrint);
        int c = command(d, n);
        // A step holding a command outside the texts gets one more entry,
        // "not valid", selected; moving off it writes a valid command.
        int count = c < 0 ? CMD_NOT_VALID : 13;
        for (int i = 0; i < count; ++i) lstEntries(l)[i] = static_cast<uint16_t>(i + 1);
        l->count = static_cast<uint32_t>(count);
        l->selected = l->top = static_cast<uint32_t>(c < 0 ? 13 : c);
    }
    uint32_t before = l->selected;
    int answer = inListLine(d, row, event, value, cmd, arg);
    if (row->state == OSD_SELECTED && stepOk(n) && (event == OSD_EV_FOCUS || l->selected != before)) {
        // The list position is the command number itself. Position 13 is never written, so a step
        // with an invalid command keeps it until the user moves to a real one.
        if (l->selected <= 12 && cfgGetFKeyCMD(&edit(d), n) != l->selected)
            cfgSetFKeyCMD(&edit(d), n, l->selected);
        int c = command(d, n);
        // The index means different things here: the two value texts take the step's record
        // number, the two titles take the command.
        redrawOutput(d, OUT_P1, n);
        redrawOutput(d, OUT_P2, n);
        redrawOutput(d, OUT_I1, c);
        redrawOutput(d, OUT_I2, c);
        for (int id : {ROW_P1, ROW_P2}) {
            OsdInputRow* p = scrGetInputOnID(d, id);
            if (p == nullptr) continue;
            // paramFill disables the row of an empty list and never enables one, so it is enabled
            // here first. Going from Disconnect to Connect, for example, the second list has
            // entries again and would otherwise stay locked.
            p->state = OSD_ENABLED;
            scrSetIndexInputOnID(d, id, n);
        }
    }
    return answer;
}

int inConfigKeysP1List(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return paramList(d, row, event, value, cmd, arg, true);
}
int inConfigKeysP2List(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return paramList(d, row, event, value, cmd, arg, false);
}

namespace {
int paramText(ScrDisplay* d, OsdOutputRow* row, bool first) {
    scrSelectColor(d, 34);
    // Clears the full width first, so a shorter text or none at all leaves no remains of the
    // previous one.
    scrFillRect(d, row->row, row->column, 1, row->width);
    char text[32] = {};
    if (stepOk(row->index)) {
        if (first) cfgGetFKeyStrP1(&edit(d), row->index, text, 23);
        else cfgGetFKeyStrP2(&edit(d), row->index, text, 23);
    }
    if (text[0] != 0) scrPrintAt(d, row->row, row->column, text);
    return 0;
}
const char* title(int c, bool first) {
    const char* zero;
    bool special;
    ParamKind k = paramKind(c, first, &zero, &special);
    if (k == PARAM_NONE) return "not used";
    if (k == PARAM_USER) return "User List";
    if (first) return c == 5 ? "Virtual CPU Devices" : "CON Devices";
    if (c == 6) return "Virtual CON Devices";
    return "CPU Devices";
}
int paramTitle(ScrDisplay* d, OsdOutputRow* row, bool first) {
    char text[32];
    // row->index is a command here, not a record, and may be -1, which title turns into "not
    // used".
    snprintf(text, sizeof(text), "%-22s", title(row->index, first));
    scrSelectColor(d, 12);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}
}  // namespace

int outConfigKeysP1(ScrDisplay* d, OsdOutputRow* row, int, int) { return paramText(d, row, true); }
int outConfigKeysP2(ScrDisplay* d, OsdOutputRow* row, int, int) { return paramText(d, row, false); }
int outConfigKeysI1(ScrDisplay* d, OsdOutputRow* row, int, int) { return paramTitle(d, row, true); }
int outConfigKeysI2(ScrDisplay* d, OsdOutputRow* row, int, int) { return paramTitle(d, row, false); }

// ---------------------------------------------------------------------------
// Buttons.
// ---------------------------------------------------------------------------
int cmdConfigConKeysEdit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return editButton(d, row, event, value, cmd, arg, "Modify the selected CON macro ...");
}
int cmdConfigUserKeysEdit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return editButton(d, row, event, value, cmd, arg, "Modify the selected user macro ...");
}

int cmdConfigKeysDelete(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event == OSD_EV_SHOW) row->state = row->bit != 0 && row->index != 0 ? OSD_ENABLED : OSD_DISABLED;
    hint(d, row, event, "Delete the selected macro ...");
    if (!isEnter(event, cmd)) return cmdButton(d, row, event, value, cmd, arg);
    int n = row->index;
    if (row->state == OSD_DISABLED || !stepOk(n)) return 0;
    scrShowMessage(d, 4, "To delete this macro press the Okay button.");
    CfgFKeyRecord& k = edit(d).fkey[n - 1];
    // Only marks the record in the editing copy. The step keeps its owner, key and position for
    // the check in stillOurs, and is emptied when Okay is pressed.
    k.key = uint32_t(k.key) | KEYS_DELETE;
    scrSetIndexInputOnID(d, ROW_CANCEL, n);
    scrSetIndexInputOnID(d, ROW_OKAY, n);
    // Cancel takes the focus before browseDisable locks the Delete button that was just pressed.
    // Okay is merely enabled, so a second Enter discards the deletion.
    state(d, ROW_CANCEL, OSD_SELECTED);
    browseDisable(d);
    state(d, ROW_OKAY, OSD_ENABLED);
    d->inOkay = scrGetInputOnID(d, ROW_CANCEL);
    return 0;
}

int cmdConfigKeysCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    hint(d, row, event, "Discard your changes ...");
    int u = usage(event, cmd);
    // Esc works like Enter on this button.
    if (u != KEY_ENTER && u != KEY_PAD_ENTER && u != KEY_ESC) return cmdButton(d, row, event, value, cmd, arg);
    if (row->state == OSD_DISABLED) return 0;
    // The copy has to be restored first, because browseMode rebuilds the macro list from it.
    reload(d);
    browseMode(d);
    return 0;
}

int cmdConfigKeysOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    hint(d, row, event, "Save your changes ...");
    if (!isEnter(event, cmd)) return cmdButton(d, row, event, value, cmd, arg);
    int n = row->index, s = row->bit;
    if (row->state == OSD_DISABLED || !stepOk(n)) return 0;
    // Must run before the key word is changed below, since stillOurs reads the new and delete
    // marks from it.
    if (!stillOurs(d, n)) {
        reload(d);
        browseMode(d);
        scrShowMessage(d, 2, "Macro changed meanwhile, list reloaded ...");
        return 0;
    }
    CfgFKeyRecord& k = edit(d).fkey[n - 1];
    if ((uint32_t(k.key) & KEYS_DELETE) != 0) {
        k.key = 0u;
        k.params = 0u;
        // The list line of the step, s - 1 because lines count from 0, shows it as empty from now
        // on.
        scrSetItemValueInputOnID(d, ROW_MACRO, s - 1, 0);
    }
    // A nonzero result means invalid. The page then stays in editing mode, and as KEYS_NEW is
    // removed only afterwards, a later Okay still treats a new step as new.
    if (cfgFKeyValid(&edit(d), n) != 0) {
        scrShowMessage(d, 2, "Invalid macro data ...");
        return 0;
    }
    if ((uint32_t(k.key) & KEYS_NEW) != 0) {
        k.key = uint32_t(k.key) & ~KEYS_NEW;
        scrSetItemValueInputOnID(d, ROW_MACRO, s - 1, n);
    }
    // Sent before browseMode and taken from the editing copy; cfgData is not written here.
    sendStep(d, n);
    browseMode(d);
    return 0;
}
