// The grid frames on a simulated 48-port matrix in the test process: the
// pair list '*R' as a member applies it and as the master sends and applies
// it, the wait of a member's grid requests, and the rule that a frame's
// source field is where it came from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CFG.h"
#include "ECHO.h"
#include "GRID.h"
#include "LAN.h"
#include "MAIN.h"
#include "MOD.h"
#include "PLAT.h"
#include "SWIOREQ.h"
#include "SWITCH.h"
#include "switch/SwConnectFixture.h"
#include "TestSupport.h"

namespace {

using Pairs = std::vector<std::pair<int, int>>;

// '*R' with the pairs; count and length as given where a case forges them.
BinRequestBuffer portsFrame(const Pairs& pairs, int count = -1, int length = -1) {
    BinRequestBuffer rb{};
    uint8_t* f = rb.request.data;
    int n = static_cast<int>(pairs.size());
    f[0] = 0x1B;
    f[1] = '*';
    f[2] = 'R';
    putLE16(f + 3, static_cast<uint16_t>(length >= 0 ? length : 7 + 4 * n));
    putLE16(f + 5, static_cast<uint16_t>(count >= 0 ? count : n));
    for (int i = 0; i < n; ++i) {
        putLE16(f + 7 + 4 * i, static_cast<uint16_t>(pairs[i].first));
        putLE16(f + 9 + 4 * i, static_cast<uint16_t>(pairs[i].second));
    }
    rb.request.count = length >= 0 ? length : 7 + 4 * n;
    return rb;
}

// A member (or the master) of a grid whose own range is the 48 ports of
// this matrix; ports 49 and up belong to other matrices.
class GridPortsTest : public SwConnectFixture {
protected:
    EchoBuffer echo{};
    bool echoRegistered = false;

    void SetUp() override {
        SwConnectFixture::SetUp();
        if (HasFatalFailure()) return;
        cfgData.grid.ownIndex = 1u;
        cfgData.grid.own.firstPort = 1u;
        cfgData.grid.own.lastPort = 48u;
        cfgData.grid.own.flags = 0u;
        memset(gridPorts, 0, sizeof(gridPorts));
    }
    void TearDown() override {
        if (echoRegistered) echoRemoveBuffer(&echo);
        modMyStatusClear(SW_STATUS_SERVICE);
        cfgData.grid.ownIndex = 0u;
        cfgData.grid.own.flags = 0u;
        memset(gridPorts, 0, sizeof(gridPorts));
        SwConnectFixture::TearDown();
    }
    static void preset(int output, int input) { cfgData.port[output - 1].input = static_cast<uint32_t>(input); }
    void master() { cfgData.grid.own.flags = SW_GRID_MASTER; }
    // A member's connection echo on the master, holding used bytes already.
    void memberEcho(int used) {
        echo.flags = ECHO_ON | ECHO_GRID;
        ASSERT_EQ(echoAddBuffer(&echo), 0);
        echoRegistered = true;
        std::lock_guard<std::mutex> lock(echoEchoListMutex);
        echo.count = static_cast<uint32_t>(used);
        echo.writePos = static_cast<uint32_t>(used);
    }
};

struct MemberCase {
    const char* name;
    bool master;
    bool service;
    Pairs preset;                 // records latched before the frame
    Pairs pairs;                  // the frame
    int count, length;            // forged head fields (-1: as the pairs give)
    int result;
    Pairs after;                  // port, input of record and crosspoint afterwards
    const char* log;              // a line that must be logged, or nullptr
};

const MemberCase memberCases[] = {
    {"OwnPairsAreSet", false, false, {}, {{5, 1}, {6, 2}}, -1, -1, 0, {{5, 1}, {6, 2}}, "swBinSetGridPort(): PORTS=2"},
    {"ForeignOutputIsSkipped", false, false, {}, {{60, 1}, {7, 3}}, -1, -1, 0, {{7, 3}}, nullptr},
    {"ForeignInputIsRefusedTheOthersApplied", false, false, {{8, 2}}, {{8, 70}, {9, 4}}, -1, -1, 4, {{8, 2}, {9, 4}},
     "swBinSetGridPort(): OUT=8 IN=70 invalid InPort"},
    {"AllOffSwitchesOffTheOwnRange", false, false, {{10, 1}, {11, 2}}, {{0, 0}}, -1, -1, 0, {{10, 0}, {11, 0}}, nullptr},
    {"ServiceModeChangesNothing", false, true, {{12, 3}}, {{5, 1}, {0, 0}}, -1, -1, -1, {{5, 0}, {12, 3}}, nullptr},
    {"CountBeyondTheLengthIsRefused", false, false, {}, {{5, 1}}, 2, -1, 0, {{5, 0}}, "invalid count"},
    {"CountZeroIsRefused", false, false, {{12, 3}}, {}, 0, 11, 0, {{12, 3}}, "invalid count"},
    {"CountAbove64IsRefused", false, false, {}, {{5, 1}}, 65, -1, 0, {{5, 0}}, "invalid count"},
    {"TheMasterIgnoresIt", true, false, {{12, 3}}, {{5, 1}, {0, 0}}, -1, -1, 0, {{5, 0}, {12, 3}}, nullptr},
};

class GridMemberPortsTest : public GridPortsTest, public ::testing::WithParamInterface<MemberCase> {};

TEST_P(GridMemberPortsTest, AppliesThePairsOfItsOwnRange) {
    const MemberCase& c = GetParam();
    for (const auto& [out, in] : c.preset) preset(out, in);
    latchRecords();
    cfgData.port[59].input = 0u;
    if (c.master) master();
    if (c.service) modMyStatusSet(SW_STATUS_SERVICE);
    BinRequestBuffer rb = portsFrame(c.pairs, c.count, c.length);
    EXPECT_EQ(swBinSetGridPort(&rb), c.result);
    EXPECT_EQ(rb.answer.count, -1);   // never answered
    for (const auto& [out, in] : c.after) {
        EXPECT_EQ(input(out), in) << "record of " << out;
        EXPECT_EQ(latched(out), in) << "crosspoint of " << out;
    }
    EXPECT_EQ(uint32_t(cfgData.port[59].input), 0u);   // another matrix's output
    EXPECT_TRUE(recordsUnlikeCrosspoint().empty());
    if (c.log != nullptr) EXPECT_GE(log->count(c.log), 1) << c.log;
}

INSTANTIATE_TEST_SUITE_P(Cases, GridMemberPortsTest, ::testing::ValuesIn(memberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridPortsTest, AppliedPairsLosePendingMarkAndAreNotEchoed) {
    cfgData.port[4].flags |= CFG_PORT_RELEASE;
    memberEcho(0);
    BinRequestBuffer rb = portsFrame({{5, 1}});
    ASSERT_EQ(swDoRequest(swBinList, &rb), 1);
    EXPECT_EQ(input(5), 1);
    EXPECT_EQ(uint32_t(cfgData.port[4].flags) & CFG_PORT_RELEASE, 0u);
    EXPECT_EQ(echoStatus.load(), 0);   // the lock is given back
}

// All off on the master switches off its own range as the members do; the
// rows of the pair list, stale by then, are not set again.
TEST_F(GridPortsTest, MasterAllOffSwitchesOffItsRangeAndSkipsStalePairs) {
    master();
    preset(12, 3);
    latchRecords();
    cfgData.port[59].input = 7u;
    gridPorts[0] = {5, 1};
    memberEcho(0);
    EXPECT_EQ(swRequestSetGridPort(1), 0);
    EXPECT_EQ(latched(5), 0);
    EXPECT_EQ(input(5), 0);
    EXPECT_EQ(latched(12), 0);
    EXPECT_EQ(input(12), 0);
    EXPECT_EQ(uint32_t(cfgData.port[59].input), 0u);
    // One '*R' with the pair (0, 0) went to the member.
    const uint8_t want[] = {0x1B, '*', 'R', 11, 0, 1, 0, 0, 0, 0, 0};
    ASSERT_EQ(echo.count, sizeof(want));
    EXPECT_EQ(memcmp(echo.data + echo.readPos, want, sizeof(want)), 0);
}

TEST_F(GridPortsTest, MasterSendsTheListAndRecordsEveryPair) {
    master();
    preset(8, 2);
    latchRecords();
    gridPorts[0] = {5, 1};
    gridPorts[1] = {8, 70};
    gridPorts[2] = {60, 2};
    gridPorts[3] = {0, 9};   // ends the list
    gridPorts[4] = {6, 3};
    memberEcho(0);
    EXPECT_EQ(swRequestSetGridPort(0), 4);
    EXPECT_EQ(latched(5), 1);
    EXPECT_EQ(input(8), 2);
    EXPECT_EQ(latched(6), 0);
    EXPECT_EQ(uint32_t(cfgData.port[59].input), 2u);
    EXPECT_EQ(log->count("swRequestSetGridPort(): INT OUT=8 IN=70 invalid InPort"), 1);
    const uint8_t want[] = {0x1B, '*', 'R', 19, 0, 3, 0, 5, 0, 1, 0, 8, 0, 70, 0, 60, 0, 2, 0};
    ASSERT_EQ(echo.count, sizeof(want));
    EXPECT_EQ(memcmp(echo.data + echo.readPos, want, sizeof(want)), 0);
}

TEST_F(GridPortsTest, MasterSendsNothingForAnEmptyListOrAFullEcho) {
    master();
    memberEcho(0);
    EXPECT_EQ(swRequestSetGridPort(0), 0);
    EXPECT_EQ(echo.count, 0u);
    echoRemoveBuffer(&echo);
    echoRegistered = false;
    memberEcho(ECHO_GRID_LIMIT - 10);
    gridPorts[0] = {5, 1};
    EXPECT_EQ(swRequestSetGridPort(0), 2);
    EXPECT_EQ(latched(5), 0);
    EXPECT_EQ(input(5), 0);
    EXPECT_EQ(echo.count, uint32_t(ECHO_GRID_LIMIT - 10));
    EXPECT_EQ(log->count("swRequestSetGridPort(): echo buffer full"), 1);
}

// No member connection at all: nothing to refuse for room, the pairs apply.
TEST_F(GridPortsTest, MasterWithoutMembersAppliesTheList) {
    master();
    gridPorts[0] = {5, 1};
    EXPECT_EQ(swRequestSetGridPort(0), 0);
    EXPECT_EQ(latched(5), 1);
    EXPECT_EQ(log->count("echo buffer full"), 0);
}

// ---------------------------------------------------------------------------
// The wait of a member's requests.
// ---------------------------------------------------------------------------
class GridWaitTest : public ::testing::Test {
protected:
    TempRoot root;
    uint32_t traceMask = 0;
    void SetUp() override {
        traceMask = cfgData.sys.traceMask;
        cfgData.sys.traceMask = 0xFFu;
        logCaptureStart();
        platClockScale(10.0);
    }
    void TearDown() override {
        platClockScale(1.0);
        logCaptureStop();
        cfgData.sys.traceMask = traceMask;
        cfgData.grid.own.flags = 0u;
        cfgData.grid.own.reqTime = 0u;
        swGridStatus = 0;
        g_nRestart = 0;
    }
};

TEST_F(GridWaitTest, EndsAtItsTimeOutWithTheBitsName) {
    struct Case {
        uint32_t bit;
        const char* line;
    } cases[] = {{MAT_SETCON, "swDoGridRequest(): timeout (MAT_SETCON)"},
                 {MAT_GETMASTER, "swDoGridRequest(): timeout (MAT_GETMASTER)"},
                 {SW_GRID_SETRCPU, "swDoGridRequest(): timeout "}};
    for (const Case& c : cases) {
        logCaptureStart();
        cfgData.grid.own.flags = c.bit;
        cfgData.grid.own.reqTime = static_cast<uint32_t>(clockMS());
        EXPECT_EQ(swDoGridRequest(c.bit, 300), 4) << c.line;
        EXPECT_EQ(logCount(c.line), 1) << c.line;
        EXPECT_EQ(logCount("swDoGridRequest(): timeout ("), c.bit == SW_GRID_SETRCPU ? 0 : 1) << c.line;
        EXPECT_NE(cfgData.grid.own.flags & c.bit, 0u);   // the caller clears it
    }
}

TEST_F(GridWaitTest, AnActivityTimeAheadOfTheClockStartsAnew) {
    // Stored before midnight, read after it: the wait runs from now and ends.
    cfgData.grid.own.flags = MAT_SETCPU;
    cfgData.grid.own.reqTime = static_cast<uint32_t>(clockMS() + 3600000);
    EXPECT_EQ(swDoGridRequest(MAT_SETCPU, 300), 4);
    EXPECT_LE(static_cast<int>(uint32_t(cfgData.grid.own.reqTime)), clockMS());
}

TEST_F(GridWaitTest, EndsAtOnceWhenClearRestartingOrStopping) {
    cfgData.grid.own.flags = 0u;
    EXPECT_EQ(swDoGridRequest(MAT_SETCON, 100000), 0);
    cfgData.grid.own.flags = MAT_SETCON;
    cfgData.grid.own.reqTime = static_cast<uint32_t>(clockMS());
    swGridStatus = 6;
    EXPECT_EQ(swDoGridRequest(MAT_SETCON, 100000), 4);
    swGridStatus = 5;
    g_nRestart = 1;
    EXPECT_EQ(swDoGridRequest(MAT_SETCON, 100000), 4);
    EXPECT_EQ(logCount("swDoGridRequest(): timeout"), 0);
}

// ---------------------------------------------------------------------------
// Where a frame came from.
// ---------------------------------------------------------------------------
TEST(GridSourceTest, TheSourceFieldMustBeThePeerOfItsSocket) {
    constexpr uint32_t peer = 0x0300000A;    // 10.0.0.3
    constexpr uint32_t other = 0x0400000A;   // 10.0.0.4
    LanSocket& g = lanGridSocket[3];
    putLE32(reinterpret_cast<uint8_t*>(&g.peer.sin_addr.s_addr), peer);
    putLE32(reinterpret_cast<uint8_t*>(&lanBcastSocket.peer.sin_addr.s_addr), other);
    auto fill = [](BinRequestBuffer& rb, uint32_t channel, uint32_t source, int length) {
        memset(&rb.request, 0, sizeof(rb.request));
        rb.channel = channel;
        uint8_t* f = rb.request.data;
        f[0] = 0x1B;
        f[1] = '*';
        f[2] = 'G';
        putLE16(f + 3, static_cast<uint16_t>(length));
        putLE32(f + 5, source);
        rb.request.count = length;
    };
    BinRequestBuffer local{};
    struct Case {
        BinRequestBuffer* rb;
        uint32_t channel, source;
        int length, valid, connection;
    } cases[] = {
        {&g.request, 3, peer, 13, 1, 3},
        {&g.request, 3, other, 13, 0, 3},          // forged source
        {&g.request, 3, peer, 9, 0, 3},            // no room for a source
        {&g.request, 4, peer, 13, 0, -1},          // the buffer is not that connection's
        {&lanBcastSocket.request, uint32_t(-1), other, 13, 1, -1},   // the datagram's sender
        {&lanBcastSocket.request, uint32_t(-1), peer, 13, 0, -1},
        {&local, 3, peer, 13, 0, -1},              // from no socket
    };
    for (const Case& c : cases) {
        fill(*c.rb, c.channel, c.source, c.length);
        EXPECT_EQ(swGridSourceValid(c.rb), c.valid) << c.channel << " " << c.source << " " << c.length;
        EXPECT_EQ(swGridFrameConnection(c.rb), c.connection);
    }
    memset(&g.peer, 0, sizeof(g.peer));
    memset(&g.request, 0, sizeof(g.request));
    memset(&lanBcastSocket.peer, 0, sizeof(lanBcastSocket.peer));
    memset(&lanBcastSocket.request, 0, sizeof(lanBcastSocket.request));
}

// The start enables the grid rows step by step; the running rows are all of
// them and the switching servers of the LAN table.
TEST(GridRowsTest, EnablesRowsStepByStep) {
    binDisableRequest(swBinList, '*', BIN_ALL);
    binDisableRequest(lanBinList, '*', BIN_ALL);
    for (int server : {'[', ']', '/', '\\'}) binDisableRequest(lanBinList, server, BIN_ALL);
    const uint8_t frameF[] = {0x1B, '*', 'F', 25, 0};
    const uint8_t frameR[] = {0x1B, '*', 'R', 11, 0};
    swGridEnableRows("CS");
    EXPECT_EQ(binCheckRequest(lanBinList, frameF, 0), 0);
    swGridEnableRows("F");
    EXPECT_EQ(binCheckRequest(lanBinList, frameF, 0), 1);
    EXPECT_EQ(binCheckRequest(swBinList, frameF, 0), 1);
    EXPECT_EQ(binCheckRequest(swBinList, frameR, 0), 0);
    swGridEnableRunning();
    EXPECT_EQ(binCheckRequest(swBinList, frameR, 0), 1);
    EXPECT_NE(binGetServer(lanBinList, '[', 'B')->flags & BIN_ENABLED, 0u);
    binDisableRequest(swBinList, BIN_ALL, BIN_ALL);
    binDisableRequest(lanBinList, BIN_ALL, BIN_ALL);
}

}  // namespace
