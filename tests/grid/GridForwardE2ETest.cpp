// Switching from a member: three firmware instances forming a grid in their
// network namespaces (member 1 becomes the master), wired by grid lines
// from the master to member 2 and to member 3 and none between the two. A
// console on member 2 and a computer on member 3 are switched through
// member 2's own API: member 2 forwards the request to the master, which
// routes it over both lines and tells member 2 its result.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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
constexpr int onGrid(int member, int port) { return PORTS * (member - 1) + port; }

// Member 3's computer extender on its port 1, member 2's console extender
// on its port 9; the lines on port 17 of each member end on the master's
// ports 17 (member 2) and 18 (member 3).
constexpr uint32_t CPU_EXT = 92000001u, CON_EXT = 92000002u;
constexpr uint32_t CPU = 1001u, CON = 3001u;
constexpr int LINE = 17, MASTER_TO_3 = 18;

std::string chassisOf(int member) {
    std::ostringstream s;
    s << "matrix 48\nroles 00\nloopback off\njumpers none\nfront-switch off\nboard 1\nboard 2\nboard 3\n";
    if (member == 1) {
        s << "gridline " << LINE << ' ' << onGrid(2, LINE) << ' ' << GridMembers::address(2) << '\n';
        s << "gridline " << MASTER_TO_3 << ' ' << onGrid(3, LINE) << ' ' << GridMembers::address(3) << '\n';
    } else if (member == 2) {
        s << "gridline " << LINE << ' ' << onGrid(1, LINE) << ' ' << GridMembers::address(1) << '\n';
        s << "extender 9 con " << CON_EXT << '\n';
    } else {
        s << "gridline " << LINE << ' ' << onGrid(1, MASTER_TO_3) << ' ' << GridMembers::address(1) << '\n';
        s << "extender 1 cpu " << CPU_EXT << '\n';
    }
    return s.str();
}

int cpuAt = 0, conAt = 0;
void gridRecords(int, CfgRecord* r) {
    r->sys.traceMask = 0xFFu;
    cpuAt = cfgFxCpu(r, {0});
    conAt = cfgFxCon(r, {0});
    cfgFxCpuAt(r, cpuAt).id = CPU;
    cfgFxConAt(r, conAt).id = CON;
    cfgFxExtAt(r, static_cast<int>(uint32_t(cfgFxCpuAt(r, cpuAt).ext[0]))).id = CPU_EXT;
    cfgFxExtAt(r, static_cast<int>(uint32_t(cfgFxConAt(r, conAt).ext[0]) & 0xFFFF)).id = CON_EXT;
}

Bytes payload16(std::initializer_list<uint32_t> words) {
    Bytes p;
    for (uint32_t w : words) {
        p.push_back(static_cast<uint8_t>(w));
        p.push_back(static_cast<uint8_t>(w >> 8));
    }
    return p;
}

class GridForwardE2ETest : public ::testing::Test {
protected:
    GridMembers grid;

    void SetUp() override {
        GridMemberOptions options;
        options.edit = gridRecords;
        if (!grid.up(options)) GTEST_SKIP() << grid.why;
        for (int i = 1; i <= 3; ++i) {
            grid.options.chassis = chassisOf(i);
            ASSERT_TRUE(grid.start(i)) << grid.outputs();
        }
        ASSERT_TRUE(gridFormed(grid)) << grid.outputs();
        // The master knows both extenders and the four line ends.
        ASSERT_TRUE(waitUntil(
            [&] {
                for (int p : {onGrid(3, 1), onGrid(2, 9)})
                    if ((word(record(1, 'E', p - 1), 8) & CFG_PORT_EXTENDER) == 0) return false;
                for (int p : {onGrid(1, LINE), onGrid(1, MASTER_TO_3), onGrid(2, LINE), onGrid(3, LINE)})
                    if ((word(record(1, 'E', p - 1), 8) & CFG_PORT_GRID) == 0) return false;
                return true;
            },
            60000))
            << grid.outputs();
        // Both members have their boards up and the requests of their start
        // answered (a test below holds the master).
        ASSERT_TRUE(grid.waitSettled({2, 3})) << grid.outputs();
    }

    Bytes record(int member, uint8_t request, int index) const { return gridGetRecord(grid, member, request, index); }
    static uint32_t word(const Bytes& r, size_t at) { return gridRecordWord(r, at); }

    std::set<std::string> latched(int member) const { return gridLatched(grid, member); }
    bool latchedOnAll(const std::set<std::string> (&parts)[3]) const {
        return waitUntil([&] { return latched(1) == parts[0] && latched(2) == parts[1] && latched(3) == parts[2]; },
                         20000);
    }
    // The console's and computer's connection as each member records it.
    bool recordsAgree(bool connected) const {
        return waitUntil(
            [&] {
                for (int m = 1; m <= 3; ++m)
                    if (word(record(m, 'I', conAt - 1), 24) != uint32_t(connected ? cpuAt : 0)) return false;
                return true;
            },
            30000);
    }
    // One request at full access on member 2's API, its answer within ms.
    Bytes onMember2(const Bytes& frame, int ms = 30000) const {
        LanClient c;
        c.fd = grid.connect(2, LAN_PORT_API);
        if (c.fd < 0) return {};
        if (!c.send(lanFrame('(', 'a', {90, 0, 0, 0})) || !c.send(frame)) return {};
        return c.answer(ms);
    }
    std::string logs() const { return grid.outputs(); }
};

const std::set<std::string> FULL[3] = {{"17<-18", "18<-17"}, {"9<-17", "17<-9"}, {"17<-1", "1<-17"}};
const std::set<std::string> VIDEO[3] = {{"17<-18"}, {"9<-17"}, {"17<-1"}};
const std::set<std::string> NONE[3] = {{}, {}, {}};

// '[P', '[I' and '[b' private from member 2's API: ACKed once the master
// has routed them, every instance latches its part and the records agree;
// each release comes off again. With member 3's line taken down the master
// cannot route, and member 2 answers NAK.
TEST_F(GridForwardE2ETest, SwitchesFromAMemberAreRoutedByTheMaster) {
    const struct {
        const char* name;
        Bytes on, off;
        const std::set<std::string> (&parts)[3];
    } cases[] = {
        {"'[P'", lanSwitchFrame(CPU, CON), lanSwitchFrame(0, CON), FULL},
        {"'[I'", lanFrame('[', 'I', payload16({CON, CPU})), lanFrame('[', 'I', payload16({CON, 0})), VIDEO},
        {"'[b' private", lanFrame('[', 'b', payload16({CPU, CON, 0x2})), lanSwitchFrame(0, CON), FULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(onMember2(c.on), Bytes{BIN_ACK}) << grid.output(2);
        EXPECT_TRUE(latchedOnAll(c.parts)) << logs();
        EXPECT_TRUE(recordsAgree(true)) << logs();
        ASSERT_EQ(onMember2(c.off), Bytes{BIN_ACK}) << grid.output(2);
        EXPECT_TRUE(latchedOnAll(NONE)) << logs();
        EXPECT_TRUE(recordsAgree(false)) << logs();
    }
    EXPECT_GT(countOf(grid.output(1), "swBinSetGridCpuCon(): CPU=1001 CON=3001"), 0);
    EXPECT_GT(countOf(grid.output(1), "swBinSetGridCon(): CON=3001 CPU=1001"), 0);
    EXPECT_GT(countOf(grid.output(2), "swRequestSetGridCpuCon(): request done"), 0);

    // The line goes: member 3 forwards its power-down ('*Q') to the master,
    // which then has no route for the switch.
    grid.control(3, "gridline down " + std::to_string(LINE));
    ASSERT_TRUE(waitUntil([&] { return (word(record(1, 'E', onGrid(3, LINE) - 1), 8) & CFG_PORT_GRID) == 0; }, 30000))
        << logs();
    EXPECT_TRUE(grid.fw(3).waitFor("swRequestPowerGridPort(): PORT=" + std::to_string(onGrid(3, LINE)), 20000))
        << grid.output(3);
    EXPECT_EQ(onMember2(lanSwitchFrame(CPU, CON)), Bytes{BIN_NAK}) << grid.output(2);
    EXPECT_TRUE(latchedOnAll(NONE)) << logs();
    EXPECT_TRUE(recordsAgree(false)) << logs();
}

// The master held by SIGSTOP: member 2 answers NAK only after its 15 s wait
// (scaled; the API's own 9.1 s hand-off does not answer first), and the
// request is not carried out when the master goes on before the member's
// 18 s watchdog.
TEST_F(GridForwardE2ETest, AStoppedMasterGivesNakAfterTheWaitAndNoLateSwitch) {
    const int before = countOf(grid.output(1), "swBinSetGridCpuCon(): CPU=1001 CON=3001");
    grid.fw(1).signal(SIGSTOP);
    const auto t0 = std::chrono::steady_clock::now();
    const Bytes answer = onMember2(lanSwitchFrame(CPU, CON));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    grid.fw(1).signal(SIGCONT);
    EXPECT_EQ(answer, Bytes{BIN_NAK}) << grid.output(2);
    // 15000 ms at time scale 10; 9100 ms would be 910.
    EXPECT_GE(waited, 1400) << grid.output(2);
    EXPECT_EQ(countOf(grid.output(2), "swDoGridRequest(): timeout (MAT_SETCPUCON)"), 1) << grid.output(2);

    // The master goes on polling member 2 and finds nothing left to run;
    // a new request is carried out.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(countOf(grid.output(1), "swBinSetGridCpuCon(): CPU=1001 CON=3001"), before) << grid.output(1);
    EXPECT_TRUE(latchedOnAll(NONE)) << logs();
    EXPECT_TRUE(recordsAgree(false)) << logs();
    EXPECT_EQ(onMember2(lanSwitchFrame(CPU, CON)), Bytes{BIN_ACK}) << grid.output(2);
    EXPECT_TRUE(latchedOnAll(FULL)) << logs();
}

}  // namespace
