// EXTENDER: the control commands that put extenders on the ports of the
// simulated I/O boards and take them away while the firmware runs:
//   extender attach PORT cpu|con [ID]   (ID 90000000 + PORT when absent)
//   extender detach PORT
// The boards then report the port's link in their next port status.
#pragma once

#include <cstdint>

// Adds the "extender" command. 0.
int simExtenderInit();

