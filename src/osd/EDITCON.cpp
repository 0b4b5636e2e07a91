// EDITCON: the CON editor page.
#include "EDITCON.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ACCESS.h"
#include "BIN.h"
#include "BUTTON.h"
#include "CFG.h"
#include "COMMIT.h"
#include "EDLIST.h"
#include "KEY.h"
#include "OSD.h"
#include "SCR.h"

namespace {

constexpr int ROW_LIST = 4001, ROW_ID = 4011, ROW_NAME = 4012, ROW_SCAN = 4020, ROW_PRIO = 4024,
              ROW_VIRTUAL = 4025, ROW_FG = 4026, ROW_BG = 4027, ROW_FIX = 4028, ROW_EXT_FREE = 4031,
              ROW_EXT_USED = 4032, ROW_ACC_FULL = 4041, ROW_ACC_VIDEO = 4042, ROW_ACC_NO = 4043;
constexpr int BTN_REAL = 4101, BTN_VIRTUAL = 4102, BTN_EDIT = 4103, BTN_DELETE = 4104, BTN_CANCEL = 4105,
              BTN_OKAY = 4106;
constexpr int ROW_FIND = 4201;

// CON_USED decides whether a record is listed. Okay reads the other two to choose between
// clearing, creating and merging the record; Delete sets CON_DELETE in the edit record only, and
// CON_NEW is taken off before a new record is sent.
constexpr uint32_t CON_USED = 0x80000000u, CON_NEW = 0x40000000u, CON_DELETE = 0x20000000u;

// The detail rows in table order, and the access lists.
constexpr int detailRows[] = {ROW_ID, ROW_PRIO, ROW_NAME, 4013, 4014, 4015, 4016, 4017, ROW_FG, ROW_BG,
                              ROW_VIRTUAL, 4018, 4019, ROW_SCAN, 4021, 4022, 4023, ROW_FIX};
constexpr int accessRows[] = {ROW_ACC_FULL, ROW_ACC_VIDEO, ROW_ACC_NO};
constexpr int extRows[] = {ROW_EXT_FREE, ROW_EXT_USED};

// The index is the stored colour value, 0 to 16. The chooser entries hold that value plus 1.
const char* const conColorNames[17] = {"------", "BLACK", "GREY1", "GREY2", "GREY3", "GREY4",
                                       "GREY5",  "GREY6", "GREY7", "GBLUE", "ORANGE", "LBLUE",
                                       "RED",    "GREEN", "YELLOW", "BLUE", "WHITE"};
// The index is the stored three-bit value: 4 shows R, 2 shows G and 1 shows B, so 5 reads "R-B".
const char* const conFixNames[8] = {"---", "--B", "-G-", "-GB", "R--", "R-B", "RG-", "RGB"};

// One buffer for the CON request, filled anew by each sendCon.
uint8_t conFrame[CON_FRAME_SIZE];

CfgRecord& edit(ScrDisplay* d) { return d->edit != nullptr ? *d->edit : cfgEdit; }
// Record numbers count from 1, and 0 stands for no record. The row handlers call this on every
// event, so they must cope with nullptr when the list is empty.
CfgConRecord* conOf(ScrDisplay* d, int n) { return n >= 1 && n <= CFG_CON_MAX ? &edit(d).con[n - 1] : nullptr; }
int sub(ScrDisplay* d) { return d->pageCopy.subPage; }

// These are the events on which a text or option row takes its value from the record again. The
// two colour choosers have their own test, which reacts to tick instead of redraw.
bool isLoad(int event) { return event == OSD_EV_SHOW || event == OSD_EV_REDRAW || event == OSD_EV_CANCEL; }

// ---------------------------------------------------------------------------
// Row states.
// ---------------------------------------------------------------------------
void select(ScrDisplay* d, int id, int state) { scrSelectInputOnID(d, id, sub(d), state); }
void refresh(ScrDisplay* d, int id, int state) { scrRefreshInputOnID(d, id, sub(d), state); }

// Every row of the detail, extender and access groups, Cancel and Okay.
void disableEditing(ScrDisplay* d) {
    for (int id : detailRows) select(d, id, OSD_DISABLED);
    for (int id : extRows) refresh(d, id, OSD_DISABLED);
    for (int id : accessRows) refresh(d, id, OSD_DISABLED);
    select(d, BTN_CANCEL, OSD_DISABLED);
    select(d, BTN_OKAY, OSD_DISABLED);
}

// The buttons and menus of an edit: the four record buttons off, Cancel and
// Okay on, the sort menus and the find field off.
void enterEditing(ScrDisplay* d, int okayRow) {
    // While one record is edited no second edit, creation or deletion can be started, so cfgEdit
    // carries the pending change of one record at a time.
    for (int id : {BTN_REAL, BTN_VIRTUAL, BTN_EDIT, BTN_DELETE}) select(d, id, OSD_DISABLED);
    select(d, BTN_CANCEL, OSD_ENABLED);
    select(d, BTN_OKAY, OSD_ENABLED);
    keySortListDisable(d);
    select(d, ROW_FIND, OSD_DISABLED);
    // okayRow is the Okay button for New and Edit, but Cancel for Delete.
    d->inOkay = scrGetInputOnID(d, okayRow);
}

// Back to browsing: the list refreshed with the focus, which reloads the
// detail rows and the buttons.
void leaveEditing(ScrDisplay* d, bool viaCancel) {
    // The editing rows are switched off before the list gets the focus back, since the list then
    // points them at the selected record again.
    disableEditing(d);
    keySortListEnable(d);
    select(d, ROW_FIND, OSD_ENABLED);
    d->inOkay = scrGetInputOnID(d, BTN_EDIT);
    if (viaCancel) select(d, ROW_LIST, OSD_SELECTED);
    else refresh(d, ROW_LIST, OSD_SELECTED);
}

// The rows an edit of record n enables: real or new real CONs the flag
// rows (Show Macro List only for a confirmed record), the numbers, the
// colours and the extender lists; every CON the name and the access lists.
void enableRows(ScrDisplay* d, int n, bool macros) {
    CfgConRecord* c = conOf(d, n);
    bool real = c != nullptr && (uint32_t(c->flags) & CFG_CON_VIRTUAL) == 0;
    select(d, ROW_NAME, OSD_ENABLED);
    if (real) {
        for (int id : detailRows) {
            // The ID row is left out because both callers have already selected it, and enabling
            // it here would take that state away. The virtual row stays disabled: the kind of a
            // CON is chosen when it is created.
            if (id == ROW_ID || id == ROW_NAME || id == ROW_VIRTUAL || (id == 4013 && !macros)) continue;
            select(d, id, OSD_ENABLED);
        }
        for (int id : extRows) refresh(d, id, OSD_ENABLED);
    }
    for (int id : accessRows) refresh(d, id, OSD_ENABLED);
}

// ---------------------------------------------------------------------------
// The list.
// ---------------------------------------------------------------------------
OsdListState* listOf(OsdInputRow* row) { return static_cast<OsdListState*>(row->data); }

void listSetUp(ScrDisplay* d, OsdInputRow* row) {
    OsdListState* l = listOf(row);
    // Clears the entries along with the header, so the sort order and search mode must be taken
    // from the display's preferences again afterwards.
    memset(static_cast<void*>(l), 0, static_cast<size_t>(row->dataSize));
    bool prefix = (d->listPrefs & LST_PREF_PREFIX) != 0;
    l->flags = LST_MARK | LST_NO_BAR | (prefix ? LST_PREFIX : 0);
    l->direction = (d->listPrefs & LST_PREF_DESCENDING) != 0 ? LST_DESCENDING : LST_ASCENDING;
    l->key = (d->listPrefs & LST_PREF_BY_ID) != 0 ? LST_BY_ID : LST_BY_NAME;
    l->print = inConfigConListPrint;
    scrSetTextMenuOnID(d, 2009, prefix ? "Contain" : "Compare");
    scrSelectMenuOnID(d, 2009, OSD_ENABLED);
}

void listFill(ScrDisplay* d, OsdInputRow* row) {
    OsdListState* l = listOf(row);
    CfgRecord& e = edit(d);
    uint16_t* entries = lstEntries(l);
    int count = 0, cap = lstCapacity(row, 2);
    // Collects the used records in number order, at most as many as the row's data block holds;
    // lstSort then brings them into the chosen order.
    for (int n = 1; n <= CFG_CON_MAX && count < cap; ++n)
        if ((uint32_t(e.con[n - 1].flags) & CON_USED) != 0) entries[count++] = static_cast<uint16_t>(n);
    // Entries left from a longer earlier list are zeroed: going from 10 to 8 CONs clears indexes 8
    // and 9.
    for (int i = count; i < static_cast<int>(l->count); ++i) entries[i] = 0;
    l->count = static_cast<uint32_t>(count);
    l->selected = l->top = 0;
    lstSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_CON, &e);
    // Set again after the sort, so the list starts at its first entry wherever the sort may have
    // left the selection.
    l->selected = l->top = 0;
}

int selectedRecord(OsdInputRow* row) {
    OsdListState* l = listOf(row);
    // Returns 0 for an empty list or a selection past its end. The mask strips flag bits such as
    // LST_MARKED, which share the entry with the record number.
    if (l->count == 0 || l->selected >= l->count) return 0;
    return lstEntries(l)[l->selected] & LST_RECORD;
}

// The detail rows and the buttons take the selected record.
void loadSelected(ScrDisplay* d, OsdInputRow* row) {
    int n = selectedRecord(row);
    // Without a record the detail rows keep their old index, but the buttons below get 0, which
    // makes Edit and Delete disable themselves on their next show.
    if (n != 0) {
        for (int id : detailRows) scrSetIndexInputOnID(d, id, n);
        for (int id : extRows) scrSetIndexInputOnID(d, id, n);
        for (int id : accessRows) scrSetIndexInputOnID(d, id, n);
    }
    for (int id : {BTN_EDIT, BTN_DELETE, BTN_CANCEL, BTN_OKAY}) scrSetIndexInputOnID(d, id, n);
    // Both New buttons depend on a free record in cfgEdit; with all records taken they are off.
    int free = cfgGetConFree(&edit(d));
    select(d, BTN_REAL, free != 0 ? OSD_ENABLED : OSD_DISABLED);
    select(d, BTN_VIRTUAL, free != 0 ? OSD_ENABLED : OSD_DISABLED);
}

bool keyEnter(const uint8_t* cmd, bool esc) {
    // Accepts only an unmodified key. Esc counts just for callers that ask for it, which on this
    // page is the Cancel button.
    if (cmd == nullptr || (cmd[0] & 0x7F) != 4 || cmd[1] != 0) return false;
    return cmd[2] == KEY_ENTER || cmd[2] == KEY_PAD_ENTER || (esc && cmd[2] == KEY_ESC);
}

// ---------------------------------------------------------------------------
// Fields.
// ---------------------------------------------------------------------------
// A number field over one word of record n: shown as "%i", stored limited
// to lo..hi when the user changed it ("%d"; no number reads as 0).
int numberField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, int offset, int lo,
                int hi) {
    CfgConRecord* c = conOf(d, row->index);
    char text[32];
    // The value goes into the buffer before the event reaches the editor, because the editor
    // measures and draws what it finds there. Without a record the field is empty.
    if (isLoad(event)) {
        if (c == nullptr) text[0] = 0;
        else snprintf(text, sizeof(text), "%i", static_cast<int32_t>(uint32_t(*reinterpret_cast<le32*>(
                                                                 reinterpret_cast<uint8_t*>(c) + offset))));
        editPut(row, text, sizeof(text));
    }
    if (event == OSD_EV_OKAY) {
        // The mark is read with commitEdited and left set. actOkay needs it again after this scan
        // to decide which fields go onto the live record; commitTake here would lose the change.
        if (c != nullptr && commitEdited(d, row)) {
            editGet(row, text, sizeof(text));
            // Reading stops at the first character that is no digit, so "12a" gives 12, and an
            // empty field gives 0. The limits apply afterwards: an empty ID becomes 1, a priority
            // of 1500 becomes 999.
            long v = strtol(text, nullptr, 10);
            v = v < lo ? lo : v > hi ? hi : v;
            *reinterpret_cast<le32*>(reinterpret_cast<uint8_t*>(c) + offset) = static_cast<uint32_t>(v);
            // The limited number replaces the typed one, so the buffer agrees with the record.
            snprintf(text, sizeof(text), "%i", static_cast<int>(v));
            editPut(row, text, sizeof(text));
        }
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, editText);
}

// Builds a chooser whose entry i holds i + 1, because the record part of an entry is read back
// minus 1. Value 3 sits at index 3 as entry 4, and chooserValue returns 4 - 1 = 3. Top equals the
// selection, as the field shows a single line.
void chooserFill(OsdInputRow* row, OsdListPrintFn print, int entries, int selected) {
    OsdListState* l = listOf(row);
    memset(static_cast<void*>(l), 0, static_cast<size_t>(row->dataSize));
    l->print = print;
    l->count = static_cast<uint32_t>(entries);
    for (int i = 0; i < entries; ++i) lstEntries(l)[i] = static_cast<uint16_t>(i + 1);
    l->selected = l->top = static_cast<uint32_t>(selected);
}
int chooserValue(OsdInputRow* row) {
    OsdListState* l = listOf(row);
    // An empty chooser reads as value 0, so a caller gets a valid index in any case.
    if (l->count == 0 || l->selected >= l->count) return 0;
    return (lstEntries(l)[l->selected] & LST_RECORD) - 1;
}
void chooserColor(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    // Disabled is tested first, so a chooser that is off shows no selection colour.
    if (row->state == OSD_DISABLED) scrSelectColor(d, 25);
    else if (row->state == OSD_SELECTED && static_cast<uint32_t>(index) == l->selected) scrSelectColor(d, 21);
    else scrSelectColor(d, 23);
}

// ---------------------------------------------------------------------------
// Okay: what goes out.
// ---------------------------------------------------------------------------
// The field of a detail row copied from the edited record onto the outgoing one.
void applyRow(const OsdInputRow* row, const CfgConRecord& from, CfgConRecord& to) {
    // Copies one field only. The rest of the outgoing record stays as it is live, including values
    // changed elsewhere while the page was open.
    switch (row->id) {
        case ROW_ID: to.id = from.id; break;
        case ROW_PRIO: to.priority = from.priority; break;
        case ROW_NAME: memcpy(to.name, from.name, sizeof(to.name)); break;
        case ROW_SCAN: to.scanTime = from.scanTime; break;
        // Both colours share one word: the foreground in bits 0 to 4, the background in bits 16 to
        // 20. With 0x00030005 live and 0x00070009 edited, this row gives 0x00030009 and the
        // background row 0x00070005.
        case ROW_FG: to.colour = (uint32_t(from.colour) & 0x1Fu) | (uint32_t(to.colour) & 0x1F0000u); break;
        case ROW_BG: to.colour = (uint32_t(from.colour) & 0x1F0000u) | (uint32_t(to.colour) & 0x1Fu); break;
        case ROW_FIX: to.fixedColour = from.fixedColour; break;
        // Listed so that it does not reach the default case, which would copy its flag bit.
        case ROW_VIRTUAL: break;
        default: {
            // The remaining detail rows are flag rows, each owning the bit in its row entry. For
            // bit 4, a live 0x80000001 and an edited 0x80000006 give 0x80000005; the edited bit 2
            // is not carried over.
            uint32_t bit = static_cast<uint32_t>(row->bit);
            to.flags = (uint32_t(to.flags) & ~bit) | (uint32_t(from.flags) & bit);
        }
    }
}

// Writes the nine bytes in front of the record. Length and first index go out low byte first: a
// length of 300 (0x012C) becomes 0x2C, 0x01.
void putHead(uint8_t* f, char request, int length, int first) {
    f[0] = BIN_ESC;
    f[1] = '(';
    f[2] = static_cast<uint8_t>(request);
    f[3] = static_cast<uint8_t>(length & 0xFF);
    f[4] = static_cast<uint8_t>(length >> 8);
    f[5] = static_cast<uint8_t>(first & 0xFF);
    f[6] = static_cast<uint8_t>(first >> 8);
    f[7] = 1;
    f[8] = 0;
}

void sendCon(int n, const CfgConRecord& c) {
    // The frame counts records from 0, the page from 1, so CON 1 is sent with index 0.
    putHead(conFrame, 'J', CON_FRAME_SIZE, n - 1);
    memcpy(conFrame + 9, &c, sizeof(c));
    osd1AddRequest(conFrame, CON_FRAME_SIZE);
}

}  // namespace

// ---------------------------------------------------------------------------
// List of CONs.
// ---------------------------------------------------------------------------
int inConfigConList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdListState* l = listOf(row);
    // Remembered so that a selection moved by a key or the mouse can be told from an event that
    // changed nothing.
    uint32_t before = l->selected;
    int answer;
    switch (event) {
        case OSD_EV_SHOW:
        case OSD_EV_CANCEL:
            // Show and Cancel rebuild the whole block, search mode and order included. A tick only
            // refills the entries and keeps the settings.
            listSetUp(d, row);
            listFill(d, row);
            answer = inListView(d, row, event, value, cmd, arg);
            if (l->count > 0) lstEntries(l)[0] |= LST_MARKED;
            break;
        case OSD_EV_TICK:
            listFill(d, row);
            // listFill has just rewritten the entries without flags, so the mark is set again,
            // here before the view draws them.
            if (l->count > 0) lstEntries(l)[0] |= LST_MARKED;
            answer = inListView(d, row, event, value, cmd, arg);
            break;
        case OSD_EV_FOCUS:
            if (row->state == OSD_SELECTED) scrShowMessage(d, 1, "Select a CON device ...");
            answer = inListView(d, row, event, value, cmd, arg);
            break;
        default: answer = inListView(d, row, event, value, cmd, arg);
    }
    bool load = event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_REFRESH ||
                event == OSD_EV_FOCUS || event == OSD_EV_CANCEL || event == OSD_EV_SET_ITEM ||
                l->selected != before;
    // Points the detail rows and buttons at the selected record after any event that may have
    // changed it. Okay is left out, since the rows must keep the index of the record being stored
    // during that scan.
    if (load && event != OSD_EV_OKAY) loadSelected(d, row);
    return answer;
}

int inConfigConListPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    int line = index - static_cast<int>(l->top);
    if (line < 0 || line >= (row->height > 0 ? row->height : 1)) return 0;
    // An index past the end counts as entry 0, which names no record and so prints blanks over
    // whatever the line showed before.
    uint16_t entry = static_cast<uint32_t>(index) < l->count ? lstEntries(l)[index] : 0;
    // The mark colour takes precedence over both the disabled and the selected colour.
    if ((entry & LST_MARKED) != 0) scrSelectColor(d, 24);
    else if (row->state == OSD_DISABLED) scrSelectColor(d, 25);
    else if (row->state == OSD_SELECTED && static_cast<uint32_t>(index) == l->selected) scrSelectColor(d, 21);
    else scrSelectColor(d, 23);
    char text[64], name[CFG_NAME_LEN + 1];
    CfgConRecord* c = conOf(d, entry & LST_RECORD);
    if (c == nullptr) snprintf(text, sizeof(text), "%-24s", "");
    else {
        cfgTextGet(name, sizeof(name), c->name, CFG_NAME_LEN);
        // One blank, five digits, a blank, 16 name characters and a blank make 24 columns, the
        // width of the empty line above.
        snprintf(text, sizeof(text), " %05i %-16s ", static_cast<int32_t>(uint32_t(c->id)), name);
    }
    return scrPrintAt(d, row->row + line, row->column, text);
}

// ---------------------------------------------------------------------------
// Detail rows.
// ---------------------------------------------------------------------------
int inConfigConID(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // 0 would name no console any frame can address: IDs are 1..32767.
    return numberField(d, row, event, value, cmd, arg, offsetof(CfgConRecord, id), 1,
                       static_cast<int>(CFG_ID_LIMIT) - 1);
}
int inConfigConPrio(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // The only limits of this row are those passed here; numberField does the rest, as it does for
    // the ID and the scan time.
    return numberField(d, row, event, value, cmd, arg, offsetof(CfgConRecord, priority), 0, 999);
}
int inConfigConScanTime(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return numberField(d, row, event, value, cmd, arg, offsetof(CfgConRecord, scanTime), 0, 99);
}

int inConfigConName(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgConRecord* c = conOf(d, row->index);
    if (isLoad(event)) {
        char name[CFG_NAME_LEN + 1] = "";
        // An index without a record leaves the name empty, so the field is cleared and keeps no
        // name from before.
        if (c != nullptr) cfgTextGet(name, sizeof(name), c->name, CFG_NAME_LEN);
        editPut(row, name, sizeof(name));
    }
    if (event == OSD_EV_OKAY) {
        if (c != nullptr && commitEdited(d, row)) {
            char text[CFG_NAME_LEN] = "";
            // Takes at most 16 characters and the terminator.
            editGet(row, text, 17);
            // The whole field is zeroed first, or a shorter name would leave the tail of the old
            // one behind it in the record.
            memset(c->name, 0, sizeof(c->name));
            memcpy(c->name, text, strlen(text));
        }
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, editText);
}

int inConfigConStatus(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgConRecord* c = conOf(d, row->index);
    auto* v = static_cast<OsdOptionState*>(row->data);
    uint32_t bit = static_cast<uint32_t>(row->bit);
    if (isLoad(event)) {
        // The option holds the row's bit itself or 0, not 1 or 0. Okay tests only for non-zero.
        v->value = c != nullptr && (uint32_t(c->flags) & bit) != 0 ? bit : 0;
        v->changed = 0;
    }
    if (event == OSD_EV_OKAY) {
        // The virtual row shows the kind of the CON but is not stored, so an edit cannot turn a
        // real CON into a virtual one.
        if (c != nullptr && row->id != ROW_VIRTUAL && commitEdited(d, row))
            c->flags = (uint32_t(c->flags) & ~bit) | (v->value != 0 ? bit : 0);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inOption);
}

int inConfigConCpuColor(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgConRecord* c = conOf(d, row->index);
    // One handler serves both colour rows: a row entry with a non-zero bit field is the background
    // and works on the upper half of the word.
    int shift = row->bit != 0 ? 16 : 0;
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        // Five bits can hold up to 31, but the names end at 16, so a stored 20 is shown as entry
        // 16. The record keeps its 20 unless the user edits the row.
        int sel = c != nullptr ? static_cast<int>(uint32_t(c->colour) >> shift & 0x1F) : 0;
        chooserFill(row, c != nullptr ? inConfigConCpuColorPrint : nullptr, c != nullptr ? 17 : 0,
                    sel > 16 ? 16 : sel);
    }
    if (event == OSD_EV_OKAY) {
        if (c != nullptr && commitEdited(d, row)) {
            // Keeps the colour of the other row. Choosing background 3 with 0x00050002 stored
            // leaves 2 and gives 0x00030002.
            uint32_t other = uint32_t(c->colour) & (shift != 0 ? 0x1Fu : 0x1F0000u);
            c->colour = other | static_cast<uint32_t>(chooserValue(row)) << shift;
        }
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inListLine);
}

int inConfigConFixColor(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgConRecord* c = conOf(d, row->index);
    // The mask keeps the selection within the eight entries whatever the record holds.
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL)
        chooserFill(row, c != nullptr ? inConfigConFixColorPrint : nullptr, c != nullptr ? 8 : 0,
                    c != nullptr ? static_cast<int>(uint32_t(c->fixedColour) & 7) : 0);
    if (event == OSD_EV_OKAY) {
        // The mark stays set here as well, for the merge in actOkay.
        if (c != nullptr && commitEdited(d, row)) c->fixedColour = static_cast<uint32_t>(chooserValue(row));
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inListLine);
}

int inConfigConCpuColorPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    // An empty entry gives -1, which prints as blanks. The same range test keeps the name table
    // from being read outside its bounds.
    int v = (lstEntries(listOf(row))[index] & LST_RECORD) - 1;
    char text[16];
    snprintf(text, sizeof(text), "%-6s", v >= 0 && v <= 16 ? conColorNames[v] : "");
    chooserColor(d, row, index);
    return scrPrintAt(d, row->row, row->column, text);
}
int inConfigConFixColorPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    int v = (lstEntries(listOf(row))[index] & LST_RECORD) - 1;
    char text[8];
    snprintf(text, sizeof(text), "%-3s", v >= 0 && v <= 7 ? conFixNames[v] : "");
    chooserColor(d, row, index);
    return scrPrintAt(d, row->row, row->column, text);
}

// ---------------------------------------------------------------------------
// Extender lists.
// ---------------------------------------------------------------------------
namespace {

// Console-side extenders: HID-CON, USB-CON embedded and standalone,
// Universal-CON or Cascade-CON input on channel 1, a console video output
// on channel 1.
constexpr uint32_t CON_EXT_TYPES = 0x100F2u;

// Gives the shared extender list code pointers into the edited record, so a moved extender changes
// cfgEdit and not the live record. Without a record it returns the default slots.
EdListSlots conSlots(ScrDisplay* d, int n) {
    EdListSlots s;
    CfgConRecord* c = conOf(d, n);
    if (c == nullptr) return s;
    s.slot = c->ext;
    s.count = &c->extCount;
    s.owner = n;
    return s;
}

// The last mask selects the extender number within a slot word; actDelete and the sending of
// changes use the same 16 bits.
const EdListKind conExtLists = {ROW_EXT_FREE, ROW_EXT_USED, CON_EXT_TYPES, 0xFFFFu, conSlots};

}  // namespace

int inConfigConExtFreeList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // The free and the used list pass the same description, so both work on the same slots and
    // find each other by row id.
    return edListFreeRow(d, row, event, value, cmd, arg, conExtLists);
}
int inConfigConExtUsedList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return edListUsedRow(d, row, event, value, cmd, arg, conExtLists);
}

// ---------------------------------------------------------------------------
// Buttons.
// ---------------------------------------------------------------------------
namespace {

// The common button: Enter (Cancel also Esc) runs act; event 4 with the
// focus shows the hint; the rest draws.
int button(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, const char* hint,
           bool esc, void (*act)(ScrDisplay*, OsdInputRow*)) {
    if (event == OSD_EV_KEY) {
        // Other keys answer 0 and leave the record alone. The Okay and Cancel scans go on to
        // cmdButton, so a scan does not trigger the button's action.
        if (!keyEnter(cmd, esc)) return 0;
        act(d, row);
        return 1;
    }
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) scrShowMessage(d, 1, hint);
    return cmdButton(d, row, event, value, cmd, arg);
}

// Rows that follow the record being edited.
void setEditIndex(ScrDisplay* d, int n) {
    // Edit and Delete are left out: they stay disabled during the edit and get their index from
    // the list again afterwards.
    for (int id : detailRows) scrSetIndexInputOnID(d, id, n);
    for (int id : extRows) scrSetIndexInputOnID(d, id, n);
    for (int id : accessRows) scrSetIndexInputOnID(d, id, n);
    scrSetIndexInputOnID(d, BTN_CANCEL, n);
    scrSetIndexInputOnID(d, BTN_OKAY, n);
}

void actNew(ScrDisplay* d, uint32_t kind) {
    CfgRecord& e = edit(d);
    // The new record exists only in cfgEdit until Okay sends it. With no free number, or when it
    // cannot be set up, the page stays in browsing mode.
    int n = cfgGetConFree(&e);
    if (n == 0 || cfgConInit(&e, n, kind) == nullptr) return;
    select(d, ROW_LIST, OSD_DISABLED);
    // Done after the list is disabled, since list events point the rows at the selected record,
    // which is not the new one.
    setEditIndex(d, n);
    select(d, ROW_ID, OSD_SELECTED);
    enableRows(d, n, false);
    enterEditing(d, BTN_OKAY);
}
void actReal(ScrDisplay* d, OsdInputRow*) { actNew(d, 0); }
void actVirtual(ScrDisplay* d, OsdInputRow*) { actNew(d, CFG_CON_VIRTUAL); }

void actEdit(ScrDisplay* d, OsdInputRow* row) {
    // The index is the record that loadSelected gave the button; 0 means an empty list and ends
    // here.
    int n = row->index;
    if (conOf(d, n) == nullptr) return;
    select(d, ROW_LIST, OSD_DISABLED);
    select(d, ROW_ID, OSD_SELECTED);
    // An existing record also gets row 4013, which a new one does not.
    enableRows(d, n, true);
    enterEditing(d, BTN_OKAY);
}

void actDelete(ScrDisplay* d, OsdInputRow* row) {
    int n = row->index;
    CfgConRecord* c = conOf(d, n);
    if (c == nullptr) return;
    CfgRecord& e = edit(d);
    for (le32& s : c->ext) {
        // The low 16 bits of a slot hold the extender number, counted from 1, and 0 is an empty
        // slot.
        int x = static_cast<int>(uint32_t(s) & 0xFFFFu);
        if (x == 0) continue;
        s = 0u;
        // The link is stored on both sides, so the extender's owner is cleared together with the
        // slot. A number beyond the extender table has no record there, and only its slot is
        // cleared.
        if (x <= CFG_EXT_MAX) e.ext[x - 1].owner = 0u;
    }
    c->extCount = 0u;
    // The record is only flagged and stays in use until Okay, so Cancel can bring it back.
    c->flags = uint32_t(c->flags) | CON_DELETE;
    // The slots were emptied here without an event to the list's widget, so the row has to be
    // marked by hand.
    if (OsdInputRow* used = scrGetInputOnID(d, ROW_EXT_USED)) commitMark(d, used);
    scrShowMessage(d, 4, "To delete this CON device press the Okay button.");
    select(d, ROW_LIST, OSD_DISABLED);
    enterEditing(d, BTN_CANCEL);
    for (int id : extRows) scrSetIndexInputOnID(d, id, n);
    // The focus waits on Cancel, so a second Enter by habit discards the deletion; the user has to
    // move to Okay to confirm it.
    select(d, BTN_CANCEL, OSD_SELECTED);
}

void actCancel(ScrDisplay* d, OsdInputRow*) {
    // Restores the complete record, which also drops a new CON, a delete flag and the owners
    // cleared in the extender records. It comes before leaveEditing because the list is then
    // loaded from cfgEdit.
    memcpy(static_cast<void*>(&edit(d)), &cfgData, sizeof(CfgRecord));
    leaveEditing(d, true);
    scrClearMessage(d);
}

// Okay on record n: the changed rows stored into cfgEdit; then the record
// that goes out is built on the live one: a new record goes whole, an
// existing one as it is live with the changed rows, the moved lock bits and
// (when the user changed them) the extender slots of the edit applied.
void actOkay(ScrDisplay* d, OsdInputRow* row) {
    int n = row->index;
    CfgConRecord* c = conOf(d, n);
    if (c != nullptr) {
        // Runs first so that the checks below see the typed values, above all the new ID, and not
        // those from before the edit.
        for (int id : detailRows) scrOkayInputOnID(d, id, n);
        // A reference into cfgData, not a copy: it is the base of the merge and later the side the
        // extender slots are compared with.
        const CfgConRecord& live = cfgData.con[n - 1];
        uint32_t flags = uint32_t(c->flags);
        bool deleting = (flags & CON_DELETE) != 0;
        // Delete takes precedence, so a record carrying both flags is cleared and not created.
        bool created = !deleting && (flags & CON_NEW) != 0;
        // The ID must be free in both records: cfgEdit holds what this page knows, cfgData what
        // other channels have stored since. A deletion needs no valid ID. On a clash the page
        // stays in editing mode with the marks kept, so the user can correct the number.
        if (!deleting && (cfgConIDValid(&edit(d), n, uint32_t(c->id)) == 0 ||
                          cfgConIDValid(&cfgData, n, uint32_t(c->id)) == 0)) {
            scrShowMessage(d, 2, "Existing ID. Please change ...");
            return;
        }
        // The record was taken (New) or removed (Edit) by another channel
        // since the page loaded it: never overwrite the live record.
        bool liveUsed = (uint32_t(live.flags) & CON_USED) != 0;
        // A deletion is exempt: if the live record is already gone, clearing it again gives the
        // same result.
        if ((created && liveUsed) || (!created && !deleting && !liveUsed)) {
            scrShowMessage(d, 2, "CON device changed meanwhile. Please try again ...");
            // The whole edit record is taken from the live one before the page returns to
            // browsing, so the list shows the state that caused the conflict.
            memcpy(static_cast<void*>(&edit(d)), &cfgData, sizeof(CfgRecord));
            leaveEditing(d, false);
            scrUpdateInputOnID(d, ROW_LIST, sub(d), OSD_SELECTED);
            return;
        }
        if (deleting) {
            // An all-zero record no longer has the used flag, so sending it is what deletes the
            // CON.
            memset(static_cast<void*>(c), 0, sizeof(*c));
            OsdInputRow* list = scrGetInputOnID(d, ROW_LIST);
            // The list was disabled during the edit, so its selection is still the entry of the
            // record being deleted.
            if (list != nullptr) scrRemoveItemInputOnID(d, ROW_LIST, static_cast<int>(listOf(list)->selected));
            scrClearMessage(d);
        } else if (created) {
            // The flag belongs to the editing only; the record goes out as an ordinary used one.
            c->flags = flags & ~CON_NEW;
            scrInsertItemInputOnID(d, ROW_LIST, 999, n);
        } else {
            // If only the name was edited while another channel raised the priority from 10 to 20,
            // the result has the new name and priority 20. Sending *c directly would put the 10
            // back.
            CfgConRecord out = live;
            for (int id : detailRows) {
                OsdInputRow* r = scrGetInputOnID(d, id);
                if (r != nullptr && commitEdited(d, r)) applyRow(r, *c, out);
            }
            accessApply(c->cLock, c->vLock, out.cLock, out.vLock);
            OsdInputRow* used = scrGetInputOnID(d, ROW_EXT_USED);
            if (used != nullptr && commitEdited(d, used)) {
                // Slots and count are taken together, otherwise the count would not match the
                // slots.
                memcpy(out.ext, c->ext, sizeof(out.ext));
                out.extCount = c->extCount;
            }
            *c = out;
        }
        sendCon(n, *c);
        // Compares extender numbers slot by slot with the live record. If the used list was not
        // edited, the merge has just copied the live slots into c, and there is no difference to
        // send.
        edListSendChanges(live.ext, c->ext, 0xFFFFu);
        scrShowMessage(d, 1, "Updating configuration...");
    }
    for (int id : detailRows) {
        // The marks may go only now, after the merge has read them; left set, they would make the
        // next Okay apply these rows to another record.
        OsdInputRow* r = scrGetInputOnID(d, id);
        if (r != nullptr) commitClear(d, r);
    }
    if (OsdInputRow* used = scrGetInputOnID(d, ROW_EXT_USED)) commitClear(d, used);
    scrFlags(d).fetch_and(~SCR_EDITED);
    leaveEditing(d, false);
}

}  // namespace

int cmdConfigConReal(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return button(d, row, event, value, cmd, arg, "Create a real CON device ...", false, actReal);
}
int cmdConfigConVirtual(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return button(d, row, event, value, cmd, arg, "Create a virtual CON device ...", false, actVirtual);
}
int cmdConfigConEdit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // An index of 0 means that the list has no selected record, so there is nothing to edit.
    // Delete follows the same rule.
    if (event == OSD_EV_SHOW) row->state = row->index != 0 ? OSD_ENABLED : OSD_DISABLED;
    return button(d, row, event, value, cmd, arg, "Modify the selected CON device ...", false, actEdit);
}
int cmdConfigConDelete(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event == OSD_EV_SHOW) row->state = row->index != 0 ? OSD_ENABLED : OSD_DISABLED;
    return button(d, row, event, value, cmd, arg, "Delete the selected CON device ...", false, actDelete);
}
int cmdConfigConCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // The one button here that also takes Esc.
    return button(d, row, event, value, cmd, arg, "Discard your changes ...", true, actCancel);
}
int cmdConfigConOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // Esc is not accepted, so leaving by that key cannot store anything.
    return button(d, row, event, value, cmd, arg, "Save your changes ...", false, actOkay);
}
