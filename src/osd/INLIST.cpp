// INLIST: the list and tree views with their scroll bar, the one-line
// chooser and the Y/N option. Each works on its input row's data block; the
// page's own row handler wraps it, fills or reads the data and passes the
// events on. Events 13 to 20 are the list methods.
#include <cstring>

#include "EDIT.h"
#include "KEY.h"
#include "LIST.h"
#include "LISTKIND.h"
#include "PAGE.h"
#include "SCR.h"
#include "TREE.h"
#include "CFG.h"

namespace {

constexpr int LST_COLOR_EMPTY = 23;
constexpr int LST_COLOR_BAR = 17, LST_COLOR_BAR_FOCUS = 18, LST_COLOR_BAR_OFF = 19;
constexpr int OPT_COLOR_NO = 26, OPT_COLOR_YES = 27, OPT_COLOR_FOCUS = 28, OPT_COLOR_NO_OFF = 29;
constexpr int LST_GLYPH_END = 0x85, LST_GLYPH_PAGE = 0x82;
constexpr int LINE_PAGE = 8;        // Page Up and Down of a one-line chooser
constexpr uint8_t KEY_CODE = 4;

// A stored zero is replaced by 1 in the state itself, so the divisions by this value in lstVisible
// and in the press case of lstView never meet a zero.
int lstRowsPerEntry(OsdListState* l) {
    if (l->rowsPerEntry == 0) l->rowsPerEntry = 1;
    return static_cast<int>(l->rowsPerEntry);
}
// Counts whole entries only: a height of 10 with 3 rows per entry gives 3, and the tenth row
// belongs to no entry. A row lower than one entry still counts as one visible line, so paging
// moves by at least one.
int lstVisible(const OsdInputRow* row, OsdListState* l) {
    int v = row->height / lstRowsPerEntry(l);
    return v > 0 ? v : 1;
}
// The last column is kept for the scroll bar unless LST_NO_BAR is set, even while the list is
// short enough that no bar is drawn.
int lstAreaWidth(const OsdInputRow* row, const OsdListState* l) {
    return (l->flags & LST_NO_BAR) != 0 ? row->width : row->width - 1;
}
int lstCount(const OsdListState* l) { return static_cast<int>(l->count); }

// Entries by width: 2 a list (the whole entry is the record half), 4 a tree
// (the high half-word).
uint32_t lstRecordOf(const OsdListState* l, int width, int i) {
    if (width == 2) return lstEntries(l)[i] & LST_RECORD;
    return treeRecord(treeEntries(l)[i]);
}
// An index outside the list is ignored, so callers may pass an old selection without checking it
// first.
void lstSetMark(OsdListState* l, int width, int i, bool on) {
    if (i < 0 || i >= lstCount(l)) return;
    if (width == 2) {
        uint16_t& e = lstEntries(l)[i];
        e = on ? static_cast<uint16_t>(e | LST_MARKED) : static_cast<uint16_t>(e & ~LST_MARKED);
    } else {
        uint32_t& e = treeEntries(l)[i];
        e = on ? e | TREE_MARKED : e & ~TREE_MARKED;
    }
}
// Does nothing unless the list asks for marks with LST_MARK. The old mark is cleared before the
// new one is set, so equal indexes end up marked.
void lstMoveMark(OsdListState* l, int width, int from, int to) {
    if ((l->flags & LST_MARK) == 0) return;
    lstSetMark(l, width, from, false);
    lstSetMark(l, width, to, true);
}
// Overwrites the whole entry, not just its record part: a mark on it is lost, and in a tree the
// bits below TREE_RECORD_SHIFT become zero. The index is not checked here; lstMethod checks it, or
// the capacity when appending, before calling.
void lstSetRecord(OsdListState* l, int width, int i, uint32_t value) {
    if (width == 2) lstEntries(l)[i] = static_cast<uint16_t>(value & LST_RECORD);
    else treeEntries(l)[i] = (value & LST_RECORD) << TREE_RECORD_SHIFT;
}

// The top bit of the first byte is ignored in the comparison, and the second byte must be 0. A
// null command simply answers false, so event cases can test and read cmd[2] after one call.
bool lstIsKey(const uint8_t* cmd) { return cmd != nullptr && (cmd[0] & 0x7F) == KEY_CODE && cmd[1] == 0; }

// Records a change in two places: SCR_EDITED for the display as a whole and LST_CHANGED for this
// list. The views and the chooser clear LST_CHANGED again on show and cancel.
void lstEdited(ScrDisplay* d, OsdListState* l) {
    scrFlags(d).fetch_or(SCR_EDITED);
    l->flags |= LST_CHANGED;
}

// Sends an event to the row's own handler instead of calling the view directly, so that a page's
// wrapper gets to see it. The handler receives the current sub-page as its value and no command.
// Without a handler the answer is 0 and nothing is drawn.
int lstOwn(ScrDisplay* d, OsdInputRow* row, int event, int arg) {
    return row->handler != nullptr ? row->handler(d, row, event, d->pageCopy.subPage, nullptr, arg) : 0;
}

// One line of a list view: the entry through the callback, or the line
// filled in the empty colour.
void lstDrawLine(ScrDisplay* d, OsdInputRow* row, OsdListState* l, int width, int i) {
    int rpe = lstRowsPerEntry(l);
    int line = i - static_cast<int>(l->top);
    // Entries scrolled out of view are dropped here, which lets callers redraw an old selection
    // without knowing whether it is still visible.
    if (line < 0 || line >= lstVisible(row, l)) return;
    // An entry with record 0 counts as empty and is printed only if LST_DRAW_EMPTY is set; lines
    // past the end of the list never reach the callback.
    if (l->print != nullptr && i < lstCount(l) && (lstRecordOf(l, width, i) != 0 || (l->flags & LST_DRAW_EMPTY) != 0)) {
        l->print(d, row, i);
        return;
    }
    scrSelectColor(d, LST_COLOR_EMPTY);
    scrFillRect(d, row->row + line * rpe, row->column, rpe, lstAreaWidth(row, l));
}

// The bar appears only when there are more entries than visible lines. The press case uses the
// same test, so an undrawn bar does not react.
bool lstBarShown(const OsdInputRow* row, OsdListState* l) {
    return (l->flags & LST_NO_BAR) == 0 && lstCount(l) > lstVisible(row, l);
}

// Draws each visible line, including those past the last entry, so that text left from a longer
// list is overwritten. Without a print callback the whole area is filled at once.
void lstDrawAll(ScrDisplay* d, OsdInputRow* row, OsdListState* l, int width) {
    int v = lstVisible(row, l);
    if (l->print == nullptr) {
        scrSelectColor(d, LST_COLOR_EMPTY);
        scrFillRect(d, row->row, row->column, v * lstRowsPerEntry(l), lstAreaWidth(row, l));
    } else {
        for (int line = 0; line < v; ++line) lstDrawLine(d, row, l, width, static_cast<int>(l->top) + line);
    }
    if (lstBarShown(row, l)) inListViewScrollbar(d, row);
}

// After a move: the mark, the redraw (the whole list through the row's own
// handler when the view scrolled) and the edited flags.
void lstMoved(ScrDisplay* d, OsdInputRow* row, OsdListState* l, int width, int oldSel, int oldTop) {
    int sel = static_cast<int>(l->selected);
    // A navigation key that changed nothing, such as Up on the first entry, causes neither a
    // redraw nor an edited flag.
    if (sel == oldSel && static_cast<int>(l->top) == oldTop) return;
    if (sel != oldSel) lstMoveMark(l, width, oldSel, sel);
    // Scrolling shifts every line, so two lines are not enough. The mark has already moved at this
    // point and the refresh shows it in its new place.
    if (static_cast<int>(l->top) != oldTop) {
        lstOwn(d, row, OSD_EV_REFRESH, 0);
    } else {
        lstDrawLine(d, row, l, width, oldSel);
        lstDrawLine(d, row, l, width, sel);
    }
    if (sel != oldSel) lstEdited(d, l);
}

// The navigation keys of a list or tree view: 1 for one of them (moved or
// not), else 0.
int lstNavigate(ScrDisplay* d, OsdInputRow* row, OsdListState* l, int width, int usage) {
    // The move is worked out on local copies; the old pair is kept so that lstMoved can tell what
    // changed.
    int n = lstCount(l), v = lstVisible(row, l);
    int sel = static_cast<int>(l->selected), top = static_cast<int>(l->top);
    int oldSel = sel, oldTop = top;
    switch (usage) {
        case KEY_HOME:
            if (sel > 0) sel = top = 0;
            break;
        case KEY_PGUP:
            // The selection and, if needed, the view go back by one page, both stopping at 0. With
            // 10 visible lines, selection 25 and top 18 become 15 and 8; selection 12 and top 10
            // become 2 and 0.
            sel = sel - v < 0 ? 0 : sel - v;
            if (sel < top) top = top - v < 0 ? 0 : top - v;
            break;
        case KEY_END:
            // The top is raised only until the last entry sits on the bottom line: 30 entries in
            // 10 lines end with top 20.
            if (sel < n - 1) {
                sel = n - 1;
                while (sel >= top + v) ++top;
            }
            break;
        case KEY_PGDN:
            // Unlike End, this moves the top by a full page, so the last page may be partly blank.
            // With 25 entries, 10 lines, selection 12 and top 10, the result is selection 22 and
            // top 20, leaving five lines below entry 24 empty.
            sel = sel + v > n - 1 ? n - 1 : sel + v;
            if (sel >= top + v) top += v;
            if (top > n - 1) top = n - 1;
            break;
        case KEY_DOWN:
            if (sel + 1 < n) {
                ++sel;
                if (sel >= top + v) {
                    // With LST_NO_SCROLL the step is taken back at the edge of the view, so the
                    // arrows stay among the visible entries. The key still counts as used and the
                    // answer is 1.
                    if ((l->flags & LST_NO_SCROLL) != 0) --sel;
                    else ++top;
                }
            }
            break;
        case KEY_UP:
            if (sel > 0) {
                --sel;
                if (sel < top) {
                    if ((l->flags & LST_NO_SCROLL) != 0) ++sel;
                    else --top;
                }
            }
            break;
        default: return 0;
    }
    // The state must hold the new values before lstMoved runs, because it compares them with the
    // old ones and draws from them.
    l->selected = static_cast<uint32_t>(sel);
    l->top = static_cast<uint32_t>(top);
    lstMoved(d, row, l, width, oldSel, oldTop);
    return 1;
}

// Event 13: the entry selected and scrolled towards the middle of the view.
int lstSelect(ScrDisplay* d, OsdInputRow* row, OsdListState* l, int width, int index) {
    int n = lstCount(l), v = lstVisible(row, l);
    // An index out of range leaves the selection and the view untouched.
    if (index < 0 || index >= n) return -1;
    int oldSel = static_cast<int>(l->selected), top = static_cast<int>(l->top), oldTop = top;
    // Visibility is judged against the old top, before the loops below change it.
    bool visible = top <= index && index < top + v;
    if (!visible)
        while (top > index) --top;
    // Scrolls on until the entry lies above the middle line or the last page is reached. With 30
    // entries, 10 lines and top 0, index 17 stops at top 13, and index 28 stops at top 20. An
    // entry already visible in the lower half is scrolled too.
    if (n > v)
        while (top + v / 2 <= index && top + v < n) ++top;
    // A selection made through this event does not call lstEdited; the edited flags are left to
    // moves by key or press.
    lstMoveMark(l, width, oldSel, index);
    l->selected = static_cast<uint32_t>(index);
    l->top = static_cast<uint32_t>(top);
    if (!visible || top != oldTop) {
        lstOwn(d, row, OSD_EV_REFRESH, 0);
    } else {
        lstDrawLine(d, row, l, width, oldSel);
        lstDrawLine(d, row, l, width, index);
    }
    return index;
}

// Event 18: the entry removed, the ones behind it move up.
int lstRemove(OsdListState* l, int width, int index) {
    int n = lstCount(l);
    if (index < 0 || index >= n) return -1;
    // The entries lie directly behind the OsdListState header in the row's data block.
    uint8_t* e = reinterpret_cast<uint8_t*>(l + 1);
    size_t w = static_cast<size_t>(width);
    // The ranges overlap, so memmove is required. Removing the last entry moves zero bytes.
    memmove(e + static_cast<size_t>(index) * w, e + static_cast<size_t>(index + 1) * w,
            static_cast<size_t>(n - 1 - index) * w);
    // The slot freed at the end is zeroed, so it reads as an empty record rather than a copy of
    // the last entry.
    memset(e + static_cast<size_t>(n - 1) * w, 0, w);
    l->count = static_cast<uint32_t>(n - 1);
    // A selection past the new end falls back to the last entry: removing from five entries with
    // selection 4 gives 3. An emptied list gets selection 0, which then names no entry.
    if (l->selected >= l->count) l->selected = l->count == 0 ? 0 : l->count - 1;
    // Keep the selection within the view.
    if (l->top > l->selected) l->top = l->selected;
    return 0;
}

// The list methods shared by the views and the chooser (events 14 to 20 but
// 18); -2 for another event.
int lstMethod(ScrDisplay* d, OsdInputRow* row, OsdListState* l, int width, int event, int value, int arg,
              bool line) {
    // The answer -1 means a refused index or a full list, so unknown events need the separate
    // answer -2, which the callers turn into 0.
    int n = lstCount(l);
    switch (event) {
        case OSD_EV_GET_ITEM: return static_cast<int>(l->selected);
        case OSD_EV_SET_ITEM_VALUE:
            if (arg < 0 || arg >= n) return -1;
            lstSetRecord(l, width, arg, static_cast<uint32_t>(value));
            // The chooser passes line as true and redraws itself in inListLine, since its single
            // row is not drawn by lstDrawLine.
            if (!line) lstDrawLine(d, row, l, width, arg);
            return value;
        case OSD_EV_GET_ITEM_VALUE:
            if (arg < 0 || arg >= n) return -1;
            return static_cast<int>(lstRecordOf(l, width, arg));
        case OSD_EV_INSERT_ITEM:
            // New entries can only be appended: an index below the count is refused, as is a list
            // that already fills the capacity of its data block.
            if (arg < n || n >= lstCapacity(row, width)) return -1;
            lstSetRecord(l, width, n, static_cast<uint32_t>(value));
            // The count has to grow before the new entry is selected, or the range check for
            // SET_ITEM would refuse index n.
            l->count = static_cast<uint32_t>(n + 1);
            lstOwn(d, row, OSD_EV_SET_ITEM, n);
            return n;
        case OSD_EV_ITEMS: return n;
        case OSD_EV_ITEM_LIST: return 1;
        default: return -2;
    }
}

// Common handler of the list and the tree; width, 2 or 4 bytes, decides how the entries are read
// and written. A row without list state answers 0 to every event.
int lstView(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, int width) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    switch (event) {
        case OSD_EV_SHOW:
        case OSD_EV_CANCEL:
            // Showing or cancelling starts a new round of editing, so the change flag is dropped;
            // ticks and refreshes redraw but keep it.
            l->flags &= ~LST_CHANGED;
            lstDrawAll(d, row, l, width);
            return 1;
        case OSD_EV_TICK:
        case OSD_EV_REFRESH: lstDrawAll(d, row, l, width); return 1;
        case OSD_EV_FOCUS:
            // A focus change alters only the selected line and the bar, whose colour follows the
            // row's state, so the other lines are left alone.
            lstDrawLine(d, row, l, width, static_cast<int>(l->selected));
            if (lstBarShown(row, l)) inListViewScrollbar(d, row);
            return 0;
        case OSD_EV_KEY:
            // An empty list must not reach lstNavigate: with a count of 0, Page Down would compute
            // selection -1 and store it as a huge unsigned number.
            if (!lstIsKey(cmd) || l->count == 0) return 0;
            return lstNavigate(d, row, l, width, cmd[2]);
        case OSD_EV_PRESS: {
            int rpe = lstRowsPerEntry(l), v = lstVisible(row, l);
            int y = d->cursor.row, x = d->cursor.column;
            // The last column that selects an entry lies one short of the text area's edge. For
            // column 10 and width 20 with a bar, presses count on columns 10 to 27, column 28 does
            // nothing and column 29 is the bar.
            int last = row->column + row->width - ((l->flags & LST_NO_BAR) != 0 ? 2 : 3);
            // Rows above the list need the explicit -1: integer division rounds towards zero, so
            // -1 / 2 would give 0 and hit the first line.
            int line = y >= row->row ? (y - row->row) / rpe : -1;
            int index = static_cast<int>(l->top) + line;
            if (x >= row->column && x <= last && line >= 0 && line < v && index < lstCount(l) &&
                lstRecordOf(l, width, index) != 0) {
                int sel = static_cast<int>(l->selected);
                // A press on another entry only selects it. The view does not scroll, because the
                // entry was visible, so redrawing two lines is enough.
                if (index != sel) {
                    lstMoveMark(l, width, sel, index);
                    l->selected = static_cast<uint32_t>(index);
                    lstDrawLine(d, row, l, width, sel);
                    lstDrawLine(d, row, l, width, index);
                    lstEdited(d, l);
                    return 0;
                }
                // With clickState 2 on the entry already selected, the press is rewritten in the
                // caller's command buffer as the Enter key, and the answer 1 reports it.
                if (d->clickState != 2 || cmd == nullptr) return 0;
                cmd[0] = KEY_CODE;
                cmd[1] = 0;
                cmd[2] = KEY_ENTER;
                cmd[3] = 0;
                return 1;
            }
            int h = row->height;
            if (!lstBarShown(row, l) || x != row->column + row->width - 1 || y < row->row || y >= row->row + h)
                return 0;
            // The four end cells of the bar stand for keys. For a bar on rows 5 to 14, row 5 is
            // Home, row 6 Page Up, row 13 Page Down and row 14 End; the rows between do nothing.
            // These cells must match the glyphs drawn by inListViewScrollbar.
            int usage = y == row->row ? KEY_HOME : y == row->row + 1 ? KEY_PGUP
                      : y == row->row + h - 1 ? KEY_END : y == row->row + h - 2 ? KEY_PGDN : 0;
            if (usage == 0 || cmd == nullptr) return 0;
            // The key is left in the caller's command and also carried out here at once.
            cmd[0] = KEY_CODE;
            cmd[1] = 0;
            cmd[2] = static_cast<uint8_t>(usage);
            cmd[3] = 0;
            return lstNavigate(d, row, l, width, usage);
        }
        case OSD_EV_SET_ITEM: return lstSelect(d, row, l, width, arg);
        case OSD_EV_REMOVE_ITEM:
            if (lstRemove(l, width, arg) == 0) lstOwn(d, row, OSD_EV_REFRESH, 0);
            return -1;
        case OSD_EV_LEAVE:
        case OSD_EV_REDRAW:
        case OSD_EV_RELEASE:
        case OSD_EV_MOVE:
        case OSD_EV_OKAY: return 1;
        default: {
            int answer = lstMethod(d, row, l, width, event, value, arg, false);
            return answer == -2 ? 0 : answer;
        }
    }
}

// The one-line chooser's drawing: the row filled, then the selected entry.
void lineDraw(ScrDisplay* d, OsdInputRow* row, OsdListState* l) {
    // The chooser reads its entries as 2-byte list entries. The row is filled first, so a shorter
    // text leaves nothing of the previous one, and a selection with record 0 shows as blank.
    int sel = static_cast<int>(l->selected);
    bool entry = l->print != nullptr && sel < lstCount(l) && lstRecordOf(l, 2, sel) != 0;
    scrSelectColor(d, LST_COLOR_EMPTY);
    scrFillRect(d, row->row, row->column, row->height > 0 ? row->height : 1, row->width);
    if (entry) l->print(d, row, sel);
}

}  // namespace

// Entry width 2: each entry is a 16-bit word holding a record and a mark.
int inListView(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return lstView(d, row, event, value, cmd, arg, 2);
}

// Entry width 4: the record sits in the high half-word and the low bits carry tree data such as
// the mark.
int inTreeView(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return lstView(d, row, event, value, cmd, arg, 4);
}

// Draws the bar in the row's last column without checking whether it is needed; lstView asks
// lstBarShown first. The bar has fixed glyphs only and does not show the position in the list.
int inListViewScrollbar(ScrDisplay* d, OsdInputRow* row) {
    int h = row->height, c = row->column + row->width - 1;
    scrSelectColor(d, row->state == OSD_SELECTED ? LST_COLOR_BAR_FOCUS
                      : row->state == OSD_DISABLED ? LST_COLOR_BAR_OFF : LST_COLOR_BAR);
    for (int i = 0; i < h; ++i) {
        int ch = i == 0 || i == h - 1 ? LST_GLYPH_END : i == 1 || i == h - 2 ? LST_GLYPH_PAGE : ' ';
        scrCharAt(d, row->row + i, c, ch);
    }
    return 0;
}

// Shows one entry at a time, using the same data block and shared methods as the list view, but it
// keeps top equal to selected and moves no marks.
int inListLine(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdListState* l = lstOf(row);
    if (l == nullptr) return 0;
    int n = lstCount(l);
    switch (event) {
        case OSD_EV_SHOW:
        case OSD_EV_CANCEL:
            l->flags &= ~LST_CHANGED;
            lineDraw(d, row, l);
            return 1;
        case OSD_EV_TICK:
        case OSD_EV_REFRESH: lineDraw(d, row, l); return 1;
        case OSD_EV_FOCUS: lineDraw(d, row, l); return 0;
        case OSD_EV_KEY: {
            if (!lstIsKey(cmd) || n == 0) return 0;
            int sel = static_cast<int>(l->selected), to = sel;
            switch (cmd[2]) {
                case KEY_HOME: to = 0; break;
                // There is no visible page to measure, so the step is LINE_PAGE, limited to the
                // list: from entry 5 of 20, Page Up goes to 0 and Page Down to 13.
                case KEY_PGUP: to = sel - LINE_PAGE < 0 ? 0 : sel - LINE_PAGE; break;
                case KEY_END: to = n - 1; break;
                case KEY_PGDN: to = sel + LINE_PAGE > n - 1 ? n - 1 : sel + LINE_PAGE; break;
                case KEY_DOWN: to = sel + 1 < n ? sel + 1 : sel; break;
                case KEY_UP: to = sel > 0 ? sel - 1 : sel; break;
                default: return 0;
            }
            // At either end the key is still answered with 1, but nothing is redrawn or flagged as
            // edited.
            if (to != sel) {
                l->selected = l->top = static_cast<uint32_t>(to);
                lineDraw(d, row, l);
                lstEdited(d, l);
            }
            return 1;
        }
        case OSD_EV_PRESS: return 0;
        case OSD_EV_SET_ITEM_VALUE: {
            int answer = lstMethod(d, row, l, 2, event, value, arg, true);
            // Only a change to the entry on display needs drawing; a refused index answers -1 and
            // draws nothing.
            if (answer != -1 && arg == static_cast<int>(l->selected)) lineDraw(d, row, l);
            return answer;
        }
        case OSD_EV_SET_ITEM:
            if (arg < 0 || arg >= n) return -1;
            l->selected = l->top = static_cast<uint32_t>(arg);
            lineDraw(d, row, l);
            return arg;
        case OSD_EV_REMOVE_ITEM:
            if (lstRemove(l, 2, arg) == 0) {
                // The row's handler hears of the removal first. The direct draw after it also
                // covers a row without a handler, for which lstOwn does nothing.
                lstOwn(d, row, OSD_EV_REFRESH, 0);
                lineDraw(d, row, l);
            }
            return -1;
        case OSD_EV_LEAVE:
        case OSD_EV_REDRAW:
        case OSD_EV_RELEASE:
        case OSD_EV_MOVE:
        case OSD_EV_OKAY: return 1;
        default: {
            int answer = lstMethod(d, row, l, 2, event, value, arg, true);
            return answer == -2 ? 0 : answer;
        }
    }
}

// ---------------------------------------------------------------------------
// The Y/N option.
// ---------------------------------------------------------------------------
namespace {

// The order of the tests matters: focus wins over the value, and a set option keeps the Y colour
// even when disabled, so only an N has a disabled colour.
void optDraw(ScrDisplay* d, OsdInputRow* row, uint32_t v) {
    int color = row->state == OSD_SELECTED ? OPT_COLOR_FOCUS
              : v != 0                     ? OPT_COLOR_YES
              : row->state == OSD_DISABLED ? OPT_COLOR_NO_OFF : OPT_COLOR_NO;
    scrSelectColor(d, color);
    scrPrintAt(d, row->row, row->column, v != 0 ? " Y " : " N ");
}

// The set value is the row's bit, not 1: with bit 0x10 the value goes from 0 to 0x10 and back to
// 0. Any nonzero value is cleared. With bit 0 the value stays 0 and the changed field is not
// touched.
int optToggle(ScrDisplay* d, OsdInputRow* row, uint32_t* v, uint32_t* changed) {
    uint32_t was = *v;
    *v = was != 0 ? 0 : static_cast<uint32_t>(row->bit);
    if (*v != was && changed != nullptr) *changed = 1;
    scrSelectColor(d, OPT_COLOR_FOCUS);
    scrPrintAt(d, row->row, row->column, *v != 0 ? " Y " : " N ");
    scrFlags(d).fetch_or(SCR_EDITED);
    return 1;
}

}  // namespace

// The data may be a bare 32-bit value or a full OsdOptionState. The size decides: the changed
// field is used only when the block is large enough to contain it, otherwise its pointer stays
// null.
int inOption(ScrDisplay* d, OsdInputRow* row, int event, int, uint8_t* cmd, int) {
    if (row == nullptr || row->data == nullptr || row->dataSize < static_cast<int32_t>(sizeof(uint32_t))) return 0;
    uint32_t* v = static_cast<uint32_t*>(row->data);
    uint32_t* changed = row->dataSize >= static_cast<int32_t>(sizeof(OsdOptionState))
                            ? &static_cast<OsdOptionState*>(row->data)->changed : nullptr;
    switch (event) {
        case OSD_EV_SHOW:
        case OSD_EV_CANCEL:
            if (changed != nullptr) *changed = 0;
            optDraw(d, row, *v);
            return 1;
        case OSD_EV_REFRESH:
        case OSD_EV_FOCUS:
        case OSD_EV_REDRAW: optDraw(d, row, *v); return 1;
        case OSD_EV_TICK: return 1;
        case OSD_EV_KEY:
            if (!lstIsKey(cmd)) return 0;
            // Each of the three accepted keys toggles the option; none of them forces a particular
            // value.
            if (cmd[2] != 0x2C && cmd[2] != 0x56 && cmd[2] != 0x57) return 0;
            return optToggle(d, row, v, changed);
        case OSD_EV_PRESS:
            if (d->clickState != 2) return 0;
            return optToggle(d, row, v, changed);
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// The find field.
// ---------------------------------------------------------------------------
int lstFindField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, int width) {
    // Wraps the plain text field: each event but OKAY ends in editText, with the searching of the
    // list row added around it.
    switch (event) {
        case OSD_EV_SHOW:
            // If the find field itself is selected when the page is shown, the selection is
            // requested for the list row instead. The search text is then emptied, as it is on
            // redraw and cancel.
            if (row->state == OSD_SELECTED) scrSelectInputOnID(d, LST_ROW_LIST, d->pageCopy.subPage, OSD_ENABLED);
            editPut(row, "", 0);
            return editText(d, row, event, value, cmd, arg);
        case OSD_EV_REDRAW:
        case OSD_EV_CANCEL:
            editPut(row, "", 0);
            return editText(d, row, event, value, cmd, arg);
        case OSD_EV_OKAY: return 1;
        case OSD_EV_FOCUS:
            if (row->state == OSD_SELECTED) {
                // The hint follows the key the list is ordered by; without a list, or with another
                // key, no message appears.
                auto* l = static_cast<OsdListState*>(scrGetItemListInputOnID(d, LST_ROW_LIST));
                if (l != nullptr && l->key == LST_BY_ID) scrShowMessage(d, 1, "Enter an ID to find an item");
                else if (l != nullptr && l->key == LST_BY_NAME) scrShowMessage(d, 1, "Enter a name to find an item");
            }
            return editText(d, row, event, value, cmd, arg);
        case OSD_EV_KEY: {
            // Up and Down step through the matches in the list, backwards and forwards, and the
            // key still goes on to editText afterwards.
            if (lstIsKey(cmd) && cmd[2] == KEY_UP) lstFindStep(d, width, false);
            else if (lstIsKey(cmd) && cmd[2] == KEY_DOWN) lstFindStep(d, width, true);
            OsdEditState* st = editState(row);
            // The text length before and after editText tells whether the key added or removed
            // characters. Keys that leave the length alone start no search, and an emptied field
            // leaves the list's selection where it was.
            int before = st != nullptr ? st->length : 0;
            int answer = editText(d, row, event, value, cmd, arg);
            st = editState(row);
            if (st == nullptr || st->length == before || st->length == 0) return answer;
            auto* l = static_cast<OsdListState*>(scrGetItemListInputOnID(d, LST_ROW_LIST));
            if (l == nullptr) return answer;
            char text[SCR_COLUMNS_MAX + 1];
            editGet(row, text, sizeof(text));
            // The display's own edit configuration takes precedence over the global cfgEdit.
            const CfgRecord* cfg = d->edit != nullptr ? d->edit : &cfgEdit;
            int at = lstFindEntries(l, width, 0, 1, row->index, width == 2 ? LST_REM : 4, cfg, text);
            // A negative result means no match and keeps the current selection; a match that is
            // already selected is not selected again, which avoids a needless redraw.
            if (at >= 0 && at != static_cast<int>(l->selected)) scrSetItemInputOnID(d, LST_ROW_LIST, at);
            return answer;
        }
        default: return editText(d, row, event, value, cmd, arg);
    }
}

// The find field for pages whose list row has 2-byte entries.
int inFindItem(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return lstFindField(d, row, event, value, cmd, arg, 2);
}
