// Matrix table lookups, the test of two matrices for switching across, and
// the grid-line table with its active and busy counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BIN.h"
#include "BINCFG.h"
#include "CFG.h"
#include "PLAT.h"
#include "UTIL.h"
#include "fixtures/CfgFixture.h"

class CfgMat : public ::testing::Test {
protected:
    void SetUp() override {
        cfgFxFactory(r);
        memset(r->mat, 0, sizeof(r->mat));
    }
    CfgRecord* r = &cfgData;
};

TEST_F(CfgMat, RowsCountOnlyWithAKnownSize) {
    constexpr uint32_t P = CFG_FLAG_USED, ON = CFG_MAT_ONLINE;
    struct Case { uint32_t flags, ports; int available, online; };
    const Case cases[] = {
        {P, 8, 1, 0},    {P, 48, 1, 0},      {P, 80, 1, 0},  {P | ON, 160, 1, 1}, {P, 288, 1, 0},
        {P, 576, 1, 0},  {P | ON, 96, 0, 1}, {P, 0, 0, 0},   {P, 16, 0, 0},       {ON, 48, 0, 0},
        {0, 576, 0, 0},
    };
    int expected = 0;
    int row = 1;
    for (const Case& c : cases) {
        cfgFxMatrix(r, row, static_cast<int>(c.ports), 1, 8, c.flags);
        EXPECT_EQ(cfgMatIsAvailable(r, row), c.available) << c.ports << " ports, flags " << std::hex << c.flags;
        EXPECT_EQ(cfgMatIsOnLine(r, row), c.online) << c.ports << " ports, flags " << std::hex << c.flags;
        expected += c.available;
        ++row;
    }
    EXPECT_EQ(cfgGetMatCount(r), expected);
    EXPECT_EQ(cfgMatIsAvailable(r, 0), 0);
    EXPECT_EQ(cfgMatIsAvailable(r, 25), 0);
    cfgFxMatrix(r, 24, 48, 1, 48);
    EXPECT_EQ(cfgGetMatCount(r), expected + 1);
}

TEST_F(CfgMat, LookupsByIndexNameAddressAndPort) {
    CfgMatRecord* one = cfgFxMatrix(r, 1, 48, 1, 48);
    CfgMatRecord* two = cfgFxMatrix(r, 2, 48, 49, 96, 0);   // not present
    one->hostIp = 0x0A000001;
    two->hostIp = 0x0A000002;
    EXPECT_EQ(cfgGetMatFromIndex(r, 2), two);
    EXPECT_EQ(cfgGetMatFromIndex(r, 0), nullptr);
    EXPECT_EQ(cfgGetMatFromIndex(r, 25), nullptr);
    EXPECT_EQ(cfgGetMatFromDevice(r, "SWITCH_02"), two);     // present or not
    EXPECT_EQ(cfgGetMatFromDevice(r, "SWITCH_2"), nullptr);
    EXPECT_EQ(cfgGetMatFromDevice(r, nullptr), nullptr);
    EXPECT_EQ(cfgGetMatFromHost(r, 0x0A000002), two);
    EXPECT_EQ(cfgGetMatIndexFromHost(r, 0x0A000001), 1);
    // Rows without an address do not answer address 0.
    EXPECT_EQ(cfgGetMatFromHost(r, 0), nullptr);
    EXPECT_EQ(cfgGetMatIndexFromHost(r, 0), 0);
    EXPECT_EQ(cfgGetMatIndexFromHost(r, 0x0A000003), 0);

    // A grid-line port without extender in the first row's range.
    cfgFxGridLine(r, 40, 60);
    EXPECT_EQ(cfgGetMatFromPort(r, 40, CFG_PORT_EXTENDER), nullptr);
    EXPECT_EQ(cfgGetMatFromPort(r, 40, CFG_PORT_GRID), one);
    EXPECT_EQ(cfgGetMatFromPort(r, 40, CFG_PORT_GRID | CFG_PORT_EXTENDER), one);
    EXPECT_EQ(cfgGetMatIndexFromPort(r, 40), 1);
    EXPECT_EQ(cfgGetMatIndexFromPort(r, 41), 1);              // no flag test
    // Rows that are not present hold no ports.
    cfgFxExt(r, CFG_FX_CON_TYPE, 60);
    EXPECT_EQ(cfgGetMatFromPort(r, 60, CFG_PORT_EXTENDER), nullptr);
    EXPECT_EQ(cfgGetMatIndexFromPort(r, 60), 0);
    two->flags = CFG_FLAG_USED;
    EXPECT_EQ(cfgGetMatFromPort(r, 60, CFG_PORT_EXTENDER), two);
    const CfgRecord* cr = r;
    EXPECT_EQ(cfgGetMatFromPort(cr, 60, CFG_PORT_EXTENDER), two);
    EXPECT_EQ(cfgGetMatIndexFromPort(r, 97), 0);
    EXPECT_EQ(cfgGetMatFromPort(r, 0, 0x6000), nullptr);
    EXPECT_EQ(cfgGetMatFromPort(r, 2033, 0x6000), nullptr);
}

TEST_F(CfgMat, SwitchingAcrossNeedsBothMatricesOnline) {
    constexpr uint32_t P = CFG_FLAG_USED, ON = CFG_MAT_ONLINE, OFF = CFG_MAT_DISCONNECTED;
    struct Case { uint32_t a, b; int can; };
    const Case cases[] = {
        {P | ON, P | ON, 1}, {P, P | ON, 0}, {ON, P | ON, 0}, {P | ON | OFF, P | ON, 0}, {P | ON, P | ON | OFF, 0},
    };
    for (const Case& c : cases) {
        CfgMatRecord* a = cfgFxMatrix(r, 1, 48, 1, 48, c.a);
        CfgMatRecord* b = cfgFxMatrix(r, 2, 48, 49, 96, c.b);
        EXPECT_EQ(cfgMatCanConnect(a, b), c.can) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(cfgMatCanConnect(b, a), c.can) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(cfgMatCanConnect(a, nullptr), 0);
        EXPECT_EQ(cfgMatCanConnect(nullptr, b), 0);
    }
}

// ---------------------------------------------------------------------------
// Grid lines: matrix 1 holds ports 1..48, matrix 2 ports 49..96; the line
// from port 40 arrives at port 60 and back.
// ---------------------------------------------------------------------------
class CfgGridLines : public CfgMat {
protected:
    static constexpr int64_t TEN_OCLOCK_US = (int64_t(1767225600) + 10 * 3600) * 1000000;
    void SetUp() override {
        CfgMat::SetUp();
        memset(glData, 0, sizeof(glData));
        platClockSet(TEN_OCLOCK_US);
        platClockScale(1e-9);   // the clock stands unless the test moves it
        r->grid.ownIndex = 1;
        cfgFxMatrix(r, 1, 48, 1, 48);
        cfgFxMatrix(r, 2, 48, 49, 96);
        cpu = cfgFxCpu(r, {5});
        cpu2 = cfgFxCpu(r, {6});
        con = cfgFxCon(r, {7});
        far1 = cfgFxCon(r, {70});
        far2 = cfgFxCon(r, {71});
        r->port[19].flags = CFG_PORT_AVAILABLE;   // port 20 carries nothing
        cfgFxGridLine(r, 40, 60);
        cfgFxGridLine(r, 60, 40);
    }
    void TearDown() override { platClockScale(1.0); }
    CfgRecord* r = &cfgData;
    int cpu = 0, cpu2 = 0, con = 0, far1 = 0, far2 = 0;

    const GridLine& line(int port) { return glData[port - 1]; }
};

TEST_F(CfgGridLines, LineWithoutInputIsActiveButNotBusy) {
    EXPECT_EQ(cfgGLUpdate(0), 2);
    const GridLine& g = line(40);
    EXPECT_EQ(g.flags, CFG_GL_ACTIVE);
    EXPECT_EQ(g.port, 40u);
    EXPECT_EQ(g.matrix, 1u);
    EXPECT_EQ(g.farPort, 60u);
    EXPECT_EQ(g.farMatrix, 2u);
    EXPECT_EQ(g.inputKind, 0u);
    EXPECT_EQ(g.time, 0u);   // the input never changed
    EXPECT_EQ(cfgGLGetActive(), 2);
    EXPECT_EQ(cfgGLGetBusy(), 0);

    // The time follows changes of the feeding port only.
    const uint32_t ten = static_cast<uint32_t>(clockMS());
    cfgFxFeed(r, 40, 5);
    cfgGLUpdate(0);
    EXPECT_EQ(g.flags, CFG_GL_ACTIVE | CFG_GL_BUSY);
    EXPECT_EQ(g.time, ten);
    platClockAdvance(5000000);
    cfgGLUpdate(0);
    EXPECT_EQ(g.time, ten);
    cfgFxFeed(r, 40, 6);
    cfgGLUpdate(40);
    EXPECT_EQ(g.time, ten + 5000);
    EXPECT_EQ(g.input, uint32_t(cpu2));
    platClockAdvance(1000000);
    cfgFxFeed(r, 40, 0);
    EXPECT_EQ(cfgGLGetInput(40, 0), 0);
    EXPECT_EQ(g.flags, CFG_GL_ACTIVE);
    EXPECT_EQ(g.time, ten + 6000);
    EXPECT_EQ(cfgGLGetBusy(), 0);
}

TEST_F(CfgGridLines, WhatFeedsTheLine) {
    struct Case { const char* what; int input; uint32_t kind; uint32_t device; int busy; };
    const Case cases[] = {
        {"computer port", 5, CFG_GL_FROM_CPU, 0, 1},
        {"console port", 7, CFG_GL_FROM_CON, 0, 1},
        {"port carrying nothing", 20, CFG_GL_FROM_OTHER, 0, 1},
        {"no port", 3000, 0, 0, 0},
        {"nothing", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        cfgFxFeed(r, 40, c.input);
        EXPECT_EQ(cfgGLUpdate(0), 2) << c.what;
        const GridLine& g = line(40);
        EXPECT_EQ(g.inputKind, c.kind) << c.what;
        EXPECT_EQ(g.inputPort, c.busy ? uint32_t(c.input) : 0u) << c.what;
        const uint32_t device = c.kind == CFG_GL_FROM_CPU ? uint32_t(cpu) : c.kind == CFG_GL_FROM_CON ? uint32_t(con) : 0u;
        EXPECT_EQ(g.input, device) << c.what;
        EXPECT_EQ((g.flags & CFG_GL_BUSY) != 0, c.busy != 0) << c.what;
        EXPECT_EQ(cfgGLGetBusy(), c.busy) << c.what;
        EXPECT_EQ(cfgGLGetActive() - cfgGLGetBusy(), 2 - c.busy) << c.what << " (free lines)";
    }
}

TEST_F(CfgGridLines, FarEndFeedingTwoPorts) {
    cfgFxFeed(r, 40, 5);
    cfgFxFeed(r, 70, 60);
    cfgFxFeed(r, 71, 60);
    cfgFxFeed(r, 7, 60);   // matrix 1: not on the far side
    cfgGLUpdate(0);
    EXPECT_EQ(line(40).outputCount, 2u);
    EXPECT_EQ(line(40).outputPort, 0u);
    EXPECT_EQ(line(40).output, 0u);
    cfgFxFeed(r, 71, 0);
    EXPECT_EQ(cfgGLGetOutput(40, 0), 1);
    EXPECT_EQ(line(40).outputPort, 70u);
    EXPECT_EQ(line(40).output, uint32_t(far1));
    cfgFxFeed(r, 70, 0);
    EXPECT_EQ(cfgGLGetOutput(40, 0), 0);
    EXPECT_EQ(line(40).outputPort, 0u);
}

TEST_F(CfgGridLines, SignalOverSeveralLines) {
    // The computer at port 5 crosses three lines to the console at port 71:
    // port 45 sends it over to port 65, port 50 sends that on over to port
    // 30, and port 40 sends that over to port 60, which feeds port 71.
    cfgFxGridLine(r, 45, 65);
    cfgFxGridLine(r, 65, 45);
    cfgFxGridLine(r, 50, 30);
    cfgFxGridLine(r, 30, 50);
    cfgFxFeed(r, 45, 5);
    cfgFxFeed(r, 50, 65);
    cfgFxFeed(r, 40, 30);
    cfgFxFeed(r, 71, 60);
    // Refreshed alone, port 40 reaches one line back; the entry of the line
    // before that has never been refreshed.
    EXPECT_EQ(cfgGLUpdate(40), 1);
    EXPECT_EQ(line(40).flags & CFG_GL_BUSY, CFG_GL_BUSY);
    EXPECT_EQ(line(40).inputPort, 0u);
    // In port order port 45's entry is refreshed after port 40's, so its
    // input reaches port 40 with the next pass.
    EXPECT_EQ(cfgGLUpdate(0), 6);
    EXPECT_EQ(line(45).inputPort, 5u);
    EXPECT_EQ(line(50).inputPort, 5u);
    EXPECT_EQ(line(40).inputPort, 0u);
    EXPECT_EQ(cfgGLUpdate(0), 6);
    EXPECT_EQ(line(40).inputKind, CFG_GL_FROM_CPU);
    EXPECT_EQ(line(40).inputPort, 5u);
    EXPECT_EQ(line(40).input, uint32_t(cpu));
    EXPECT_EQ(cfgGLGetBusy(), 3);
    // Forward, port 45's line reaches the console over the lines after it.
    EXPECT_EQ(line(45).outputCount, 1u);
    EXPECT_EQ(line(45).outputPort, 71u);
    EXPECT_EQ(line(45).output, uint32_t(far2));
    EXPECT_EQ(line(40).outputPort, 71u);
    EXPECT_EQ(line(30).outputCount, 0u);
    // Depth 2 is refused and changes nothing.
    EXPECT_EQ(cfgGLGetInput(40, 2), 0);
    EXPECT_EQ(cfgGLGetOutput(40, 2), 0);
    EXPECT_EQ(line(40).outputPort, 71u);
    EXPECT_EQ(line(40).inputPort, 5u);
}

TEST_F(CfgGridLines, DamagedPortAndMatrixRecordsStayInsideTheTables) {
    // The feeding line's far end is no port.
    cfgFxGridLine(r, 45, 5000);
    cfgFxFeed(r, 40, 45);
    cfgGLUpdate(0);
    EXPECT_EQ(line(40).flags, CFG_GL_ACTIVE);
    EXPECT_EQ(line(40).inputPort, 0u);
    EXPECT_EQ(cfgGLGetInput(40, 0), 0);
    // A far matrix whose range runs past the port table.
    r->mat[1].firstPort = 0;
    r->mat[1].lastPort = 0xFFFFFFFF;
    cfgFxFeed(r, 70, 60);
    cfgFxFeed(r, 2032, 60);
    r->port[2031].flags = CFG_PORT_AVAILABLE;
    cfgGLRemove(40);
    EXPECT_EQ(cfgGLUpdate(40), 1);
    EXPECT_EQ(line(40).farMatrix, 2u);
    EXPECT_EQ(line(40).outputCount, 2u);
    EXPECT_EQ(cfgGLGetInput(0, 0), 0);
    EXPECT_EQ(cfgGLGetOutput(2033, 0), 0);
}

TEST_F(CfgGridLines, EntriesFollowThePortTable) {
    EXPECT_EQ(cfgGLUpdate(0), 2);
    r->port[59].flags &= ~CFG_PORT_GRID;   // port 60 is no grid line any more
    EXPECT_EQ(cfgGLUpdate(0), 1);
    EXPECT_EQ(line(60).flags, 0u);
    EXPECT_EQ(line(60).port, 0u);
    cfgFxGridLine(r, 60, 40);
    EXPECT_EQ(cfgGLUpdate(60), 1);
    EXPECT_EQ(line(60).flags, CFG_GL_ACTIVE);
    r->port[39].flags &= ~CFG_PORT_GRID;
    EXPECT_EQ(cfgGLUpdate(40), 1);
    EXPECT_EQ(line(40).flags, 0u);
    EXPECT_EQ(cfgGLGetActive(), 1);
    EXPECT_EQ(cfgGLUpdate(2033), 0);
    EXPECT_EQ(cfgGLUpdate(-1), 0);
    EXPECT_EQ(cfgGLCreate(0), 0);
    EXPECT_EQ(cfgGLRemove(2033), 0);
    EXPECT_EQ(cfgGLCreate(100), 1);   // an entry made by hand lives until the next update
    EXPECT_EQ(cfgGLGetActive(), 2);
    cfgGLUpdate(0);
    EXPECT_EQ(cfgGLGetActive(), 1);
}

TEST_F(CfgGridLines, TwoTasksRebuildingAtOnce) {
    const int farCpu = cfgFxCpu(r, {80});
    cfgFxGridLine(r, 65, 45);
    cfgFxGridLine(r, 45, 65);
    cfgFxFeed(r, 65, 80);
    cfgFxFeed(r, 40, 45);
    cfgFxFeed(r, 71, 60);
    auto rebuild = [] {
        int wrong = 0;
        for (int i = 0; i < 200; ++i) wrong += cfgGLUpdate(0) != 4;
        return wrong;
    };
    int wrongA = 0, wrongB = 0;
    std::thread a([&] { wrongA = rebuild(); });
    std::thread b([&] { wrongB = rebuild(); });
    a.join();
    b.join();
    EXPECT_EQ(wrongA + wrongB, 0);
    EXPECT_EQ(line(40).inputPort, 80u);
    EXPECT_EQ(line(40).input, uint32_t(farCpu));
    EXPECT_EQ(line(40).output, uint32_t(far2));
    EXPECT_EQ(cfgGLGetBusy(), 2);
}

// A line fed over another line whose far end is no grid-line port: the far
// end has no entry to fill, so the table keeps no entry for it and the
// counts are those of the grid lines alone.
TEST_F(CfgGridLines, FeedingLineWhoseFarEndIsNoGridLine) {
    cfgFxGridLine(r, 45, 65);   // port 65 is not marked as a grid line
    cfgFxFeed(r, 65, 80);
    cfgFxFeed(r, 40, 45);
    cfgFxFeed(r, 60, 5);
    EXPECT_EQ(cfgGLUpdate(0), 3);
    EXPECT_EQ(line(65).flags, 0u);
    EXPECT_EQ(line(65).port, 0u);
    EXPECT_EQ(line(40).flags, CFG_GL_ACTIVE);   // nothing known feeds it
    EXPECT_EQ(line(40).inputPort, 0u);
    EXPECT_EQ(cfgGLGetActive(), 3);
    EXPECT_EQ(cfgGLGetBusy(), 1);
    EXPECT_EQ(cfgGLUpdate(0), 3);   // also on the next pass
    EXPECT_EQ(cfgGLGetActive(), 3);
    // An entry with a stray busy bit but no active bit is no line.
    glData[99].flags = CFG_GL_BUSY;
    int active = -1, busy = -1;
    EXPECT_EQ(cfgGLGetCounts(&active, &busy), 0);
    EXPECT_EQ(active, 3);
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(cfgGLGetBusy(), 1);
}

// The status request reports active, busy and free lines while other tasks
// change the table: each of them takes its line out and brings it back
// (active and busy again) with a refresh of that port alone. Each answer is one reading of the
// table, so busy never exceeds active and free never comes out below zero.
TEST_F(CfgGridLines, StatusCountsWhileOtherTasksChangeTheTable) {
    cfgFxFeed(r, 60, 7);
    cfgFxFeed(r, 40, 5);
    for (int i = 0; i < 8; ++i) {
        cfgFxGridLine(r, 41 + i, 61 + i);
        cfgFxFeed(r, 41 + i, 5);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> others;
    for (int p = 41; p <= 46; ++p)
        others.emplace_back([&stop, p] {
            volatile int pause = 0;
            while (!stop) {
                cfgGLRemove(p);
                for (int k = 0; k < 200; ++k) pause = pause + 1;
                cfgGLUpdate(p);
                for (int k = 0; k < 200; ++k) pause = pause + 1;
            }
        });
    static BinRequestBuffer rb;
    int asked = 0;
    std::string wrong;
    for (; asked < 4000 && wrong.empty(); ++asked) {
        memset(&rb, 0, sizeof(rb));
        rb.request.data[0] = BIN_ESC;
        rb.request.data[1] = '[';
        rb.request.data[2] = 'z';
        rb.request.count = 3;
        binGetStatus(&rb);
        const uint32_t active = getLE32(rb.answer.data + 13);
        const uint32_t busy = getLE32(rb.answer.data + 17);
        const uint32_t freeLines = getLE32(rb.answer.data + 21);
        if (busy > active || freeLines != active - busy || active > 10)
            wrong = std::to_string(active) + " active, " + std::to_string(busy) + " busy, " +
                    std::to_string(freeLines) + " free";
    }
    stop = true;
    for (std::thread& t : others) t.join();
    EXPECT_EQ(wrong, "") << "answer " << asked;
}
