// STX: the second, simpler frame kind of the protocol. A frame is STX 0x02,
// a code character, payload bytes and ETX 0x03; the first 0x03 after the STX
// ends it. There is no length field and no CRC; the whole frame, STX and ETX
// included, holds at most 8192 bytes. The codes are served through the one
// table stxList, which has no enabled flag and no chain.
#pragma once

#include <cstdint>

#include "BIN.h"

constexpr uint32_t STX_LOCKED = 0x00000001;

struct StxListEntry {
    uint8_t code;
    uint32_t size;               // frame size of the request (carried, not checked)
    BinHandler handler;
    int32_t level;
    uint32_t flags;              // STX_LOCKED
};

extern StxListEntry stxList[];
extern const int stxSize;        // number of rows

// The first row of the code, or its handler; nullptr when there is none.
StxListEntry* stxGetServer(uint8_t code);
BinHandler stxGetCallback(uint8_t code);
// Sets the handler of the first row of the code: its index, or -1.
int stxSetCallback(uint8_t code, BinHandler handler);
// Set or clear the locked bit of the first row of the code (its index, or
// -1 when there is none), or of every row for code 255 (-1).
int stxLockRequest(uint8_t code);
int stxUnlockRequest(uint8_t code);
// 1 when the code has a row whose locked bit is clear.
int stxUnlockedRequest(uint8_t code);
// 1 when the frame begins with STX and its code's row has a level of at
// most 90 and at most the connection's.
int stxCheckRequest(const uint8_t* frame, int32_t level);
// Receives the rest of one STX frame whose STX the caller has put into the
// channel's emptied RX block. 1: the frame is in the request buffer; 0:
// refused with a NAK queued in the channel's TX block.
int stxRequest(ComChannel* channel, BinRequestBuffer* request, int clearAll);
// Runs the handler of the frame's code unless the code is locked.
void stxDoRequest(BinRequestBuffer* request);
// 1 ACK, 2 NAK, 3 STX, 0 another byte, 4 time-out.
int stxWaitACK(ComChannel* channel, int timeoutMs);
// Appends NAK to the answer block; 0.
int stxNAK(BinRequestBuffer* request);
