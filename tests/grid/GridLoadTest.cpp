// The configuration and module-list download between a grid master and a
// member, in the test process.
//
// The master's handlers and the member's handlers run through swBinList on
// the request buffers of real grid connection records (the master's record
// of the member, the member's record 0 of its master), each side's grid
// state put in place before its turn; the member's whole download runs over
// a TCP connection of taskLANGRID to a stand-in master on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CfgFixture.h"
#include "ECHO.h"
#include "GRID.h"
#include "GridLoadPeer.h"
#include "GridMembers.h"
#include "LAN.h"
#include "LanTaskState.h"
#include "Loopback.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SWITCH.h"
#include "TSK.h"
#include "TestSupport.h"
#include "net/LanPeer.h"

namespace {

constexpr uint32_t IP_M = 0x0200000A;   // 10.0.0.2, the master
constexpr uint32_t IP_B = 0x0300000A;   // 10.0.0.3, the member MAT_02
constexpr uint32_t IP_C = 0x0400000A;   // 10.0.0.4, a stranger
constexpr uint32_t IP_ALL = 0xFFFFFFFF;

class GridLoadTest : public ::testing::Test {
protected:
    TempRoot root;
    GridLoadSides sides;

    void SetUp() override {
        logCaptureStart();
        sides.setUp();
    }
    void TearDown() override {
        sides.tearDown();
        logCaptureStop();
    }
    CfgMatRecord& memberRecord() { return cfgData.mat[1]; }
};

// The master's first chunk starts at 764 or at the first non-zero word
// after it, carries at most 8128 bytes and the bytes of the live record.
TEST_F(GridLoadTest, FirstChunkStartsAtTheFirstNonZeroWord) {
    struct Case {
        const char* name;
        int zeroUpTo;   // the area is cleared below this offset
        int first;
    } cases[] = {{"AtTheCpuTable", 0, 764}, {"PastEmptyRecords", 54012 + 304 * 5 + 8, 54012 + 304 * 5 + 8}};
    for (const Case& c : cases) {
        sides.master();
        memset(reinterpret_cast<uint8_t*>(&cfgData) + 764, 0x5A, 60000);
        if (c.zeroUpTo > 0) memset(reinterpret_cast<uint8_t*>(&cfgData) + 764, 0, static_cast<size_t>(c.zeroUpTo - 764));
        GridChunk f = sides.parse(sides.askConfig(IP_B, "MAT_02"));
        ASSERT_EQ(f.code, 'F') << c.name;
        EXPECT_EQ(f.offset, c.first) << c.name;
        EXPECT_EQ(f.count, 8128) << c.name;
        EXPECT_EQ(f.sequence, 1u) << c.name;
        EXPECT_EQ(f.destination, IP_B) << c.name;
        EXPECT_EQ(memcmp(f.data.data(), reinterpret_cast<uint8_t*>(&cfgData) + c.first, 8128), 0) << c.name;
        EXPECT_EQ(uint32_t(memberRecord().reqOffset), uint32_t(c.first + 8128)) << c.name;
        sides.tearDown();
        sides.setUp();
    }
}

// Zero words are skipped at the front of a chunk; an area that is zero to
// its end is closed by one chunk of the last word.
TEST_F(GridLoadTest, AnAllZeroTailIsSentAsOneLastWord) {
    sides.master();
    uint8_t* live = reinterpret_cast<uint8_t*>(&cfgData);
    constexpr int mat = 706300, rem = 707740;
    memset(live + 764, 0, mat - 764);
    memset(live + rem, 0, 785244 - rem);
    memset(live + 764, 0x11, 100);
    GridChunk first = sides.parse(sides.askConfig(IP_B, "MAT_02"));
    EXPECT_EQ(first.offset, 764);
    GridChunk second = sides.parse(sides.askNext(IP_B, 8));
    EXPECT_EQ(second.offset, mat);   // the matrix table, past the empty records
    GridChunk last = sides.parse(sides.askNext(IP_B, 8));
    EXPECT_EQ(last.offset, 785240);
    EXPECT_EQ(last.count, 4);
    EXPECT_EQ(last.sequence, 3u);
    EXPECT_EQ(uint32_t(memberRecord().flags) & SW_GRID_KIND_CONFIG, 0u);
    EXPECT_EQ(logCount("swHandleGetGridConfig(): request done"), 1);
    // The transfer has ended: a further '*D' is refused.
    EXPECT_TRUE(sides.askNext(IP_B, 8).empty());
    EXPECT_EQ(logCount("swBinGetGridNext(): request 0008 not active"), 1);
}

// Who gets the configuration: only the member its record names, over its
// own grid connection.
TEST_F(GridLoadTest, ConfigurationIsServedOnlyToTheMemberItsRecordNames) {
    struct Case {
        const char* name;
        uint32_t recordFlags, recordHost;
        uint32_t peer, source, destination;
        bool datagram;
        bool otherHead;
        const char* device;
        bool served;
        const char* log;
    } cases[] = {
        {"Member", CFG_FLAG_USED, 0, IP_B, IP_B, IP_M, false, false, "MAT_02", true, nullptr},
        {"ToTheBroadcastAddress", CFG_FLAG_USED, 0, IP_B, IP_B, IP_ALL, false, false, "MAT_02", true, nullptr},
        {"ForgedSource", CFG_FLAG_USED, 0, IP_C, IP_B, IP_M, false, false, "MAT_02", false, nullptr},
        {"OverADatagram", CFG_FLAG_USED, 0, IP_B, IP_B, IP_M, true, false, "MAT_02", false, nullptr},
        {"OtherHeader", CFG_FLAG_USED, 0, IP_B, IP_B, IP_M, false, true, "MAT_02", false, nullptr},
        {"UnknownDevice", CFG_FLAG_USED, 0, IP_B, IP_B, IP_M, false, false, "MAT_09", false,
         "swBinGetGridConfig(): MAT=10.0.0.3 not found"},
        {"TheMastersOwnRecord", CFG_FLAG_USED, 0, IP_B, IP_B, IP_M, false, false, "MAT_01", false,
         "swBinGetGridConfig(): MAT=10.0.0.3 not found"},
        {"OnlineUnderAnotherAddress", CFG_FLAG_USED | CFG_MAT_ONLINE, IP_C, IP_B, IP_B, IP_M, false, false, "MAT_02",
         false, "swBinGetGridConfig(): MAT=10.0.0.3 DEV=MAT_02 belongs to 10.0.0.4"},
        {"OfflineUnderAnotherAddress", CFG_FLAG_USED, IP_C, IP_B, IP_B, IP_M, false, false, "MAT_02", false,
         "swBinGetGridConfig(): MAT=10.0.0.3 DEV=MAT_02 belongs to 10.0.0.4"},
        {"OnlineUnderItsOwnAddress", CFG_FLAG_USED | CFG_MAT_ONLINE, IP_B, IP_B, IP_B, IP_M, false, false, "MAT_02",
         true, nullptr},
    };
    for (const Case& c : cases) {
        sides.master();
        memberRecord().flags = c.recordFlags;
        memberRecord().hostIp = c.recordHost;
        GridAsk ask{'E', c.peer, c.source, c.destination, c.datagram};
        ask.device = c.device;
        ask.otherHead = c.otherHead;
        std::vector<uint8_t> answer = sides.ask(ask);
        EXPECT_EQ(!answer.empty(), c.served) << c.name;
        if (c.served) {
            EXPECT_EQ(uint32_t(memberRecord().hostIp), IP_B) << c.name;
            EXPECT_EQ(lanGridSocket[GridLoadSides::kMemberConnection].level, 99) << c.name;
        } else {
            EXPECT_EQ(uint32_t(memberRecord().flags), c.recordFlags) << c.name;
            EXPECT_EQ(uint32_t(memberRecord().hostIp), c.recordHost) << c.name;
            EXPECT_EQ(lanGridSocket[GridLoadSides::kMemberConnection].level, 0) << c.name;
        }
        if (c.log != nullptr) EXPECT_EQ(logCount(c.log), 1) << c.name;
        sides.tearDown();
        logCaptureStart();
        sides.setUp();
    }
}

// A member back before the master dropped it keeps its record: its '*E'
// clears the disconnected mark, so the 30 s removal does not follow.
TEST_F(GridLoadTest, AReturningMemberLosesItsDisconnectedMark) {
    sides.master();
    memberRecord().flags = CFG_FLAG_USED | CFG_MAT_DISCONNECTED;
    memberRecord().reqTime = 1234u;
    ASSERT_FALSE(sides.askConfig(IP_B, "MAT_02").empty());
    EXPECT_EQ(uint32_t(memberRecord().flags), CFG_FLAG_USED | SW_GRID_KIND_CONFIG);
}

// The module list and the next chunks go to the address the configuration
// transfer learned; the kind of a '*D' must be running.
TEST_F(GridLoadTest, ModuleListAndNextChunksFollowTheLearnedAddress) {
    sides.master();
    for (int slot = 1; slot < MOD_LIST_SIZE; ++slot) modList[slot].kind = static_cast<uint32_t>(slot);
    ASSERT_FALSE(sides.askConfig(IP_B, "MAT_02").empty());
    GridAsk stranger{'G', IP_C, IP_C, IP_M, false};
    EXPECT_TRUE(sides.ask(stranger).empty());
    EXPECT_EQ(logCount("swBinGetGridModule(): MAT=10.0.0.4 not found"), 1);
    GridChunk h = sides.parse(sides.ask(GridAsk{'G', IP_B, IP_B, IP_M, false}));
    ASSERT_EQ(h.code, 'H');
    EXPECT_EQ(h.offset, 44);
    EXPECT_EQ(h.count, 8128);
    EXPECT_EQ(memcmp(h.data.data(), reinterpret_cast<uint8_t*>(modList) + 44, 8128), 0);
    // Both transfers run: a '*D' of either kind gets the next configuration chunk.
    GridChunk next = sides.parse(sides.askNext(IP_B, 16));
    EXPECT_EQ(next.code, 'F');
    EXPECT_EQ(next.sequence, 2u);
    EXPECT_TRUE(sides.askNext(IP_B, 3).empty());
    EXPECT_EQ(logCount("swBinGetGridNext(): request 0003 invalid"), 1);
    GridAsk strangerNext{'D', IP_C, IP_C, IP_M, false};
    strangerNext.kind = 8;
    EXPECT_TRUE(sides.ask(strangerNext).empty());
    EXPECT_EQ(logCount("swBinGetGridNext(): MAT=10.0.0.4 not found"), 1);
}

// While the member loads, the master's echo to it is blocked: from the
// first configuration chunk to the last module chunk.
TEST_F(GridLoadTest, EchoToTheMemberIsBlockedUntilItsModuleListIsDone) {
    sides.master();
    GridLoadSides::fillAreas();
    EchoBuffer& echo = lanGridSocket[GridLoadSides::kMemberConnection].echo;
    GridDownload d = sides.download();
    EXPECT_EQ(d.configChunks, 97);
    EXPECT_EQ(d.moduleChunks, 2);
    EXPECT_TRUE(d.echoBlockedAfterConfig);
    EXPECT_EQ(echo.flags & ECHO_BLOCKED, 0u);
}

// The whole download through both sides' handlers: the member's targets
// hold the master's areas, the member's grid state is closed. (The matrix
// table changes while it goes: the member's record follows its transfer.)
TEST_F(GridLoadTest, MemberTakesTheWholeConfigurationAndModuleList) {
    sides.master();
    GridLoadSides::fillAreas();
    GridDownload d = sides.download();
    EXPECT_EQ(d.configChunks, 97);
    EXPECT_EQ(d.moduleChunks, 2);
    const uint8_t* got = reinterpret_cast<const uint8_t*>(&cfgTemp);
    const uint8_t* want = reinterpret_cast<const uint8_t*>(&cfgData);
    EXPECT_EQ(memcmp(got + 764, want + 764, 706300 - 764), 0);
    EXPECT_EQ(memcmp(got + 707740, want + 707740, 785244 - 707740), 0);
    EXPECT_EQ(memcmp(got + 706300, want + 706300, sizeof(CfgMatRecord)), 0);   // the master's own row
    EXPECT_EQ(memcmp(reinterpret_cast<uint8_t*>(modTemp) + 44, reinterpret_cast<uint8_t*>(modList) + 44, 11220 - 44), 0);
    EXPECT_EQ(d.memberState & (MAT_GETCONFIG | MAT_GETMODULE), 0u);
    EXPECT_EQ(d.memberSequence, 0u);
    EXPECT_EQ(d.memberOffset, 0u);
}

// The member takes a chunk only from its master's connection, addressed to
// itself, in sequence and inside the area; a chunk that lies outside or
// lies about its count stores nothing and ends the try.
TEST_F(GridLoadTest, MemberTakesOnlyValidChunksInSequence) {
    struct Case {
        const char* name;
        int connection;
        uint32_t source, destination, sequence;
        int offset, count, length;   // length -1: count + 25
        bool taken, ends;
    } cases[] = {
        {"Valid", 0, IP_M, IP_B, 1, 764, 64, -1, true, false},
        {"LaterOffset", 0, IP_M, IP_B, 1, 1000, 64, -1, true, false},
        {"TheLastWord", 0, IP_M, IP_B, 1, 785240, 4, -1, true, true},
        {"BroadcastDestination", 0, IP_M, IP_ALL, 1, 764, 64, -1, false, false},
        {"ForgedSource", 0, IP_C, IP_B, 1, 764, 64, -1, false, false},
        {"OtherConnection", 1, IP_M, IP_B, 1, 764, 64, -1, false, false},
        {"WrongSequence", 0, IP_M, IP_B, 2, 764, 64, -1, false, false},
        {"BeyondTheArea", 0, IP_M, IP_B, 1, 785240, 8, -1, false, true},
        {"BeforeTheOffsetWord", 0, IP_M, IP_B, 1, 700, 64, -1, false, true},
        {"CountUnlikeTheLength", 0, IP_M, IP_B, 1, 764, 64, 64 + 21, false, true},
        {"CountZero", 0, IP_M, IP_B, 1, 764, 0, -1, false, true},
        {"CountAbove8128", 0, IP_M, IP_B, 1, 764, 8132, -1, false, true},
    };
    for (const Case& c : cases) {
        sides.member(MAT_GETCONFIG, 1, 764);
        memset(&cfgTemp, 0, sizeof(cfgTemp));
        GridChunkOut out{'F', c.connection, c.source, c.destination, c.sequence, c.offset, c.count, c.length};
        std::vector<uint8_t> answer = sides.chunk(out);
        const uint8_t* stored = reinterpret_cast<const uint8_t*>(&cfgTemp);
        bool storedAny = c.offset + 4 <= int(sizeof(cfgTemp)) && stored[c.offset] == 0xC3;
        EXPECT_EQ(storedAny, c.taken) << c.name;
        bool running = (cfgData.grid.own.flags & MAT_GETCONFIG) != 0;
        if (c.taken && !c.ends) {
            // Answered with '*D' of kind 8, sequence and offset words moved on.
            ASSERT_EQ(answer.size(), 17u) << c.name;
            EXPECT_EQ(answer[2], 'D');
            EXPECT_EQ(getLE32(answer.data() + 5), IP_B);
            EXPECT_EQ(getLE32(answer.data() + 9), IP_M);
            EXPECT_EQ(getLE32(answer.data() + 13), 8u);
            EXPECT_EQ(uint32_t(cfgData.grid.own.reqCount), 2u) << c.name;
            EXPECT_EQ(uint32_t(cfgData.grid.own.reqOffset), uint32_t(c.offset + c.count)) << c.name;
            EXPECT_TRUE(running) << c.name;
        } else {
            EXPECT_TRUE(answer.empty()) << c.name;
            EXPECT_EQ(running, !c.ends) << c.name;
        }
        if (!c.taken && c.ends) EXPECT_EQ(logCount("invalid chunk"), 1) << c.name;
        sides.tearDown();
        logCaptureStart();
        sides.setUp();
    }
}

TEST_F(GridLoadTest, ARepeatedChunkIsTakenOnce) {
    sides.member(MAT_GETMODULE, 1, 44);
    GridChunkOut out{'H', 0, IP_M, IP_B, 1, 44, 128, -1};
    EXPECT_EQ(sides.chunk(out).size(), 17u);
    EXPECT_TRUE(sides.chunk(out).empty());
    EXPECT_EQ(uint32_t(cfgData.grid.own.reqCount), 2u);
    EXPECT_EQ(uint32_t(cfgData.grid.own.reqOffset), 172u);
}

// ---------------------------------------------------------------------------
// The member's download over its connection to a stand-in master.
// ---------------------------------------------------------------------------
class GridLoadLinkTest : public ::testing::Test {
protected:
    TempRoot root;
    bool started = false;
    int listener = -1;

    void SetUp() override {
        lanTestConfig();
        lanTaskState();
        ASSERT_EQ(platSetPortOffset(lanFreePortOffset()), 0);
        logCaptureStart();
        platClockScale(10.0);
        lanSwitchRowIdle();
        cfgData.grid.ownIndex = 2u;
        cfgData.grid.own.flags = 0u;
        ipHost = IP_B;
        listener = loopbackListener(platPort(LAN_PORT_GRID), 4);
        ASSERT_GE(listener, 0);
        ASSERT_EQ(taskCreate(TASK_LANGRID), 0);
        started = true;
        ASSERT_TRUE(waitUntil([] { return taskData[TASK_LANGRID].ready != 0; }, 5000));
        // Opened by taskLANGRID's hand-offs; served here as taskSWITCH would.
        ipGridMaster = 0x0100007F;
        swGridStatus = 2;
    }
    void TearDown() override {
        if (started) {
            g_nRestart = 6;
            pthread_join(taskData[TASK_LANGRID].thread, nullptr);
            g_nRestart = 0;
        }
        if (listener >= 0) close(listener);
        platClockScale(1.0);
        logCaptureStop();
        lanSwitchRowStopped();
        binDisableRequest(swBinList, BIN_ALL, BIN_ALL);
        cfgData.grid.ownIndex = 0u;
        cfgData.grid.own.flags = 0u;
        ipGridMaster = 0;
        ipHost = 0;
        swGridStatus = 0;
        lanStatus = 0;
    }

    // The stand-in accepts the member's connection; the connection's event
    // is taken as the switching task takes it, and the member's grid echo
    // is on by the time the download starts.
    void connect(StandInMaster& master) {
        master.start();
        ASSERT_TRUE(waitUntil([] { return (lanStatus.load() & LAN_STATUS_GRID_CONNECTED) != 0; }, 5000));
        auto serve = [](BinRequestBuffer* b, void*) { swDoRequest(swBinList, b); };
        ASSERT_TRUE(waitUntil([&] { return pipeServeWait(&pdLanGridRequest, 100, serve, nullptr, -1) == 1; }, 5000));
        ASSERT_TRUE(waitUntil([] { return (lanGridSocket[0].echo.flags & ECHO_ON) != 0; }, 5000));
        memset(&cfgTemp, 0, sizeof(cfgTemp));
        cfgPointer = &cfgTemp;
    }
    void expectLoaded() {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(&cfgTemp);
        EXPECT_EQ(t[764], 0xA5);
        EXPECT_EQ(t[764 + 63], 0xA5);
        EXPECT_EQ(t[764 + 64], 0);
        EXPECT_EQ(t[785243], 0xA5);
        EXPECT_EQ(t[785236], 0);   // a chunk beyond the area stored nothing
        EXPECT_EQ(cfgData.grid.own.flags & MAT_GETCONFIG, 0u);
        EXPECT_EQ(logCount("swRequestGetGridConfig(): request done"), 1);
        EXPECT_EQ(swGridStatus, 3);
    }
};

// Two chunks, the first and then the last word of the area, complete the
// download over the connection to the master.
TEST_F(GridLoadLinkTest, DownloadsOverTheMastersConnection) {
    StandInMaster master(listener, 0x0100007F, IP_B);
    connect(master);
    if (HasFatalFailure()) return;
    EXPECT_EQ(swRequestGetGridConfig(), 0);
    master.halt();
    EXPECT_EQ(master.asks(), 1);
    EXPECT_EQ(master.nexts(), 1);
    expectLoaded();
}

// A chunk beyond the area ends the first try at once; the second try, 2 s
// later, starts again from the beginning.
TEST_F(GridLoadLinkTest, ABadChunkEndsTheTryAndTheNextTryStartsAfresh) {
    StandInMaster master(listener, 0x0100007F, IP_B);
    master.badFirstTry = true;
    connect(master);
    if (HasFatalFailure()) return;
    EXPECT_EQ(swRequestGetGridConfig(), 0);
    master.halt();
    EXPECT_EQ(master.asks(), 2);
    EXPECT_EQ(master.nexts(), 2);
    EXPECT_EQ(logCount("swBinSetGridConfig(): MAT=127.0.0.1 OFS=785236 CNT=16 invalid chunk"), 1);
    EXPECT_EQ(logCount("swDoGridRequest(): timeout"), 0);
    expectLoaded();
}

TEST_F(GridLoadLinkTest, NoTryWithoutTheMastersConnection) {
    close(listener);
    listener = -1;
    swGridStatus = 1;
    EXPECT_EQ(swRequestGetGridConfig(), 4);
    EXPECT_EQ(logCount("requesting config data"), 0);
}

// ---------------------------------------------------------------------------
// A running grid in namespaces: the member has downloaded from the master;
// a peer in the hub that names the member's record, under its own address
// or the member's, gets no chunk, and no grid echo reaches it.
// ---------------------------------------------------------------------------
TEST(GridLoadNetTest, AForgerInTheHubGetsNoConfiguration) {
    GridMembers grid;
    GridMemberOptions options;
    options.members = 2;
    if (!grid.up(options)) GTEST_SKIP() << grid.why;
    ASSERT_TRUE(grid.startAll());
    ASSERT_TRUE(grid.fw(2).waitFor("swGridRefreshData(): ... refresh done", 40000)) << grid.outputs();
    const uint32_t hub = 0x01004D0A, member = GridMembers::addressWord(2), master = GridMembers::addressWord(1);
    struct Case {
        const char* name;
        uint32_t source;
        const char* log;
    } cases[] = {
        {"ItsOwnAddress", hub, "swBinGetGridConfig(): MAT=10.77.0.1 DEV=MAT_02 belongs to 10.77.0.3"},
        {"TheMembersAddress", member, nullptr},
    };
    for (const Case& c : cases) {
        int fd = grid.connect(1, LAN_PORT_GRID);
        ASSERT_GE(fd, 0) << c.name;
        std::vector<uint8_t> payload(124, 0);
        memcpy(payload.data(), "MAT_02", 6);
        // The header as the firmware's configuration files carry it.
        memcpy(payload.data() + 20, &cfgHead, sizeof(CfgHeader));
        std::vector<uint8_t> ask = GridMembers::gridFrame('E', c.source, master, payload);
        ASSERT_EQ(send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size())) << c.name;
        std::vector<uint8_t> got = gridReceiveFrame(fd, 1500);
        EXPECT_TRUE(got.empty()) << c.name << ": " << got.size() << " bytes, " << (got.size() > 2 ? char(got[2]) : 0);
        close(fd);
        if (c.log != nullptr) EXPECT_TRUE(grid.fw(1).waitFor(c.log, 5000)) << grid.output(1);
    }
    // Nor does the grid echo reach the peer: it is no member.
    int fd = grid.connect(1, LAN_PORT_GRID);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> got = gridReceiveFrame(fd, 3000);
    EXPECT_TRUE(got.empty()) << got.size() << " bytes, " << (got.size() > 2 ? char(got[2]) : 0);
    close(fd);
}

}  // namespace
