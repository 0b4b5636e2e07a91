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
