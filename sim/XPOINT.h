// XPOINT: the simulated crosspoint chips of the chassis behind "/dev/i2c-2".
// Each chip of the chassis's matrix type answers at its address with its
// identification, page register, init registers, shadow output registers
// latched at the strobe, enable pages and temperature codes; the reset and
// disable lines come from the board logic's OUT word. The host platform
// layer hands it every I2C transfer.
#pragma once

#include "PI2C.h"

// Reads the matrix key, sets the board logic's type pins (and the role pins
// of a 576-port pair) from it, places the chips and adds the "temperature"
// command and the state lines. 0, or non-zero for a bad key.
int simXpointInit();
// Takes the bus away: opens fail like a missing bus.
void simXpointStop();
// The matrix type the chassis names, 0 to 9.
int simXpointType();

// The bus as the platform layer sees it. An open of the node: false while
// the bus is absent; every open is counted.
bool simI2cOpen();
// One combined transfer (a plain write is one segment). 0, or -1 with errno
// set: EREMOTEIO when a slave does not acknowledge (no chip at the address,
// chip held in reset, or an injected NACK), ENODEV without a bus.
int simI2cTransfer(const PlatI2cMsg* msgs, int count);
int simI2cOpens();

// Test hooks. The next count transfers to the address are not acknowledged
// (-1: every transfer until cleared, 0: clears).
void simXpointSetNack(int address, int count);
// Sensor codes 0 to 15: every sensor of every chip, or one sensor of one chip.
void simXpointSetTemperature(int code);
void simXpointSetSensor(int address, int sensor, int code);
// A register as the chip holds it (the crosspoint page gives the shadow
// register); -1 when there is no chip at the address.
int simXpointRegister(int address, int page, int reg);
// The input pin latched on an output pin; -1 none or no chip.
int simXpointLatched(int address, int out);
// Page-register writes, strobes and register writes a chip took.
int simXpointPageWrites(int address);
int simXpointStrobes(int address);
int simXpointWrites(int address);
// The input port latched to an output port, mapped back through the
// driver's port tables of the chassis's type; 0 none.
int simXpointLatchedInput(int outPort);
// OUT bits 13 and 14 clear: the crosspoint outputs are driven.
bool simXpointOutputsEnabled();
