// PI2C: the I2C bus calls of the platform. The board build drives the
// kernel's i2c-dev node; the host build hands every transfer to the
// simulated crosspoint chips. The driver above sees the same calls either way.
#pragma once

#include <cstdint>

// One segment of a combined transfer, as the kernel's i2c-dev takes it: a
// start, the slave address and len bytes written from or read into buf.
struct PlatI2cMsg {
    uint16_t addr;      // 7-bit slave address
    uint16_t flags;     // PLAT_I2C_M_RD for a read
    uint16_t len;
    uint8_t* buf;
};
constexpr uint16_t PLAT_I2C_M_RD = 0x0001;

// Opens the bus node at the (already resolved) path for reading and writing.
// A descriptor >= 0, or -1 with errno set (ENOENT for a missing bus).
int platI2cOpen(const char* path);
// Selects the slave that plain writes go to (I2C_SLAVE); 0 or -1 with errno.
int platI2cSetSlave(int fd, int address);
// One plain write of len bytes to the selected slave: the bytes written, or
// -1 with errno set (a slave that does not acknowledge: EREMOTEIO or ENXIO).
int platI2cWrite(int fd, const uint8_t* data, int len);
// Runs count segments as one combined transfer (I2C_RDWR), repeated starts
// between them: the number of segments done, or -1 with errno set.
int platI2cTransfer(int fd, PlatI2cMsg* msgs, int count);
// Closes the descriptor; 0 on success.
int platI2cClose(int fd);
