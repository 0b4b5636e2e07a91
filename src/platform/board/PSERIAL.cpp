// Serial driver settings on the CPU board: the kernel's serial driver.
#include "PSERIAL.h"

#include <cerrno>
#include <cstdint>
#include <sys/ioctl.h>

// Reads and writes the driver settings by ioctl and works out line time by arithmetic alone.
int platSerialGetInfo(int fd, struct serial_struct* info) {
    if (info == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return ioctl(fd, TIOCGSERIAL, info) < 0 ? -1 : 0;
}

int platSerialWireUs(int, int bytes, int rate) {
    if (bytes <= 0 || rate <= 0) return 0;
    // The 64-bit product is needed from 215 bytes on; 96 bytes at 9600 baud give 100000.
    return static_cast<int>(static_cast<int64_t>(bytes) * 10 * 1000000 / rate);
}

int platSerialSetInfo(int fd, const struct serial_struct* info) {
    if (info == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return ioctl(fd, TIOCSSERIAL, info) < 0 ? -1 : 0;
}
