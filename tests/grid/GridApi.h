// What the grid tests read off a member's API and control socket.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "GridMembers.h"
#include "LAN.h"
#include "UTIL.h"
#include "net/LanPeer.h"

// A started grid of three formed: members 2 and 3 connected to the master
// (member 1) and done with their download, every member's switching task
// ready and both members settled (the master brings up its I/O boards
// before its switching task is ready, a member after its download: a
// request while one comes up is answered busy); false when a wait ran out
// (60 s each).
inline bool gridFormed(GridMembers& grid) {
    for (int i : {2, 3})
        if (!grid.fw(1).waitFor("swBinSetGridSocket(): HOST=" + GridMembers::address(i) + " connected", 60000) ||
            !grid.fw(i).waitFor("swGridRefreshData(): ... refresh done", 60000))
            return false;
    return grid.waitAll("taskSWITCH: ready", 60000) &&
           grid.waitSettled({2, 3});
}

// One record read from a member's API with a get frame ('( E', '( I', ...):
// the record's bytes, empty when no answer came.
inline Bytes gridGetRecord(const GridMembers& grid, int member, uint8_t request, int index) {
    LanClient c;
    c.fd = grid.connect(member, LAN_PORT_API);
    if (c.fd < 0) return {};
    Bytes p(4);
    putLE16(p.data(), static_cast<uint16_t>(index));
    putLE16(p.data() + 2, 1);
    if (!c.send(lanFrame('(', request, p))) return {};
    Bytes a = c.answer();
    if (a.size() < 9) return {};
    return Bytes(a.begin() + 9, a.end());
}

// The word at offset at of such a record, ~0 when the record is shorter.
inline uint32_t gridRecordWord(const Bytes& record, size_t at) {
    return record.size() >= at + 4 ? getLE32(record.data() + at) : ~0u;
}

// The crosspoint outputs a member's chassis has latched, as "out<-in".
inline std::set<std::string> gridLatched(const GridMembers& grid, int member) {
    std::set<std::string> out;
    std::istringstream s(grid.control(member, "state"));
    std::string line;
    int o = 0, i = 0;
    while (std::getline(s, line))
        if (sscanf(line.c_str(), "output %d <- input %d", &o, &i) == 2)
            out.insert(std::to_string(o) + "<-" + std::to_string(i));
    return out;
}
