/*
 * Draws three kinds of input row and turns key presses into changes of their data: a text field, a
 * yes/no option and a one-line chooser. Each handler works on the block behind row->data and
 * switches on the event, so nothing is kept here between calls. A key that changes the data also
 * sets SCR_EDITED on the display and repaints the row. editText needs a show, redraw, okay or
 * cancel event before its first key, because these set length and cursor.
 */
#include "STANDIN.h"

#include <cstring>

#include "KEY.h"

namespace {
void standinEdited(ScrDisplay* d) { scrFlags(d).fetch_or(SCR_EDITED); }
bool standinKey(const uint8_t* cmd) { return cmd != nullptr && (cmd[0] & 0x7F) == 4; }
}  // namespace

int editText(ScrDisplay* d, OsdInputRow* row, int event, int, uint8_t* cmd, int) {
    auto* s = static_cast<OsdEditState*>(row->data);
    // The characters lie directly behind the header, so the block must hold the header plus width
    // + 1 bytes.
    s->text = reinterpret_cast<char*>(s + 1);
    int w = row->width;
    switch (event) {
    case OSD_EV_SHOW: case OSD_EV_REDRAW: case OSD_EV_OKAY: case OSD_EV_CANCEL: {
        s->row = row->row;
        s->col = row->column;
        s->size = w + 1;
        s->text[w] = 0;
        s->length = static_cast<int32_t>(strlen(s->text));
        s->cursor = s->length;
        // Blanks fill the field to its full width so that printing wipes older characters; length
        // and cursor keep the end of the text.
        for (int i = s->length; i < w; ++i) s->text[i] = ' ';
        scrSelectColor(d, row->state != 0 ? 30 : 32);
        scrPrintAt(d, row->row, row->column, s->text);
        return 1;
    }
    case OSD_EV_TICK: case OSD_EV_REFRESH: return 1;
    case OSD_EV_FOCUS:
        scrSelectColor(d, row->state == OSD_SELECTED ? 31 : row->state != 0 ? 30 : 32);
        scrPrintAt(d, row->row, row->column, s->text);
        return 0;
    case OSD_EV_KEY: {
        if (!standinKey(cmd)) return 0;
        int u = cmd[2];
        if (cmd[1] == 0 && u == 0x2A) {
            if (s->cursor >= 1) {
                // Closes the gap left of the cursor: with width 4, "AB" and cursor 2, two bytes
                // move down one place and "A" plus three blanks remain.
                memmove(s->text + s->cursor - 1, s->text + s->cursor, static_cast<size_t>(w - s->cursor));
                s->text[w - 1] = ' ';
                --s->length;
                --s->cursor;
                standinEdited(d);
            }
        } else {
            // cmd[1] picks the column of the key table; the 0x22 bits win over 0x40, and other
            // values are refused. Typing stops at cursor w - 1, so a field of width 4 takes 3
            // typed characters.
            int column = cmd[1] == 0 ? 0 : (cmd[1] & 0x22) != 0 ? 1 : (cmd[1] & 0x40) != 0 ? 2 : -1;
            if (column < 0 || s->cursor >= w - 1) return 0;
            int c = scrKeyCode(d, column, u);
            if (c == 0) return 0;
            if (s->cursor == s->length) ++s->length;
            s->text[s->cursor++] = static_cast<char>(c);
            standinEdited(d);
        }
        scrSelectColor(d, 31);
        scrPrintAt(d, row->row, row->column, s->text);
        return 1;
    }
    default: return 0;
    }
}

int inOption(ScrDisplay* d, OsdInputRow* row, int event, int, uint8_t* cmd, int) {
    auto* v = static_cast<int32_t*>(row->data);
    switch (event) {
    case OSD_EV_SHOW: case OSD_EV_REFRESH: case OSD_EV_FOCUS: case OSD_EV_REDRAW: case OSD_EV_CANCEL:
        // The selected state wins over the value, and a set option shows 27 whatever its other
        // state.
        scrSelectColor(d, row->state == OSD_SELECTED ? 28 : *v != 0 ? 27 : row->state == 0 ? 29 : 26);
        scrPrintAt(d, row->row, row->column, *v != 0 ? " Y " : " N ");
        return 1;
    case OSD_EV_TICK: return 1;
    case OSD_EV_KEY:
        // The value toggles between 0 and row->bit, not 0 and 1, so it can be merged into a flag
        // word as it is.
        if (!standinKey(cmd) || cmd[1] != 0 || (cmd[2] != 0x2C && cmd[2] != 0x56 && cmd[2] != 0x57)) return 0;
        *v = *v != 0 ? 0 : row->bit;
        scrSelectColor(d, 28);
        scrPrintAt(d, row->row, row->column, *v != 0 ? " Y " : " N ");
        standinEdited(d);
        return 1;
    default: return 0;
    }
}

int inListLine(ScrDisplay* d, OsdInputRow* row, int event, int, uint8_t* cmd, int arg) {
    auto* l = static_cast<OsdListState*>(row->data);
    auto draw = [&] {
        scrSelectColor(d, 23);
        scrFillRect(d, row->row, row->column, 1, row->width);
        // An empty list or an entry whose low 15 bits are 0 leaves the line blank.
        if (l->print != nullptr && l->count > 0 && (l->entries[l->selected] & 0x7FFF) != 0) l->print(d, row, l->selected);
    };
    switch (event) {
    case OSD_EV_SHOW: case OSD_EV_TICK: case OSD_EV_REFRESH: case OSD_EV_CANCEL: draw(); return 1;
    case OSD_EV_FOCUS: draw(); return 0;
    case OSD_EV_KEY: {
        if (!standinKey(cmd) || cmd[1] != 0 || l->count <= 0) return 0;
        int u = cmd[2], s = l->selected;
        // Moves are clamped to the list: with 10 entries, a step of 8 from entry 5 ends at 9.
        if (u == 0x4A) s = 0;
        else if (u == 0x4B) s = s - 8 < 0 ? 0 : s - 8;
        else if (u == 0x4D) s = l->count - 1;
        else if (u == 0x4E) s = s + 8 > l->count - 1 ? l->count - 1 : s + 8;
        else if (u == 0x51) s = s + 1 < l->count ? s + 1 : s;
        else if (u == 0x52) s = s > 0 ? s - 1 : s;
        else return 0;
        if (s != l->selected) {
            l->selected = l->top = s;
            draw();
            standinEdited(d);
        }
        return 1;
    }
    case OSD_EV_SET_ITEM:
        // Selecting by event does not mark the page as edited, unlike a key; an index outside the
        // list changes nothing and returns -1.
        if (arg < 0 || arg >= l->count) return -1;
        l->selected = l->top = arg;
        draw();
        return arg;
    case OSD_EV_GET_ITEM: return l->selected;
    case OSD_EV_GET_ITEM_VALUE: return arg >= 0 && arg < l->count ? l->entries[arg] & 0x7FFF : -1;
    case OSD_EV_ITEMS: return l->count;
    default: return event == OSD_EV_LEAVE || event == OSD_EV_REDRAW || event == OSD_EV_OKAY ? 1 : 0;
    }
}
