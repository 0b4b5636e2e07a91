// The simulated board logic device at the message level, through the host
// platform's SPI calls, and its chassis keys, command and state lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "BOARD.h"
#include "PLAT.h"
#include "PSPI.h"
#include "SIM.h"
#include "support/TestSupport.h"

namespace {

// Drives the simulated board logic with raw SPI messages and checks the result against the sim
// calls that read or set the same state directly. A test calls start() with chassis text, which
// loads the text, initialises the board from it and only then opens the device. Register helpers
// build the messages on the shared fd, while command() bypasses SPI and runs a control line. Each
// start() replaces fd, so one test can go through several chassis in turn.
class SimBoardTest : public ::testing::Test {
protected:
    TempRoot root;
    int fd = -1;

    void TearDown() override {
        if (fd >= 0) platSpiClose(fd);
        simBoardStop();
    }

    void start(const char* chassis) {
        if (fd >= 0) platSpiClose(fd);
        // Reset before the asserts: a failed ASSERT leaves only start(), not the test, and
        // TearDown must not close the old descriptor again.
        fd = -1;
        ASSERT_EQ(simLoadText(chassis), 0);
        ASSERT_EQ(simBoardInit(), 0);
        fd = platSpiOpen(PlatPath("/dev/spidev1.0"));
        ASSERT_GE(fd, 0);
    }

    // Read of n bytes from register r as two transfers of one message.
    int readReg(int reg, uint8_t* out, int n) {
        // Command 0x00 reads, followed by the register number. The message result counts the bytes
        // of both transfers, so a four-byte read gives 6 and a five-byte read 7.
        uint8_t cmd[2] = {0x00, static_cast<uint8_t>(reg)};
        PlatSpiTransfer t[2] = {{cmd, nullptr, 2, 24000000, 8}, {nullptr, out, static_cast<uint32_t>(n), 24000000, 8}};
        return platSpiMessage(fd, t, 2);
    }
    uint32_t readWord(int reg) {
        uint8_t b[4] = {};
        EXPECT_EQ(readReg(reg, b, 4), 6);
        // Lowest byte first. The top byte is cast because it would otherwise be promoted to int,
        // and a value of 0x80 or more shifted by 24 does not fit there.
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    int writeReg(int reg, const uint8_t* data, int n) {
        // Command 0x01 writes. The buffer leaves room for 14 data bytes after the two header
        // bytes, so n must not exceed that.
        uint8_t msg[16] = {0x01, static_cast<uint8_t>(reg)};
        memcpy(msg + 2, data, static_cast<size_t>(n));
        PlatSpiTransfer t = {msg, nullptr, static_cast<uint32_t>(2 + n), 24000000, 8};
        return platSpiMessage(fd, &t, 1);
    }
    void writeOut(uint32_t v) {
        uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
        ASSERT_EQ(writeReg(14, b, 4), 6);
    }
    std::string command(const char* line) {
        SimReply reply;
        simCommand(line, &reply);
        return std::string(reply.text, reply.len);
    }
};

TEST_F(SimBoardTest, InWordFromTheChassisKeys) {
    const struct {
        const char* chassis;
        uint32_t in;
    } cases[] = {
        {"", 0x00001807},
        {"jumpers none", 0x00001807},
        {"jumpers JP1 JP3", 0x00001802},
        {"jumpers jp2\njumpers JP3", 0x00001801},
        {"brisa on\npin8 on", 0x00001837},
        {"roles 10", 0x00001887},
        {"roles 01", 0x00001847},
        {"front-switch on", 0x00001907},
        {"partner-active on", 0x00001007},
        {"partner-cpu on", 0x00000807},
    };
    // Each row differs from the plain word 0x1807 by its keys alone. Fitted jumpers clear bits 0
    // to 2: JP1 and JP3 take 7 to 2. Two jumpers lines add up and case does not matter. The
    // partner keys also clear a bit (0x800 or 0x1000), whereas roles, brisa, pin8 and front-switch
    // set theirs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chassis);
        start(c.chassis);
        EXPECT_EQ(readWord(0), c.in);
        EXPECT_EQ(simBoardIn(), c.in);
    }
}

TEST_F(SimBoardTest, LoopBackBitFollowsOutOnlyWhenLooped) {
    start("loopback on");
    writeOut(0x00031DF8 | (1u << 30));
    EXPECT_NE(readWord(0) & (1u << 30), 0u);
    writeOut(0x00031DF8);
    EXPECT_EQ(readWord(0) & (1u << 30), 0u);

    start("loopback off");
    writeOut(0x00031DF8 | (1u << 30));
    EXPECT_EQ(readWord(0) & (1u << 30), 0u);
    // Tests cannot force the loop-back line itself.
    simBoardSetIn(0xFFFFFFFF, 0xFFFFFFFF);
    // Everything is forced to one, yet bit 30 stays clear because it comes from the loop-back
    // alone.
    EXPECT_EQ(readWord(0), 0xBFFFFFFFu);
}

TEST_F(SimBoardTest, RegistersAnswerByteByByte) {
    start("");
    EXPECT_EQ(readWord(14), 0x00031DF8u);   // OUT powers up with every line inactive
    writeOut(0x12345678);
    EXPECT_EQ(readWord(14), 0x12345678u);
    EXPECT_EQ(simBoardOut(), 0x12345678u);

    // RDY and RTS: active low, lines 33-36 in the low half of the fifth byte.
    simBoardSetRdy(1, true);
    simBoardSetRdy(33, true);
    simBoardSetRdy(36, true);
    simBoardSetRdy(37, true);   // no such line
    simBoardSetRts(9, true);
    uint8_t b[5];
    ASSERT_EQ(readReg(4, b, 5), 7);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_EQ(b[4], 0xF6);
    ASSERT_EQ(readReg(9, b, 5), 7);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xFE);
    EXPECT_EQ(b[4], 0xFF);

    // CTS: 40 lines written as five bytes, inactive until written.
    uint32_t w1, w2;
    simBoardCts(&w1, &w2);
    EXPECT_EQ(w1, 0xFFFFFFFFu);
    EXPECT_EQ(w2, 0xFFu);
    const uint8_t cts[5] = {0xFA, 0xFF, 0xFF, 0xFF, 0x7E};
    ASSERT_EQ(writeReg(18, cts, 5), 7);
    simBoardCts(&w1, &w2);
    EXPECT_EQ(w1, 0xFFFFFFFAu);
    EXPECT_EQ(w2, 0x7Eu);
    EXPECT_TRUE(simBoardCtsActive(1));
    EXPECT_FALSE(simBoardCtsActive(2));
    EXPECT_TRUE(simBoardCtsActive(3));
    EXPECT_TRUE(simBoardCtsActive(33));
    EXPECT_TRUE(simBoardCtsActive(40));
    EXPECT_FALSE(simBoardCtsActive(41));

    // The input register is not writable.
    const uint8_t in[4] = {0, 0, 0, 0};
    // The write still reports its full length, so only reading back shows that nothing changed.
    ASSERT_EQ(writeReg(0, in, 4), 6);
    EXPECT_EQ(readWord(0), 0x00001807u);
}

TEST_F(SimBoardTest, VersionReadAnswersOnlyWithAVersion) {
    uint8_t cmd[2] = {0x03, 0x00};
    uint8_t text[30];
    PlatSpiTransfer t[2] = {{cmd, nullptr, 2, 24000000, 8}, {nullptr, text, 30, 24000000, 8}};

    start("version LOGIC 1.5");
    // Filled with a non-zero pattern so that the zeros after the text must come from the device.
    memset(text, 0xAA, sizeof(text));
    ASSERT_EQ(platSpiMessage(fd, t, 2), 32);
    EXPECT_EQ(memcmp(text, "LOGIC 1.5", 9), 0);
    for (int i = 9; i < 30; ++i) EXPECT_EQ(text[i], 0);

    start("");
    errno = 0;
    EXPECT_LT(platSpiMessage(fd, t, 2), 0);
    EXPECT_EQ(errno, EIO);
}

TEST_F(SimBoardTest, TransfersAreCountedPerMessage) {
    start("");
    EXPECT_EQ(simBoardTransfers(), 0);
    readWord(0);
    writeOut(0x00031DF9);
    // The read has two transfers but counts once, as does the write.
    EXPECT_EQ(simBoardTransfers(), 2);
    uint8_t bad[2] = {0x07, 0x00};
    PlatSpiTransfer t = {bad, nullptr, 2, 24000000, 8};
    EXPECT_LT(platSpiMessage(fd, &t, 1), 0);   // unknown command
}

TEST_F(SimBoardTest, HistoryKeepsOnlyLedAndWatchdogChanges) {
    start("");
    // Bit 12 is already set in 0x00031DF8, so only bit 20 changes here.
    writeOut(0x00031DF8 | (1u << 12) | (1u << 20));   // no LED or watchdog bit changed
    EXPECT_EQ(simBoardHistoryCount(), 0);
    writeOut(0x00031DF8 | 1u);
    writeOut(0x00031DF8 | 1u | (1u << 25));
    writeOut(0x00031DF8 | 1u);
    // Each word is compared with the one before it: LED on, watchdog on, watchdog off. The third
    // event counts although its word equals the first.
    ASSERT_EQ(simBoardHistoryCount(), 3);
    EXPECT_EQ(simBoardWatchdogToggles(), 2);
    SimBoardEvent e;
    ASSERT_TRUE(simBoardHistory(0, &e));
    EXPECT_EQ(e.out, 0x00031DF9u);
    struct timeval tv;
    platTimeOfDay(&tv);
    int64_t now = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
    EXPECT_LE(e.us, now);
    EXPECT_GT(e.us, now - 60 * 1000000LL);
    EXPECT_FALSE(simBoardHistory(3, &e));
    EXPECT_FALSE(simBoardHistory(-1, &e));

    // The ring keeps the newest events.
    for (int i = 0; i < SIM_BOARD_HISTORY + 5; ++i) writeOut(0x00031DF8 | static_cast<uint32_t>(i & 1));
    // Bit 0 was left set and the loop starts by clearing it, so every write is an event and the
    // ring overflows. Index 0 is the oldest kept, the highest index the newest.
    EXPECT_EQ(simBoardHistoryCount(), SIM_BOARD_HISTORY);
    ASSERT_TRUE(simBoardHistory(SIM_BOARD_HISTORY - 1, &e));
    EXPECT_EQ(e.out, 0x00031DF8u | ((SIM_BOARD_HISTORY + 4) & 1));
}

TEST_F(SimBoardTest, OnlyTheBoardLogicPathIsADevice) {
    start("");
    errno = 0;
    EXPECT_EQ(platSpiOpen(PlatPath("/dev/spidev0.0")), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platSpiOpen("/dev/spidev1.0"), -1);   // the host's own node is never used
    EXPECT_EQ(platSpiOpen(nullptr), -1);

    // A device taken away: messages fail, opens fail.
    simBoardStop();
    // fd is still open here; TearDown closes it and stops the board a second time, so both must
    // work after a stop.
    uint8_t b[4];
    EXPECT_LT(readReg(0, b, 4), 0);
    EXPECT_EQ(platSpiOpen(PlatPath("/dev/spidev1.0")), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SimBoardTest, BadChassisValuesAreRefused) {
    const char* const bad[] = {"roles 2", "roles 012", "jumpers JP4", "loopback maybe", "front-switch",
                               "version 0123456789012345678901234567890"};
    for (const char* chassis : bad) {
        SCOPED_TRACE(chassis);
        // Loading accepts the text; the values are judged in simBoardInit(), which reports failure
        // but leaves the board present.
        ASSERT_EQ(simLoadText(chassis), 0);
        EXPECT_NE(simBoardInit(), 0);
        EXPECT_TRUE(simBoardPresent());
    }
    // The good keys beside a bad one still apply.
    ASSERT_EQ(simLoadText("roles 11\njumpers JP9 JP1"), 0);
    EXPECT_NE(simBoardInit(), 0);
    // Roles 11 sets 0xC0 and JP1 clears bit 0 of the jumper bits, leaving 0x06, even though JP9 on
    // the same line is refused.
    EXPECT_EQ(simBoardIn() & 0xC7u, 0xC6u);
}

TEST_F(SimBoardTest, FrontSwitchCommandAndStateLines) {
    start("front-switch off");
    EXPECT_EQ(command("front-switch on"), "ok\n");
    EXPECT_TRUE(simBoardFrontSwitch());
    EXPECT_NE(readWord(0) & 0x100u, 0u);
    EXPECT_EQ(command("front-switch maybe").rfind("error:", 0), 0u);
    EXPECT_EQ(command("front-switch").rfind("error:", 0), 0u);
    EXPECT_TRUE(simBoardFrontSwitch());

    // LED1 lights when bit 0 is set, upper red when bit 4 is clear: 0x31DF8 becomes 0x31DE9, and
    // bit 25 makes it 0x02031DE9.
    writeOut((0x00031DF8 & ~(1u << 4)) | 1u | (1u << 25));   // LED1 and upper red lit, watchdog
    std::string state = command("state");
    EXPECT_NE(state.find("leds: LED1=on LED2=off LED3=off UGREEN=off URED=on UBLUE=off LGREEN=off LRED=off "
                         "LBLUE=off\n"),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("watchdog toggles: 1\n"), std::string::npos) << state;
    EXPECT_NE(state.find("front switch: on\n"), std::string::npos) << state;
    EXPECT_NE(state.find("out: 0x02031DE9\n"), std::string::npos) << state;

    EXPECT_EQ(command("front-switch off"), "ok\n");
    EXPECT_NE(command("state").find("front switch: off\n"), std::string::npos);
}

}  // namespace
