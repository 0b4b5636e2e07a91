// SPI device calls in the host build: the one SPI device of the chassis, the
// board logic at "/dev/spidev1.0" under the file root, is the simulated
// board logic device; every other path is a missing device. Descriptors are
// handles of this file, never descriptors of the host.
#include "PSPI.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "BOARD.h"
#include "PLAT.h"

namespace {

constexpr int PSPI_HANDLES = 16;
constexpr int PSPI_HANDLE_BASE = 0x4000;
constexpr int PSPI_MESSAGE_MAX = 512;   // bytes of one message
constexpr int PSPI_MAX_TRANSFERS = 8;

std::mutex pspiLock;
bool pspiOpen[PSPI_HANDLES];
uint8_t pspiMosi[PSPI_MESSAGE_MAX];
uint8_t pspiMiso[PSPI_MESSAGE_MAX];

bool pspiValidLocked(int fd) {
    int i = fd - PSPI_HANDLE_BASE;
    return i >= 0 && i < PSPI_HANDLES && pspiOpen[i];
}

}  // namespace

int platSpiOpen(const char* path) {
    PlatPath device("/dev/spidev1.0");
    if (path == nullptr || strcmp(path, device) != 0 || !simBoardPresent()) {
        errno = ENOENT;
        return -1;
    }
    std::lock_guard<std::mutex> lock(pspiLock);
    for (int i = 0; i < PSPI_HANDLES; ++i) {
        if (!pspiOpen[i]) {
            pspiOpen[i] = true;
            return PSPI_HANDLE_BASE + i;
        }
    }
    errno = EMFILE;
    return -1;
}

int platSpiSetMode(int fd, uint8_t mode) {
    std::lock_guard<std::mutex> lock(pspiLock);
    if (!pspiValidLocked(fd)) { errno = EBADF; return -1; }
    if (mode > 3) { errno = EINVAL; return -1; }
    return 0;
}

int platSpiSetBits(int fd, uint8_t bits) {
    std::lock_guard<std::mutex> lock(pspiLock);
    if (!pspiValidLocked(fd)) { errno = EBADF; return -1; }
    // The simulated logic speaks 8-bit words only.
    if (bits != 0 && bits != 8) { errno = EINVAL; return -1; }
    return 0;
}

int platSpiSetSpeed(int fd, uint32_t hz) {
    std::lock_guard<std::mutex> lock(pspiLock);
    if (!pspiValidLocked(fd)) { errno = EBADF; return -1; }
    if (hz == 0) { errno = EINVAL; return -1; }
    return 0;
}

int platSpiMessage(int fd, const PlatSpiTransfer* transfers, int count) {
    std::lock_guard<std::mutex> lock(pspiLock);
    if (!pspiValidLocked(fd)) { errno = EBADF; return -1; }
    if (transfers == nullptr || count <= 0 || count > PSPI_MAX_TRANSFERS) { errno = EINVAL; return -1; }
    // The chip stays selected over the whole message, so the device sees the
    // transfers as one byte stream; its answer is spread back over them.
    int total = 0;
    for (int i = 0; i < count; ++i) {
        const PlatSpiTransfer& t = transfers[i];
        if (t.bitsPerWord != 0 && t.bitsPerWord != 8) { errno = EINVAL; return -1; }
        if (t.len > static_cast<uint32_t>(PSPI_MESSAGE_MAX - total)) { errno = EMSGSIZE; return -1; }
        if (t.tx != nullptr) memcpy(pspiMosi + total, t.tx, t.len);
        else memset(pspiMosi + total, 0, t.len);
        total += static_cast<int>(t.len);
    }
    if (!simBoardPresent()) { errno = ENODEV; return -1; }
    if (simBoardSpi(pspiMosi, pspiMiso, total) != total) { errno = EIO; return -1; }
    int pos = 0;
    for (int i = 0; i < count; ++i) {
        const PlatSpiTransfer& t = transfers[i];
        if (t.rx != nullptr) memcpy(t.rx, pspiMiso + pos, t.len);
        pos += static_cast<int>(t.len);
    }
    return total;
}

int platSpiClose(int fd) {
    std::lock_guard<std::mutex> lock(pspiLock);
    if (!pspiValidLocked(fd)) { errno = EBADF; return -1; }
    pspiOpen[fd - PSPI_HANDLE_BASE] = false;
    return 0;
}
