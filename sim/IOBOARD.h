// IOBOARD: the simulated I/O boards on the shared I/O-board bus (the far end
// of "/dev/ttyS1"). One board per occupied slot of the chassis file; each
// listens while its CTS line or the broadcast line is active, answers ACK,
// NAK or an answer frame (alone on its CTS line) or raises RTS (addressed by
// the broadcast line), raises RDY while it runs, and keeps its own copy of
// the tables built from the frames it receives. What a board stores (its
// copy of the record, its module list and its stamp) lives in a file under
// the root and survives a restart of the firmware; a board taken out of its
// slot and put back holds what it held.
//
// Slots are chassis slot numbers; a board's logic line is its position in
// this CPU board's range (see BOARD.h).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SIM_IO_SLOTS = 72;          // chassis slots 1 to 72
constexpr int SIM_IO_FRAME_LOG = 1024;    // frames kept per board

// Faults: silent takes and answers nothing; nak answers NAK alone and does
// not acknowledge broadcasts; tail answers a configuration block ('(A') with
// the last bytes of the record, reaching into the run-time tail, in place of
// the block asked for; empty answers it with no bytes.
enum SimIoFault {
    SIM_IO_FAULT_NONE = 0, SIM_IO_FAULT_SILENT = 1, SIM_IO_FAULT_NAK = 2, SIM_IO_FAULT_TAIL = 3, SIM_IO_FAULT_EMPTY = 4
};

// Reads the board, extender and pace keys, places the boards (RDY active)
// and starts the bus. Adds the "board" command and the state lines. 0, or
// non-zero when a key has a bad value (the other keys still apply).
int simIoBoardInit();
// Stops the bus and takes the boards away (RDY and RTS inactive).
void simIoBoardStop();

// A board put into an empty slot of this CPU board's range, as "board
// insert SLOT [version TEXT] [speed BAUD]" does: options are the words after
// the slot of a chassis board line (nullptr or empty: the board that was
// taken out of the slot, else a default board). It starts at 200000 baud
// with what it stored and raises RDY. 0, or 1 with the reason in err.
int simIoBoardInsert(int slot, const char* options, char* err = nullptr, size_t errSize = 0);
// The board taken out of its slot ("board remove SLOT"): RDY and RTS go
// inactive and it takes no frames any more. 0, or 1 when the slot is empty.
int simIoBoardRemove(int slot);

bool simIoBoardPresent(int slot);
uint32_t simIoBoardStatus(int slot);
int simIoBoardRate(int slot);              // the rate the board listens at
int simIoBoardFault(int slot);
void simIoBoardSetFault(int slot, int fault);
bool simIoBoardHolding(int slot);          // port changes held ('{M')

// What a board in its slot does: it runs; it shut down on command 8 (RDY
// inactive, deaf to the bus, until it is taken out and put back); or it
// starts over after command 2 (RDY inactive for 3 s of the simulation's
// clock, then it runs as at power-on with what it stored, its fault kept).
enum SimIoPower { SIM_IO_RUNNING = 0, SIM_IO_SHUT_DOWN = 1, SIM_IO_STARTING = 2 };
int simIoBoardPower(int slot);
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
// Frames still queued on the board.
int simIoBoardQueued(int slot);

// The '{G' commands (CMD, P1, P2) the board took since it was placed or its
// log cleared: their number; the last eight of them, oldest first, into out
// (up to max).
int simIoBoardCommands(int slot, uint32_t (*out)[3], int max);
// The time of the last '}K' and the result of the last '}N' the board
// took; -1 when none.
int64_t simIoBoardLastBusy(int slot);
int64_t simIoBoardLastBind(int slot);

// The extender on a chassis port: kind 1 a computer extender, 2 a console
// extender, 0 none (the extender goes). The board reports it in its next
// port status. 0 done, 1 no board holds the port (or another kind), 2 no
// extender to take away.
int simIoBoardSetExtender(int port, int kind, uint32_t id);

// Bytes the boards took from the bus and sent on it since the start.
uint64_t simIoBoardBytesIn();
uint64_t simIoBoardBytesOut();
// Wake-ups of the bus task since the start: a byte came, a frame's gap ran
// out or the bus stopped. A bus at rest makes none.
uint64_t simIoBoardBusWakeups();
