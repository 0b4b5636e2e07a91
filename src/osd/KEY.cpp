// KEY: key tables, keypad tables and the OSD's key and mouse handling.
#include "KEY.h"

#include <cstring>

#include "BUTTON.h"
#include "CFG.h"
#include "OSD.h"
#include "PAGE.h"
#include "UTIL.h"

// Turns key and mouse reports into row events, focus moves and page changes. A key goes to the
// focused row first; if that row leaves it unused it serves navigation, otherwise scrKeyResult
// acts on the answer. Mouse motion is reduced to a character cell, and left-button changes then go
// to the input row or menu entry found there, with some buttons replayed as Esc or Enter keys.
// Both paths share the focus, the selected menu row and the row states in ScrDisplay, which must
// change together. The layout tables stand apart from this and serve scrKeyCode, which turns a
// usage into a character.
const int32_t padKey[KEY_PAD_KEYS] = {KEY_END,  KEY_DOWN, KEY_PGDN, KEY_LEFT,   0,     KEY_RIGHT,
                                      KEY_HOME, KEY_UP,   KEY_PGUP, KEY_INSERT, KEY_DELETE};
// Both keypad tables are indexed by usage minus KEY_PAD_1. With NumLock on the digits keep their
// own usage, 0x59 to 0x62; a 0 in either table means the key is dropped.
const int32_t numKey[KEY_PAD_KEYS] = {0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0};

namespace {

// ---------------------------------------------------------------------------
// Key tables, one per layout, in table order of the usages. Latin layouts are
// coded in Windows-1252, the Russian one in Windows-1251. The apostrophe is
// coded 0xB9 in every table; the keypad rows are the same in all of them.
// ---------------------------------------------------------------------------
#define LNG_KEYPAD                                                                                      \
    {0x53, 0, 0, 0}, {0x54, '/', 0, 0}, {0x55, '*', 0, 0}, {0x56, '-', 0, 0}, {0x57, '+', 0, 0},        \
        {0x59, '1', 0, 0}, {0x5A, '2', 0, 0}, {0x5B, '3', 0, 0}, {0x5C, '4', 0, 0}, {0x5D, '5', 0, 0},  \
        {0x5E, '6', 0, 0}, {0x5F, '7', 0, 0}, {0x60, '8', 0, 0}, {0x61, '9', 0, 0}, {0x62, '0', 0, 0},  \
        {0x63, ',', 0, 0}

// Columns are usage, plain, shifted and AltGr; 0 in a character column means no character. The row
// with usage 0 ends the table, and a usage listed twice would only be found at its first row.
// Keypad rows have a plain character only, so a lookup with shift gives 0 there.
constexpr LngKey lngKeyUS[] = {
    {0x04, 'a', 'A', 0},
    {0x05, 'b', 'B', 0},
    {0x06, 'c', 'C', 0},
    {0x07, 'd', 'D', 0},
    {0x08, 'e', 'E', 0},
    {0x09, 'f', 'F', 0},
    {0x0A, 'g', 'G', 0},
    {0x0B, 'h', 'H', 0},
    {0x0C, 'i', 'I', 0},
    {0x0D, 'j', 'J', 0},
    {0x0E, 'k', 'K', 0},
    {0x0F, 'l', 'L', 0},
    {0x10, 'm', 'M', 0},
    {0x11, 'n', 'N', 0},
    {0x12, 'o', 'O', 0},
    {0x13, 'p', 'P', 0},
    {0x14, 'q', 'Q', '@'},
    {0x15, 'r', 'R', 0},
    {0x16, 's', 'S', 0},
    {0x17, 't', 'T', 0},
    {0x18, 'u', 'U', 0},
    {0x19, 'v', 'V', 0},
    {0x1A, 'w', 'W', 0},
    {0x1B, 'x', 'X', 0},
    {0x1C, 'y', 'Y', 0},
    {0x1D, 'z', 'Z', 0},
    {0x1E, '1', '!', 0},
    {0x1F, '2', '@', 0},
    {0x20, '3', '#', 0},
    {0x21, '4', '$', 0},
    {0x22, '5', '%', 0},
    {0x23, '6', '^', 0},
    {0x24, '7', '&', 0},
    {0x25, '8', '*', 0},
    {0x26, '9', '(', 0},
    {0x27, '0', ')', 0},
    {0x2C, ' ', 0, 0},
    {0x2D, '-', '_', 0},
    {0x2E, '=', '+', 0},
    {0x2F, '[', '{', 0},
    {0x30, ']', '}', 0},
    {0x31, '\\', '|', 0},
    {0x33, ';', ':', 0},
    {0x34, 0xB9, '"', 0},
    {0x35, '`', '~', 0},
    {0x36, ',', '<', 0},
    {0x37, '.', '>', 0},
    {0x38, '/', '?', 0},
    LNG_KEYPAD,
    {0, 0, 0, 0},
};

// Adds usages 0x32 and 0x64, which the US table lacks. AltGr gives accented vowels, such as 0xE1
// on the a key, and 0x80 on the 4 key, the euro sign in Windows-1252.
constexpr LngKey lngKeyGB166[] = {
    {0x04, 'a', 'A', 0xE1},
    {0x05, 'b', 'B', 0},
    {0x06, 'c', 'C', 0},
    {0x07, 'd', 'D', 0},
    {0x08, 'e', 'E', 0xE9},
    {0x09, 'f', 'F', 0},
    {0x0A, 'g', 'G', 0},
    {0x0B, 'h', 'H', 0},
    {0x0C, 'i', 'I', 0xED},
    {0x0D, 'j', 'J', 0},
    {0x0E, 'k', 'K', 0},
    {0x0F, 'l', 'L', 0},
    {0x10, 'm', 'M', 0},
    {0x11, 'n', 'N', 0},
    {0x12, 'o', 'O', 0xF3},
    {0x13, 'p', 'P', 0},
    {0x14, 'q', 'Q', 0},
    {0x15, 'r', 'R', 0},
    {0x16, 's', 'S', 0},
    {0x17, 't', 'T', 0},
    {0x18, 'u', 'U', 0xFA},
    {0x19, 'v', 'V', 0},
    {0x1A, 'w', 'W', 0},
    {0x1B, 'x', 'X', 0},
    {0x1C, 'y', 'Y', 0},
    {0x1D, 'z', 'Z', 0},
    {0x1E, '1', '!', 0},
    {0x1F, '2', '"', 0},
    {0x20, '3', 0xA3, 0},
    {0x21, '4', '$', 0x80},
    {0x22, '5', '%', 0},
    {0x23, '6', '^', 0},
    {0x24, '7', '&', 0},
    {0x25, '8', '*', 0},
    {0x26, '9', '(', 0},
    {0x27, '0', ')', 0},
    {0x2C, ' ', 0, 0},
    {0x2D, '-', '_', 0},
    {0x2E, '=', '+', 0},
    {0x2F, '[', '{', 0},
    {0x30, ']', '}', 0},
    {0x31, '\\', '|', 0},
    {0x32, '#', '~', 0},
    {0x33, ';', ':', 0},
    {0x34, 0xB9, '@', 0},
    {0x35, '`', 0xAC, 0xA6},
    {0x36, ',', '<', 0},
    {0x37, '.', '>', 0},
    {0x38, '/', '?', 0},
    {0x64, '\\', '|', 0},
    LNG_KEYPAD,
    {0, 0, 0, 0},
};

// Differs from lngKeyGB166 in usage 0x31 alone, which gives '#' and '~' here instead of the
// backslash and bar. A change to any other row probably belongs in both tables.
constexpr LngKey lngKeyGB168[] = {
    {0x04, 'a', 'A', 0xE1},
    {0x05, 'b', 'B', 0},
    {0x06, 'c', 'C', 0},
    {0x07, 'd', 'D', 0},
    {0x08, 'e', 'E', 0xE9},
    {0x09, 'f', 'F', 0},
    {0x0A, 'g', 'G', 0},
    {0x0B, 'h', 'H', 0},
    {0x0C, 'i', 'I', 0xED},
    {0x0D, 'j', 'J', 0},
    {0x0E, 'k', 'K', 0},
    {0x0F, 'l', 'L', 0},
    {0x10, 'm', 'M', 0},
    {0x11, 'n', 'N', 0},
    {0x12, 'o', 'O', 0xF3},
    {0x13, 'p', 'P', 0},
    {0x14, 'q', 'Q', 0},
    {0x15, 'r', 'R', 0},
    {0x16, 's', 'S', 0},
    {0x17, 't', 'T', 0},
    {0x18, 'u', 'U', 0xFA},
    {0x19, 'v', 'V', 0},
    {0x1A, 'w', 'W', 0},
    {0x1B, 'x', 'X', 0},
    {0x1C, 'y', 'Y', 0},
    {0x1D, 'z', 'Z', 0},
    {0x1E, '1', '!', 0},
    {0x1F, '2', '"', 0},
    {0x20, '3', 0xA3, 0},
    {0x21, '4', '$', 0x80},
    {0x22, '5', '%', 0},
    {0x23, '6', '^', 0},
    {0x24, '7', '&', 0},
    {0x25, '8', '*', 0},
    {0x26, '9', '(', 0},
    {0x27, '0', ')', 0},
    {0x2C, ' ', 0, 0},
    {0x2D, '-', '_', 0},
    {0x2E, '=', '+', 0},
    {0x2F, '[', '{', 0},
    {0x30, ']', '}', 0},
    {0x31, '#', '~', 0},
    {0x32, '#', '~', 0},
    {0x33, ';', ':', 0},
    {0x34, 0xB9, '@', 0},
    {0x35, '`', 0xAC, 0xA6},
    {0x36, ',', '<', 0},
    {0x37, '.', '>', 0},
    {0x38, '/', '?', 0},
    {0x64, '\\', '|', 0},
    LNG_KEYPAD,
    {0, 0, 0, 0},
};

// Usages 0x1C and 0x1D carry z and y, swapped against the US table. Usages 0x31 and 0x32 hold the
// same characters, so a keyboard may report either one. Accent keys such as 0x2E yield the accent
// itself; the lookup does not combine it with a following letter.
constexpr LngKey lngKeyDE[] = {
    {0x04, 'a', 'A', 0},
    {0x05, 'b', 'B', 0},
    {0x06, 'c', 'C', 0},
    {0x07, 'd', 'D', 0},
    {0x08, 'e', 'E', 0x80},
    {0x09, 'f', 'F', 0},
    {0x0A, 'g', 'G', 0},
    {0x0B, 'h', 'H', 0},
    {0x0C, 'i', 'I', 0},
    {0x0D, 'j', 'J', 0},
    {0x0E, 'k', 'K', 0},
    {0x0F, 'l', 'L', 0},
    {0x10, 'm', 'M', 0xB5},
    {0x11, 'n', 'N', 0},
    {0x12, 'o', 'O', 0},
    {0x13, 'p', 'P', 0},
    {0x14, 'q', 'Q', '@'},
    {0x15, 'r', 'R', 0},
    {0x16, 's', 'S', 0},
    {0x17, 't', 'T', 0},
    {0x18, 'u', 'U', 0},
    {0x19, 'v', 'V', 0},
    {0x1A, 'w', 'W', 0},
    {0x1B, 'x', 'X', 0},
    {0x1C, 'z', 'Z', 0},
    {0x1D, 'y', 'Y', 0},
    {0x1E, '1', '!', 0},
    {0x1F, '2', '"', 0xB2},
    {0x20, '3', 0xA7, 0xB3},
    {0x21, '4', '$', 0},
    {0x22, '5', '%', 0},
    {0x23, '6', '&', 0},
    {0x24, '7', '/', '{'},
    {0x25, '8', '(', '['},
    {0x26, '9', ')', ']'},
    {0x27, '0', '=', '}'},
    {0x2C, ' ', 0, 0},
    {0x2D, 0xDF, '?', '\\'},
    {0x2E, 0xB4, '`', 0},
    {0x2F, 0xFC, 0xDC, 0},
    {0x30, '+', '*', '~'},
    {0x31, '#', 0xB9, 0},
    {0x32, '#', 0xB9, 0},
    {0x33, 0xF6, 0xD6, 0},
    {0x34, 0xE4, 0xC4, 0},
    {0x35, '^', 0xB0, 0},
    {0x36, ',', ';', 0},
    {0x37, '.', ':', 0},
    {0x38, '-', '_', 0},
    {0x64, '<', '>', '|'},
    LNG_KEYPAD,
    {0, 0, 0, 0},
};

// Shares its rows with lngKeyCHF except 0x2F, 0x33 and 0x34, where the umlauts are plain here and
// the accented letters shifted.
constexpr LngKey lngKeyCHG[] = {
    {0x04, 'a', 'A', 0},
    {0x05, 'b', 'B', 0},
    {0x06, 'c', 'C', 0},
    {0x07, 'd', 'D', 0},
    {0x08, 'e', 'E', 0x80},
    {0x09, 'f', 'F', 0},
    {0x0A, 'g', 'G', 0},
    {0x0B, 'h', 'H', 0},
    {0x0C, 'i', 'I', 0},
    {0x0D, 'j', 'J', 0},
    {0x0E, 'k', 'K', 0},
    {0x0F, 'l', 'L', 0},
    {0x10, 'm', 'M', 0},
    {0x11, 'n', 'N', 0},
    {0x12, 'o', 'O', 0},
    {0x13, 'p', 'P', 0},
    {0x14, 'q', 'Q', 0},
    {0x15, 'r', 'R', 0},
    {0x16, 's', 'S', 0},
    {0x17, 't', 'T', 0},
    {0x18, 'u', 'U', 0},
    {0x19, 'v', 'V', 0},
    {0x1A, 'w', 'W', 0},
    {0x1B, 'x', 'X', 0},
    {0x1C, 'z', 'Z', 0},
    {0x1D, 'y', 'Y', 0},
    {0x1E, '1', '+', 0xA6},
    {0x1F, '2', '"', '@'},
    {0x20, '3', '*', '#'},
    {0x21, '4', 0xE7, 0},
    {0x22, '5', '%', 0},
    {0x23, '6', '&', 0xAC},
    {0x24, '7', '/', '|'},
    {0x25, '8', '(', 0xA2},
    {0x26, '9', ')', 0},
    {0x27, '0', '=', 0},
    {0x2C, ' ', 0, 0},
    {0x2D, 0xB9, '?', 0xB4},
    {0x2E, '^', '`', '~'},
    {0x2F, 0xFC, 0xE8, '['},
    {0x30, 0xA8, '!', ']'},
    {0x31, '$', 0xA3, '}'},
    {0x32, '$', 0xA3, '}'},
    {0x33, 0xF6, 0xE9, 0},
    {0x34, 0xE4, 0xE0, '{'},
    {0x35, 0xA7, 0xB0, 0},
    {0x36, ',', ';', 0},
    {0x37, '.', ':', 0},
    {0x38, '-', '_', 0},
    {0x64, '<', '>', '\\'},
    LNG_KEYPAD,
    {0, 0, 0, 0},
};

// The counterpart of lngKeyCHG with plain and shifted exchanged on 0x2F, 0x33 and 0x34: usage 0x2F
// gives 0xE8 plain and 0xFC shifted. The AltGr column is the same in both.
constexpr LngKey lngKeyCHF[] = {
    {0x04, 'a', 'A', 0},
    {0x05, 'b', 'B', 0},
    {0x06, 'c', 'C', 0},
    {0x07, 'd', 'D', 0},
    {0x08, 'e', 'E', 0x80},
    {0x09, 'f', 'F', 0},
    {0x0A, 'g', 'G', 0},
    {0x0B, 'h', 'H', 0},
    {0x0C, 'i', 'I', 0},
    {0x0D, 'j', 'J', 0},
    {0x0E, 'k', 'K', 0},
    {0x0F, 'l', 'L', 0},
    {0x10, 'm', 'M', 0},
    {0x11, 'n', 'N', 0},
    {0x12, 'o', 'O', 0},
    {0x13, 'p', 'P', 0},
    {0x14, 'q', 'Q', 0},
    {0x15, 'r', 'R', 0},
    {0x16, 's', 'S', 0},
    {0x17, 't', 'T', 0},
    {0x18, 'u', 'U', 0},
    {0x19, 'v', 'V', 0},
    {0x1A, 'w', 'W', 0},
    {0x1B, 'x', 'X', 0},
    {0x1C, 'z', 'Z', 0},
    {0x1D, 'y', 'Y', 0},
    {0x1E, '1', '+', 0xA6},
    {0x1F, '2', '"', '@'},
    {0x20, '3', '*', '#'},
    {0x21, '4', 0xE7, 0},
    {0x22, '5', '%', 0},
    {0x23, '6', '&', 0xAC},
    {0x24, '7', '/', '|'},
    {0x25, '8', '(', 0xA2},
    {0x26, '9', ')', 0},
    {0x27, '0', '=', 0},
    {0x2C, ' ', 0, 0},
    {0x2D, 0xB9, '?', 0xB4},
    {0x2E, '^', '`', '~'},
    {0x2F, 0xE8, 0xFC, '['},
    {0x30, 0xA8, '!', ']'},
    {0x31, '$', 0xA3, '}'},
    {0x32, '$', 0xA3, '}'},
    {0x33, 0xE9, 0xF6, 0},
    {0x34, 0xE0, 0xE4, '{'},
    {0x35, 0xA7, 0xB0, 0},
    {0x36, ',', ';', 0},
    {0x37, '.', ':', 0},
    {0x38, '-', '_', 0},
    {0x64, '<', '>', '\\'},
    LNG_KEYPAD,
    {0, 0, 0, 0},
};

// The digit row is reversed: usage 0x1E gives '&' plain and '1' only with shift, while the keypad
// still gives digits without it. Letters move too, for example a and q, z and w, and m sits on
// 0x33.
constexpr LngKey lngKeyFR[] = {
    {0x04, 'q', 'Q', 0},
    {0x05, 'b', 'B', 0},
    {0x06, 'c', 'C', 0},
    {0x07, 'd', 'D', 0},
    {0x08, 'e', 'E', 0x80},
    {0x09, 'f', 'F', 0},
    {0x0A, 'g', 'G', 0},
    {0x0B, 'h', 'H', 0},
    {0x0C, 'i', 'I', 0},
    {0x0D, 'j', 'J', 0},
    {0x0E, 'k', 'K', 0},
    {0x0F, 'l', 'L', 0},
    {0x10, ',', '?', 0},
    {0x11, 'n', 'N', 0},
    {0x12, 'o', 'O', 0},
    {0x13, 'p', 'P', 0},
    {0x14, 'a', 'A', 0},
    {0x15, 'r', 'R', 0},
    {0x16, 's', 'S', 0},
    {0x17, 't', 'T', 0},
    {0x18, 'u', 'U', 0},
    {0x19, 'v', 'V', 0},
    {0x1A, 'z', 'Z', 0},
    {0x1B, 'x', 'X', 0},
    {0x1C, 'y', 'Y', 0},
    {0x1D, 'w', 'W', 0},
    {0x1E, '&', '1', 0},
    {0x1F, 0xE9, '2', '~'},
    {0x20, '"', '3', '#'},
    {0x21, 0xB9, '4', '{'},
    {0x22, '(', '5', '['},
    {0x23, '-', '6', '|'},
    {0x24, 0xE8, '7', '`'},
    {0x25, '_', '8', '\\'},
    {0x26, 0xE7, '9', '^'},
    {0x27, 0xE0, '0', '@'},
    {0x2C, ' ', 0, 0},
    {0x2D, ')', 0xB0, ']'},
    {0x2E, '=', '+', '}'},
    {0x2F, '^', 0xA8, 0},
    {0x30, '$', 0xA3, 0xA4},
    {0x31, '*', 0xB5, 0},
    {0x32, '*', 0xB5, 0},
    {0x33, 'm', 'M', 0},
    {0x34, 0xF9, '%', 0},
    {0x35, 0xB2, 0, 0},
    {0x36, ';', '.', 0},
    {0x37, ':', '/', 0},
    {0x38, '!', 0xA7, 0},
    {0x64, '<', '>', 0},
    LNG_KEYPAD,
    {0, 0, 0, 0},
};

// Letters sit as in lngKeyFR, but punctuation and AltGr differ: '@' is on usage 0x1F here and on
// 0x27 there.
constexpr LngKey lngKeyBE[] = {
    {0x04, 'q', 'Q', 0},
    {0x05, 'b', 'B', 0},
    {0x06, 'c', 'C', 0},
    {0x07, 'd', 'D', 0},
    {0x08, 'e', 'E', 0x80},
    {0x09, 'f', 'F', 0},
    {0x0A, 'g', 'G', 0},
    {0x0B, 'h', 'H', 0},
    {0x0C, 'i', 'I', 0},
    {0x0D, 'j', 'J', 0},
    {0x0E, 'k', 'K', 0},
    {0x0F, 'l', 'L', 0},
    {0x10, ',', '?', 0},
    {0x11, 'n', 'N', 0},
    {0x12, 'o', 'O', 0},
    {0x13, 'p', 'P', 0},
    {0x14, 'a', 'A', 0},
    {0x15, 'r', 'R', 0},
    {0x16, 's', 'S', 0},
    {0x17, 't', 'T', 0},
    {0x18, 'u', 'U', 0},
    {0x19, 'v', 'V', 0},
    {0x1A, 'z', 'Z', 0},
    {0x1B, 'x', 'X', 0},
    {0x1C, 'y', 'Y', 0},
    {0x1D, 'w', 'W', 0},
    {0x1E, '&', '1', '|'},
    {0x1F, 0xE9, '2', '@'},
    {0x20, '"', '3', '#'},
    {0x21, 0xB9, '4', 0},
    {0x22, '(', '5', 0},
    {0x23, 0xA7, '6', '^'},
    {0x24, 0xE8, '7', 0},
    {0x25, '!', '8', 0},
    {0x26, 0xE7, '9', '{'},
    {0x27, 0xE0, '0', '}'},
    {0x2C, ' ', 0, 0},
    {0x2D, ')', 0xB0, 0},
    {0x2E, '-', '_', 0},
    {0x2F, '^', 0xA8, '['},
    {0x30, '$', '*', ']'},
    {0x31, 0xB5, 0xA3, '`'},
    {0x32, 0xB5, 0xA3, '`'},
    {0x33, 'm', 'M', 0},
    {0x34, 0xF9, '%', 0xB4},
    {0x35, 0xB2, 0xB3, 0},
    {0x36, ';', '.', 0},
    {0x37, ':', '/', 0},
    {0x38, '=', '+', '~'},
    {0x64, '<', '>', '\\'},
    LNG_KEYPAD,
    {0, 0, 0, 0},
};

// The codes are Windows-1251, so the caller must show them with a matching character set: 0xF4 on
// usage 0x04 is a Cyrillic letter here but an accented o in Windows-1252. The AltGr column is
// empty throughout, and there are no Latin letters.
constexpr LngKey lngKeyRU[] = {
    {0x04, 0xF4, 0xD4, 0},
    {0x05, 0xE8, 0xC8, 0},
    {0x06, 0xF1, 0xD1, 0},
    {0x07, 0xE2, 0xC2, 0},
    {0x08, 0xF3, 0xD3, 0},
    {0x09, 0xE0, 0xC0, 0},
    {0x0A, 0xEF, 0xCF, 0},
    {0x0B, 0xF0, 0xD0, 0},
    {0x0C, 0xF8, 0xD8, 0},
    {0x0D, 0xEE, 0xCE, 0},
    {0x0E, 0xEB, 0xCB, 0},
    {0x0F, 0xE4, 0xC4, 0},
    {0x10, 0xFC, 0xDC, 0},
    {0x11, 0xF2, 0xD2, 0},
    {0x12, 0xF9, 0xD9, 0},
    {0x13, 0xE7, 0xC7, 0},
    {0x14, 0xE9, 0xC9, 0},
    {0x15, 0xEA, 0xCA, 0},
    {0x16, 0xFB, 0xDB, 0},
    {0x17, 0xE5, 0xC5, 0},
    {0x18, 0xE3, 0xC3, 0},
    {0x19, 0xEC, 0xCC, 0},
    {0x1A, 0xF6, 0xD6, 0},
    {0x1B, 0xF7, 0xD7, 0},
    {0x1C, 0xED, 0xCD, 0},
    {0x1D, 0xFF, 0xDF, 0},
    {0x1E, '1', '!', 0},
    {0x1F, '2', '"', 0},
    {0x20, '3', 0xB9, 0},
    {0x21, '4', ';', 0},
    {0x22, '5', '%', 0},
    {0x23, '6', ':', 0},
    {0x24, '7', '?', 0},
    {0x25, '8', '*', 0},
    {0x26, '9', '(', 0},
    {0x27, '0', ')', 0},
    {0x2C, ' ', 0, 0},
    {0x2D, '-', '_', 0},
    {0x2E, '=', '+', 0},
    {0x2F, 0xF5, 0xD5, 0},
    {0x30, 0xFA, 0xDA, 0},
    {0x31, '\\', '/', 0},
    {0x33, 0xE6, 0xC6, 0},
    {0x34, 0xFD, 0xDD, 0},
    {0x35, 0xB8, 0xA8, 0},
    {0x36, 0xE1, 0xC1, 0},
    {0x37, 0xFE, 0xDE, 0},
    {0x38, '.', ',', 0},
    {0x64, '\\', '/', 0},
    LNG_KEYPAD,
    {0, 0, 0, 0},
};

#undef LNG_KEYPAD

}  // namespace

// The order is by name, not by code, so an entry must be found through its code: code 0 is the
// third entry. As 0 is a valid code, the end is marked by null keys instead. Names are padded with
// spaces to 16 characters.
const LngLayout lngList[LNG_LAYOUTS + 1] = {
    {7, "English GB,166  ", lngKeyGB166},
    {3, "English GB,168  ", lngKeyGB168},
    {0, "English US,103P ", lngKeyUS},
    {2, "French BE,120   ", lngKeyBE},
    {6, "French CH,150F  ", lngKeyCHF},
    {5, "French FR,189   ", lngKeyFR},
    {4, "German CH,150G  ", lngKeyCHG},
    {1, "German DE,129   ", lngKeyDE},
    {8, "Russian RU,1251 ", lngKeyRU},
    {0, nullptr, nullptr},
};

// Column 0 is plain, 1 shifted, 2 AltGr; anything outside that, an unknown layout or an unlisted
// usage gives 0. For layout 1, usage 0x14 gives 'q', 'Q' and '@' for the three columns.
int scrKeyCode(const ScrDisplay* d, int column, int usage) {
    if (column < 0 || column > 2 || usage == 0) return 0;
    // The layout code is the low byte of the first setting word; without settings of its own the
    // display falls back to scrDefault.
    int layout = d->keyMouse != nullptr ? static_cast<int>(uint32_t(d->keyMouse[0]) & 0xFF)
                                        : static_cast<int>(uint32_t(scrDefault[0]) & 0xFF);
    for (const LngLayout* l = lngList; l->keys != nullptr; ++l) {
        if (l->code != layout) continue;
        for (const LngKey* k = l->keys; k->usage != 0; ++k) {
            if (k->usage != usage) continue;
            return column == 0 ? k->plain : column == 1 ? k->shifted : k->altGr;
        }
        // The layout was found but lacks the key. There is no fallback to another layout.
        return 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Rows of the shown page.
// ---------------------------------------------------------------------------
namespace {

// First byte of the key commands that the mouse code builds. scrHandleKey reads only bytes 1 and 2
// itself, but the row handlers receive the whole command.
constexpr uint8_t KEY_COMMAND = 4;

// A range test, so the numeric order of the row types matters: a type placed between these two is
// treated as a field, and the page bar counts as one too.
bool keyIsField(const OsdInputRow* r) { return r->type >= OSD_I_FIELD && r->type <= OSD_I_PAGEBAR; }
bool keyIsButton(const OsdInputRow* r) { return r->type >= OSD_I_BUTTON && r->type <= OSD_I_CANCEL; }
bool keyIsEnter(int u) { return u == KEY_ENTER || u == KEY_PAD_ENTER; }

// Sub-page 1 stands in while no page is referenced.
int keySubPage(const ScrDisplay* d) { return d->pageRef != nullptr ? d->pageRef->subPage : 1; }

// The input rows of the shown page: inFirst .. inLast; 0 without rows.
int keyInputs(const ScrDisplay* d) {
    // inLast is the last row itself, not one past it: inLast = inFirst + 4 means 5 rows.
    if (d->inFirst == nullptr || d->inLast == nullptr || d->inLast < d->inFirst) return 0;
    return static_cast<int>(d->inLast - d->inFirst) + 1;
}
// Gives -1 when nothing is focused or the focus points outside the shown rows. Callers must handle
// -1 before using it as an index.
int keyFocusIndex(const ScrDisplay* d, int n) {
    if (d->inFocus == nullptr || d->inFocus < d->inFirst || d->inFocus > d->inLast) return -1;
    int i = static_cast<int>(d->inFocus - d->inFirst);
    return i < n ? i : -1;
}

// The menu rows up to the last entry row; 0 without.
int keyMenus(const ScrDisplay* d) {
    if (d->menuFirst == nullptr || d->menuLastEntry == nullptr || d->menuLastEntry < d->menuFirst) return 0;
    return static_cast<int>(d->menuLastEntry - d->menuFirst) + 1;
}

// A row without a handler answers 0. cmd is null for move events, so handlers must not read it
// there.
int keyCall(ScrDisplay* d, OsdInputRow* row, int event, uint8_t* cmd) {
    if (row->handler == nullptr) return 0;
    return row->handler(d, row, event, keySubPage(d), cmd, 0);
}

// Makes a menu row the selected one: the old one state 1, both redrawn.
void keySelectMenu(ScrDisplay* d, OsdMenuRow* row) {
    // Accepting null lets callers pass the result of scrMenuNext or scrMenuPrevious straight in;
    // the selection then stays as it is.
    if (row == nullptr || row == d->menuSelected) return;
    if (d->menuSelected != nullptr) {
        d->menuSelected->state = OSD_ENABLED;
        scrUpdateMenu(d, d->menuSelected);
    }
    row->state = OSD_SELECTED;
    d->menuSelected = row;
    scrUpdateMenu(d, row);
}

// The first menu row of a type (F1 .. F12 rows), any row of the table.
OsdMenuRow* keyMenuOfType(ScrDisplay* d, int type) {
    // Walks on to the row of type 0 and not just to menuLastEntry, so function-key rows behind the
    // last entry are found as well.
    if (d->menuFirst == nullptr) return nullptr;
    for (OsdMenuRow* r = d->menuFirst; r->type != 0; ++r)
        if (r->type == type) return r;
    return nullptr;
}

// Navigation with a key that no row used (modifiers 0).
void keyNavigate(ScrDisplay* d, int u) {
    if (keyIsEnter(u)) {
        // menuEnter counts only while no menu row is selected. A selected but disabled row
        // swallows the key rather than falling back to menuEnter.
        if (d->menuSelected == nullptr) {
            if (d->menuEnter != nullptr && d->menuEnter->state != OSD_DISABLED) scrGotoPage(d, d->menuEnter);
        } else if (d->menuSelected->state != OSD_DISABLED) {
            scrGotoPage(d, d->menuSelected);
        }
    } else if (u == KEY_ESC) {
        // Without an Esc row the display closes; with a disabled one nothing happens.
        if (d->menuEsc == nullptr) scrHandleClose(d);
        else if (d->menuEsc->state != OSD_DISABLED) scrGotoPage(d, d->menuEsc);
    } else if (u == KEY_TAB) {
        scrFocusInput(d, scrInputNext(d));
    } else if (u >= KEY_F1 && u <= KEY_F12) {
        // The function-key row's page goes through the access test like
        // every other menu row; a handler that answers no page only runs.
        OsdMenuRow* row = keyMenuOfType(d, OSD_M_F1 + (u - KEY_F1));
        // The row type comes from the key's offset, so OSD_M_F1 to OSD_M_F12 must be consecutive:
        // F5 has offset 4 and looks for OSD_M_F1 + 4.
        if (row != nullptr) scrGotoPage(d, row);
    } else if (u == KEY_HOME || u == KEY_PGUP || u == KEY_END || u == KEY_PGDN) {
        scrSubPage(d, u);
    } else if (u == KEY_DOWN || u == KEY_UP) {
        // Arrows try the input rows in the focused column first. Without focus, or with no other
        // enabled row in that column, they move the menu selection instead.
        OsdInputRow* next = d->inFocus != nullptr ? (u == KEY_DOWN ? scrInputDown(d) : scrInputUp(d)) : nullptr;
        if (next != nullptr) scrFocusInput(d, next);
        else if (d->menuSelected != nullptr) keySelectMenu(d, u == KEY_DOWN ? scrMenuNext(d) : scrMenuPrevious(d));
    }
}

}  // namespace

// Keeps one selected row. The old row is set back and told while d->inFocus still points to it,
// then the new one is marked, focused and told. Null and the row already in focus are ignored, so
// callers may pass a search result directly and no focus event is repeated.
void scrFocusInput(ScrDisplay* d, OsdInputRow* row) {
    if (row == nullptr || row == d->inFocus) return;
    OsdInputRow* old = d->inFocus;
    if (old != nullptr) {
        old->state = OSD_ENABLED;
        scrSelectInput(d, old);
    }
    row->state = OSD_SELECTED;
    d->inFocus = row;
    scrSelectInput(d, row);
}

// Carries out what a row's handler asked for and hands the answer back unchanged. Answers without
// a case here, such as OSD_KEY_USED, need no further action.
int scrKeyResult(ScrDisplay* d, int answer) {
    switch (answer) {
    case OSD_KEY_ENTER:
        if (d->menuEnter != nullptr) scrGotoPage(d, d->menuEnter);
        break;
    case OSD_KEY_ESC:
        // Unlike Esc in keyNavigate, a missing row does not close the display here; OSD_KEY_CLOSE
        // does that.
        if (d->menuEsc != nullptr) scrGotoPage(d, d->menuEsc);
        break;
    case OSD_KEY_REFRESH:
        // The scan ends at the first row that answers other than 1, so later rows may not get the
        // refresh.
        if (d->inFirst != nullptr) scrUpdateInput(d, d->inFirst, OSD_EV_REFRESH, 0);
        break;
    case OSD_KEY_REDRAW:
        scrUpdatePage(d, OSD_EV_REDRAW);
        // The focused row gets its focus event again after the page redraw, so that it can show
        // its focus on the new picture.
        if (d->inFocus != nullptr) scrSelectInput(d, d->inFocus);
        break;
    case OSD_KEY_CLOSE:
        scrHandleClose(d);
        break;
    default:
        break;
    }
    return answer;
}

// cmd[1] holds the modifiers and cmd[2] the usage. Returns the focused row's answer if it used the
// key, OSD_KEY_USED for NumLock, and 0 otherwise, also when navigation acted on the key. It can
// write to cmd, so the buffer must be modifiable.
int scrHandleKey(ScrDisplay* d, uint8_t* cmd) {
    if (scrFlags(d).load() == 0) return 0;
    int m = cmd[1];
    int u = cmd[2];
    if (m == 0 && u == KEY_NUMLOCK) {
        // NumLock is kept per display and switched here; the key reaches no row.
        d->numLock = d->numLock != 0 ? 0 : 1;
        return OSD_KEY_USED;
    }
    if (u >= KEY_PAD_1 && u <= KEY_PAD_POINT) {
        u = (d->numLock != 0 ? numKey : padKey)[u - KEY_PAD_1];
        // The translated usage is written back because the row's handler gets cmd, not u. Keypad 8
        // becomes KEY_UP with NumLock off and 0x60 with it on, which the layout tables map to '8'.
        cmd[2] = static_cast<uint8_t>(u);
        if (u == 0) return 0;   // keypad 5 and point without a key
    }
    if (d->inFocus != nullptr) {
        OsdInputRow* focus = d->inFocus;
        if (m == 0 && keyIsField(focus)) {
            // Esc and Enter in a field move the focus to the cancel or okay row before the key is
            // delivered, so that row handles the key and not the field. If the row is missing or
            // disabled, the field gets the key itself.
            if (u == KEY_ESC && d->inCancel != nullptr && d->inCancel->state != OSD_DISABLED)
                scrFocusInput(d, d->inCancel);
            else if (keyIsEnter(u) && d->inOkay != nullptr && d->inOkay->state != OSD_DISABLED)
                scrFocusInput(d, d->inOkay);
        } else if (m == 0 && keyIsButton(focus) && u == KEY_ESC && d->inCancel != nullptr &&
                   d->inCancel->state != OSD_DISABLED && d->inCancel != focus) {
            // A button row keeps Enter for itself; only Esc is redirected, and not when the cancel
            // row already has the focus.
            scrFocusInput(d, d->inCancel);
        }
        // Reads d->inFocus again instead of using focus, since the lines above may have moved it.
        int answer = keyCall(d, d->inFocus, OSD_EV_KEY, cmd);
        if (answer != OSD_KEY_UNUSED) return scrKeyResult(d, answer);
    }
    // With modifiers held, only Tab with shift navigates. The mask test lets other modifiers be
    // down at the same time.
    if (m == 0) keyNavigate(d, u);
    else if ((m & KEY_MOD_SHIFT) != 0 && u == KEY_TAB) scrFocusInput(d, scrInputPrevious(d));
    return 0;
}

// Works on a copy of the first four bytes, as the other overload may replace the usage and the
// caller's command is const.
int scrHandleKey(ScrDisplay* d, const OsdCommand* command) {
    uint8_t cmd[4];
    memcpy(cmd, reinterpret_cast<const uint8_t*>(command), sizeof(cmd));
    return scrHandleKey(d, cmd);
}

// ---------------------------------------------------------------------------
// Focus order.
// ---------------------------------------------------------------------------
OsdInputRow* scrInputNext(ScrDisplay* d) {
    // Tries the rows after the focus in table order and wraps around. With 4 rows and focus 2 it
    // tries 3, 0, 1; without focus f is -1 and the first try is row 0. With no rows the loop does
    // not run, so there is no division by zero.
    int n = keyInputs(d);
    int f = keyFocusIndex(d, n);
    for (int k = 1; k <= n; ++k) {
        int i = (f + k) % n;
        if (i != f && d->inFirst[i].state == OSD_ENABLED) return &d->inFirst[i];
    }
    return nullptr;
}

OsdInputRow* scrInputPrevious(ScrDisplay* d) {
    int n = keyInputs(d);
    int f = keyFocusIndex(d, n);
    // Without focus the search must start behind the last row: with 4 rows, n gives row 3 first,
    // whereas -1 would give row 2.
    int start = f < 0 ? n : f;
    for (int k = 1; k <= n; ++k) {
        // The remainder of a negative number is negative in C++, so n is added: focus 0 of 4 rows
        // with k = 1 gives -1, then 3.
        int i = ((start - k) % n + n) % n;
        if (i != f && d->inFirst[i].state == OSD_ENABLED) return &d->inFirst[i];
    }
    return nullptr;
}

// Stays in the focused row's exact column and returns null without focus or without a match. It
// takes the first match in table order, not the nearest, so the rows of a column should be listed
// top to bottom.
OsdInputRow* scrInputDown(ScrDisplay* d) {
    int n = keyInputs(d);
    int f = keyFocusIndex(d, n);
    if (f < 0) return nullptr;
    const OsdInputRow& at = d->inFirst[f];
    for (int i = f + 1; i < n; ++i) {
        OsdInputRow& r = d->inFirst[i];
        if (r.state == OSD_ENABLED && r.column == at.column && r.row > at.row) return &r;
    }
    // Wraps to the top: with rows 3, 5 and 7 in one column, going down from 7 finds nothing below
    // and lands on 3.
    for (int i = 0; i < n; ++i) {
        OsdInputRow& r = d->inFirst[i];
        if (r.state == OSD_ENABLED && r.column == at.column && r.row < at.row) return &r;
    }
    return nullptr;
}

// Mirrors scrInputDown by walking the table backwards, with the same reliance on its order. With
// rows 3, 5 and 7, going up from 3 wraps to 7.
OsdInputRow* scrInputUp(ScrDisplay* d) {
    int n = keyInputs(d);
    int f = keyFocusIndex(d, n);
    if (f < 0) return nullptr;
    const OsdInputRow& at = d->inFirst[f];
    for (int i = f - 1; i >= 0; --i) {
        OsdInputRow& r = d->inFirst[i];
        if (r.state == OSD_ENABLED && r.column == at.column && r.row < at.row) return &r;
    }
    for (int i = n - 1; i >= 0; --i) {
        OsdInputRow& r = d->inFirst[i];
        if (r.state == OSD_ENABLED && r.column == at.column && r.row > at.row) return &r;
    }
    return nullptr;
}

OsdInputRow* scrInputMouse(ScrDisplay* d) {
    int n = keyInputs(d);
    int y = d->cursor.row, x = d->cursor.column;
    for (int i = 0; i < n; ++i) {
        OsdInputRow& r = d->inFirst[i];
        // A height or width of 0 or less counts as one cell. The far edge is exclusive: row 5 with
        // height 2 covers rows 5 and 6. Where areas overlap, the earlier table row wins.
        int h = r.height > 0 ? r.height : 1;
        int w = r.width > 0 ? r.width : 1;
        if (r.state != OSD_DISABLED && y >= r.row && y < r.row + h && x >= r.column && x < r.column + w) return &r;
    }
    return nullptr;
}

// Looks through the other n - 1 entries in a circle and gives null if none is enabled or nothing
// is selected. With 5 entries and the last one selected, k = 1 gives index 0.
OsdMenuRow* scrMenuNext(ScrDisplay* d) {
    int n = keyMenus(d);
    if (d->menuSelected == nullptr || n == 0) return nullptr;
    int s = static_cast<int>(d->menuSelected - d->menuFirst);
    for (int k = 1; k < n; ++k) {
        OsdMenuRow& r = d->menuFirst[((s + k) % n + n) % n];
        if (&r != d->menuSelected && r.state == OSD_ENABLED) return &r;
    }
    return nullptr;
}

OsdMenuRow* scrMenuPrevious(ScrDisplay* d) {
    int n = keyMenus(d);
    if (d->menuSelected == nullptr || n == 0) return nullptr;
    int s = static_cast<int>(d->menuSelected - d->menuFirst);
    for (int k = 1; k < n; ++k) {
        // Adding n before the second remainder keeps the index in range: from entry 0 of 5, k = 1
        // gives -1, then 4.
        OsdMenuRow& r = d->menuFirst[((s - k) % n + n) % n];
        if (&r != d->menuSelected && r.state == OSD_ENABLED) return &r;
    }
    return nullptr;
}

OsdMenuRow* scrMenuMouse(ScrDisplay* d) {
    int n = keyMenus(d);
    int y = d->cursor.row, x = d->cursor.column;
    for (int i = 0; i < n; ++i) {
        OsdMenuRow& r = d->menuFirst[i];
        if (r.state == OSD_DISABLED || r.text == nullptr || r.row != y) continue;
        // Function-key rows are three cells wider than their text, so a text of 8 characters
        // reacts over 11 cells. An entry is one line high.
        int w = static_cast<int>(strlen(r.text)) + (r.type >= OSD_M_F1 && r.type <= OSD_M_F12 ? 3 : 0);
        if (x >= r.column && x < r.column + w) return &r;
    }
    return nullptr;
}

OsdMenuRow* scrGetMenu(ScrDisplay* d, int id) {
    if (d->menuFirst == nullptr) return nullptr;
    for (OsdMenuRow* r = d->menuFirst; r->type != 0; ++r)
        if (r->id == id) return r;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The mouse.
// ---------------------------------------------------------------------------
namespace {

// Gives the shift that turns mouse units into cells. A count outside 0 to 15 becomes 0, because
// shifting by a negative or too large count is undefined in C++.
int keyShift(const ScrDisplay* d, int word) {
    int s = static_cast<int>(uint32_t(d->keyMouse != nullptr ? d->keyMouse[word] : scrDefault[word]));
    return s >= 0 && s < 16 ? s : 0;
}

int keyClamp(int value, int high) { return value < 0 ? 0 : value > high ? high : value; }

}  // namespace

// x and y are movements since the last report, and buttons is the present state, 1 for left and 2
// for right. The steps depend on their order: the cursor moves first, then button changes are
// judged at the new cell. Returns 0 unless a row or a replayed key gives an answer.
int scrHandleMouse(ScrDisplay* d, int buttons, int x, int y) {
    int h = keyShift(d, 1), v = keyShift(d, 2);
    // The setting counts in steps of 10 ms, so 30 means 300 ms.
    int doubleMs = static_cast<int>(uint32_t(d->keyMouse != nullptr ? d->keyMouse[3] : scrDefault[3])) * 10;
    bool moved = false;
    if (x != 0 || y != 0) {
        // The position is kept in fine units so that small movements add up: with v = 3, three
        // moves of 3 units reach 9, which is row 1. The limit is the start of the last cell: 25
        // rows give 24 << 3 = 192.
        d->mouse.y = keyClamp(d->mouse.y + y, (d->rows - 1) << v);
        d->mouse.x = keyClamp(d->mouse.x + x, (d->columns - 1) << h);
        int row = d->mouse.y >> v, column = d->mouse.x >> h;
        if (row != d->cursor.row || column != d->cursor.column) {
            moved = true;
            d->cursor.row = row;
            d->cursor.column = column;
            scrSyncCursor(d, row, column);
        }
    }
    int before = static_cast<int>(d->mouse.buttons);
    // Compared with the state saved before it is overwritten below. A press counts only from no
    // button at all, and a left release only from the left button alone, so going from 1 to 3 is
    // neither.
    bool rightPress = buttons == 2 && before == 0;
    bool leftPress = buttons == 1 && before == 0;
    bool leftRelease = buttons == 0 && before == 1;
    d->mouse.buttons = static_cast<uint32_t>(buttons);
    // Movement goes to the focused row, not the one under the cursor, and only when the cell has
    // changed.
    if (moved && d->inFocus != nullptr) keyCall(d, d->inFocus, OSD_EV_MOVE, nullptr);
    // The right button acts as the Esc key with no modifiers, including the redirection to the
    // cancel row.
    if (rightPress) {
        uint8_t key[4] = {KEY_COMMAND, 0, KEY_ESC, 0};
        return scrHandleKey(d, key);
    }
    // Anything but a left press or release ends here, so clickState and the click times survive
    // plain movement.
    if (!leftPress && !leftRelease) return 0;

    d->clickState = 0;
    int now = clockMS();
    // The interval must be taken before leftTime is replaced. At a release it is how long the
    // button was held.
    d->mouse.leftInterval = clockElapsed(d->mouse.leftTime);
    d->mouse.leftTime = now;
    int event;
    if (leftRelease) {
        event = OSD_EV_RELEASE;
        // A short hold makes a click, state 1, and its release time starts the double-click
        // window. With 300 ms: press at 0, release at 100 gives 1, and a press at 250 comes 150 ms
        // later and gives 2.
        if (d->mouse.leftInterval < doubleMs) {
            d->clickState = 1;
            d->mouse.clickTime = now;
        }
    } else {
        event = OSD_EV_PRESS;
        if (clockElapsed(d->mouse.clickTime) < doubleMs) d->clickState = 2;
    }

    OsdInputRow* row = scrInputMouse(d);
    if (row != nullptr) {
        // Happens on press and on release alike, so dragging onto another row and letting go there
        // moves the focus to it.
        scrFocusInput(d, row);
        if (keyIsField(row)) {
            // The movement is cut to its low byte, so -1 arrives as 255 and a handler must read it
            // back as signed.
            uint8_t mouse[4] = {6, static_cast<uint8_t>(buttons), static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
            int answer = keyCall(d, row, event, mouse);
            return answer != OSD_KEY_UNUSED ? scrKeyResult(d, answer) : 0;
        }
        if (d->clickState == 1) {
            // A click on a row that is no field is replayed as Enter. It reaches this row because
            // the focus was moved to it above.
            uint8_t key[4] = {KEY_COMMAND, 0, KEY_ENTER, 0};
            return scrHandleKey(d, key);
        }
        return 0;
    }
    // Menu entries are tested only when no input row lies under the cursor, so an input row covers
    // an entry beneath it.
    OsdMenuRow* menu = scrMenuMouse(d);
    if (menu == nullptr) return 0;
    if (leftPress) keySelectMenu(d, menu);
    // A click enters the selected entry when it is released on it.
    if (d->clickState == 1 && menu == d->menuSelected) scrGotoPage(d, menu);
    return 0;
}
