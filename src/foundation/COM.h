// COM: the buffered serial channels. A device is opened once in raw,
// non-blocking mode and kept open; input is read in chunks of up to 8192
// bytes into the raw block, from which the request parsers take bytes one
// at a time or in runs; a frame being received is built in the RX block, an
// answer or request in the TX block, which is written with a bounded wait
// when the device stalls. Each channel belongs to one task and has no lock.
#pragma once

#include <cstdint>
#include <linux/serial.h>
#include <termios.h>

#include "UTIL.h"
#include "myCOM.h"

struct ComChannel {
    char path[32];               // device path, system form ("/dev/ttyS0")
    int32_t fd;                  // -1 while closed
    uint32_t pos;                // read position in the raw input
    uint32_t rate;               // as last given to comOpen
    ComData raw;                 // input read and not yet taken (count), from pos on
    ComData rx;                  // the frame being received
    ComData tx;                  // the bytes to write
    termios tio;                 // terminal settings of the device
    serial_struct serial;        // serial driver settings (custom divisor)
};

// The four channels of the board.
extern ComChannel comExtUart;    // "/dev/ttyS0": serial control port
extern ComChannel comIoUart;     // "/dev/ttyS1": bus to the I/O boards
extern ComChannel comIntUart;    // "/dev/ttyS2": chassis cooling and power units
extern ComChannel comSyncUart;   // "/dev/ttyS5": partner CPU board

// Results unless noted: 0 success, 1 nothing to do, 2 block full or write
// incomplete, 3 no channel, device closed or time-out.

// Gives the four channels their paths and marks them closed. 0.
int comInit();
// Opens the device, or only re-applies the rate of an open one; either way
// unread input is dropped and both directions flushed. A rate is a terminal
// speed constant (B115200), 460800, or any other number of baud, which is
// set through the serial driver's custom divisor. 0, or 3.
int comOpen(ComChannel* channel, uint32_t rate);
// Applies a rate to the open device (0 is never applied). 0, or 3 when the
// channel is closed or the device refuses the rate.
int comSetBaudrate(ComChannel* channel, uint32_t rate);
// Flushes and closes an open device and empties the TX block. 0, or 3.
int comClose(ComChannel* channel);

// Unread raw input moved to the front of the raw block; RX and TX emptied.
void comClearAll(ComChannel* channel);
// Unread raw input dropped.
void comClearTD(ComChannel* channel);
void comClearRX(ComChannel* channel);
void comClearTX(ComChannel* channel);
// Flushes both directions of an open descriptor.
void comClearBuffer(int fd);

// 0 input available, 3 time-out (at once for 0 ms without input, or for a
// closed channel), 1 the device was readable but gave no bytes.
int comWait(ComChannel* channel, int timeoutMs);
// 1 and the next input byte, or 0 when there is none.
int comGet(ComChannel* channel, uint8_t* byte);
// Moves up to wanted input bytes to the end of target: the number moved, 0
// when none, -1 (nothing moved) when target would pass 8192 bytes.
int comGetData(ComChannel* channel, ComData* target, int wanted);

// Append to the channel's RX or TX block, up to 8192 bytes; 0 or 2.
int comFillRX(ComChannel* channel, uint8_t byte);
int comFillTX(ComChannel* channel, uint8_t byte);
int comPutRX(ComChannel* channel, const void* bytes, int n);
int comPutTX(ComChannel* channel, const void* bytes, int n);

// Writes the TX or RX block (it keeps its content): 1 no channel or empty
// block, 0 all bytes written, 2 otherwise.
int comWriteTX(ComChannel* channel);
int comWriteRX(ComChannel* channel);
// Puts the text (at most 8192 characters) or the n bytes into the TX block
// in place of what it held and writes it; 1 for nothing to write, else as
// comWriteTX.
int comWriteText(ComChannel* channel, const char* text);
int comWriteData(ComChannel* channel, const void* bytes, int n);
// The write loop: the number of bytes written (0 for a closed device or an
// empty block). A device that takes nothing is given up after eleven
// fruitless 100 ms waits; any progress restarts the count.
int comFlushTX(ComChannel* channel);
int comFlushRX(ComChannel* channel);
