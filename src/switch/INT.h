// INT: the chassis units task. Two cooling units and one power unit share the
// serial line "/dev/ttyS2" (comIntUart, 115200 baud) behind a multiplexer of
// the board logic (OUT bits 20 and 21). Once a second a small state machine
// per unit advances: the cooling units are reset, get their LEDs and their
// fan preset (which follows the crosspoint temperature, intPreset of MS),
// the power unit is asked for the state of its supplies; every change is
// reported by a trap. Between the ticks the task serves the system requests
// the switching task hands over for a unit (pdSwitchIntRequest).
//
// Unit u: 0 cooling unit 1, 1 cooling unit 2, 2 the power unit. The arrays
// belong to taskINT; the trap variables are read by the other tasks without
// a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "BIN.h"

constexpr int INT_UNITS = 3;
constexpr int INT_FANS = 2;
constexpr int INT_SUPPLIES = 4;
constexpr int INT_TICK_MS = 1000;

// Frame types: the STX frame (cooling units that speak only that) and the
// binary frame.
constexpr int INT_TYPE_STX = 1;
constexpr int INT_TYPE_BIN = 2;

// States of the power unit; those of the cooling units are 0 to 13. A unit
// whose state is INT_MODE_OFF or above does not advance.
constexpr int INT_MODE_POWER_FIRST = 101;   // no answer yet (or lost): status question
constexpr int INT_MODE_POWER_RUNNING = 102; // answered: status question
constexpr int INT_MODE_OFF = 103;

extern int32_t intPort[INT_UNITS];     // multiplexer position 1, 2, 3
extern int32_t intType[INT_UNITS];     // frame type; the power unit always binary
extern int32_t intMode[INT_UNITS];     // state
extern int32_t intTime[INT_UNITS];     // ticks before the next step
extern int32_t intStatus[INT_UNITS];   // last status exchange: 1 answered, 0 not
extern int32_t intValue[INT_FANS];     // fan value last read
extern const char* const intName[INT_UNITS];

// Trap variables. Fan status: -1 not known yet, 0 reset failed, 1 running, 2
// failure; fan speed: the preset last reported; power status: -1 not known,
// 0 to 3 the supply's state, 4 no answer.
extern std::atomic<int32_t> mibTrapFanStatus[INT_FANS];
extern std::atomic<int32_t> mibTrapFanSpeed[INT_FANS];
extern std::atomic<int32_t> mibTrapPowerStatus[INT_SUPPLIES];

// The unit's reply to the last exchange in its received block: the reply
// frame, ACK, or NAK when the exchange failed.
extern BinRequestBuffer rbIntRequest;

void* taskINT(void*);

// Sends the frame waiting in the channel's TX block to the unit at the
// multiplexer position in the frame type given: 1 when the unit acknowledged
// or answered, else 0. The reply is left in rbIntRequest; the multiplexer is
// back at 0 afterwards.
int intDoRequest(int type, int position);
// Builds a cooling-unit frame in the channel's emptied TX block: the
// checksum of the STX frame, 0 for the binary frame.
int intFillAirRequest(int type, int command, int a, int b, int c2, int d);
// Builds the power-unit frame (with c when b is 32).
int intFillPowerRequest(int a, int b, int c);
// Store the trap variables and send the trap when its gate is open (units 0
// and 1, supplies 0 to 3; anything else is ignored). 0.
int intDoTrapFan(int unit, int status, int preset);
int intDoTrapPower(int supply, int status);

// The start values of the data model.
void intInit();
// One tick: every unit whose wait has run out takes its step.
void intTick();
