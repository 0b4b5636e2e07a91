// SWMODUL: I/O boards arriving and leaving while the matrix runs. The
// switching task compares the RDY lines with the slots it has handled and
// takes one arrival or departure per swModulDelay ms: a new board is read,
// checked for its firmware version, brought to the bus rate and given the
// whole configuration (unless it already holds the same stamp); a board
// that leaves has its ports cleared, its extenders and grid lines dropped
// and its connections taken down.
#pragma once

#include <cstdint>

// 1 when an arrival or departure was handled, else 0.
int swRdyRequest();
// The arrival and the departure of one slot. 0.
int swHandleInsertModul(int slot);
int swHandleRemoveModul(int slot);
// The whole configuration to one board: 1 when every frame was taken and
// the board's row read back, else the failing step's result.
int swInitModul(int slot);

// 1 when the version number of a module row (modGetInfo's source: a slot,
// -1 this board, -2 the row just read) equals this board's own, else 0.
int swModulSameVersion(int source);
