// SPI: the generic transfer functions of the SPI device that carries the
// board logic. A device is opened once and kept open; every transfer runs
// under the device mutex (spiMutex, mySPI).
#pragma once

#include <cstdint>

#include "PSPI.h"

constexpr int SPI_BUFFER_SIZE = 32;
constexpr uint32_t SPI_SPEED_HZ = 24000000;
constexpr uint8_t SPI_BITS = 8;
constexpr int SPI_VERSION_LENGTH = 30;

struct SpiDevice {
    char path[32];                   // "/dev/spidev1.0"
    int fd;                          // -1 while closed
    uint8_t rx[SPI_BUFFER_SIZE];
    uint8_t tx[SPI_BUFFER_SIZE];
    // Read message: the first transfer sends from tx, the second receives
    // into rx.
    PlatSpiTransfer xfer[2];
};

extern SpiDevice spiPIO;
// The logic's version text (30 characters and a terminating zero).
extern char spiVersion[32];

// Closes a device left open by an earlier start, clears the caches of the
// written values and the device record, sets the path and a closed
// descriptor and readies the device mutex. 0.
int spiInit();
// 0, 3 for a missing device or a failed open, or the negative result of a
// failed setting (the device is then closed again).
int spiOpen(SpiDevice* device);
int spiClose(SpiDevice* device);
int spiClear(SpiDevice* device);
// Sends 0x00 and the register, receives n bytes into rx. n when 2 + n bytes
// were transferred, else the transfer's result; 0 when the device is closed.
// The caller holds spiMutex.
int spiRead(SpiDevice* device, int reg, int n);
// Sends the first length bytes of tx; the bytes written, 0 when closed. The
// caller holds spiMutex.
int spiWrite(SpiDevice* device, int length);
// Reads the 30-character version into spiVersion; when the device does not
// answer, reads it from the update file of the module name (empty without a
// name). 30, or the fallback's result.
int spiGetVersion(SpiDevice* device, const char* name);
