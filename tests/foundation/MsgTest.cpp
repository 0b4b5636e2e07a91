// The message queue wrapper on real POSIX queues, each test with queue names
// of its own.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mqueue.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "LOG.h"
#include "MSG.h"
#include "PLAT.h"
#include "PLOG.h"
#include "config/CFG.h"

namespace {

using Clock = std::chrono::steady_clock;


struct MsgTest : ::testing::Test {
    std::vector<std::string> names;
    MsgQueue q{};
    void SetUp() override {
        cfgData.sys.traceMask = 0xFF;
        cfgData.sys.syslogMask = 0xFF;
        logCaptureStart();
        q.queue = static_cast<mqd_t>(-1);
    }
    void TearDown() override {
        if (q.queue != static_cast<mqd_t>(-1)) msgClose(&q);
        for (const auto& n : names) mq_unlink(n.c_str());
        logCaptureStop();
    }
    // A queue name no other test process uses.
    std::string name(const char* what) {
        std::string n = "/zemrtest_" + std::string(what) + "_" + std::to_string(getpid());
        names.push_back(n);
        return n;
    }
};

// A depth no system allows (above the kernel's hard limit) is refused: the
// queue opens with the largest depth the system allows, that is logged once,
// and the queue works. Closing removes it.
TEST_F(MsgTest, RefusedDepthFallsBackToTheLargestAllowed) {
    std::string n = name("depth");
    ASSERT_EQ(msgInit(&q, n.c_str(), 70000, 4), 0);
    ASSERT_EQ(msgOpen(&q), 0);
    EXPECT_GT(q.attr.mq_maxmsg, 0);
    EXPECT_LT(q.attr.mq_maxmsg, 70000);
    EXPECT_EQ(q.attr.mq_msgsize, 4);
    EXPECT_EQ(logCount("msgOpen(): " + n + " refused 70000 messages, opened with"), 1);
    EXPECT_EQ(logCount("msgOpen(): " + n + " opened"), 1);
    // Exactly the depth reported: one more message does not fit.
    uint8_t m[4] = {1, 2, 3, 4};
    for (long i = 0; i < q.attr.mq_maxmsg; ++i) ASSERT_EQ(msgSend(&q, m, 4), 0) << i;
    EXPECT_EQ(msgSend(&q, m, 4), -1);
    ASSERT_EQ(msgClose(&q), 0);
    EXPECT_EQ(mq_open(n.c_str(), O_RDONLY), static_cast<mqd_t>(-1));
    EXPECT_EQ(errno, ENOENT);
}

// The event queue's own depth, 50: opened as asked where the system allows
// it, else with the system's largest depth and one line saying so.
TEST_F(MsgTest, EventQueueDepthOpensWhateverTheSystemAllows) {
    std::string n = name("hid");
    ASSERT_EQ(msgInit(&q, n.c_str(), MSG_HID_MESSAGES, MSG_HID_SIZE), 0);
    ASSERT_EQ(msgOpen(&q), 0);
    EXPECT_LE(q.attr.mq_maxmsg, MSG_HID_MESSAGES);
    EXPECT_EQ(logCount("refused 50 messages"), q.attr.mq_maxmsg < MSG_HID_MESSAGES ? 1 : 0);
    EXPECT_STREQ(MSG_HID_NAME, "/msgq_hid");
}

// A refusal that no smaller depth cures (a message size beyond every limit)
// fails and is logged as a failed open.
TEST_F(MsgTest, OtherRefusalFailsTheOpen) {
    std::string n = name("size");
    ASSERT_EQ(msgInit(&q, n.c_str(), 4, 64 * 1024 * 1024), 0);
    EXPECT_EQ(msgOpen(&q), -1);
    EXPECT_EQ(q.queue, static_cast<mqd_t>(-1));
    EXPECT_EQ(logCount("msgOpen(): Opening " + n + " failed ("), 1);
    EXPECT_EQ(logCount("refused"), 0);
}

// Send, wait and receive; the size rules; an empty and a full queue.
TEST_F(MsgTest, SendWaitReceive) {
    std::string n = name("io");
    ASSERT_EQ(msgInit(&q, n.c_str(), 4, 4), 0);
    uint8_t in[4] = {0};
    EXPECT_EQ(msgWait(&q, 100), -1) << "not open";
    EXPECT_EQ(msgReceive(&q, in, 4), -1);
    ASSERT_EQ(msgOpen(&q), 0);

    auto t0 = Clock::now();
    EXPECT_EQ(msgWait(&q, 150), -1);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 140);
    EXPECT_EQ(msgReceive(&q, in, 4), -1);
    EXPECT_EQ(logCount("msgReceive(): " + n + " failed ("), 1);

    // A message sent by another thread wakes the waiter.
    const uint8_t key[4] = {0x10, 0x20, 0x30, 0x40};
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        msgSend(&q, key, 4);
    });
    EXPECT_EQ(msgWait(&q, 1000), 0);
    sender.join();
    uint8_t small[2];
    EXPECT_EQ(msgReceive(&q, small, 2), -1) << "buffer smaller than a message";
    EXPECT_EQ(msgWait(&q, 0), 0) << "the message stays queued";
    ASSERT_EQ(msgReceive(&q, in, 4), 0);
    EXPECT_EQ(memcmp(in, key, 4), 0);

    const uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(msgSend(&q, five, 5), -1) << "longer than the message size";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(msgSend(&q, key, 4), 0);
    EXPECT_EQ(msgSend(&q, key, 4), -1) << "queue full";
    EXPECT_EQ(msgReceive(&q, in, 4), 0);
}

TEST_F(MsgTest, InitRefusesMissingOrLongNames) {
    std::string longName = "/" + std::string(254, 'n');
    EXPECT_EQ(msgInit(&q, longName.c_str(), 4, 4), -1);
    EXPECT_EQ(msgInit(&q, longName.substr(0, 254).c_str(), 4, 4), 0);
    EXPECT_EQ(msgInit(&q, nullptr, 4, 4), -1);
    EXPECT_EQ(msgInit(nullptr, "/x", 4, 4), -1);
}

}  // namespace
