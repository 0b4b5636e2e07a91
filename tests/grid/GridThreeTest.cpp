// Three firmware instances forming a grid in their network namespaces
// (member 1 becomes the master), wired by grid lines from the master to
// member 2 and to member 3 and none between the two members: a computer on
// member 3 switched to a console on member 2 through the master's API goes
// over both lines and the master's crosspoint, and comes off them again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "CFG.h"
#include "CfgFixture.h"
#include "GridApi.h"
#include "GridMembers.h"
#include "LAN.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

constexpr int PORTS = 48;
// Member m's port p (1..48) is grid port 48(m-1)+p.
constexpr int global(int m, int p) { return PORTS * (m - 1) + p; }

// The computer's extender on member 3 (port 1), the console's on member 2
// (port 9); the lines on port 17 of each member to port 17 (member 2) and
// port 18 (member 3) of the master.
constexpr uint32_t CPU_EXT_ID = 91000001u, CON_EXT_ID = 91000002u;
constexpr uint32_t CPU_ID = 1001u, CON_ID = 3001u;
constexpr int CPU_LOCAL = 1, CON_LOCAL = 9, LINE_LOCAL = 17, MASTER_TO_3 = 18;
constexpr int CPU_PORT = global(3, CPU_LOCAL), CON_PORT = global(2, CON_LOCAL);

const char* const BASE =
    "matrix 48\n"
    "roles 00\n"
    "loopback off\n"
    "jumpers none\n"
    "front-switch off\n"
    "board 1\n"
    "board 2\n"
    "board 3\n";

std::string chassis(int member) {
    std::ostringstream s;
    s << BASE;
    switch (member) {
        case 1:
            s << "gridline " << LINE_LOCAL << ' ' << global(2, LINE_LOCAL) << ' ' << GridMembers::address(2) << '\n';
            s << "gridline " << MASTER_TO_3 << ' ' << global(3, LINE_LOCAL) << ' ' << GridMembers::address(3) << '\n';
            break;
        case 2:
            s << "gridline " << LINE_LOCAL << ' ' << global(1, LINE_LOCAL) << ' ' << GridMembers::address(1) << '\n';
            s << "extender " << CON_LOCAL << " con " << CON_EXT_ID << '\n';
            break;
        default:
            s << "gridline " << LINE_LOCAL << ' ' << global(1, MASTER_TO_3) << ' ' << GridMembers::address(1) << '\n';
            s << "extender " << CPU_LOCAL << " cpu " << CPU_EXT_ID << '\n';
            break;
    }
    return s.str();
}

// The grid's shared records: one computer and one console, each with one
// extender the chassis reports by its ID; every log level shown.
int cpuIndex = 0, conIndex = 0;
void records(int, CfgRecord* r) {
    r->sys.traceMask = 0xFFu;
    const int cpu = cpuIndex = cfgFxCpu(r, {0});
    const int con = conIndex = cfgFxCon(r, {0});
    CfgCpuRecord& c = cfgFxCpuAt(r, cpu);
    CfgConRecord& k = cfgFxConAt(r, con);
    c.id = CPU_ID;
    k.id = CON_ID;
    cfgFxExtAt(r, static_cast<int>(uint32_t(c.ext[0]))).id = CPU_EXT_ID;
    cfgFxExtAt(r, static_cast<int>(uint32_t(k.ext[0]) & 0xFFFF)).id = CON_EXT_ID;
}

class GridThreeTest : public ::testing::Test {
protected:
    GridMembers grid;

    bool form() {
        for (int i = 1; i <= 3; ++i) {
            grid.options.chassis = chassis(i);
            if (!grid.start(i)) return false;
        }
        return gridFormed(grid);
    }
    // One answer of the master's API to a frame sent at full access.
    Bytes onMaster(const Bytes& frame) {
        LanClient c;
        c.fd = grid.connect(1, LAN_PORT_API);
        if (c.fd < 0) return {};
        // A connection starts at the least level; '( a' raises it.
        if (!c.send(lanFrame('(', 'a', {90, 0, 0, 0}))) return {};
        if (!c.send(frame)) return {};
        return c.answer(10000);
    }
};

TEST_F(GridThreeTest, SwitchAcrossTwoLinesAndBack) {
    GridMemberOptions options;
    options.edit = records;
    if (!grid.up(options)) GTEST_SKIP() << grid.why;
    ASSERT_TRUE(form()) << grid.outputs();

    // The master knows both extenders on their ports and the far ends of
    // all four line ports.
    const int lines[] = {global(1, LINE_LOCAL), global(1, MASTER_TO_3), global(2, LINE_LOCAL), global(3, LINE_LOCAL)};
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int p : {CPU_PORT, CON_PORT})
                if ((gridRecordWord(gridGetRecord(grid, 1, 'E', p - 1), 8) & CFG_PORT_EXTENDER) == 0) return false;
            for (int p : lines)
                if ((gridRecordWord(gridGetRecord(grid, 1, 'E', p - 1), 8) & CFG_PORT_GRID) == 0) return false;
            return true;
        },
        60000))
        << grid.outputs();

    ASSERT_EQ(onMaster(lanSwitchFrame(CPU_ID, CON_ID)), Bytes{BIN_ACK}) << grid.output(1);
    // Each crosspoint holds its part of both directions: the video from
    // member 3 over the master to member 2, keyboard and mouse back.
    const std::set<std::string> parts[3] = {{"17<-18", "18<-17"}, {"9<-17", "17<-9"}, {"17<-1", "1<-17"}};
    for (int m = 1; m <= 3; ++m)
        EXPECT_TRUE(waitUntil([&] { return gridLatched(grid, m) == parts[m - 1]; }, 20000))
            << "member " << m << ": " << grid.control(m, "state");
    // The records agree on all three.
    const int m2 = global(2, LINE_LOCAL), m1to2 = global(1, LINE_LOCAL), m1to3 = global(1, MASTER_TO_3),
              m3 = global(3, LINE_LOCAL);
    struct Input {
        int port, input;
    };
    const Input route[] = {{CON_PORT, m2}, {m1to2, m1to3}, {m3, CPU_PORT}, {CPU_PORT, m3}, {m1to3, m1to2}, {m2, CON_PORT}};
    auto agree = [&](int m, bool connected) {
        for (const Input& i : route)
            if (gridRecordWord(gridGetRecord(grid, m, 'E', i.port - 1), 12) != uint32_t(connected ? i.input : 0))
                return false;
        return gridRecordWord(gridGetRecord(grid, m, 'I', conIndex - 1), 24) == uint32_t(connected ? cpuIndex : 0) &&
               gridRecordWord(gridGetRecord(grid, m, 'G', cpuIndex - 1), 24) == uint32_t(connected ? conIndex : 0);
    };
    for (int m = 1; m <= 3; ++m) EXPECT_TRUE(waitUntil([&] { return agree(m, true); }, 30000)) << "member " << m;

    // CPU 0 releases every line: nothing latched, the records cleared, the
    // use counts 0, and the master's sweep finds nothing more to send.
    ASSERT_EQ(onMaster(lanSwitchFrame(0, CON_ID)), Bytes{BIN_ACK}) << grid.output(1);
    for (int m = 1; m <= 3; ++m) {
        EXPECT_TRUE(waitUntil([&] { return gridLatched(grid, m).empty(); }, 20000))
            << "member " << m << ": " << grid.control(m, "state");
        EXPECT_TRUE(waitUntil([&] { return agree(m, false); }, 30000)) << "member " << m;
    }
    for (const Input& i : route) EXPECT_EQ(gridRecordWord(gridGetRecord(grid, 1, 'E', i.port - 1), 0), 0u) << i.port;
    const std::string sweep = "swUpdateGridPorts(): PORT=";
    const int sent[2] = {countOf(grid.output(2), "swBinSetGridPort(): PORTS="),
                         countOf(grid.output(3), "swBinSetGridPort(): PORTS=")};
    const int swept = countOf(grid.output(1), sweep);
    EXPECT_GT(sent[0], 0);   // the members did take the master's pair lists
    EXPECT_GT(sent[1], 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));   // some 375 passes of the master
    EXPECT_EQ(countOf(grid.output(1), sweep), swept) << grid.output(1);
    EXPECT_EQ(countOf(grid.output(2), "swBinSetGridPort(): PORTS="), sent[0]);
    EXPECT_EQ(countOf(grid.output(3), "swBinSetGridPort(): PORTS="), sent[1]);
}

}  // namespace
