// The EEPROM blocks of the STX clients as control software meets them: the
// whole firmware runs in this process on the simulated chassis, and a client
// on loopback sends STX frames to its API port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../sim/IOBOARD.h"
#include "BIN.h"
#include "LAN.h"
#include "MAIN.h"
#include "PLAT.h"
#include "SIM.h"
#include "SWITCH.h"
#include "TSK.h"
#include "SwFirmwareFixture.h"
#include "TestSupport.h"
#include "net/LanPeer.h"

namespace {

const Bytes kAck{BIN_ACK}, kNak{BIN_NAK};

// An STX frame of the code for block b with the text.
// Built up from an empty vector: g++ 12 at -O3 sees a false overrun in an
// insert behind an initialiser list.
Bytes stxFrame(std::initializer_list<uint8_t> head, const std::string& text) {
    Bytes f;
    f.reserve(head.size() + text.size() + 1);
    for (uint8_t b : head) f.push_back(b);
    for (char c : text) f.push_back(static_cast<uint8_t>(c));
    f.push_back(BIN_ETX);
    return f;
}
Bytes stx(uint8_t code, int block, const std::string& text = "") {
    const uint8_t low = static_cast<uint8_t>('0' + (block & 0xF)), high = static_cast<uint8_t>('0' + (block >> 4));
    return stxFrame({BIN_STX, code, '0', low, high}, text);
}
Bytes stxAnswer(uint8_t code, const std::string& text) { return stxFrame({BIN_STX, code}, text); }

class SwStxTest : public SwFirmwareTest {
protected:
    // Board commands only recorded.
    void start(const std::string& chassis) {
        startFirmware(chassis, [](const char*) { return 0; });
    }
    void level(int value) {
        ASSERT_TRUE(c.send(lanFrame('(', 'a', {static_cast<uint8_t>(value), 0, 0, 0})));   // never answered
    }
    Bytes ask(const Bytes& frame, size_t answerSize) {
        EXPECT_TRUE(c.send(frame));
        Bytes first = c.receive(1, 8000);
        if (first.empty() || first[0] != BIN_STX || answerSize <= 1) return first;
        Bytes rest = c.receive(answerSize - 1, 8000);
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    }
    static int stxFramesOn(int slot, uint8_t code) {
        int n = 0;
        SimIoFrame f;
        for (int i = 0; simIoBoardFrame(slot, i, &f); ++i) n += f.server == BIN_STX && f.request == code && f.answer == BIN_ACK;
        return n;
    }
};

TEST_F(SwStxTest, BlocksReadAndWrittenByTheirLevelAndSentToTheBoards) {
    start(testChassis48);
    if (HasFatalFailure()) return;
    const std::vector<int> slots{1, 2, 3};
    for (int slot : slots) ASSERT_TRUE(simIoBoardPresent(slot));
    for (int slot : slots) simIoBoardClearFrames(slot);

    level(10);
    EXPECT_EQ(ask(stx('i', 20, "written"), 1), kAck);
    EXPECT_EQ(ask(stx('j', 20), 10), stxAnswer('j', "written"));
    // Every board took the frame with its ETX.
    for (int slot : slots) EXPECT_EQ(stxFramesOn(slot, 'i'), 1) << slot;

    // Level 1 may read but not write the blocks that go to every board.
    level(1);
    EXPECT_EQ(ask(stx('i', 20, "level one"), 1), kNak);
    EXPECT_EQ(ask(stx('j', 20), 10), stxAnswer('j', "written"));
    for (int slot : slots) EXPECT_EQ(stxFramesOn(slot, 'i'), 1) << slot;
    level(10);
    // Block 0 is not one of them, nor a text that does not fit.
    EXPECT_EQ(ask(stx('j', 0), 1), kNak);
    EXPECT_EQ(ask(stx('i', 0, "x"), 1), kNak);
    EXPECT_EQ(ask(stx('i', 21, std::string(128, 'y')), 1), kNak);
    for (int slot : slots) EXPECT_EQ(stxFramesOn(slot, 'i'), 1) << slot;

    // The upper blocks are read; written only with the jumper.
    EXPECT_EQ(ask(stx('k', 44, "upper"), 1), kNak);
    for (int slot : slots) EXPECT_EQ(stxFramesOn(slot, 'k'), 0) << slot;
}

TEST_F(SwStxTest, UpperBlocksWrittenWithTheJumperStayOnThisBoard) {
    start(std::string(testChassis48) + "jumpers JP1\n");
    if (HasFatalFailure()) return;
    for (int slot : {1, 2, 3}) simIoBoardClearFrames(slot);
    EXPECT_EQ(ask(stx('k', 44, "upper"), 1), kAck);
    EXPECT_EQ(ask(stx('l', 44), 8), stxAnswer('l', "upper"));
    for (int slot : {1, 2, 3}) EXPECT_EQ(stxFramesOn(slot, 'k'), 0) << slot;
}

}  // namespace
