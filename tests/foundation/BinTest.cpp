// The binary request protocol: the tables and their search, the access
// check, and the receive parser and dispatch driven over a pseudo-terminal
// by a test peer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "BIN.h"
#include "COM.h"
#include "LAN.h"
#include "LDAP.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "STX.h"
#include "SerialPeer.h"
#include "UART.h"

namespace {

int tableRows(const BinListEntry* t) {
    int n = 0;
    while (t[n].server != 0) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Tables, search and wildcards
// ---------------------------------------------------------------------------

int handlerA(BinRequestBuffer*) { return 0; }
int handlerB(BinRequestBuffer*) { return 0; }

BinListEntry chainedList[] = {
    {'[', 'A', 3, handlerB, 0, 0},
    {'[', 'Y', 9, handlerB, 0, 0},
    {'*', 'A', 9, nullptr, 0, 0},
    binEnd(),
};
BinListEntry firstList[] = {
    {'[', 'A', 3, nullptr, 1, 0},
    {'[', 'B', 7, handlerA, 0, 0},
    {'[', 'B', 9, handlerB, 1, 0},    // a second row of the same key is never found
    {'(', 'A', 13, handlerA, 0, 0},
    binEnd(chainedList),
};

TEST(BinTableTest, SearchFollowsTheChainAndTheFirstRowWins) {
    EXPECT_EQ(binGetList(nullptr), binList);
    EXPECT_EQ(binGetNextList(firstList), chainedList);
    EXPECT_EQ(binGetNextList(chainedList), nullptr);
    EXPECT_EQ(binGetServer(firstList, '[', 'B'), &firstList[1]);
    EXPECT_EQ(binGetServer(firstList, '[', 'Y'), &chainedList[1]);
    EXPECT_EQ(binGetServer(firstList, '[', 'Q'), nullptr);
    EXPECT_EQ(binIsServer(firstList, '*'), &chainedList[2]);
    EXPECT_EQ(binIsServer(firstList, '<'), nullptr);
    // A row without handler lets the handler search go on in the chain.
    EXPECT_EQ(binGetCallback(firstList, '[', 'A'), handlerB);
    EXPECT_EQ(binGetCallback(firstList, '[', 'B'), handlerA);
    EXPECT_EQ(binGetCallback(firstList, '*', 'A'), nullptr);
    // Setting a handler works on the one table given.
    EXPECT_EQ(binSetCallback(firstList, '[', 'Y', handlerA), -1);
    EXPECT_EQ(binSetCallback(firstList, '(', 'A', handlerB), 3);
    EXPECT_EQ(firstList[3].handler, handlerB);
    EXPECT_EQ(binServerWithCRC(binGetServer(nullptr, '/', 'z')), 1);
    EXPECT_EQ(binServerWithCRC(binGetServer(nullptr, '[', 'z')), 0);
    EXPECT_EQ(binIsBinOrStx(0x1B), 1);
    EXPECT_EQ(binIsBinOrStx(0x02), 2);
    EXPECT_EQ(binIsBinOrStx('A'), 0);
}

TEST(BinTableTest, EnableDisableAndLockWildcards) {
    // Every row of the given table, none of the chained one.
    EXPECT_EQ(binEnableRequest(firstList, 255, 255), -1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(firstList[i].flags & BIN_ENABLED, BIN_ENABLED) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(chainedList[i].flags, 0u) << i;
    EXPECT_EQ(binDisableRequest(firstList, '[', 255), -1);
    EXPECT_EQ(firstList[0].flags | firstList[1].flags | firstList[2].flags, 0u);
    EXPECT_EQ(firstList[3].flags, BIN_ENABLED);
    // Server 255 with a request matches nothing.
    EXPECT_EQ(binEnableRequest(firstList, 255, 'A'), -1);
    EXPECT_EQ(firstList[0].flags, 0u);
    // An exact key changes its first row only.
    EXPECT_EQ(binEnableRequest(firstList, '[', 'B'), 1);
    EXPECT_EQ(firstList[1].flags, BIN_ENABLED);
    EXPECT_EQ(firstList[2].flags, 0u);
    EXPECT_EQ(binEnableRequest(firstList, '[', 'Y'), -1);   // only in the chained table
    EXPECT_EQ(binEnableRequest(binList, '(', 'A'), 0);
    binDisableRequest(binList, '(', 'A');

    EXPECT_EQ(binLockIORequest(firstList, '[', 'B'), 1);
    EXPECT_EQ(firstList[1].flags, BIN_ENABLED | BIN_IO_LOCK);
    EXPECT_EQ(binIsUnlockedIORequest(firstList, '[', 'A', 3), 1);
    EXPECT_EQ(binIsUnlockedIORequest(firstList, '[', 'Q', 3), 0);
    EXPECT_EQ(binUnlockIORequest(firstList, 255, 255), -1);
    EXPECT_EQ(binIsUnlockedIORequest(firstList, '[', 'B', 3), 1);
    EXPECT_EQ(firstList[1].flags, BIN_ENABLED);
    binDisableRequest(firstList, 255, 255);
}

TEST(BinTableTest, TablesOfTheChannels) {
    EXPECT_EQ(tableRows(binList), 274);
    EXPECT_EQ(tableRows(lanBinList), 278);
    EXPECT_EQ(tableRows(uartBinList), 277);
    EXPECT_EQ(tableRows(ldapBinList), 4);
    for (BinListEntry* t : {binList, lanBinList, uartBinList, ldapBinList}) {
        EXPECT_EQ(binGetNextList(t), nullptr);
        for (int i = 0; t[i].server != 0; ++i) EXPECT_EQ(t[i].flags, 0u) << t[i].server << t[i].request;
    }
    struct Row {
        BinListEntry* table;
        char server, request;
        int size, level;
    };
    const Row rows[] = {
        {binList, '/', 'z', 3, 0},     {binList, '/', 'Q', 2055, 1},  {binList, '[', 'Q', 4103, 1},
        {binList, ')', 'p', 8073, 99}, {binList, '[', 'k', 7, 99},    {binList, '*', 'L', 8192, 0},
        {binList, '<', 'C', 8192, 10}, {lanBinList, '[', 'm', 7, 1},  {uartBinList, '[', 'm', 7, 0},
        {lanBinList, '(', 'B', 8189, 10}, {uartBinList, '(', 'B', 8189, 99}, {uartBinList, ']', 'g', 6153, 1},
        {lanBinList, '(', 'k', 8181, 99}, {ldapBinList, '{', 'N', 41, 99}, {ldapBinList, '{', 'O', 3, 99},
    };
    for (const Row& r : rows) {
        const BinListEntry* row = binGetServer(r.table, r.server, r.request);
        ASSERT_NE(row, nullptr) << r.server << r.request;
        EXPECT_EQ(row->size, r.size) << r.server << r.request;
        EXPECT_EQ(row->level, r.level) << r.server << r.request;
    }
    EXPECT_EQ(binGetServer(uartBinList, '(', 'k'), nullptr);
    EXPECT_EQ(binGetServer(binList, '(', 'b'), nullptr);
}

TEST(BinTableTest, RangeChecksAndByteHelpers) {
    struct Case {
        int answer;
        int16_t first, count;
        int size;
        int get, set;
    };
    const Case cases[] = {
        {100, 0, 1, 10, 1, 1},   {100, 9, 1, 10, 1, 1},  {100, 0, 10, 10, 1, 1}, {100, 5, 6, 10, 0, 0},
        {100, -1, 2, 10, 0, 0},  {100, 10, 1, 10, 0, 0}, {100, 0, 0, 10, 0, 0},  {100, 3, -1, 10, 0, 0},
        {8192, 0, 1, 10, 1, 1},  {8193, 0, 1, 10, 0, 1}, {100, 32767, 1, 32767, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << " " << c.first << " " << c.count << " " << c.size);
        EXPECT_EQ(binCheckGet(c.answer, c.first, c.count, c.size), c.get);
        EXPECT_EQ(binCheckSet(c.first, c.count, c.size), c.set);
    }
    uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t b[8] = {};
    binCopy(b, a, 8);
    EXPECT_EQ(binCompare(a, b, 8), 0);
    b[7] = 0;
    EXPECT_EQ(binCompare(a, b, 8), 1);
    EXPECT_EQ(binCompare(a, b, 7), 0);
    binClear(a, 4);
    EXPECT_EQ(a[3], 0);
    EXPECT_EQ(a[4], 5);
    // Front to back: an overlapping copy forwards repeats the first byte.
    uint8_t r[6] = {9, 1, 2, 3, 4, 5};
    binCopy(r + 1, r, 5);
    for (uint8_t v : r) EXPECT_EQ(v, 9);
}

// ---------------------------------------------------------------------------
// Access check
// ---------------------------------------------------------------------------

BinListEntry levelList[] = {
    {'[', 'a', 7, nullptr, 0, BIN_ENABLED},  {'[', 'b', 7, nullptr, 1, BIN_ENABLED},
    {'[', 'c', 7, nullptr, 10, BIN_ENABLED}, {'[', 'd', 7, nullptr, 99, BIN_ENABLED},
    {'[', 'e', 7, nullptr, 0, 0},
    binEnd(),
};

TEST(BinAccessTest, LevelsOfRowsAgainstConnections) {
    LogCapture log;
    struct Case {
        char request;
        int32_t level;
        int allowed;
        bool violation;
    };
    const Case cases[] = {
        {'a', 0, 1, false},  {'a', 99, 1, false}, {'b', 0, 0, false},  {'b', 1, 1, false},
        {'c', 1, 0, false},  {'c', 10, 1, false}, {'c', 90, 1, false}, {'d', 10, 0, true},
        {'d', 90, 0, true},  {'d', 98, 0, true},  {'d', 99, 1, false}, {'e', 99, 0, false},
        {'x', 99, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.request << " at " << c.level);
        log.clear();
        uint8_t frame[7] = {0x1B, '[', static_cast<uint8_t>(c.request), 7, 0, 0, 0};
        EXPECT_EQ(binCheckRequest(levelList, frame, c.level), c.allowed);
        std::string text = std::string("binCheckRequest(): request ESC [ ") + c.request + " access violation";
        EXPECT_EQ(log.contains(text), c.violation);
        if (!c.violation) {
            EXPECT_FALSE(log.contains("binCheckRequest"));
        }
    }
    EXPECT_EQ(binCheckRequest(levelList, nullptr, 99), 0);
    // A frame without ESC goes to the STX check.
    uint8_t stx[3] = {0x02, 'B', 0x03};
    EXPECT_EQ(binCheckRequest(levelList, stx, 10), 1);
    EXPECT_EQ(binCheckRequest(levelList, stx, 1), 0);
}

// ---------------------------------------------------------------------------
// Receive parser and dispatch over a pseudo-terminal
// ---------------------------------------------------------------------------

std::mutex seenMutex;
std::vector<Bytes> seen;          // frames the handlers were given

void remember(const BinRequestBuffer* rb) {
    std::lock_guard<std::mutex> lock(seenMutex);
    seen.emplace_back(rb->request.data, rb->request.data + rb->request.count);
}

// Answers ACK.
int ackHandler(BinRequestBuffer* rb) {
    remember(rb);
    comFill8U(&rb->answer, BIN_ACK);
    return 0;
}
// Answers ']' or '\' with the request's payload reversed.
int echoHandler(BinRequestBuffer* rb) {
    remember(rb);
    const uint8_t* f = rb->request.data;
    int n = rb->request.count;
    uint8_t server = f[1] == '/' ? '\\' : ']';
    comFill8U(&rb->answer, 0x1B);
    comFill8U(&rb->answer, server);
    comFill8U(&rb->answer, f[2]);
    comFill16U(&rb->answer, static_cast<uint16_t>(n));
    for (int i = n - 1; i >= 5; --i) comFill8U(&rb->answer, f[i]);
    return 0;
}
int silentHandler(BinRequestBuffer* rb) {
    remember(rb);
    rb->answer.count = -1;
    return 0;
}

BinListEntry wireList[] = {
    {'[', 'B', 7, echoHandler, 0, BIN_ENABLED},
    {'/', 'B', 7, echoHandler, 0, BIN_ENABLED},
    {'/', 'z', 3, ackHandler, 0, BIN_ENABLED},
    {'[', 'z', 3, ackHandler, 0, BIN_ENABLED},
    {'<', 'C', 8192, ackHandler, 10, BIN_ENABLED},
    {'[', 'S', 6153, ackHandler, 1, BIN_ENABLED},
    {'[', 'k', 7, ackHandler, 99, BIN_ENABLED},
    {'[', 'n', 7, silentHandler, 0, BIN_ENABLED},
    {'[', 'o', 13, ackHandler, 0, 0},
    {'[', 'p', 7, nullptr, 0, BIN_ENABLED},
    binEnd(),
};

class BinWireTest : public SerialFixture {
protected:
    SerialPeer* peer = nullptr;
    ChannelServer* server = nullptr;
    void SetUp() override {
        SerialFixture::SetUp();
        ASSERT_EQ(comOpen(&comExtUart, B115200), 0);
        peer = new SerialPeer(SIM_SERIAL_S0);
        server = new ChannelServer(&comExtUart, wireList, 10);
        {
            std::lock_guard<std::mutex> lock(seenMutex);
            seen.clear();
        }
    }
    void TearDown() override {
        delete server;
        delete peer;
        SerialFixture::TearDown();
    }
    // Sends a frame and collects the answer.
    Bytes ask(const Bytes& frame, size_t answerBytes = 1) {
        return peer->ask(frame, answerBytes);
    }
    size_t seenCount() {
        std::lock_guard<std::mutex> lock(seenMutex);
        return seen.size();
    }
    Bytes lastSeen() {
        std::lock_guard<std::mutex> lock(seenMutex);
        return seen.empty() ? Bytes{} : seen.back();
    }
};

TEST_F(BinWireTest, FramesAndCrcFramesAreParsedAndAnswered) {
    server->start();
    Bytes frame = binFrame('[', 'B', {1, 2});
    EXPECT_EQ(ask(frame, 7), binFrameWithLength(']', 'B', 7, {2, 1}));
    EXPECT_EQ(lastSeen(), frame);

    // A '/' frame: checked by its CRC, which the request buffer does not
    // hold; the answer carries its own.
    Bytes crcFrame = binFrame('/', 'B', {0x1B, 0x02});
    ASSERT_EQ(crcFrame.size(), 11u);
    EXPECT_EQ(ask(crcFrame, 11), binFrame('\\', 'B', {0x02, 0x1B}));
    EXPECT_EQ(lastSeen(), Bytes(crcFrame.begin(), crcFrame.begin() + 7));

    // Fixed three-byte requests, with and without CRC.
    EXPECT_EQ(ask(binFrame('/', 'z', {}, false)), Bytes{BIN_ACK});
    EXPECT_EQ(lastSeen(), (Bytes{0x1B, '/', 'z'}));
    EXPECT_EQ(ask(binFrame('[', 'z', {}, false)), Bytes{BIN_ACK});

    // Bytes outside a frame are dropped; two frames in one write are both
    // answered.
    Bytes two = {'x', 'y'};
    Bytes z = binFrame('[', 'z', {}, false);
    two.insert(two.end(), z.begin(), z.end());
    two.insert(two.end(), z.begin(), z.end());
    EXPECT_EQ(ask(two, 2), (Bytes{BIN_ACK, BIN_ACK}));

    // The largest frame a row allows, in one run.
    Bytes big(8192 - 5, 0x1B);
    EXPECT_EQ(ask(binFrame('<', 'C', big)), Bytes{BIN_ACK});
    EXPECT_EQ(lastSeen().size(), 8192u);

    // A handler that sends nothing.
    EXPECT_TRUE(ask(binFrame('[', 'n', {0, 0})).empty());
    EXPECT_EQ(seenCount(), 8u);
}

TEST_F(BinWireTest, RefusedFramesGetNakAndTheNextFrameIsAnswered) {
    server->start();
    struct Case {
        const char* what;
        Bytes frame;
        const char* logText;
    };
    Bytes badCrc = binFrame('/', 'B', {1, 2});
    badCrc.back() ^= 0x40;
    const Case cases[] = {
        {"bad CRC", badCrc, "binRequest(): CRC32 invalid SRV=2F REQ=42"},
        {"length 5", binFrameWithLength('[', 'B', 5, {}), "binRequest(): illegal size SRV=5B REQ=42"},
        {"length 2", binFrameWithLength('[', 'B', 2, {}), "binRequest(): illegal size SRV=5B REQ=42"},
        {"over the row", binFrameWithLength('[', 'B', 8, {0, 0, 0}), "binRequest(): illegal size SRV=5B REQ=42"},
        {"over the block", binFrameWithLength('<', 'C', 9000, Bytes(100, 0)),
         "binRequest(): illegal size SRV=3C REQ=43"},
        {"unknown server", {0x1B, '!', 'A'}, "binRequest(): unknown server SRV=21"},
        {"unknown request", {0x1B, '[', '#'}, "binRequest(): unknown request SRV=5B REQ=23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->clear();
        EXPECT_EQ(ask(c.frame), Bytes{BIN_NAK});
        EXPECT_TRUE(log->contains(c.logText));
        EXPECT_EQ(ask(binFrame('[', 'B', {7, 8}), 7), binFrameWithLength(']', 'B', 7, {8, 7}));
    }
    EXPECT_EQ(seenCount(), 7u);   // only the well-formed frames reached a handler
}

TEST_F(BinWireTest, AccessLevelsOnTheChannel) {
    server->start();
    // Level 10 serves rows of level 0 to 10.
    EXPECT_EQ(ask(binFrame('[', 'S', {0, 0})), Bytes{BIN_ACK});
    // A row above the connection's level: NAK, nothing logged.
    server->level = 0;
    log->clear();
    EXPECT_EQ(ask(binFrame('[', 'S', {0, 0})), Bytes{BIN_NAK});
    EXPECT_FALSE(log->contains("binCheckRequest"));
    // A level-99 row from a client level: NAK and the access violation.
    server->level = 90;
    EXPECT_EQ(ask(binFrame('[', 'k', {0, 0})), Bytes{BIN_NAK});
    EXPECT_TRUE(log->contains("binCheckRequest(): request ESC [ k access violation"));
    // The internal link's level passes.
    server->level = 99;
    EXPECT_EQ(ask(binFrame('[', 'k', {0, 0})), Bytes{BIN_ACK});
    // A disabled row is refused; a row without handler runs nothing.
    EXPECT_EQ(ask(binFrame('[', 'o', Bytes(8, 0))), Bytes{BIN_NAK});
    EXPECT_EQ(ask(binFrame('[', 'p', {0, 0})), Bytes{BIN_NAK});
    EXPECT_EQ(seenCount(), 2u);
}

TEST_F(BinWireTest, DispatchRunsEnabledHandlersOnly) {
    BinRequestBuffer* rb = new BinRequestBuffer{};
    Bytes frame = binFrame('[', 'B', {5, 6});
    memcpy(rb->request.data, frame.data(), frame.size());
    rb->request.count = static_cast<int32_t>(frame.size());
    EXPECT_EQ(binDoRequest(wireList, rb), 1);
    EXPECT_EQ(rb->answer.count, 7);
    // The parser's rows without the enabled bit: no run, a warning.
    rb->request.data[2] = 'o';
    rb->answer.count = 0;
    EXPECT_EQ(binDoRequest(wireList, rb), 0);
    EXPECT_TRUE(log->contains("binDoRequest(): request ESC [ o disabled"));
    EXPECT_EQ(rb->answer.count, 0);
    // No row, or no handler: nothing, silently.
    log->clear();
    rb->request.data[2] = 'p';
    EXPECT_EQ(binDoRequest(wireList, rb), 0);
    rb->request.data[2] = '#';
    EXPECT_EQ(binDoRequest(wireList, rb), 0);
    EXPECT_FALSE(log->contains("binDoRequest"));
    delete rb;
}

TEST_F(BinWireTest, RefusedFrameLeavesTheRequestBufferAlone) {
    BinRequestBuffer* rb = new BinRequestBuffer{};
    rb->first = 11;
    rb->user = 22;
    rb->answer.count = 1;
    rb->answer.data[0] = 0x77;
    rb->request.count = 1;
    // With clear-all 0 a received frame keeps the first words and the answer.
    peer->send(binFrame('[', 'B', {3, 4}));
    uint8_t esc = 0;
    ASSERT_EQ(comWait(&comExtUart, 1000), 0);
    ASSERT_EQ(comGet(&comExtUart, &esc), 1);
    comClearAll(&comExtUart);
    comFillRX(&comExtUart, esc);
    ASSERT_EQ(binRequest(wireList, &comExtUart, rb, 0), 1);
    EXPECT_EQ(rb->first, 11u);
    EXPECT_EQ(rb->user, 22u);
    EXPECT_EQ(rb->answer.count, 1);
    EXPECT_EQ(rb->request.count, 7);
    EXPECT_EQ(comExtUart.tx.count, 0);
    // A refused frame does not touch it; the NAK waits in the TX block.
    peer->send({0x1B, '[', '#'});
    ASSERT_EQ(comWait(&comExtUart, 1000), 0);
    ASSERT_EQ(comGet(&comExtUart, &esc), 1);
    comClearAll(&comExtUart);
    comFillRX(&comExtUart, esc);
    ASSERT_EQ(binRequest(wireList, &comExtUart, rb, 1), 0);
    EXPECT_EQ(rb->first, 11u);
    EXPECT_EQ(rb->request.count, 7);
    EXPECT_EQ(comExtUart.tx.count, 1);
    EXPECT_EQ(comExtUart.tx.data[0], BIN_NAK);
    EXPECT_TRUE(peer->drain(50).empty());   // the parser itself sends nothing
    delete rb;
}

// The gaps are made with the injected clock: it runs at a tenth of real time
// (so the test's own pauses hardly count) and is moved on by the gap.
TEST_F(BinWireTest, GapsWithinAFrame) {
    platClockScale(0.1);
    server->start();
    Bytes frame = binFrame('/', 'B', {1, 2});
    auto sendWithGaps = [&](int gapMs) {
        for (size_t i = 0; i < frame.size(); ++i) {
            peer->send({frame[i]});
            usleep(30000);   // let the parser take the byte and poll again
            if (i + 1 < frame.size()) platClockAdvance(static_cast<int64_t>(gapMs) * 1000);
        }
        return peer->drain(300);
    };
    EXPECT_EQ(sendWithGaps(150), binFrame('\\', 'B', {2, 1}));
    EXPECT_FALSE(log->contains("timeout"));

    // 200 ms of silence after the length field ends the frame.
    peer->send(Bytes(frame.begin(), frame.begin() + 5));
    usleep(30000);
    platClockAdvance(200000);
    EXPECT_EQ(peer->receive(1), Bytes{BIN_NAK});
    EXPECT_TRUE(log->contains("binRequest(): timeout SRV=2F REQ=42 (2/5)"));
    // The next frame is answered.
    platClockScale(1);
    EXPECT_EQ(ask(frame, 11), binFrame('\\', 'B', {2, 1}));
}

TEST_F(BinWireTest, WaitForTheAnswerByte) {
    struct Case {
        Bytes bytes;
        int result;
    };
    const Case cases[] = {{{BIN_ACK}, 1}, {{BIN_NAK}, 2}, {{0x1B, ']'}, 3}, {{'x'}, 0}};
    for (const Case& c : cases) {
        peer->send(c.bytes);
        EXPECT_EQ(binWaitACK(&comExtUart, 200), c.result);
        comClearTD(&comExtUart);
        comOpen(&comExtUart, B115200);
    }
    EXPECT_TRUE(log->contains("binWaitACK(): invalid character 78 received"));
    EXPECT_EQ(binWaitACK(nullptr, 0), 4);

    // Time-out: more than the limit must pass.
    platClockScale(0.1);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = binWaitACK(&comExtUart, 200); });
    usleep(50000);
    platClockAdvance(150000);
    usleep(250000);
    EXPECT_EQ(result, -1);   // about 180 ms have passed
    platClockAdvance(40000);
    waiter.join();
    EXPECT_EQ(result, 4);
    EXPECT_TRUE(log->contains("binWaitACK(): timeout"));
}

// A device that reports readable but gives no bytes (a pipe whose writer has
// gone, a pseudo-terminal whose far end hung up) answers every wait at once;
// the poll keeps its pace all the same instead of spinning.
TEST(BinPollTest, DeviceReadableWithoutBytesKeepsThePaceOfThePolls) {
    platClockScale(1);
    auto hungUpPipe = [] {
        int p[2];
        if (pipe(p) != 0) return -1;
        close(p[1]);
        return p[0];
    };
    auto hungUpPty = [] {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) return -1;
        close(slave);
        return master;
    };
    const struct {
        const char* name;
        int (*open)();
    } cases[] = {{"pipe", +hungUpPipe}, {"pty", +hungUpPty}};
    for (const auto& c : cases) {
        static ComChannel channel;
        memset(&channel, 0, sizeof(channel));
        channel.fd = c.open();
        ASSERT_GE(channel.fd, 0) << c.name;
        fcntl(channel.fd, F_SETFL, fcntl(channel.fd, F_GETFL) | O_NONBLOCK);
        ASSERT_EQ(comWait(&channel, 20), 1) << c.name;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) EXPECT_EQ(binPoll(&channel, 20), 1) << c.name;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_GE(ms.count(), 180) << c.name;
        close(channel.fd);
    }
}

}  // namespace
