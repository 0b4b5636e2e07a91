// COMMIT: which rows of the shown page the user changed since they were
// loaded. An editing page commits a record by sending the live record with
// only these rows applied, so a value changed meanwhile by another channel
// (the API, the serial port) is kept, and a stored value a field cannot hold
// (a text longer than the field, a number outside its range) stays as it is
// unless the user edits that row.
//
// How a page uses it:
// 1. Its row handler puts the stored value into the widget on show, redraw
//    and Cancel, and hands every event to commitWidget together with the
//    widget (text field, option, chooser) instead of calling the widget
//    itself. A key or mouse event that sets the display's edited flag marks
//    the row; a load (show, redraw, Cancel) clears the mark.
// 2. Its Okay button notes whether any row is marked (commitCountRows),
//    copies the live record from cfgData into cfgEdit and then runs the Okay
//    scan (event 11 to every row).
// 3. On event 11 a row handler stores its value into cfgEdit only when
//    commitTake(d, row) answers true (which also clears the mark); the Okay
//    button, last in the scan, sends the record from cfgEdit when a row was
//    marked, and nothing otherwise.
#pragma once

#include "PAGE.h"

// Passes the event to the widget and keeps the row's mark: cleared by
// events 1, 6 and 12, set when a key or mouse event (7 to 10) sets the
// edited flag. The widget's answer.
int commitWidget(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, OsdInputFn widget);
// Marks or clears a row by hand (a row without a widget of its own).
void commitMark(ScrDisplay* d, const OsdInputRow* row);
void commitClear(ScrDisplay* d, const OsdInputRow* row);
// True when the user changed the row since it was loaded.
bool commitEdited(const ScrDisplay* d, const OsdInputRow* row);
// commitEdited, and the mark cleared: the row is stored now.
bool commitTake(ScrDisplay* d, const OsdInputRow* row);
// Marked rows of the shown page with ids from first to last (inclusive).
int commitCountRows(const ScrDisplay* d, int first, int last);
// The display's edited flag set while any row of the page is marked, else
// cleared.
void commitSyncEdited(ScrDisplay* d);
