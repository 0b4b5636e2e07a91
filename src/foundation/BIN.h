// BIN: the binary request protocol: frames, request tables and dispatch.
//
// A frame: ESC, server character, request character, u16 length of the whole
// frame from the ESC to the last payload byte (little-endian; absent when the
// request's row gives the fixed length 3), payload; the servers '/' and '\'
// append a CRC-32 (little-endian) of the bytes from the ESC to the end of the
// payload, not counted in the length.
#pragma once

#include <cstdint>

#include "COM.h"
#include "UTIL.h"

constexpr uint8_t BIN_ESC = 0x1B;
constexpr uint8_t BIN_ACK = 0x06;
constexpr uint8_t BIN_NAK = 0x15;
constexpr uint8_t BIN_BUSY = 0x07;
constexpr uint8_t BIN_STX = 0x02;
constexpr uint8_t BIN_ETX = 0x03;

// Byte offsets of the frame fields.
constexpr int BIN_FRAME_SERVER = 1;
constexpr int BIN_FRAME_REQUEST = 2;
constexpr int BIN_FRAME_LENGTH = 3;
constexpr int BIN_FRAME_PAYLOAD = 5;

// 1 when frame byte 1 names a server that carries a CRC ('/' or '\').
int binHeadWithCRC(const uint8_t* frame);

// One request and its answer, handed between tasks.
struct BinRequestBuffer {
    uint32_t first;       // not used by the protocol layer
    uint32_t user;        // user index of the requesting connection (0: none)
    uint32_t channel;     // LAN socket number 0..15, or the chassis unit
    ComData request;      // the received frame: ESC at data byte 0, payload at 5
    ComData answer;       // the answer
};

// A request handler: leaves ACK, NAK or an answer frame in the answer block
// (count 0: nothing produced, the channel answers NAK; -1: send nothing).
// Returns 0, or 1 when a set request changed stored data.
using BinHandler = int (*)(BinRequestBuffer* request);

// Access levels of the rows; 99 is only for the internal links, client
// connections never exceed 90.
constexpr int32_t BIN_LEVEL_CLIENT_MAX = 90;
constexpr int32_t BIN_LEVEL_INTERNAL = 99;

// Flags of a row.
constexpr uint32_t BIN_ENABLED = 0x00000001;
constexpr uint32_t BIN_IO_LOCK = 0x80000000;

// Wildcard of the enable, disable, lock and unlock functions.
constexpr int BIN_ALL = 255;

// One row of a request table. A table ends in a closing row whose server is
// 0; its link names the next table to search (the chain), or nothing.
struct BinListEntry {
    uint8_t server;
    uint8_t request;
    uint16_t size;               // maximum frame length; 3: no length field
    union {
        BinHandler handler;      // a request row's handler, or nothing
        BinListEntry* next;      // the closing row's next table
    };
    int32_t level;
    uint32_t flags;              // changed and read without a lock by the tasks
};

// The closing row of a table.
constexpr BinListEntry binEnd(BinListEntry* next = nullptr) {
    BinListEntry row{0, 0, 0, {.next = next}, 0, 0};
    return row;
}

// The default table: every binary request of the protocol with its maximum
// frame length and level. Its rows are never enabled.
extern BinListEntry binList[];

int binIsBinOrStx(uint8_t byte);                          // 1 ESC, 2 STX, 0 other
// A table argument of nullptr stands for binList.
BinListEntry* binGetList(BinListEntry* table);
BinListEntry* binGetNextList(BinListEntry* table);
// Searches along the chain; the first matching row wins.
BinListEntry* binIsServer(BinListEntry* table, uint8_t server);
BinListEntry* binGetServer(BinListEntry* table, uint8_t server, uint8_t request);
// The handler of the first matching row; a row without one lets the search
// go on in the chained table.
BinHandler binGetCallback(BinListEntry* table, uint8_t server, uint8_t request);
// Sets the handler of the first matching row of this table: its index, or -1.
int binSetCallback(BinListEntry* table, uint8_t server, uint8_t request, BinHandler handler);
int binServerWithCRC(const BinListEntry* row);

// Set or clear the enabled bit (or the I/O lock bit) of the rows of this one
// table: server and request BIN_ALL change every row (-1); a request BIN_ALL
// every row of the server (-1); else the first matching row (its index, or
// -1 when there is none). Server BIN_ALL with another request changes none.
int binEnableRequest(BinListEntry* table, int server, int request);
int binDisableRequest(BinListEntry* table, int server, int request);
int binLockIORequest(BinListEntry* table, int server, int request);
int binUnlockIORequest(BinListEntry* table, int server, int request);
// 1 when the exact row of this table has no I/O lock, else whether the
// switching core admits the slot; 0 when there is no such row.
int binIsUnlockedIORequest(BinListEntry* table, uint8_t server, uint8_t request, int slot);

// 1 when the frame may be served on a connection of the given level.
int binCheckRequest(BinListEntry* table, const uint8_t* frame, int32_t level);
// Receives the rest of one frame whose ESC the caller has put into the
// channel's emptied RX block. 1: the frame is in the request buffer (all of
// it cleared first with clearAll, else only its received block); 0: refused,
// a NAK queued in the channel's TX block and the request buffer untouched.
int binRequest(BinListEntry* table, ComChannel* channel, BinRequestBuffer* request, int clearAll);
// Runs the handler of the buffer's frame: 1 when it ran, else 0.
int binDoRequest(BinListEntry* table, BinRequestBuffer* request);
// Waits for a peer's first answer byte: 1 ACK, 2 NAK, 3 ESC (an answer
// frame follows), 0 another byte, 4 time-out.
int binWaitACK(ComChannel* channel, int timeoutMs);

// The bytes a received ESC frame really carries: its length field, but never
// more than the block holds (all there is of a frame shorter than its head).
int binFrameLength(const BinRequestBuffer* request);
// The signed 16-bit field of the received frame at offset at.
int16_t binFrameI16(const BinRequestBuffer* request, int at);

// Range checks of the record requests (first and count as carried in the
// frames): 1 when 0 <= first < size, count >= 1 and first + count <= size,
// for binCheckGet also when the answer is at most 8192 bytes long.
int binCheckGet(int answerLength, int16_t first, int16_t count, int size);
int binCheckSet(int16_t first, int16_t count, int size);
void binClear(void* target, int n);
void binCopy(void* target, const void* source, int n);   // front to back
int binCompare(const void* a, const void* b, int n);     // 1 when they differ
// One poll of the parsers and waits: comWait, which on a closed channel and
// on a device that reports readable without giving bytes also lets the
// time-out pass instead of answering at once.
int binPoll(ComChannel* channel, int ms);
// The next byte of a request being read: polls the channel until a byte
// comes (1, the byte in *byte, lastByte the clock of its arrival) or the line
// has been silent for more than 199 ms since lastByte (0).
int binNextByte(ComChannel* channel, int& lastByte, uint8_t* byte);
// Appends NAK to the answer block; 0.
int binNAK(BinRequestBuffer* request);
