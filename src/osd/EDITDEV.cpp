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

constexpr uint32_t ED_IN_USE = 0x80000000u, ED_NEW = 0x40000000u, ED_DELETE = 0x20000000u;
constexpr uint32_t ED_EXT_FIXED = 0x10000u, ED_EXT_UNI = 0x20000u, ED_EXT_ONLINE = 0x1u;
constexpr uint32_t ED_EXT_KEYMOUSE = 0x100F2u, ED_EXT_OSD = 0x10012u;
constexpr int ED_COLOR_MARK = 24, ED_COLOR_OFF = 25, ED_COLOR_FOCUS = 21, ED_COLOR = 23, ED_COLOR_OUT = 34;

CfgRecord& edit(ScrDisplay* d) { return d->edit != nullptr ? *d->edit : cfgEdit; }
int sub(ScrDisplay* d) { return d->pageCopy.subPage; }

bool isLoad(int event) { return event == OSD_EV_SHOW || event == OSD_EV_REDRAW || event == OSD_EV_CANCEL; }
bool keyEnter(const uint8_t* cmd) {
    return cmd != nullptr && (cmd[0] & 0x7F) == 4 && cmd[1] == 0 && (cmd[2] == KEY_ENTER || cmd[2] == KEY_PAD_ENTER);
}
bool keyEsc(const uint8_t* cmd) { return cmd != nullptr && (cmd[0] & 0x7F) == 4 && cmd[1] == 0 && cmd[2] == KEY_ESC; }
int clampInt(long v, int lo, int hi) { return static_cast<int>(v < lo ? lo : v > hi ? hi : v); }

// ---------------------------------------------------------------------------
// Row states by id ranges.
// ---------------------------------------------------------------------------
struct EdRange {
    int first, last;
};
void setRows(ScrDisplay* d, std::initializer_list<EdRange> ranges, int state) {
    for (const EdRange& r : ranges)
        for (int id = r.first; id <= r.last; ++id)
            if (scrGetInputOnID(d, id) != nullptr) scrSelectInputOnID(d, id, sub(d), state);
}
void setIndex(ScrDisplay* d, std::initializer_list<EdRange> ranges, int index) {
    for (const EdRange& r : ranges)
        for (int id = r.first; id <= r.last; ++id)
            if (scrGetInputOnID(d, id) != nullptr) scrSetIndexInputOnID(d, id, index);
}
void setOkayRow(ScrDisplay* d, int id) {
    if (OsdInputRow* r = scrGetInputOnID(d, id)) d->inOkay = r;
}

// ---------------------------------------------------------------------------
// Fields. A row with index 0 shows an empty text (or N) and stores nothing;
// on Okay a row stores only when the user changed it (COMMIT.h).
// ---------------------------------------------------------------------------
int textField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, uint8_t* stored) {
    if (isLoad(event)) {
        char text[CFG_NAME_LEN + 1] = "";
        if (stored != nullptr) cfgTextGet(text, sizeof(text), stored, CFG_NAME_LEN);
        editPut(row, text, sizeof(text));
    }
    if (event == OSD_EV_OKAY) {
        if (stored != nullptr && commitTake(d, row)) {
            char text[CFG_NAME_LEN + 1];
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
    char text[32];
    bool stored = false;
    if (isLoad(event)) {
        if (has) snprintf(text, sizeof(text), "%i", shown);
        else text[0] = 0;
        editPut(row, text, sizeof(text));
    }
    if (event == OSD_EV_OKAY && has && commitTake(d, row)) {
        editGet(row, text, sizeof(text));
        *out = clampInt(strtol(text, nullptr, 10), lo, hi);
        snprintf(text, sizeof(text), "%i", *out);
        editPut(row, text, sizeof(text));
        stored = true;
    }
    int a = commitWidget(d, row, event, value, cmd, arg, editText);
    *answer = event == OSD_EV_OKAY ? 1 : a;
    return stored;
}

int optField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, le32* word) {
    auto* v = static_cast<uint32_t*>(row->data);
    uint32_t bit = static_cast<uint32_t>(row->bit);
    if (isLoad(event)) *v = word != nullptr && (uint32_t(*word) & bit) != 0 ? bit : 0;
    if (event == OSD_EV_OKAY) {
        if (word != nullptr && commitTake(d, row)) *word = (uint32_t(*word) & ~bit) | (*v != 0 ? bit : 0);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inOption);
}

OsdListState* listOf(OsdInputRow* row) { return static_cast<OsdListState*>(row->data); }

void listFill(OsdInputRow* row, OsdListPrintFn print, const uint16_t* entries, int count, int selected) {
    OsdListState* l = listOf(row);
    memset(static_cast<void*>(l), 0, static_cast<size_t>(row->dataSize));
    l->print = print;
    l->count = static_cast<uint32_t>(count);
    for (int i = 0; i < count; ++i) lstEntries(l)[i] = entries[i];
    l->selected = l->top = static_cast<uint32_t>(selected);
}
int listValue(OsdInputRow* row) {
    OsdListState* l = listOf(row);
    if (l->count == 0 || l->selected >= l->count) return 0;
    return lstEntries(l)[l->selected] & LST_RECORD;
}
void listColor(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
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
    if (event == OSD_EV_KEY) {
        if (!keyEnter(cmd) && !(esc && keyEsc(cmd))) return 0;
        *act = true;
        return 1;
    }
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) scrShowMessage(d, 1, hint);
    if (event == OSD_EV_OKAY || event == OSD_EV_CANCEL) return 1;
    return cmdButton(d, row, event, value, cmd, arg);
}

// ---------------------------------------------------------------------------
// Extender page.
// ---------------------------------------------------------------------------
constexpr int EXT_LIST = 4001, EXT_ID = 4011, EXT_NAME = 4012, EXT_FIXED = 4013, EXT_PORT = 4014, EXT_PORT2 = 4015,
              EXT_UNI = 4016, EXT_NEW = 4101, EXT_EDIT = 4102, EXT_DELETE = 4103, EXT_CANCEL = 4104, EXT_OKAY = 4105,
              EXT_FIND = 4201, EXT_OWNER = 3001;
constexpr EdRange EXT_KEYMOUSE{4021, 4025}, EXT_OSDROWS{4071, 4076}, EXT_TYPE_IN{4031, 4046},
    EXT_TYPE_OUT{4051, 4066};

// The record as it stood when editing began: Okay applies what the page
// changed against it onto the live record.
CfgExtRecord extBase;

CfgExtRecord* extOf(ScrDisplay* d, const OsdInputRow* row) {
    return row->index >= 1 && row->index <= CFG_EXT_MAX ? &edit(d).ext[row->index - 1] : nullptr;
}

int extListPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
    int line = row->row + index - static_cast<int>(l->top);
    if (line < row->row || line >= row->row + row->height) return 0;
    int ext = lstEntries(l)[index] & LST_RECORD;
    if (ext < 1 || ext > CFG_EXT_MAX) return 0;
    const CfgExtRecord& x = edit(d).ext[ext - 1];
    char name[CFG_NAME_LEN + 1];
    cfgTextGet(name, sizeof(name), x.name, CFG_NAME_LEN);
    name[16] = 0;
    char text[48];
    snprintf(text, sizeof(text), " %09i %-16s ", static_cast<int32_t>(uint32_t(x.id)), name);
    listColor(d, row, index);
    scrPrintAt(d, line, row->column, text);
    return 0;
}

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

bool extOffline(const CfgExtRecord& x) {
    return (uint32_t(x.flags) & ED_EXT_ONLINE) == 0 && uint32_t(x.port) == 0 && uint32_t(x.port2) == 0;
}

// The detail rows and buttons of the selected record.
void extLoad(ScrDisplay* d, OsdInputRow* list) {
    OsdListState* l = listOf(list);
    int n = l->count > 0 && l->selected < l->count ? lstEntries(l)[l->selected] & LST_RECORD : 0;
    if (n != 0) {
        setIndex(d, {{EXT_ID, EXT_UNI}, EXT_KEYMOUSE, EXT_OSDROWS, EXT_TYPE_IN, EXT_TYPE_OUT}, n);
        scrSetIndexOutputOnID(d, EXT_OWNER, n);
    }
    setIndex(d, {{EXT_EDIT, EXT_OKAY}}, n);
    CfgRecord& e = edit(d);
    scrSelectInputOnID(d, EXT_NEW, sub(d), cfgGetExtFree(&e) != 0 ? OSD_ENABLED : OSD_DISABLED);
    bool del = false;
    if (n != 0) {
        const CfgExtRecord& x = e.ext[n - 1];
        del = uint32_t(x.owner) == 0 && (extOffline(x) || (uint32_t(x.flags) & ED_EXT_FIXED) != 0);
    }
    scrSelectInputOnID(d, EXT_DELETE, sub(d), del ? OSD_ENABLED : OSD_DISABLED);
}

void extSetUp(ScrDisplay* d, OsdInputRow* row) {
    OsdListState* l = listOf(row);
    memset(static_cast<void*>(l), 0, sizeof(OsdListState));
    l->flags = LST_MARK | LST_NO_BAR | ((d->listPrefs & LST_PREF_PREFIX) != 0 ? LST_PREFIX : 0);
    l->direction = (d->listPrefs & LST_PREF_DESCENDING) != 0 ? LST_DESCENDING : LST_ASCENDING;
    l->key = (d->listPrefs & LST_PREF_BY_ID) != 0 ? LST_BY_ID : LST_BY_NAME;
    l->print = extListPrint;
    scrSetTextMenuOnID(d, 2009, (d->listPrefs & LST_PREF_PREFIX) != 0 ? "Contain" : "Compare");
    scrSelectMenuOnID(d, 2009, OSD_ENABLED);
}

// Browsing again after Cancel, Okay or a refused New.
void extBrowse(ScrDisplay* d) {
    setRows(d, {{EXT_ID, EXT_PORT2}, EXT_KEYMOUSE, EXT_OSDROWS, EXT_TYPE_IN, EXT_TYPE_OUT, {EXT_CANCEL, EXT_OKAY}},
            OSD_DISABLED);
    keySortListEnable(d);
    scrSelectInputOnID(d, EXT_FIND, sub(d), OSD_ENABLED);
    setOkayRow(d, EXT_EDIT);
    scrFlags(d).fetch_and(~SCR_EDITED);
}

// Editing: the list and the search locked, the buttons by mode.
void extEditing(ScrDisplay* d) {
    setRows(d, {{EXT_NEW, EXT_DELETE}}, OSD_DISABLED);
    setRows(d, {{EXT_CANCEL, EXT_OKAY}}, OSD_ENABLED);
    keySortListDisable(d);
    scrSelectInputOnID(d, EXT_FIND, sub(d), OSD_DISABLED);
    setOkayRow(d, EXT_OKAY);
}

// Commits the rows of the record's kind (event 11), in the page's order.
void extCommit(ScrDisplay* d, int n) {
    uint32_t flags = uint32_t(edit(d).ext[n - 1].flags);
    auto commit = [&](std::initializer_list<EdRange> ranges) {
        for (const EdRange& r : ranges)
            for (int id = r.first; id <= r.last; ++id) scrOkayInputOnID(d, id, n);
    };
    bool fixed = (flags & ED_EXT_FIXED) != 0, uni = (flags & ED_EXT_UNI) != 0;
    if (fixed) commit({{EXT_ID, EXT_NAME}, {EXT_PORT, EXT_PORT}, EXT_KEYMOUSE, EXT_TYPE_IN, EXT_TYPE_OUT});
    if (uni) commit({{EXT_NAME, EXT_NAME}, EXT_TYPE_IN, EXT_TYPE_OUT});
    if (!fixed && !uni) commit({{EXT_NAME, EXT_NAME}, EXT_KEYMOUSE, EXT_OSDROWS});
}

bool extIdUsed(const CfgRecord& r, int n, uint32_t id) { return cfgExtIDValid(&r, n, id) == 0; }

}  // namespace

void edMerge(uint8_t* out, const uint8_t* live, const uint8_t* base, const uint8_t* edited, int size) {
    for (int i = 0; i < size; ++i) {
        uint8_t m = static_cast<uint8_t>(base[i] ^ edited[i]);
        out[i] = static_cast<uint8_t>((live[i] & ~m) | (edited[i] & m));
    }
}

int inConfigExtList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (row->data == nullptr) return 0;
    OsdListState* l = listOf(row);
    uint32_t before = l->selected;
    int answer;
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL) {
        extSetUp(d, row);
        extFill(d, row);
        answer = inListView(d, row, event, value, cmd, arg);
        scrSetItemInputOnID(d, EXT_LIST, 0);
        if (l->count == 0) extLoad(d, row);
        return answer;
    }
    if (event == OSD_EV_TICK) {
        extFill(d, row);
        answer = inListView(d, row, event, value, cmd, arg);
        scrSetItemInputOnID(d, EXT_LIST, 0);
        if (l->count == 0) extLoad(d, row);
        return answer;
    }
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) scrShowMessage(d, 1, "Select an EXT unit ...");
    answer = inListView(d, row, event, value, cmd, arg);
    if (event == OSD_EV_REFRESH || event == OSD_EV_FOCUS || event == OSD_EV_SET_ITEM || l->selected != before)
        extLoad(d, row);
    return answer;
}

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
    row->bit = static_cast<int32_t>(ED_EXT_FIXED);
    return optField(d, row, event, value, cmd, arg, x != nullptr ? &x->flags : nullptr);
}
int inConfigExtUniPort(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
    row->bit = static_cast<int32_t>(ED_EXT_UNI);
    return optField(d, row, event, value, cmd, arg, x != nullptr ? &x->flags : nullptr);
}

namespace {
int portField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, CfgExtRecord* x,
              le32 CfgExtRecord::*port) {
    int shown = 0;
    if (x != nullptr) {
        int p = static_cast<int32_t>(uint32_t(x->*port));
        shown = p >= 1 && p <= CFG_PORT_MAX ? p : 0;
    }
    int v, answer;
    if (numField(d, row, event, value, cmd, arg, x != nullptr, shown, 0, CFG_PORT_MAX, &v, &answer))
        x->*port = static_cast<uint32_t>(v);
    return answer;
}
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
    int shown = x != nullptr ? clampInt(static_cast<long>(static_cast<int32_t>(uint32_t(x->doubleClick))) * 10, 100, 800)
                             : 0;
    int v, answer;
    if (numField(d, row, event, value, cmd, arg, x != nullptr, shown, 100, 800, &v, &answer))
        x->doubleClick = static_cast<uint32_t>(v / 10);
    return answer;
}
int inConfigExtOsdTimeout(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgExtRecord* x = extOf(d, row);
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
constexpr int EXT_VIDEO_MODES[] = {0, 2, 3, 4, 5, 6, 7, 8};
const char* const EXT_VIDEO_NAMES[] = {"variable",    "800 * 600",   "1024 * 768",  "1280 * 1024", "1600 * 1200",
                                       "1920 * 1080", "1920 * 1200", "1280 * 800",  "1680 * 1050", "??"};

int extVideoPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listOf(row);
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
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        uint16_t entries[LNG_LAYOUTS];
        int count = 0, selected = 0;
        if (x != nullptr) {
            int code = static_cast<int>(uint32_t(x->keyboard) >> (video ? 8 : 0) & 0xFF);
            if (code > 8) code = 8;
            int n = video ? static_cast<int>(sizeof(EXT_VIDEO_MODES) / sizeof(EXT_VIDEO_MODES[0])) : LNG_LAYOUTS;
            bool found = false;
            for (int i = 0; i < n; ++i) {
                int v = video ? EXT_VIDEO_MODES[i] : lngList[i].code;
                entries[count++] = static_cast<uint16_t>(video ? v + 1 : i + 1);
                if (v == code && !found) {
                    selected = i;
                    found = true;
                }
            }
        }
        listFill(row, video ? extVideoPrint : inConfigExtCountryPrint, entries, count, selected);
    }
    if (event == OSD_EV_OKAY) {
        int entry = listValue(row);
        if (x != nullptr && entry != 0 && commitTake(d, row)) {
            int v = video ? entry - 1 : lngList[entry - 1].code;
            uint32_t shift = video ? 8 : 0;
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

int outConfigExtCpuCon(ScrDisplay* d, OsdOutputRow* row, int, int) {
    char text[40];
    snprintf(text, sizeof(text), "%-22s", "");
    int n = row->index;
    if (n >= 1 && n <= CFG_EXT_MAX && uint32_t(cfgData.ext[n - 1].owner) != 0) {
        int cpu = cfgExtIsCpuUsed(&cfgData, n), con = cfgExtIsConUsed(&cfgData, n);
        char name[CFG_NAME_LEN + 1];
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
    if (n == 0 || cfgExtInit(&e, n) == nullptr) return 1;
    memset(static_cast<void*>(&extBase), 0, sizeof(extBase));
    scrSelectInputOnID(d, EXT_LIST, sub(d), OSD_DISABLED);
    setIndex(d, {{EXT_ID, EXT_UNI}, EXT_KEYMOUSE, EXT_OSDROWS, EXT_TYPE_IN, EXT_TYPE_OUT, {EXT_CANCEL, EXT_OKAY}}, n);
    scrSetIndexOutputOnID(d, EXT_OWNER, n);
    setRows(d, {{EXT_FIXED, EXT_FIXED}, {EXT_PORT2, EXT_PORT2}}, OSD_DISABLED);
    setRows(d, {{EXT_NAME, EXT_NAME}, {EXT_PORT, EXT_PORT}, EXT_KEYMOUSE, EXT_TYPE_IN, EXT_TYPE_OUT}, OSD_ENABLED);
    extEditing(d);
    scrSelectInputOnID(d, EXT_ID, sub(d), OSD_SELECTED);
    return 1;
}

int cmdConfigExtEdit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event == OSD_EV_SHOW) row->state = row->index != 0 ? OSD_ENABLED : OSD_DISABLED;
    bool act;
    int answer = button(d, row, event, value, cmd, arg, "Modify the selected EXT unit ...", false, &act);
    int n = row->index;
    if (!act || n < 1 || n > CFG_EXT_MAX) return answer;
    const CfgExtRecord& x = edit(d).ext[n - 1];
    extBase = x;
    uint32_t flags = uint32_t(x.flags), type = uint32_t(x.type);
    setRows(d, {{EXT_LIST, EXT_LIST}, {EXT_FIXED, EXT_FIXED}, {EXT_PORT2, EXT_PORT2}}, OSD_DISABLED);
    int focus = EXT_NAME;
    if ((flags & ED_EXT_FIXED) != 0) {
        focus = EXT_ID;
        setRows(d, {{EXT_NAME, EXT_NAME}, {EXT_PORT, EXT_PORT}, EXT_KEYMOUSE, EXT_TYPE_IN, EXT_TYPE_OUT}, OSD_ENABLED);
    }
    if ((flags & ED_EXT_UNI) != 0) setRows(d, {{EXT_NAME, EXT_NAME}, EXT_TYPE_IN, EXT_TYPE_OUT}, OSD_ENABLED);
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
    if (event == OSD_EV_SHOW) row->state = row->index != 0 ? OSD_ENABLED : OSD_DISABLED;
    bool act;
    int answer = button(d, row, event, value, cmd, arg, "Delete the selected EXT unit ...", false, &act);
    int n = row->index;
    if (!act || n < 1 || n > CFG_EXT_MAX) return answer;
    CfgExtRecord& x = edit(d).ext[n - 1];
    x.flags = uint32_t(x.flags) | ED_DELETE;
    scrShowMessage(d, 4, "To delete this EXT unit press the Okay button.");
    scrSelectInputOnID(d, EXT_LIST, sub(d), OSD_DISABLED);
    extEditing(d);
    scrSetIndexOutputOnID(d, EXT_OWNER, n);
    setOkayRow(d, EXT_CANCEL);
    scrSelectInputOnID(d, EXT_CANCEL, sub(d), OSD_SELECTED);
    return 1;
}

int cmdConfigExtCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    bool act;
    int answer = button(d, row, event, value, cmd, arg, "Discard your changes ...", true, &act);
    if (!act) return answer;
    memcpy(static_cast<void*>(&edit(d)), &cfgData, sizeof(CfgRecord));
    extBrowse(d);
    scrSelectInputOnID(d, EXT_LIST, sub(d), OSD_SELECTED);
    scrClearMessage(d);
    return 1;
}

int cmdConfigExtOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    bool act;
    int answer = button(d, row, event, value, cmd, arg, "Save your changes ...", false, &act);
    if (!act) return answer;
    int n = row->index;
    if (n >= 1 && n <= CFG_EXT_MAX) {
        CfgRecord& e = edit(d);
        CfgExtRecord& x = e.ext[n - 1];
        if ((uint32_t(x.flags) & ED_DELETE) != 0) {
            memset(static_cast<void*>(&x), 0, sizeof(x));
            scrRemoveItemInputOnID(d, EXT_LIST, scrGetItemInputOnID(d, EXT_LIST));
            scrClearMessage(d);
        } else {
            extCommit(d, n);
            // New starts from an empty base; the live record of an edited
            // one may carry bit 30 as the switching task's own mark.
            bool isNew = uint32_t(extBase.flags) == 0 && (uint32_t(x.flags) & ED_NEW) != 0;
            if (isNew) {
                // Discovery may have filled the record, or taken the ID,
                // while the page was open.
                const CfgExtRecord& live = cfgData.ext[n - 1];
                if (uint32_t(live.flags) != 0 || extIdUsed(cfgData, n, uint32_t(x.id))) {
                    memcpy(static_cast<void*>(&e), &cfgData, sizeof(CfgRecord));
                    extBrowse(d);
                    scrUpdateInputOnID(d, EXT_LIST, sub(d), OSD_SELECTED);
                    scrSelectInputOnID(d, EXT_LIST, sub(d), OSD_SELECTED);
                    scrShowMessage(d, 2, "EXT unit taken meanwhile, list reloaded ...");
                    return 1;
                }
            } else {
                CfgExtRecord merged;
                edMerge(reinterpret_cast<uint8_t*>(&merged), reinterpret_cast<const uint8_t*>(&cfgData.ext[n - 1]),
                        reinterpret_cast<const uint8_t*>(&extBase), reinterpret_cast<const uint8_t*>(&x),
                        static_cast<int>(sizeof(merged)));
                x = merged;
                // A refused ID keeps the page's edits as changes against
                // the live record.
                extBase = cfgData.ext[n - 1];
            }
            if ((uint32_t(x.flags) & (ED_EXT_FIXED | ED_EXT_UNI)) != 0 && extIdUsed(e, n, uint32_t(x.id))) {
                scrShowMessage(d, 2, "Existing ID. Please change ...");
                return 1;
            }
            if (isNew) {
                x.flags = uint32_t(x.flags) & ~ED_NEW;
                scrInsertItemInputOnID(d, EXT_LIST, 999, n);
            }
        }
        edListSendExt(n, x);
        scrShowMessage(d, 1, "Updating configuration...");
    }
    extBrowse(d);
    scrRefreshInputOnID(d, EXT_LIST, sub(d), OSD_SELECTED);
    return 1;
}
