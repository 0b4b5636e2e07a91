// I2C bus calls in the host build: "/dev/i2c-2" under the file root is the
// bus of the simulated crosspoint chips; every other path is a missing bus.
// Descriptors are handles of this file, each with the slave it selected.
#include "PI2C.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "PLAT.h"
#include "XPOINT.h"

namespace {

constexpr int PI2C_HANDLES = 8;
constexpr int PI2C_HANDLE_BASE = 0x6000;
constexpr int PI2C_MAX_MSGS = 4;

std::mutex pi2cLock;
bool pi2cOpen[PI2C_HANDLES];
int pi2cSlave[PI2C_HANDLES];

int handleIndexLocked(int fd) {
    int i = fd - PI2C_HANDLE_BASE;
    return (i >= 0 && i < PI2C_HANDLES && pi2cOpen[i]) ? i : -1;
}

}  // namespace

int platI2cOpen(const char* path) {
    PlatPath bus("/dev/i2c-2");
    if (path == nullptr || strcmp(path, bus) != 0 || !simI2cOpen()) {
        errno = ENOENT;
        return -1;
    }
    std::lock_guard<std::mutex> lock(pi2cLock);
    for (int i = 0; i < PI2C_HANDLES; ++i) {
        if (!pi2cOpen[i]) {
            pi2cOpen[i] = true;
            pi2cSlave[i] = -1;
            return PI2C_HANDLE_BASE + i;
        }
    }
    errno = EMFILE;
    return -1;
}

int platI2cSetSlave(int fd, int address) {
    std::lock_guard<std::mutex> lock(pi2cLock);
    int i = handleIndexLocked(fd);
    if (i < 0) { errno = EBADF; return -1; }
    if (address < 0 || address > 0x7F) { errno = EINVAL; return -1; }
    pi2cSlave[i] = address;
    return 0;
}

int platI2cWrite(int fd, const uint8_t* data, int len) {
    int slave;
    {
        std::lock_guard<std::mutex> lock(pi2cLock);
        int i = handleIndexLocked(fd);
        if (i < 0) { errno = EBADF; return -1; }
        slave = pi2cSlave[i];
    }
    if (data == nullptr || len < 0 || len > 0xFFFF) { errno = EINVAL; return -1; }
    // A plain write without a selected slave is refused, as i2c-dev does.
    if (slave < 0) { errno = EINVAL; return -1; }
    PlatI2cMsg msg = {static_cast<uint16_t>(slave), 0, static_cast<uint16_t>(len), const_cast<uint8_t*>(data)};
    return simI2cTransfer(&msg, 1) == 0 ? len : -1;
}

int platI2cTransfer(int fd, PlatI2cMsg* msgs, int count) {
    {
        std::lock_guard<std::mutex> lock(pi2cLock);
        if (handleIndexLocked(fd) < 0) { errno = EBADF; return -1; }
    }
    if (msgs == nullptr || count <= 0 || count > PI2C_MAX_MSGS) { errno = EINVAL; return -1; }
    return simI2cTransfer(msgs, count) == 0 ? count : -1;
}

int platI2cClose(int fd) {
    std::lock_guard<std::mutex> lock(pi2cLock);
    int i = handleIndexLocked(fd);
    if (i < 0) { errno = EBADF; return -1; }
    pi2cOpen[i] = false;
    return 0;
}
