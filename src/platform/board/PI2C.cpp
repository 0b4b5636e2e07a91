// I2C bus calls on the CPU board: the kernel's i2c-dev interface.
#include "PI2C.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// Wraps the bus node for two styles of access: plain writes to an address chosen beforehand with
// platI2cSetSlave, and combined transfers whose messages each carry their own address.
constexpr int PI2C_MAX_MSGS = 4;
}

int platI2cOpen(const char* path) {
    if (path == nullptr) {
        errno = ENOENT;
        return -1;
    }
    return open(path, O_RDWR | O_CLOEXEC);
}

int platI2cSetSlave(int fd, int address) {
    return ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(address));
}

int platI2cWrite(int fd, const uint8_t* data, int len) {
    if (data == nullptr || len < 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(write(fd, data, static_cast<size_t>(len)));
}

int platI2cTransfer(int fd, PlatI2cMsg* msgs, int count) {
    // The upper bound protects the fixed array below: four messages pass, five give EINVAL.
    if (msgs == nullptr || count <= 0 || count > PI2C_MAX_MSGS) {
        errno = EINVAL;
        return -1;
    }
    struct i2c_msg m[PI2C_MAX_MSGS];
    for (int i = 0; i < count; ++i) {
        m[i].addr = msgs[i].addr;
        // Only the read flag is carried over; other flag bits are dropped.
        m[i].flags = (msgs[i].flags & PLAT_I2C_M_RD) ? I2C_M_RD : 0;
        m[i].len = msgs[i].len;
        m[i].buf = msgs[i].buf;
    }
    struct i2c_rdwr_ioctl_data data;
    data.msgs = m;
    data.nmsgs = static_cast<__u32>(count);
    // On success the kernel answers with the number of messages done, not with 0.
    return ioctl(fd, I2C_RDWR, &data);
}

int platI2cClose(int fd) {
    return close(fd);
}
