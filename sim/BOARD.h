// BOARD: the simulated board logic device of the CPU board, answering the
// register protocol behind "/dev/spidev1.0" (IN, RDY, RTS, OUT, CTS and the
// version text). The host platform layer hands it every SPI message; tests
// and the other simulated parts (I/O boards, crosspoint chips, chassis
// units) read and drive its lines through the calls below.
#pragma once

#include <cstdint>

// Reads the chassis keys, resets every register to its power-up state, makes
// the device present and adds the "front-switch" command and the state
// lines. 0, or non-zero when a key has a bad value (the reason goes to
// standard error; the other keys still apply).
int simBoardInit();
// Takes the device away: opens fail like a missing device, messages on
// descriptors still open fail.
void simBoardStop();
bool simBoardPresent();

// One SPI message as the device sees it: len bytes clocked in on mosi while
// miso is clocked out, the chip selected throughout. len, or -1 when the
// device is absent or does not answer the command.
int simBoardSpi(const uint8_t* mosi, uint8_t* miso, int len);

// An OUT write that changed the LED bits 0-8 or the watchdog bit 25.
struct SimBoardEvent {
    int64_t us;     // platTimeOfDay, microseconds since the epoch
    uint32_t out;   // the OUT word after the write
};
// Events kept (the newest SIM_BOARD_HISTORY), index 0 the oldest kept.
constexpr int SIM_BOARD_HISTORY = 4096;
int simBoardHistoryCount();
bool simBoardHistory(int index, SimBoardEvent* event);
int simBoardWatchdogToggles();
// SPI messages handled since simBoardInit.
int simBoardTransfers();

// The OUT word as the device holds it.
uint32_t simBoardOut();
// The IN word as a read would answer it now (wire levels).
uint32_t simBoardIn();
// Forces the wire level of the IN bits in mask to those of value (bit 30 is
// the loop-back line and stays computed).
void simBoardSetIn(uint32_t mask, uint32_t value);
void simBoardSetFrontSwitch(bool on);
bool simBoardFrontSwitch();

// Slot lines are numbered by their position on this board's logic: line n
// is the n-th slot of the board's range (slot n on a board starting at 1).
// RDY and RTS have lines 1 to 36, CTS lines 1 to 40.
void simBoardSetRdy(int line, bool active);
// A ready line that changes after every read of the RDY register (a board
// that keeps starting over).
void simBoardFlapRdy(int line, bool flap);
void simBoardSetRts(int line, bool active);
// The CTS words as last written (active low): word1 lines 1-32, the low
// byte of word2 lines 33-40.
void simBoardCts(uint32_t* word1, uint32_t* word2);
bool simBoardCtsActive(int line);
// OUT bit 16 low: every I/O board is addressed.
bool simBoardBroadcastActive();
// Called after every SPI write that changed the broadcast line (outside the
// device's lock), so that the I/O boards need not watch the line; nullptr
// removes it.
using SimBoardHook = void (*)();
void simBoardSetBroadcastHook(SimBoardHook hook);
