// SERIAL: the simulated far ends of the four serial channels of the CPU board.
// Each device node <root>/dev/ttyS0, ttyS1, ttyS2 and ttyS5 is a symbolic
// link to the slave side of a pseudo-terminal, so the firmware opens, sets
// up (termios) and reads and writes it with the very calls it uses on the
// board. The master side is the far end: the control software on ttyS0, the
// I/O boards on ttyS1, the chassis units on ttyS2, the partner board on
// ttyS5. Tests reach the far end through simSerialMaster.
//
// A pseudo-terminal has no serial driver settings (base rate, custom
// divisor); the simulation keeps them per channel in place of the driver
// and records what the firmware writes, so the rate set through the custom
// divisor (200000 baud on the I/O-board bus) can be read back.
#pragma once

#include <cstdint>

#include <linux/serial.h>

// The channels in the order of their device numbers.
enum SimSerialChannel { SIM_SERIAL_S0 = 0, SIM_SERIAL_S1 = 1, SIM_SERIAL_S2 = 2, SIM_SERIAL_S5 = 3, SIM_SERIAL_COUNT = 4 };

// Base rate the simulated serial driver reports (48 MHz UART clock / 16).
constexpr int SIM_SERIAL_BASE_RATE = 3000000;

// Creates the four pseudo-terminals and their links under the file root
// (replacing those of an earlier call). Refused (non-zero) while the root
// is "/", so the host's own device nodes are never touched. 0 on success.
int simSerialInit();
// Closes the far ends and removes the links.
void simSerialExit();

// The channel of a device name ("ttyS0", "/dev/ttyS1"), or -1.
int simSerialFind(const char* name);
// The master descriptor (the far end) of a channel, or -1. Non-blocking.
int simSerialMaster(int channel);
// The system path of the pseudo-terminal's slave behind the link.
const char* simSerialSlave(int channel);

// The rate the firmware set up on the channel, in baud: the custom divisor's
// rate while the speed is the 38400 alias with the custom-speed flags set,
// else the terminal speed. 0 when unknown.
int simSerialRate(int channel);
// Number of driver setting writes on the channel since simSerialInit.
int simSerialSetCount(int channel);

// The far end's side of a paced line: the time at which the bytes written so
// far have left the wire. simSerialPaceBytes takes n more bytes at the
// channel's rate (ten bit times a byte) and sleeps until they have; nothing
// while on is false or the rate is unknown.
struct SimLinePace {
    int64_t wireFree = 0;
};
void simSerialPaceBytes(SimLinePace* pace, bool on, int channel, int n);
// Writes n bytes to the far end's non-blocking descriptor, paced first,
// waiting while it is full (1 s without progress ends it): the bytes written.
int simSerialWriteAll(SimLinePace* pace, bool on, int channel, int fd, const uint8_t* data, int n);
// The host clock in us as the simulation reads it.
int64_t simSerialNowUs();

// Pacing of a channel: while it is on, its far end takes bytes at the
// channel's rate (ten bit times a byte) and the line reports that time as
// the wire time of what is written; while it is off the line carries bytes
// at once and reports none. Off after simSerialInit.
void simSerialSetPaced(int channel, bool paced);
// The wire time in us of bytes at rate written on a descriptor opened on a
// channel: 0 on an unpaced channel or any other descriptor.
int simSerialWireUs(int fd, int bytes, int rate);

// Driver settings of a descriptor opened on one of the channels (the
// platform layer's TIOCGSERIAL and TIOCSSERIAL). 0, or -1 with errno ENOTTY
// for any other descriptor.
int simSerialGetInfo(int fd, struct serial_struct* info);
int simSerialSetInfo(int fd, const struct serial_struct* info);
