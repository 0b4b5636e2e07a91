// Board EEPROM node on the CPU board: the kernel driver's byte file.
#include "PEEPROM.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Passes EEPROM access straight to the node as file calls: a seek sets the offset at which the
// next read or write starts and which it then moves on.
int platEepromOpen(const char* path) {
    if (path == nullptr) {
        errno = ENOENT;
        return -1;
    }
    return open(path, O_RDWR | O_CLOEXEC);
}

// Folds the resulting position into 0, so callers test only for -1.
int platEepromSeek(int fd, long offset) {
    return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1) ? -1 : 0;
}

int platEepromRead(int fd, void* buffer, int len) {
    if (buffer == nullptr || len < 0) {
        errno = EINVAL;
        return -1;
    }
    // May return fewer bytes than asked for; nothing here retries.
    return static_cast<int>(read(fd, buffer, static_cast<size_t>(len)));
}

int platEepromWrite(int fd, const void* buffer, int len) {
    if (buffer == nullptr || len < 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(write(fd, buffer, static_cast<size_t>(len)));
}

int platEepromClose(int fd) {
    return close(fd);
}
