// PDISPLAY: the OSD's display device. The board draws on its video console
// through the terminal description of that console; both are settings of
// the platform (defaults "/dev/tty1" and "linux-16color"). The host build
// draws only on pseudo-terminals: the simulated chassis links one at the
// device node under the file root, and --osd-tty names another (a terminal
// multiplexer's pane); any other device is refused unopened, so the host's
// own consoles are never drawn on.
#pragma once

#include <cstddef>

constexpr const char* PLAT_DISPLAY_DEVICE = "/dev/tty1";
constexpr const char* PLAT_DISPLAY_TERM = "linux-16color";

// The display device as a system path (resolved under the file root).
const char* platDisplayDevice();
// The terminal type of the display.
const char* platDisplayTerm();
// Sets the settings; nullptr keeps a setting, "" restores its default. tty
// is a host path of a pseudo-terminal to draw on in place of the device
// (host build; "" none). Texts longer than 255 bytes are refused (1).
int platSetDisplay(const char* device, const char* term, const char* tty);

// Opens the display for reading and writing (close-on-exec, not as the
// controlling terminal): the descriptor, or -1 with errno set (ENOTTY for a
// device the build does not draw on). The name of what it opened or tried
// goes to name when given.
int platDisplayOpen(char* name, size_t size);
