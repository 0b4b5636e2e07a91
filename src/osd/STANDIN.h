// Least forms of the text field, the Y/N option and the one-line chooser
// until their own modules come.
#pragma once

#include <cstdint>

#include "PAGE.h"

struct OsdEditState {
    int32_t row;
    int32_t col;
    int32_t size;
    int32_t length;
    int32_t cursor;
    int32_t reserved;
    char* text;
};
int editText(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);

using OsdListPrintFn = int (*)(ScrDisplay* d, OsdInputRow* row, int index);
struct OsdListState {
    int32_t flags;
    int32_t rowsPerEntry;
    int32_t count;
    int32_t top;
    int32_t selected;
    int32_t direction;
    int32_t key;
    OsdListPrintFn print;
    uint16_t entries[1];
};
int inListLine(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inOption(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
