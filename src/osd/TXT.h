// TXT: the text callbacks of the text rows (type 1021) of the About page and
// the desktop. Each takes the display context, the row (its position, w5)
// and the row's type, draws at the row's cell and answers 0 (3 when the
// cell is outside the window).
#pragma once

#include "SCR.h"

// Selects the frame colours; draws nothing.
int txtFrameColor(ScrDisplay* d, const OsdTextRow* row, int type);
// Start-info line w5 (0 to 8) centred on the row's column, in its colour on
// the current background.
int txtStartInfo(ScrDisplay* d, const OsdTextRow* row, int type);
// This board's firmware date ("dd.mm.yy") and version ("Fmm.nn").
int txtCPUDate(ScrDisplay* d, const OsdTextRow* row, int type);
int txtCPUVersion(ScrDisplay* d, const OsdTextRow* row, int type);
// The board's MAC address.
int txtIPMAC(ScrDisplay* d, const OsdTextRow* row, int type);
// The logged-in user's name and "@CPU", or "CPU".
int txtConName(ScrDisplay* d, const OsdTextRow* row, int type);
// The device name with the board-role marks and, in a grid, "(M)" or "(S)".
int txtDeviceName(ScrDisplay* d, const OsdTextRow* row, int type);
