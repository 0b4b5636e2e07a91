// The API server task over loopback: clients on 127.0.0.1 talk to the real
// taskLANAPI thread, whose hand-off reaches a stand-in for the switching task
// on the API pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CfgFixture.h"
#include "ECHO.h"
#include "LAN.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "PLOG.h"
#include "TSK.h"
#include "SWREQ.h"
#include "TestSupport.h"
#include "net/LanPeer.h"

namespace {


constexpr int64_t NOON_US = (static_cast<int64_t>(1767225600) + 12 * 3600) * 1000000;
const Bytes ACK{BIN_ACK};
const Bytes NAK{BIN_NAK};
const Bytes BUSY{BIN_BUSY};

// '( o' payload: name and password spread bit by bit over 32 bytes.
Bytes accessPayload(const std::string& name, const std::string& password) {
    Bytes p(32, 0);
    for (size_t c = 0; c < 16; ++c) {
        uint8_t n = c < name.size() ? static_cast<uint8_t>(name[c]) : 0;
        uint8_t w = c < password.size() ? static_cast<uint8_t>(password[c]) : 0;
        for (int i = 0; i < 8; ++i) {
            if (n & (1u << i)) p[8 * (c % 4) + i] |= static_cast<uint8_t>(1u << (c / 4));
            if (w & (1u << i)) p[8 * (c % 4) + i] |= static_cast<uint8_t>(1u << (4 + c / 4));
        }
    }
    return p;
}

Bytes levelFrame(int32_t level) {
    uint32_t v = static_cast<uint32_t>(level);
    return lanFrame('(', 'a', {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 24)});
}

Bytes rightsAnswer(uint32_t rights) {
    return {BIN_ESC, ')', 'o', 9, 0, static_cast<uint8_t>(rights), static_cast<uint8_t>(rights >> 8),
            static_cast<uint8_t>(rights >> 16), static_cast<uint8_t>(rights >> 24)};
}

Bytes readBack(uint8_t tag) { return lanFrame('[', 'H', {tag, 0}); }
Bytes readBackAnswer(uint8_t tag) { return lanFrame(']', 'H', {tag, 0}); }

struct LanApiTest : ::testing::Test {
    TempRoot root;
    LanApiRun api;
    LanSwitchStub stub;

    void SetUp() override {
        platClockSet(NOON_US);
        platClockScale(1.0);
        lanTestConfig();
        g_nLevel = 1;
        logCaptureStart();
        lanProbesToStub();
        ASSERT_TRUE(api.start());
        stub.start();
    }
    void TearDown() override {
        stub.halt();
        api.stop();
        logCaptureStop();
        lanProbesRestore();
        platClockScale(1.0);
    }
    // A client that the server has taken (it answered a request).
    void connect(LanClient& c) {
        ASSERT_TRUE(c.connect(api.port));
        ASSERT_TRUE(c.send(readBack(0x42)));
        ASSERT_EQ(c.answer(), readBackAnswer(0x42));
    }
    static void setOptions(uint32_t set, uint32_t clear) {
        cfgData.sys.options = (uint32_t(cfgData.sys.options) | set) & ~clear;
    }
};

// Control software reads the connection list, switches a console to a
// computer and reads the console back; the switching task sees each request
// with the connection's socket index and user.
TEST_F(LanApiTest, ClientSwitchesAndReadsBack) {
    LanClient c;
    ASSERT_TRUE(c.connect(api.port));
    ASSERT_TRUE(c.send(lanFrame('[', 'R', {}, false)));
    EXPECT_EQ(c.answer(), lanFrame(']', 'R', {3, 2, 1, 0}));
    Bytes sw = lanSwitchFrame(1001, 3001);
    ASSERT_TRUE(c.send(sw));
    EXPECT_EQ(c.answer(), ACK);
    ASSERT_TRUE(c.send(lanFrame('[', 'H', {0xB9, 0x0B})));
    EXPECT_EQ(c.answer(), lanFrame(']', 'H', {0xB9, 0x0B}));

    auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].frame, sw);
    for (const auto& r : seen) {
        EXPECT_EQ(r.channel, 0u) << "the first API record";
        EXPECT_EQ(r.user, 0u);
    }
}

// With the LAN echo option every connected client receives the echo of an
// accepted switching request, the requesting one included, after its ACK;
// without it nobody does.
TEST_F(LanApiTest, EchoGoesToEveryClientOnlyWithTheLanEchoOption) {
    for (bool echo : {true, false}) {
        SCOPED_TRACE(echo ? "LAN echo on" : "LAN echo off");
        if (echo) setOptions(CFG_OPT_LAN_ECHO, 0);
        else setOptions(0, CFG_OPT_LAN_ECHO);
        LanClient a, b;
        connect(a);
        connect(b);
        Bytes sw = lanSwitchFrame(1002, 3002);
        ASSERT_TRUE(a.send(sw));
        EXPECT_EQ(a.answer(), ACK);
        if (echo) {
            EXPECT_EQ(a.receive(sw.size(), 2000), sw);
            EXPECT_EQ(b.receive(sw.size(), 2000), sw);
        } else {
            EXPECT_TRUE(a.receiveFor(600).empty());
            EXPECT_TRUE(b.receiveFor(100).empty());
        }
    }
}

// Sixteen clients at a time: the listener closes with the sixteenth and
// opens again once one of them has left.
TEST_F(LanApiTest, SeventeenthClientIsRefusedUntilOneLeaves) {
    LanClient c[LAN_API_MAX];
    for (LanClient& x : c) connect(x);
    EXPECT_EQ(lanApiSockets.load(), LAN_API_MAX);
    EXPECT_LT(lanApiListener.load(), 0);
    LanClient late;
    EXPECT_FALSE(late.connect(api.port, 500));

    c[5].close();
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i) {
        if (late.connect(api.port, 200) && late.send(readBack(7))) served = late.answer(1000) == readBackAnswer(7);
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(served);
    EXPECT_EQ(lanApiSockets.load(), LAN_API_MAX);
}

// A client that sends nothing for 60 s is closed; one second less is not.
TEST_F(LanApiTest, IdleClientIsClosedAfterSixtySeconds) {
    LanClient c;
    connect(c);
    platClockAdvance(59LL * 1000000);
    EXPECT_FALSE(c.closedWithin(200));
    platClockAdvance(2LL * 1000000);
    EXPECT_TRUE(c.closedWithin(2000));
    EXPECT_EQ(logCount("timeout"), 1);
    // The record is freed just after its socket is closed.
    for (int i = 0; i < 100 && lanApiSockets.load() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(lanApiSockets.load(), 0);
}

// A fresh connection starts at the least level: a level-10 request is
// refused until '( a' raises the level; '( a' itself is never answered, cuts
// at 90 and never goes below the least level.
TEST_F(LanApiTest, AccessLevelStartsAtTheLeastAndIsRaisedOnRequest) {
    cfgFxUser(&cfgData, "operator", "tulip7", 0x20);
    Bytes access = lanFrame('(', 'o', accessPayload("operator", "tulip7"));
    LanClient c;
    connect(c);
    ASSERT_TRUE(c.send(access));
    EXPECT_EQ(c.answer(), NAK) << "level 1 may not ask level 10";

    struct Row {
        int32_t level;
        int32_t kept;
        Bytes answer;
    };
    const Row rows[] = {
        {10, 10, rightsAnswer(0x20)},
        {95, 90, rightsAnswer(0x20)},
        {0, 1, NAK},
        {-7, 1, NAK},
        {10, 10, rightsAnswer(0x20)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        Bytes both = levelFrame(r.level);
        both.insert(both.end(), access.begin(), access.end());
        ASSERT_TRUE(c.send(both));
        EXPECT_EQ(c.answer(), r.answer) << "the next answer is the one to '( o'";
        EXPECT_EQ(lanApiSocket[0].level, r.kept);
    }
    ASSERT_TRUE(c.send(lanFrame('(', 'o', accessPayload("operator", "tulip8"))));
    EXPECT_EQ(c.answer(), rightsAnswer(0)) << "wrong password";
    EXPECT_EQ(lanApiSocket[0].level, 10) << "asking for rights changes nothing";
}

// '[ n' and '/ n' set the user the connection's requests carry; a number
// outside 0..256 sets none.
TEST_F(LanApiTest, UserRequestSetsTheUserOfLaterRequests) {
    LanClient c;
    connect(c);
    struct Row {
        uint8_t server;
        int16_t user;
        uint32_t kept;
    };
    const Row rows[] = {{'[', 5, 5}, {'[', -1, 0}, {'/', 256, 256}, {'[', 257, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.user);
        uint16_t u = static_cast<uint16_t>(r.user);
        ASSERT_TRUE(c.send(lanFrame(r.server, 'n', {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)})));
        EXPECT_EQ(c.answer(), ACK);
        ASSERT_TRUE(c.send(lanSwitchFrame(1, 2)));
        EXPECT_EQ(c.answer(), ACK);
        EXPECT_EQ(stub.requests().back().user, r.kept);
    }
}

// While the switching task cannot take a request its row's state decides:
// starting or busy answer the busy byte at once, active or waiting hand the
// request over. Requests the LAN thread answers itself are served anyway.
TEST_F(LanApiTest, BusyByteWhileTheSwitchingTaskCannotTakeTheRequest) {
    LanClient c;
    connect(c);
    struct Row {
        int32_t state;
        Bytes answer;
    };
    const Row rows[] = {{TASK_BUSY, BUSY}, {TASK_STARTING, BUSY}, {TASK_ACTIVE, ACK}, {TASK_WAITING, ACK}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        taskData[TASK_SWITCH].state = r.state;
        size_t before = stub.requests().size();
        ASSERT_TRUE(c.send(lanSwitchFrame(1, 2)));
        EXPECT_EQ(c.answer(), r.answer);
        EXPECT_EQ(stub.requests().size(), before + (r.answer == ACK ? 1 : 0));
        ASSERT_TRUE(c.send(lanFrame('[', 'z', {}, false)));
        Bytes status = c.answer();
        ASSERT_EQ(status.size(), 25u);
        EXPECT_EQ(status[1], ']');
    }
}

// Answers of the CRC servers leave with a valid CRC-32, from the switching
// task and from the LAN thread alike; a request with a wrong CRC is refused.
TEST_F(LanApiTest, CrcServerAnswersCarryAValidCrc) {
    LanClient c;
    connect(c);
    auto crcValid = [](const Bytes& f) {
        if (f.size() < 9) return false;
        uint32_t crc = crcGet2(f.data(), static_cast<int>(f.size() - 4));
        return getLE32(f.data() + f.size() - 4) == crc;
    };
    ASSERT_TRUE(c.send(lanFrame('/', 'H', {0x21, 0x43})));
    Bytes h = c.answer();
    EXPECT_EQ(h, lanFrame('\\', 'H', {0x21, 0x43}));
    EXPECT_TRUE(crcValid(h));

    ASSERT_TRUE(c.send(lanFrame('/', 'z', {}, false)));
    Bytes z = c.answer();
    ASSERT_EQ(z.size(), 29u);
    EXPECT_EQ(z[1], '\\');
    EXPECT_TRUE(crcValid(z));

    Bytes bad = lanFrame('/', 'H', {0x21, 0x43});
    bad.back() ^= 0xFF;
    ASSERT_TRUE(c.send(bad));
    EXPECT_EQ(c.answer(), NAK);
    EXPECT_EQ(logCount("lanBinRequest(): CRC32 invalid"), 1);
}

// Two frames in one read, with noise and zero bytes before them: the first
// is answered, then the second.
TEST_F(LanApiTest, TwoFramesInOneReadAreAnsweredInOrder) {
    LanClient c;
    connect(c);
    Bytes both{0x00, 'x', 0x00};
    Bytes sw = lanSwitchFrame(1003, 3003);
    both.insert(both.end(), sw.begin(), sw.end());
    Bytes rb = readBack(9);
    both.insert(both.end(), rb.begin(), rb.end());
    ASSERT_TRUE(c.send(both));
    EXPECT_EQ(c.answer(), ACK);
    EXPECT_EQ(c.answer(), readBackAnswer(9));
    auto seen = stub.requests();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[seen.size() - 2].frame, sw);
    EXPECT_EQ(seen.back().frame, rb);
}

// Frames the parser refuses are answered NAK once, and what they carried is
// never taken for frames: the request behind them is the next one served.
TEST_F(LanApiTest, RefusedFramesAreAnsweredOnceAndTheStreamResynchronises) {
    Bytes inner = lanFrame('[', 'R', {}, false);   // must never reach the switching task
    auto stuffed = [&](Bytes head, size_t total) {
        while (head.size() + inner.size() <= total) head.insert(head.end(), inner.begin(), inner.end());
        head.resize(total, 'A');
        return head;
    };
    auto lengthHead = [](uint8_t s, uint8_t r, int length) {
        return Bytes{BIN_ESC, s, r, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    };
    Bytes stxOver{BIN_STX, 'j'};
    stxOver.resize(COM_DATA_SIZE + 40, 'A');
    stxOver.insert(stxOver.end(), inner.begin(), inner.end());
    stxOver.push_back(BIN_ETX);
    struct Row {
        const char* what;
        Bytes bytes;
        Bytes answers;
    };
    const Row rows[] = {
        {"unknown server", {BIN_ESC, 'Q', 'A'}, NAK},
        {"unknown request", {BIN_ESC, '[', '!'}, NAK},
        {"length field of 5", lengthHead('[', 'P', 5), NAK},
        {"longer than its row", stuffed(lengthHead('[', 'P', 40), 40), NAK},
        {"longer than any block", stuffed(lengthHead('[', 'D', 9000), 9000), NAK},
        {"STX frame without ETX in the block", stxOver, NAK},
    };
    LanClient c;
    connect(c);
    uint8_t tag = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        size_t before = stub.requests().size();
        Bytes all = r.bytes;
        Bytes next = readBack(tag);
        all.insert(all.end(), next.begin(), next.end());
        ASSERT_TRUE(c.send(all));
        EXPECT_EQ(c.answer(), r.answers);
        EXPECT_EQ(c.answer(), readBackAnswer(tag));
        auto seen = stub.requests();
        ASSERT_EQ(seen.size(), before + 1) << "only the read-back was handed over";
        EXPECT_EQ(seen.back().frame, next);
        ++tag;
    }
    EXPECT_EQ(logCount("lanBinRequest(): RX buffer full"), 1);
}

// The largest frames the rows allow are taken whole: 8192 bytes of a binary
// frame and of an STX frame (STX and ETX included).
TEST_F(LanApiTest, FramesAsLargeAsTheRowsAllowAreTaken) {
    LanClient c;
    connect(c);
    Bytes big = lanFrame('*', 'L', Bytes(COM_DATA_SIZE - 5, 0x33));
    ASSERT_EQ(big.size(), static_cast<size_t>(COM_DATA_SIZE));
    ASSERT_TRUE(c.send(big));
    EXPECT_EQ(c.answer(), ACK);
    EXPECT_EQ(stub.requests().back().frame, big);

    Bytes stx{BIN_STX, 'j'};
    stx.resize(COM_DATA_SIZE - 1, 'B');
    stx.push_back(BIN_ETX);
    ASSERT_TRUE(c.send(stx));
    EXPECT_EQ(c.answer(), ACK);
    EXPECT_EQ(stub.requests().back().frame, stx);
}

// A hand-off that times out answers NAK; the answer the switching task gives
// later to that token is dropped, and the next request gets its own answer.
TEST_F(LanApiTest, HandOffTimeOutAnswersNakAndTheNextRequestGetsItsOwnAnswer) {
    LanClient c;
    connect(c);
    platClockScale(20.0);   // the 9100 ms wait takes less than half a second
    stub.pause();
    ASSERT_TRUE(c.send(lanSwitchFrame(1004, 3004)));
    EXPECT_EQ(c.answer(5000), NAK);
    EXPECT_EQ(logCount("lanApiDoRequest(): SOCKET="), 2) << "time-out and the request named";
    stub.resume();
    ASSERT_TRUE(c.send(readBack(0x77)));
    EXPECT_EQ(c.answer(), readBackAnswer(0x77));
}

// A request the switching task is still running when the wait ends keeps
// its buffer: the frame behind it waits, and the answer that comes is the
// answer to that request.
TEST_F(LanApiTest, RequestStillRunningAtTheTimeOutKeepsItsBuffer) {
    LanClient c;
    connect(c);
    platClockScale(20.0);    // the 9100 ms wait ends after 455 ms
    stub.delayMs = 800;
    Bytes sw = lanSwitchFrame(1005, 3005);
    Bytes both = sw;
    Bytes next = readBack(0x55);
    both.insert(both.end(), next.begin(), next.end());
    ASSERT_TRUE(c.send(both));
    EXPECT_EQ(c.answer(5000), ACK);
    stub.delayMs = 0;
    EXPECT_EQ(c.answer(5000), readBackAnswer(0x55));
    auto seen = stub.requests();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[seen.size() - 2].frame, sw) << "the buffer was not rewritten while the request ran";
    EXPECT_EQ(seen.back().frame, next);
}

// While one connection's request is with the switching task the API task
// goes on serving the others: B's status is answered while A's switch still
// runs. Each connection's answers come in the order of its requests, and
// the hand-offs of all connections go to the switching task in the order
// they came: B's read-back, sent while A's switch ran, before the read-back
// that A had sent behind its switch.
TEST_F(LanApiTest, OtherConnectionsAreServedWhileAHandOffRuns) {
    LanClient a, b;
    connect(a);
    connect(b);
    size_t before = stub.requests().size();
    stub.delayMs = 400;
    Bytes sw = lanSwitchFrame(1006, 3006);
    Bytes both = sw;
    Bytes behind = readBack(0x31);
    both.insert(both.end(), behind.begin(), behind.end());
    ASSERT_TRUE(a.send(both));
    ASSERT_TRUE(waitUntil([] { return pdLanApiRequest.postedBuffer != 0; }, 2000));

    ASSERT_TRUE(b.send(lanFrame('[', 'z', {}, false)));
    Bytes status = b.answer(2000);
    ASSERT_EQ(status.size(), 25u);
    EXPECT_EQ(stub.requests().size(), before) << "B was answered only after A's switch had run";
    ASSERT_TRUE(b.send(readBack(0x32)));

    EXPECT_EQ(a.answer(3000), ACK);
    stub.delayMs = 0;
    EXPECT_EQ(a.answer(3000), readBackAnswer(0x31));
    EXPECT_EQ(b.answer(3000), readBackAnswer(0x32));
    auto seen = stub.requests();
    ASSERT_EQ(seen.size(), before + 3);
    EXPECT_EQ(seen[before].frame, sw);
    EXPECT_EQ(seen[before + 1].frame, readBack(0x32));
    EXPECT_EQ(seen[before + 2].frame, behind);
}

// A hand-off that times out answers NAK as before, and so does the one that
// waited behind it and then ran out of time itself; meanwhile a third
// connection is answered, and once the switching task serves again every
// connection gets its own answers.
TEST_F(LanApiTest, HandOffTimeOutsInTurnLeaveTheOtherConnectionsServed) {
    LanClient a, b, c;
    connect(a);
    connect(b);
    connect(c);
    platClockScale(20.0);   // the 9100 ms wait ends after 455 ms
    stub.pause();
    ASSERT_TRUE(a.send(lanSwitchFrame(1007, 3007)));
    ASSERT_TRUE(waitUntil([] { return pdLanApiRequest.postedBuffer != 0; }, 2000));
    ASSERT_TRUE(b.send(lanSwitchFrame(1008, 3008)));
    ASSERT_TRUE(c.send(lanFrame('[', 'z', {}, false)));
    EXPECT_EQ(c.answer(2000).size(), 25u);
    EXPECT_NE(pdLanApiRequest.postedBuffer, 0u) << "C was answered only after the hand-offs had ended";
    EXPECT_EQ(a.answer(5000), NAK);
    EXPECT_EQ(b.answer(5000), NAK);
    EXPECT_EQ(logCount("timeout for taskSWITCH"), 2);
    stub.resume();
    for (LanClient* client : {&a, &b, &c}) {
        uint8_t tag = static_cast<uint8_t>(0x60 + (client - &a));
        ASSERT_TRUE(client->send(readBack(tag)));
        EXPECT_EQ(client->answer(5000), readBackAnswer(tag));
    }
}

// A stop while a request is with the switching task waits for the task to be
// done with the connection's buffer before the connection is cleared.
TEST_F(LanApiTest, StopWaitsForTheRequestWithTheSwitchingTask) {
    LanClient a;
    connect(a);
    size_t before = stub.requests().size();
    stub.delayMs = 300;
    Bytes sw = lanSwitchFrame(1009, 3009);
    ASSERT_TRUE(a.send(sw));
    ASSERT_TRUE(waitUntil([] { return pdLanApiRequest.postedBuffer != 0; }, 2000));
    api.stop();
    auto seen = stub.requests();
    ASSERT_EQ(seen.size(), before + 1) << "the API task ended before the switching task was done";
    EXPECT_EQ(seen.back().frame, sw) << "the buffer was cleared under the switching task";
}

// A stop that comes while a request is with the switching task (a restart
// asked for by that request) still sends the request's answer, even when
// the task is slower to hand it back than the stop gives the sending.
TEST_F(LanApiTest, StopSendsTheAnswerOfTheRequestThatWasWithTheSwitchingTask) {
    LanClient a;
    connect(a);
    platClockScale(20.0);   // the sending's 2000 ms bound ends after 100 ms
    stub.delayMs = 300;     // within the 9100 ms hand-off (455 ms)
    ASSERT_TRUE(a.send(lanSwitchFrame(1010, 3010)));
    ASSERT_TRUE(waitUntil([] { return pdLanApiRequest.postedBuffer != 0; }, 2000));
    g_nRestart = 1;
    EXPECT_EQ(a.answer(3000), ACK);
    EXPECT_TRUE(a.closedWithin(3000));
}

// While the switching task is not ready nobody stays connected and nothing
// listens; once it is ready again clients are taken.
TEST_F(LanApiTest, SwitchingTaskNotReadyClosesConnectionsAndTheListener) {
    LanClient c;
    connect(c);
    taskData[TASK_SWITCH].ready = 0;
    EXPECT_TRUE(c.closedWithin(2000));
    EXPECT_EQ(logCount("taskSWITCH not ready"), 1);
    for (int i = 0; i < 100 && lanApiListener >= 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    LanClient refused;
    EXPECT_FALSE(refused.connect(api.port, 300));
    taskData[TASK_SWITCH].ready = -1;
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i) {
        LanClient again;
        if (again.connect(api.port, 200) && again.send(readBack(3))) served = again.answer(1000) == readBackAnswer(3);
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(served);
}

}  // namespace

// A read whose row carries its handler is answered in the LAN thread from
// the live configuration; the switching task never sees it.
TEST_F(LanApiTest, ReadsWithTheirHandlerAreAnsweredWithoutAHandOff) {
    binSetCallback(lanBinList, '[', 'R', swBinGetCpuConMatrix);
    LanClient c;
    ASSERT_TRUE(c.connect(api.port));
    ASSERT_TRUE(c.send(lanFrame('[', 'R', {}, false)));
    Bytes a = c.answer();
    ASSERT_GE(a.size(), 5u);
    EXPECT_EQ(a[0], BIN_ESC);
    EXPECT_EQ(a[1], ']');
    EXPECT_EQ(a[2], 'R');
    EXPECT_EQ(getLE16(a.data() + 3), a.size());
    EXPECT_TRUE(stub.requests().empty());
}
