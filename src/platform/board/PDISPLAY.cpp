// The OSD's display on the CPU board: the video console as the settings
// name it.
#include "PDISPLAY.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "PLAT.h"

namespace {
// Holds the console device and terminal type as process-wide settings that platSetDisplay changes,
// and opens the device on request. A new device name takes effect only at the next
// platDisplayOpen.
char displayDevice[256] = "/dev/tty1";
char displayTerm[256] = "linux-16color";
}  // namespace

const char* platDisplayDevice() { return displayDevice; }
const char* platDisplayTerm() { return displayTerm; }

int platSetDisplay(const char* device, const char* term, const char*) {
    // Both lengths are checked before either is stored, so a refusal changes nothing: 255
    // characters fit, 256 return 1.
    if ((device != nullptr && strlen(device) >= sizeof(displayDevice)) ||
        (term != nullptr && strlen(term) >= sizeof(displayTerm)))
        return 1;
    if (device != nullptr) snprintf(displayDevice, sizeof(displayDevice), "%s", device[0] ? device : PLAT_DISPLAY_DEVICE);
    if (term != nullptr) snprintf(displayTerm, sizeof(displayTerm), "%s", term[0] ? term : PLAT_DISPLAY_TERM);
    return 0;
}

int platDisplayOpen(char* name, size_t size) {
    PlatPath path(displayDevice);
    if (name != nullptr && size > 0) snprintf(name, size, "%s", path.c_str());
    // O_NOCTTY keeps the console from becoming the process's controlling terminal.
    return open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
}
