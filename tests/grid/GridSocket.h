// The grid of the in-process grid tests. A grid connection record as the
// LAN layer leaves an open one: reading, kind LAN_GRID, no poll bits, the
// peer's address set; its descriptor is one end of a local socket pair,
// whose other end the test reads and writes in place of the peer. And the
// words of a running grid that these tests set up and put back.
#pragma once

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "CFG.h"
#include "ECHO.h"
#include "GRID.h"
#include "LAN.h"
#include "MAIN.h"
#include "UTIL.h"

inline void gridSetPeer(LanSocket& s, uint32_t peer) {
    memset(&s.peer, 0, sizeof(s.peer));
    putLE32(reinterpret_cast<uint8_t*>(&s.peer.sin_addr.s_addr), peer);
}

// Opens record index with peer as its peer; the far end, or -1.
inline int gridOpenRecord(int index, uint32_t peer) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
    LanSocket& s = lanGridSocket[index];
    s.fd = fds[0];
    s.state = LAN_READING;
    s.kind = LAN_GRID;
    s.pollBits = 0;
    gridSetPeer(s, peer);
    return fds[1];
}

// Closes record index and the far end (when not -1) and clears the record's
// state, kind, poll bits and peer.
inline void gridCloseRecord(int index, int far) {
    LanSocket& s = lanGridSocket[index];
    if (s.fd != -1) close(s.fd);
    if (far != -1) close(far);
    s.fd = -1;
    s.state = 0;
    s.kind = 0;
    s.pollBits = 0;
    memset(&s.peer, 0, sizeof(s.peer));
}

// A matrix in a running grid: status 5, the poll at connection 0, master as
// its master and multicast as the grid's group, no switch value, an empty
// request queue. The switch value it had, for gridLeave.
inline int32_t gridEnterRunning(uint32_t multicast, uint32_t master) {
    const int32_t saved = nSwitchValue;
    nSwitchValue = 0;
    ipMulticast = multicast;
    ipGridMaster = master;
    swGridStatus = 5;
    swGridLoop = 0;
    echoClearData(&echoGridRequest, 1);
    return saved;
}

// Back to a matrix outside any grid, with the switch value it had.
inline void gridLeave(int32_t savedSwitchValue) {
    echoClearData(&echoGridRequest, 1);
    swGridStatus = 0;
    swGridLoop = 0;
    lanStatus = 0;
    ipHost = 0;
    ipGridMaster = 0;
    ipMulticast = 0;
    cfgData.grid.ownIndex = 0;
    cfgData.grid.own.flags = 0;
    nSwitchValue = savedSwitchValue;
}
