// PSERIAL: the serial driver settings of the platform, the part of a serial
// port that termios does not reach (base rate, custom divisor). The board
// build asks the kernel's serial driver; the host build keeps them with the
// simulated far end of the channel, since a pseudo-terminal has no driver
// settings. Everything else of a serial port (open, termios, select, read,
// write) is the same system call on both builds.
#pragma once

#include <linux/serial.h>

// Reads the driver settings of an open serial descriptor (TIOCGSERIAL).
// 0, or -1 with errno set (ENOTTY for a descriptor without them).
int platSerialGetInfo(int fd, struct serial_struct* info);
// Writes them back (TIOCSSERIAL); 0, or -1 with errno set.
int platSerialSetInfo(int fd, const struct serial_struct* info);
// Microseconds the line takes to carry bytes at rate baud (ten bit times a
// byte): what a frame just written still needs before its far end can have
// it. The board's UART always takes that long; a simulated line takes it
// only while its far end paces the bytes, else none.
int platSerialWireUs(int fd, int bytes, int rate);
