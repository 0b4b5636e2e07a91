// IOBOARD: the simulated I/O boards on the shared I/O-board bus (the far end
// of "/dev/ttyS1"). One board per occupied slot of the chassis file; each
// listens while its CTS line or the broadcast line is active, answers ACK,
// NAK or an answer frame (alone on its CTS line) or raises RTS (addressed by
// the broadcast line), raises RDY while it runs, and keeps its own copy of
// the tables built from the frames it receives.
//
// Slots are chassis slot numbers; a board's logic line is its position in
// this CPU board's range (see BOARD.h).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SIM_IO_SLOTS = 72;          // chassis slots 1 to 72
constexpr int SIM_IO_FRAME_LOG = 1024;    // frames kept per board

enum SimIoFault { SIM_IO_FAULT_NONE = 0, SIM_IO_FAULT_SILENT = 1, SIM_IO_FAULT_NAK = 2 };

// Reads the board, extender and pace keys, places the boards (RDY active)
// and starts the bus. Adds the "board" command and the state lines. 0, or
// non-zero when a key has a bad value (the other keys still apply).
int simIoBoardInit();
// Stops the bus and takes the boards away (RDY and RTS inactive).
void simIoBoardStop();

bool simIoBoardPresent(int slot);
uint32_t simIoBoardStatus(int slot);
int simIoBoardRate(int slot);              // the rate the board listens at
int simIoBoardFault(int slot);
void simIoBoardSetFault(int slot, int fault);
bool simIoBoardHolding(int slot);          // port changes held ('{M')
uint16_t simIoBoardModuleId(int slot);     // as given by '{A'

// One frame a board took from the bus.
struct SimIoFrame {
    uint8_t server;
    uint8_t request;
    uint16_t length;        // frame length (3 for the fixed ones)
    int16_t first;          // bytes 5-6 and 7-8 of the frame, 0 when absent
    int16_t count;
    uint8_t broadcast;      // 1: addressed by the broadcast line
    uint8_t answer;         // 0x06 ACK, 0x15 NAK, 0x1B answer frame, 0 none
};
// Frames taken since the board was placed or its log cleared.
int simIoBoardFrameCount(int slot);
// Frame index of the kept ones (0 the oldest kept); false when none.
bool simIoBoardFrame(int slot, int index, SimIoFrame* frame);
void simIoBoardClearFrames(int slot);

// Bytes of the board's copy of the configuration record (the layout of the
// configuration-block frames): false when out of range or no board.
bool simIoBoardRead(int slot, size_t offset, void* out, size_t n);
// Row of the board's copy of the module list (44 bytes).
bool simIoBoardModRow(int slot, int row, void* out);
// The configuration stamp the board holds (six words).
bool simIoBoardStamp(int slot, uint32_t stamp[6]);

// Queues a request frame on the board, to be fetched with '{B'; it shows as
// requests pending in its port status. 0, or 1 when it does not fit.
int simIoBoardQueue(int slot, const uint8_t* frame, int length);

// Bytes the boards took from the bus and sent on it since the start.
uint64_t simIoBoardBytesIn();
uint64_t simIoBoardBytesOut();
