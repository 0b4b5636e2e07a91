// PSPI: the SPI device calls of the platform. The board build drives the
// kernel's spidev node; the host build hands each message to the simulated
// board logic device. The driver above sees the same calls either way.
#pragma once

#include <cstdint>

// One transfer of a message: len bytes are clocked; tx may be nullptr (zeros
// are sent), rx may be nullptr (the received bytes are dropped).
struct PlatSpiTransfer {
    const uint8_t* tx;
    uint8_t* rx;
    uint32_t len;
    uint32_t speedHz;
    uint8_t bitsPerWord;
};

// Opens the SPI node at the (already resolved) path for reading and writing.
// A descriptor >= 0, or -1 with errno set (ENOENT for a missing device).
int platSpiOpen(const char* path);
// Device settings; 0 on success, a negative result with errno set otherwise.
int platSpiSetMode(int fd, uint8_t mode);
int platSpiSetBits(int fd, uint8_t bits);
int platSpiSetSpeed(int fd, uint32_t hz);
// Runs count transfers as one message with the chip selected throughout.
// The total number of bytes clocked, or a negative result with errno set.
int platSpiMessage(int fd, const PlatSpiTransfer* transfers, int count);
// Closes the descriptor; 0 on success.
int platSpiClose(int fd);
