// The I2C bus driver against the simulated crosspoint chips behind the host
// platform's i2c-dev calls.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ChassisBench.h"
#include "I2C.h"
#include "XPOINT.h"

namespace {

class I2cTest : public ::testing::Test {
protected:
    ChassisBench bench;
    // 576: word chips with identification 14 at 0, 1, 2, 3 and 46 at 10.
    void SetUp() override {
        bench.start("matrix 576\n");
        i2cInit();
    }
};

TEST_F(I2cTest, SameSlaveOpensTheNodeOnceAlternatingSlavesReopenIt) {
    EXPECT_EQ(i2cBP.fd, -1);
    EXPECT_EQ(i2cWriteWord(&i2cBP, 0, 511, 0), 0);
    EXPECT_EQ(i2cReadWord(&i2cBP, 0, 1), 14);
    EXPECT_EQ(simI2cOpens(), 1);
    EXPECT_EQ(i2cBP.address, 0);

    for (int i = 0; i < 4; ++i) EXPECT_EQ(i2cWriteWord(&i2cBP, i % 2 == 0 ? 1 : 0, 511, 0), 0);
    EXPECT_EQ(simI2cOpens(), 5);
    EXPECT_EQ(i2cBP.address, 0);

    i2cClose();
    EXPECT_EQ(i2cBP.fd, -1);
    EXPECT_EQ(i2cBP.address, -1);
    EXPECT_EQ(i2cReadWord(&i2cBP, 0, 1), 14);
    EXPECT_EQ(simI2cOpens(), 6);
}

// A new start of the driver gives back the bus that the one before had open,
// so starts in one process never run out of bus handles.
TEST_F(I2cTest, StartGivesBackTheBusItHadOpen) {
    for (int start = 0; start < 20; ++start) {
        i2cInit();
        ASSERT_EQ(i2cReadWord(&i2cBP, 0, 1), 14) << "start " << start;
    }
    i2cClose();
}

TEST_F(I2cTest, WordRegistersAreBigEndianAndBlocksFillOneWordEach) {
    ASSERT_EQ(i2cWriteWord(&i2cBP, 1, 511, 6), 0);       // crosspoint page
    ASSERT_EQ(i2cWriteWord(&i2cBP, 1, 5, 0x0123), 0);
    ASSERT_EQ(i2cWriteWord(&i2cBP, 1, 6, 0x0045), 0);
    EXPECT_EQ(simXpointRegister(1, 6, 5), 0x0123);
    EXPECT_EQ(i2cReadWord(&i2cBP, 1, 5), 0x0123);
    int32_t words[3] = {-1, -1, -1};
    ASSERT_EQ(i2cReadWordBlock(&i2cBP, 1, 5, words, 3), 0);
    EXPECT_EQ(words[0], 0x0123);
    EXPECT_EQ(words[1], 0x0045);
    EXPECT_EQ(words[2], 511);                              // power-up: output off

    const int32_t values[2] = {0x1007, 0x0008};
    ASSERT_EQ(i2cWriteWordBlock(&i2cBP, 1, 20, values, 2), 0);
    EXPECT_EQ(simXpointRegister(1, 6, 20), 0x1007);
    EXPECT_EQ(simXpointRegister(1, 6, 21), 8);
}

TEST(I2cByteChip, ByteRegistersAndByteBlocks) {
    ChassisBench bench;
    bench.start("matrix 48\n");
    i2cInit();
    EXPECT_EQ(i2cReadByte(&i2cBP, 0, 1), 12);
    ASSERT_EQ(i2cWriteByte(&i2cBP, 0, 255, 3), 0);
    const int32_t values[3] = {7, 0x108, 9};               // only the low byte is sent
    ASSERT_EQ(i2cWriteByteBlock(&i2cBP, 0, 10, values, 3), 0);
    int32_t words[3] = {0, 0, 0};
    ASSERT_EQ(i2cReadByteBlock(&i2cBP, 0, 10, words, 3), 0);
    EXPECT_EQ(words[0], 7);
    EXPECT_EQ(words[1], 8);
    EXPECT_EQ(words[2], 9);
}

// Sizes above the 32-byte buffers, missing arrays and empty blocks fail
// without touching the bus (the node is never opened).
TEST_F(I2cTest, BlockLimitsFailWithoutATransfer) {
    int32_t words[40] = {};
    const struct {
        const char* what;
        int n;
        int expected;
    } cases[] = {
        {"read byte", 32, 0}, {"read byte", 33, 3}, {"read byte", 0, 3},
        {"read word", 16, 0}, {"read word", 17, 3},
        {"write byte", 31, 0}, {"write byte", 32, 3},
        {"write word", 15, 0}, {"write word", 16, 3},
    };
    for (const auto& c : cases) {
        i2cClose();
        int opens = simI2cOpens();
        std::string what = c.what;
        int r;
        // Address 10 on page 0 of an input-stage chip: reads and writes of
        // the init registers.
        if (what == "read byte") r = i2cReadByteBlock(&i2cBP, 10, 0, words, c.n);
        else if (what == "read word") r = i2cReadWordBlock(&i2cBP, 10, 0, words, c.n);
        else if (what == "write byte") r = i2cWriteByteBlock(&i2cBP, 10, 0, words, c.n);
        else r = i2cWriteWordBlock(&i2cBP, 10, 0, words, c.n);
        EXPECT_EQ(r, c.expected) << what << " n=" << c.n;
        EXPECT_EQ(simI2cOpens(), opens + (c.expected == 0 ? 1 : 0)) << what << " n=" << c.n;
    }
    i2cClose();
    int opens = simI2cOpens();
    EXPECT_EQ(i2cReadByteBlock(&i2cBP, 10, 0, nullptr, 2), 3);
    EXPECT_EQ(i2cWriteWordBlock(&i2cBP, 10, 0, nullptr, 2), 3);
    EXPECT_EQ(i2cReadByte(nullptr, 10, 0), -1);
    EXPECT_EQ(i2cWriteWord(nullptr, 10, 0, 0), 3);
    EXPECT_EQ(simI2cOpens(), opens);
}

TEST_F(I2cTest, UnansweredTransfersGiveAllOnesOrFailure) {
    simXpointSetNack(0, 1);
    EXPECT_EQ(i2cReadWord(&i2cBP, 0, 1), -1);
    EXPECT_EQ(i2cReadWord(&i2cBP, 0, 1), 14);              // the NACK was for one transfer
    simXpointSetNack(0, -1);
    EXPECT_EQ(i2cWriteWord(&i2cBP, 0, 511, 0), 3);
    int32_t words[2];
    EXPECT_EQ(i2cReadWordBlock(&i2cBP, 0, 1, words, 2), 3);
    simXpointSetNack(0, 0);
    EXPECT_EQ(i2cWriteWord(&i2cBP, 0, 511, 0), 0);
    // No chip at the address.
    EXPECT_EQ(i2cReadByte(&i2cBP, 5, 1), -1);
    EXPECT_EQ(i2cWriteByte(&i2cBP, 5, 1, 0), 3);
    // No bus at all.
    simXpointStop();
    i2cClose();
    EXPECT_EQ(i2cReadWord(&i2cBP, 0, 1), -1);
    EXPECT_EQ(i2cBP.fd, -1);
}

// Two tasks on alternating slaves: the mutex keeps the slave selection, the
// reopen and the buffers of each transfer together.
TEST_F(I2cTest, TransfersOfTwoThreadsDoNotMix) {
    ASSERT_EQ(i2cWriteWord(&i2cBP, 0, 511, 0), 0);
    ASSERT_EQ(i2cWriteWord(&i2cBP, 10, 511, 0), 0);
    std::atomic<int> wrong{0};
    auto reader = [&wrong](int address, int id) {
        for (int i = 0; i < 2000; ++i)
            if (i2cReadWord(&i2cBP, address, 1) != id) ++wrong;
    };
    std::thread a(reader, 0, 14), b(reader, 10, 46);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
