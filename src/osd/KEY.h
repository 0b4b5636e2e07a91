// KEY: the OSD's keys and mouse. A key first goes to the focused input row;
// only when that row does not use it does the engine navigate (Enter and Esc
// through the menu rows, Tab and the arrows between rows, F1 to F12 through
// the function-key rows, Home, PgUp, End and PgDn between sub-pages). The
// mouse moves the pointer cell, focuses rows, selects menu entries and
// presses buttons; the right button acts as Esc. scrKeyCode turns a HID
// usage into a character of the keyboard layout.
#pragma once

#include <cstdint>

#include "SCR.h"

// HID keyboard usages the engine acts on.
constexpr int KEY_ENTER = 0x28, KEY_ESC = 0x29, KEY_TAB = 0x2B;
constexpr int KEY_F1 = 0x3A, KEY_F12 = 0x45;
constexpr int KEY_INSERT = 0x49, KEY_HOME = 0x4A, KEY_PGUP = 0x4B, KEY_DELETE = 0x4C;
constexpr int KEY_END = 0x4D, KEY_PGDN = 0x4E, KEY_RIGHT = 0x4F, KEY_LEFT = 0x50;
constexpr int KEY_DOWN = 0x51, KEY_UP = 0x52, KEY_NUMLOCK = 0x53;
constexpr int KEY_PAD_ENTER = 0x58, KEY_PAD_1 = 0x59, KEY_PAD_POINT = 0x63;
// HID modifier bits: both Shift keys.
constexpr int KEY_MOD_SHIFT = 0x22;

// The keypad keys 1 to 9, 0 and point with NumLock off (navigation keys) and
// on (the keypad's own usages); 0 no key.
constexpr int KEY_PAD_KEYS = 11;
extern const int32_t padKey[KEY_PAD_KEYS];
extern const int32_t numKey[KEY_PAD_KEYS];

// A key table row: HID usage and its plain, shifted and AltGr characters in
// the layout's 8-bit code page (0 no character); usage 0 closes the table.
struct LngKey {
    int32_t usage;
    int32_t plain;
    int32_t shifted;
    int32_t altGr;
};
// A keyboard layout: its code (word 0 of the keyboard and mouse settings),
// its name as the settings page lists it, its key table. A zero row closes
// the list.
struct LngLayout {
    int32_t code;
    const char* name;
    const LngKey* keys;
};
constexpr int LNG_LAYOUTS = 9;
extern const LngLayout lngList[LNG_LAYOUTS + 1];

// The character of a usage in column 0 plain, 1 shifted, 2 AltGr of the
// display's keyboard layout (the low byte of word 0 of the keyboard and
// mouse settings); 0 when the layout, the column or the usage is not in the
// tables.
int scrKeyCode(const ScrDisplay* d, int column, int usage);

// ---------------------------------------------------------------------------
// Key and mouse handling on the shown page (the page model is in PAGE.h).
// A key command is the 4-byte record {4, modifiers, usage, 0}; the keypad
// replacement is written into it.
// ---------------------------------------------------------------------------
struct OsdInputRow;
struct OsdMenuRow;
struct OsdCommand;

// Key answers of input rows (events 7, 8 and 9), passed up by the Okay and
// Cancel scans; 1 and any value not listed: used.
enum OsdKeyResult : int {
    OSD_KEY_UNUSED = 0,
    OSD_KEY_USED = 1,
    OSD_KEY_ENTER = 4,      // go to the page of the Enter row
    OSD_KEY_ESC = 5,        // go to the page of the ESC row
    OSD_KEY_REFRESH = 6,    // every input row gets event 3
    OSD_KEY_REDRAW = 7,     // scrUpdatePage(6), then event 4 to the focused row
    OSD_KEY_CLOSE = 8,      // close the OSD
};

// Handles a key while the display flags are not all 0: the answer of the
// row that used it, else 0.
int scrHandleKey(ScrDisplay* d, uint8_t* cmd);
// The same for a key command of the queue (left as it is).
int scrHandleKey(ScrDisplay* d, const OsdCommand* command);
// Handles a mouse report (button bits, signed movements in mouse units):
// the answer of a synthesised key or of the row under the pointer, else 0.
int scrHandleMouse(ScrDisplay* d, int buttons, int x, int y);
// Acts on a key answer of a row (the table above); the answer.
int scrKeyResult(ScrDisplay* d, int answer);
// Moves the input focus to a row (nullptr: nothing): the old row state 1 and
// event 4, the new one state 2 and event 4.
void scrFocusInput(ScrDisplay* d, OsdInputRow* row);

// Focus order over the enabled input rows (state 1), nullptr for none.
OsdInputRow* scrInputNext(ScrDisplay* d);
OsdInputRow* scrInputPrevious(ScrDisplay* d);
OsdInputRow* scrInputUp(ScrDisplay* d);
OsdInputRow* scrInputDown(ScrDisplay* d);
// The input row under the pointer cell (first in table order, state not 0).
OsdInputRow* scrInputMouse(ScrDisplay* d);
// The enabled menu rows between the first menu row and the last entry row,
// wrapping, from the selected row; nullptr for none or no selected row.
OsdMenuRow* scrMenuNext(ScrDisplay* d);
OsdMenuRow* scrMenuPrevious(ScrDisplay* d);
// The menu row under the pointer cell (state not 0, up to the last entry).
OsdMenuRow* scrMenuMouse(ScrDisplay* d);
// The first menu row with the id, any row.
OsdMenuRow* scrGetMenu(ScrDisplay* d, int id);
