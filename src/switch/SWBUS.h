// SWBUS: the I/O-board bus. All boards of this CPU board's slots share one
// serial channel (comIoUart); the CTS line of a slot selects the board that
// reads and answers a frame, the broadcast line addresses all of them, RTS
// acknowledges a frame sent to many boards and RDY tells that a board runs.
//
// Transfers to one slot return 1 when the board acknowledged (or answered
// and the answer's handler ran) and 0 otherwise; every failure is logged as
// "<function>(): SLOT=%i <step> failed" and every select line that was
// raised is released on every path. Only the switching task uses the bus.
#pragma once

#include <cstdint>

#include "BIN.h"

struct SwGridPoll;

// Bus rates.
constexpr int32_t SW_SPEED_SLOW = 200000;
constexpr int32_t SW_SPEED_FAST = 460800;

// Module status bits of the I/O-board code (modList rows).
constexpr uint32_t SW_MOD_RUNNING = 0x7;            // initialised and running
constexpr uint32_t SW_MOD_FAST_BUS = 0x40;          // the board runs the bus at 460800 too
constexpr uint32_t SW_MOD_REQUESTS = 0x08000000;    // requests queued on the board
constexpr uint32_t SW_MOD_LOCK_ARRIVAL = 0x40000000;   // came while I/O requests were locked
constexpr uint32_t SW_MOD_WRONG_VERSION = 0x80000000;

// Waits for the acknowledge of one board and of all boards.
constexpr int SW_ACK_MS = 200;
constexpr int SW_BCAST_ACK_MS = 300;
// Bytes of one configuration block asked for by the download.
constexpr int SW_CFG_BLOCK = 8176;

// The answer of a slot transfer is read into swRequest and run from there;
// the queued-request fetch uses swOsdRequest.
extern BinRequestBuffer swRequest;
extern BinRequestBuffer swOsdRequest;

// --- Frame building in the TX block of comIoUart ---------------------------
// Empties the channel's blocks and begins a frame; with a length field its
// two bytes are filled in by swFrameEnd.
void swFrameBegin(uint8_t server, uint8_t request, bool lengthField);
void swFramePut(const void* bytes, int n);
void swFramePut16(uint16_t value);
void swFramePut32(uint32_t value);
// Sets the length field (when the frame has one); the frame length.
int swFrameEnd();

// Opens the bus at swModulSpeed: 1, or 0 after "<name>(): SLOT=%i comOpen
// failed" (slot < 0: "<name>(): comOpen failed").
int swBusOpen(const char* name, int slot);
// Writes the frame with the broadcast line active and waits for the
// acknowledge of every ready board; the line is released on every path.
// The swWaitACK result, or -1 when the write failed.
int swBusBroadcast(int timeoutMs);
// The same, logging a failure as "name(): [SLOT=%i ]comWriteTX failed" or
// "... swWaitACK failed" (no slot when slot < 0): 1 acknowledged, else 0.
int swBusBroadcastAck(const char* name, int slot, int timeoutMs);

// --- Transfers ---------------------------------------------------------------
int swGetModList(int slot, int row);            // row 0: the board's own row
int swGetTimeStamp(int slot);
int swGetCfgData(int slot);
int swSetComSpeed(int slot, SwGridPoll* poll, int32_t rate);
int swSetTimeStamp(int slot, SwGridPoll* poll); // slot 0: every slot selected
int swSetModulID(int slot, SwGridPoll* poll);
int swGetRequest(int slot);
int swAckRequest(int slot);
int swGetPortStatus(int slot);
int swGetPortData(int slot, int port);
int swGetExtenderData(int slot, int first, int count);
int swRetBusy(int slot, int time);              // time in 10 ms
int swRetBind(int slot, uint32_t wordA, uint32_t user, uint32_t wordB, uint32_t result);
// '{M' and '{L' to every board by the broadcast line.
int swRequestPortLock();
int swRequestPortUpdate();
// A client's frame (the buffer's received block) to one board, or to every
// board with slot 255. An answer frame of one board replaces the buffer's
// received block.
int swUpdateRequest(BinRequestBuffer* request, int timeoutMs, int slot);
int swUpdateOsdRequest(BinRequestBuffer* request, int unit);

// --- Acknowledges --------------------------------------------------------
// Every ready, present and not failed board raises RTS: 1, or 4 at the
// time-out (missing boards counted, the others' NAK counts cleared). Both
// waits poll the lines only once the frame in the TX block (the one just
// written) has had its wire time, and pause between polls.
int swWaitACK(int timeoutMs);
// Push to every selected board: the boards without RTS after polls x 10 ms
// leave the present set. 0.
int swWaitCtsBcastACK(int polls);

// --- The I/O lock ---------------------------------------------------------
int swLockIORequests();
int swUnlockIORequests();
// 1 when a locked row may reach the slot.
int swIsUnlockedModul(int slot);

// --- Hand-offs to taskINT and taskLDAP ---------------------------------
int swUpdateIntRequest(BinRequestBuffer* request, int unit, int timeoutMs);
int swUpdateLdapRequest(BinRequestBuffer* request, int timeoutMs);
