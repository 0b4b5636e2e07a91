// The simulated board EEPROM.
//
// Chassis keys: none. The contents live in <root>/dev/eeprom0, the path the
// firmware names, so a test can lay down a fixture before the start and read
// the result afterwards.
//
// Choices where the hardware leaves a detail open:
// - A blank device reads 0xFF everywhere (erased cells).
// - An existing file is used as it is, also when it is shorter than 65536
//   bytes: the device then ends there, and reads and writes beyond its end
//   come back short. Nothing beyond 65536 bytes is ever read or written.
// - A write while OUT bit 9 is high is refused as a whole (EROFS) and
//   changes nothing, as the write-protected part ignores the data.
#include "EEPROM.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "BOARD.h"
#include "PLAT.h"

namespace {

constexpr long EEPROM_SIZE = 65536;
constexpr uint32_t EEPROM_PROTECT_BIT = 1u << 9;

std::mutex simEepromLock;
bool simEepromOn = false;
bool simEepromReadFault = false;
int simEepromWriteCount = 0;
int simEepromRefusedCount = 0;

// Bytes of an access that lie on the device.
int clampLength(int fd, long offset, int len) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    long size = st.st_size < EEPROM_SIZE ? static_cast<long>(st.st_size) : EEPROM_SIZE;
    if (offset >= size) return 0;
    long room = size - offset;
    return len < room ? len : static_cast<int>(room);
}

}  // namespace

int simEepromInit() {
    PlatPath dir("/dev");
    mkdir(dir, 0755);
    PlatPath path("/dev/eeprom0");
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    struct stat st;
    int result = 0;
    if (fstat(fd, &st) != 0) {
        result = 1;
    } else if (st.st_size == 0) {
        static uint8_t blank[EEPROM_SIZE];
        memset(blank, 0xFF, sizeof(blank));
        if (pwrite(fd, blank, sizeof(blank), 0) != static_cast<ssize_t>(sizeof(blank))) result = 1;
    }
    close(fd);
    std::lock_guard<std::mutex> lock(simEepromLock);
    simEepromOn = result == 0;
    simEepromReadFault = false;
    simEepromWriteCount = 0;
    simEepromRefusedCount = 0;
    return result;
}

void simEepromStop() {
    std::lock_guard<std::mutex> lock(simEepromLock);
    simEepromOn = false;
}

bool simEepromPresent() {
    std::lock_guard<std::mutex> lock(simEepromLock);
    return simEepromOn;
}

int simEepromRead(long offset, void* buffer, int len) {
    std::lock_guard<std::mutex> lock(simEepromLock);
    if (!simEepromOn) { errno = ENODEV; return -1; }
    if (simEepromReadFault) { errno = EIO; return -1; }
    if (buffer == nullptr || len < 0 || offset < 0) { errno = EINVAL; return -1; }
    int fd = open(PlatPath("/dev/eeprom0"), O_RDONLY | O_CLOEXEC);
    if (fd < 0) { errno = EIO; return -1; }
    int n = clampLength(fd, offset, len);
    if (n > 0) n = static_cast<int>(pread(fd, buffer, static_cast<size_t>(n), offset));
    close(fd);
    return n;
}

int simEepromWrite(long offset, const void* buffer, int len) {
    std::lock_guard<std::mutex> lock(simEepromLock);
    if (!simEepromOn) { errno = ENODEV; return -1; }
    if (buffer == nullptr || len < 0 || offset < 0) { errno = EINVAL; return -1; }
    if ((simBoardOut() & EEPROM_PROTECT_BIT) != 0) {
        ++simEepromRefusedCount;
        errno = EROFS;
        return -1;
    }
    int fd = open(PlatPath("/dev/eeprom0"), O_WRONLY | O_CLOEXEC);
    if (fd < 0) { errno = EIO; return -1; }
    int n = clampLength(fd, offset, len);
    if (n > 0) n = static_cast<int>(pwrite(fd, buffer, static_cast<size_t>(n), offset));
    close(fd);
    if (n >= 0) ++simEepromWriteCount;
    return n;
}

int simEepromWrites() {
    std::lock_guard<std::mutex> lock(simEepromLock);
    return simEepromWriteCount;
}

int simEepromRefusedWrites() {
    std::lock_guard<std::mutex> lock(simEepromLock);
    return simEepromRefusedCount;
}

void simEepromSetReadFault(bool on) {
    std::lock_guard<std::mutex> lock(simEepromLock);
    simEepromReadFault = on;
}
