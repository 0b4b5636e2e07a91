// The I2C bus driver. The node is opened at the first transfer and opened
// again whenever the slave changes; the bus mutex is held across the slave
// selection, any reopen and the transfer, so the selected address and the
// buffers belong to one transfer at a time.
#include "I2C.h"

#include <cstdio>
#include <cstring>

#include "PLAT.h"

// Closed until i2cInit names the path: the second board of a 576-port pair
// never calls it and so never opens the bus.
I2cBus i2cBP = {{0}, -1, -1, {0}, {0}, {}};
pthread_mutex_t i2cMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

// Holds the bus mutex for one transfer.
struct I2cLock {
    bool locked;
    I2cLock() : locked(pthread_mutex_lock(&i2cMutex) == 0) {}
    ~I2cLock() {
        if (locked) pthread_mutex_unlock(&i2cMutex);
    }
};

// Selects the slave and writes n bytes of tx; caller holds the mutex.
int i2cWriteLocked(I2cBus* bus, int address, int n) {
    if (i2cSetDevice(bus, address) != 0) return 3;
    return platI2cWrite(bus->fd, bus->tx, n) == n ? 0 : 3;
}

// Selects the slave, writes nw bytes of tx and reads nr bytes into rx in one
// combined transfer; caller holds the mutex.
int i2cTransferLocked(I2cBus* bus, int address, int nw, int nr) {
    if (i2cSetDevice(bus, address) != 0) return 3;
    bus->msg[0] = {static_cast<uint16_t>(address), 0, static_cast<uint16_t>(nw), bus->tx};
    bus->msg[1] = {static_cast<uint16_t>(address), PLAT_I2C_M_RD, static_cast<uint16_t>(nr), bus->rx};
    return platI2cTransfer(bus->fd, bus->msg, 2) == 2 ? 0 : 3;
}

void putReg16(uint8_t* p, int reg) {
    p[0] = static_cast<uint8_t>(reg >> 8);
    p[1] = static_cast<uint8_t>(reg);
}

}  // namespace

// The mutex is statically initialised and every holder releases it on each
// path, so clearing the record under it leaves it unlocked. A node still
// open from an earlier start of the main task is closed first, so that it
// is not lost with the record.
int i2cInit() {
    I2cLock lock;
    if (i2cBP.fd >= 0) platI2cClose(i2cBP.fd);
    memset(&i2cBP, 0, sizeof(i2cBP));
    snprintf(i2cBP.path, sizeof(i2cBP.path), "%s", "/dev/i2c-2");
    i2cBP.fd = -1;
    i2cBP.address = -1;
    return 0;
}

int i2cOpen(I2cBus* bus) {
    if (bus == nullptr) return 3;
    bus->address = -1;
    if (bus->path[0] == 0) return 3;
    PlatPath p(bus->path);
    bus->fd = platI2cOpen(p);
    return bus->fd < 0 ? 3 : 0;
}

int i2cClose(I2cBus* bus) {
    if (bus == nullptr) return 0;
    // Not in the middle of another task's transfer.
    I2cLock lock;
    if (bus->fd >= 0) platI2cClose(bus->fd);
    bus->fd = -1;
    bus->address = -1;
    i2cClear(bus);
    return 0;
}

int i2cClear(I2cBus* bus) {
    if (bus == nullptr) return 0;
    memset(bus->rx, 0, sizeof(bus->rx));
    memset(bus->tx, 0, sizeof(bus->tx));
    return 0;
}

int i2cSetDevice(I2cBus* bus, int address) {
    if (bus == nullptr) return 3;
    if (bus->fd >= 0 && address == bus->address) return 0;
    if (bus->fd >= 0) platI2cClose(bus->fd);
    bus->fd = -1;
    if (i2cOpen(bus) != 0) return 3;
    if (platI2cSetSlave(bus->fd, address) != 0) return 3;
    bus->address = address;
    return 0;
}

int i2cReadByte(I2cBus* bus, int address, int reg) {
    if (bus == nullptr) return -1;
    I2cLock lock;
    bus->tx[0] = static_cast<uint8_t>(reg);
    if (i2cTransferLocked(bus, address, 1, 1) != 0) return -1;
    return bus->rx[0];
}

int i2cReadWord(I2cBus* bus, int address, int reg) {
    if (bus == nullptr) return -1;
    I2cLock lock;
    putReg16(bus->tx, reg);
    if (i2cTransferLocked(bus, address, 2, 2) != 0) return -1;
    return (bus->rx[0] << 8) | bus->rx[1];
}

int i2cWriteByte(I2cBus* bus, int address, int reg, int value) {
    if (bus == nullptr) return 3;
    I2cLock lock;
    bus->tx[0] = static_cast<uint8_t>(reg);
    bus->tx[1] = static_cast<uint8_t>(value);
    return i2cWriteLocked(bus, address, 2);
}

int i2cWriteWord(I2cBus* bus, int address, int reg, int value) {
    if (bus == nullptr) return 3;
    I2cLock lock;
    putReg16(bus->tx, reg);
    putReg16(bus->tx + 2, value);
    return i2cWriteLocked(bus, address, 4);
}

int i2cReadByteBlock(I2cBus* bus, int address, int reg, int32_t* words, int n) {
    if (bus == nullptr || words == nullptr || n < 1 || n > I2C_BUFFER_SIZE) return 3;
    I2cLock lock;
    bus->tx[0] = static_cast<uint8_t>(reg);
    if (i2cTransferLocked(bus, address, 1, n) != 0) return 3;
    for (int i = 0; i < n; ++i) words[i] = bus->rx[i];
    return 0;
}

int i2cReadWordBlock(I2cBus* bus, int address, int reg, int32_t* words, int n) {
    if (bus == nullptr || words == nullptr || n < 1 || 2 * n > I2C_BUFFER_SIZE) return 3;
    I2cLock lock;
    putReg16(bus->tx, reg);
    if (i2cTransferLocked(bus, address, 2, 2 * n) != 0) return 3;
    for (int i = 0; i < n; ++i) words[i] = (bus->rx[2 * i] << 8) | bus->rx[2 * i + 1];
    return 0;
}

int i2cWriteByteBlock(I2cBus* bus, int address, int reg, const int32_t* words, int n) {
    if (bus == nullptr || words == nullptr || n < 1 || n + 1 > I2C_BUFFER_SIZE) return 3;
    I2cLock lock;
    bus->tx[0] = static_cast<uint8_t>(reg);
    for (int i = 0; i < n; ++i) bus->tx[1 + i] = static_cast<uint8_t>(words[i]);
    return i2cWriteLocked(bus, address, n + 1);
}

int i2cWriteWordBlock(I2cBus* bus, int address, int reg, const int32_t* words, int n) {
    if (bus == nullptr || words == nullptr || n < 1 || 2 * (n + 1) > I2C_BUFFER_SIZE) return 3;
    I2cLock lock;
    putReg16(bus->tx, reg);
    for (int i = 0; i < n; ++i) putReg16(bus->tx + 2 + 2 * i, words[i] & 0xFFFF);
    return i2cWriteLocked(bus, address, 2 * (n + 1));
}
