// SWREQ: the handlers of the switching server '[' and of its twin '/' (the
// same requests carrying a CRC-32): switching by IDs and by ports, blocks,
// all off, logins, KVM modes, fixed colours and the reads of every
// connection. Each takes the request buffer of one frame and leaves ACK,
// NAK or an answer frame (']' or '\' by the request's server) in its
// answer block; it returns 0 for success, else the value of the check or of
// the switching logic that refused the request.
//
// The set handlers run in the switching task. An accepted request that
// changes a connection is announced as the switch trap before it is carried
// out and copied into the echo buffers after it succeeded ('/' frames with
// their CRC); refused requests are not echoed. The get handlers only read
// the configuration record and also run in the LAN threads.
//
// Frames are trusted only as far as they reach: a frame shorter than its
// fields, or a block whose count does not match its length, is answered NAK
// and logged, and nothing of it is carried out.
#pragma once

#include "BIN.h"

// Set requests.
int swBinSetAllOff(BinRequestBuffer* request);          // '[A'
int swBinSetPort(BinRequestBuffer* request);            // '[C'
int swBinSetPortBlock(BinRequestBuffer* request);       // '[E'
int swBinSetPortEx(BinRequestBuffer* request);          // '[F'
int swBinSetPortBlockEx(BinRequestBuffer* request);     // '[G'
int swBinSetCon(BinRequestBuffer* request);             // '[I'
int swBinSetConBlock(BinRequestBuffer* request);        // '[K'
int swBinSetCpu(BinRequestBuffer* request);             // '[M'
int swBinSetCpuBlock(BinRequestBuffer* request);        // '[O'
int swBinSetCpuCon(BinRequestBuffer* request);          // '[P'
int swBinSetCpuConBlock(BinRequestBuffer* request);     // '[Q'
int swBinSetCpuConMatrix(BinRequestBuffer* request);    // '[S'
int swBinSetVCon(BinRequestBuffer* request);            // '[U'
int swBinSetRCpu(BinRequestBuffer* request);            // '[W'
int swBinSetVConBlock(BinRequestBuffer* request);       // '[Y'
int swBinSetRCpuBlock(BinRequestBuffer* request);       // '[a'
int swBinSetCpuConEx(BinRequestBuffer* request);        // '[b'
int swBinSetCpuConInt(BinRequestBuffer* request);       // '[c'
int swBinRetLogin(BinRequestBuffer* request);           // ']d'
// A console login: the checks (0, 1 unknown console, 2 user out of range)
// and the change of the console's user, logged under name (the user before).
int32_t swLoginCheck(int conId, int user);
uint32_t swLogin(const char* name, int conId, int user);
int swBinSetLogin(BinRequestBuffer* request);           // '[e'
int swBinSetConKVM(BinRequestBuffer* request);          // '[f'
int swBinSetConKVMEx(BinRequestBuffer* request);        // '[j'
int swBinSetConExt(BinRequestBuffer* request);          // '[l'
int swBinSetGCpu(BinRequestBuffer* request);            // '[q'
int swBinSetFixColor(BinRequestBuffer* request);        // '[r'

// Macro request.
int swBinSetMacro(BinRequestBuffer* request);           // '[o'

// Get requests.
int swBinGetPort(BinRequestBuffer* request);            // '[B'
int swBinGetPortBlock(BinRequestBuffer* request);       // '[D'
int swBinGetCon(BinRequestBuffer* request);             // '[H'
int swBinGetConBlock(BinRequestBuffer* request);        // '[J'
int swBinGetCpu(BinRequestBuffer* request);             // '[L'
int swBinGetCpuBlock(BinRequestBuffer* request);        // '[N'
int swBinGetCpuConMatrix(BinRequestBuffer* request);    // '[R'
int swBinGetVCon(BinRequestBuffer* request);            // '[T'
int swBinGetRCpu(BinRequestBuffer* request);            // '[V'
int swBinGetVConBlock(BinRequestBuffer* request);       // '[X'
int swBinGetRCpuBlock(BinRequestBuffer* request);       // '[Z'
int swBinGetLogin(BinRequestBuffer* request);           // '[d'
int swBinGetConKVM(BinRequestBuffer* request);          // '[m'
int swBinGetGCpu(BinRequestBuffer* request);            // '[p'
