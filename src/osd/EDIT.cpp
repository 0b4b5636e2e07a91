// EDIT: the text and password editors of the input rows.
#include "EDIT.h"

#include <cstring>

#include "KEY.h"
#include "PAGE.h"
#include "SCR.h"

namespace {

// Colour schemes of a field.
constexpr int EDIT_ENABLED = 30, EDIT_FOCUS = 31, EDIT_DISABLED = 32, EDIT_CURSOR = 33;

constexpr int KEY_BACKSPACE = 0x2A;
constexpr int KEY_MOD_ALTGR = 0x40;

// The width a row's data block holds: the row's width, cut to what the block
// has room for (0 for a row that cannot hold a field).
int editWidth(const OsdInputRow* row, bool secret) {
    if (row == nullptr || row->data == nullptr) return 0;
    // What remains after the state holds the text and its terminator, and for a password field the
    // same again for the mask. For width 16, editSecretSize leaves 34 bytes: half is 17, minus the
    // terminator is 16.
    int room = row->dataSize - static_cast<int>(sizeof(OsdEditState));
    if (secret) room /= 2;
    int width = row->width < room - 1 ? row->width : room - 1;
    return width > 0 ? width : 0;
}

// The field: its state, its buffers and its width.
struct EditField {
    OsdEditState* st;
    char* text;
    char* mask;   // nullptr for a text field
    int width;
};

// Fills f from the row's data block and must succeed before f is used; on false the pointers are
// not set.
bool editOpen(OsdInputRow* row, bool secret, EditField& f) {
    f.width = editWidth(row, secret);
    if (f.width == 0) return false;
    f.st = static_cast<OsdEditState*>(row->data);
    f.text = reinterpret_cast<char*>(f.st + 1);
    f.st->text = f.text;   // the block may have moved since the last call
    // The mask starts right behind the text's terminator, at offset 17 for width 16.
    f.mask = secret ? f.text + f.width + 1 : nullptr;
    return true;
}

const char* editShown(const EditField& f) { return f.mask != nullptr ? f.mask : f.text; }

void editDraw(ScrDisplay* d, const EditField& f, int scheme) {
    scrSelectColor(d, scheme);
    scrPrintAt(d, f.st->row, f.st->col, editShown(f));
}

// The cursor cell in the cursor colour, the terminal cursor on it. A text
// cut to the full width puts the cursor behind the field: then only the
// terminal cursor goes to the field's last cell.
void editDrawCursor(ScrDisplay* d, const EditField& f) {
    int at = f.st->cursor;
    if (at < f.width) {
        scrSelectColor(d, EDIT_CURSOR);
        scrCharAt(d, f.st->row, f.st->col + at, static_cast<uint8_t>(editShown(f)[at]));
    }
    scrSetCursor(d, f.st->row, f.st->col + (at < f.width ? at : f.width - 1));
}

void editDrawCell(ScrDisplay* d, const EditField& f, int at, int scheme) {
    // The cursor can equal the width after a text that fills the field, so a caller may pass an
    // index one past the last cell.
    if (at < 0 || at >= f.width) return;
    scrSelectColor(d, scheme);
    scrCharAt(d, f.st->row, f.st->col + at, static_cast<uint8_t>(editShown(f)[at]));
}

void editInit(ScrDisplay* d, OsdInputRow* row, const EditField& f, int event) {
    OsdEditState* st = f.st;
    st->row = row->row;
    st->col = row->column;
    st->size = f.width + 1;
    // The terminator bounds strlen even when the buffer was never filled. The padding below
    // overwrites the value's own terminator, so a second set-up without a new editPut would count
    // the blanks and give a length equal to the width. That is why the row handler puts the value
    // in before each set-up event.
    f.text[f.width] = 0;
    int length = static_cast<int>(strlen(f.text));
    st->length = length;
    st->cursor = length;
    // Redraw and Okay keep the mark, so a page can still ask editChanged after them.
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL) st->changed = 0;
    // Blanks up to the full width let one print of the buffer also wipe what a longer earlier text
    // left on the screen.
    memset(f.text + length, ' ', static_cast<size_t>(f.width - length));
    if (f.mask != nullptr) {
        // Ends as one star per character, blanks to the width and a zero byte, so it prints
        // exactly as wide as the text.
        memset(f.mask, 0, static_cast<size_t>(f.width + 1));
        memset(f.mask, ' ', static_cast<size_t>(f.width));
        memset(f.mask, '*', static_cast<size_t>(length));
    }
    editDraw(d, f, row->state != OSD_DISABLED ? EDIT_ENABLED : EDIT_DISABLED);
}

void editFocus(ScrDisplay* d, OsdInputRow* row, const EditField& f) {
    if (row->state != OSD_SELECTED) {
        editDraw(d, f, row->state != OSD_DISABLED ? EDIT_ENABLED : EDIT_DISABLED);
        return;
    }
    editDraw(d, f, EDIT_FOCUS);
    editDrawCursor(d, f);
}

// Removes the character at index at: the rest moves one place left and the
// last cell becomes a blank (both buffers).
void editRemove(const EditField& f, int at) {
    // With width 5, removing index 1 from "ABCD " moves three bytes and gives "ACD  ". The ranges
    // overlap, hence memmove.
    int last = f.width - 1;
    for (char* b : {f.text, f.mask}) {
        if (b == nullptr) continue;
        if (at < last) memmove(b + at, b + at + 1, static_cast<size_t>(last - at));
        b[last] = ' ';
    }
}

void editMarkChanged(ScrDisplay* d, const EditField& f) {
    f.st->changed = 1;
    // A password field keeps its change only in its own state.
    if (f.mask == nullptr) scrFlags(d).fetch_or(SCR_EDITED);
}

void editMove(ScrDisplay* d, const EditField& f, int to) {
    if (to == f.st->cursor) return;
    // The old cell is repainted in the focus colour before the cursor changes, otherwise two cells
    // would show the cursor colour.
    editDrawCell(d, f, f.st->cursor, EDIT_FOCUS);
    f.st->cursor = to;
    editDrawCursor(d, f);
}

int editKey(ScrDisplay* d, const EditField& f, const uint8_t* cmd) {
    if (cmd == nullptr || (cmd[0] & 0x7F) != 4) return OSD_KEY_UNUSED;
    OsdEditState* st = f.st;
    int mod = cmd[1], usage = cmd[2];
    int last = f.width - 1;   // the last cell takes no character
    int column = 0;
    // With a modifier the editing keys below are skipped and the usage goes straight to the
    // character lookup. Shift wins over AltGr when both are held; others alone are refused.
    if (mod != 0) {
        if ((mod & KEY_MOD_SHIFT) != 0) column = 1;
        else if ((mod & KEY_MOD_ALTGR) != 0) column = 2;
        else return OSD_KEY_UNUSED;
    } else {
        switch (usage) {
        case KEY_ENTER: return OSD_KEY_UNUSED;
        case KEY_BACKSPACE:
            if (st->cursor >= 1) {
                // A cursor behind a full field has nothing to its right to move, so only the last
                // character is blanked: width 5, length 5, cursor 5 becomes length 4, cursor 4.
                // Otherwise "ABC" with cursor 2 becomes "AC" with cursor 1.
                if (st->cursor <= last) editRemove(f, st->cursor - 1);
                --st->length;
                f.text[st->length] = ' ';
                if (f.mask != nullptr) f.mask[st->length] = ' ';
                --st->cursor;
                editDraw(d, f, EDIT_FOCUS);
                editDrawCursor(d, f);
                editMarkChanged(d, f);
            }
            return OSD_KEY_USED;
        case KEY_DELETE:
            // At the end of the text there is nothing to delete; the key still counts as used.
            if (st->cursor < st->length) {
                editRemove(f, st->cursor);
                --st->length;
                editDraw(d, f, EDIT_FOCUS);
                editDrawCursor(d, f);
                editMarkChanged(d, f);
            }
            return OSD_KEY_USED;
        case KEY_HOME:
            if (st->cursor >= 1) editMove(d, f, 0);
            return OSD_KEY_USED;
        case KEY_END:
            if (st->cursor < st->length) editMove(d, f, st->length);
            return OSD_KEY_USED;
        case KEY_LEFT:
            if (st->cursor >= 1) editMove(d, f, st->cursor - 1);
            return OSD_KEY_USED;
        case KEY_RIGHT:
            // Two limits: the cursor neither passes the end of the text nor goes beyond the last
            // cell.
            if (st->cursor < last && st->cursor < st->length) editMove(d, f, st->cursor + 1);
            return OSD_KEY_USED;
        default: break;
        }
    }
    if (st->cursor >= last) return OSD_KEY_UNUSED;
    int ch = scrKeyCode(d, column, usage);
    if (ch == 0) return OSD_KEY_UNUSED;
    // Only typing at the end lengthens the text. In "ABC" an X at cursor 1 gives "AXC" with length
    // 3; at cursor 3 it gives "ABCX" with length 4.
    if (st->cursor == st->length) ++st->length;
    f.text[st->cursor] = static_cast<char>(ch);
    if (f.mask != nullptr) f.mask[st->cursor] = '*';
    editDrawCell(d, f, st->cursor, EDIT_FOCUS);
    ++st->cursor;
    editDrawCursor(d, f);
    // Typing the same character over itself also counts as a change.
    editMarkChanged(d, f);
    return OSD_KEY_USED;
}

int editRun(ScrDisplay* d, OsdInputRow* row, int event, uint8_t* cmd, bool secret) {
    EditField f{};
    bool open = editOpen(row, secret, f);
    switch (event) {
    case OSD_EV_SHOW:
    case OSD_EV_REDRAW:
    case OSD_EV_OKAY:
    case OSD_EV_CANCEL:
        // A row that cannot hold a field skips the drawing but still answers 1, so it does not
        // stop an Okay or Cancel scan.
        if (open) editInit(d, row, f, event);
        return 1;
    case OSD_EV_TICK:
    case OSD_EV_REFRESH: return 1;
    case OSD_EV_FOCUS:
        if (open) editFocus(d, row, f);
        return 0;
    case OSD_EV_KEY: return open ? editKey(d, f, cmd) : OSD_KEY_UNUSED;
    default: return 0;
    }
}

}  // namespace

int editText(ScrDisplay* d, OsdInputRow* row, int event, int, uint8_t* cmd, int) {
    return editRun(d, row, event, cmd, false);
}

int editSecret(ScrDisplay* d, OsdInputRow* row, int event, int, uint8_t* cmd, int) {
    return editRun(d, row, event, cmd, true);
}

OsdEditState* editState(OsdInputRow* row) {
    return editWidth(row, false) > 0 ? static_cast<OsdEditState*>(row->data) : nullptr;
}

void editPut(OsdInputRow* row, const char* value, size_t n) {
    int width = editWidth(row, false);
    if (width == 0) return;
    char* text = reinterpret_cast<char*>(static_cast<OsdEditState*>(row->data) + 1);
    size_t k = 0;
    if (value != nullptr)
        while (k < n && k < static_cast<size_t>(width) && value[k] != 0) ++k;
    if (k > 0) memcpy(text, value, k);
    text[k] = 0;
}

size_t editGet(OsdInputRow* row, char* out, size_t size) {
    if (out == nullptr || size == 0) return 0;
    out[0] = 0;
    OsdEditState* st = editState(row);
    if (st == nullptr) return 0;
    int width = editWidth(row, false);
    // The stored length decides, not strlen, because the buffer is padded with blanks. Blanks the
    // user typed are therefore kept. A 16-character text read with size 5 gives 4 characters and
    // the terminator.
    size_t k = st->length < 0 ? 0 : static_cast<size_t>(st->length < width ? st->length : width);
    if (k > size - 1) k = size - 1;
    memcpy(out, reinterpret_cast<const char*>(st + 1), k);
    out[k] = 0;
    return k;
}

bool editChanged(OsdInputRow* row) {
    OsdEditState* st = editState(row);
    return st != nullptr && st->changed != 0;
}

void editClearChanged(OsdInputRow* row) {
    OsdEditState* st = editState(row);
    if (st != nullptr) st->changed = 0;
}
