// The simulated crosspoint chips at the transfer level, through the host
// platform's i2c-dev calls: chassis keys, register model, strobe, reset
// line, NACK injection, the temperature command and the state lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "BOARD.h"
#include "ChassisBench.h"
#include "PI2C.h"
#include "PIO.h"
#include "PLAT.h"
#include "SIM.h"
#include "XPOINT.h"

namespace {

// Drives the chips through the platform's bus calls and compares the result with the model, which
// the simXpoint functions read directly. Tests that need no bus call bench.start themselves and
// leave fd at -1.
class SimXpointTest : public ::testing::Test {
protected:
    ChassisBench bench;
    int fd = -1;
    void TearDown() override {
        if (fd >= 0) platI2cClose(fd);
    }
    void start(const char* chassis) {
        bench.start(chassis);
        fd = platI2cOpen(PlatPath("/dev/i2c-2"));
        ASSERT_GE(fd, 0);
    }
    // Gives the number of bytes written, or -1 when the address is refused or the chip does not
    // answer. The buffer limits a transfer to 16 bytes.
    int write(int address, std::initializer_list<int> bytes) {
        uint8_t b[16];
        int n = 0;
        for (int v : bytes) b[n++] = static_cast<uint8_t>(v);
        if (platI2cSetSlave(fd, address) != 0) return -1;
        return platI2cWrite(fd, b, n);
    }
    // Combined transfer: register bytes, then n bytes read.
    int read(int address, std::initializer_list<int> reg, uint8_t* out, int n) {
        // Room for one register byte on the byte chips or two on the word chips.
        uint8_t r[2];
        int k = 0;
        for (int v : reg) r[k++] = static_cast<uint8_t>(v);
        // The register write and the read travel in one transfer. Success is the number of
        // messages, 2, and not the number of bytes read.
        PlatI2cMsg m[2] = {{static_cast<uint16_t>(address), 0, static_cast<uint16_t>(k), r},
                           {static_cast<uint16_t>(address), PLAT_I2C_M_RD, static_cast<uint16_t>(n), out}};
        return platI2cTransfer(fd, m, 2);
    }
    std::string command(const char* line) {
        SimReply reply;
        simCommand(line, &reply);
        return std::string(reply.text, reply.len);
    }
};

// The id is read from register 1 of page 0, without the bus.
TEST_F(SimXpointTest, MatrixKeySetsThePinsAndPlacesTheChips) {
    const struct {
        const char* chassis;
        uint32_t pins;          // IN bits 4-7
        int address, id;        // one chip that must answer (-1: none anywhere)
    } cases[] = {
        {"matrix none\n", 0x00, -1, 0},
        {"matrix 8\n", 0x20, -1, 0},
        {"matrix 8\npin8 off\nbrisa on\n", 0x20, -1, 0},
        {"matrix 48c\n", 0x10, 0, 12},
        {"matrix 48\nbrisa on\n", 0x00, 0, 12},
        {"matrix 80c\n", 0x10, 0, 75},
        {"matrix 80\n", 0x00, 0, 75},
        {"matrix 160\n", 0x00, 0, 74},
        {"matrix 288\nroles 01\n", 0x40, 0, 14},
        {"matrix 576s\n", 0x00, 1, 14},
        {"matrix 576\n", 0x00, 68, 46},
        {"matrix 576 first\n", 0xC0, 39, 30},
        {"matrix 576 second\nroles 01\n", 0x80, 2, 14},
    };
    for (const auto& c : cases) {
        bench.start(c.chassis);
        EXPECT_EQ(simBoardIn() & 0xF0u, c.pins) << c.chassis;
        if (c.address >= 0) {
            EXPECT_EQ(simXpointRegister(c.address, 0, 1), c.id) << c.chassis;
        }
        // The scan over all 128 addresses runs only for a chassis without chips; the condition on
        // c.address ends it at once for the others.
        for (int a = 0; a < 128 && c.address < 0; ++a) EXPECT_EQ(simXpointRegister(a, 0, 1), -1) << c.chassis << a;
        bench.stop();
    }
    for (const char* bad : {"matrix 96\n", "matrix 288 second\n", "matrix 576 third\n"}) {
        // The text itself loads without error; it is simXpointInit that refuses the matrix.
        ASSERT_EQ(simLoadText(bad), 0);
        EXPECT_NE(simXpointInit(), 0) << bad;
    }
}

TEST_F(SimXpointTest, ShadowRegistersAreLatchedAtTheStrobe) {
    start("matrix 48\n");
    // Register 255 selects the page, and the choice holds for the writes that follow it.
    EXPECT_EQ(write(0, {255, 3}), 2);
    // The first byte names the register, and the register number goes up with each value: 5 gets 7
    // and 6 gets 8.
    EXPECT_EQ(write(0, {5, 7, 8}), 3);                      // outputs 5 and 6
    EXPECT_EQ(simXpointRegister(0, 3, 5), 7);
    EXPECT_EQ(simXpointRegister(0, 3, 6), 8);
    EXPECT_EQ(simXpointLatched(0, 5), -1);
    // The strobe is value 85 in register 4 of page 0. The same bytes on another page, or another
    // value on page 0, must latch nothing.
    EXPECT_EQ(write(0, {4, 85}), 2);                        // page 3: not the strobe
    EXPECT_EQ(simXpointLatched(0, 5), -1);
    EXPECT_EQ(write(0, {255, 0}), 2);
    EXPECT_EQ(write(0, {4, 84}), 2);                        // wrong value
    EXPECT_EQ(simXpointStrobes(0), 0);
    EXPECT_EQ(write(0, {4, 85}), 2);
    // One strobe takes over both outputs; until then they read as -1, never latched.
    EXPECT_EQ(simXpointLatched(0, 5), 7);
    EXPECT_EQ(simXpointLatched(0, 6), 8);
    uint8_t b[2] = {0, 0};
    // Page 0 is still selected from the strobe, so register 1 is the chip's id.
    EXPECT_EQ(read(0, {1}, b, 1), 2);
    EXPECT_EQ(b[0], 12);
    // Word chips: two-byte registers and values, high byte first.
    bench.start("matrix 288\n");
    uint8_t w[4] = {0, 0, 0, 0};
    // The bus opened for the first chassis goes on working with the new one; fd is not opened
    // again.
    EXPECT_EQ(read(0, {0x00, 0x01}, w, 2), 2);
    EXPECT_EQ((w[0] << 8) | w[1], 14);
    // A read after a one-byte register on a word chip names no register.
    EXPECT_EQ(read(0, {0x01}, w, 2), 2);
    EXPECT_EQ(w[0], 0xFF);
    EXPECT_EQ(w[1], 0xFF);
}

TEST_F(SimXpointTest, ResetLineNackAndTemperatureCodes) {
    start("matrix 288\n");
    // On word chips register 0x01FF selects the page. Page 6 gets value 3 for output 10, then page
    // 0 is selected and 2 in register 4 is the strobe.
    ASSERT_EQ(write(0, {0x01, 0xFF, 0, 6}), 4);
    ASSERT_EQ(write(0, {0, 10, 0, 3}), 4);
    ASSERT_EQ(write(0, {0x01, 0xFF, 0, 0}), 4);
    ASSERT_EQ(write(0, {0, 4, 0, 2}), 4);
    ASSERT_EQ(simXpointLatched(0, 10), 3);
    // Held in reset the chips do not answer and come back at power-up.
    pioOutOff(PIO_OUT_XP_RESET);
    errno = 0;
    EXPECT_EQ(write(0, {0x01, 0xFF, 0, 0}), -1);
    EXPECT_EQ(errno, EREMOTEIO);
    pioOutOn(PIO_OUT_XP_RESET);
    // The reset has cleared the latched output, while the id can be read again.
    EXPECT_EQ(simXpointLatched(0, 10), -1);
    EXPECT_EQ(simXpointRegister(0, 0, 1), 14);

    // Two transfers are refused: the write and the combined read use up one each, and the third
    // goes through. That third one also selects page 33 for the temperature read below.
    simXpointSetNack(0, 2);
    EXPECT_EQ(write(0, {0x01, 0xFF, 0, 33}), -1);
    uint8_t b[4];
    EXPECT_EQ(read(0, {0, 1}, b, 4), -1);
    EXPECT_EQ(write(0, {0x01, 0xFF, 0, 33}), 4);
    EXPECT_EQ(write(5, {0, 0, 0, 0}), -1);                  // no chip at 5

    EXPECT_EQ(command("temperature 9"), "ok\n");
    simXpointSetSensor(0, 3, 2);
    // Four bytes from register 1 cover registers 1 and 2, high byte first, so b[1] and b[3] are
    // the low bytes. The command's 9 fills both halves of b[1]; the 2 set for sensor 3 shows in
    // the upper half of b[3], whose lower half keeps 9.
    ASSERT_EQ(read(0, {0, 1}, b, 4), 2);
    EXPECT_EQ(b[1], 0x99);
    EXPECT_EQ(b[3], 0x29);
    // Codes go up to 15, so 16 is the first one refused.
    for (const char* bad : {"temperature", "temperature 16", "temperature -1", "temperature x", "temperature 1 2"})
        EXPECT_EQ(command(bad).rfind("error:", 0), 0u) << bad;
}

TEST_F(SimXpointTest, StateNamesTheTypeAndTheOutputs) {
    bench.start("matrix 8\n");
    std::string s = command("state");
    EXPECT_NE(s.find("matrix type: 1 (8)\ncrosspoint: none\n"), std::string::npos) << s;
    bench.start("matrix 80c\n");
    s = command("state");
    EXPECT_NE(s.find("matrix type: 4 (80c)\ncrosspoint outputs: enabled\n"), std::string::npos) << s;
    // Nothing has been latched yet, so no output is listed. The blank in the search text keeps it
    // from matching "crosspoint outputs:".
    EXPECT_EQ(s.find("output "), std::string::npos) << s;
    pioOutOn(PIO_OUT_XP_DISABLE);
    EXPECT_NE(command("state").find("crosspoint outputs: disabled\n"), std::string::npos);
    // Another board's platform path is no bus.
    errno = 0;
    EXPECT_EQ(platI2cOpen(PlatPath("/dev/i2c-1")), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
