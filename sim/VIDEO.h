// VIDEO: the simulated video console of the CPU board. The device node
// <root>/dev/tty1 is a symbolic link to the slave side of a pseudo-terminal
// of 102 columns and 42 rows; a thread of the simulation drains its master
// side (a full pseudo-terminal would block the OSD's writes) into a terminal
// emulator, from which the tests and the control socket read the screen
// back: `screen` (the 42 text rows, then the cursor) and `screen cell ROW
// COL` (its character and its colours 0 to 15).
//
// The console's terminal type sends colours 8 to 15 as 0 to 7 with bold
// (foreground) or blink (background); the read-back adds the 8 again. Its
// palette sequences (ESC ] P nrrggbb, ESC ] R) are taken out of the stream
// before the emulator, which does not know them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SIM_VIDEO_ROWS = 42;
constexpr int SIM_VIDEO_COLUMNS = 102;

// Creates the pseudo-terminal, its link and the emulator (replacing those of
// an earlier call) and starts the drain. Refused (non-zero) while the root
// is "/". 0 on success.
int simVideoInit();
// Stops the drain, closes the pseudo-terminal and removes the link.
void simVideoStop();

// The system path of the slave behind the link ("" while stopped).
const char* simVideoSlave();

struct SimVideoCell {
    uint32_t ch;       // Unicode character, ' ' for an empty cell
    int fg;            // 0 to 15 (7 for the emulator's default)
    int bg;            // 0 to 15 (0 for the default)
};
// One cell of the screen: 0, or 1 outside the screen or while stopped.
int simVideoCell(int row, int column, SimVideoCell* cell);
// A row's text as UTF-8, trailing blanks cut: its length, -1 outside.
int simVideoRow(int row, char* text, size_t size);
// The cursor cell and whether it is shown.
void simVideoCursor(int* row, int* column, bool* visible);
// Bytes drained from the pseudo-terminal since simVideoInit.
uint64_t simVideoBytes();
// Waits until the emulator has taken every byte written so far: true, or
// false when the time-out (real ms) passes first.
bool simVideoSettle(int timeoutMs);
