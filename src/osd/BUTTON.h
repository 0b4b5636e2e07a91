// BUTTON: the shared button handlers, the sub-page bar and the drawing of
// plain buttons. All have the input-row handler signature (PAGE.h): display
// context, row, event, sub-page or value, key command or nullptr, argument.
#pragma once

#include <cstdint>

struct ScrDisplay;
struct OsdInputRow;

// Enter: event 11 to every input row (argument the button's index), the
// edited flag cleared; the scan result.
int scrOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// Enter or Esc: cfgEdit copied again from cfgData, event 12 to every input
// row, the edited flag cleared; the scan result.
int scrCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// Enter or Esc: the edited flag cleared; 5 (the ESC row's page).
int scrEscape(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// Enter or Esc: 8 (close the OSD).
int scrClose(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// The sub-page bar (type 4002): a column of cells from the row's top cell,
// height cells long; its keys and clicks page through the sub-pages.
int scrPage(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// A plain button: drawn on show and focus by its state; 1 to Okay and
// Cancel, else 0.
int cmdButton(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
