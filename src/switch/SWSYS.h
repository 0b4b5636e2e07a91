// SWSYS: the handlers of the system server '<': versions and names,
// firmware updates, resets, EEPROM blocks and serial numbers, and the file
// transfer of control software. A request addresses by its ID (slot, index,
// type at frame bytes 5-7) this CPU board (slot 0), one I/O board of this
// board's range (forwarded unchanged over the I/O-board bus), every I/O
// board (slot 255, where the request allows it) or, on slot 0 with index 3
// to 5, a chassis unit (handed to taskINT as unit 1 to 3).
//
// Every handler takes the request buffer, returns 0 and leaves ACK, NAK or
// an answer frame ('>') in the answer block. They run in taskSWITCH.
//
// Frames are read only as far as they reach: a text whose NUL is missing
// ends at the frame's end, and a byte count larger than the data the frame
// carries is refused.
#pragma once

#include "BIN.h"

int swBinGetVersion(BinRequestBuffer* request);       // '<A'
int swBinSetUpdateOpen(BinRequestBuffer* request);    // '<B'
int swBinSetUpdateWrite(BinRequestBuffer* request);   // '<C'
int swBinSetUpdateClose(BinRequestBuffer* request);   // '<D'
int swBinSetReset(BinRequestBuffer* request);         // '<E'
int swBinGetName(BinRequestBuffer* request);          // '<G'
int swBinGetEEProm(BinRequestBuffer* request);        // '<H'
int swBinSetEEProm(BinRequestBuffer* request);        // '<I'
int swBinSetFileOpen(BinRequestBuffer* request);      // '<J'
int swBinGetFileRead(BinRequestBuffer* request);      // '<K'
int swBinSetFileWrite(BinRequestBuffer* request);     // '<L'
int swBinSetFileClose(BinRequestBuffer* request);     // '<M'
int swBinGetDirectory(BinRequestBuffer* request);     // '<N'
int swBinGetSerial(BinRequestBuffer* request);        // '<O'
int swBinSetSerial(BinRequestBuffer* request);        // '<P'
int swBinSetOsd(BinRequestBuffer* request);           // '<S'
int swBinGetUpdateRead(BinRequestBuffer* request);    // '<T'
int swBinGetDirInfo(BinRequestBuffer* request);       // '<U'

// The file of the home folder that a transfer name names, resolved as the
// file requests open it: the folder part by its real path, the last
// component not followed. 0 and the resolved path in out, or -1 when the
// name is empty, holds a ".." component, or leaves the home folder, or
// names the TLS private key.
int swSysFilePath(const char* name, char* out, int size);
