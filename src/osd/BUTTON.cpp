// BUTTON: the shared buttons, the sub-page bar and cmdButton.
#include "BUTTON.h"

#include <cstring>

#include "CFG.h"
#include "KEY.h"
#include "PAGE.h"

namespace {

// A key command {4, 0, usage} on a button: the usage, else 0.
int buttonKey(int event, const uint8_t* cmd) {
    // Bit 7 of the length byte is masked off before the comparison. A non-zero modifier byte gives
    // 0 like a foreign command, so Shift+Enter does not press a button.
    if (event != OSD_EV_KEY || cmd == nullptr || (cmd[0] & 0x7F) != 4 || cmd[1] != 0) return 0;
    return cmd[2];
}
bool buttonEnter(int u) { return u == KEY_ENTER || u == KEY_PAD_ENTER; }

void buttonClearEdited(ScrDisplay* d) { scrFlags(d).fetch_and(~SCR_EDITED); }

}  // namespace

int cmdButton(ScrDisplay* d, OsdInputRow* row, int event, int, uint8_t*, int) {
    switch (event) {
    case OSD_EV_SHOW:
    case OSD_EV_FOCUS: {
        if (row->dataSize != 0 || row->label == nullptr) return 0;
        // The highlight (15) needs both the focus event and the selected state, so a selected
        // button is still drawn in 14 on show. Disabled wins over both.
        int scheme = row->state == OSD_DISABLED ? 16 : (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) ? 15 : 14;
        scrSelectColor(d, scheme);
        scrPrintAt(d, row->row, row->column, row->label);
        return 0;
    }
    case OSD_EV_OKAY:
    case OSD_EV_CANCEL:
        return 1;
    default:
        return 0;
    }
}

int scrOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return cmdButton(d, row, event, value, cmd, arg);
    if (!buttonEnter(buttonKey(event, cmd))) return 0;
    // The scan runs while the edited flag is still set and the flag is cleared after it. A display
    // without input rows answers 1, as if the scan had succeeded.
    int answer = d->inFirst != nullptr ? scrUpdateInput(d, d->inFirst, OSD_EV_OKAY, row->index) : 1;
    buttonClearEdited(d);
    return answer;
}

int scrCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return cmdButton(d, row, event, value, cmd, arg);
    int u = buttonKey(event, cmd);
    if (!buttonEnter(u) && u != KEY_ESC) return 0;
    // The record is restored before the scan because the rows reload their fields from it on the
    // Cancel event; the other order would show the discarded values again.
    if (d->edit != nullptr) memcpy(static_cast<void*>(d->edit), &cfgData, sizeof(CfgRecord));
    int answer = d->inFirst != nullptr ? scrUpdateInput(d, d->inFirst, OSD_EV_CANCEL, row->index) : 1;
    buttonClearEdited(d);
    return answer;
}

int scrEscape(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return cmdButton(d, row, event, value, cmd, arg);
    int u = buttonKey(event, cmd);
    if (!buttonEnter(u) && u != KEY_ESC) return 0;
    // Unlike scrCancel, this leaves the edit record and the rows as they are.
    buttonClearEdited(d);
    return OSD_KEY_ESC;
}

int scrClose(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return cmdButton(d, row, event, value, cmd, arg);
    int u = buttonKey(event, cmd);
    return buttonEnter(u) || u == KEY_ESC ? OSD_KEY_CLOSE : 0;
}

int scrPage(ScrDisplay* d, OsdInputRow* row, int event, int, uint8_t* cmd, int) {
    int cells = row->height > 0 ? row->height : 1;
    if (event == OSD_EV_SHOW || event == OSD_EV_FOCUS) {
        scrSelectColor(d, row->state == OSD_SELECTED ? 18 : 17);
        for (int i = 0; i < cells; ++i) {
            // The ends are tested first, so short bars stay consistent: height 6 gives 133, 130,
            // two blanks, 130, 133; height 3 gives 133, 130, 133; height 1 only 133.
            int ch = i == 0 || i == cells - 1 ? 133 : i == 1 || i == cells - 2 ? 130 : ' ';
            scrCharAt(d, row->row + i, row->column, ch);
        }
        return 0;
    }
    if (event == OSD_EV_PRESS) {
        if (cmd == nullptr) return 0;
        int at = d->cursor.row - row->row;
        int key = at == 0 ? KEY_HOME : at == 1 ? KEY_PGUP : at == cells - 1 ? KEY_END : at == cells - 2 ? KEY_PGDN : 0;
        if (key == 0) return 0;
        // The click is written as a key command into the caller's buffer and then takes the key
        // path below. With height 6, a click on offset 4 becomes Page Down.
        cmd[0] = 4;
        cmd[1] = 0;
        cmd[2] = static_cast<uint8_t>(key);
        cmd[3] = 0;
        event = OSD_EV_KEY;
    }
    if (event != OSD_EV_KEY || cmd == nullptr || (cmd[0] & 0x7F) != 4 || cmd[1] != 0 || d->pageRef == nullptr)
        return 0;
    int u = cmd[2];
    int now = d->pageRef->subPage, last = d->pageRef->subPages, next = now;
    if (u == KEY_HOME) next = 1;
    else if (u == KEY_PGUP || u == KEY_UP) next = now - 1;
    else if (u == KEY_END) next = last;
    else if (u == KEY_PGDN || u == KEY_DOWN) next = now + 1;
    // Sub-pages count from 1 and do not wrap. Page Up on page 1 gives 0 and is refused; a key
    // without a meaning here leaves next equal to now and ends here too.
    if (next < 1 || next > last || next == now) return 0;
    // The rows get the leave event while subPage still holds the old number, so they finish on the
    // page they belong to.
    if (d->inFirst != nullptr) scrUpdateInput(d, d->inFirst, OSD_EV_LEAVE, 0);
    d->pageRef->subPage = next;
    return OSD_KEY_REDRAW;
}
