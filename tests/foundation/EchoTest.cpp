// Echo buffers: registry, client and grid echo, the due rule, the lock and
// the grid request queue.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ECHO.h"
#include "LOG.h"
#include "MAIN.h"
#include "PLAT.h"
#include "PLOG.h"
#include "config/CFG.h"

namespace {


constexpr uint32_t OPT_COM_ECHO = 0x100;
constexpr uint32_t OPT_LAN_ECHO = 0x200;

std::vector<uint8_t> frame(int n, uint8_t fill = 0x5A) { return std::vector<uint8_t>(static_cast<size_t>(n), fill); }

struct EchoTest : ::testing::Test {
    static EchoBuffer a, b, c, d;
    void SetUp() override {
        cfgData.sys.traceMask = 0xFF;
        cfgData.sys.syslogMask = 0xFF;
        cfgData.sys.options = OPT_COM_ECHO | OPT_LAN_ECHO;
        cfgData.grid.ownIndex = 0;
        g_nRestart = 0;
        nSwitchValue = 0;
        logCaptureStart();
        // Noon, and a clock that stands still unless the test moves it.
        platClockSet((static_cast<int64_t>(1767225600) + 12 * 3600) * 1000000);
        platClockScale(1e-9);
        echoInit();
        for (EchoBuffer* e : {&a, &b, &c, &d}) memset(e, 0, sizeof(*e));
    }
    void TearDown() override {
        logCaptureStop();
        platClockScale(1.0);
        g_nRestart = 0;
    }
    static void advanceMs(int ms) { platClockAdvance(static_cast<int64_t>(ms) * 1000); }
    static void fill(int bytes, bool grid, int flush) {
        while (bytes > 0) {
            int n = bytes > 4000 ? 4000 : bytes;
            auto f = frame(n);
            if (grid) echoAddGridEcho(f.data(), n, flush);
            else echoAddData(f.data(), n);
            bytes -= n;
        }
    }
};
EchoBuffer EchoTest::a, EchoTest::b, EchoTest::c, EchoTest::d;

// When a buffer is due, and how a frame is taken: buffer A is filled and aged,
// then a second buffer B of the same kind is registered empty, the frame goes
// to both, and A's due state is asked.
TEST_F(EchoTest, DueRules) {
    struct Row {
        const char* what;
        bool grid;          // grid echo buffers (class 0x20) in place of API ones
        int prefill;        // bytes in A before the frame
        int flushFill;      // prefill with the grid flush flag
        uint32_t extra;     // more flags on A
        int ageMs;          // clock moved after the prefill (negative: back)
        int stop;           // stop request pending
        int frameLen;       // the frame added to both (0: none)
        int addResult;
        int countA;
        int due;
    };
    const Row rows[] = {
        {"empty", false, 0, 0, 0, 1000, 0, 0, 0, 0, 0},
        {"10 bytes, fresh", false, 10, 0, 0, 0, 0, 0, 0, 10, 0},
        {"10 bytes, 250 ms", false, 10, 0, 0, 250, 0, 0, 0, 10, 0},
        {"10 bytes, 251 ms", false, 10, 0, 0, 251, 0, 0, 0, 10, 1},
        {"first byte ahead of the clock", false, 10, 0, 0, -5000, 0, 0, 0, 10, 0},
        {"4096 bytes", false, 4096, 0, 0, 0, 0, 0, 0, 4096, 0},
        {"4097 bytes", false, 4096, 0, 0, 0, 0, 1, 0, 4097, 1},
        {"stop pending", false, 10, 0, 0, 0, 1, 0, 0, 10, 1},
        {"blocked, big and old", false, 5000, 0, ECHO_BLOCKED, 1000, 0, 0, 0, 5000, 0},
        {"blocked, stop pending", false, 10, 0, ECHO_BLOCKED, 1000, 1, 0, 0, 10, 0},
        {"suspended", false, 5000, 0, ECHO_SUSPENDED, 1000, 0, 0, 0, 5000, 0},
        {"client room: 8092 + 100 fits", false, 8092, 0, 0, 0, 0, 100, 0, 8192, 1},
        {"client full: 8100 + 100", false, 8100, 0, 0, 0, 0, 100, 2, 8100, 1},
        {"grid, fresh", true, 10, 0, 0, 0, 0, 0, 0, 10, 0},
        {"grid flush", true, 10, 1, 0, 0, 0, 0, 0, 10, 1},
        {"grid room: 8028 + 100 fits", true, 8028, 0, 0, 0, 0, 100, 0, 8128, 1},
        {"grid full: 8100 + 100", true, 8100, 0, 0, 0, 0, 100, 2, 8100, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        echoInit();
        cfgData.grid.ownIndex = row.grid ? 1 : 0;
        uint32_t kind = ECHO_ON | (row.grid ? ECHO_GRID : ECHO_CLASS_LAN);
        memset(&a, 0, sizeof(a));
        memset(&b, 0, sizeof(b));
        a.flags = kind;
        b.flags = kind;
        ASSERT_EQ(echoAddBuffer(&a), 0);
        fill(row.prefill, row.grid, row.flushFill);
        advanceMs(row.ageMs);
        ASSERT_EQ(echoAddBuffer(&b), 0);
        a.flags |= row.extra;
        g_nRestart = row.stop;
        if (row.frameLen > 0) {
            auto f = frame(row.frameLen, 0xC3);
            int r = row.grid ? echoAddGridEcho(f.data(), row.frameLen, 0) : echoAddData(f.data(), row.frameLen);
            EXPECT_EQ(r, row.addResult);
            EXPECT_EQ(b.count, static_cast<uint32_t>(row.frameLen)) << "the other buffer still gets the frame";
            EXPECT_EQ(b.data[0], 0xC3);
        }
        EXPECT_EQ(a.count, static_cast<uint32_t>(row.countA));
        EXPECT_EQ(echoCanSend(&a), row.due);
        g_nRestart = 0;
    }
    EXPECT_EQ(logCount("echoAddData(): ECHO=0 buffer full"), 1);
    EXPECT_EQ(logCount("echoAddGridEcho(): ECHO=0 buffer full"), 1);
}

// A buffer whose first byte lies ahead of the clock starts its period again
// from now, and is due 250 ms after that.
TEST_F(EchoTest, PeriodRestartsAfterTheClockWraps) {
    a.flags = ECHO_ON | ECHO_CLASS_LAN;
    echoAddBuffer(&a);
    fill(10, false, 0);
    advanceMs(-1000);
    EXPECT_EQ(echoCanSend(&a), 0);
    advanceMs(200);
    EXPECT_EQ(echoCanSend(&a), 0);
    advanceMs(51);
    EXPECT_EQ(echoCanSend(&a), 1);
    // Emptying clears the flush flag and the period.
    a.flags |= ECHO_FLUSH;
    EXPECT_EQ(echoClearData(&a, 1), 0);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.flags & ECHO_FLUSH, 0u);
    EXPECT_EQ(echoCanSend(&a), 0);
}

// The echo classes follow the two echo bits of the options; a buffer without
// its echo-on flag and a grid buffer never take client echo.
TEST_F(EchoTest, ClientEchoByClass) {
    struct Row {
        uint32_t options;
        uint32_t com, lan;
    };
    const Row rows[] = {
        {OPT_LAN_ECHO, 0, 5},
        {OPT_COM_ECHO, 5, 0},
        {OPT_COM_ECHO | OPT_LAN_ECHO, 5, 5},
        {0, 0, 0},
    };
    a.flags = ECHO_ON | ECHO_CLASS_COM;
    b.flags = ECHO_ON | ECHO_CLASS_LAN;
    c.flags = ECHO_CLASS_LAN;
    d.flags = ECHO_ON | ECHO_GRID;
    for (EchoBuffer* e : {&a, &b, &c, &d}) ASSERT_EQ(echoAddBuffer(e), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        for (EchoBuffer* e : {&a, &b, &c, &d}) echoClearData(e, 1);
        cfgData.sys.options = row.options;
        auto f = frame(5);
        EXPECT_EQ(echoAddData(f.data(), 5), 0);
        EXPECT_EQ(a.count, row.com);
        EXPECT_EQ(b.count, row.lan);
        EXPECT_EQ(c.count, 0u);
        EXPECT_EQ(d.count, 0u);
    }
    // Frames follow one another in the buffer.
    cfgData.sys.options = OPT_LAN_ECHO;
    echoClearData(&b, 1);
    const uint8_t f1[3] = {1, 2, 3}, f2[2] = {4, 5};
    echoAddData(f1, 3);
    echoAddData(f2, 2);
    EXPECT_EQ(b.count, 5u);
    EXPECT_EQ(b.writePos, 5u);
    EXPECT_EQ(memcmp(b.data, "\1\2\3\4\5", 5), 0);
}

// The lock nests; while it holds nothing is echoed, the grid room is -1 and
// every buffer, also one registered meanwhile, is suspended.
TEST_F(EchoTest, LockNestsAndSuspendsEveryBuffer) {
    cfgData.grid.ownIndex = 3;
    a.flags = ECHO_ON | ECHO_CLASS_LAN | ECHO_GRID;
    echoAddBuffer(&a);
    echoLock();
    echoLock();
    EXPECT_EQ(echoStatus, 2);
    b.flags = ECHO_ON | ECHO_CLASS_LAN;
    echoAddBuffer(&b);
    EXPECT_TRUE(a.flags & ECHO_SUSPENDED);
    EXPECT_TRUE(b.flags & ECHO_SUSPENDED);
    auto f = frame(8);
    EXPECT_EQ(echoAddData(f.data(), 8), 0);
    EXPECT_EQ(echoAddGridEcho(f.data(), 8, 1), 0);
    EXPECT_EQ(echoGridEchoSize(0), -1);
    EXPECT_EQ(a.count + b.count, 0u);
    echoUnlock();
    EXPECT_TRUE(b.flags & ECHO_SUSPENDED) << "one lock still holds";
    echoUnlock();
    EXPECT_EQ(echoStatus, 0);
    EXPECT_FALSE(a.flags & ECHO_SUSPENDED);
    EXPECT_FALSE(b.flags & ECHO_SUSPENDED);
    echoUnlock();   // unmatched: stays 0
    EXPECT_EQ(echoStatus, 0);
    EXPECT_EQ(echoAddData(f.data(), 8), 0);
    EXPECT_EQ(b.count, 8u);
}

// 45 buffers can be registered; a 46th is refused and logged, a buffer
// registered twice keeps its one slot, and a freed slot is used again.
TEST_F(EchoTest, RegistryOf45) {
    static EchoBuffer many[ECHO_LIST_SIZE + 1];
    cfgData.sys.options = OPT_LAN_ECHO;
    for (auto& e : many) e.flags = ECHO_ON | ECHO_CLASS_LAN;
    for (int i = 0; i < ECHO_LIST_SIZE; ++i) ASSERT_EQ(echoAddBuffer(&many[i]), 0);
    EXPECT_EQ(echoCount, ECHO_LIST_SIZE);
    EXPECT_EQ(echoAddBuffer(&many[3]), 0);
    EXPECT_EQ(echoCount, ECHO_LIST_SIZE);
    EXPECT_EQ(echoAddBuffer(&many[ECHO_LIST_SIZE]), 1);
    EXPECT_EQ(logCount("echoAddBuffer(): no free slot"), 1);
    auto f = frame(4);
    echoAddData(f.data(), 4);
    EXPECT_EQ(many[ECHO_LIST_SIZE].count, 0u) << "a refused buffer gets no echo";
    EXPECT_EQ(many[3].count, 4u) << "once, not twice";
    EXPECT_EQ(echoRemoveBuffer(&many[7]), 0);
    EXPECT_EQ(echoCount, ECHO_LIST_SIZE - 1);
    EXPECT_EQ(echoAddBuffer(&many[ECHO_LIST_SIZE]), 0);
    EXPECT_EQ(echoList[7], &many[ECHO_LIST_SIZE]);
    EXPECT_EQ(echoAddBuffer(nullptr), 1);
}

// Grid echo only in a grid; the room of the fullest grid buffer.
TEST_F(EchoTest, GridEchoAndItsRoom) {
    a.flags = ECHO_ON | ECHO_GRID;
    b.flags = ECHO_ON | ECHO_GRID;
    c.flags = ECHO_GRID;                 // echo off
    d.flags = ECHO_ON | ECHO_CLASS_LAN;
    EXPECT_EQ(echoGridEchoSize(0), -1) << "no buffer";
    for (EchoBuffer* e : {&a, &b, &c, &d}) echoAddBuffer(e);
    auto f = frame(100);
    EXPECT_EQ(echoAddGridEcho(f.data(), 100, 0), 0);
    EXPECT_EQ(echoGridEchoSize(0), -1) << "no grid";
    EXPECT_EQ(a.count + b.count, 0u);

    cfgData.grid.ownIndex = 2;
    EXPECT_EQ(echoAddGridEcho(f.data(), 100, 0), 0);
    EXPECT_EQ(a.count, 100u);
    EXPECT_EQ(b.count, 100u);
    EXPECT_EQ(c.count, 0u);
    EXPECT_EQ(d.count, 0u);
    EXPECT_EQ(echoGridEchoSize(1024), 8128 - 100 - 1024);
    echoClearData(&b, 1);
    fill(8000, true, 0);     // a 8100, b 8000
    EXPECT_EQ(echoGridEchoSize(0), 28);
    EXPECT_EQ(echoGridEchoSize(1024), 0);
    echoRemoveBuffer(&a);
    echoRemoveBuffer(&b);
    EXPECT_EQ(echoGridEchoSize(1024), 8128) << "no buffer takes grid echo";
}

// The grid request queue takes frames within 8176 bytes.
TEST_F(EchoTest, GridRequestQueue) {
    auto f = frame(4000);
    EXPECT_EQ(echoAddGridRequest(f.data(), 4000), 0);
    EXPECT_EQ(echoAddGridRequest(f.data(), 4000), 0);
    EXPECT_EQ(logCount("echoAddGridRequest(): IN=4000 COUNT=8000"), 1);
    EXPECT_EQ(echoAddGridRequest(f.data(), 177), 2);
    EXPECT_EQ(logCount("echoAddGridRequest(): buffer full"), 1);
    EXPECT_EQ(echoAddGridRequest(f.data(), 176), 0);
    std::lock_guard<std::mutex> lock(echoGridRequestMutex);
    EXPECT_EQ(echoGridRequest.count, 8176u);
}

// A producer adds frames while a consumer thread takes and empties the buffer
// as the channel tasks do: every frame accepted arrives once, whole and in
// order.
TEST_F(EchoTest, FillAndDrainFromTwoThreads) {
    platClockScale(1.0);
    cfgData.sys.options = OPT_LAN_ECHO;
    a.flags = ECHO_ON | ECHO_CLASS_LAN;
    echoAddBuffer(&a);
    constexpr int kFrames = 20000;
    std::vector<uint32_t> accepted;
    std::vector<uint8_t> received;
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        std::vector<uint8_t> block(ECHO_DATA_SIZE);
        for (;;) {
            bool last = done;
            {
                std::lock_guard<std::mutex> lock(echoEchoListMutex);
                received.insert(received.end(), a.data + a.readPos, a.data + a.readPos + a.count);
                echoClearData(&a, 0);
            }
            if (last) break;
            std::this_thread::yield();
        }
    });
    for (uint32_t i = 0; i < kFrames; ++i) {
        uint8_t f[16];
        for (int k = 0; k < 4; ++k) memcpy(f + 4 * k, &i, 4);
        if (echoAddData(f, 16) == 0) accepted.push_back(i);
    }
    done = true;
    consumer.join();
    ASSERT_EQ(received.size(), accepted.size() * 16);
    for (size_t n = 0; n < accepted.size(); ++n) {
        for (int k = 0; k < 4; ++k) {
            uint32_t v;
            memcpy(&v, received.data() + n * 16 + 4 * k, 4);
            ASSERT_EQ(v, accepted[n]) << "frame " << n;
        }
    }
    EXPECT_GT(accepted.size(), 0u);
}

}  // namespace
