// EDIT: the single-line text and password editors of the OSD's input rows.
//
// An input row that holds text gives editText (or editSecret, which shows
// every entered character as '*') its events. The row's data block is an
// OsdEditState followed by the text buffer (and, for a password field, the
// mask buffer). The editor overwrites and never inserts; a field of width w
// takes w - 1 characters. The row handler owns the value: on show, redraw
// and Cancel it puts the value into the buffer (editPut) and passes the
// event on; on Okay it reads it back (editGet).
#pragma once

#include <cstddef>
#include <cstdint>

struct ScrDisplay;
struct OsdInputRow;

struct OsdEditState {
    int32_t row;        // screen row of the field
    int32_t col;        // screen column of its first character
    int32_t size;       // width + 1: bytes of the text buffer with its terminator
    int32_t length;     // characters entered (0 .. width - 1)
    int32_t cursor;     // cursor position (0 .. width - 1)
    int32_t changed;    // 0 at show and Cancel; 1 once the user changed the text
    char* text;         // the text buffer that follows (set on every call)
    // char buffer[size]; password field: char mask[size];
};

// Data sizes of a row of width w.
constexpr int32_t editTextSize(int32_t width) { return static_cast<int32_t>(sizeof(OsdEditState)) + width + 1; }
constexpr int32_t editSecretSize(int32_t width) {
    return static_cast<int32_t>(sizeof(OsdEditState)) + 2 * (width + 1);
}

// The editors (input-row handler signature). Events 1, 6, 11, 12 set the
// field up from its buffer and draw it (answer 1); 2 and 3 answer 1; 4
// draws the focus (0); 7 edits: 1 when the key was used, else 0. editSecret
// never sets the display's edited flag.
int editText(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int editSecret(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);

// The row's edit state, nullptr for a row whose data block is too small for
// one character.
OsdEditState* editState(OsdInputRow* row);
// Puts a value (at most n bytes, ending at a zero byte) into the buffer, cut
// to the row's width; the next event 1, 6, 11 or 12 pads and draws it.
void editPut(OsdInputRow* row, const char* value, size_t n);
// Copies the entered characters into out (size bytes, always terminated);
// the number of characters copied.
size_t editGet(OsdInputRow* row, char* out, size_t size);
// Whether the user changed the field since its show or Cancel, and the
// reset of that mark (a page that stored the value).
bool editChanged(OsdInputRow* row);
void editClearChanged(OsdInputRow* row);
