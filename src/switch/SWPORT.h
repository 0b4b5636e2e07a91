// SWPORT: the crosspoint of one port brought back in line with the records
// when an extender or a grid line comes or goes on it, and of every port of
// this board's range at start-up. No switching request is involved: the
// port table and the computer and console records still say who is joined
// to whom, and these operations restore or take out what they say.
// - swConnectPort / swDisconnectPort: a port whose extender belongs to a
//   computer or a console; the joins are derived from the owner's records.
// - swPowerUpPort / swPowerDownPort: any other port (an extender without
//   owner, a grid line); the joins are derived from the port table alone.
// - swPowerUp: start-up, every port of this board's range.
// Ports whose kind bits differ are never joined; a recorded input of the
// other kind is cleared. Each changed port record is broadcast to the I/O
// boards (except where noted), and each operation that did the work itself
// ends with the strobe. On the second board of a pair the port goes to the
// first board, in a grid to the grid master.
#pragma once

#include <cstdint>

// Start-up: every port of the range with an extender or grid line that is
// fed from such a port of its own kind is switched again; any other
// recorded input of such a port is cleared (not broadcast: the push
// follows). Nothing on the second board of a pair. 0.
int swPowerUp();
// A port without owner came up: its own output and every output it feeds
// switched again. 1 outside this board's range; on the second board the
// first board's result; else 0.
int swPowerUpPort(int port);
// A port without owner went (flags: its port flags before the change): its
// output and every output it feeds switched off. As swPowerUpPort.
int swPowerDownPort(int port, uint32_t flags);
// A port whose computer or console owns its extender came up: the
// connections the records hold are restored. The forwarded result in a
// grid or on the second board; else 0.
int swConnectPort(int port);
// A port whose computer or console owns its extender goes: exactly what it
// fed and what fed it is switched off; the records keep their connections.
// 0 outside this board's range; the forwarded result in a grid or on the
// second board; else 0.
int swDisconnectPort(int port);
