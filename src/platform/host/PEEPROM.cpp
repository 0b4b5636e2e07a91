// Board EEPROM node in the host build: "/dev/eeprom0" under the file root is
// the simulated EEPROM; every other path is a missing device. Descriptors
// are handles of this file, each with its own offset.
#include "PEEPROM.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "../../../sim/EEPROM.h"
#include "PLAT.h"

namespace {

// Serves the simulated EEPROM through integer handles that behave like file descriptors. Opening
// claims a free slot in a fixed table; the other calls turn the handle back into its slot and fail
// with EBADF when it is not open. Reads and writes start at the slot's offset and move it on by
// the count transferred. One mutex guards the table and stays held during a transfer, so threads
// sharing a handle take successive ranges.
constexpr int PEEPROM_HANDLES = 8;
constexpr int PEEPROM_HANDLE_BASE = 0x5000;

std::mutex peepromLock;
bool peepromOpen[PEEPROM_HANDLES];
long peepromOffset[PEEPROM_HANDLES];

int handleIndexLocked(int fd) {
    int i = fd - PEEPROM_HANDLE_BASE;
    // Handle 0x5002 gives index 2; 0x5008 is past the table and gives -1, as does a closed slot.
    return (i >= 0 && i < PEEPROM_HANDLES && peepromOpen[i]) ? i : -1;
}

}  // namespace

int platEepromOpen(const char* path) {
    PlatPath device("/dev/eeprom0");
    if (path == nullptr || strcmp(path, device) != 0 || !simEepromPresent()) {
        errno = ENOENT;
        return -1;
    }
    std::lock_guard<std::mutex> lock(peepromLock);
    for (int i = 0; i < PEEPROM_HANDLES; ++i) {
        if (!peepromOpen[i]) {
            peepromOpen[i] = true;
            // A reused slot still holds the offset of its previous user.
            peepromOffset[i] = 0;
            return PEEPROM_HANDLE_BASE + i;
        }
    }
    errno = EMFILE;
    return -1;
}

int platEepromSeek(int fd, long offset) {
    std::lock_guard<std::mutex> lock(peepromLock);
    int i = handleIndexLocked(fd);
    if (i < 0) { errno = EBADF; return -1; }
    if (offset < 0) { errno = EINVAL; return -1; }
    peepromOffset[i] = offset;
    return 0;
}

int platEepromRead(int fd, void* buffer, int len) {
    std::lock_guard<std::mutex> lock(peepromLock);
    int i = handleIndexLocked(fd);
    if (i < 0) { errno = EBADF; return -1; }
    int n = simEepromRead(peepromOffset[i], buffer, len);
    // A zero or negative result leaves the offset where it was.
    if (n > 0) peepromOffset[i] += n;
    return n;
}

int platEepromWrite(int fd, const void* buffer, int len) {
    std::lock_guard<std::mutex> lock(peepromLock);
    int i = handleIndexLocked(fd);
    if (i < 0) { errno = EBADF; return -1; }
    int n = simEepromWrite(peepromOffset[i], buffer, len);
    if (n > 0) peepromOffset[i] += n;
    return n;
}

int platEepromClose(int fd) {
    std::lock_guard<std::mutex> lock(peepromLock);
    int i = handleIndexLocked(fd);
    if (i < 0) { errno = EBADF; return -1; }
    peepromOpen[i] = false;
    return 0;
}
