// SWIOREQ: what the I/O boards ask of this board and the matrix command.
// - '}B': the request frames a board queued, run one by one through
//   swBinList, then '{C' so that the board drops them;
// - '{F' a function key pressed on a board's console, '{H' a board's log
//   line, '{K' a board that wants the bus for a while, '{N' a directory
//   login asked for by a board;
// - '}K': a client lets a board have the bus for a while;
// - '{G': the matrix command (save, restart, factory reset, service mode,
//   power off, operating-system update, commands for the boards), from
//   control software, the OSD and the partner board;
// - the STX callbacks 'j' 'i' 'l' 'k' that read and write EEPROM blocks.
// All run in the switching task.
#pragma once

#include <cstdint>

#include "BIN.h"

// The longest time a board is given the bus with '{K' or '}K', in 10 ms:
// the time-out of the other forwards to the boards (9050 ms).
constexpr int SW_BUSY_MAX_TIME = 905;
// The time-out of the directory login handed on.
constexpr int SW_BIND_WAIT_MS = 2000;
// The time-out of an EEPROM block sent on to every board.
constexpr int SW_EEPROM_SEND_MS = 600;
// Access level of STX 'i' on client channels, that of '<I'.
constexpr int32_t SW_STX_SET_LEVEL = 10;
// Status bit of this board's module row: service mode.
constexpr uint32_t SW_STATUS_SERVICE = 0x10;

// The buffer each queued frame of '}B' is run from.
extern BinRequestBuffer swBinRetRequestData;

int swBinRetRequest(BinRequestBuffer* request);   // '}B'
int swBinSetFKey(BinRequestBuffer* request);      // '{F'
int swBinSetCMD(BinRequestBuffer* request);       // '{G'
int swBinSetLogFile(BinRequestBuffer* request);   // '{H'
int swBinGetBusy(BinRequestBuffer* request);      // '{K'
int swBinRetBusy(BinRequestBuffer* request);      // '}K'
int swBinGetBind(BinRequestBuffer* request);      // '{N'

// STX 'j' 'i' (blocks 1 to 255) and 'l' 'k' (blocks 256 to 511).
int swStxGetEEProm(BinRequestBuffer* request);
int swStxSetEEProm(BinRequestBuffer* request);
int swStxGetEEPromP(BinRequestBuffer* request);
int swStxSetEEPromP(BinRequestBuffer* request);
