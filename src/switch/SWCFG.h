// SWCFG: the switching task's handlers of the configuration server. They
// take record blocks, the clock and file commands that change the live
// configuration and carry the change on: to the I/O boards, the crosspoint
// chips, the grid, the configuration files and the real-time clock.
//
// Every handler takes the request buffer, returns 0 (')A' aside) and leaves
// ACK, NAK, an answer frame or nothing in the answer block. A record block
// that its set handler refuses leaves the answer empty and changes nothing.
#pragma once

#include <cstdint>

#include "BIN.h"

// End of the part of the configuration record that a configuration block
// read from a board may fill: the run-time grid state behind it belongs to
// this board alone.
constexpr uint32_t SW_CFG_BLOCK_END = 785244;

// ')A': a configuration block that a board sent in answer to '(A' (u32
// offset, u32 length, the bytes) is copied into cfgData at its offset. A
// block that is empty, reaches into the run-time grid state or is not
// carried whole by the frame is not copied and is logged. Answers nothing;
// 1 when the block was stored, so that a download moves on only then, else 0.
int swBinRetCfgData(BinRequestBuffer* request);

// Record blocks (first row, row count, the rows), stored by the table's set
// handler; a block identical to the stored rows (not for CPU, CON and the
// system section) answers ACK and goes no further. Otherwise the rows go to
// the I/O boards at once, or only get their table's mark while a board is
// being pushed, and the automatic save is armed.
int swBinNewSysData(BinRequestBuffer* request);    // '(D'
int swBinNewPortData(BinRequestBuffer* request);   // '(F': crosspoints on grid members and pairs
int swBinNewCpuData(BinRequestBuffer* request);    // '(H'
int swBinNewConData(BinRequestBuffer* request);    // '(J'
int swBinNewExtData(BinRequestBuffer* request);    // '(L': merged with the own ports
int swBinNewUserData(BinRequestBuffer* request);   // '(N'
int swBinNewModList(BinRequestBuffer* request);    // '(P': first 0xFFFF the holding record
int swBinNewFKeyData(BinRequestBuffer* request);   // '(Z'
int swBinNewMatData(BinRequestBuffer* request);    // '(f': grid checks, a possible grid restart
int swBinNewRemData(BinRequestBuffer* request);    // '(q'
// From the first board of a pair: its system section ('(g', no answer) and
// its matrix records ('(h').
int swBinSyncSysData(BinRequestBuffer* request);
int swBinSyncMatData(BinRequestBuffer* request);

// '(S': the date and time of the system clock as ')S' with seven BCD bytes.
int swBinGetTime(BinRequestBuffer* request);
// '(T': seven BCD bytes set the battery-backed and the system clock. Digits
// that are not BCD, a field out of range or a date that does not exist
// answer NAK and set nothing.
int swBinSetTime(BinRequestBuffer* request);
// '(U': file 0 to 8 loaded and made the active file, -1 the live
// configuration saved as the active file, each followed by a restart; -2
// the same followed by a power-off. A file that cannot be loaded or saved,
// or any other number, answers NAK and leaves the stored files as they are.
int swBinOpenConfig(BinRequestBuffer* request);
// '(V': the live configuration saved to file 0 to 8 or, with -1, to the
// active file. NAK for any other number or a failed save.
int swBinSaveConfig(BinRequestBuffer* request);

// Macro rows stored while a board was being pushed reach every board here
// once the push has ended (the changed-record sweep calls it): each held
// row is broadcast once; a row held back by the I/O lock or whose broadcast
// failed stays held. 1 when nothing is left held, else 0.
int swUpdateHeldFKeyData();
// The held macro rows, one bit per row; only taskSWITCH uses them.
extern uint32_t swHeldFKey[8192 / 32];

// The configuration stamps of this board and of every ready I/O board
// cleared, so that the next start-up takes the active file (just opened)
// and gives it to every board, instead of the boards' copies of the
// configuration it replaces.
void swCfgForgetBoardStamps();
