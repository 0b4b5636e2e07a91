// EDITUSER: the user editor's rows. Browsing shows the selected record of
// cfgEdit; New and Edit enable the rows the record's kind allows; Delete
// marks the record; Okay commits and sends one '( N' frame.
#include "EDITUSER.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BIN.h"
#include "ACCESS.h"
#include "BUTTON.h"
#include "CFG.h"
#include "COMMIT.h"
#include "KEY.h"
#include "OSD.h"
#include "SCR.h"

namespace {

// Masks over a record's flags word: these three follow its state through editing, the next three
// give its kind. They are unsigned because bit 31 does not fit a positive int.
constexpr uint32_t USR_USED = 0x80000000, USR_NEW = 0x40000000, USR_DELETE = 0x20000000;
constexpr uint32_t USR_GROUP = 0x10000, USR_AD = 0x20000, USR_AD_LOCKED = 0x40000;
// Unlike the masks above, this one is tested in the rights word, so it must not be mixed into
// flags.
constexpr uint32_t USR_LDAP = 0x100;
// The built-in administrator keeps these on every commit; its name is the
// one the factory configuration gives it.
constexpr const char* USR_ADMIN_NAME = "admin";
// usrOkay assigns both words whole to record 1, so other bits set there do not survive a commit.
// GROUP and AD are clear in the flags and 255 leaves USR_LDAP (0x100) clear, so kindOf gives 0 for
// that record.
constexpr uint32_t USR_ADMIN_FLAGS = USR_USED, USR_ADMIN_RIGHTS = 255;
constexpr int USR_ADMIN_PRIO = 999;

// Nine header bytes, then the record as it lies in memory. 317 - 9 leaves 308 bytes for
// CfgUserRecord; if its size changes, the assert stops the build before a frame of another length
// can be sent.
constexpr int USR_FRAME = 9 + static_cast<int>(sizeof(CfgUserRecord));   // 317
static_assert(USR_FRAME == 317);

// Row ids.
constexpr int R_LIST = 4001, R_ID = 4010, R_PRIO = 4011, R_NAME = 4012, R_FULL = 4013, R_PASS = 4014,
              R_REPEAT = 4015, R_GROUP = 4016, R_LOCKED = 4017, R_ADMIN = 4021, R_SUPER = 4022, R_POWER = 4023,
              R_SNMP = 4024, R_AUTO = 4025, R_IS_GROUP = 4026, R_IS_LDAP = 4027, R_IS_AD = 4028;
constexpr int R_FULL_LIST = 4031, R_VIDEO_LIST = 4032, R_NO_LIST = 4033;
// The order of these ids counts. usrEditing disables B_NEW to B_DELETE as one range, usrLoad
// switches B_NEW to B_LDAP_GROUP and gives B_EDIT to B_OKAY their index, so an id inserted between
// them joins those ranges.
constexpr int B_NEW = 4101, B_NEW_GROUP = 4102, B_LDAP = 4103, B_LDAP_GROUP = 4104, B_EDIT = 4105,
              B_DELETE = 4106, B_CANCEL = 4107, B_OKAY = 4108;
constexpr int R_FIND = 4201, O_INFO = 3001, M_FIND = 2009;

// One static buffer for the outgoing frame; each usrSend overwrites the last one.
uint8_t usrFrame[USR_FRAME];
// Nesting depth of the user list's handler: the detail rows load once, at
// the outermost call.
int usrListDepth = 0;

// The page works on the display's own edit copy when it has one, otherwise on the global cfgEdit.
// Handlers should reach the copy through here, or they may change a different one from the rows
// around them.
CfgRecord& edit(ScrDisplay* d) { return d->edit != nullptr ? *d->edit : cfgEdit; }
// Record numbers start at 1 and the array at 0, so k = 1 gives user[0]. 0 stands for no record; it
// and numbers above CFG_USER_MAX give nullptr, which the caller has to test.
CfgUserRecord* userOf(ScrDisplay* d, int k) {
    return k >= 1 && k <= CFG_USER_MAX ? &edit(d).user[k - 1] : nullptr;
}
int sub(ScrDisplay* d) { return d->pageCopy.subPage; }
// The events on which a row fills itself from the record again. Cancel is among them, so abandoned
// input is replaced by what the record holds.
bool isLoad(int event) { return event == OSD_EV_SHOW || event == OSD_EV_REDRAW || event == OSD_EV_CANCEL; }
// The cast is unchecked, so this may only be used on rows whose data block starts with an
// OsdListState.
OsdListState* listOf(OsdInputRow* row) { return static_cast<OsdListState*>(row->data); }

// The record kinds: 0 local user, 1 local group, 2 LDAP user, 3 LDAP
// group, 4 AD user, 5 AD group.
int kindOf(const CfgUserRecord& u) {
    // AD is tested before LDAP, so a record with both bits counts as AD. Flags 0x80030000 hold
    // USED, AD and GROUP and give 4 + 1 = 5; flags 0x80010000 with rights 0x100 give 2 + 1 = 3.
    uint32_t f = u.flags, r = u.rights;
    int group = (f & USR_GROUP) != 0 ? 1 : 0;
    if ((f & USR_AD) != 0) return 4 + group;
    if ((r & USR_LDAP) != 0) return 2 + group;
    return group;
}
// Indexed by the result of kindOf, so the order must follow its 0 to 5.
const char* const usrNameLabel[6] = {"Name            :", "Name            :", "Name            :",
                                     "Name            :", "Name            :", "Name            :"};
// Each label is 17 characters wide, so the label of one kind fully covers that of the record shown
// before.
const char* const usrFullLabel[6] = {"Full Name       :", "Group Info      :", "Login Name      :",
                                     "LDAP OU=/CN=    :", "AD CN=          :", "AD OU=          :"};

// Decides whether a key command presses a button. The first byte must be 4 without its top bit and
// the second 0 before cmd[2] is compared; Esc counts only when esc is set, which Cancel does.
bool keyTaken(int event, const uint8_t* cmd, bool esc) {
    if (event != OSD_EV_KEY || cmd == nullptr || (cmd[0] & 0x7F) != 4 || cmd[1] != 0) return false;
    return cmd[2] == KEY_ENTER || cmd[2] == KEY_PAD_ENTER || (esc && cmd[2] == KEY_ESC);
}

// The first match wins: a marked entry keeps its colour even in a disabled list, and the selected
// entry stands out only while the row itself is selected. An index past count reads no entry and
// counts as unmarked.
void listColor(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    uint16_t e = static_cast<uint32_t>(index) < l->count ? lstEntries(l)[index] : 0;
    if ((e & LST_MARKED) != 0) scrSelectColor(d, 24);
    else if (row->state == OSD_DISABLED) scrSelectColor(d, 25);
    else if (row->state == OSD_SELECTED && static_cast<uint32_t>(index) == l->selected) scrSelectColor(d, 21);
    else scrSelectColor(d, 23);
}

// The screen row of a list entry, -1 when it is outside the view.
int listLine(OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    int line = index - static_cast<int>(l->top);
    int height = row->height > 0 ? row->height : 1;
    return line >= 0 && line < height ? row->row + line : -1;
}

void listSetUp(ScrDisplay* d, OsdInputRow* row, OsdListPrintFn print) {
    OsdListState* l = listOf(row);
    // The whole data block is cleared, count and entries included, so the list has to be filled
    // after this call and not before it.
    memset(static_cast<void*>(l), 0, static_cast<size_t>(row->dataSize));
    l->flags = LST_MARK | LST_NO_BAR | ((d->listPrefs & LST_PREF_PREFIX) != 0 ? LST_PREFIX : 0);
    l->direction = (d->listPrefs & LST_PREF_DESCENDING) != 0 ? LST_DESCENDING : LST_ASCENDING;
    l->key = (d->listPrefs & LST_PREF_BY_ID) != 0 ? LST_BY_ID : LST_BY_NAME;
    l->print = print;
}

// Stops at the first zero byte, after n field bytes or after size - 1 characters, whichever comes
// first, so a field without a terminator is read correctly. size must be at least 1 because the
// closing zero is written in each case.
void textCopy(char* out, size_t size, const uint8_t* field, size_t n) {
    size_t i = 0;
    for (; i < n && i + 1 < size && field[i] != 0; ++i) out[i] = static_cast<char>(field[i]);
    out[i] = 0;
}
// Clearing the field first keeps the tail of a longer old text out of the record and so out of the
// frame. max must not exceed n; if the text fills all n bytes there is no terminator, which
// textCopy allows for.
void textStore(uint8_t* field, size_t n, const char* text, size_t max) {
    memset(field, 0, n);
    size_t len = strlen(text);
    if (len > max) len = max;
    memcpy(field, text, len);
}

// ---------------------------------------------------------------------------
// Row and mode changes.
// ---------------------------------------------------------------------------
void setState(ScrDisplay* d, int id, int state) { scrSelectInputOnID(d, id, sub(d), state); }
// An id without a row on the page is passed over, so a range may be wider than what the page
// holds.
void setStates(ScrDisplay* d, int first, int last, int state) {
    for (int id = first; id <= last; ++id)
        if (scrGetInputOnID(d, id) != nullptr) setState(d, id, state);
}
// inOkay stays as it was when the page has no such row.
void setOkayRow(ScrDisplay* d, int id) {
    if (OsdInputRow* r = scrGetInputOnID(d, id)) d->inOkay = r;
}

// The rows that show record k.
void usrSetIndex(ScrDisplay* d, int k, bool withButtons) {
    // Display-only rows such as R_IS_AD are listed too, since they read their bit from the record
    // at row->index. A new detail row has to be added here, or it goes on showing the former
    // record.
    static const int rows[] = {R_ID,    R_PRIO,  R_NAME,  R_FULL,      R_PASS,       R_REPEAT,  R_GROUP,
                               R_LOCKED, R_ADMIN, R_SUPER, R_POWER,    R_SNMP,       R_AUTO,    R_IS_GROUP,
                               R_IS_LDAP, R_IS_AD, R_FULL_LIST, R_VIDEO_LIST, R_NO_LIST};
    for (int id : rows) scrSetIndexInputOnID(d, id, k);
    scrSetIndexOutputOnID(d, O_INFO, k);
    if (withButtons) {
        for (int id = B_EDIT; id <= B_OKAY; ++id) scrSetIndexInputOnID(d, id, k);
    } else {
        // Edit and Delete keep the record selected in the list, but Cancel and Okay must follow
        // the one on show: a record made by usrNew is not in the list yet, and usrOkay takes its
        // number from the Okay row's index.
        scrSetIndexInputOnID(d, B_CANCEL, k);
        scrSetIndexInputOnID(d, B_OKAY, k);
    }
}

// The selection rule: the detail rows show the selected record; the New
// buttons are enabled while a record is free.
void usrLoad(ScrDisplay* d) {
    OsdInputRow* list = scrGetInputOnID(d, R_LIST);
    if (list == nullptr) return;
    OsdListState* l = listOf(list);
    // The mask takes the record number out of the entry, which can also carry LST_MARKED. An empty
    // list or a selection past its end gives 0.
    int k = l->count > 0 && l->selected < l->count ? lstEntries(l)[l->selected] & LST_RECORD : 0;
    // Without a record the detail rows keep their index, while the buttons below get 0, the value
    // for which Edit and Delete disable themselves on OSD_EV_SHOW.
    if (k != 0) usrSetIndex(d, k, false);
    for (int id = B_EDIT; id <= B_OKAY; ++id) scrSetIndexInputOnID(d, id, k);
    // One answer serves all four New buttons, because each kind takes a slot of the same user
    // table.
    int state = cfgGetUserFree(&edit(d)) != 0 ? OSD_ENABLED : OSD_DISABLED;
    for (int id = B_NEW; id <= B_LDAP_GROUP; ++id) setState(d, id, state);
}

// Editing mode: the buttons but Cancel and Okay, the sort keys and the
// find field off; Okay is the Okay row.
void usrEditing(ScrDisplay* d) {
    // This range holds the four New buttons, Edit and Delete, so no second operation can be
    // started from them while a record is open.
    setStates(d, B_NEW, B_DELETE, OSD_DISABLED);
    setState(d, B_CANCEL, OSD_ENABLED);
    setState(d, B_OKAY, OSD_ENABLED);
    keySortListDisable(d);
    setState(d, R_FIND, OSD_DISABLED);
    setOkayRow(d, B_OKAY);
}

// New and Edit call this only for records without the LDAP bit, so these three rows stay disabled
// for LDAP users and groups.
void enableLists(ScrDisplay* d) {
    for (int id = R_FULL_LIST; id <= R_NO_LIST; ++id) scrRefreshInputOnID(d, id, sub(d), OSD_ENABLED);
}

// Back to browsing (Cancel and Okay): detail rows and Cancel, Okay off,
// sort keys and find on, Edit the Okay row.
void usrBrowsing(ScrDisplay* d) {
    // These ranges cover the detail rows that New and Edit can enable; a row made editable there
    // has to fall inside one of them. The New buttons are not switched back on here: usrLoad does
    // that on the list's next load, if a record is free.
    setStates(d, R_PRIO, R_LOCKED, OSD_DISABLED);
    setStates(d, R_ADMIN, R_AUTO, OSD_DISABLED);
    setStates(d, R_FULL_LIST, R_NO_LIST, OSD_DISABLED);
    setState(d, B_CANCEL, OSD_DISABLED);
    setState(d, B_OKAY, OSD_DISABLED);
    keySortListEnable(d);
    setState(d, R_FIND, OSD_ENABLED);
    setOkayRow(d, B_EDIT);
}

// ---------------------------------------------------------------------------
// Fields.
// ---------------------------------------------------------------------------
// A text row over a field of record k: shown on loads, stored on Okay of a
// changed row (the field cleared first, at most max characters).
int textRow(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, uint8_t* field,
            size_t n, size_t max) {
    if (isLoad(event)) {
        char text[64];
        // A missing record gives an empty text, so the row does not keep that of the record shown
        // before.
        if (field != nullptr) textCopy(text, sizeof(text), field, n);
        else text[0] = 0;
        editPut(row, text, sizeof(text));
    }
    if (event == OSD_EV_OKAY) {
        // commitTake stands first so that it runs whatever the later tests say. arg is the record
        // being committed; a row that shows another record stores nothing.
        if (commitTake(d, row) && field != nullptr && row->index == arg) {
            char text[64];
            editGet(row, text, sizeof(text));
            textStore(field, n, text, max);
        }
        commitWidget(d, row, event, value, cmd, arg, editText);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, editText);
}

// A Y/N row over a bit of a word of record k; display-only rows pass
// store = false.
int optRow(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, le32* word, bool store) {
    auto* o = static_cast<OsdOptionState*>(row->data);
    // row->bit is a mask and not a bit number, so it can be applied to the word as it is.
    uint32_t bit = static_cast<uint32_t>(row->bit);
    if (isLoad(event)) o->value = word != nullptr && (uint32_t(*word) & bit) != 0 ? bit : 0;
    if (event == OSD_EV_OKAY) {
        // Only this row's bit changes: 0x80060000 with mask 0x40000 and the option off becomes
        // 0x80020000. commitTake comes before the store test, so it runs for display-only rows as
        // well.
        if (commitTake(d, row) && store && word != nullptr && row->index == arg)
            *word = (uint32_t(*word) & ~bit) | (o->value != 0 ? bit : 0);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inOption);
}

// ---------------------------------------------------------------------------
// User list.
// ---------------------------------------------------------------------------
int userListPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    int line = listLine(row, index);
    if (line < 0) return 0;
    OsdListState* l = listOf(row);
    int k = static_cast<uint32_t>(index) < l->count ? lstEntries(l)[index] & LST_RECORD : 0;
    const CfgUserRecord* u = userOf(d, k);
    char name[CFG_NAME_LEN + 1] = "";
    if (u != nullptr) textCopy(name, sizeof(name), u->name, sizeof(u->name));
    char text[64];
    // A blank, five digits, a blank, 16 name characters and a blank make 24, which is where the
    // text is cut. Without the cut a longer name would run on past the column; the padding covers
    // a longer name printed there before.
    snprintf(text, sizeof(text), " %05i %-16s ", k, name);
    text[24] = 0;
    listColor(d, row, index);
    scrPrintAt(d, line, row->column, text);
    return 0;
}

void userFill(ScrDisplay* d, OsdInputRow* row) {
    OsdListState* l = listOf(row);
    l->count = 0;
    l->top = l->selected = 0;
    const CfgRecord& r = edit(d);
    // The loop appends without asking for the capacity, so the row's data block has to hold
    // CFG_USER_MAX entries. Records are gathered by number and put in the chosen order by lstSort,
    // which needs the record copy to look at.
    for (int k = 1; k <= CFG_USER_MAX; ++k)
        if ((uint32_t(r.user[k - 1].flags) & USR_USED) != 0) lstEntries(l)[l->count++] = static_cast<uint16_t>(k);
    lstSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_USER, &r);
}

// ---------------------------------------------------------------------------
// Group chooser.
// ---------------------------------------------------------------------------
int groupPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    // Entries in this list are the record number plus one, which leaves 1 free for 'not assigned':
    // entry 8 is group record 7.
    int v = static_cast<uint32_t>(index) < l->count ? lstEntries(l)[index] & LST_RECORD : 0;
    char text[64];
    const CfgUserRecord* g = userOf(d, v - 1);
    if (v >= 2 && g != nullptr) {
        char name[CFG_NAME_LEN + 1];
        textCopy(name, sizeof(name), g->name, sizeof(g->name));
        snprintf(text, sizeof(text), "%05i %-16s", v - 1, name);
    } else {
        snprintf(text, sizeof(text), "%-22s", "not assigned");
    }
    text[22] = 0;
    listColor(d, row, index);
    // The chooser shows a single line, so the entry goes to the row's own position whatever its
    // index is.
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}

void groupFill(ScrDisplay* d, OsdInputRow* row) {
    OsdListState* l = listOf(row);
    memset(static_cast<void*>(l), 0, static_cast<size_t>(row->dataSize));
    l->print = groupPrint;
    // Entered before the record is looked up, so the chooser has a line to show even without one.
    // The memset left selected at 0, which points here until a matching group is found.
    lstEntries(l)[0] = 1;
    l->count = 1;
    const CfgUserRecord* u = userOf(d, row->index);
    if (u == nullptr) return;
    int g = static_cast<int32_t>(uint32_t(u->groupUser));
    // Record 1 is the built-in administrator and no group, so 0, 1 and numbers above the table all
    // end as 'not assigned'.
    if (g < 2 || g > CFG_USER_MAX) g = 0;
    uint32_t f = u->flags;
    int kind = kindOf(*u);
    int cap = lstCapacity(row, 2);
    const CfgRecord& r = edit(d);
    for (int c = 2; c <= CFG_USER_MAX && static_cast<int>(l->count) < cap; ++c) {
        const CfgUserRecord& x = r.user[c - 1];
        uint32_t xf = x.flags, xr = x.rights;
        bool take;
        // Local and LDAP records are offered groups of their own sort. An AD record with
        // USR_AD_LOCKED may pick from the local and AD groups; without that bit it gets just the
        // group it already has, and Edit leaves the group row disabled.
        if (kind >= 4 && (f & USR_AD_LOCKED) != 0) take = (xf & USR_GROUP) != 0 && (xr & USR_LDAP) == 0;
        else if (kind >= 4) take = c == g;
        else if (kind >= 2) take = (xr & USR_LDAP) != 0 && (xf & USR_GROUP) != 0 && (xf & USR_AD) == 0;
        else take = (xr & USR_LDAP) == 0 && (xf & USR_GROUP) != 0 && (xf & USR_AD) == 0;
        if (!take) continue;
        // count is read before the entry is added, so it is the index the entry is about to get.
        // top moves along because only one line is visible.
        if (c == g) l->selected = l->top = l->count;
        lstEntries(l)[l->count++] = static_cast<uint16_t>(c + 1);
    }
}

// ---------------------------------------------------------------------------
// Okay.
// ---------------------------------------------------------------------------
void usrSend(const CfgUserRecord& u, int k) {
    usrFrame[0] = BIN_ESC;
    usrFrame[1] = '(';
    usrFrame[2] = 'N';
    // Low byte first: 317 is 0x013D and goes out as 0x3D, 0x01.
    usrFrame[3] = static_cast<uint8_t>(USR_FRAME & 0xFF);
    usrFrame[4] = static_cast<uint8_t>(USR_FRAME >> 8);
    // The frame counts records from 0, so record 1 is sent as 0, again low byte first.
    usrFrame[5] = static_cast<uint8_t>((k - 1) & 0xFF);
    usrFrame[6] = static_cast<uint8_t>((k - 1) >> 8);
    usrFrame[7] = 1;
    usrFrame[8] = 0;
    // The record goes out byte for byte, so editing marks such as USR_NEW have to be cleared
    // before this call.
    memcpy(usrFrame + 9, &u, sizeof(CfgUserRecord));
    osd1AddRequest(usrFrame, USR_FRAME);
}

// The typed text of a password row and its length.
size_t secretText(ScrDisplay* d, int id, char* out, size_t size) {
    out[0] = 0;
    OsdInputRow* r = scrGetInputOnID(d, id);
    // A page without the row counts as an empty text of length 0.
    return r != nullptr ? editGet(r, out, size) : 0;
}

// Record k of cfgEdit made the live record with the page's changes: the
// access-list bits moved since New or Edit carried over; the changed rows
// follow in the Okay scan.
void usrTakeLive(ScrDisplay* d, int k) {
    CfgUserRecord& e = edit(d).user[k - 1];
    const CfgUserRecord& live = cfgData.user[k - 1];
    // A new record has no live contents to start from, so what usrNew put into it is kept.
    if ((uint32_t(e.flags) & USR_NEW) != 0) return;
    CfgUserRecord rec;
    memcpy(static_cast<void*>(&rec), &live, sizeof(rec));
    // The access bits are merged into a copy of the live record, which then replaces the edited
    // one. Other fields changed in the live record since Edit therefore survive, unless a changed
    // row stores over them afterwards.
    accessApply(e.cLock, e.vLock, rec.cLock, rec.vLock);
    memcpy(static_cast<void*>(&e), &rec, sizeof(rec));
}

int usrOkay(ScrDisplay* d, OsdInputRow* row) {
    int k = row->index;
    CfgUserRecord* e = userOf(d, k);
    if (e != nullptr) {
        char pass[64], repeat[64];
        size_t pl = secretText(d, R_PASS, pass, sizeof(pass));
        size_t rl = secretText(d, R_REPEAT, repeat, sizeof(repeat));
        // Checked before anything is written, so after a mismatch the page is still in editing
        // mode with the record as it was. The lengths come first so that memcmp compares only
        // typed characters.
        if (pl != rl || memcmp(pass, repeat, pl) != 0) {
            scrShowMessage(d, 2, "Password and Repeat Password are not identical.");
            return 1;
        }
        bool deleting = (uint32_t(e->flags) & USR_DELETE) != 0;
        bool created = !deleting && (uint32_t(e->flags) & USR_NEW) != 0;
        // The record was taken (New) or removed (Edit) by another channel
        // since the page loaded it: the live record is never overwritten.
        bool liveUsed = uint32_t(cfgData.user[k - 1].flags) != 0;
        // New needs the live slot to be still empty and Edit needs it to be still in use; a delete
        // goes through in both cases. With New on record 7, a live record 7 with non-zero flags
        // ends here.
        if ((created && liveUsed) || (!created && !deleting && !liveUsed)) {
            // The whole configuration is taken over again, not just record k, so the list shows
            // the live state and the input on this page is given up.
            memcpy(static_cast<void*>(&edit(d)), &cfgData, sizeof(CfgRecord));
            usrBrowsing(d);
            scrFlags(d).fetch_and(~SCR_EDITED);
            scrUpdateInputOnID(d, R_LIST, sub(d), OSD_SELECTED);
            scrSelectInputOnID(d, R_LIST, sub(d), OSD_SELECTED);
            scrShowMessage(d, 2, "User changed meanwhile. Please try again ...");
            return 1;
        }
        if (deleting) {
            // The frame then carries a record of zeros, and with flags 0 userFill no longer lists
            // it.
            memset(static_cast<void*>(e), 0, sizeof(*e));
            scrRemoveItemInputOnID(d, R_LIST, scrGetItemInputOnID(d, R_LIST));
            scrClearMessage(d);
        } else {
            // Has to run before the row scan: it replaces the whole record and would wipe out what
            // the rows have stored.
            usrTakeLive(d, k);
            // R_REPEAT is absent because its text is only compared above and has no field of its
            // own.
            static const int order[] = {R_PRIO, R_NAME, R_FULL, R_PASS, R_GROUP, R_LOCKED,
                                        R_ADMIN, R_SUPER, R_POWER, R_SNMP, R_AUTO};
            for (int id : order) scrOkayInputOnID(d, id, k);
            // Placed after the scan so that these values win over what the rows stored for record
            // 1.
            if (k == 1) {
                textStore(e->name, sizeof(e->name), USR_ADMIN_NAME, CFG_NAME_LEN - 1);
                e->flags = USR_ADMIN_FLAGS;
                e->rights = USR_ADMIN_RIGHTS;
                e->priority = static_cast<uint32_t>(USR_ADMIN_PRIO);
            }
            // Cleared before usrSend, which copies the flags as they stand. The list gets its
            // entry here, because a new record is not listed until it is confirmed.
            if ((uint32_t(e->flags) & USR_NEW) != 0) {
                e->flags = uint32_t(e->flags) & ~USR_NEW;
                scrInsertItemInputOnID(d, R_LIST, 999, k);
            }
        }
        usrSend(*e, k);
        scrShowMessage(d, 1, "Updating configuration...");
    }
    // An Okay row without a record comes straight here, so the page returns to browsing and
    // nothing is sent.
    usrBrowsing(d);
    scrFlags(d).fetch_and(~SCR_EDITED);
    scrRefreshInputOnID(d, R_LIST, sub(d), OSD_SELECTED);
    return 1;
}

// The New buttons: record k made a new user and the kind added.
int usrNew(ScrDisplay* d, uint32_t flags, uint32_t rights) {
    CfgRecord& r = edit(d);
    // The slot is taken in the edit copy only. cfgData keeps it free until the record is
    // confirmed, which is why usrOkay checks the live slot again.
    int k = cfgGetUserFree(&r);
    // With the table full the key still counts as used and the page stays in browsing mode.
    if (k == 0) return 1;
    CfgUserRecord* u = cfgUserInit(&r, k);
    if (u == nullptr) return 1;
    // Added with or, so the bits cfgUserInit has set stay in place.
    u->flags = uint32_t(u->flags) | flags;
    u->rights = uint32_t(u->rights) | rights;
    setState(d, R_LIST, OSD_DISABLED);
    usrSetIndex(d, k, false);
    setState(d, R_PRIO, OSD_SELECTED);
    bool group = (flags & USR_GROUP) != 0, ldap = (rights & USR_LDAP) != 0;
    setState(d, R_NAME, OSD_ENABLED);
    setState(d, R_FULL, OSD_ENABLED);
    if (!group) {
        setState(d, R_PASS, OSD_ENABLED);
        setState(d, R_REPEAT, OSD_ENABLED);
    }
    setState(d, R_GROUP, OSD_ENABLED);
    if (!group) {
        // R_LOCKED is not among them: it belongs to AD users, and none of the New buttons makes
        // one. R_SNMP is added for local users only.
        for (int id : {R_ADMIN, R_SUPER, R_POWER, R_AUTO}) setState(d, id, OSD_ENABLED);
        if (!ldap) setState(d, R_SNMP, OSD_ENABLED);
    }
    if (!ldap) enableLists(d);
    usrEditing(d);
    return 1;
}

// The command handlers send only events other than keys through here; they judge keys themselves
// with keyTaken. The hint appears when the focus event finds the button selected, not when it has
// just lost that state.
int button(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, const char* hint) {
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) scrShowMessage(d, 1, hint);
    return cmdButton(d, row, event, value, cmd, arg);
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows.
// ---------------------------------------------------------------------------
int inConfigUserList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdListState* l = listOf(row);
    // Read before the list view runs, since that call may move the selection and the change is
    // looked for below.
    uint32_t before = l->selected;
    ++usrListDepth;
    int answer;
    switch (event) {
        case OSD_EV_SHOW:
        case OSD_EV_CANCEL:
            listSetUp(d, row, userListPrint);
            scrSetTextMenuOnID(d, M_FIND, (d->listPrefs & LST_PREF_PREFIX) != 0 ? "Contain" : "Compare");
            scrSelectMenuOnID(d, M_FIND, OSD_ENABLED);
            userFill(d, row);
            answer = inListView(d, row, event, value, cmd, arg);
            scrSetItemInputOnID(d, R_LIST, 0);
            break;
        case OSD_EV_TICK:
            userFill(d, row);
            // The entries have just been rebuilt, so the tick is passed on as a refresh to bring
            // the view in line with them.
            answer = inListView(d, row, OSD_EV_REFRESH, value, cmd, arg);
            scrSetItemInputOnID(d, R_LIST, 0);
            break;
        case OSD_EV_FOCUS:
            if (row->state == OSD_SELECTED) scrShowMessage(d, 1, "Select a user/group ...");
            answer = inListView(d, row, event, value, cmd, arg);
            break;
        default: answer = inListView(d, row, event, value, cmd, arg); break;
    }
    // Each case of the switch has to reach this line. A return inside it would leave the depth
    // above 0, and the detail rows would not load again.
    --usrListDepth;
    bool reload = event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_REFRESH ||
                  event == OSD_EV_FOCUS || event == OSD_EV_CANCEL || event == OSD_EV_SET_ITEM ||
                  l->selected != before;
    // A call made while another is running only updates the view; the outermost one loads the
    // details once, after the selection has settled. A moved selection alone is not enough, as the
    // event must also lie between SHOW and SET_ITEM.
    if (usrListDepth == 0 && reload && event >= OSD_EV_SHOW && event <= OSD_EV_SET_ITEM) usrLoad(d);
    return answer;
}

int inConfigUserID(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (isLoad(event)) {
        char text[16] = "";
        // Index 0 means no record and leaves the row blank.
        if (row->index != 0) snprintf(text, sizeof(text), "%i", row->index);
        editPut(row, text, sizeof(text));
    }
    // The number is the record's place in the table and not a field of it, so there is nothing to
    // store.
    if (event == OSD_EV_OKAY) return 1;
    return editText(d, row, event, value, cmd, arg);
}

int inConfigUserPrio(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgUserRecord* u = userOf(d, row->index);
    char text[16] = "";
    if (isLoad(event)) {
        if (u != nullptr) snprintf(text, sizeof(text), "%i", static_cast<int32_t>(uint32_t(u->priority)));
        editPut(row, text, sizeof(text));
    }
    if (event == OSD_EV_OKAY) {
        if (commitTake(d, row) && u != nullptr && row->index == arg) {
            editGet(row, text, sizeof(text));
            long v = strtol(text, nullptr, 10);
            // Limits the value to 0 to 999: 1500 becomes 999, and an empty text, which strtol
            // reads as 0, stays 0. The result is put back into the row so that the screen shows
            // what was stored.
            v = v < 0 ? 0 : v > 999 ? 999 : v;
            u->priority = static_cast<uint32_t>(v);
            snprintf(text, sizeof(text), "%li", v);
            editPut(row, text, sizeof(text));
        }
        commitWidget(d, row, event, value, cmd, arg, editText);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, editText);
}

int inConfigUserName(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgUserRecord* u = userOf(d, row->index);
    if (isLoad(event)) {
        int kind = u != nullptr ? kindOf(*u) : 0;
        scrSelectColor(d, 12);
        scrPrintAt(d, 8, 35, usrNameLabel[kind]);
    }
    return textRow(d, row, event, value, cmd, arg, u != nullptr ? u->name : nullptr, CFG_NAME_LEN, 16);
}

int inConfigUserFullName(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgUserRecord* u = userOf(d, row->index);
    if (isLoad(event)) {
        // The row holds something different for each kind, so its label is printed again with each
        // load: 'Login Name' for an LDAP user, 'AD OU=' for an AD group. Without a record kind 0
        // is used.
        int kind = u != nullptr ? kindOf(*u) : 0;
        scrSelectColor(d, 12);
        scrPrintAt(d, 9, 35, usrFullLabel[kind]);
    }
    // sizeof does not evaluate its operand, so the size is right for a null record too.
    return textRow(d, row, event, value, cmd, arg, u != nullptr ? u->fullName : nullptr, sizeof(u->fullName), 32);
}

int inConfigUserPassword(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgUserRecord* u = userOf(d, row->index);
    if (isLoad(event)) {
        char text[CFG_NAME_LEN + 1] = "";
        if (u != nullptr) textCopy(text, sizeof(text), u->password, sizeof(u->password));
        editPut(row, text, sizeof(text));
        // Text just loaded from the record must not count as a change, so the mark goes.
        commitClear(d, row);
    }
    if (event == OSD_EV_OKAY) {
        // The repeat row only feeds the check of Okay.
        bool changed = editChanged(row) || commitTake(d, row);
        // R_PASS and R_REPEAT share this handler, but only R_PASS writes. When editChanged is
        // already true commitTake is not called at all, so the commitClear below is needed to drop
        // the mark in both cases.
        if (row->id == R_PASS && changed && u != nullptr && row->index == arg) {
            char text[64];
            editGet(row, text, sizeof(text));
            textStore(u->password, sizeof(u->password), text, 16);
        }
        commitClear(d, row);
        editSecret(d, row, event, value, cmd, arg);
        return 1;
    }
    int answer = editSecret(d, row, event, value, cmd, arg);
    // editSecret is called directly and not through commitWidget as in textRow, so the change mark
    // and SCR_EDITED are set here, for events from KEY to MOVE.
    if (event >= OSD_EV_KEY && event <= OSD_EV_MOVE && editChanged(row)) {
        commitMark(d, row);
        scrFlags(d).fetch_or(SCR_EDITED);
    }
    return answer;
}

int inConfigUserGroup(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) groupFill(d, row);
    if (event == OSD_EV_OKAY) {
        CfgUserRecord* u = userOf(d, row->index);
        if (commitTake(d, row) && u != nullptr && row->index == arg) {
            OsdListState* l = listOf(row);
            // Undoes the offset of groupFill: entry 8 stores group 7, and entry 1, also used when
            // nothing valid is selected, stores 0 for no group.
            int v = l->count > 0 && l->selected < l->count ? lstEntries(l)[l->selected] & LST_RECORD : 1;
            u->groupUser = static_cast<uint32_t>(v > 0 ? v - 1 : 0);
        }
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inListLine);
}

int inConfigUserStatus(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgUserRecord* u = userOf(d, row->index);
    // Rows for other flag bits use this handler for display only. Record 1 never stores a flag
    // here.
    bool store = row->bit == static_cast<int>(USR_AD_LOCKED) && row->index >= 2;
    return optRow(d, row, event, value, cmd, arg, u != nullptr ? &u->flags : nullptr, store);
}

int inConfigUserRights(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgUserRecord* u = userOf(d, row->index);
    // The LDAP bit is shown but not stored, so on this page a record's sort is settled by the New
    // button that made it. Record 1 stores no rights here either.
    bool store = row->bit != static_cast<int>(USR_LDAP) && row->index >= 2;
    return optRow(d, row, event, value, cmd, arg, u != nullptr ? &u->rights : nullptr, store);
}

int outConfigUserADInfo(ScrDisplay* d, OsdOutputRow* row, int, int) {
    scrSelectColor(d, 34);
    // Cleared before the record is looked up, so lines of a longer text do not remain when the
    // next record has a shorter one or none.
    scrFillRect(d, row->row, row->column, row->height, row->width);
    int k = row->index;
    const CfgUserRecord* u = userOf(d, k);
    if (u == nullptr) return 0;
    char text[108] = "";
    if ((uint32_t(u->rights) & USR_LDAP) != 0) cfgGetUserLDN(&edit(d), k, text, sizeof(text));
    // With both bits set the AD text replaces the LDAP one, in line with kindOf, where AD also
    // goes first.
    if ((uint32_t(u->flags) & USR_AD) != 0) cfgGetUserADN(&edit(d), k, text, sizeof(text));
    size_t n = strlen(text);
    // Wraps the text at 36 characters: 80 characters give lines of 36, 36 and 8. The buffer holds
    // at most 107, so three lines are enough, and an empty text prints none.
    for (int line = 0; line < 3 && static_cast<size_t>(line) * 36 < n; ++line) {
        char part[37];
        size_t from = static_cast<size_t>(line) * 36;
        size_t len = n - from < 36 ? n - from : 36;
        memcpy(part, text + from, len);
        part[len] = 0;
        scrPrintAt(d, row->row + line, row->column, part);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Buttons.
// ---------------------------------------------------------------------------
int cmdConfigUserNew(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return button(d, row, event, value, cmd, arg, "Create a new user ...");
    // The four New buttons differ in the bits they pass to usrNew; none at all makes a local user.
    // A key that is not Enter is answered with 0.
    return keyTaken(event, cmd, false) ? usrNew(d, 0, 0) : 0;
}
int cmdConfigUserNewGroup(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return button(d, row, event, value, cmd, arg, "Create a new user group ...");
    return keyTaken(event, cmd, false) ? usrNew(d, USR_GROUP, 0) : 0;
}
int cmdConfigUserLdapNew(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return button(d, row, event, value, cmd, arg, "Create a new LDAP user ...");
    return keyTaken(event, cmd, false) ? usrNew(d, 0, USR_LDAP) : 0;
}
int cmdConfigUserLdapNewGroup(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return button(d, row, event, value, cmd, arg, "Create a new LDAP user group ...");
    return keyTaken(event, cmd, false) ? usrNew(d, USR_GROUP, USR_LDAP) : 0;
}

int cmdConfigUserEdit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // usrLoad gives this button index 0 when the list has no selected record, and there is nothing
    // to edit then.
    if (event == OSD_EV_SHOW) row->state = row->index != 0 ? OSD_ENABLED : OSD_DISABLED;
    if (event != OSD_EV_KEY) return button(d, row, event, value, cmd, arg, "Modify the selected user/group ...");
    if (!keyTaken(event, cmd, false)) return 0;
    int k = row->index;
    CfgUserRecord* u = userOf(d, k);
    if (u == nullptr) return 1;
    setState(d, R_LIST, OSD_DISABLED);
    setState(d, R_PRIO, OSD_SELECTED);
    uint32_t f = u->flags, r = u->rights;
    bool group = (f & USR_GROUP) != 0, ldap = (r & USR_LDAP) != 0;
    // The kind decides what opens. Name and full name stay closed for AD records, and an AD group
    // gets no more than its priority and the three lists.
    if ((f & USR_AD) == 0) {
        setState(d, R_NAME, OSD_ENABLED);
        setState(d, R_FULL, OSD_ENABLED);
        if (!group) {
            setState(d, R_PASS, OSD_ENABLED);
            setState(d, R_REPEAT, OSD_ENABLED);
            // This range takes in R_SNMP, which the AD branch below leaves out. LDAP users get
            // none of the rights rows here.
            if (!ldap) setStates(d, R_ADMIN, R_AUTO, OSD_ENABLED);
        }
        setState(d, R_GROUP, OSD_ENABLED);
    } else if (!group) {
        setState(d, R_PASS, OSD_ENABLED);
        setState(d, R_REPEAT, OSD_ENABLED);
        if ((f & USR_AD_LOCKED) != 0) setState(d, R_GROUP, OSD_ENABLED);
        setState(d, R_LOCKED, OSD_ENABLED);
        for (int id : {R_ADMIN, R_SUPER, R_POWER, R_AUTO}) setState(d, id, OSD_ENABLED);
    }
    if (!ldap) enableLists(d);
    usrEditing(d);
    return 1;
}

int cmdConfigUserDelete(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // Record 1 is the built-in administrator and cannot be deleted. The key path tests the index
    // again, since the state is worked out only on OSD_EV_SHOW.
    if (event == OSD_EV_SHOW) row->state = row->index >= 2 ? OSD_ENABLED : OSD_DISABLED;
    if (event != OSD_EV_KEY) return button(d, row, event, value, cmd, arg, "Delete the selected user/group ...");
    if (!keyTaken(event, cmd, false)) return 0;
    CfgUserRecord* u = userOf(d, row->index);
    if (u == nullptr || row->index < 2) return 1;
    // Nothing is removed yet. The bit sits in the edit copy, where usrOkay acts on it and Cancel
    // overwrites it with the live record.
    u->flags = uint32_t(u->flags) | USR_DELETE;
    scrShowMessage(d, 4, "To delete this user/group press the Okay button.");
    setState(d, R_LIST, OSD_DISABLED);
    setStates(d, B_NEW, B_DELETE, OSD_DISABLED);
    setState(d, B_OKAY, OSD_ENABLED);
    keySortListDisable(d);
    setState(d, R_FIND, OSD_DISABLED);
    // Unlike in usrEditing, both the Okay row and the selection go to Cancel, so confirming the
    // delete takes a deliberate move to the Okay button.
    setOkayRow(d, B_CANCEL);
    setState(d, B_CANCEL, OSD_SELECTED);
    return 1;
}

int cmdConfigUserCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return button(d, row, event, value, cmd, arg, "Discard your changes ...");
    // Cancel is the one button here that also answers to Esc.
    if (!keyTaken(event, cmd, true)) return 0;
    // Restoring the whole copy also drops a record made by New and a delete mark. It comes before
    // the list is selected again, so that the list and the details read the restored records.
    memcpy(static_cast<void*>(&edit(d)), &cfgData, sizeof(CfgRecord));
    usrBrowsing(d);
    scrFlags(d).fetch_and(~SCR_EDITED);
    scrClearMessage(d);
    setState(d, R_LIST, OSD_SELECTED);
    return 1;
}

int cmdConfigUserOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return button(d, row, event, value, cmd, arg, "Save your changes ...");
    // Esc is not accepted here, so it cannot commit a record.
    if (!keyTaken(event, cmd, false)) return 0;
    return usrOkay(d, row);
}
