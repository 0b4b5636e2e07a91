// UNITS: the simulated chassis units on the chassis-unit line (the far end
// of "/dev/ttyS2"): cooling unit 1, which speaks the binary frame, cooling
// unit 2, which speaks only the STX frame, and the power unit with one to
// four supplies. The multiplexer of the board logic (OUT bits 20 and 21)
// selects which unit hears the line: position 1 cooling unit 1, 2 cooling
// unit 2, 3 the power unit, 0 none.
#pragma once

#include <cstdint>

enum SimUnitId { SIM_UNIT_FAN1 = 0, SIM_UNIT_FAN2 = 1, SIM_UNIT_POWER = 2, SIM_UNIT_COUNT = 3 };

// How a unit answers: as its firmware does; not at all (it hears the frames
// and answers none); or with its data replies cut short (a fan reply without
// the fan value, a power reply without the supplies' states, an STX reply
// without its ETX).
enum SimUnitMode { SIM_UNIT_ANSWER = 0, SIM_UNIT_SILENT = 1, SIM_UNIT_SHORT = 2 };

constexpr int SIM_UNIT_SUPPLIES = 4;
constexpr int SIM_UNIT_LEDS = 3;
constexpr int SIM_UNIT_FRAME_LOG = 256;    // frames kept per unit

// What a unit holds now.
struct SimUnitInfo {
    int mode;                               // SimUnitMode
    int preset;                             // fan preset last set (cooling units)
    int fanValue;                           // fan value it reports; -1: the preset
    uint8_t led[SIM_UNIT_LEDS][3];          // values of LEDs 0 to 2
    int resets;                             // resets seen (command 0 with 4, '<E')
    int supplies;                           // power unit: 1 to 4
    int supply[SIM_UNIT_SUPPLIES];          // their states 0 to 3
};

// One frame a unit heard while it was selected.
struct SimUnitFrame {
    int64_t us;          // platTimeOfDay when the frame was whole
    uint8_t type;        // 1 STX frame, 2 binary frame
    uint8_t server;      // binary frame: bytes 1 and 2
    uint8_t request;
    uint8_t command;     // cooling-unit command (STX byte 1, binary byte 5)
    uint8_t a;           // its first value
    uint8_t answer;      // first byte of the answer: ACK, NAK, ESC; 0 none
};

// Reads the unit keys and the pace key, places the units and starts the
// line. Adds the "unit" command and the state lines. 0, or non-zero when a
// key has a bad value (the reason goes to standard error; the other keys
// still apply).
int simUnitsInit();
// Stops the line; the units are gone.
void simUnitsStop();

bool simUnitGet(int unit, SimUnitInfo* info);
void simUnitSetMode(int unit, int mode);
// A fan value that the cooling unit reports in place of its preset (0 to
// 15), or -1 to report the preset again.
void simUnitSetFanValue(int unit, int value);
// Supplies of the power unit (1 to 4) and the state of one (1 to 4, state
// 0 to 3). 0, or 1 for a value out of range.
int simUnitSetSupplies(int count);
int simUnitSetSupply(int supply, int state);

// Frames heard since the start or since the log was cleared.
int simUnitFrameCount(int unit);
// Frame index of the kept ones (0 the oldest kept); false when none.
bool simUnitFrame(int unit, int index, SimUnitFrame* frame);
void simUnitClearFrames(int unit);
