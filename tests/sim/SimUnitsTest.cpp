// The simulated chassis units: the unit keys and commands, the state lines,
// who hears the line, and the wire time of paced bytes.
#include <gtest/gtest.h>

#include <string>
#include <sys/time.h>

#include "BIN.h"
#include "BOARD.h"
#include "COM.h"
#include "ChassisBench.h"
#include "INT.h"
#include "MAIN.h"
#include "PIO.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SIM.h"
#include "UNITS.h"

namespace {

std::string command(const char* line) {
    SimReply reply;
    simCommand(line, &reply);
    return std::string(reply.text, reply.len);
}

std::string unitLine(const char* unit) {
    std::string state = command("state");
    std::string key = std::string("unit ") + unit + ":";
    size_t at = state.find(key);
    if (at == std::string::npos) return "";
    return state.substr(at, state.find('\n', at) - at);
}

int64_t nowUs() {
    timeval tv;
    platTimeOfDay(&tv);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// The units on the line with the board logic driver started, so that the
// firmware's own exchange drives them.
class SimUnits : public ::testing::Test {
protected:
    ChassisBench bench;
    void start(const std::string& keys) {
        bench.start(("matrix 48\n" + keys).c_str());
        ASSERT_EQ(simSerialInit(), 0);
        ASSERT_EQ(simUnitsInit(), 0);
        comInit();
        ASSERT_EQ(comOpen(&comIntUart, B115200), 0);
        g_nRestart = 0;
        nSwitchValue = 0;   // the board logic driver starts it at 1
    }
    void TearDown() override {
        comClose(&comIntUart);
        simUnitsStop();
        simSerialExit();
        bench.stop();
        platClockScale(1.0);
    }
};

TEST_F(SimUnits, KeysAndCommandsShareOneVocabulary) {
    start("");
    struct Case {
        const char* words;
        bool good;
    } cases[] = {
        {"fan1 silent", true},        {"power short", true},          {"fan2 answer", true},
        {"fan1 value 12", true},      {"fan2 value preset", true},    {"power supplies 2", true},
        {"power supply 4 3", true},   {"fan3 silent", false},         {"fan1 loud", false},
        {"fan1 value 16", false},     {"power value 3", false},       {"fan1 supplies 2", false},
        {"power supplies 0", false},  {"power supplies 5", false},    {"power supply 5 1", false},
        {"power supply 1 4", false},  {"power", false},               {"fan1 value 1x", false},
    };
    for (const Case& c : cases) {
        std::string text = std::string("unit ") + c.words + "\n";
        ASSERT_EQ(simLoadText(text.c_str()), 0) << c.words;
        EXPECT_EQ(simUnitsInit(), c.good ? 0 : 1) << c.words;
        std::string answer = command(("unit " + std::string(c.words)).c_str());
        EXPECT_EQ(answer.rfind(c.good ? "ok" : "error:", 0), 0u) << c.words << ": " << answer;
    }
    // What the keys set, and that a refused command changed nothing.
    ASSERT_EQ(simLoadText("unit fan1 value 9\nunit power supplies 2\nunit power supply 2 0\nunit fan2 silent\n"), 0);
    ASSERT_EQ(simUnitsInit(), 0);
    SimUnitInfo fan1{}, fan2{}, power{};
    simUnitGet(SIM_UNIT_FAN1, &fan1);
    simUnitGet(SIM_UNIT_FAN2, &fan2);
    simUnitGet(SIM_UNIT_POWER, &power);
    EXPECT_EQ(fan1.fanValue, 9);
    EXPECT_EQ(fan1.preset, 15);
    EXPECT_EQ(fan2.mode, SIM_UNIT_SILENT);
    EXPECT_EQ(power.supplies, 2);
    EXPECT_EQ(power.supply[0], 1);
    EXPECT_EQ(power.supply[1], 0);
    EXPECT_EQ(command("unit power supplies 9").rfind("error:", 0), 0u);
    simUnitGet(SIM_UNIT_POWER, &power);
    EXPECT_EQ(power.supplies, 2);
    EXPECT_NE(command("help").find("unit power supply 1-4 0-3"), std::string::npos);
    EXPECT_EQ(unitLine("fan1"), "unit fan1: answer binary preset 15 fan 9 (set) led 0,0,0 0,0,0 0,0,0 resets 0 frames 0");
    EXPECT_EQ(unitLine("power"), "unit power: answer binary supplies 2 states 1 0 resets 0 frames 0");
}

// Each unit hears the line only at its multiplexer position, and speaks its
// own frame type; the state lines show what it was told.
TEST_F(SimUnits, UnitsHearTheirPositionAndShowPresetLedsAndResets) {
    start("");
    // Reset and LEDs for cooling unit 1 in the binary frame.
    intFillAirRequest(INT_TYPE_BIN, 0, 4, 0, 0, 0);
    EXPECT_EQ(intDoRequest(INT_TYPE_BIN, 1), 1);
    intFillAirRequest(INT_TYPE_BIN, 1, 11, 0, 0, 0);
    EXPECT_EQ(intDoRequest(INT_TYPE_BIN, 1), 1);
    intFillAirRequest(INT_TYPE_BIN, 3, 2, 1, 2, 3);
    EXPECT_EQ(intDoRequest(INT_TYPE_BIN, 1), 1);
    // Cooling unit 1 does not read the STX frame; cooling unit 2 reads only
    // that one.
    intFillAirRequest(INT_TYPE_STX, 2, 0, 0, 0, 0);
    EXPECT_EQ(intDoRequest(INT_TYPE_STX, 1), 0);
    intFillAirRequest(INT_TYPE_BIN, 2, 0, 0, 0, 0);
    EXPECT_EQ(intDoRequest(INT_TYPE_BIN, 2), 0);
    intFillAirRequest(INT_TYPE_STX, 3, 1, 100, 100, 15);
    EXPECT_EQ(intDoRequest(INT_TYPE_STX, 2), 1);
    intFillAirRequest(INT_TYPE_STX, 2, 0, 0, 0, 0);
    EXPECT_EQ(intDoRequest(INT_TYPE_STX, 2), 1);
    EXPECT_EQ(rbIntRequest.request.count, 8);
    EXPECT_EQ(rbIntRequest.request.data[2], 15);   // its fan value
    // Nobody hears position 0; the power unit answers its status question.
    intFillPowerRequest(0, 0, 0);
    EXPECT_EQ(intDoRequest(INT_TYPE_BIN, 0), 0);
    intFillPowerRequest(0, 0, 0);
    EXPECT_EQ(intDoRequest(INT_TYPE_BIN, 3), 1);
    EXPECT_EQ(rbIntRequest.request.count, 11);
    EXPECT_EQ(rbIntRequest.request.data[2], 'I');
    // A reset as a system request counts too.
    const uint8_t reset[] = {BIN_ESC, '<', 'E', 8, 0, 0, 5, 0};
    comClearAll(&comIntUart);
    comPutTX(&comIntUart, reset, sizeof(reset));
    EXPECT_EQ(intDoRequest(INT_TYPE_BIN, 3), 1);
    EXPECT_EQ(rbIntRequest.request.data[0], BIN_ACK);

    EXPECT_EQ(unitLine("fan1"), "unit fan1: answer binary preset 11 fan 11 led 0,0,0 0,0,0 1,2,3 resets 1 frames 4");
    EXPECT_EQ(unitLine("fan2"), "unit fan2: answer stx preset 15 fan 15 led 0,0,0 100,100,15 0,0,0 resets 0 frames 3");
    EXPECT_EQ(unitLine("power"), "unit power: answer binary supplies 4 states 1 1 1 1 resets 1 frames 2");
    EXPECT_EQ(static_cast<int>((simBoardOut() >> 20) & 3), 0);   // the multiplexer back at 0
}

TEST_F(SimUnits, PacedBytesTakeTheirWireTime) {
    start("pace on\n");
    // Get fan: 6 bytes out, 7 back, at 115200 baud.
    const int64_t wireUs = 13 * 10 * 1000000LL / 115200;
    for (int i = 0; i < 5; ++i) {
        intFillAirRequest(INT_TYPE_BIN, 2, 0, 0, 0, 0);
        int64_t begin = nowUs();
        ASSERT_EQ(intDoRequest(INT_TYPE_BIN, 1), 1);
        EXPECT_GE(nowUs() - begin, wireUs);
    }
}

}  // namespace
