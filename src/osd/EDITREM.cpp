// EDITREM: the remote access editor's rows and buttons.
//
// The page edits cfgEdit. Okay of a record that exists takes the live record
// from cfgData first and stores over it only the rows the user changed, so a
// change made meanwhile through another channel is kept and a stored value
// that a row cannot hold stays as it is. A record made by New has no live
// form: all its rows are stored (the shown sizes limited), and it goes out
// only while its slot is still free in cfgData.
#include "EDITREM.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BIN.h"
#include "BUTTON.h"
#include "CFG.h"
#include "COMMIT.h"
#include "KEY.h"
#include "OSD.h"
#include "PAGE.h"
#include "SCR.h"

namespace {

// Marks in a record's flags word. Used decides whether a slot appears in the list. New and delete
// are pending marks that Okay reads from the working copy to choose between storing, inserting and
// erasing.
constexpr uint32_t REM_USED = 0x80000000;
constexpr uint32_t REM_NEW = 0x40000000;
constexpr uint32_t REM_DELETE = 0x20000000;

// The New buttons (4101 to 4105) and Edit to Okay (4111 to 4114) are walked as number ranges by
// the loops below, so their IDs must stay consecutive and in this order.
constexpr int ROW_LIST = 4001, ROW_ID = 4011, ROW_NAME = 4012, ROW_PASSWORD = 4014, ROW_REPEAT = 4015;
constexpr int ROW_NEW_FIRST = 4101, ROW_NEW_LAST = 4105;
constexpr int ROW_EDIT = 4111, ROW_DELETE = 4112, ROW_CANCEL = 4113, ROW_OKAY = 4114;
constexpr int ROW_FIND = 4201, OUT_TYPE = 3001;
// The detail rows in commit order (the ID first, never stored).
constexpr int remRows[] = {4011, 4012, 4013, 4014, 4015, 4021, 4022, 4023, 4024, 4025, 4026,
                           4027, 4028, 4031, 4032, 4033, 4034, 4041, 4042};
// Indexed by the record's type word. The New buttons store 1 to 5; 0 and values above 5 are shown
// as "---".
constexpr const char* remTypes[] = {"---", "SSH", "RDP", "RFX", "VNC", "WEB"};

// Set by Okay of a record made by New for its own scan: every row stores.
bool remAll = false;

// The working copy: the display's own one if it has one, else the shared cfgEdit. Rows and buttons
// must go through here so that they all change the same copy.
CfgRecord& edit(ScrDisplay* d) { return d->edit != nullptr ? *d->edit : cfgEdit; }
// Records are numbered from 1. 0 stands for no selection and gives null, as does a number above
// CFG_REM_MAX, so callers have to handle null before they touch a field.
CfgRemRecord* rem(ScrDisplay* d, int k) {
    return k >= 1 && k <= CFG_REM_MAX ? &edit(d).rem[k - 1] : nullptr;
}
int sub(ScrDisplay* d) { return d->pageCopy.subPage; }

// The events on which a row takes its text from the working copy again; whatever was typed in the
// row is replaced.
bool isLoad(int event) { return event == OSD_EV_SHOW || event == OSD_EV_REDRAW || event == OSD_EV_CANCEL; }
// Gives the key code in cmd[2], or 0 if the event is no plain key. Bit 7 of the first byte is
// ignored, so 0x04 and 0x84 both pass, while a nonzero second byte is refused.
int enterKey(int event, const uint8_t* cmd) {
    if (event != OSD_EV_KEY || cmd == nullptr || (cmd[0] & 0x7F) != 4 || cmd[1] != 0) return 0;
    return cmd[2];
}
bool isEnter(int event, const uint8_t* cmd) {
    int u = enterKey(event, cmd);
    return u == KEY_ENTER || u == KEY_PAD_ENTER;
}

// A row's state with its redraw.
void state(ScrDisplay* d, int id, int s) { scrSelectInputOnID(d, id, sub(d), s); }
void okayRow(ScrDisplay* d, int id) { d->inOkay = scrGetInputOnID(d, id); }

// The row stores on this Okay: changed by the user, or every row of a new
// record.
bool take(ScrDisplay* d, const OsdInputRow* row) { return commitTake(d, row) || remAll; }

// ---------------------------------------------------------------------------
// Fields.
// ---------------------------------------------------------------------------
void putText(OsdInputRow* row, const uint8_t* stored, size_t size) {
    // The zeroed buffer and the limit of 39 bytes keep the text terminated even if the stored
    // field is full. Without a record the row becomes empty.
    char text[40] = {};
    if (stored != nullptr) memcpy(text, stored, size < sizeof(text) - 1 ? size : sizeof(text) - 1);
    editPut(row, text, sizeof(text));
}

// A text row over a zero-terminated field of size bytes, at most max
// characters.
int textRow(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, size_t offset, size_t size,
            size_t max) {
    CfgRemRecord* r = rem(d, row->index);
    uint8_t* field = r != nullptr ? reinterpret_cast<uint8_t*>(r) + offset : nullptr;
    if (isLoad(event)) putText(row, field, size);
    if (event == OSD_EV_OKAY) {
        if (field != nullptr && take(d, row)) {
            char text[40];
            // Room for max characters and the terminator: a name row with max 16 asks for 17
            // bytes, the domain row with 32 asks for 33.
            editGet(row, text, max + 1 < sizeof(text) ? max + 1 : sizeof(text));
            // The whole field is cleared first, so a shorter text leaves no tail of the old one
            // and the rest of the field goes out as zeros. The field must be larger than max to
            // stay terminated.
            memset(field, 0, size);
            memcpy(field, text, strlen(text));
        }
        commitWidget(d, row, event, value, cmd, arg, editText);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, editText);
}

// A number row over one word: shown "%i" (octets "%03i"); on Okay the text
// read as a decimal number (none reads 0), limited to lo..hi, stored and
// shown again.
int numRow(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, le32* word, int lo, int hi,
           const char* fmt) {
    char text[16];
    if (isLoad(event)) {
        // Without a record the row shows 0, which is "000" for an address octet.
        snprintf(text, sizeof(text), fmt, word != nullptr ? static_cast<int32_t>(uint32_t(*word)) : 0);
        editPut(row, text, sizeof(text));
    }
    if (event == OSD_EV_OKAY) {
        if (word != nullptr && take(d, row)) {
            editGet(row, text, sizeof(text));
            // Text without digits reads 0 and is then limited as well: an emptied width stores
            // 640, and 5000 stores 1920. A number too large for long comes back as its largest
            // value and ends at hi.
            long v = strtol(text, nullptr, 10);
            v = v < lo ? lo : v > hi ? hi : v;
            *word = static_cast<uint32_t>(v);
            // The row shows what was really stored: an octet typed as 300 turns into 255, and 7
            // into 007. Rows that are not stored keep their text, even if the value lies outside
            // lo..hi.
            snprintf(text, sizeof(text), fmt, static_cast<int>(v));
            editPut(row, text, sizeof(text));
        }
        commitWidget(d, row, event, value, cmd, arg, editText);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, editText);
}

// A Y/N row over the row's bit of a word.
int optRow(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, le32* word) {
    auto* o = static_cast<OsdOptionState*>(row->data);
    uint32_t bit = static_cast<uint32_t>(row->bit);
    // The option holds the bit itself or 0, not 1 or 0.
    if (isLoad(event)) o->value = word != nullptr && (uint32_t(*word) & bit) != 0 ? bit : 0;
    if (event == OSD_EV_OKAY) {
        // Only the row's own bit changes, so several rows can share one word and store one after
        // the other. With word 5, bit 4 and the option off, the result is 1.
        if (word != nullptr && take(d, row)) *word = (uint32_t(*word) & ~bit) | (o->value != 0 ? bit : 0);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inOption);
}

// ---------------------------------------------------------------------------
// The list and the selection rule.
// ---------------------------------------------------------------------------
OsdListState* listOf(OsdInputRow* row) { return static_cast<OsdListState*>(row->data); }

// Gives the record number behind the selected entry, with the mark bit masked off. An empty list
// gives 0, which remLoad passes on to blank the detail rows.
int listSelected(OsdInputRow* row) {
    OsdListState* l = listOf(row);
    if (l->count == 0 || l->selected >= l->count) return 0;
    return lstEntries(l)[l->selected] & LST_RECORD;
}

// Clears the complete list data, entries included, so listFill has to follow. Direction, key and
// search mode come from the user's list preferences and then hold until the next set-up.
void listSetUp(ScrDisplay* d, OsdInputRow* row) {
    OsdListState* l = listOf(row);
    memset(static_cast<void*>(l), 0, static_cast<size_t>(row->dataSize));
    l->flags = LST_MARK | ((d->listPrefs & LST_PREF_PREFIX) != 0 ? LST_PREFIX : 0);
    l->direction = (d->listPrefs & LST_PREF_DESCENDING) != 0 ? LST_DESCENDING : LST_ASCENDING;
    l->key = (d->listPrefs & LST_PREF_BY_ID) != 0 ? LST_BY_ID : LST_BY_NAME;
    l->print = inConfigRemListPrint;
    scrSetTextMenuOnID(d, 2009, (d->listPrefs & LST_PREF_PREFIX) != 0 ? "Contain" : "Compare");
}

// Collects the used slots without gaps: with slots 2 and 5 in use the entries are 2, 5, 0, 0 and
// so on, and count is 2. The selection goes back to the top.
void listFill(ScrDisplay* d, OsdInputRow* row) {
    OsdListState* l = listOf(row);
    uint16_t* e = lstEntries(l);
    int n = 0;
    for (int k = 1; k <= CFG_REM_MAX; ++k)
        if ((uint32_t(edit(d).rem[k - 1].flags) & REM_USED) != 0) e[n++] = static_cast<uint16_t>(k);
    for (int i = n; i < CFG_REM_MAX; ++i) e[i] = 0;
    l->count = static_cast<uint32_t>(n);
    lstSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_REM, &edit(d));
    l->selected = l->top = 0;
    // Marked only after sorting, because the mark belongs to the entry that ends up first, and
    // that is the selected one.
    if (n > 0) e[0] |= LST_MARKED;
}

// The selected record k into the detail rows and the buttons.
void remLoad(ScrDisplay* d, int k) {
    // Each row finds its record through its index, so handing out k is what ties the page to the
    // selection. Edit and Delete derive their state from it, and Okay later takes the record to
    // store from it.
    for (int id : remRows) scrSetIndexInputOnID(d, id, k);
    scrSetIndexOutputOnID(d, OUT_TYPE, k);
    if (OsdOutputRow* o = scrGetOutputOnID(d, OUT_TYPE)) outConfigRemType(d, o, OSD_EV_SHOW, sub(d));
    for (int id = ROW_EDIT; id <= ROW_OKAY; ++id) scrSetIndexInputOnID(d, id, k);
    // Creating needs a free slot in the working copy; cfgGetRemFree gives 0 if there is none, and
    // then all New buttons are disabled.
    int s = cfgGetRemFree(&edit(d)) != 0 ? OSD_ENABLED : OSD_DISABLED;
    for (int id = ROW_NEW_FIRST; id <= ROW_NEW_LAST; ++id) state(d, id, s);
}

// ---------------------------------------------------------------------------
// Modes.
// ---------------------------------------------------------------------------
void editMode(ScrDisplay* d, int k) {
    // The number is handed out again here because after New the list still stands on another
    // record, so its selection cannot supply k.
    for (int id : remRows) scrSetIndexInputOnID(d, id, k);
    scrSetIndexOutputOnID(d, OUT_TYPE, k);
    if (OsdOutputRow* o = scrGetOutputOnID(d, OUT_TYPE)) outConfigRemType(d, o, OSD_EV_SHOW, sub(d));
    scrSetIndexInputOnID(d, ROW_CANCEL, k);
    scrSetIndexInputOnID(d, ROW_OKAY, k);
    state(d, ROW_NAME, OSD_SELECTED);
    // A disabled list no longer loads its selection into the detail rows (see inConfigRemList), so
    // record k stays in them until browseMode.
    state(d, ROW_LIST, OSD_DISABLED);
    // The ID stays locked because it is the slot number; the name already has the focus from
    // above.
    for (int id : remRows)
        if (id != ROW_ID && id != ROW_NAME) state(d, id, OSD_ENABLED);
    for (int id = ROW_NEW_FIRST; id <= ROW_NEW_LAST; ++id) state(d, id, OSD_DISABLED);
    state(d, ROW_EDIT, OSD_DISABLED);
    state(d, ROW_DELETE, OSD_DISABLED);
    state(d, ROW_CANCEL, OSD_ENABLED);
    state(d, ROW_OKAY, OSD_ENABLED);
    keySortListDisable(d);
    state(d, ROW_FIND, OSD_DISABLED);
    okayRow(d, ROW_OKAY);
}

// Back to browsing; the list takes the focus with the event (4 or 3), which
// reloads the detail rows and the buttons by the selection rule.
void browseMode(ScrDisplay* d, int event) {
    for (int id : remRows)
        if (id != ROW_ID) scrSetStatusInputOnID(d, id, OSD_DISABLED);
    scrSetStatusInputOnID(d, ROW_CANCEL, OSD_DISABLED);
    scrSetStatusInputOnID(d, ROW_OKAY, OSD_DISABLED);
    keySortListEnable(d);
    state(d, ROW_FIND, OSD_ENABLED);
    okayRow(d, ROW_EDIT);
    // Okay passes REFRESH after it has changed the list in place. Any other event takes the plain
    // selection. Both must come after the working copy is settled, since the detail rows are
    // reloaded from it.
    if (event == OSD_EV_REFRESH) scrRefreshInputOnID(d, ROW_LIST, sub(d), OSD_SELECTED);
    else scrSelectInputOnID(d, ROW_LIST, sub(d), OSD_SELECTED);
    state(d, ROW_CANCEL, OSD_DISABLED);
    state(d, ROW_OKAY, OSD_DISABLED);
}

// A button's hint when it takes the focus.
void hint(ScrDisplay* d, OsdInputRow* row, int event, const char* text) {
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) scrShowMessage(d, 1, text);
}

// Shared by the five New buttons. Enter prepares a free slot in the working copy and opens it for
// editing; the list and cfgData know nothing of it until Okay. Other events go to the plain
// button.
int newButton(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, int type,
              const char* text) {
    hint(d, row, event, text);
    if (!isEnter(event, cmd)) return cmdButton(d, row, event, value, cmd, arg);
    if (row->state == OSD_DISABLED) return 0;
    int k = cfgGetRemFree(&edit(d));
    CfgRemRecord* r = k != 0 ? cfgRemInit(&edit(d), k) : nullptr;
    if (r == nullptr) return 0;
    // Set before editMode, which prints the type from the record.
    r->type = static_cast<uint32_t>(type);
    editMode(d, k);
    return 0;
}

// Queues one record of the working copy as a request. A header of 9 bytes comes first: the frame
// size and the record number, each low byte first, with numbers counted from 0, so record 1 goes
// out as 0. REM_FRAME must cover header and record, and k must be a valid number. After a delete
// the record part is all zeros.
void sendRecord(ScrDisplay* d, int k) {
    uint8_t frame[REM_FRAME];
    frame[0] = BIN_ESC;
    frame[1] = '(';
    frame[2] = 'q';
    frame[3] = REM_FRAME & 0xFF;
    frame[4] = REM_FRAME >> 8;
    frame[5] = static_cast<uint8_t>((k - 1) & 0xFF);
    frame[6] = static_cast<uint8_t>((k - 1) >> 8);
    frame[7] = 1;
    frame[8] = 0;
    memcpy(frame + 9, rem(d, k), sizeof(CfgRemRecord));
    osd1AddRequest(frame, REM_FRAME);
}

}  // namespace

// ---------------------------------------------------------------------------
// The list.
// ---------------------------------------------------------------------------
int inConfigRemListPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    // The index is a position in the list, not a record number. The negative check has to come
    // before the cast to unsigned.
    if (index < 0 || static_cast<uint32_t>(index) >= l->count) return 0;
    uint16_t e = lstEntries(l)[index];
    int k = e & LST_RECORD;
    CfgRemRecord* r = rem(d, k);
    if (r == nullptr) return 0;
    char name[CFG_NAME_LEN + 1] = {};
    memcpy(name, r->name, 16);
    char line[40];
    // The line is always 24 characters wide, so a short name fully covers a longer one printed
    // there before. Record 7 starts with " 00007 ".
    snprintf(line, sizeof(line), " %05i %-16s ", k, name);
    bool focus = row->state == OSD_SELECTED && static_cast<uint32_t>(index) == l->selected;
    // The first match wins: the focused entry, then the marked one, then a disabled list, then the
    // normal colour. The marked entry therefore stays visible while the list is disabled during
    // editing.
    scrSelectColor(d, focus ? 21 : (e & LST_MARKED) != 0 ? 24 : row->state == OSD_DISABLED ? 25 : 23);
    // Scrolling moves the window: with top 5, entry 7 is printed on the third line of the list.
    scrPrintAt(d, row->row + index - static_cast<int>(l->top), row->column, line);
    return 0;
}

int inConfigRemList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdListState* l = listOf(row);
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL) listSetUp(d, row);
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) listFill(d, row);
    // Taken after a refill, which sets the selection to 0, so the comparison below sees only moves
    // made by inListView. Refills themselves are covered by the reload events.
    uint32_t before = l->selected;
    int answer = inListView(d, row, event, value, cmd, arg);
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) scrShowMessage(d, 1, "Select a configuration ...");
    bool reload = event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_REFRESH ||
                  event == OSD_EV_FOCUS || event == OSD_EV_CANCEL || event == OSD_EV_SET_ITEM;
    // While a record is edited the list is disabled and must not load its selection, or the rows
    // would switch to another record under the user's input.
    if (row->state != OSD_DISABLED && (reload || l->selected != before)) remLoad(d, listSelected(row));
    return answer;
}

// ---------------------------------------------------------------------------
// Detail rows.
// ---------------------------------------------------------------------------
int inConfigRemID(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (isLoad(event)) {
        char text[16] = {};
        if (row->index != 0) snprintf(text, sizeof(text), "%i", row->index);
        editPut(row, text, sizeof(text));
    }
    // Answers Okay without storing anything; a record's number is its place in the array.
    if (event == OSD_EV_OKAY) return 1;
    return editText(d, row, event, value, cmd, arg);
}
int inConfigRemName(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return textRow(d, row, event, value, cmd, arg, offsetof(CfgRemRecord, name), CFG_NAME_LEN, 16);
}
int inConfigRemUser(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return textRow(d, row, event, value, cmd, arg, offsetof(CfgRemRecord, user), CFG_NAME_LEN, 16);
}
int inConfigRemDomain(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // The domain field has 36 bytes and takes 32 characters, which leaves room for the terminator.
    return textRow(d, row, event, value, cmd, arg, offsetof(CfgRemRecord, domain), 36, 32);
}

// Password and repeat. The password field keeps the plain text the remote
// host's login needs. The password row stores when either row was changed
// (both hold the same text once Okay compared them); the repeat row stores
// nothing of its own.
int inConfigRemPassword(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgRemRecord* r = rem(d, row->index);
    if (isLoad(event)) putText(row, r != nullptr ? r->password : nullptr, CFG_NAME_LEN);
    if (event == OSD_EV_OKAY) {
        // The repeat row runs through the same handler and leaves here with 1. Only the password
        // row writes, and it looks at both rows, since a change typed in either must count.
        if (row->id == ROW_PASSWORD && r != nullptr) {
            OsdInputRow* repeat = scrGetInputOnID(d, ROW_REPEAT);
            if (remAll || editChanged(row) || (repeat != nullptr && editChanged(repeat))) {
                char text[CFG_NAME_LEN];
                editGet(row, text, 17);
                memset(r->password, 0, CFG_NAME_LEN);
                memcpy(r->password, text, strlen(text));
            }
        }
        return 1;
    }
    return editSecret(d, row, event, value, cmd, arg);
}

int inConfigRemAddress(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgRemRecord* r = rem(d, row->index);
    // Here the row's bit is the octet number, not a mask. The & 3 keeps it within the four words
    // of the address, one word for each octet.
    return numRow(d, row, event, value, cmd, arg, r != nullptr ? &r->ip[row->bit & 3] : nullptr, 0, 255, "%03i");
}
int inConfigRemPort(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgRemRecord* r = rem(d, row->index);
    return numRow(d, row, event, value, cmd, arg, r != nullptr ? &r->port : nullptr, 0, 65535, "%i");
}
int inConfigRemWidth(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgRemRecord* r = rem(d, row->index);
    // The limits act only when the row is stored: an existing record with a width outside 640 to
    // 1920 shows and keeps it until the user changes this row.
    return numRow(d, row, event, value, cmd, arg, r != nullptr ? &r->width : nullptr, 640, 1920, "%i");
}
int inConfigRemHeight(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgRemRecord* r = rem(d, row->index);
    return numRow(d, row, event, value, cmd, arg, r != nullptr ? &r->height : nullptr, 480, 1080, "%i");
}
int inConfigRemTime(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgRemRecord* r = rem(d, row->index);
    return numRow(d, row, event, value, cmd, arg, r != nullptr ? &r->autoClose : nullptr, 0, 999, "%i");
}
int inConfigRemStatus(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgRemRecord* r = rem(d, row->index);
    // This word also carries the used, new and delete marks, which is why optRow must leave the
    // other bits alone.
    return optRow(d, row, event, value, cmd, arg, r != nullptr ? &r->flags : nullptr);
}
int inConfigRemOption(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgRemRecord* r = rem(d, row->index);
    return optRow(d, row, event, value, cmd, arg, r != nullptr ? &r->options : nullptr);
}

int outConfigRemType(ScrDisplay* d, OsdOutputRow* row, int, int) {
    CfgRemRecord* r = rem(d, row->index);
    uint32_t t = r != nullptr ? uint32_t(r->type) : 0;
    char text[8];
    // The type is checked before it is used as an index. The padding to 4 characters overwrites
    // the text printed before.
    snprintf(text, sizeof(text), "%-4s", remTypes[t <= 5 ? t : 0]);
    scrSelectColor(d, 34);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}

// ---------------------------------------------------------------------------
// Buttons.
// ---------------------------------------------------------------------------
int cmdConfigRemSSH(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return newButton(d, row, event, value, cmd, arg, 1, "Create a new SSH configuration ...");
}
int cmdConfigRemRDP(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return newButton(d, row, event, value, cmd, arg, 2, "Create a new RDP configuration ...");
}
int cmdConfigRemRFX(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return newButton(d, row, event, value, cmd, arg, 3, "Create a new RFX configuration ...");
}
int cmdConfigRemVNC(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return newButton(d, row, event, value, cmd, arg, 4, "Create a new VNC configuration ...");
}
int cmdConfigRemWEB(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return newButton(d, row, event, value, cmd, arg, 5, "Create a new WEB configuration ...");
}

int cmdConfigRemEdit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // The index comes from remLoad; 0 means an empty list, and then there is nothing to edit.
    if (event == OSD_EV_SHOW) row->state = row->index != 0 ? OSD_ENABLED : OSD_DISABLED;
    hint(d, row, event, "Modify the selected configuration ...");
    if (!isEnter(event, cmd)) return cmdButton(d, row, event, value, cmd, arg);
    if (row->index == 0 || row->state == OSD_DISABLED) return 0;
    editMode(d, row->index);
    return 0;
}

int cmdConfigRemDelete(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event == OSD_EV_SHOW) row->state = row->index != 0 ? OSD_ENABLED : OSD_DISABLED;
    hint(d, row, event, "Delete the selected configuration ...");
    if (!isEnter(event, cmd)) return cmdButton(d, row, event, value, cmd, arg);
    CfgRemRecord* r = rem(d, row->index);
    if (r == nullptr || row->state == OSD_DISABLED) return 0;
    // Only a mark in the working copy. Okay erases the record and sends it; Cancel drops the mark
    // by copying cfgData back.
    r->flags = uint32_t(r->flags) | REM_DELETE;
    scrShowMessage(d, 4, "To delete this configuration press the Okay button.");
    // The focus goes to Cancel, so a second Enter right after Delete discards the deletion; the
    // user has to move to Okay on purpose.
    state(d, ROW_CANCEL, OSD_SELECTED);
    state(d, ROW_LIST, OSD_DISABLED);
    for (int id = ROW_NEW_FIRST; id <= ROW_NEW_LAST; ++id) state(d, id, OSD_DISABLED);
    state(d, ROW_EDIT, OSD_DISABLED);
    state(d, ROW_DELETE, OSD_DISABLED);
    state(d, ROW_OKAY, OSD_ENABLED);
    keySortListDisable(d);
    state(d, ROW_FIND, OSD_DISABLED);
    okayRow(d, ROW_CANCEL);
    return 0;
}

int cmdConfigRemCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    hint(d, row, event, "Discard your changes ...");
    // Escape works like Enter on this button.
    int u = enterKey(event, cmd);
    if (u != KEY_ENTER && u != KEY_PAD_ENTER && u != KEY_ESC) return cmdButton(d, row, event, value, cmd, arg);
    if (row->state == OSD_DISABLED) return 0;
    // The whole configuration is copied back, not just one record. This drops a slot prepared by
    // New as well as a delete mark, and it must precede browseMode, which reloads the rows from
    // this copy. The list needs no removal, because a new record enters it only on Okay.
    memcpy(static_cast<void*>(&edit(d)), &cfgData, sizeof(CfgRecord));
    scrClearMessage(d);
    browseMode(d, OSD_EV_FOCUS);
    scrFlags(d).fetch_and(~SCR_EDITED);
    return 0;
}

int cmdConfigRemOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    hint(d, row, event, "Save your changes ...");
    if (!isEnter(event, cmd)) return cmdButton(d, row, event, value, cmd, arg);
    if (row->state == OSD_DISABLED) return 0;
    int k = row->index;
    CfgRemRecord* r = rem(d, k);
    if (r != nullptr) {
        // Password and repeat compared as typed, trailing blanks included.
        OsdInputRow* p = scrGetInputOnID(d, ROW_PASSWORD);
        OsdInputRow* q = scrGetInputOnID(d, ROW_REPEAT);
        char a[CFG_NAME_LEN] = {}, b[CFG_NAME_LEN] = {};
        // A missing row counts as empty. The lengths are compared first, so memcmp looks only at
        // characters both texts have.
        size_t na = p != nullptr ? editGet(p, a, sizeof(a)) : 0;
        size_t nb = q != nullptr ? editGet(q, b, sizeof(b)) : 0;
        if (na != nb || memcmp(a, b, na) != 0) {
            scrShowMessage(d, 2, "Password and Repeat Password are not identical.");
            // Nothing has been stored yet, and the page stays in edit mode with the typed texts.
            return 1;
        }
        // Read before the record is overwritten with the live one below, since the new and delete
        // marks exist in the working copy and would be lost.
        uint32_t flags = uint32_t(r->flags);
        const CfgRemRecord& live = cfgData.rem[k - 1];
        bool fresh = (flags & REM_NEW) != 0;
        // A new record needs a live slot whose flags are all 0; an existing one needs its used bit
        // still set. If New chose slot 4 and slot 4 has since been filled in cfgData, the edit is
        // dropped. A deletion skips this check.
        if ((flags & REM_DELETE) == 0 && (fresh ? uint32_t(live.flags) != 0 : (uint32_t(live.flags) & REM_USED) == 0)) {
            // The slot was taken, or the record deleted, through another
            // channel since the page loaded it: nothing is overwritten.
            memcpy(static_cast<void*>(&edit(d)), &cfgData, sizeof(CfgRecord));
            browseMode(d, OSD_EV_TICK);
            OsdInputRow* list = scrGetInputOnID(d, ROW_LIST);
            if (list != nullptr) scrUpdateInputOnID(d, ROW_LIST, sub(d), list->state);
            scrShowMessage(d, 2, "Configuration changed meanwhile, list reloaded ...");
            scrFlags(d).fetch_and(~SCR_EDITED);
            return 0;
        }
        if ((flags & REM_DELETE) != 0) {
            // Zero flags also clear the used bit, so the slot counts as free in the working copy
            // from here on.
            memset(static_cast<void*>(r), 0, sizeof(CfgRemRecord));
            // The list was disabled since Delete was pressed, so its selected item is still the
            // deleted record.
            scrRemoveItemInputOnID(d, ROW_LIST, scrGetItemInputOnID(d, ROW_LIST));
            scrClearMessage(d);
        } else {
            // The live record is the base and the changed rows go on top. If the port was changed
            // elsewhere while the user changed only the name, both changes survive.
            if (!fresh) memcpy(static_cast<void*>(r), &live, sizeof(CfgRemRecord));
            // The flag is shared by every row handler, so it may be set only during this scan.
            // Left on, the next Okay would store untouched rows over the live values.
            remAll = fresh;
            for (int id : remRows) scrOkayInputOnID(d, id, k);
            remAll = false;
            if (fresh) {
                // Cleared after the rows have stored and before sending, so the request carries a
                // normal record and a later Edit does not take it for a new one.
                r->flags = uint32_t(r->flags) & ~REM_NEW;
                scrInsertItemInputOnID(d, ROW_LIST, 999, k);
            }
        }
        // Sends the finished working copy, for a store and a deletion alike; cfgData itself is not
        // written here.
        sendRecord(d, k);
        scrShowMessage(d, 1, "Updating configuration...");
    }
    // REFRESH reloads the detail rows but does not refill the list, so the insertion or removal
    // made above stays in place. With no valid record, control comes straight here and nothing is
    // sent.
    browseMode(d, OSD_EV_REFRESH);
    scrFlags(d).fetch_and(~SCR_EDITED);
    return 0;
}
