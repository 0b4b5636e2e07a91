// EXTENDER: the control commands that put extenders on the ports of the
// simulated I/O boards and take them away while the firmware runs:
//   extender attach PORT cpu|con [ID]   (ID 90000000 + PORT when absent)
//   extender detach PORT
// The boards then report the port's link in their next port status.
#pragma once

#include <cstdint>

// Adds the "extender" command. 0.
int simExtenderInit();

// What the simulated I/O boards provide for it (IOBOARD.cpp): the extender
// on a chassis port, kind 1 a computer extender, 2 a console extender, 0
// none. 0 done, 1 no board holds the port, 2 no extender to take away.
int simIoBoardSetExtender(int port, int kind, uint32_t id);
