// Switching across matrices on the grid master, in process: the connection
// executors and switching requests on the live record of a three-matrix grid
// of 16 ports each (matrix m holds ports 16(m-1)+1 .. 16m), a computer on
// matrix 1 and a console on matrix 2, joined by grid lines; the KVM modes on
// the simulated chassis of one matrix.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CFG.h"
#include "CfgFixture.h"
#include "ECHO.h"
#include "GRID.h"
#include "LAN.h"
#include "IOBOARD.h"
#include "PLAT.h"
#include "GridCase.h"
#include "switch/SwConnectFixture.h"
#include "TestSupport.h"
#include "UTIL.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;
using Bytes = std::vector<uint8_t>;

constexpr int CPU_PORT = 2;     // matrix 1
constexpr int CON_PORT = 18;    // matrix 2

class GridSwitchTest : public ::testing::Test {
protected:
    TempRoot root;
    EchoBuffer gridEcho{};
    gridcase::GridLayout grid;
    int cpu = 0, con = 0;

    void SetUp() override {
        logCaptureStart();
        grid = gridcase::GridLayout(&cfgData, {16, 16, 16});   // this matrix is matrix 1, the master
        cpu = cfgFxCpu(&cfgData, {CPU_PORT});
        con = cfgFxCon(&cfgData, {CON_PORT});
        swClearGridPorts();
        gridEcho.flags = ECHO_ON | ECHO_GRID;
        ASSERT_EQ(echoAddBuffer(&gridEcho), 0);
    }
    void TearDown() override {
        echoRemoveBuffer(&gridEcho);
        swClearGridPorts();
        grid.clear();
        logCaptureStop();
    }

    static CfgPortRecord& port(int p) { return cfgData.port[p - 1]; }
    void line(int a, int b) const { grid.line(a, b); }
    static Pairs pairs() {
        Pairs out;
        for (int i = 0; i < SW_GRID_PORTS_MAX && gridPorts[i].output != 0; ++i)
            out.emplace_back(gridPorts[i].output, gridPorts[i].input);
        return out;
    }
    // The start of an operation: nothing blocked, an empty list, use counts.
    static void begin() {
        cfgPortClearBlocked(&cfgData);
        swClearGridPorts();
        cfgPortUpdateUse(&cfgData);
    }
    CfgCpuRecord& cpuRec() { return cfgFxCpuAt(&cfgData, cpu); }
    CfgConRecord& conRec() { return cfgFxConAt(&cfgData, con); }
};

// Both directions of one line carry a full connection; a refresh of the
// intact connection adds nothing; the disconnections walk both routes back.
TEST_F(GridSwitchTest, FullConnectionOverOneLineAndBack) {
    line(11, 27);
    line(12, 28);
    begin();
    EXPECT_EQ(swConnectGridCpuCon(cpu, con, 0, 1), 0);
    EXPECT_EQ((Pairs{{27, CON_PORT}, {CPU_PORT, 11}, {11, CPU_PORT}, {CON_PORT, 27}}), pairs());
    EXPECT_EQ(uint32_t(cpuRec().ownerCon), uint32_t(con));
    EXPECT_EQ(uint32_t(conRec().cpu), uint32_t(cpu));

    begin();
    EXPECT_EQ(swRefreshGridCon(con, cpu, 1), 0);
    EXPECT_EQ(swRefreshGridCpu(cpu, con, 1), 0);
    EXPECT_TRUE(pairs().empty());

    begin();
    EXPECT_EQ(swDisconnectGridCon(con, 1), 0);
    EXPECT_EQ((Pairs{{CON_PORT, 0}, {11, 0}}), pairs());
    EXPECT_EQ(uint32_t(conRec().cpu), 0u);
    EXPECT_EQ(swDisconnectGridCpu(cpu), 0);
    EXPECT_EQ((Pairs{{CON_PORT, 0}, {11, 0}, {CPU_PORT, 0}, {27, 0}}), pairs());
    EXPECT_EQ(uint32_t(cpuRec().ownerCon), 0u);
    for (int p : {CPU_PORT, CON_PORT, 11, 27}) EXPECT_EQ(uint32_t(port(p).input), 0u) << p;
}

// A connection none of whose slots could be routed fails and leaves the
// connection fields: no line at all, or a pair list without room.
TEST_F(GridSwitchTest, UnroutedConnectionFailsWithoutRecords) {
    begin();
    EXPECT_EQ(swConnectGridCpuCon(cpu, con, 0, 1), SW_GRID_EXEC_FAILED);
    EXPECT_EQ(swConnectGridCon(con, cpu, 1, 1), SW_GRID_EXEC_FAILED);
    EXPECT_EQ(uint32_t(cpuRec().ownerCon), 0u);
    EXPECT_EQ(uint32_t(conRec().cpu), 0u);
    EXPECT_EQ(logCount("swConnectGridCpuCon(): CPUPORT=2 CONPORT=18 failed"), 1);
    EXPECT_EQ(logCount("swConnectGridCon(): CONPORT=18 CPUPORT=2 failed"), 1);

    line(11, 27);
    begin();
    for (int i = 0; i < SW_GRID_PORTS_MAX; ++i) ASSERT_GE(swAddGridPort(1000 + i, 0), 0);
    EXPECT_EQ(swConnectGridCpuCon(cpu, con, 0, 1), SW_GRID_EXEC_FAILED);
    EXPECT_EQ(uint32_t(conRec().cpu), 0u);
    for (int p : {CPU_PORT, CON_PORT, 11, 27}) EXPECT_EQ(uint32_t(port(p).input), 0u) << p;

    // A pair the connection rules refuse is no failure: nothing to route.
    begin();
    port(CON_PORT).flags = uint32_t(port(CON_PORT).flags) | CFG_PORT_KIND;
    EXPECT_EQ(swConnectGridCon(con, cpu, 1, 1), 0);
    EXPECT_TRUE(pairs().empty());
}

// Keyboard and mouse of a virtual CPU whose real computer another console
// controls: the routes stay, only the virtual CPU's fields are cleared.
TEST_F(GridSwitchTest, DisconnectingAVirtualCpuLeavesTheOwnersRoutes) {
    line(11, 27);
    const int other = cfgFxCon(&cfgData, {19});
    begin();
    ASSERT_EQ(swConnectGridCpuCon(cpu, other, 0, 1), 0);
    const int virt = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
    cfgFxCpuAt(&cfgData, virt).realCpu = static_cast<uint32_t>(cpu);
    cfgFxCpuAt(&cfgData, virt).ownerCon = static_cast<uint32_t>(con);
    begin();
    EXPECT_EQ(swDisconnectGridCpu(virt), 0);
    EXPECT_TRUE(pairs().empty());
    EXPECT_EQ(uint32_t(cfgFxCpuAt(&cfgData, virt).ownerCon), 0u);
    EXPECT_EQ(uint32_t(cpuRec().ownerCon), uint32_t(other));
}

TEST_F(GridSwitchTest, ExtenderSwitchAndPowerOfGridPorts) {
    line(11, 27);
    const int cpuExt = static_cast<int>(uint32_t(cpuRec().ext[0]));
    const int conExt = static_cast<int>(uint32_t(conRec().ext[0]) & 0xFFFF);
    begin();
    EXPECT_EQ(swConnectGridConExt(conExt, cpuExt, 1), 0);
    EXPECT_EQ((Pairs{{11, CPU_PORT}, {CON_PORT, 27}}), pairs());
    EXPECT_EQ(swConnectGridConExt(conExt, 0, 1), 1);
    begin();
    EXPECT_EQ(swDisconnectGridConExt(conExt), 0);
    EXPECT_EQ((Pairs{{CON_PORT, 0}, {11, 0}}), pairs());
    EXPECT_EQ(swDisconnectGridConExt(conExt), 1);

    EXPECT_EQ(swPowerUpGridPort(11), 1);
    EXPECT_EQ(logCount("swPowerUpGridPort(): grid line available 11-27"), 1);
    cfgFxGridLine(&cfgData, 27, 12);   // the far end points elsewhere
    EXPECT_EQ(swPowerUpGridPort(11), 0);
    EXPECT_EQ(swPowerUpGridPort(CPU_PORT), 0);
    EXPECT_EQ((Pairs{{CON_PORT, 0}, {11, 0}}), pairs());   // power-up sets no pairs
}

// The switching requests in their bracket, '*R' read from the grid echo.
class GridSwitchRequestTest : public GridSwitchTest {
protected:
    uint32_t cpuId() { return cfgIDFromCpu(&cfgData, cpu); }
    uint32_t conId(int k) { return cfgIDFromCon(&cfgData, k); }
    // The pairs of the '*R' frames in the grid echo.
    Pairs echoed() const {
        Pairs out;
        for (uint32_t p = gridEcho.readPos; p + 7 <= gridEcho.readPos + gridEcho.count;) {
            const uint8_t* f = gridEcho.data + p;
            const uint32_t n = f[3] | f[4] << 8;
            if (n == 0) break;
            if (f[2] == 'R')
                for (int i = 0; i < (f[5] | f[6] << 8); ++i)
                    out.emplace_back(f[7 + 4 * i] | f[8 + 4 * i] << 8, f[9 + 4 * i] | f[10 + 4 * i] << 8);
            p += n;
        }
        return out;
    }
    static bool anyBlocked() {
        for (const CfgPortRecord& p : cfgData.port)
            if (uint32_t(p.flags) & CFG_PORT_BLOCKED) return true;
        return false;
    }
};

TEST_F(GridSwitchRequestTest, FullSwitchIsBroadcastAndReleasedAgain) {
    line(11, 27);
    echoClearData(&gridEcho, 1);
    EXPECT_EQ(swDoSetGridCpuCon(cpuId(), conId(con), 0), 0);
    EXPECT_EQ((Pairs{{27, CON_PORT}, {CPU_PORT, 11}, {11, CPU_PORT}, {CON_PORT, 27}}), echoed());
    EXPECT_FALSE(anyBlocked());
    EXPECT_EQ(uint32_t(conRec().cpu), uint32_t(cpu));
    EXPECT_EQ(uint32_t(cpuRec().ownerCon), uint32_t(con));

    echoClearData(&gridEcho, 1);
    EXPECT_EQ(swDoSetGridCpuCon(0, conId(con), 0), 0);
    EXPECT_EQ((Pairs{{CPU_PORT, 0}, {27, 0}, {CON_PORT, 0}, {11, 0}}), echoed());
    EXPECT_EQ(uint32_t(conRec().cpu), 0u);
    EXPECT_EQ(uint32_t(cpuRec().ownerCon), 0u);
    cfgPortUpdateUse(&cfgData);
    for (int p : {CPU_PORT, CON_PORT, 11, 27}) {
        EXPECT_EQ(uint32_t(port(p).input), 0u) << p;
        EXPECT_EQ(uint32_t(port(p).useCount), 0u) << p;
    }
    echoClearData(&gridEcho, 1);
    EXPECT_EQ(swUpdateGridPorts(1), 0);
    EXPECT_EQ(gridEcho.count, 0u);
}

// Unknown IDs are refused and change nothing; a connection without any
// route fails (the requester gets NAK) and keeps its records.
TEST_F(GridSwitchRequestTest, UnknownIdsAndUnroutedSwitchesAreRefused) {
    line(11, 27);
    ASSERT_EQ(swDoSetGridCpuCon(cpuId(), conId(con), 0), 0);
    echoClearData(&gridEcho, 1);
    EXPECT_EQ(swDoSetGridCpuCon(0x7777, conId(con), 0), 4);
    EXPECT_EQ(swDoSetGridCon(conId(con), 0x7777, 0), 4);
    EXPECT_EQ(swDoSetGridCpu(cpuId(), 0x7777, 0), 4);
    EXPECT_EQ(swDoSetGridCon(0x7777, cpuId(), 0), 1);
    EXPECT_TRUE(echoed().empty());
    EXPECT_EQ(uint32_t(conRec().cpu), uint32_t(cpu));
    EXPECT_EQ(uint32_t(cpuRec().ownerCon), uint32_t(con));

    const int far = cfgFxCon(&cfgData, {35});   // matrix 3: no line there
    EXPECT_NE(swDoSetGridCpuCon(cpuId(), conId(far), 0), 0);
    EXPECT_EQ(uint32_t(cfgFxConAt(&cfgData, far).cpu), 0u);
}

// Taking over a computer another console holds: a video-only viewer while
// the holder has not released it, the owner once released (not private); a
// private switch drops the viewers; forced disconnection takes it outright.
TEST_F(GridSwitchRequestTest, TakeOverReleaseAndPrivateSwitch) {
    line(11, 27);
    const int other = cfgFxCon(&cfgData, {19});
    const int otherExt = static_cast<int>(uint32_t(cfgFxConAt(&cfgData, other).ext[0]) & 0xFFFF);
    cfgFxExtAt(&cfgData, otherExt).flags = uint32_t(cfgFxExtAt(&cfgData, otherExt).flags) | CFG_EXT_ONLINE;
    const uint32_t savedRelease = cfgData.sys.releaseTime;
    cfgData.sys.releaseTime = 5;
    ASSERT_EQ(swDoSetGridCpuCon(cpuId(), conId(other), 0), 0);
    EXPECT_EQ(swDoSetGridCpuCon(cpuId(), conId(con), 0), 0);
    EXPECT_EQ(uint32_t(conRec().cpu), uint32_t(cpu));
    EXPECT_TRUE(uint32_t(conRec().flags) & CFG_CON_VIDEO);
    EXPECT_EQ(uint32_t(cpuRec().ownerCon), uint32_t(other));
    EXPECT_EQ(uint32_t(port(CON_PORT).input), 27u);   // the shared line
    EXPECT_EQ(uint32_t(port(CPU_PORT).input), 11u);
    EXPECT_EQ(uint32_t(port(27).input), 19u);           // the holder's keyboard

    port(19).flags = uint32_t(port(19).flags) | CFG_PORT_RELEASE;
    EXPECT_EQ(swDoSetGridCpuCon(cpuId(), conId(con), 0), 0);
    EXPECT_EQ(uint32_t(cpuRec().ownerCon), uint32_t(con));
    EXPECT_FALSE(uint32_t(cpuRec().flags) & CFG_CPU_PRIVATE);
    EXPECT_EQ(uint32_t(port(27).input), uint32_t(CON_PORT));
    cfgData.sys.releaseTime = savedRelease;

    EXPECT_EQ(swDoSetGridCpuCon(cpuId(), conId(other), 0x2), 0);
    EXPECT_EQ(uint32_t(cpuRec().ownerCon), uint32_t(other));
    EXPECT_TRUE(uint32_t(cpuRec().flags) & CFG_CPU_PRIVATE);
    EXPECT_EQ(uint32_t(conRec().cpu), 0u);
    EXPECT_EQ(uint32_t(port(CON_PORT).input), 0u);
    EXPECT_EQ(uint32_t(port(27).input), 19u);

    const uint32_t saved = cfgData.sys.options;
    cfgData.sys.options = saved | CFG_OPT_FORCE_DISCONNECT;
    EXPECT_EQ(swDoSetGridCpuCon(cpuId(), conId(con), 0), 0);
    cfgData.sys.options = saved;
    EXPECT_EQ(uint32_t(cpuRec().ownerCon), uint32_t(con));
    EXPECT_EQ(uint32_t(cfgFxConAt(&cfgData, other).cpu), 0u);
    EXPECT_EQ(uint32_t(port(19).input), 0u);
}

// A console with redundancy is switched on both links whatever MODE names.
TEST_F(GridSwitchRequestTest, RedundancySwitchesBothLinks) {
    line(11, 27);
    line(12, 28);
    const uint32_t saved = cfgData.sys.options;
    cfgData.sys.options = saved | CFG_OPT_REDUNDANCY;
    const int twoCpu = cfgFxCpu(&cfgData, {});
    cfgFxCpuAddExt(&cfgData, twoCpu, cfgFxExt(&cfgData, CFG_FX_CPU_TYPE, 5, 6, CFG_EXT_TWO_LINKS));
    const int twoCon = cfgFxCon(&cfgData, {});
    cfgFxConAddExt(&cfgData, twoCon, cfgFxExt(&cfgData, CFG_FX_CON_TYPE, 21, 22, CFG_EXT_TWO_LINKS));
    EXPECT_EQ(swDoSetGridCpuCon(cfgIDFromCpu(&cfgData, twoCpu), conId(twoCon), 0x10), 0);
    cfgData.sys.options = saved;
    const CfgConRecord& k = cfgFxConAt(&cfgData, twoCon);
    EXPECT_EQ(uint32_t(k.cpu), uint32_t(twoCpu));
    EXPECT_EQ(uint32_t(k.cpu2), uint32_t(twoCpu));
    EXPECT_EQ(uint32_t(cfgFxCpuAt(&cfgData, twoCpu).ownerCon), uint32_t(twoCon));
    EXPECT_EQ((std::pair{uint32_t(port(21).input), uint32_t(port(22).input)}), (std::pair{27u, 28u}));
    EXPECT_EQ((std::pair{uint32_t(port(5).input), uint32_t(port(6).input)}), (std::pair{11u, 12u}));
}

// A port that goes releases its routes; when it comes back the connections
// of its console or computer are routed again, for a console showing one of
// the computer's virtual CPUs too.
TEST_F(GridSwitchRequestTest, PortsOffAndBackOnTheGrid) {
    line(11, 27);
    ASSERT_EQ(swDoSetGridCpuCon(cpuId(), conId(con), 0), 0);
    const int viewer = cfgFxCon(&cfgData, {19});
    const int virt = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
    cfgFxCpuAt(&cfgData, virt).realCpu = static_cast<uint32_t>(cpu);
    cfgFxConAt(&cfgData, viewer).cpu = static_cast<uint32_t>(virt);
    auto inputs = [] {
        return std::vector<uint32_t>{uint32_t(port(CON_PORT).input), uint32_t(port(27).input),
                                     uint32_t(port(CPU_PORT).input), uint32_t(port(11).input)};
    };
    const std::vector<uint32_t> full{27, uint32_t(CON_PORT), 11, uint32_t(CPU_PORT)};
    ASSERT_EQ(inputs(), full);

    EXPECT_EQ(swDoConnectGridPort(CON_PORT, 0), 0);
    EXPECT_EQ(inputs(), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(uint32_t(conRec().cpu), uint32_t(cpu));   // the records stay
    EXPECT_EQ(swDoConnectGridPort(CON_PORT, 1), 0);
    EXPECT_EQ(inputs(), full);

    EXPECT_EQ(swDoConnectGridPort(CPU_PORT, 0), 0);
    EXPECT_EQ(inputs(), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(swDoConnectGridPort(CPU_PORT, 1), 0);
    EXPECT_EQ(inputs(), full);
    EXPECT_EQ(uint32_t(port(19).input), 27u);   // the virtual CPU's viewer
}

TEST_F(GridSwitchRequestTest, ExtenderSwitchToTheShownComputerChangesNothing) {
    line(11, 27);
    ASSERT_EQ(swDoSetGridCpuCon(cpuId(), conId(con), 0), 0);
    echoClearData(&gridEcho, 1);
    EXPECT_NE(swDoSetGridConExt(conId(con), 1, cpuId(), 1, 1), 0);
    EXPECT_EQ(logCount("swHandleSetGridConExt(): failed"), 1);
    EXPECT_TRUE(echoed().empty());
    EXPECT_EQ(uint32_t(conRec().ext[0]) >> 16, 0u);
}

// The port a console port's signal comes from over a grid line: the input
// of the line's far end (0 when the port is not fed over a line).
int overLine(int p) {
    const int line = static_cast<int>(uint32_t(cfgData.port[p - 1].input));
    if (line < 1 || line > CFG_PORT_MAX || !(uint32_t(cfgData.port[line - 1].flags) & CFG_PORT_GRID)) return 0;
    const int far = static_cast<int>(uint32_t(cfgData.port[line - 1].extType));
    return far >= 1 && far <= CFG_PORT_MAX ? static_cast<int>(uint32_t(cfgData.port[far - 1].input)) : 0;
}

struct EdgeCase {
    const char* name;
    // Lines, records and the connections before; then the request, whose
    // result must be 0 unless refused is set; then what must hold.
    std::function<void()> before;
    std::function<int()> request;
    bool refused;
    std::function<void()> after;
};

// The switching requests' rules where a request meets connections already
// there. (Taking over a computer with and without its release, and forced
// disconnection: TakeOverReleaseAndPrivateSwitch; the KVM modes: GridKvmTest.)
TEST_F(GridSwitchRequestTest, EdgeCasesTable) {
    // Indices of the records a case adds, for its checks.
    int b = 0, c = 0, v = 0, w = 0;
    auto id = [](int k) { return cfgIDFromCpu(&cfgData, k); };
    auto cid = [](int k) { return cfgIDFromCon(&cfgData, k); };
    auto K = [](int k) -> CfgConRecord& { return cfgFxConAt(&cfgData, k); };
    auto C = [](int k) -> CfgCpuRecord& { return cfgFxCpuAt(&cfgData, k); };
    auto in = [](int p) { return static_cast<int>(uint32_t(cfgData.port[p - 1].input)); };
    const EdgeCase cases[] = {
        {"redundancy: a video-only switch naming link 2 uses both links",
         [&] {
             line(11, 27), line(12, 28);
             cfgData.sys.options = uint32_t(cfgData.sys.options) | CFG_OPT_REDUNDANCY;
             b = cfgFxCpu(&cfgData, {});
             cfgFxCpuAddExt(&cfgData, b, cfgFxExt(&cfgData, CFG_FX_CPU_TYPE, 5, 6, CFG_EXT_TWO_LINKS));
             v = cfgFxCon(&cfgData, {});
             cfgFxConAddExt(&cfgData, v, cfgFxExt(&cfgData, CFG_FX_CON_TYPE, 21, 22, CFG_EXT_TWO_LINKS));
         },
         [&] { return swDoSetGridCon(cid(v), id(b), 0x10); }, false,
         [&] {
             EXPECT_EQ((std::pair{uint32_t(K(v).cpu), uint32_t(K(v).cpu2)}), (std::pair{uint32_t(b), uint32_t(b)}));
             EXPECT_TRUE(uint32_t(K(v).flags) & CFG_CON_VIDEO);
             EXPECT_EQ((std::pair{overLine(21), overLine(22)}), (std::pair{5, 6}));
             EXPECT_EQ(uint32_t(C(b).ownerCon), 0u);
         }},
        {"private: the viewers go, an extender switch to the computer falls back to its console's own",
         [&] {
             line(11, 27), line(12, 28), line(13, 29);
             b = cfgFxCpu(&cfgData, {3});
             v = cfgFxCon(&cfgData, {19});
             w = cfgFxCon(&cfgData, {20});
             ASSERT_EQ(swDoSetGridCpuCon(id(b), cid(v), 0), 0);
             ASSERT_EQ(swDoSetGridConExt(cid(v), 1, id(cpu), 1, 1), 0);
             ASSERT_EQ(overLine(19), CPU_PORT);
             ASSERT_EQ(swDoSetGridCon(cid(w), id(cpu), 0), 0);
             ASSERT_EQ(overLine(20), CPU_PORT);
         },
         [&] { return swDoSetGridCpuCon(id(cpu), cid(con), 0x2); }, false,
         [&] {
             EXPECT_EQ(uint32_t(cpuRec().ownerCon), uint32_t(con));
             EXPECT_TRUE(uint32_t(cpuRec().flags) & CFG_CPU_PRIVATE);
             EXPECT_EQ(overLine(CON_PORT), CPU_PORT);
             EXPECT_EQ(uint32_t(K(w).cpu), 0u);
             EXPECT_EQ(in(20), 0);
             EXPECT_EQ(uint32_t(K(v).ext[0]) >> 16, 0u);
             EXPECT_EQ(uint32_t(K(v).cpu), uint32_t(b));
             EXPECT_EQ(overLine(19), 3);   // its own computer again
         }},
        {"switch CPUs of one computer: the one chosen drops the others and their consoles",
         [&] {
             line(11, 27), line(12, 28);
             const int real = cfgFxCpu(&cfgData, {3});
             b = cfgFxCpu(&cfgData, {}, CFG_CPU_SWITCH);
             c = cfgFxCpu(&cfgData, {}, CFG_CPU_SWITCH);
             C(b).remoteCpu = C(c).remoteCpu = static_cast<uint32_t>(real);
             v = cfgFxCon(&cfgData, {19});
             ASSERT_EQ(swDoSetGridCpuCon(id(b), cid(v), 0), 0);
             ASSERT_EQ(overLine(19), 3);
         },
         [&] { return swDoSetGridCpuCon(id(c), cid(con), 0); }, false,
         [&] {
             EXPECT_EQ(uint32_t(conRec().cpu), uint32_t(c));
             EXPECT_EQ(overLine(CON_PORT), 3);
             EXPECT_EQ(uint32_t(C(b).ownerCon), 0u);
             EXPECT_EQ(uint32_t(K(v).cpu), 0u);
             EXPECT_EQ(in(19), 0);
         }},
        {"an extender switch to the computer the console shows changes nothing",
         [&] {
             cfgData.sys.traceMask = 0xFFu;
             line(11, 27);
             ASSERT_EQ(swDoSetGridCpuCon(id(cpu), cid(con), 0), 0);
             echoClearData(&gridEcho, 1);
         },
         [&] { return swDoSetGridConExt(cid(con), 1, id(cpu), 1, 1); }, true,
         [&] {
             EXPECT_EQ(logCount("swHandleSetGridConExt(): Connection already exist"), 1);
             EXPECT_TRUE(echoed().empty());
             EXPECT_EQ(uint32_t(conRec().ext[0]) >> 16, 0u);
             EXPECT_EQ(overLine(CON_PORT), CPU_PORT);
         }},
        {"a virtual console switches its real consoles by index, even one carrying its own ID",
         [&] {
             line(11, 27);
             w = cfgFxCon(&cfgData, {}, CFG_CON_VIRTUAL);
             v = cfgFxCon(&cfgData, {19});
             K(v).vCon = static_cast<uint32_t>(w);
             K(v).id = K(w).id;   // a damaged record: by ID the run would reach the virtual console again
         },
         [&] { return swDoSetGridCpuCon(id(cpu), K(w).id, 0); }, false,
         [&] {
             EXPECT_EQ(uint32_t(K(v).cpu), uint32_t(cpu));
             EXPECT_EQ(uint32_t(K(w).cpu), uint32_t(cpu));
             EXPECT_EQ(overLine(19), CPU_PORT);
         }},
        {"disconnecting all extender switches of a console refreshes each slot",
         [&] {
             line(11, 27), line(12, 28), line(13, 29), line(14, 30);
             b = cfgFxCpu(&cfgData, {3, 4});
             c = cfgFxCpu(&cfgData, {5});
             v = cfgFxCon(&cfgData, {19, 20});
             ASSERT_EQ(swDoSetGridCpuCon(id(b), cid(v), 0), 0);
             ASSERT_EQ(swDoSetGridConExt(cid(v), 1, id(cpu), 1, 1), 0);
             ASSERT_EQ(swDoSetGridConExt(cid(v), 2, id(c), 1, 1), 0);
             ASSERT_EQ((std::pair{overLine(19), overLine(20)}), (std::pair{CPU_PORT, 5}));
         },
         [&] { return swDoSetGridConExt(cid(v), 0, 0, 0, 0); }, false,
         [&] {
             EXPECT_EQ(uint32_t(K(v).ext[0]) >> 16, 0u);
             EXPECT_EQ(uint32_t(K(v).ext[1]) >> 16, 0u);
             EXPECT_EQ((std::pair{overLine(19), overLine(20)}), (std::pair{3, 4}));
             EXPECT_EQ(uint32_t(K(v).cpu), uint32_t(b));
         }},
    };
    for (const EdgeCase& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        const uint32_t options = cfgData.sys.options;
        k.before();
        if (!HasFatalFailure()) {
            const int result = k.request();
            if (k.refused) EXPECT_NE(result, 0);
            else EXPECT_EQ(result, 0);
            k.after();
            EXPECT_FALSE(anyBlocked());
        }
        cfgData.sys.options = options;
    }
}

// The bracket of a switching request: stale blocked bits and pairs of an
// earlier operation are gone, the use counts are counted afresh (a stale
// count does not keep a line), idle lines are released in the same '*R'
// before the request's own pairs; afterwards nothing stays blocked, the use
// counts are those of the new routes and the next full sweep, which counts
// them again, has nothing to send.
TEST_F(GridSwitchRequestTest, BracketClearsAndCountsBeforeAndAfter) {
    line(11, 27);
    line(12, 28);
    port(5).flags = uint32_t(port(5).flags) | CFG_PORT_BLOCKED;
    ASSERT_GE(swAddGridPort(40, 0), 0);
    port(12).input = 3;            // a line nobody on matrix 2 takes
    port(28).useCount = 7;         // and a stale count of its far end
    port(CPU_PORT).useCount = 9;
    echoClearData(&gridEcho, 1);
    EXPECT_EQ(swDoSetGridCpuCon(cpuId(), conId(con), 0), 0);
    EXPECT_EQ((Pairs{{12, 0}, {27, CON_PORT}, {CPU_PORT, 11}, {11, CPU_PORT}, {CON_PORT, 27}}), echoed());
    EXPECT_FALSE(anyBlocked());
    EXPECT_EQ(uint32_t(port(12).input), 0u);
    // The counts follow the request's pairs: they are what a recount gives.
    auto counts = [] {
        std::vector<uint32_t> out;
        for (int p : {CPU_PORT, CON_PORT, 11, 27, 3, 12, 28}) out.push_back(uint32_t(port(p).useCount));
        return out;
    };
    const std::vector<uint32_t> expected{1, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(counts(), expected);
    echoClearData(&gridEcho, 1);
    EXPECT_EQ(swUpdateGridPorts(1), 0);
    EXPECT_EQ(gridEcho.count, 0u);
    EXPECT_EQ(counts(), expected);
}

// The KVM mode of a console on the simulated chassis of one matrix of a
// grid: the frames the I/O boards take, the '*Y' '*Z' in the grid echo.
class GridKvmTest : public SwSwitchFixture {
protected:
    EchoBuffer gridEcho{};
    CfgExtRecord* ext = nullptr;   // console x's extender
    uint32_t extId = 0;

    void SetUp() override {
        SwSwitchFixture::SetUp();
        if (HasFatalFailure()) return;
        // The boards take the KVM frame without acknowledging it: the waits
        // for them pass quickly.
        platClockScale(50.0);
        cfgData.grid.ownIndex = 1;
        cfgData.grid.own = *cfgFxMatrix(&cfgData, 1, 48, 1, 48);
        gridEcho.flags = ECHO_ON | ECHO_GRID;
        ASSERT_EQ(echoAddBuffer(&gridEcho), 0);
        const int e = static_cast<int>(uint32_t(con(x).ext[0]) & 0xFFFF);
        ext = &cfgFxExtAt(&cfgData, e);
        ext->flags = uint32_t(ext->flags) | CFG_EXT_ONLINE;
        extId = ext->id;
    }
    void TearDown() override {
        echoRemoveBuffer(&gridEcho);
        cfgData.grid.ownIndex = 0;
        memset(&cfgData.grid.own, 0, sizeof(cfgData.grid.own));
        platClockScale(1.0);
        SwSwitchFixture::TearDown();
    }
    static void beMaster(bool on) {
        const uint32_t f = cfgData.grid.own.flags;
        cfgData.grid.own.flags = on ? f | SW_GRID_MASTER : f & ~SW_GRID_MASTER;
    }
    // '*Y' (CON ID, mode) or, with an extender ID, '*Z'.
    static Bytes kvm(uint32_t conIdent, uint32_t mode, uint32_t extIdent = 0) {
        Bytes f(extIdent != 0 ? 13 : 9, 0);
        f[0] = BIN_ESC;
        f[1] = '*';
        f[2] = extIdent != 0 ? 'Z' : 'Y';
        putLE16(f.data() + 3, static_cast<uint16_t>(f.size()));
        putLE16(f.data() + 5, static_cast<uint16_t>(conIdent));
        if (extIdent != 0) putLE32(f.data() + 7, extIdent);
        putLE16(f.data() + f.size() - 2, static_cast<uint16_t>(mode));
        return f;
    }
    Bytes echoed() {
        Bytes out(gridEcho.data + gridEcho.readPos, gridEcho.data + gridEcho.readPos + gridEcho.count);
        echoClearData(&gridEcho, 1);
        return out;
    }
    // The KVM frames ('[f' or '[j') that board 1 took by the broadcast line.
    static std::string boardKvm() {
        std::string out;
        for (const SimIoFrame& f : frames(1))
            if (f.server == '[' && (f.request == 'f' || f.request == 'j') && f.broadcast) out += char(f.request);
        clearFrames();
        return out;
    }
    bool kvmOn() const { return (uint32_t(ext->flags) & CFG_EXT_KVM_ON) != 0; }
    // The frame as the grid hands it over: on the master in the '*L' of
    // member 2, on a member in the master's '*A'.
    Bytes relay(const Bytes& f) {
        const bool master = (uint32_t(cfgData.grid.own.flags) & SW_GRID_MASTER) != 0;
        ipGridMaster = 0x0100000Au;
        swGridRun = {&rb, master ? &cfgData.mat[1] : nullptr, !master};
        Bytes answer = send(f);
        swGridRun = {};
        ipGridMaster = 0;
        return answer;
    }
};

// The master puts '*Y' and '*Z' into the grid echo as they came and then
// applies them here; a mode outside 1..3 goes to the members all the same
// (its copy ends the asking member's wait) but changes nothing and sends no
// frame to the boards; an unknown console or extender does nothing at all.
TEST_F(GridKvmTest, MasterEchoesTheModeAndAppliesIt) {
    beMaster(true);
    const uint32_t X = conId(x);
    struct Case {
        const char* name;
        Bytes frame;
        bool echoedAsIs;
        const char* board;
        bool on;
    };
    const Case cases[] = {
        {"on", kvm(X, 2), true, "f", true},
        {"mode 0", kvm(X, 0), true, "", true},
        {"mode 4", kvm(X, 4), true, "", true},
        {"off", kvm(X, 1), true, "f", false},
        {"unknown console", kvm(999, 2), false, "", false},
        {"one extender on", kvm(X, 2, extId), true, "j", true},
        {"one extender, mode 4", kvm(X, 4, extId), true, "", true},
        {"unknown extender", kvm(X, 1, extId + 1000), false, "", true},
    };
    echoed();
    clearFrames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(relay(c.frame).empty());   // no answer
        EXPECT_EQ(echoed(), c.echoedAsIs ? c.frame : Bytes{});
        EXPECT_EQ(boardKvm(), c.board);
        EXPECT_EQ(kvmOn(), c.on);
    }
    char text[96];
    snprintf(text, sizeof(text), "swDoSetGridConKVMEx() CON=%u EXT=%u KVM=2", X, extId);
    EXPECT_TRUE(log->contains(text));
    snprintf(text, sizeof(text), "swHandleSetGridConKVM(): CON=%u KVM=1", X);
    EXPECT_TRUE(log->contains(text));
}

// A member applies what reaches it and sends nothing into the grid echo.
TEST_F(GridKvmTest, MemberAppliesTheMode) {
    beMaster(false);
    echoed();
    clearFrames();
    EXPECT_TRUE(relay(kvm(conId(x), 2)).empty());
    EXPECT_TRUE(kvmOn());
    EXPECT_EQ(boardKvm(), "f");
    EXPECT_TRUE(relay(kvm(conId(x), 1, extId)).empty());
    EXPECT_FALSE(kvmOn());
    EXPECT_EQ(boardKvm(), "j");
    EXPECT_TRUE(echoed().empty());
}

// Without room in the grid echo the master refuses: nothing applied.
TEST_F(GridKvmTest, FullGridEchoRefusesTheRequest) {
    beMaster(true);
    std::vector<uint8_t> filler(ECHO_GRID_LIMIT - 4, 0);
    filler[0] = BIN_ESC;
    filler[1] = '(';
    filler[2] = 'F';
    putLE16(filler.data() + 3, static_cast<uint16_t>(filler.size()));
    ASSERT_EQ(echoAddGridEcho(filler.data(), static_cast<int>(filler.size()), 0), 0);
    clearFrames();
    EXPECT_EQ(swDoSetGridConKVM(conId(x), 2), 2);
    EXPECT_EQ(swDoSetGridConKVMEx(conId(x), extId, 2), 2);
    EXPECT_TRUE(log->contains("swDoSetGridConKVM(): echo buffer full"));
    EXPECT_TRUE(log->contains("swDoSetGridConKVMEx(): echo buffer full"));
    EXPECT_FALSE(kvmOn());
    EXPECT_EQ(boardKvm(), "");
}

}  // namespace
