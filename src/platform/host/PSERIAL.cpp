// Serial driver settings in the host build: the channels are pseudo-terminals
// served by the simulated chassis, which keeps driver settings for each of
// its channels and records every change (sim/SERIAL). Any other descriptor
// has none, as on a pseudo-terminal.
#include "PSERIAL.h"

#include <cerrno>

#include "SERIAL.h"

int platSerialGetInfo(int fd, struct serial_struct* info) {
    if (info == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return simSerialGetInfo(fd, info);
}

int platSerialWireUs(int fd, int bytes, int rate) { return simSerialWireUs(fd, bytes, rate); }

int platSerialSetInfo(int fd, const struct serial_struct* info) {
    if (info == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return simSerialSetInfo(fd, info);
}
