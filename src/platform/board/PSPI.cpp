// SPI device calls on the CPU board: the kernel's spidev interface.
#include "PSPI.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// Sets up a spidev node and runs messages on it. The settings calls change the device's defaults,
// while platSpiMessage copies the caller's transfers, each with its own speed and word size, into
// the kernel's layout and submits them in one request.
constexpr int PSPI_MAX_TRANSFERS = 8;
}

int platSpiOpen(const char* path) {
    if (path == nullptr) {
        errno = ENOENT;
        return -1;
    }
    return open(path, O_RDWR | O_CLOEXEC);
}

int platSpiSetMode(int fd, uint8_t mode) {
    return ioctl(fd, SPI_IOC_WR_MODE, &mode);
}

int platSpiSetBits(int fd, uint8_t bits) {
    return ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits);
}

int platSpiSetSpeed(int fd, uint32_t hz) {
    return ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &hz);
}

int platSpiMessage(int fd, const PlatSpiTransfer* transfers, int count) {
    // More than eight transfers would overrun the fixed array, so they are refused with EINVAL.
    if (transfers == nullptr || count <= 0 || count > PSPI_MAX_TRANSFERS) {
        errno = EINVAL;
        return -1;
    }
    struct spi_ioc_transfer xfer[PSPI_MAX_TRANSFERS];
    // Fields not filled in below, such as the delay, must reach the driver as zero.
    memset(xfer, 0, sizeof(xfer));
    for (int i = 0; i < count; ++i) {
        xfer[i].tx_buf = reinterpret_cast<uintptr_t>(transfers[i].tx);
        xfer[i].rx_buf = reinterpret_cast<uintptr_t>(transfers[i].rx);
        xfer[i].len = transfers[i].len;
        xfer[i].speed_hz = transfers[i].speedHz;
        xfer[i].bits_per_word = transfers[i].bitsPerWord;
        xfer[i].cs_change = 0;   // keep the chip selected between transfers
    }
    // SPI_IOC_MESSAGE(n) spelled out for a count known only at run time.
    unsigned long request = _IOC(_IOC_WRITE, SPI_IOC_MAGIC, 0, SPI_MSGSIZE(count));
    // The request number encodes the array size, so a count of 2 makes the kernel read exactly two
    // entries.
    return ioctl(fd, request, xfer);
}

int platSpiClose(int fd) {
    return close(fd);
}
