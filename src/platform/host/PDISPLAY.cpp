// The OSD's display in the host build: a pseudo-terminal only. The device
// setting is resolved under the file root, where the simulated chassis
// links its own pseudo-terminal (sim/VIDEO); --osd-tty names a host
// pseudo-terminal instead. Anything else is refused before it is opened, so
// the host's consoles (its own /dev/tty1) are never touched.
#include "PDISPLAY.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "PLAT.h"

namespace {
std::mutex displayMutex;
char displayDevice[256] = "/dev/tty1";
char displayTerm[256] = "linux-16color";
char displayTty[256] = "";

// Slaves of the Unix 98 pseudo-terminals have the majors 136 to 143.
bool isPtySlave(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}
}  // namespace

const char* platDisplayDevice() { return displayDevice; }
const char* platDisplayTerm() { return displayTerm; }

int platSetDisplay(const char* device, const char* term, const char* tty) {
    for (const char* text : {device, term, tty})
        if (text != nullptr && strlen(text) >= sizeof(displayDevice)) return 1;
    std::lock_guard<std::mutex> lock(displayMutex);
    if (device != nullptr) snprintf(displayDevice, sizeof(displayDevice), "%s", device[0] ? device : PLAT_DISPLAY_DEVICE);
    if (term != nullptr) snprintf(displayTerm, sizeof(displayTerm), "%s", term[0] ? term : PLAT_DISPLAY_TERM);
    if (tty != nullptr) snprintf(displayTty, sizeof(displayTty), "%s", tty);
    return 0;
}

int platDisplayOpen(char* name, size_t size) {
    char path[512];
    {
        std::lock_guard<std::mutex> lock(displayMutex);
        if (displayTty[0] != 0) snprintf(path, sizeof(path), "%s", displayTty);
        else if (platPath(path, sizeof(path), displayDevice) != 0 || strcmp(platRoot(), "/") == 0) path[0] = 0;
    }
    if (name != nullptr && size > 0) snprintf(name, size, "%s", path[0] ? path : displayDevice);
    struct stat st;
    if (path[0] == 0 || stat(path, &st) != 0) {
        if (path[0] == 0) errno = ENOENT;
        return -1;
    }
    if (!isPtySlave(st)) {
        errno = ENOTTY;
        return -1;
    }
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    // The node may have been replaced between the look and the open.
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !isPtySlave(opened) || opened.st_rdev != st.st_rdev) {
        close(fd);
        errno = ENOTTY;
        return -1;
    }
    return fd;
}
