// Serial driver settings on the CPU board: the kernel's serial driver.
#include "PSERIAL.h"

#include <cerrno>
#include <sys/ioctl.h>

int platSerialGetInfo(int fd, struct serial_struct* info) {
    if (info == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return ioctl(fd, TIOCGSERIAL, info) < 0 ? -1 : 0;
}

int platSerialSetInfo(int fd, const struct serial_struct* info) {
    if (info == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return ioctl(fd, TIOCSSERIAL, info) < 0 ? -1 : 0;
}
