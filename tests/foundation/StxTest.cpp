// STX frames over a pseudo-terminal: a handler installed for a code gets the
// frame, unknown codes, missing ETX and overlong frames get NAK; the table's
// locks and levels.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "BIN.h"
#include "COM.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "STX.h"
#include "SerialPeer.h"

namespace {

std::atomic<int> stxCalls{0};
Bytes stxSeen;

// Answers STX 'j' with the payload and ETX, as a read of the EEPROM would.
int eepromReadHandler(BinRequestBuffer* rb) {
    ++stxCalls;
    stxSeen.assign(rb->request.data, rb->request.data + rb->request.count);
    comFill8U(&rb->answer, BIN_STX);
    comFill8U(&rb->answer, 'j');
    comFillData(&rb->answer, rb->request.data + 2, rb->request.count - 3);
    comFill8U(&rb->answer, BIN_ETX);
    return 0;
}

class StxTest : public SerialFixture {
protected:
    SerialPeer* peer = nullptr;
    ChannelServer* server = nullptr;
    BinHandler saved = nullptr;
    void SetUp() override {
        SerialFixture::SetUp();
        ASSERT_EQ(comOpen(&comExtUart, B115200), 0);
        peer = new SerialPeer(SIM_SERIAL_S0);
        server = new ChannelServer(&comExtUart, nullptr, 10);
        saved = stxGetCallback('j');
        stxCalls = 0;
    }
    void TearDown() override {
        delete server;
        delete peer;
        stxSetCallback('j', saved);
        stxUnlockRequest(255);
        SerialFixture::TearDown();
    }
    Bytes ask(const Bytes& frame, size_t answerBytes = 1) {
        return peer->ask(frame, answerBytes);
    }
};

TEST_F(StxTest, FrameReachesTheInstalledHandler) {
    server->start();
    // Before a handler is installed every code answers NAK.
    EXPECT_EQ(ask(stxFrame('j', {'0', '1', '2'})), Bytes{BIN_NAK});
    EXPECT_EQ(stxSetCallback('j', eepromReadHandler), 6);
    EXPECT_EQ(stxGetCallback('j'), eepromReadHandler);
    Bytes frame = stxFrame('j', {'0', '1', 0x1B});
    EXPECT_EQ(ask(frame, 5), stxFrame('j', {'0', '1', 0x1B}));
    EXPECT_EQ(stxSeen, frame);
    EXPECT_EQ(stxCalls, 1);
    // The first ETX ends the frame; what follows is another matter.
    EXPECT_EQ(ask(stxFrame('j', {'a'}), 4), stxFrame('j', {'a'}));
    EXPECT_EQ(stxCalls, 2);
}

TEST_F(StxTest, UnknownCodeMissingEtxAndOverflowGetNak) {
    server->start();
    stxSetCallback('j', eepromReadHandler);
    EXPECT_EQ(ask(stxFrame('z', {'1'})), Bytes{BIN_NAK});
    EXPECT_TRUE(log->contains("stxRequest(): unknown request"));

    // No ETX: the frame times out after 200 ms of silence (injected clock).
    platClockScale(0.1);
    peer->send({BIN_STX, 'j', '1', '2'});
    usleep(50000);
    platClockAdvance(150000);
    usleep(300000);
    EXPECT_TRUE(peer->drain(10).empty());   // 150 ms is not yet a time-out
    platClockAdvance(60000);
    EXPECT_EQ(peer->receive(1), Bytes{BIN_NAK});
    EXPECT_TRUE(log->contains("stxRequest(): timeout"));
    platClockScale(1);
    EXPECT_EQ(ask(stxFrame('j', {'7'}), 4), stxFrame('j', {'7'}));

    // 8192 bytes with the STX and the ETX fit; one more does not.
    Bytes full = stxFrame('j', Bytes(8192 - 3, 'a'));
    EXPECT_EQ(ask(full, 8191).size(), 8191u);
    EXPECT_EQ(stxSeen.size(), 8192u);
    Bytes over(8193, 'a');
    over[0] = BIN_STX;
    over[1] = 'j';
    log->clear();
    EXPECT_EQ(ask(over), Bytes{BIN_NAK});
    EXPECT_TRUE(log->contains("stxRequest(): buffer overflow"));
}

TEST_F(StxTest, LevelsAndLocks) {
    server->start();
    stxSetCallback('j', eepromReadHandler);
    // 'B' has level 10: served at 10, refused at 1.
    uint8_t b[3] = {BIN_STX, 'B', BIN_ETX};
    EXPECT_EQ(stxCheckRequest(b, 10), 1);
    EXPECT_EQ(stxCheckRequest(b, 1), 0);
    uint8_t unknown[3] = {BIN_STX, 'z', BIN_ETX};
    EXPECT_EQ(stxCheckRequest(unknown, 99), 0);
    uint8_t notStx[3] = {'j', 'j', BIN_ETX};
    EXPECT_EQ(stxCheckRequest(notStx, 99), 0);
    server->level = 1;
    EXPECT_EQ(ask(stxFrame('B')), Bytes{BIN_NAK});
    server->level = 10;

    // A locked code is received but not run; the lock is not an access matter.
    EXPECT_EQ(stxLockRequest('j'), 6);
    EXPECT_EQ(stxUnlockedRequest('j'), 0);
    uint8_t j[3] = {BIN_STX, 'j', BIN_ETX};
    EXPECT_EQ(stxCheckRequest(j, 0), 1);
    EXPECT_EQ(ask(stxFrame('j', {'1'})), Bytes{BIN_NAK});
    EXPECT_TRUE(log->contains("stxDoRequest(): request STX 0x6A locked"));
    EXPECT_EQ(stxCalls, 0);
    EXPECT_EQ(stxUnlockRequest('j'), 6);
    EXPECT_EQ(stxUnlockedRequest('j'), 1);
    EXPECT_EQ(ask(stxFrame('j', {'1'}), 4), stxFrame('j', {'1'}));

    // Code 255 locks every row.
    EXPECT_EQ(stxLockRequest(255), -1);
    for (int i = 0; i < stxSize; ++i) EXPECT_EQ(stxList[i].flags & STX_LOCKED, STX_LOCKED);
    EXPECT_EQ(stxUnlockRequest(255), -1);
    EXPECT_EQ(stxUnlockedRequest('B'), 1);
    EXPECT_EQ(stxLockRequest('z'), -1);
    EXPECT_EQ(stxUnlockedRequest('z'), 0);
}

TEST_F(StxTest, WaitForTheAnswerByte) {
    struct Case {
        Bytes bytes;
        int result;
    };
    const Case cases[] = {{{BIN_ACK}, 1}, {{BIN_NAK}, 2}, {{BIN_STX}, 3}, {{0x1B}, 0}};
    for (const Case& c : cases) {
        peer->send(c.bytes);
        EXPECT_EQ(stxWaitACK(&comExtUart, 200), c.result);
    }
    // The limit itself is the time-out.
    platClockScale(0.1);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = stxWaitACK(&comExtUart, 200); });
    usleep(50000);
    platClockAdvance(200000);
    waiter.join();
    EXPECT_EQ(result, 4);
    EXPECT_TRUE(log->contains("stxWaitACK(): timeout"));
}

}  // namespace
