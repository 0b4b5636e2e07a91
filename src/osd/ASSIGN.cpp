// ASSIGN: macro list, favourites, virtual devices and multi-screen control.
#include "ASSIGN.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BIN.h"
#include "BUTTON.h"
#include "CFG.h"
#include "CFGFKEY.h"
#include "EDIT.h"
#include "KEY.h"
#include "OSD.h"

namespace {

constexpr uint8_t KEY_CODE = 4;
constexpr int KEY_PAD_MINUS = 0x56, KEY_PAD_PLUS = 0x57;
// Selects the bits of a macro key word that name its owner: bits 0 to 15 the owner, 16 to 20 the
// key number less one, and bit 29 the console mark. The step (bits 21 to 24) and the command (bits
// 25 to 28) are left out, so all steps of one macro compare equal.
constexpr uint32_t FKEY_MATCH = 0x201FFFFF;
constexpr uint32_t FKEY_CON = 0x20000000;

CfgRecord& edit(ScrDisplay* d) { return d->edit != nullptr ? *d->edit : cfgEdit; }

int listCapacity(const OsdInputRow* row) {
    // What remains of the data block behind the header, in 16-bit entries: 64 bytes left give 32
    // entries. A block no larger than its header gives 0 or less, and listAdd then takes nothing.
    return (row->dataSize - static_cast<int32_t>(sizeof(OsdListState))) / static_cast<int32_t>(sizeof(uint16_t));
}
// The header cleared (with the entries) and set up.
void listSetup(OsdInputRow* row, OsdListPrintFn print, uint32_t flags, uint32_t rowsPerEntry = 1) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return;
    // Clears the whole block, so a reload starts with count, selection and entries at 0. The print
    // function and the flags must be written after it.
    memset(static_cast<void*>(l), 0, static_cast<size_t>(row->dataSize));
    l->print = print;
    l->flags = flags;
    l->rowsPerEntry = rowsPerEntry;
}
// The list preferences of the list pages: direction, key and find mode.
void listPrefs(ScrDisplay* d, OsdListState* l) {
    // Must follow listSetup, which zeroes direction and key and overwrites the flags. The prefix
    // flag is added to those flags without disturbing them.
    l->direction = (d->listPrefs & LST_PREF_DESCENDING) != 0 ? LST_DESCENDING : LST_ASCENDING;
    l->key = (d->listPrefs & LST_PREF_BY_ID) != 0 ? LST_BY_ID : LST_BY_NAME;
    if ((d->listPrefs & LST_PREF_PREFIX) != 0) l->flags |= LST_PREFIX;
}
int selectedRecord(OsdListState* l) {
    // Returns 0 for a missing list, an empty list or a selection behind the end; callers read 0 as
    // no record. The mask strips the mark bit from the entry.
    if (l == nullptr || l->count == 0 || l->selected >= l->count) return 0;
    return lstEntries(l)[l->selected] & LST_RECORD;
}
void listAdd(OsdInputRow* row, int record) {
    OsdListState* l = lstOf(row);
    // A full list drops further records silently, so the entries cannot run past the row's data
    // block.
    if (l == nullptr || static_cast<int>(l->count) >= listCapacity(row)) return;
    lstEntries(l)[l->count++] = static_cast<uint16_t>(record & LST_RECORD);
}
void sortAndDraw(ScrDisplay* d, OsdInputRow* row, int kind) {
    OsdListState* l = lstOf(row);
    // The list pointer is not tested here; callers check it first. Sorting comes before the
    // selection is reset and the mark set, because the mark has to land on the entry that sorts
    // first.
    lstSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), kind, &edit(d));
    l->selected = l->top = 0;
    if ((l->flags & LST_MARK) != 0 && l->count > 0) lstEntries(l)[0] |= LST_MARKED;
    inListView(d, row, OSD_EV_REFRESH, 0, nullptr, 0);
}

// Accepts a key record without modifiers. Bit 7 of the type byte is masked off before the
// comparison.
bool isKey(const uint8_t* cmd) { return cmd != nullptr && (cmd[0] & 0x7F) == KEY_CODE && cmd[1] == 0; }
bool isEnter(const uint8_t* cmd) { return isKey(cmd) && (cmd[2] == KEY_ENTER || cmd[2] == KEY_PAD_ENTER); }
// The key typed the character that the layout gives the usage (the letter
// keys of these pages follow the configured keyboard layout).
bool typesAs(const ScrDisplay* d, const uint8_t* cmd, int usage) {
    if (!isKey(cmd)) return false;
    int want = scrKeyCode(d, 0, usage);
    // Compares characters instead of usages, so the letter follows the configured layout. A wanted
    // character of 0 is refused, otherwise every key without a character would match it.
    return want != 0 && scrKeyCode(d, 0, cmd[2]) == want;
}
// The list view first; a key (or a press it turned into Enter) that it did
// not take is the page's: true, with the view's answer in *answer.
bool viewFirst(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, int* answer) {
    *answer = inListView(d, row, event, value, cmd, arg);
    // Tested after the view has run, since the view may have worked on the record. An answer of 0
    // to a key means that the view had no use for it. For a press the page acts when the view
    // answers 1 and the record holds Enter. In every other case the caller just passes the answer
    // on.
    if (event == OSD_EV_KEY) return *answer == 0 && cmd != nullptr && (cmd[0] & 0x7F) == KEY_CODE;
    if (event == OSD_EV_PRESS) return *answer == 1 && isEnter(cmd);
    return false;
}
bool focused(const ScrDisplay* d, const OsdInputRow* row) { return d->inFocus == row; }
// The scheme of a list line.
void lineColor(ScrDisplay* d, OsdInputRow* row, OsdListState* l, int i) {
    // A disabled list shows no selection bar, just the marked line in its own scheme. The bar
    // scheme needs the focus, so an unfocused list shows its selection by the mark.
    bool marked = (lstEntries(l)[i] & LST_MARKED) != 0;
    if (row->state == OSD_DISABLED) scrSelectColor(d, marked ? 24 : 25);
    else if (focused(d, row) && static_cast<uint32_t>(i) == l->selected) scrSelectColor(d, 21);
    else scrSelectColor(d, marked ? 24 : 23);
}
bool lineRow(OsdInputRow* row, OsdListState* l, int i, int* y) {
    int rpe = l->rowsPerEntry == 0 ? 1 : static_cast<int>(l->rowsPerEntry);
    int line = i - static_cast<int>(l->top);
    if (line < 0 || line * rpe >= row->height) return false;
    *y = row->row + line * rpe;
    return true;
}
const char* nameOf(const uint8_t* name, char* out) {
    // Names are stored at a fixed length and may fill it without a terminator. The copy adds one,
    // so the buffer must hold CFG_NAME_LEN + 1 bytes.
    memcpy(out, name, CFG_NAME_LEN);
    out[CFG_NAME_LEN] = 0;
    return out;
}

void putHead(uint8_t* f, char server, char request, int length) {
    f[0] = BIN_ESC;
    f[1] = static_cast<uint8_t>(server);
    f[2] = static_cast<uint8_t>(request);
    // The length goes out low byte first and counts the whole frame with this 5-byte head: a frame
    // of 300 bytes (0x12C) carries 0x2C, 0x01.
    f[3] = static_cast<uint8_t>(length & 0xFF);
    f[4] = static_cast<uint8_t>(length >> 8);
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// A '( J' or '( N' frame of one whole record.
void sendRecord(char request, int index, const void* record, size_t size) {
    // The buffer is sized for a user record, so a record passed here must not be larger than
    // CfgUserRecord.
    uint8_t f[9 + sizeof(CfgUserRecord)];
    int length = 9 + static_cast<int>(size);
    putHead(f, '(', request, length);
    // Record numbers count from 1 in this program but from 0 in the frame: CON 5 is sent as 4. The
    // 1 in the next field is the number of records that follow.
    put16(f + 5, static_cast<uint32_t>(index - 1));
    put16(f + 7, 1);
    memcpy(f + 9, record, size);
    osd1AddRequest(f, length);
}

}  // namespace

uint32_t assignKeyWord(int owner, int n, bool con) {
    // Packs the owner into bits 0 to 15 and the key number less one into bits 16 to 20, which
    // gives room for keys 1 to 32. Owner 5 with key 17 is 0x00100005 for a user and 0x20100005 for
    // a CON. The mark in bit 29 keeps a CON and a user of the same number apart.
    uint32_t w = (static_cast<uint32_t>(owner) & 0xFFFF) | ((static_cast<uint32_t>(n - 1) << 16) & 0x1F0000);
    return con ? w | FKEY_CON : w;
}

// Ports form groups of four starting at port 1, and the base is the port before the group: ports 1
// to 4 give 0, ports 5 to 8 give 4. Screen n of the group is then port base + n. A port of 0 or
// less gives 0, so callers that need a real group test the port themselves.
int assignGroupBase(int conPort) { return conPort > 0 ? ((conPort - 1) & 0xFFFC) : 0; }

// ===========================================================================
// Macro list.
// ===========================================================================
namespace {

bool hasMacro(const CfgRecord& r, uint32_t word) {
    // One matching record is enough, whatever its step. The word to look for must come from
    // assignKeyWord, whose step and command bits are 0, since the stored key is masked before the
    // comparison.
    for (const CfgFKeyRecord& k : r.fkey)
        if (cfgFKeyUsed(k) && (uint32_t(k.key) & FKEY_MATCH) == word) return true;
    return false;
}

// The key number of a key record, 0 for none.
int macroKey(const OsdListState* l, const uint8_t* cmd) {
    if (cmd == nullptr || (cmd[0] & 0x7F) != KEY_CODE) return 0;
    int u = cmd[2];
    if (cmd[1] == 0) {
        // Enter runs the selected line. The entries hold the key numbers 1 to 32 themselves, so
        // the entry without its mark is already the answer.
        if (u == KEY_ENTER || u == KEY_PAD_ENTER)
            return l->count > 0 && l->selected < l->count ? lstEntries(l)[l->selected] & LST_RECORD : 0;
        // F1 to F12 have the usages 0x3A to 0x45 and give 1 to 12. F13 to F16 lie apart at 0x68 to
        // 0x6B and give 13 to 16: 0x68 - 0x5B = 13.
        if (u >= 0x3A && u <= 0x45) return u - 0x39;
        if (u >= 0x68 && u <= 0x6B) return u - 0x5B;
        return 0;
    }
    // With Shift the same keys give numbers 16 higher: Shift+F1 is 0x3A - 0x29 = 17, and Shift+F16
    // is 0x6B - 0x4B = 32. Any other modifier, alone or with Shift, is refused.
    if ((cmd[1] & ~KEY_MOD_SHIFT) != 0) return 0;
    if (u >= 0x3A && u <= 0x45) return u - 0x29;
    if (u >= 0x68 && u <= 0x6B) return u - 0x4B;
    return 0;
}

// The text of one macro step, empty for none.
void stepText(int command, uint32_t params, char* out, size_t size) {
    out[0] = 0;
    const CfgRecord& r = cfgData;
    // The first operand is in the upper 16 bits and the second in the lower 16: 0x00030007 means 3
    // and 7.
    int p1 = static_cast<int>(params >> 16), p2 = static_cast<int>(params & 0xFFFF);
    char a[CFG_NAME_LEN + 1], b[CFG_NAME_LEN + 1];
    // The three name helpers give an empty string for a number outside its table. Each call needs
    // a buffer of its own, because two names can appear in one text.
    auto conName = [&](int con, char* buf) -> const char* {
        return con >= 1 && con <= CFG_CON_MAX ? nameOf(r.con[con - 1].name, buf) : "";
    };
    auto cpuName = [&](int cpu, char* buf) -> const char* {
        return cpu >= 1 && cpu <= CFG_CPU_MAX ? nameOf(r.cpu[cpu - 1].name, buf) : "";
    };
    auto userName = [&](int user, char* buf) -> const char* {
        return user >= 1 && user <= CFG_USER_MAX ? nameOf(r.user[user - 1].name, buf) : "";
    };
    // The first operand of command 5 is a CPU, that of the other commands a CON; command 4 is not
    // tested and has no text below. When the record has no ID the text stays empty, and the caller
    // leaves the step out.
    if (command == 5) {
        if (cfgIDFromCpu(&r, p1) == 0) return;
    } else if (command != 4 && cfgIDFromCon(&r, p1) == 0) {
        return;
    }
    switch (command) {
        case 1:
        case 2:
        case 7: {
            const char* t = command == 1 ? "CF" : command == 2 ? "CV" : "CP";
            const char* u = command == 1 ? "DF" : command == 2 ? "DV" : "DP";
            // The second operand decides the form: with a CPU that has an ID, command 1 prints
            // "CF(con,cpu)", and without one it prints "DF(con)".
            if (cfgIDFromCpu(&r, p2) != 0) snprintf(out, size, "%s(%s,%s)", t, conName(p1, a), cpuName(p2, b));
            else snprintf(out, size, "%s(%s)", u, conName(p1, a));
            break;
        }
        case 3: snprintf(out, size, "DC(%s)", conName(p1, a)); break;
        case 5:
            if (cfgIDFromCpu(&r, p2) != 0) snprintf(out, size, "AS(%s,%s)", cpuName(p1, a), cpuName(p2, b));
            else snprintf(out, size, "RA(%s)", cpuName(p1, a));
            break;
        case 6:
            if (cfgIDFromCon(&r, p2) != 0) snprintf(out, size, "AS(%s,%s)", conName(p1, a), conName(p2, b));
            else snprintf(out, size, "RA(%s)", conName(p1, a));
            break;
        case 8: snprintf(out, size, "PF(%s)", conName(p1, a)); break;
        case 9: snprintf(out, size, "PV(%s)", conName(p1, a)); break;
        case 10: snprintf(out, size, "GF(%s)", conName(p1, a)); break;
        case 11: snprintf(out, size, "GV(%s)", conName(p1, a)); break;
        case 12:
            // Here the second operand is tested against the user table's range instead of being
            // looked up by ID; outside that range the step is shown in its one-operand form.
            if (p2 >= 1 && p2 <= CFG_USER_MAX) snprintf(out, size, "LI(%s,%s)", conName(p1, a), userName(p2, b));
            else snprintf(out, size, "LO(%s)", conName(p1, a));
            break;
        default: break;
    }
}

// The CON of the console for the macro steps: operand 0 stands for it.
int stepCon(int p1, int own) { return p1 == 0 ? own : p1; }

}  // namespace

// Prints the text on the entry's lines, wrapping once to the second line;
// text beyond the second line is dropped.
int inFKeyListPrintLine(ScrDisplay* d, OsdInputRow* row, int y, int* line, int* column, const char* text) {
    int n = static_cast<int>(strlen(text));
    // Columns left on the current line. For a row at column 10 with width 40 and the next text at
    // column 45, 5 are left: a text of 5 fits, a text of 6 wraps.
    int room = row->column + row->width - *column;
    if (*line > 1) return 0;
    if (room >= n) {
        scrPrintAt(d, y + *line, *column, text);
        *column += n;
        return 0;
    }
    // The text does not fit: the rest of this line is blanked, so that nothing of an earlier print
    // shows behind the last step.
    if (room > 0) {
        scrFillRect(d, y + *line, *column, 1, room);
        *column += room;
    }
    *line += 1;
    if (*line == 1) {
        // The second line starts 7 columns in, level with the first step behind the key label. A
        // text that did not fit on the second line leaves *line at 2 and is dropped.
        scrPrintAt(d, y + 1, row->column + 7, text);
        *column = row->column + 7 + n;
    }
    return 0;
}

int inFKeyListPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = lstOf(row);
    int y;
    if (l == nullptr || index < 0 || static_cast<uint32_t>(index) >= l->count || !lineRow(row, l, index, &y)) return 0;
    int n = lstEntries(l)[index] & LST_RECORD;
    lineColor(d, row, l, index);
    // Macros are read from the live configuration, the same table that inFKeyList searches when a
    // key is run.
    const CfgRecord& r = cfgData;
    int own = cfgConFromPort(&r, d->conPort);
    int user = d->user;
    // The steps: the user's own macro, else the CON's.
    uint32_t steps[16][2] = {};
    bool found = false, conSearched = false;
    // Gathers the steps of one macro. Each record carries its step number in bits 21 to 24, which
    // places it in the array, so the order of the table does not matter. If two used records claim
    // the same step, the later one in the table is kept.
    auto collect = [&](uint32_t word) {
        for (const CfgFKeyRecord& k : r.fkey) {
            uint32_t w = k.key;
            if (!cfgFKeyUsed(k) || (w & FKEY_MATCH) != word) continue;
            int step = static_cast<int>((w >> 21) & 15);
            steps[step][0] = (w >> 25) & 15;
            steps[step][1] = k.params;
            found = true;
        }
    };
    if (user != 0) collect(assignKeyWord(user, n, false));
    // The console's macro is taken only when the user has no step at all on this key. The two are
    // not mixed, and inFKeyList chooses by the same order when it runs a key.
    if (!found) {
        conSearched = true;
        collect(assignKeyWord(own, n, true));
    }
    char label[16];
    // Keys 17 to 32 are the shifted ones and are shown under their plain number: 17 prints as F01
    // with the shift mark in front.
    snprintf(label, sizeof(label), "  F%02i ", n <= 16 ? n : n - 16);
    if (n >= 17) label[1] = 0x18;   // the shift mark
    if (conSearched) label[0] = label[5] = 0x07;   // the console's macro
    int column = row->column;
    scrPrintAt(d, y, column, label);
    column += 7;
    int line = 0;
    bool printed = false;
    for (int s = 0; s < 16 && line < 2; ++s) {
        int command = static_cast<int>(steps[s][0]);
        if (command == 0) continue;
        uint32_t params = steps[s][1];
        int p1 = static_cast<int>(params >> 16);
        // Operand 0 is replaced by this console's CON, so the line shows a name. Command 5 is left
        // alone, because its first operand is a CPU.
        if (command != 5) params = (static_cast<uint32_t>(stepCon(p1, own)) << 16) | (params & 0xFFFF);
        // In command 12 the value 0x7FFF stands for the user who is logged in and is replaced
        // before the text is made; as a plain number it would be looked up in the user table.
        if (command == 12 && (params & 0xFFFF) == 0x7FFF)
            params = (params & 0xFFFF0000u) | static_cast<uint32_t>(user & 0xFFFF);
        char text[64];
        stepText(command, params, text, sizeof(text));
        if (text[0] == 0) {
            printed = false;
            continue;
        }
        if (printed) inFKeyListPrintLine(d, row, y, &line, &column, " ");
        inFKeyListPrintLine(d, row, y, &line, &column, text);
        printed = true;
    }
    int end = row->column + row->width;
    // Blanks what the steps left free. If they all fitted on the first line, the second line is
    // cleared as well, from the step column on, because each entry is two rows high.
    if (line < 2 && column < end) {
        scrFillRect(d, y + line, column, 1, end - column);
        if (line == 0) scrFillRect(d, y + 1, row->column + 7, 1, row->width - 7);
    }
    return 0;
}

int inFKeyList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL)
        listSetup(row, inFKeyListPrint, LST_MARK | LST_NO_BAR | LST_DRAW_EMPTY | LST_NO_SCROLL, 2);
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        // The list is fixed: entry i holds key number i + 1, so no sorting is needed. The row's
        // data block must have room for 32 entries, which is not checked here.
        for (int i = 0; i < 32; ++i) lstEntries(l)[i] = static_cast<uint16_t>(i + 1);
        l->count = 32;
        l->selected = l->top = 0;
        lstEntries(l)[0] |= LST_MARKED;
        // A tick is handed to the view as a refresh, since the list has just been rebuilt. Item 0
        // is then set explicitly, to match the selection that was reset above.
        int answer = inListView(d, row, event == OSD_EV_TICK ? OSD_EV_REFRESH : event, value, cmd, arg);
        inListView(d, row, OSD_EV_SET_ITEM, 0, nullptr, 0);
        return answer;
    }
    if (event == OSD_EV_KEY || event == OSD_EV_PRESS) {
        int answer;
        if (!viewFirst(d, row, event, value, cmd, arg, &answer)) return answer;
        int n = macroKey(l, cmd);
        if (n == 0) return answer;
        // Both the frame and the fallback key word use the CON found for this display's port in
        // the live configuration.
        int own = cfgConFromPort(&cfgData, d->conPort);
        uint32_t w = assignKeyWord(own, n, true);
        // The user's macro goes before the console's, as in the printed list, so the key runs what
        // its line shows. Without a user macro the console word is sent, even when the console has
        // no macro on that key either.
        if (d->user != 0) {
            uint32_t uw = assignKeyWord(d->user, n, false);
            if (hasMacro(cfgData, uw)) w = uw;
        }
        uint8_t f[13];
        // The frame has 13 bytes: the 5-byte head, the CON as 32 bits at byte 5 and the key word
        // at byte 9. The key word names the whole macro, since its step bits are 0.
        putHead(f, '{', 'F', 13);
        put32(f + 5, static_cast<uint32_t>(own));
        put32(f + 9, w);
        osd1AddRequest(f, 13);
        return 8;
    }
    if (event == OSD_EV_FOCUS && focused(d, row)) scrShowMessage(d, 1, "Select a macro ...");
    return inListView(d, row, event, value, cmd, arg);
}

// ===========================================================================
// Favourites.
// ===========================================================================
namespace {

constexpr int FAV_FREE = 4001, FAV_USED = 4002, FAV_CANCEL = 4101, FAV_OKAY = 4102;
constexpr int OUT_CON = 3001, OUT_CPU_FIRST = 3011, OUT_CPU_LAST = 3015;

// The owner of the favourites: the CON page's CON (the virtual CON of the
// console's CON when it has one) or the logged-in user.
int favOwner(ScrDisplay* d, bool con) {
    if (!con) return d->user;
    // An external CON set on the display takes precedence over the virtual CON found from the
    // port. The result can be 0, and the list handlers then work without an owner.
    if (d->extCon != 0) return d->extCon;
    return cfgVConFromPort(&edit(d), d->conPort);
}
uint32_t favGet(ScrDisplay* d, bool con, int owner, int slot) {
    // No owner and an owner outside the table both give 0, the same value as an empty slot. Code
    // that looks for a free slot must therefore test the owner separately.
    if (owner <= 0) return 0;
    if (con) return owner <= CFG_CON_MAX ? cfgGetConFCpu(&edit(d).con[owner - 1], slot) : 0;
    return owner <= CFG_USER_MAX ? cfgGetUserFCpu(&edit(d).user[owner - 1], slot) : 0;
}
void favSet(ScrDisplay* d, bool con, int owner, int slot, uint32_t cpu) {
    // A write for a missing or out-of-range owner is ignored. It changes the edited record and not
    // the live one; favOkay sends the result.
    if (owner <= 0) return;
    if (con && owner <= CFG_CON_MAX) cfgSetConFCpu(&edit(d).con[owner - 1], slot, cpu);
    if (!con && owner <= CFG_USER_MAX) cfgSetUserFCpu(&edit(d).user[owner - 1], slot, cpu);
}
void favCpuData(ScrDisplay* d, int cpu) {
    for (int id = OUT_CPU_FIRST; id <= OUT_CPU_LAST; ++id) scrSetIndexOutputOnID(d, id, cpu);
}
void favButtons(ScrDisplay* d, int owner) {
    // The owner travels in the index of the two buttons. favOkay reads it from there, so it must
    // be kept up to date whenever the selection or the page changes.
    scrSetIndexInputOnID(d, FAV_CANCEL, owner);
    scrSetIndexInputOnID(d, FAV_OKAY, owner);
}

int favFreePrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = lstOf(row);
    int y;
    if (l == nullptr || static_cast<uint32_t>(index) >= l->count || !lineRow(row, l, index, &y)) return 0;
    int c = lstEntries(l)[index] & LST_RECORD;
    bool marked = (lstEntries(l)[index] & LST_MARKED) != 0;
    if (row->state == OSD_DISABLED) scrSelectColor(d, marked ? 24 : 25);
    else if (focused(d, row) && static_cast<uint32_t>(index) == l->selected) scrSelectColor(d, 21);
    else if (marked) scrSelectColor(d, 24);
    else scrSelectColor(d, c != 0 && cfgCpuIsOnline(&cfgData, c) != 0 ? 23 : 25);
    char text[64], name[CFG_NAME_LEN + 1];
    if (c >= 1 && c <= CFG_CPU_MAX)
        snprintf(text, sizeof(text), " %05u %-16.16s ", unsigned(cfgData.cpu[c - 1].id), nameOf(cfgData.cpu[c - 1].name, name));
    else snprintf(text, sizeof(text), "%-24s", "");
    scrPrintAt(d, y, row->column, text);
    return 0;
}

int favUsedPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = lstOf(row);
    int y;
    if (l == nullptr || static_cast<uint32_t>(index) >= l->count || !lineRow(row, l, index, &y)) return 0;
    lineColor(d, row, l, index);
    int c = lstEntries(l)[index] & LST_RECORD;
    char text[64], name[CFG_NAME_LEN + 1];
    const CfgRecord& e = edit(d);
    if (c >= 1 && c <= CFG_CPU_MAX)
        snprintf(text, sizeof(text), " %02i %05u %-16.16s ", index + 1, unsigned(e.cpu[c - 1].id), nameOf(e.cpu[c - 1].name, name));
    else snprintf(text, sizeof(text), " %02i %-23s", index + 1, "");
    scrPrintAt(d, y, row->column, text);
    return 0;
}

// The free list's selection: the CPU data, the CON data and the buttons.
void favFreeSelected(ScrDisplay* d, OsdInputRow* row, bool con) {
    int owner = favOwner(d, con);
    int c = selectedRecord(lstOf(row));
    // With nothing selected the CPU fields keep their last contents, while the CON field and the
    // buttons are still given the owner.
    if (c != 0) favCpuData(d, c);
    if (con) scrSetIndexOutputOnID(d, OUT_CON, owner);
    favButtons(d, owner);
}

int favFree(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool con) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    int owner = favOwner(d, con);
    // Kept from before the event, so that the test at the end notices a selection moved by the
    // view and updates the fields that depend on it.
    uint32_t before = l->selected;
    int answer = 1;
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL) {
        listSetup(row, favFreePrint, LST_MARK | LST_NO_BAR);
        listPrefs(d, l);
    }
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        CfgRecord& e = edit(d);
        l->count = 0;
        for (int c = 1; c <= CFG_CPU_MAX; ++c) {
            // A CPU is offered when it is available, is not locked to video only for this owner,
            // and is not yet among the owner's favourites. The lock test takes a CON or a user in
            // separate arguments, with 0 for the one that does not apply.
            if (cfgCpuIsAvailable(&e, c) == 0) continue;
            if (con ? cfgGetVideoOnlyLock(&e, c, owner, 0) != 0 : cfgGetVideoOnlyLock(&e, c, 0, owner) != 0) continue;
            if (con ? cfgCpuIsConFavorite(&e, c, owner) != 0 : cfgCpuIsUserFavorite(&e, c, owner) != 0) continue;
            listAdd(row, c);
        }
        if (event != OSD_EV_SHOW) l->flags &= ~LST_CHANGED;
        sortAndDraw(d, row, LST_CPU);
        favFreeSelected(d, row, con);
        return 1;
    }
    if (event == OSD_EV_KEY || event == OSD_EV_PRESS) {
        // 0x04 is the usage of the A key on a US keyboard; typesAs turns it into the character, so
        // the key that types "a" on the configured layout adds the CPU.
        if (viewFirst(d, row, event, value, cmd, arg, &answer) && typesAs(d, cmd, 0x04)) {
            int c = selectedRecord(l);
            int p = -1;
            // Finds the first empty slot. Without a selected CPU or an owner the loop does not
            // run, and p stays -1 just as when the 32 slots are taken; the key then counts as used
            // but changes nothing.
            for (int i = 0; i < 32 && c != 0 && owner != 0; ++i)
                if (favGet(d, con, owner, i) == 0) {
                    p = i;
                    break;
                }
            if (p >= 0) {
                // c was read before the removal, which changes what is selected. The slot is
                // stored first, then the CPU leaves this list and appears in the used list at the
                // same slot number. Finally the fields are updated for the new selection.
                favSet(d, con, owner, p, static_cast<uint32_t>(c));
                inListView(d, row, OSD_EV_REMOVE_ITEM, 0, nullptr, static_cast<int>(l->selected));
                scrSetItemValueInputOnID(d, FAV_USED, p, c);
                scrSetItemInputOnID(d, FAV_USED, p);
                scrFlags(d).fetch_or(SCR_EDITED);
                favFreeSelected(d, row, con);
            }
            return 1;
        }
    } else {
        answer = inListView(d, row, event, value, cmd, arg);
    }
    if (event == OSD_EV_FOCUS && focused(d, row)) scrShowMessage(d, 1, "Use key <a> to add a CPU to your list");
    if (event == OSD_EV_REFRESH || event == OSD_EV_FOCUS || event == OSD_EV_SET_ITEM || l->selected != before)
        favFreeSelected(d, row, con);
    return answer;
}

void favUsedSelected(ScrDisplay* d, OsdInputRow* row, bool con) {
    int c = selectedRecord(lstOf(row));
    // On the CON page an empty slot sets the CPU fields to 0; on the user page they keep the CPU
    // shown last.
    if (c != 0 || con) favCpuData(d, c);
}

void favSwap(ScrDisplay* d, OsdInputRow* row, bool con, int owner, int a, int b) {
    OsdListState* l = lstOf(row);
    uint32_t ca = favGet(d, con, owner, a), cb = favGet(d, con, owner, b);
    // The record and the list entries are swapped together, because a list index is also the slot
    // number. The selection then moves to b, so repeated presses carry the same CPU further.
    favSet(d, con, owner, a, cb);
    favSet(d, con, owner, b, ca);
    std::swap(lstEntries(l)[a], lstEntries(l)[b]);
    inListView(d, row, OSD_EV_SET_ITEM, 0, nullptr, b);
    inListView(d, row, OSD_EV_REFRESH, 0, nullptr, 0);
    scrFlags(d).fetch_or(SCR_EDITED);
}

int favUsed(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool con) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    int owner = favOwner(d, con);
    uint32_t before = l->selected;
    int answer = 1;
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL) listSetup(row, favUsedPrint, LST_NO_BAR | LST_DRAW_EMPTY);
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        l->count = 0;
        if (owner != 0) {
            // Entry i is slot i, empty ones included, so this list is neither sorted nor
            // compacted. Sorting it would break the use of the selected index as slot number
            // below.
            for (int i = 0; i < 32; ++i) lstEntries(l)[i] = static_cast<uint16_t>(favGet(d, con, owner, i) & LST_RECORD);
            l->count = 32;
        }
        l->selected = l->top = 0;
        inListView(d, row, OSD_EV_REFRESH, 0, nullptr, 0);
        return 1;
    }
    if (event == OSD_EV_KEY || event == OSD_EV_PRESS) {
        if (viewFirst(d, row, event, value, cmd, arg, &answer) && owner != 0 && isKey(cmd)) {
            int s = static_cast<int>(l->selected);
            uint32_t c = favGet(d, con, owner, s);
            // 0x15 is the usage of the R key on a US keyboard. The CPU goes back into the free
            // list and its slot becomes empty; later slots do not move up. On an empty slot the
            // key is used up without effect.
            if (typesAs(d, cmd, 0x15)) {
                if (c != 0) {
                    scrInsertItemInputOnID(d, FAV_FREE, 999, static_cast<int>(c));
                    lstEntries(l)[s] = 0;
                    favSet(d, con, owner, s, 0);
                    inListView(d, row, OSD_EV_REFRESH, 0, nullptr, 0);
                    // Brings the focus back to this list after the other list has been changed, so
                    // that several CPUs can be removed in a row.
                    scrFocusInput(d, row);
                    scrFlags(d).fetch_or(SCR_EDITED);
                }
                return 1;
            }
            if (cmd[2] == KEY_PAD_PLUS) {
                // Plus moves the CPU one slot towards the top and stops at the first slot. The
                // neighbour may be empty; the swap then just moves the gap.
                if (s > 0 && c != 0) favSwap(d, row, con, owner, s, s - 1);
                favUsedSelected(d, row, con);
                return 1;
            }
            if (cmd[2] == KEY_PAD_MINUS) {
                // Minus moves the CPU one slot down and stops at the last of the 32 slots. An
                // empty slot itself cannot be moved, but the key still counts as used.
                if (s < static_cast<int>(l->count) - 1 && c != 0) favSwap(d, row, con, owner, s, s + 1);
                favUsedSelected(d, row, con);
                return 1;
            }
        }
    } else {
        answer = inListView(d, row, event, value, cmd, arg);
    }
    if (event == OSD_EV_FOCUS && focused(d, row))
        scrShowMessage(d, 1, "Use keys <+-> to move CPU, use key <r> to remove CPU");
    if (event == OSD_EV_FOCUS || event == OSD_EV_SET_ITEM || l->selected != before) favUsedSelected(d, row, con);
    return answer;
}

// Okay: the live record with the favourites of the page applied (every
// other field as the switching task holds it now).
int favOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool con) {
    if (event != OSD_EV_OKAY) return scrOkay(d, row, event, value, cmd, arg);
    // The owner that favButtons put into the button's index, not a new lookup, so the record sent
    // is the one the lists were last showing.
    int owner = row->index;
    if ((scrFlags(d).load() & SCR_EDITED) == 0) return 0;
    if (con && owner >= 1 && owner <= CFG_CON_MAX) {
        CfgConRecord rec;
        // Starts from the live record and replaces just the favourites. Sending the edited record
        // as a whole would undo changes made to its other fields since the page was loaded.
        memcpy(static_cast<void*>(&rec), &cfgData.con[owner - 1], sizeof(rec));
        memcpy(rec.favourites, edit(d).con[owner - 1].favourites, sizeof(rec.favourites));
        sendRecord('J', owner, &rec, sizeof(rec));
    } else if (!con && owner >= 1 && owner <= CFG_USER_MAX) {
        CfgUserRecord rec;
        memcpy(static_cast<void*>(&rec), &cfgData.user[owner - 1], sizeof(rec));
        memcpy(rec.favourites, edit(d).user[owner - 1].favourites, sizeof(rec.favourites));
        sendRecord('N', owner, &rec, sizeof(rec));
    } else {
        return 0;
    }
    // Cleared once the frame has been queued, so a second Okay without a further change sends
    // nothing.
    scrFlags(d).fetch_and(~SCR_EDITED);
    scrShowMessage(d, 1, "Updating configuration...");
    return 0;
}

int favCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_CANCEL) return scrCancel(d, row, event, value, cmd, arg);
    // This gives the message alone; the two list handlers treat the same event as a reload and
    // fill themselves from the edited configuration again.
    if ((scrFlags(d).load() & SCR_EDITED) != 0) scrShowMessage(d, 1, "Restoring configuration...");
    return 0;
}

}  // namespace

// The page handlers differ from each other just in the last argument: true works on the favourites
// of a CON, false on those of the logged-in user.
int inAssignConFCpuFree(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return favFree(d, r, e, v, c, a, true); }
int inAssignUserFCpuFree(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return favFree(d, r, e, v, c, a, false); }
int inAssignConFCpuUsed(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return favUsed(d, r, e, v, c, a, true); }
int inAssignUserFCpuUsed(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return favUsed(d, r, e, v, c, a, false); }
int cmdAssignConFCpuOkay(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return favOkay(d, r, e, v, c, a, true); }
int cmdAssignUserFCpuOkay(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return favOkay(d, r, e, v, c, a, false); }
int cmdAssignConFCpuCancel(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return favCancel(d, r, e, v, c, a); }
int cmdAssignUserFCpuCancel(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return favCancel(d, r, e, v, c, a); }

int outUserName(ScrDisplay* d, OsdOutputRow* row, int event, int) {
    if (event != OSD_EV_SHOW && event != OSD_EV_REDRAW) return 0;
    int u = d->user;
    if (u < 1 || u > CFG_USER_MAX) return 0;
    char text[48], name[CFG_NAME_LEN + 1];
    // The number printed is the user's record number; the CPU and CON lines of this file print the
    // record's ID field instead.
    snprintf(text, sizeof(text), "%05i %-16.16s", u, nameOf(cfgData.user[u - 1].name, name));
    scrSelectColor(d, 34);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}

// ===========================================================================
// Virtual devices.
// ===========================================================================
namespace {

constexpr int V_USED = 4001, V_FREE = 4002, V_EDIT = 4101, V_DELETE = 4102, V_CANCEL = 4103, V_OKAY = 4104;

// The records the last frame changed in cfgEdit: taken back from cfgData
// once the switching task has handled the frame.
struct VPending {
    bool cpu = false;
    // Record numbers in the table that cpu selects. A place holding 0 is unused, and vReload skips
    // it through its range check.
    int records[3] = {};
    bool pending = false;
} vPending;

void vNote(bool cpu, int a, int b, int c) {
    vPending.cpu = cpu;
    vPending.records[0] = a;
    vPending.records[1] = b;
    vPending.records[2] = c;
    vPending.pending = true;
}

// Takes the noted records back from cfgData once the frame has left the
// request block (handed to the switching task); true when it did.
bool vReload(ScrDisplay* d) {
    // While the request block still holds something, cfgData shows the state before the change.
    // Copying then would make the lists jump back to the old assignment, so the note stays pending
    // until a later call.
    if (!vPending.pending || rbOsd1Request.request.count > 0) return false;
    vPending.pending = false;
    CfgRecord& e = edit(d);
    // Copies whole records over the values that vSend assumed in advance. If the switching task
    // refused the request, the page thus returns to what is really stored.
    for (int r : vPending.records) {
        if (vPending.cpu && r >= 1 && r <= CFG_CPU_MAX)
            memcpy(static_cast<void*>(&e.cpu[r - 1]), &cfgData.cpu[r - 1], sizeof(CfgCpuRecord));
        if (!vPending.cpu && r >= 1 && r <= CFG_CON_MAX)
            memcpy(static_cast<void*>(&e.con[r - 1]), &cfgData.con[r - 1], sizeof(CfgConRecord));
    }
    return true;
}

int vAssigned(ScrDisplay* d, bool cpu, int v) {
    const CfgRecord& e = edit(d);
    // The field has a second use: in a virtual CPU realCpu names the assigned real CPU, while
    // vSend stores a count in it for a real CPU. Call this for records of the left list, where it
    // is an assignment.
    if (cpu) return v >= 1 && v <= CFG_CPU_MAX ? static_cast<int>(uint32_t(e.cpu[v - 1].realCpu)) : 0;
    return v >= 1 && v <= CFG_CON_MAX ? static_cast<int>(uint32_t(e.con[v - 1].vCon)) : 0;
}

void vEntry(ScrDisplay* d, bool cpu, int rec, char* out, size_t size) {
    const CfgRecord& e = edit(d);
    char name[CFG_NAME_LEN + 1];
    if (cpu && rec >= 1 && rec <= CFG_CPU_MAX)
        snprintf(out, size, "%05u %-16.16s ", unsigned(e.cpu[rec - 1].id), nameOf(e.cpu[rec - 1].name, name));
    else if (!cpu && rec >= 1 && rec <= CFG_CON_MAX)
        snprintf(out, size, "%05u %-16.16s ", unsigned(e.con[rec - 1].id), nameOf(e.con[rec - 1].name, name));
    else snprintf(out, size, "%-23s", "");
}

int vPrint(ScrDisplay* d, OsdInputRow* row, int index, bool cpu, bool left) {
    OsdListState* l = lstOf(row);
    int y;
    if (l == nullptr || static_cast<uint32_t>(index) >= l->count || !lineRow(row, l, index, &y)) return 0;
    int rec = lstEntries(l)[index] & LST_RECORD;
    if (rec == 0) return 0;
    lineColor(d, row, l, index);
    char a[40], b[40], text[96];
    vEntry(d, cpu, rec, a, sizeof(a));
    if (left) {
        int as = vAssigned(d, cpu, rec);
        // The left list prints two devices per line, the record and the one assigned to it, or
        // blanks when there is none. The right list prints the record alone.
        vEntry(d, cpu, as >= 1 ? as : 0, b, sizeof(b));
        snprintf(text, sizeof(text), " %s%s", a, b);
    } else {
        snprintf(text, sizeof(text), " %s", a);
    }
    scrPrintAt(d, y, row->column, text);
    return 0;
}
// The list calls its print function with display, row and index only, so each combination of
// device kind and side needs a function of its own.
int vCpuUsedPrint(ScrDisplay* d, OsdInputRow* r, int i) { return vPrint(d, r, i, true, true); }
int vCpuFreePrint(ScrDisplay* d, OsdInputRow* r, int i) { return vPrint(d, r, i, true, false); }
int vConUsedPrint(ScrDisplay* d, OsdInputRow* r, int i) { return vPrint(d, r, i, false, true); }
int vConFreePrint(ScrDisplay* d, OsdInputRow* r, int i) { return vPrint(d, r, i, false, false); }

void vUsedSelected(ScrDisplay* d, OsdInputRow* row, bool cpu) {
    int v = selectedRecord(lstOf(row));
    int candidates = scrGetItemsInputOnID(d, V_FREE);
    // Edit and Okay need a selected record and at least one candidate in the right list; Delete
    // needs an existing assignment. An index of 0 is how the buttons learn that they have nothing
    // to act on.
    scrSetIndexInputOnID(d, V_EDIT, v != 0 && candidates > 0 ? v : 0);
    scrSetIndexInputOnID(d, V_OKAY, v != 0 && candidates > 0 ? v : 0);
    scrSetIndexInputOnID(d, V_DELETE, v != 0 && vAssigned(d, cpu, v) != 0 ? v : 0);
}

void vFill(ScrDisplay* d, OsdInputRow* row, bool cpu, bool left) {
    OsdListState* l = lstOf(row);
    CfgRecord& e = edit(d);
    l->count = 0;
    int n = cpu ? CFG_CPU_MAX : CFG_CON_MAX;
    for (int r = 1; r <= n; ++r) {
        bool take;
        // The sides are not symmetrical. For CPUs the left list holds the virtual ones and the
        // right one the real ones that are neither switch nor remote. For CONs the left list holds
        // the real ones and the right one the virtual ones.
        if (cpu && left) take = cfgCpuIsVirtual(&e, r) != 0;
        else if (cpu) take = cfgCpuIsReal(&e, r) != 0 && cfgCpuIsSwitch(&e, r) == 0 && cfgCpuIsRemote(&e, r) == 0;
        else if (left) take = cfgConIsReal(&e, r) != 0;
        else take = cfgConIsVirtual(&e, r) != 0;
        if (take) listAdd(row, r);
    }
    sortAndDraw(d, row, cpu ? LST_CPU : LST_CON);
}

int vUsed(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool cpu) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    // vReload is tried first, because a handled frame may have changed the records of both lists.
    // It answers true once per noted frame, so the refill below is not repeated on each tick.
    if ((event == OSD_EV_TICK || event == OSD_EV_REFRESH) && vReload(d)) {
        // The frame is handled: the lists show the records as they are now.
        OsdInputRow* freeRow = scrGetInputOnID(d, V_FREE);
        // The right list is filled before the left one, since vUsedSelected counts its entries to
        // decide on Edit and Okay.
        if (lstOf(freeRow) != nullptr) {
            vFill(d, freeRow, cpu, false);
            scrSetBitInputOnID(d, V_OKAY, selectedRecord(lstOf(freeRow)));
        }
        vFill(d, row, cpu, true);
        vUsedSelected(d, row, cpu);
        return 1;
    }
    uint32_t before = l->selected;
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL) {
        listSetup(row, cpu ? vCpuUsedPrint : vConUsedPrint, LST_MARK | LST_NO_BAR);
        listPrefs(d, l);
    }
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        vFill(d, row, cpu, true);
        if (event != OSD_EV_SHOW) vUsedSelected(d, row, cpu);
        return 1;
    }
    int answer = inListView(d, row, event, value, cmd, arg);
    if (event == OSD_EV_FOCUS && focused(d, row)) scrShowMessage(d, 1, "Select an assignment ...");
    if (event == OSD_EV_REFRESH || event == OSD_EV_FOCUS || event == OSD_EV_SET_ITEM || l->selected != before)
        vUsedSelected(d, row, cpu);
    return answer;
}

int vFree(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool cpu) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    uint32_t before = l->selected;
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL) {
        listSetup(row, cpu ? vCpuFreePrint : vConFreePrint, LST_MARK | LST_NO_BAR);
        listPrefs(d, l);
    }
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        vFill(d, row, cpu, false);
        // The candidate is kept in the bit field of Okay, while the index of the same button holds
        // the record of the left list. vOkay needs both to form the assignment.
        scrSetBitInputOnID(d, V_OKAY, selectedRecord(l));
        return 1;
    }
    int answer = inListView(d, row, event, value, cmd, arg);
    if (event == OSD_EV_FOCUS && focused(d, row))
        scrShowMessage(d, 1, cpu ? "Select a CPU device to assign ..." : "Select a CON device to assign ...");
    if (event == OSD_EV_FOCUS || event == OSD_EV_SET_ITEM || l->selected != before)
        scrSetBitInputOnID(d, V_OKAY, selectedRecord(l));
    return answer;
}

bool vPressed(int event, const uint8_t* cmd, bool esc = false) {
    // Enter on either key block presses a button. Esc counts just for the caller that asks for it,
    // which is Cancel.
    return event == OSD_EV_KEY && isKey(cmd) &&
           (cmd[2] == KEY_ENTER || cmd[2] == KEY_PAD_ENTER || (esc && cmd[2] == KEY_ESC));
}

void vBrowse(ScrDisplay* d, bool cpu, bool refresh) {
    // Returns the page to browsing: the right list, Cancel and Okay are switched off, the sort
    // keys and the find field come back, and Enter defaults to Edit. It undoes what vEdit sets, so
    // a row added to one of them must be added to the other.
    int sub = d->pageCopy.subPage;
    scrSelectInputOnID(d, V_FREE, sub, OSD_DISABLED);
    if (cpu) scrUpdateInputOnID(d, V_FREE, sub, OSD_DISABLED);
    scrSetStatusInputOnID(d, V_CANCEL, OSD_DISABLED);
    scrSetStatusInputOnID(d, V_OKAY, OSD_DISABLED);
    keySortListEnable(d);
    scrSelectInputOnID(d, LST_ROW_FIND, sub, OSD_ENABLED);
    d->inOkay = scrGetInputOnID(d, V_EDIT);
    // After a request the left list has to show the changed assignment, so it is refreshed; after
    // Cancel it just needs to be selected.
    if (refresh) scrRefreshInputOnID(d, V_USED, sub, OSD_SELECTED);
    else scrSelectInputOnID(d, V_USED, sub, OSD_SELECTED);
    scrClearMessage(d);
}

void vSend(ScrDisplay* d, bool cpu, int v, int r) {
    CfgRecord& e = edit(d);
    uint8_t f[9];
    putHead(f, '[', cpu ? 'W' : 'U', 9);
    // The frame carries IDs, not record numbers, and a second ID of 0 means no assignment, which
    // is how Delete uses it. The caller must have checked v with vValid, as it indexes the tables
    // below.
    put16(f + 5, cpu ? cfgIDFromCpu(&e, v) : cfgIDFromCon(&e, v));
    put16(f + 7, r == 0 ? 0 : cpu ? cfgIDFromCpu(&e, r) : cfgIDFromCon(&e, r));
    osd1AddRequest(f, 9);
    if (cpu) {
        // The previous real CPU is read before the field is overwritten, because its count has to
        // be updated as well.
        int o = static_cast<int>(uint32_t(e.cpu[v - 1].realCpu));
        e.cpu[v - 1].realCpu = static_cast<uint32_t>(r);
        // Counted after the new assignment is stored. If a virtual CPU moves from real CPU 3,
        // which had two, to real CPU 7, which had none, both end up with 1.
        if (r >= 1 && r <= CFG_CPU_MAX) e.cpu[r - 1].realCpu = static_cast<uint32_t>(cfgCpuVirtualCount(&e, r));
        if (o >= 1 && o <= CFG_CPU_MAX) e.cpu[o - 1].realCpu = static_cast<uint32_t>(cfgCpuVirtualCount(&e, o));
        // Up to three CPU records change: the virtual one, its new real CPU and its old one. For a
        // CON the assignment is kept in the one record, so just that is noted.
        vNote(true, v, r, o);
    } else {
        e.con[v - 1].vCon = static_cast<uint32_t>(r);
        vNote(false, v, 0, 0);
    }
}

bool vValid(bool cpu, int v) { return v >= 1 && v <= (cpu ? CFG_CPU_MAX : CFG_CON_MAX); }

int vEdit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool) {
    if (event == OSD_EV_SHOW) row->state = row->index != 0 ? OSD_ENABLED : OSD_DISABLED;
    if (event == OSD_EV_FOCUS && focused(d, row)) scrShowMessage(d, 1, "Change the selected assignment ...");
    if (event != OSD_EV_KEY) return cmdButton(d, row, event, value, cmd, arg);
    if (!vPressed(event, cmd)) return 0;
    // Without a record to edit the key is used up and the page stays in browsing mode.
    if (row->index == 0) return 1;
    int sub = d->pageCopy.subPage;
    // Switches the page to choosing: the left list is frozen so that its selection stays the
    // record being edited, and the right list takes over. Edit and Delete go off, Cancel and Okay
    // come on, and Enter now defaults to Okay. Sort keys and find are disabled until vBrowse
    // restores them.
    scrSelectInputOnID(d, V_USED, sub, OSD_DISABLED);
    scrSelectInputOnID(d, V_FREE, sub, OSD_SELECTED);
    scrSetStatusInputOnID(d, V_EDIT, OSD_DISABLED);
    scrSetStatusInputOnID(d, V_DELETE, OSD_DISABLED);
    scrSetStatusInputOnID(d, V_CANCEL, OSD_ENABLED);
    scrSetStatusInputOnID(d, V_OKAY, OSD_ENABLED);
    keySortListDisable(d);
    scrSelectInputOnID(d, LST_ROW_FIND, sub, OSD_DISABLED);
    d->inOkay = scrGetInputOnID(d, V_OKAY);
    return 1;
}

int vDelete(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool cpu) {
    if (event == OSD_EV_SHOW) row->state = row->index != 0 ? OSD_ENABLED : OSD_DISABLED;
    if (event == OSD_EV_FOCUS && focused(d, row)) scrShowMessage(d, 1, "Delete the selected assignment ...");
    if (event != OSD_EV_KEY) return cmdButton(d, row, event, value, cmd, arg);
    if (!vPressed(event, cmd)) return 0;
    if (!vValid(cpu, row->index)) return 1;
    // A deletion is an assignment to record 0; the edited copy is changed at once, and vReload
    // later replaces it with the stored state.
    vSend(d, cpu, row->index, 0);
    vBrowse(d, cpu, true);
    return 1;
}

int vOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool cpu) {
    if (event != OSD_EV_KEY) return scrOkay(d, row, event, value, cmd, arg);
    if (!vPressed(event, cmd)) return 0;
    // The index is the record chosen in the left list and the bit the candidate from the right
    // list. If either is missing, nothing is sent, but the page still goes back to browsing.
    int v = row->index, r = row->bit;
    if (vValid(cpu, v) && vValid(cpu, r)) vSend(d, cpu, v, r);
    vBrowse(d, cpu, true);
    return 1;
}

int vCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool cpu) {
    if (event != OSD_EV_KEY) return scrCancel(d, row, event, value, cmd, arg);
    if (!vPressed(event, cmd, true)) return 0;
    vBrowse(d, cpu, false);
    return 1;
}

}  // namespace

int inAssignVCpuUsed(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return vUsed(d, r, e, v, c, a, true); }
int inAssignVConUsed(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return vUsed(d, r, e, v, c, a, false); }
int inAssignVCpuFree(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return vFree(d, r, e, v, c, a, true); }
int inAssignVConFree(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return vFree(d, r, e, v, c, a, false); }
int cmdAssignVCpuEdit(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return vEdit(d, r, e, v, c, a, true); }
int cmdAssignVConEdit(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return vEdit(d, r, e, v, c, a, false); }
int cmdAssignVCpuDelete(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return vDelete(d, r, e, v, c, a, true); }
int cmdAssignVConDelete(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return vDelete(d, r, e, v, c, a, false); }
int cmdAssignVCpuOkay(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return vOkay(d, r, e, v, c, a, true); }
int cmdAssignVConOkay(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return vOkay(d, r, e, v, c, a, false); }
int cmdAssignVCpuCancel(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return vCancel(d, r, e, v, c, a, true); }
int cmdAssignVConCancel(ScrDisplay* d, OsdInputRow* r, int e, int v, uint8_t* c, int a) { return vCancel(d, r, e, v, c, a, false); }

// ===========================================================================
// Multi-screen control.
// ===========================================================================
namespace {

constexpr int MS_DISPLAY = 4001;
constexpr uint32_t MS_ENABLED = CFG_CON_MULTI_CONTROL;   // 0x400000
constexpr uint32_t MS_CONTROL = 0x800000;
constexpr int MS_FRAME_MAX = 999;

// The fields of a screen's CON as the page loaded them: Okay sends, over the
// live record, only the fields that differ from these.
struct MsLoaded {
    uint32_t flags, owner, frame;
} msLoaded[4];

// The CON of screen n (1 to 4) on cfgData, 0 none (or no group).
int msScreen(const ScrDisplay* d, int n) {
    // Uses the live configuration to find the CON at the port. From port 6 the group base is 4, so
    // screen 1 is port 5 and screen 2 the console itself.
    if (d->conPort <= 0 || n < 1 || n > 4) return 0;
    return cfgConFromPort(&cfgData, assignGroupBase(d->conPort) + n);
}
int msOwnCon(ScrDisplay* d) { return d->conPort > 0 ? cfgConFromPort(&edit(d), d->conPort) : 0; }
// Gives the edited record, or null for CON 0 and numbers outside the table; this lets callers pass
// the result of msScreen or msOwnCon without testing it first.
CfgConRecord* msRec(ScrDisplay* d, int con) { return con >= 1 && con <= CFG_CON_MAX ? &edit(d).con[con - 1] : nullptr; }

void msSnapshot(ScrDisplay* d) {
    for (int n = 1; n <= 4; ++n) {
        CfgConRecord* r = msRec(d, msScreen(d, n));
        // Screens without a CON are stored as zeros; the Okay handler skips them, so these values
        // are not compared.
        msLoaded[n - 1] = r != nullptr ? MsLoaded{uint32_t(r->flags), uint32_t(r->ownerConId), uint32_t(r->frame)}
                                       : MsLoaded{0, 0, 0};
    }
}

// Events on which a row takes its value from the edited record again. A redraw is among them, so a
// value that is not yet stored in the record is replaced by the stored one.
bool isLoad(int event) { return event == OSD_EV_SHOW || event == OSD_EV_REDRAW || event == OSD_EV_CANCEL; }

void msLineColor(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = lstOf(row);
    bool marked = l != nullptr && static_cast<uint32_t>(index) < l->count && (lstEntries(l)[index] & LST_MARKED) != 0;
    if (row->state == OSD_DISABLED) scrSelectColor(d, marked ? 24 : 25);
    else if (focused(d, row) && l != nullptr && static_cast<uint32_t>(index) == l->selected) scrSelectColor(d, 21);
    else scrSelectColor(d, marked ? 24 : 23);
}

int msDisplayPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    msLineColor(d, row, index);
    scrPrintAt(d, row->row, row->column, index == 0 ? " 1 x 4 " : " 2 x 2 ");
    return 0;
}
int msOwnerPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    msLineColor(d, row, index);
    char text[16];
    // Both forms are 10 columns wide, so changing from one to the other leaves no old characters
    // behind.
    if (index == 0) snprintf(text, sizeof(text), "%-10s", "shared");
    else snprintf(text, sizeof(text), "Screen #%i ", index);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}

// The screen boxes at the places of the arrangement.
void msPlaceBoxes(ScrDisplay* d, bool twoByTwo) {
    static const int one[4][2] = {{17, 4}, {17, 28}, {17, 52}, {17, 76}};
    static const int two[4][2] = {{12, 27}, {12, 53}, {23, 27}, {23, 53}};
    for (int n = 0; n < 4; ++n) {
        OsdOutputRow* o = scrGetOutputOnID(d, 3001 + n);
        if (o == nullptr) continue;
        // Erase, move, draw: with state 0 the redraw blanks the box at its old place, so the
        // position must change after that and before state 1 draws it again. The drawing also
        // moves the box's input rows along.
        o->state = 0;
        scrUpdateOutput(d, o, OSD_EV_REDRAW);
        o->row = twoByTwo ? two[n][0] : one[n][0];
        o->column = twoByTwo ? two[n][1] : one[n][1];
        o->state = 1;
        scrUpdateOutput(d, o, OSD_EV_REDRAW);
    }
}

// The state of a screen row follows the screen's Enabled (and for the
// owner its Control) option.
void msRowState(ScrDisplay* d, int id, int state) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    // A row already in the wanted state is left alone, which avoids needless redraws.
    if (r == nullptr || r->state == state) return;
    // The focused row is not disabled, since the focus would then rest on a row that takes no
    // input.
    if (r == d->inFocus && state == OSD_DISABLED) return;
    scrRefreshInputOnID(d, id, d->pageCopy.subPage, state);
}

OsdOptionState* optOf(OsdInputRow* row) {
    // Null for a row without data or with a block too small for an option; callers give up on
    // null.
    return row != nullptr && row->data != nullptr && row->dataSize >= ASSIGN_OPTION_SIZE
               ? static_cast<OsdOptionState*>(row->data)
               : nullptr;
}

}  // namespace

int inAssignControlDisplay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    int c0 = msOwnCon(d);
    CfgConRecord* own = msRec(d, c0);
    uint32_t before = l->selected;
    int answer = 1;
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        // The page's reference values are taken here, when this row is shown or cancelled. The
        // Okay handler compares with them to find out what the user changed.
        if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL) msSnapshot(d);
        if (event == OSD_EV_TICK) return inListLine(d, row, event, value, cmd, arg);
        listSetup(row, msDisplayPrint, 0);
        if (own != nullptr) {
            lstEntries(l)[0] = 1;
            lstEntries(l)[1] = 2;
            l->count = 2;
            // The low four bits of the group word hold the arrangement: 0 is 1 x 4 and 1 is 2 x 2.
            // A larger value is treated as 1, so the selection stays within the two entries.
            uint32_t g = uint32_t(own->conGroup) & 15;
            l->selected = l->top = g > 1 ? 1 : g;
        }
        answer = inListLine(d, row, event, value, cmd, arg);
        // At show the boxes are moved here for 2 x 2. For other events the comparison at the end
        // does it, which also covers a cancel that brings back the other arrangement.
        if (event == OSD_EV_SHOW && l->selected == 1) msPlaceBoxes(d, true);
    } else if (event == OSD_EV_OKAY) {
        // Writes the low four bits and keeps the rest of the word, where inAssignControlManual
        // stores its option.
        if (own != nullptr) own->conGroup = (uint32_t(own->conGroup) & ~15u) | l->selected;
        return 1;
    } else {
        answer = inListLine(d, row, event, value, cmd, arg);
    }
    if (event != OSD_EV_SHOW && l->selected != before) msPlaceBoxes(d, l->selected == 1);
    return answer;
}

int outAssignControlDisplay(ScrDisplay* d, OsdOutputRow* row, int event, int) {
    int n = row->index;
    // The CON is looked up once at show and kept in the row; ticks and redraws use the stored
    // number.
    if (event == OSD_EV_SHOW) row->item = msScreen(d, n);
    if (event != OSD_EV_SHOW && event != OSD_EV_TICK && event != OSD_EV_REDRAW) return 0;
    int y = row->row, x = row->column, h = row->height, w = row->width;
    // msPlaceBoxes sets another state to have the box wiped, so the area is filled and nothing is
    // written into it.
    if (row->state != 1) {
        scrSelectColor(d, 1);
        scrFillRect(d, y, x, h, w);
        return 1;
    }
    int s = row->item;
    char text[32], name[CFG_NAME_LEN + 1];
    scrSelectColor(d, 11);
    scrFillRect(d, y, x, 1, w);
    snprintf(text, sizeof(text), "Screen #%i", n);
    scrPrintAt(d, y, x + 1, text);
    scrSelectColor(d, 12);
    scrFillRect(d, y + 1, x, h - 1, w);
    if (s >= 1 && s <= CFG_CON_MAX) {
        scrSetColor(d, 15, -1);
        scrPrintAt(d, y + 2, x + 1, nameOf(cfgData.con[s - 1].name, name));
    } else {
        scrSetColor(d, 13, -1);
        scrPrintAt(d, y + 2, x + 1, "screen not available");
    }
    scrSelectColor(d, 12);
    scrPrintAt(d, y + 4, x + 1, "Enabled :");
    scrPrintAt(d, y + 5, x + 1, "Control :");
    scrPrintAt(d, y + 6, x + 1, "Owner   :");
    scrPrintAt(d, y + 7, x + 1, "Frame   :      sec");
    for (int k = 1; k <= 4; ++k) {
        // The four inputs of screen n have the IDs 4000 + 10 * n + k: screen 2 uses 4021 to 4024.
        // Input k goes to line y + 3 + k, beside its label, and gets n as its index, from which
        // its handler knows the screen.
        int id = 4000 + 10 * n + k;
        scrSetPosInputOnID(d, id, y + 3 + k, x + 11);
        scrSetIndexInputOnID(d, id, n);
    }
    return 1;
}

int inAssignControlManual(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdOptionState* o = optOf(row);
    if (o == nullptr) return 0;
    CfgConRecord* own = msRec(d, msOwnCon(d));
    uint32_t bit = static_cast<uint32_t>(row->bit);
    // The value is the masked bit itself rather than 1, so it is tested against 0 when stored. The
    // bit comes from the row, and the word belongs to this console's own CON.
    if (isLoad(event)) o->value = own != nullptr ? uint32_t(own->conGroup) & bit : 0;
    if (event == OSD_EV_OKAY) {
        if (own != nullptr) own->conGroup = (uint32_t(own->conGroup) & ~bit) | (o->value != 0 ? bit : 0);
        return 1;
    }
    return inOption(d, row, event, value, cmd, arg);
}

int inAssignControlStatus(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdOptionState* o = optOf(row);
    if (o == nullptr) return 0;
    int n = row->index;
    int s = msScreen(d, n);
    CfgConRecord* rec = msRec(d, s);
    uint32_t bit = static_cast<uint32_t>(row->bit);
    int base = 4000 + 10 * n;
    if (s == 0) row->state = OSD_DISABLED;
    if (isLoad(event)) {
        o->value = rec != nullptr ? uint32_t(rec->flags) & bit : 0;
        // Without Enabled the other three rows of the screen are disabled; with it they take the
        // state of this row, which is disabled when the screen has no CON.
        int state = o->value != 0 ? row->state : OSD_DISABLED;
        if (bit == MS_ENABLED) {
            for (int k = 2; k <= 4; ++k) msRowState(d, base + k, state);
        } else {
            OsdInputRow* enabled = scrGetInputOnID(d, base + 1);
            OsdOptionState* eo = optOf(enabled);
            // This is the Control row: at load it may bring the owner row into its own state,
            // provided Enabled is set. Otherwise the state chosen by the Enabled row stands.
            if (eo != nullptr && eo->value != 0) msRowState(d, base + 3, row->state);
        }
        return inOption(d, row, event, value, cmd, arg);
    }
    if (event == OSD_EV_OKAY) {
        if (rec != nullptr) rec->flags = (uint32_t(rec->flags) & ~bit) | (o->value != 0 ? bit : 0);
        return 1;
    }
    // Set by another row: the value is stored and redrawn, and the return skips the follow-up
    // changes below. They belong to a change made through this row itself.
    if (event == OSD_EV_SET_ITEM_VALUE) {
        o->value = value != 0 ? bit : 0;
        inOption(d, row, OSD_EV_REFRESH, 0, nullptr, 0);
        return 1;
    }
    // The old value is kept so that a real change can be told from an event that just passed
    // through; the dependent rows are touched only after a change.
    uint32_t was = o->value;
    int answer = inOption(d, row, event, value, cmd, arg);
    if (o->value == was) return answer;
    if (bit == MS_ENABLED) {
        // Switching Enabled either way starts the screen afresh: Control goes to off and the owner
        // to entry 0, shared. Then the three dependent rows are enabled or disabled.
        scrSetItemValueInputOnID(d, base + 2, 0, 0);
        scrSetItemInputOnID(d, base + 3, 0);
        int state = o->value != 0 ? OSD_ENABLED : OSD_DISABLED;
        for (int k = 2; k <= 4; ++k) msRowState(d, base + k, state);
    } else {
        // Turning Control on makes the screen its own owner, for instance entry 2 on screen 2;
        // turning it off goes back to shared.
        scrSetItemInputOnID(d, base + 3, o->value != 0 ? n : 0);
        msRowState(d, base + 3, OSD_ENABLED);
    }
    return answer;
}

int inAssignControlOwner(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    int n = row->index;
    int s = msScreen(d, n);
    CfgConRecord* rec = msRec(d, s);
    if (s == 0) row->state = OSD_DISABLED;
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        if (event == OSD_EV_TICK) return inListLine(d, row, event, value, cmd, arg);
        listSetup(row, msOwnerPrint, 0);
        // Entry 0 is the shared choice and exists even without a CON; the entries 1 to 4 stand for
        // the screens and are added when the screen has a record. The index is what counts later,
        // the stored numbers are just index + 1.
        lstEntries(l)[0] = 1;
        l->count = 1;
        if (rec != nullptr) {
            for (int i = 1; i <= 4; ++i) lstEntries(l)[i] = static_cast<uint16_t>(i + 1);
            l->count = 5;
            uint32_t owner = rec->ownerConId;
            int k = 0;
            // The record stores the owner's ID, so it is compared with the IDs of the four
            // screens. An ID that belongs to none of them leaves k at 0 and is shown as shared.
            for (int i = 1; i <= 4 && owner != 0; ++i) {
                int c = msScreen(d, i);
                if (c != 0 && cfgIDFromCon(&edit(d), c) == owner) k = i;
            }
            l->selected = l->top = static_cast<uint32_t>(k);
        }
        return inListLine(d, row, event, value, cmd, arg);
    }
    if (event == OSD_EV_OKAY) {
        if (rec != nullptr) {
            int k = static_cast<int>(l->selected);
            int c = k >= 1 && k <= 4 ? msScreen(d, k) : 0;
            // A screen position without a CON stores shared (0): no
            // console matches it.
            rec->ownerConId = c != 0 ? cfgIDFromCon(&edit(d), c) : 0;
        }
        return 1;
    }
    return inListLine(d, row, event, value, cmd, arg);
}

int inAssignControlFrame(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    int s = msScreen(d, row->index);
    CfgConRecord* rec = msRec(d, s);
    if (s == 0) row->state = OSD_DISABLED;
    char text[16];
    if (isLoad(event)) {
        if (rec != nullptr) {
            // The record counts in hundredths of the second shown: 2500 appears as 25. The
            // division drops the rest, so 2550 appears as 25 too, and larger times are shown as
            // 999.
            uint32_t v = uint32_t(rec->frame) / 100;
            snprintf(text, sizeof(text), "%u", v > MS_FRAME_MAX ? MS_FRAME_MAX : v);
            editPut(row, text, strlen(text));
        } else {
            editPut(row, "", 0);
        }
        return editText(d, row, event, value, cmd, arg);
    }
    if (event == OSD_EV_OKAY) {
        // Stored only when typed: a stored time the field cannot show
        // exactly stays as it is.
        if (rec != nullptr && editChanged(row)) {
            editClearChanged(row);
            editGet(row, text, sizeof(text));
            // An empty field reads as 0. The number is brought into the range 0 to 999 before it
            // is multiplied, so typing 25 stores 2500.
            long v = strtol(text, nullptr, 10);
            if (v < 0) v = 0;
            if (v > MS_FRAME_MAX) v = MS_FRAME_MAX;
            rec->frame = static_cast<uint32_t>(v * 100);
            // The field is rewritten with the number that was stored, so leading zeros or a
            // limited value do not stay on the screen.
            snprintf(text, sizeof(text), "%li", v);
            editPut(row, text, strlen(text));
            editText(d, row, OSD_EV_REDRAW, 0, nullptr, 0);
        }
        return 1;
    }
    return editText(d, row, event, value, cmd, arg);
}

// Okay: every row stored into cfgEdit, then one '( J' per console of the
// group: the live record with the group word of the console's CON and the
// fields of the screen the user changed.
int cmdAssignControlOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_OKAY) return scrOkay(d, row, event, value, cmd, arg);
    int c0 = cfgConFromPort(&cfgData, d->conPort);
    // Nothing is sent without a change, without a port or when the port has no CON.
    if ((scrFlags(d).load() & SCR_EDITED) == 0 || d->conPort <= 0 || c0 == 0) return 0;
    // Hands the Okay event to the rows 4001 to 4044, whose handlers write their values into the
    // edited records. This has to be finished before the records are compared below. The row table
    // ends at type 0.
    for (OsdInputRow* r = d->inFirst; r != nullptr && r->type != 0; ++r)
        if (r->id >= MS_DISPLAY && r->id <= 4044 && r->handler != nullptr)
            r->handler(d, r, OSD_EV_OKAY, d->pageCopy.subPage, nullptr, arg);
    CfgConRecord* own = msRec(d, c0);
    // Read after the rows have stored their values, so it holds the new arrangement. The same word
    // goes to each screen of the group.
    uint32_t g = own != nullptr ? uint32_t(own->conGroup) : 0;
    for (int n = 1; n <= 4; ++n) {
        int s = msScreen(d, n);
        if (s == 0) continue;
        CfgConRecord& e = edit(d).con[s - 1];
        e.conGroup = g;
        CfgConRecord rec;
        // The live record is the base, so fields that this page does not show keep the values they
        // have now.
        memcpy(static_cast<void*>(&rec), &cfgData.con[s - 1], sizeof(rec));
        const MsLoaded& was = msLoaded[n - 1];
        rec.conGroup = g;
        // Finds the flag bits that differ from those at load. If the flags were 0x400000 and are
        // now 0xC00000, just 0x800000 is changed, and the live record keeps its own Enabled bit.
        uint32_t changed = (uint32_t(e.flags) ^ was.flags) & (MS_ENABLED | MS_CONTROL);
        rec.flags = (uint32_t(rec.flags) & ~changed) | (uint32_t(e.flags) & changed);
        // Owner and frame time follow the same rule: a value the user left alone is not sent over
        // one that was changed elsewhere meanwhile.
        if (uint32_t(e.ownerConId) != was.owner) rec.ownerConId = e.ownerConId;
        if (uint32_t(e.frame) != was.frame) rec.frame = e.frame;
        sendRecord('J', s, &rec, sizeof(rec));
    }
    // The values just sent become the new reference, so a further Okay on the same page compares
    // with them and not with the first load.
    msSnapshot(d);
    scrShowMessage(d, 1, "Updating configuration...");
    return 0;
}

int cmdAssignControlCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_CANCEL) return scrCancel(d, row, event, value, cmd, arg);
    if ((scrFlags(d).load() & SCR_EDITED) != 0) scrShowMessage(d, 1, "Restoring configuration...");
    return 0;
}
