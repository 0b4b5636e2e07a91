// ECHO: the echo buffers of the control channels. Every subscriber (the
// serial control port, each API and grid connection) registers a buffer;
// accepted switching frames and grid echo frames are copied into the buffers
// of their class, and the channel task sends a buffer once it is due.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int ECHO_LIST_SIZE = 45;
constexpr int ECHO_DATA_SIZE = 8192;
constexpr int ECHO_CLIENT_LIMIT = 8192;        // client echo: count + frame within this
constexpr int ECHO_GRID_LIMIT = 8128;          // grid echo
constexpr int ECHO_GRID_REQUEST_LIMIT = 8176;  // grid request queue
constexpr int ECHO_DUE_BYTES = 4096;           // due when more than this waits
constexpr int ECHO_DUE_MS = 250;               // due when the first byte is older

// EchoBuffer flags.
constexpr uint32_t ECHO_ON = 0x1;          // the subscriber takes echo
constexpr uint32_t ECHO_SUSPENDED = 0x4;   // set on every buffer while echo is locked
constexpr uint32_t ECHO_CLASS_COM = 0x8;   // serial control port
constexpr uint32_t ECHO_CLASS_LAN = 0x10;  // API connections
constexpr uint32_t ECHO_GRID = 0x20;       // takes the grid echo
constexpr uint32_t ECHO_BLOCKED = 0x40;    // never due (data may still be added)
constexpr uint32_t ECHO_FLUSH = 0x100;     // due at once, cleared when emptied

struct EchoBuffer {
    uint32_t flags;
    uint32_t count;                 // bytes held
    uint32_t readPos;               // next unsent byte
    uint32_t writePos;              // where the next byte goes
    uint32_t time;                  // clockMS of the first byte since emptied
    uint8_t data[ECHO_DATA_SIZE];
};

extern EchoBuffer* echoList[ECHO_LIST_SIZE];
extern int32_t echoCount;
// Echo lock depth: non-zero suspends all echo. Changed under echoEchoListMutex.
extern std::atomic<int32_t> echoStatus;
// Echo to the partner board held back (non-zero while frames mirrored from
// the partner are carried out here).
extern std::atomic<int32_t> syncEchoStatus;
// The queue of request frames a grid member sends to its grid master.
extern EchoBuffer echoGridRequest;
// Guards echoList, echoCount, echoStatus and every registered buffer's
// content; the channel tasks hold it while they send and empty a buffer.
extern std::mutex echoEchoListMutex;
extern std::mutex echoGridRequestMutex;     // guards echoGridRequest

int echoInit();
// Registers the buffer in the first free slot, emptied and suspended while
// echo is locked: 0, or 1 when no slot is free or the buffer is missing
// (logged). A buffer registered already keeps its slot.
int echoAddBuffer(EchoBuffer* buffer);
int echoRemoveBuffer(EchoBuffer* buffer);
// Empties the buffer; takeLock 0 when the caller holds echoEchoListMutex.
int echoClearData(EchoBuffer* buffer, int takeLock);
int echoLock();
int echoUnlock();
// Copies an accepted switching frame into the buffers of the enabled echo
// classes: 0, or 2 when at least one buffer had no room for it.
int echoAddData(const uint8_t* frame, int length);
// Copies a frame into the grid echo buffers (with flush: due at once): 0, or 2.
int echoAddGridEcho(const uint8_t* frame, int length, int flush);
// Appends a frame to the grid request queue: 0, or 2 when it does not fit.
int echoAddGridRequest(const uint8_t* frame, int length);
// Room left in the fullest grid echo buffer after needed bytes; -1 when no
// buffer is registered, echo is locked or the matrix is in no grid.
int echoGridEchoSize(int needed);
// 1 when the buffer is due to be sent, else 0.
int echoCanSend(EchoBuffer* buffer);
