// Buffered serial channels on the simulated pseudo-terminals: opening and
// rates, input in chunks, the fill limits and the bounded write loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "COM.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SerialPeer.h"

namespace {

using ComTest = SerialFixture;

// Asks the master side for the terminal settings. On Linux both ends of a pseudo-terminal share
// one set, so this shows what the device really holds, not the copy kept in the channel.
termios farSettings(int channel) {
    termios tio{};
    tcgetattr(simSerialMaster(channel), &tio);
    return tio;
}

TEST_F(ComTest, OpenMakesTheDeviceRawAndNonBlocking) {
    ASSERT_EQ(comOpen(&comExtUart, B115200), 0);
    ASSERT_GE(comExtUart.fd, 0);
    EXPECT_EQ(comExtUart.rate, static_cast<uint32_t>(B115200));
    termios tio = farSettings(SIM_SERIAL_S0);
    EXPECT_EQ(tio.c_lflag, 0u);
    EXPECT_EQ(tio.c_oflag, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(simSerialRate(SIM_SERIAL_S0), 115200);
    // Non-blocking: a read with nothing there returns at once.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(comWait(&comExtUart, 0), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    // Binary bytes pass unchanged both ways (no echo, no CR/LF or XON/XOFF
    // handling).
    SerialPeer peer(SIM_SERIAL_S0);
    Bytes all;
    // All 256 values are sent, so the run includes CR, LF, XON, XOFF and the interrupt characters
    // that a terminal in its normal mode would translate or swallow.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    peer.send(all);
    ComData got{};
    // The bytes may arrive in several pieces. Each round asks only for what is still missing, so
    // the count cannot pass 256, and the 50 waits of 20 ms end the loop after about a second if
    // some never come.
    for (int i = 0; i < 50 && got.count < 256; ++i) {
        comWait(&comExtUart, 20);
        comGetData(&comExtUart, &got, 256 - got.count);
    }
    ASSERT_EQ(got.count, 256);
    EXPECT_EQ(memcmp(got.data, all.data(), 256), 0);
    EXPECT_EQ(comWriteData(&comExtUart, all.data(), 256), 0);
    EXPECT_EQ(peer.receive(256), all);
    // Any surplus byte, such as an echo or a CR added before an LF, would be left over here.
    EXPECT_TRUE(peer.drain(50).empty());
}

// One rate and the settings it must lead to. The speed and baud columns part ways when a rate has
// no terminal constant: 200000 leaves the terminal at B38400, and a custom divisor produces the
// real rate.
struct RateCase {
    int channel;
    ComChannel* com;
    uint32_t rate;
    speed_t speed;      // terminal speed the device gets
    int baud;           // rate the far end sees
    int driverWrites;   // custom divisor set through the driver settings
};

TEST_F(ComTest, RatesBySpeedConstantOrCustomDivisor) {
    const RateCase cases[] = {
        {SIM_SERIAL_S1, &comIoUart, 460800, B460800, 460800, 0},
        {SIM_SERIAL_S1, &comIoUart, 200000, B38400, 200000, 1},
        {SIM_SERIAL_S2, &comIntUart, B115200, B115200, 115200, 0},
        {SIM_SERIAL_S5, &comSyncUart, B500000, B500000, 500000, 0},
        {SIM_SERIAL_S2, &comIntUart, B9600, B9600, 9600, 0},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.rate);
        // Rows share channels, so each closes its channel first and starts from a fresh open, not
        // from the rate of an earlier row.
        comClose(c.com);
        // The counter runs on across rows, so only its growth during this open is compared.
        int writes = simSerialSetCount(c.channel);
        ASSERT_EQ(comOpen(c.com, c.rate), 0);
        EXPECT_EQ(cfgetospeed(&c.com->tio), c.speed);
        termios far = farSettings(c.channel);
        EXPECT_EQ(cfgetospeed(&far), c.speed);
        EXPECT_EQ(simSerialRate(c.channel), c.baud);
        EXPECT_EQ(simSerialSetCount(c.channel) - writes, c.driverWrites);
    }
    // The divisor rounds to the nearest: 3000000 / 200000 = 15.
    EXPECT_EQ(comIoUart.serial.custom_divisor, 15);
    // Three bits are checked: 0x0010 and 0x0020 must be set and 0x1000 clear. The channel still
    // holds the 200000 setup, because no later row uses it.
    EXPECT_EQ(comIoUart.serial.flags & 0x1030, 0x0030);
}

TEST_F(ComTest, ReopenKeepsTheSettingsButDropsPendingInput) {
    ASSERT_EQ(comOpen(&comIoUart, 200000), 0);
    // Taken after the first open, so a second open at the same rate must leave it unchanged.
    int writes = simSerialSetCount(SIM_SERIAL_S1);
    int fd = comIoUart.fd;
    SerialPeer peer(SIM_SERIAL_S1);
    peer.send({1, 2, 3, 4, 5});
    ASSERT_EQ(comWait(&comIoUart, 500), 0);
    EXPECT_GT(comIoUart.raw.count, 0);
    peer.send({6, 7});
    // Gives 6 and 7 time to reach the device. Pending input then sits in two places, the channel's
    // memory and the device queue, and the reopen has to empty both.
    usleep(20000);

    ASSERT_EQ(comOpen(&comIoUart, 200000), 0);
    EXPECT_EQ(comIoUart.fd, fd);
    EXPECT_EQ(simSerialSetCount(SIM_SERIAL_S1), writes);
    EXPECT_EQ(simSerialRate(SIM_SERIAL_S1), 200000);
    EXPECT_EQ(comIoUart.raw.count, 0);
    EXPECT_EQ(comWait(&comIoUart, 50), 3);   // the bytes still in the device went too

    // Another rate on the open device is applied.
    ASSERT_EQ(comOpen(&comIoUart, 460800), 0);
    EXPECT_EQ(simSerialRate(SIM_SERIAL_S1), 460800);
    EXPECT_EQ(comIoUart.rate, 460800u);
}

TEST_F(ComTest, WaitTakesChunksAndGetsBytesFromMemory) {
    ASSERT_EQ(comOpen(&comExtUart, B115200), 0);
    SerialPeer peer(SIM_SERIAL_S0);
    EXPECT_EQ(comWait(&comExtUart, 0), 3);
    peer.send({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'});
    ASSERT_EQ(comWait(&comExtUart, 1000), 0);
    usleep(20000);
    uint8_t b = 0;
    ASSERT_EQ(comGet(&comExtUart, &b), 1);
    EXPECT_EQ(b, 'a');
    // Unread bytes of the chunk answer at once, without the device.
    int unread = comExtUart.raw.count;
    // The count of unread bytes is not assumed to be nine, as the first wait may have taken only
    // part of the ten. If so, the rest has reached the device by now, and an unchanged count shows
    // that this wait did not fetch it.
    EXPECT_EQ(comWait(&comExtUart, 0), 0);
    EXPECT_EQ(comExtUart.raw.count, unread);

    ComData target{};
    // 8191 held plus 5 makes 8196, so the request is refused as a whole and the source keeps its
    // bytes.
    target.count = COM_DATA_SIZE - 1;
    EXPECT_EQ(comGetData(&comExtUart, &target, 5), -1);   // would pass 8192
    EXPECT_EQ(comExtUart.raw.count, unread);
    target.count = 0;
    EXPECT_EQ(comGetData(&comExtUart, &target, 3), 3);
    EXPECT_EQ(memcmp(target.data, "bcd", 3), 0);
    // Asking for more than there is returns what remains: with nine unread and three taken, six.
    EXPECT_EQ(comGetData(&comExtUart, &target, 100), unread - 3);
    EXPECT_EQ(comGetData(&comExtUart, &target, 100), 0);
    EXPECT_EQ(comGet(&comExtUart, &b), 0);
}

TEST_F(ComTest, ClearAllMovesUnreadInputToTheFront) {
    ComChannel& c = comExtUart;
    for (int i = 0; i < 200; ++i) c.raw.data[i] = static_cast<uint8_t>(i);
    c.pos = 100;
    // The raw count covers the unread bytes from pos on, not everything in the array. With pos 100
    // and count 10, bytes 100 to 109 must move to 0 to 9.
    c.raw.count = 10;
    c.rx.count = 5;
    c.rx.data[0] = 0x1B;
    c.tx.count = 3;
    comClearAll(&c);
    EXPECT_EQ(c.pos, 0u);
    EXPECT_EQ(c.raw.count, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(c.raw.data[i], 100 + i);
    EXPECT_EQ(c.rx.count, 0);
    EXPECT_EQ(c.rx.data[0], 0);
    EXPECT_EQ(c.tx.count, 0);
    // Unlike comClearAll, this drops the unread raw input as well.
    comClearTD(&c);
    EXPECT_EQ(c.raw.count, 0);
    EXPECT_EQ(c.raw.data[0], 0);
}

// These fill calls accept data while the new count stays at or below 8191. Two bytes at 8189 fit,
// but at 8190 they would make 8192, so the call returns 2 and leaves the count alone. A negative
// count is refused too.
TEST_F(ComTest, FillLimits) {
    struct Case {
        const char* what;
        int count;          // bytes held before
        int (*fill)(ComData*);
        int result;
        int countAfter;
    };
    // Must stay static: the lambdas below use it without a capture, and only captureless lambdas
    // convert to the plain function pointer in Case.
    static const char text4[] = "abcd";
    const Case cases[] = {
        {"8U at 8190", 8190, [](ComData* d) { return comFill8U(d, 1); }, 0, 8191},
        {"8U at 8191", 8191, [](ComData* d) { return comFill8U(d, 1); }, 2, 8191},
        {"16U at 8189", 8189, [](ComData* d) { return comFill16U(d, 1); }, 0, 8191},
        {"16U at 8190", 8190, [](ComData* d) { return comFill16U(d, 1); }, 2, 8190},
        {"32U at 8187", 8187, [](ComData* d) { return comFill32U(d, 1); }, 0, 8191},
        {"32U at 8188", 8188, [](ComData* d) { return comFill32U(d, 1); }, 2, 8188},
        {"string to 8191", 8187, [](ComData* d) { return comFillString(d, text4); }, 0, 8191},
        {"string to 8192", 8188, [](ComData* d) { return comFillString(d, text4); }, 2, 8188},
        {"data to 8191", 8187, [](ComData* d) { return comFillData(d, text4, 4); }, 0, 8191},
        {"data to 8192", 8188, [](ComData* d) { return comFillData(d, text4, 4); }, 2, 8188},
        {"send nothing", -1, [](ComData* d) { return comFill8U(d, 1); }, 2, -1},
    };
    static ComData block;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This overwrites the whole struct, so pos and count have to be set after it.
        memset(&block, 0xEE, sizeof(block));
        block.pos = 0;
        block.count = c.count;
        EXPECT_EQ(c.fill(&block), c.result);
        EXPECT_EQ(block.count, c.countAfter);
    }
    // Little-endian at any alignment; the string's zero is written, not counted.
    memset(&block, 0, sizeof(block));
    // One byte first puts the 16-bit value at offset 1 and the 32-bit value at offset 3, both
    // unaligned.
    comFill8U(&block, 0xAA);
    comFill16U(&block, 0x1234);
    comFill32U(&block, 0x89ABCDEF);
    block.data[7] = 0xFF;
    comFillString(&block, "hi");
    const uint8_t expect[] = {0xAA, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 'h', 'i', 0};
    EXPECT_EQ(block.count, 9);
    // Compares ten bytes, one more than the count, to take in the string's zero.
    EXPECT_EQ(memcmp(block.data, expect, sizeof(expect)), 0);

    // The channel blocks fill up to 8192.
    ComChannel& c = comExtUart;
    // One byte more than the limit above: 8191 plus 1 is accepted here, and the next byte is
    // refused.
    c.tx.count = 8191;
    EXPECT_EQ(comFillTX(&c, 1), 0);
    EXPECT_EQ(comFillTX(&c, 1), 2);
    EXPECT_EQ(c.tx.count, 8192);
    c.rx.count = 8190;
    EXPECT_EQ(comPutRX(&c, "ab", 2), 0);
    EXPECT_EQ(comPutRX(&c, "a", 1), 2);
    EXPECT_EQ(c.rx.count, 8192);
}

TEST_F(ComTest, ReadTakesWholeRunsOnly) {
    static ComData block;
    memset(&block, 0, sizeof(block));
    comFillData(&block, "abcdef", 6);
    uint8_t out[8] = {};
    EXPECT_EQ(comRead(&block, out, 4), 4);
    EXPECT_EQ(memcmp(out, "abcd", 4), 0);
    // Two bytes are left, so a request for three takes none and pos stays at 4. The request for
    // two then succeeds.
    EXPECT_EQ(comRead(&block, out, 3), 0);
    EXPECT_EQ(block.pos, 4u);
    EXPECT_EQ(comRead(&block, out, 2), 2);
    EXPECT_EQ(memcmp(out, "ef", 2), 0);
}

TEST_F(ComTest, WriteKeepsTheBlockAndReportsWhatHappened) {
    ASSERT_EQ(comOpen(&comExtUart, B115200), 0);
    SerialPeer peer(SIM_SERIAL_S0);
    // Result 1 means there was nothing to send, 0 that the whole block went out.
    EXPECT_EQ(comWriteTX(&comExtUart), 1);
    EXPECT_TRUE(peer.drain(50).empty());
    comPutTX(&comExtUart, "\x1b[z", 3);
    EXPECT_EQ(comWriteTX(&comExtUart), 0);
    // A successful write leaves the block filled, so the caller must clear or replace it before
    // building the next one.
    EXPECT_EQ(comExtUart.tx.count, 3);
    EXPECT_EQ(peer.receive(3), (Bytes{0x1B, '[', 'z'}));
    // Text and data replace what the TX block held.
    EXPECT_EQ(comWriteText(&comExtUart, ""), 1);
    EXPECT_EQ(comWriteText(&comExtUart, "In1 All\r\n"), 0);
    // Exactly these nine bytes show that the earlier three were replaced, not appended to.
    EXPECT_EQ(peer.receive(9), (Bytes{'I', 'n', '1', ' ', 'A', 'l', 'l', '\r', '\n'}));
    EXPECT_EQ(comWriteData(&comExtUart, "x", 0), 1);
    // The RX block is written the same way.
    comPutRX(&comExtUart, "rx", 2);
    EXPECT_EQ(comWriteRX(&comExtUart), 0);
    EXPECT_EQ(peer.receive(2), (Bytes{'r', 'x'}));
}

TEST_F(ComTest, StalledDeviceIsGivenUpAfterTheBoundedWait) {
    platClockScale(10);   // the eleven 100 ms waits take 110 ms
    ASSERT_EQ(comOpen(&comExtUart, B115200), 0);
    SerialPeer peer(SIM_SERIAL_S0);
    static uint8_t chunk[COM_DATA_SIZE];
    memset(chunk, 0x55, sizeof(chunk));
    // Nobody reads the far end: the line fills and a write stalls.
    int result = 0, rounds = 0;
    auto t0 = std::chrono::steady_clock::now();
    // Each successful round leaves up to another 8192 bytes unread in the line, so a write must
    // stall at some point. The cap of 200 rounds keeps the test from hanging if none does.
    while (result == 0 && rounds < 200) {
        result = comWriteData(&comExtUart, chunk, sizeof(chunk));
        ++rounds;
    }
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(result, 2);
    EXPECT_LT(took, std::chrono::seconds(5));
    // Returns a byte count, not a result code. The line is still full, so a whole block cannot go.
    int sent = comFlushTX(&comExtUart);
    EXPECT_LT(sent, COM_DATA_SIZE);

    // A reader that drains slowly keeps the loop going to the end.
    platClockScale(1);
    // Shared by two threads, hence atomic. It may be set only after the write returns, or the
    // reader would stop and the line fill again.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) peer.drain(20);
    });
    // Has to be EXPECT: a failed ASSERT would return before the join, and destroying a running
    // std::thread ends the program.
    EXPECT_EQ(comWriteData(&comExtUart, chunk, sizeof(chunk)), 0);
    done = true;
    reader.join();
}

TEST_F(ComTest, ClosedOrMissingChannel) {
    // A closed channel gives the same 3 as a wait without input, so the result alone does not tell
    // the two apart.
    EXPECT_EQ(comWait(&comExtUart, 0), 3);
    EXPECT_EQ(comWait(&comExtUart, 50), 3);
    uint8_t b;
    EXPECT_EQ(comGet(&comExtUart, &b), 0);
    // Filling works in memory and needs no open device; the write is what fails, with 2.
    comPutTX(&comExtUart, "abc", 3);
    EXPECT_EQ(comWriteTX(&comExtUart), 2);
    EXPECT_EQ(comFlushTX(&comExtUart), 0);
    // Closing a channel that is not open still succeeds and empties the TX block.
    EXPECT_EQ(comClose(&comExtUart), 0);
    EXPECT_EQ(comExtUart.tx.count, 0);
    EXPECT_EQ(comOpen(nullptr, B115200), 3);
    EXPECT_EQ(comClose(nullptr), 3);

    // Comes last because no device can be opened after it. The failed open must leave fd at -1,
    // and waiting on the channel still returns 3.
    simSerialExit();   // the device nodes are gone
    EXPECT_EQ(comOpen(&comSyncUart, B500000), 3);
    EXPECT_EQ(comSyncUart.fd, -1);
    EXPECT_EQ(comWait(&comSyncUart, 0), 3);
}

}  // namespace
