#include "SPI.h"

#include <cstdio>
#include <cstring>

#include "MOD.h"
#include "PLAT.h"
#include "mySPI.h"

// Closed until pioInit opens it.
SpiDevice spiPIO = {{0}, -1, {0}, {0}, {}};
char spiVersion[32];

// A device still open from an earlier start of the main task is closed
// first: each start opens it afresh, and a descriptor dropped here would be
// lost for the life of the process.
int spiInit() {
    if (pthread_mutex_lock(&spiMutex) == 0) {
        if (spiPIO.fd >= 0) platSpiClose(spiPIO.fd);
        spiPIO.fd = -1;
        pthread_mutex_unlock(&spiMutex);
    }
    spiOUT = 0;
    spiCTS1 = 0;
    spiCTS2 = 0;
    // A device opened by an earlier start is given back before the record
    // is cleared (a zeroed record, before the first start, names no device).
    if (spiPIO.path[0] != '\0' && spiPIO.fd >= 0) platSpiClose(spiPIO.fd);
    memset(&spiPIO, 0, sizeof(spiPIO));
    snprintf(spiPIO.path, sizeof(spiPIO.path), "%s", "/dev/spidev1.0");
    spiPIO.fd = -1;
    pthread_mutex_init(&spiMutex, nullptr);
    return 0;
}

int spiClear(SpiDevice* device) {
    if (device == nullptr) return 3;
    memset(device->rx, 0, sizeof(device->rx));
    memset(device->tx, 0, sizeof(device->tx));
    return 0;
}

int spiOpen(SpiDevice* device) {
    if (device == nullptr || device->path[0] == '\0') return 3;
    PlatPath path(device->path);
    int fd = platSpiOpen(path);
    if (fd < 0) return 3;
    int result = platSpiSetMode(fd, 0);
    if (result >= 0) result = platSpiSetBits(fd, SPI_BITS);
    if (result >= 0) result = platSpiSetSpeed(fd, SPI_SPEED_HZ);
    if (result < 0) {
        // A device whose settings are unknown would misread every line; it
        // stays closed and the firmware runs on with its cached lines.
        platSpiClose(fd);
        return result;
    }
    device->fd = fd;
    for (PlatSpiTransfer& t : device->xfer) {
        memset(&t, 0, sizeof(t));
        t.speedHz = SPI_SPEED_HZ;
        t.bitsPerWord = SPI_BITS;
    }
    device->xfer[0].tx = device->tx;
    device->xfer[1].rx = device->rx;
    spiClear(device);
    return 0;
}

int spiClose(SpiDevice* device) {
    if (device == nullptr) return 3;
    if (device->fd >= 0) platSpiClose(device->fd);
    device->fd = -1;
    spiClear(device);
    return 0;
}

int spiRead(SpiDevice* device, int reg, int n) {
    if (device == nullptr || device->fd < 0) return 0;
    if (n <= 0 || n > SPI_BUFFER_SIZE) return 0;
    device->tx[0] = SPI_CMD_READ;
    device->tx[1] = static_cast<uint8_t>(reg);
    memset(device->rx, 0, sizeof(device->rx));
    device->xfer[0].len = 2;
    device->xfer[1].len = static_cast<uint32_t>(n);
    int result = platSpiMessage(device->fd, device->xfer, 2);
    return result == 2 + n ? n : result;
}

int spiWrite(SpiDevice* device, int length) {
    if (device == nullptr || device->fd < 0) return 0;
    if (length <= 0 || length > SPI_BUFFER_SIZE) return 0;
    PlatSpiTransfer t = device->xfer[0];
    t.len = static_cast<uint32_t>(length);
    return platSpiMessage(device->fd, &t, 1);
}

int spiGetVersion(SpiDevice* device, const char* name) {
    int result = -1;
    if (device != nullptr && device->fd >= 0 && pthread_mutex_lock(&spiMutex) == 0) {
        device->tx[0] = SPI_CMD_VERSION;
        device->tx[1] = 0x00;
        memset(device->rx, 0, sizeof(device->rx));
        device->xfer[0].len = 2;
        device->xfer[1].len = SPI_VERSION_LENGTH;
        result = platSpiMessage(device->fd, device->xfer, 2);
        memset(spiVersion, 0, sizeof(spiVersion));
        if (result == 2 + SPI_VERSION_LENGTH) memcpy(spiVersion, device->rx, SPI_VERSION_LENGTH);
        pthread_mutex_unlock(&spiMutex);
    }
    if (result == 2 + SPI_VERSION_LENGTH) return SPI_VERSION_LENGTH;
    memset(spiVersion, 0, sizeof(spiVersion));
    if (name == nullptr) return 0;
    return modGetVersion(name, spiVersion);
}
