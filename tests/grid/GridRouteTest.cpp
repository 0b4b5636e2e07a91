// The grid master's pair list, route search, releases and sweep, on the live
// record of a five-matrix grid of 16 ports each (matrix m holds ports
// 16(m-1)+1 .. 16m) with this matrix as the master.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CFG.h"
#include "CfgFixture.h"
#include "ECHO.h"
#include "GRID.h"
#include "TestSupport.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// With 16 ports to a matrix, first(2) is 17 and first(3) is 33, so c + 12 in the tests below is
// port 45.
int first(int m) { return 16 * (m - 1) + 1; }

class GridRouteTest : public ::testing::Test {
protected:
    TempRoot root;
    EchoBuffer gridEcho{};

    // The route table test also calls this by hand between its cases, so everything a case may
    // change has to be set again here or cleared in TearDown.
    void SetUp() override {
        logCaptureStart();
        cfgFxFactory(&cfgData, 16);
        memset(cfgData.port, 0, sizeof(cfgData.port));
        for (int m = 1; m <= 5; ++m) cfgFxMatrix(&cfgData, m, 16, first(m), first(m) + 15);
        cfgData.grid.ownIndex = 1;
        // This is a copy taken after the matrices are laid out: the master flag added next goes
        // into the copy and leaves mat[0] as it was.
        cfgData.grid.own = cfgData.mat[0];
        cfgData.grid.own.flags = uint32_t(cfgData.grid.own.flags) | SW_GRID_MASTER;
        swClearGridPorts();
        gridEcho.flags = ECHO_ON | ECHO_GRID;
        ASSERT_EQ(echoAddBuffer(&gridEcho), 0);
    }
    void TearDown() override {
        // The buffer is a member of the fixture, so it has to leave the echo list before the
        // fixture is destroyed.
        echoRemoveBuffer(&gridEcho);
        swClearGridPorts();
        memset(cfgData.port, 0, sizeof(cfgData.port));
        cfgData.grid.ownIndex = 0;
        memset(&cfgData.grid.own, 0, sizeof(cfgData.grid.own));
        logCaptureStop();
    }

    // Port numbers start at 1 and the array at 0, so port 17 is cfgData.port[16]. The reference
    // goes into the live record, and 0 must not be passed.
    static CfgPortRecord& port(int p) { return cfgData.port[p - 1]; }
    static void ext(int p) { port(p).flags = uint32_t(port(p).flags) | CFG_PORT_EXTENDER | CFG_PORT_AVAILABLE; }
    // One fixture call sets one direction, so a usable line takes two. The ring in the release
    // test relies on this and makes single calls.
    static void line(int a, int b) {
        cfgFxGridLine(&cfgData, a, b);
        cfgFxGridLine(&cfgData, b, a);
    }
    static Pairs pairs() {
        Pairs out;
        // An output of 0 ends the list, as no port has that number. The bound covers a full list,
        // which has no such end row.
        for (int i = 0; i < SW_GRID_PORTS_MAX && gridPorts[i].output != 0; ++i)
            out.emplace_back(gridPorts[i].output, gridPorts[i].input);
        return out;
    }
    // Outputs from 1000 up lie far outside the grid's ports 1 to 80, so these rows take up room
    // without touching a port under test.
    static void fill(int rows) {
        for (int i = 0; i < rows; ++i) ASSERT_GE(swAddGridPort(1000 + i, 0), 0);
    }
};

TEST_F(GridRouteTest, PairListOverwritesFindsAndRefuses) {
    // The add returns the row counting from 0, while the find below counts from 1 and keeps 0 for
    // not found.
    EXPECT_EQ(swAddGridPort(5, 7), 0);
    EXPECT_EQ(swAddGridPort(6, 0), 1);
    EXPECT_TRUE(uint32_t(port(5).flags) & CFG_PORT_BLOCKED);
    EXPECT_EQ(uint32_t(port(5).input), 7u);
    EXPECT_EQ(swFindGridPort(5, 7), 1);
    EXPECT_EQ(swFindGridPort(6, 0), 2);
    EXPECT_EQ(swAddGridPort(5, 0), 0);   // the row of 5 again
    EXPECT_FALSE(uint32_t(port(5).flags) & CFG_PORT_BLOCKED);
    // The find compares output and input together: the row of 5 now holds input 0, so the old pair
    // is gone.
    EXPECT_EQ(swFindGridPort(5, 7), 0);
    EXPECT_EQ((Pairs{{5, 0}, {6, 0}}), pairs());
    // Output 0 is refused, but input 0 is not: a pair with input 0 is a release. 2033 is too high
    // on either side.
    for (auto [out, in] : {std::pair{0, 1}, {2033, 1}, {1, -1}, {1, 2033}}) EXPECT_EQ(swAddGridPort(out, in), -1);
    EXPECT_EQ(swFindGridPort(0, 0), 0);
    // With the rows of 5 and 6 this makes 64 and fills the list. The refused add after it must
    // leave the port's live input alone too.
    fill(62);
    EXPECT_EQ(swAddGridPort(9, 3), -1);
    EXPECT_EQ(uint32_t(port(9).input), 0u);
    EXPECT_EQ(swAddGridPort(6, 4), 1);   // a listed output still fits
}

// A hop count is the number of matrices on the road, and 0 means no route. The pairs are the rows
// the search adds, in list order, each joining an output to an input inside one matrix.
struct RouteCase {
    const char* name;
    std::function<void()> setup;
    bool con;
    int out, in;
    int excluded;   // matrix index, 0 none
    int hops;
    Pairs pairs;
};

TEST_F(GridRouteTest, RouteSearchTable) {
    const int a = first(1), b = first(2), c = first(3), d = first(4), e = first(5);
    const RouteCase cases[] = {
        {"same matrix", [] {}, false, a + 1, a + 2, 0, 1, {{a + 1, a + 2}}},
        {"two free lines, the lower one", [&] { line(a + 11, b + 11), line(a + 10, b + 10); }, false, b + 1, a + 1, 0,
         2, {{a + 10, a + 1}, {b + 1, b + 10}}},
        {"one transit", [&] { line(a + 10, c + 10), line(c + 12, b + 12); }, false, b + 1, a + 1, 0, 3,
         {{c + 12, c + 10}, {b + 1, b + 12}, {a + 10, a + 1}}},
        {"two transits", [&] { line(a + 10, c + 10), line(c + 12, d + 12), line(d + 13, b + 13); }, false, b + 1,
         a + 1, 0, 4, {{d + 13, d + 12}, {b + 1, b + 13}, {c + 12, c + 10}, {a + 10, a + 1}}},
        {"three transits not found",
         [&] { line(a + 10, c + 10), line(c + 12, d + 12), line(d + 13, e + 13), line(e + 14, b + 14); }, false,
         b + 1, a + 1, 0, 0, {}},
        {"kind bit differs", [&] {
             line(a + 10, b + 10), line(a + 11, b + 11);
             // The mark on one end is enough: the source has no kind bit, so the lower line is
             // passed over for a + 11.
             port(a + 10).flags = uint32_t(port(a + 10).flags) | CFG_PORT_KIND;
         }, false, b + 1, a + 1, 0, 2, {{a + 11, a + 1}, {b + 1, b + 11}}},
        {"only a line of the other kind", [&] {
             line(a + 10, b + 10);
             port(a + 1).flags = uint32_t(port(a + 1).flags) | CFG_PORT_KIND;
         }, false, b + 1, a + 1, 0, 0, {}},
        {"CPU direction refuses a line in use", [&] {
             line(a + 10, b + 10), line(a + 11, b + 11);
             // The line already carries the wanted computer, and the CPU direction still goes
             // round it.
             port(a + 10).input = uint32_t(a + 1);
         }, false, b + 1, a + 1, 0, 2, {{a + 11, a + 1}, {b + 1, b + 11}}},
        {"CON direction shares it without a second pair", [&] {
             line(a + 10, b + 10), line(a + 11, b + 11);
             // Port 11 already takes port 2, so the console's own pair is the one row added, while
             // the road still counts two hops.
             port(a + 10).input = uint32_t(a + 1);
         }, true, b + 1, a + 1, 0, 2, {{b + 1, b + 10}}},
        {"CON direction refuses another source's line", [&] {
             line(a + 10, b + 10), line(a + 11, b + 11);
             port(a + 10).input = uint32_t(a + 2);
         }, true, b + 1, a + 1, 0, 2, {{a + 11, a + 1}, {b + 1, b + 11}}},
        {"excluded matrix", [&] { line(a + 10, c + 10), line(c + 12, b + 12); }, false, b + 1, a + 1, 3, 0, {}},
        {"offline target", [&] {
             line(a + 10, b + 10);
             cfgData.mat[1].flags = uint32_t(cfgData.mat[1].flags) & ~CFG_MAT_ONLINE;
         }, false, b + 1, a + 1, 0, 0, {}},
        {"disconnected transit", [&] {
             line(a + 10, c + 10), line(c + 12, b + 12);
             // mat[2] is matrix 3, the transit both lines run through, so no other road is left.
             cfgData.mat[2].flags = uint32_t(cfgData.mat[2].flags) | CFG_MAT_DISCONNECTED;
         }, false, b + 1, a + 1, 0, 0, {}},
        {"pair list full", [&] { line(a + 10, b + 10), fill(63); }, false, b + 1, a + 1, 0, 0, {}},
    };
    for (const RouteCase& k : cases) {
        SCOPED_TRACE(k.name);
        // The framework has already run SetUp for the test, so the fixture is taken down first;
        // its own TearDown then closes the last case.
        TearDown();
        SetUp();
        ext(a + 1), ext(a + 2), ext(b + 1);
        k.setup();
        // Rows that the setup itself put in, such as the 63 of the full list case, are cut off
        // below. This counts on the search appending its rows.
        const Pairs before = pairs();
        CfgMatRecord* excluded = k.excluded ? &cfgData.mat[k.excluded - 1] : nullptr;
        const int hops = k.con ? swSetGridConPort(k.out, k.in, excluded, 0) : swSetGridCpuPort(k.out, k.in, excluded, 0);
        EXPECT_EQ(hops, k.hops);
        const Pairs after = pairs();
        Pairs added(after.begin() + static_cast<long>(before.size()), after.end());
        EXPECT_EQ(added, k.pairs);
        // A failed search must not leave the console half connected, even when the list had room
        // for one of two pairs.
        if (k.hops == 0) EXPECT_EQ(uint32_t(port(k.out).input), 0u);
    }
}

// Two consoles of one matrix watching one computer of another share the line.
TEST_F(GridRouteTest, ConsolesOfOneComputerShareALineInOneOperation) {
    const int a = first(1), b = first(2);
    ext(a + 1), ext(b + 1), ext(b + 2);
    line(a + 10, b + 10), line(a + 11, b + 11);
    EXPECT_EQ(swSetGridConPort(b + 1, a + 1, nullptr, 0), 2);
    // The second console finds a + 10 already fed by a + 1 and adds just its own row, giving three
    // rows instead of four.
    EXPECT_EQ(swSetGridConPort(b + 2, a + 1, nullptr, 0), 2);
    EXPECT_EQ((Pairs{{a + 10, a + 1}, {b + 1, b + 10}, {b + 2, b + 10}}), pairs());
    // The far end counts both consoles: releasing one later in the same
    // operation keeps the line for the other.
    EXPECT_EQ(uint32_t(port(b + 10).useCount), 2u);
    EXPECT_EQ(swClearGridConPort(b + 1), 0);
    EXPECT_EQ(uint32_t(port(a + 10).input), uint32_t(a + 1));
    EXPECT_EQ(uint32_t(port(b + 2).input), uint32_t(b + 10));
    swAddGridPort(b + 1, b + 10);   // as it was, for the CPU direction below
    // The CPU direction does not take the blocked line.
    ext(b + 3);
    // With a + 10 blocked, the search moves to the second line, so the console is fed from b + 11.
    EXPECT_EQ(swSetGridCpuPort(b + 3, a + 1, nullptr, 0), 2);
    EXPECT_EQ(pairs().back(), (std::pair{b + 3, b + 11}));
}

TEST_F(GridRouteTest, ReleasesFollowTheLines) {
    const int a = first(1), b = first(2), c = first(3);
    ext(a + 1), ext(a + 3), ext(b + 1), ext(b + 2);
    line(a + 10, b + 10);
    // Writes the inputs straight into the live record, past the pair list, so the use counts must
    // be worked out afterwards. Both b + 10 and a + 1 then feed two outputs.
    auto wire = [&] {
        swClearGridPorts();
        port(a + 10).input = uint32_t(a + 1);
        port(b + 1).input = uint32_t(b + 10);
        port(b + 2).input = uint32_t(b + 10);
        port(a + 3).input = uint32_t(a + 1);
        cfgPortUpdateUse(&cfgData);
    };
    // CPU direction: the whole road back, use counts 0.
    wire();
    port(b + 2).input = 0;
    cfgPortUpdateUse(&cfgData);
    EXPECT_EQ(swClearGridCpuPort(b + 1), 0);
    EXPECT_EQ((Pairs{{b + 1, 0}, {a + 10, 0}}), pairs());
    EXPECT_EQ(uint32_t(port(b + 10).useCount), 0u);
    // Port a + 3 still takes a + 1 here, so the CPU direction sets the count to 0 and does not
    // count down from 2.
    EXPECT_EQ(uint32_t(port(a + 1).useCount), 0u);
    // CON direction: a line still feeding another console stays.
    wire();
    EXPECT_EQ(swClearGridConPort(b + 1), 0);
    EXPECT_EQ((Pairs{{b + 1, 0}}), pairs());
    EXPECT_EQ(uint32_t(port(b + 10).useCount), 1u);
    // This takes the last user off b + 10, so the release goes on across the line to a + 10 and
    // lowers a + 1 from 2 to 1.
    EXPECT_EQ(swClearGridConPort(b + 2), 0);
    EXPECT_EQ((Pairs{{b + 1, 0}, {b + 2, 0}, {a + 10, 0}}), pairs());
    EXPECT_EQ(uint32_t(port(a + 1).useCount), 1u);   // the local console keeps it
    // A whole port powered down: every output it feeds, across the line too.
    wire();
    EXPECT_EQ(swClearGridPort(0, a + 1), 0);
    // The outputs fed directly come first, then those beyond the line, and last the feeding ports
    // b + 10 and a + 1 as outputs themselves.
    EXPECT_EQ((Pairs{{a + 3, 0}, {a + 10, 0}, {b + 1, 0}, {b + 2, 0}, {b + 10, 0}, {a + 1, 0}}), pairs());
    for (int p : {a + 3, a + 10, b + 1, b + 2}) EXPECT_EQ(uint32_t(port(p).input), 0u) << p;
    // Rings of far ends end: a full list leaves the inputs as they are, and
    // three lines whose far ends go round.
    wire();
    // Now a + 10 is fed by its own far end, so the way back from b + 1 runs from b + 10 to a + 10
    // and round again. With the list full, no release can break that ring.
    port(a + 10).input = uint32_t(b + 10);
    fill(SW_GRID_PORTS_MAX);
    EXPECT_EQ(swClearGridCpuPort(b + 1), 0);
    EXPECT_EQ(swClearGridConPort(b + 1), 0);
    swClearGridPorts();
    cfgFxGridLine(&cfgData, a + 12, b + 12);
    cfgFxGridLine(&cfgData, b + 12, c + 12);
    cfgFxGridLine(&cfgData, c + 12, a + 12);
    // Coming back at all is the main check here, as the far ends lead from a + 12 to b + 12, c +
    // 12 and back.
    EXPECT_EQ(swClearGridPort(0, a + 12), 0);
}

TEST_F(GridRouteTest, SweepReleasesIdleLinesAndSendsOnlyWithFull) {
    const int a = first(1), b = first(2);
    ext(a + 1), ext(b + 1);
    line(a + 10, b + 10);
    line(a + 11, b + 11);
    // b+1 takes a line nobody feeds; a+11 feeds a line nobody takes.
    port(b + 1).input = uint32_t(b + 10);
    port(a + 11).input = uint32_t(a + 1);
    cfgPortUpdateUse(&cfgData);
    // Drops whatever the setup echoed, so the counts below belong to the sweeps alone.
    echoClearData(&gridEcho, 1);
    // The result is the number of outputs released, and the rows follow port order: 12, then 18.
    // Without full the pairs are listed but no frame goes out.
    EXPECT_EQ(swUpdateGridPorts(0), 2);
    EXPECT_EQ((Pairs{{a + 11, 0}, {b + 1, 0}}), pairs());
    EXPECT_EQ(uint32_t(port(a + 1).useCount), 0u);
    EXPECT_EQ(uint32_t(port(b + 10).useCount), 0u);
    EXPECT_EQ(gridEcho.count, 0u);
    // Nothing left to release: no frame either.
    EXPECT_EQ(swUpdateGridPorts(1), 0);
    // The second sweep also drops the rows of the first, so the list shows the latest sweep and
    // not a running total.
    EXPECT_TRUE(pairs().empty());
    EXPECT_EQ(gridEcho.count, 0u);
    // One line over both sweeps: the first cleared the input of b + 1, so the second has nothing
    // to report.
    EXPECT_EQ(logCount("swUpdateGridPorts(): PORT=" + std::to_string(b + 1) + " extender port"), 1);
}

}  // namespace
