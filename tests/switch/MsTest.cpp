// The crosspoint chip driver against the simulated chips: matrix type
// detection, port-level connections through one or three stages, the
// strobe, enable and disable, the temperature watch and failed writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/time.h>

#include "BOARD.h"
#include "CFG.h"
#include "CFGCHECK.h"
#include "ChassisBench.h"
#include "I2C.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PLAT.h"
#include "SIM.h"
#include "XPOINT.h"

namespace {

constexpr uint32_t kDisable = (1u << 13) | (1u << 14);

class MsTest : public ::testing::Test {
protected:
    ChassisBench bench;
    void SetUp() override { platClockScale(50.0); }
    void TearDown() override { platClockScale(1.0); }
    // Chassis, matrix type probe and the own port range of a board outside
    // a grid.
    void start(const char* chassis) {
        bench.start(chassis);
        memset(modMyData.version, ' ', 30);
        msInit();
        cfgCheck(&cfgData, 1);
    }
    // A reset as the switching start-up runs it when nothing is stored.
    void startReset(const char* chassis) {
        start(chassis);
        ASSERT_EQ(msReset(), 0);
        bench.clearLog();
    }
    std::string state() {
        SimReply reply;
        simCommand("state", &reply);
        return std::string(reply.text, reply.len);
    }
};

TEST_F(MsTest, EveryMatrixTypeFromPinsOrChips) {
    const struct {
        const char* chassis;
        int type, ports, modules, osd;
        const char* log;
        const char* typeText;
    } cases[] = {
        {"matrix none\n", 0, 288, 36, 1, "msGetType(): matrix chip missing or not recognized", "288 port matrix (emulated)"},
        {"matrix 8\n", 1, 8, 1, 0, "msGetType(): 8c port matrix", "8 port brisa matrix"},
        {"matrix 48c\n", 2, 48, 6, 0, "msGetType(): 48c port matrix", "48 port brisa matrix"},
        {"matrix 48\n", 3, 48, 6, 1, "msGetType(): 48 port matrix", "48 port vantor matrix"},
        {"matrix 80c\n", 4, 80, 10, 0, "msGetType(): 80c port matrix", "80 port brisa matrix"},
        {"matrix 80\n", 5, 80, 10, 1, "msGetType(): 80 port matrix", "80 port vantor matrix"},
        {"matrix 160\n", 6, 160, 20, 1, "msGetType(): 160 port matrix", "160 port vantor matrix"},
        {"matrix 288\n", 7, 288, 36, 1, "msGetType(): 288 port matrix", "288 port vantor matrix"},
        {"matrix 576s\n", 8, 576, 72, 1, "msGetType(): 576 port matrix (s)", "576 port vantor matrix (s)"},
        {"matrix 576\n", 9, 576, 72, 1, "msGetType(): 576 port matrix", "576 port vantor matrix"},
        {"matrix 576 first\n", 9, 576, 72, 1, "msGetType(): 576 port matrix", "576 port vantor matrix"},
        {"matrix 576 second\n", 9, 576, 72, 1, "msGetType(): 576 port matrix", "576 port vantor matrix"},
    };
    for (const auto& c : cases) {
        start(c.chassis);
        EXPECT_EQ(msType.load(), c.type) << c.chassis;
        EXPECT_EQ(g_nPortCount.load(), c.ports) << c.chassis;
        EXPECT_EQ(g_nModulCount.load(), c.modules) << c.chassis;
        EXPECT_EQ(g_nCpuWithOsd.load(), c.osd) << c.chassis;
        EXPECT_STREQ(mibTrapType, c.typeText) << c.chassis;
        EXPECT_EQ(bench.count(c.log), 1) << c.chassis;
        EXPECT_EQ(modMyData.version[7], c.osd ? ' ' : 'c') << c.chassis;
        EXPECT_EQ(cfgData.grid.own.lastPort, static_cast<uint32_t>(c.ports)) << c.chassis;
        bool second = strstr(c.chassis, "second") != nullptr;
        EXPECT_EQ(g_nSlaveCpu.load(), second ? 1 : 0) << c.chassis;
        EXPECT_EQ(g_nMasterCpu.load(), strstr(c.chassis, "first") ? 1 : 0) << c.chassis;
        // The 8-port matrix is not probed and the second board never opens
        // the bus.
        if (c.type == 1 || second) {
            EXPECT_EQ(simI2cOpens(), 0) << c.chassis;
        }
        if (c.type == 9 && !second) {
            for (int i = 0; i < msChipCount; ++i) EXPECT_EQ(msChip[i].flags, MS_CHIP_ANSWERED) << i;
        }
        bench.stop();
    }
    // The brisa pin turns only the 48- and 80-port chips into their brisa
    // types.
    for (const char* chassis : {"matrix 160\n", "matrix 288\n"}) {
        bench.start(chassis);
        simBoardSetIn(1u << 4, 1u << 4);
        msInit();
        EXPECT_EQ(msType.load(), strcmp(chassis, "matrix 160\n") == 0 ? 6 : 7) << chassis;
        bench.stop();
    }
}

// Every single- and two-chip type: a connection reaches the latched map
// only at the strobe, and input 0 writes the chip's disconnect value.
TEST_F(MsTest, OutputsChangeTheLatchedMapOnlyAtTheStrobe) {
    const struct {
        const char* chassis;
        int out, in, disconnect;
    } cases[] = {
        {"matrix 48c\n", 3, 17, 63}, {"matrix 48\n", 48, 1, 63},   {"matrix 80c\n", 80, 79, 255},
        {"matrix 80\n", 2, 40, 255}, {"matrix 160\n", 160, 1, 255}, {"matrix 288\n", 288, 200, 511},
        {"matrix 576s\n", 1, 576, 511}, {"matrix 576s\n", 576, 1, 511},
    };
    for (const auto& c : cases) {
        startReset(c.chassis);
        const MsPortEntry& o = msPort[c.out - 1];
        int address = msChip[o.outChip].address;
        EXPECT_EQ(msSetOutputPort(c.out, c.in), 0) << c.chassis << c.out;
        EXPECT_EQ(simXpointLatchedInput(c.out), 0) << c.chassis << c.out;
        EXPECT_EQ(simXpointRegister(address, msChip[o.outChip].reg->xpPage, o.outPin), msPort[c.in - 1].inPin);
        EXPECT_EQ(msSetStrobe(), 0);
        EXPECT_EQ(simXpointLatchedInput(c.out), c.in) << c.chassis << c.out;
        EXPECT_NE(state().find("output " + std::to_string(c.out) + " <- input " + std::to_string(c.in) + "\n"),
                  std::string::npos)
            << state();
        EXPECT_EQ(msSetOutputPort(c.out, 0), 0);
        EXPECT_EQ(simXpointRegister(address, msChip[o.outChip].reg->xpPage, o.outPin), c.disconnect) << c.chassis;
        EXPECT_EQ(simXpointLatchedInput(c.out), c.in);
        msSetStrobe();
        EXPECT_EQ(simXpointLatchedInput(c.out), 0) << c.chassis;
        // Only chips with a pending change are strobed.
        int strobes = simXpointStrobes(address);
        EXPECT_EQ(msSetStrobe(), 0);
        EXPECT_EQ(simXpointStrobes(address), strobes);
        bench.stop();
    }
}

TEST_F(MsTest, RefusedPorts) {
    startReset("matrix 576s\n");
    // Two ports of one half cannot be joined: the output is switched off.
    ASSERT_EQ(msSetOutputPort(5, 300), 0);
    msSetStrobe();
    EXPECT_EQ(msSetOutputPort(5, 6), 1);
    EXPECT_TRUE(bench.logged("msSetOutputPort(): OUT=5 IN=6 invalid connection"));
    msSetStrobe();
    EXPECT_EQ(simXpointLatchedInput(5), 0);
    EXPECT_EQ(msSetOutputPort(400, 300), 1);
    EXPECT_EQ(msSetOutputPort(400, 10), 0);

    EXPECT_EQ(msSetOutputPort(0, 1), 1);
    EXPECT_EQ(msSetOutputPort(577, 1), 1);
    EXPECT_TRUE(bench.logged("msSetOutputPort(): OUT=577 IN=1 invalid outport"));
    EXPECT_EQ(msSetOutputPort(1, 577), 1);
    EXPECT_TRUE(bench.logged("msSetOutputPort(): OUT=1 IN=577 invalid inport"));
    // An own range larger than the chassis's port map is held to the map.
    cfgData.grid.own.lastPort = 600;
    EXPECT_EQ(msSetOutputPort(590, 0), 1);
    // A grid member whose own range starts at port 49 indexes the map from
    // its first port.
    cfgData.grid.own.firstPort = 49;
    cfgData.grid.own.lastPort = 49 + 575;
    EXPECT_EQ(msSetOutputPort(49, 49 + 300), 0);
    msSetStrobe();
    EXPECT_EQ(simXpointLatchedInput(1), 301);
    bench.stop();

    start("matrix 8\n");
    EXPECT_EQ(msSetOutputPort(1, 2), 0);
    EXPECT_FALSE(bench.logged("msSetOutputPort()"));
}

TEST_F(MsTest, ThreeStagesJoinPortOneAndPort289BothWays) {
    startReset("matrix 576\n");
    // The input stage is fixed from the enable on.
    for (int p : {1, 289, 576}) {
        const MsInMuxEntry& m = msInMux[p - 1];
        EXPECT_EQ(simXpointLatched(msChip[m.inChip].address, m.outA), msPort[p - 1].inPin) << p;
        EXPECT_EQ(simXpointLatched(msChip[m.inChip].address, m.outB), msPort[p - 1].inPin) << p;
    }
    EXPECT_EQ(msSetOutputPort(289, 1), 0);
    EXPECT_EQ(msSetOutputPort(1, 289), 0);
    EXPECT_EQ(simXpointLatchedInput(289), 0);
    EXPECT_EQ(msSetStrobe(), 0);
    EXPECT_EQ(simXpointLatchedInput(289), 1);
    EXPECT_EQ(simXpointLatchedInput(1), 289);
    // Port 289 leaves through centre chip 1 on path 1, reached by output B
    // of port 1: the third try. Port 1 leaves through centre chip 2 on path
    // 2, reached by output A of port 289: the second try.
    const MsOutPath& to289 = msOutMux[288].path[0];
    EXPECT_EQ(to289.centreChip, msInMux[0].centreChipB);
    EXPECT_EQ(simXpointLatched(msChip[to289.centreChip].address, to289.centreOut), msInMux[0].centreInB);
    const MsOutPath& to1 = msOutMux[0].path[1];
    EXPECT_EQ(to1.centreChip, msInMux[288].centreChipA);
    EXPECT_EQ(simXpointLatched(msChip[to1.centreChip].address, to1.centreOut), msInMux[288].centreInA);
    std::string s = state();
    EXPECT_NE(s.find("matrix type: 9 (576)\n"), std::string::npos) << s;
    EXPECT_NE(s.find("output 1 <- input 289\n"), std::string::npos) << s;
    EXPECT_NE(s.find("output 289 <- input 1\n"), std::string::npos) << s;

    // Every port to every quarter of the chassis.
    for (int out : {2, 150, 300, 500})
        for (int in : {3, 151, 301, 501}) {
            ASSERT_EQ(msSetOutputPort(out, in), 0) << out << "<-" << in;
            msSetStrobe();
            EXPECT_EQ(simXpointLatchedInput(out), in) << out << "<-" << in;
        }
}

TEST_F(MsTest, PageIsCachedAndAFailedPageWriteIsSelectedAgain) {
    startReset("matrix 48\n");
    int pages = simXpointPageWrites(0);
    ASSERT_EQ(msSetOutput(0, 1, 2), 0);                     // the reset ended in page 0
    EXPECT_EQ(simXpointPageWrites(0), pages + 1);
    ASSERT_EQ(msSetOutput(0, 2, 3), 0);
    EXPECT_EQ(simXpointPageWrites(0), pages + 1);
    msSetStrobe();                                          // page 0
    EXPECT_EQ(simXpointPageWrites(0), pages + 2);
    ASSERT_EQ(msSetOutput(0, 1, 4), 0);
    ASSERT_EQ(msSetOutput(0, 1, 5), 0);
    EXPECT_EQ(simXpointPageWrites(0), pages + 3);
    msSetStrobe();
    simXpointSetNack(0, 1);
    EXPECT_EQ(msSetOutput(0, 1, 6), 3);                     // the page write was not taken
    EXPECT_EQ(msSetOutput(0, 1, 6), 0);
    EXPECT_EQ(simXpointRegister(0, 3, 1), 6);
    // Pins outside the chip are refused with 0 and write nothing.
    int writes = simXpointWrites(0);
    EXPECT_EQ(msSetOutput(0, 48, 1), 0);
    EXPECT_TRUE(bench.logged("msSetOutput(): CHIP=0 OUT=48 invalid output"));
    EXPECT_EQ(msSetOutput(0, 1, -1), 0);
    EXPECT_TRUE(bench.logged("msSetOutput(): CHIP=0 IN=-1 invalid input"));
    EXPECT_EQ(msSetOutputDown(0, 99), 0);
    EXPECT_TRUE(bench.logged("msSetOutputDown(): CHIP=0 OUT=99 invalid output"));
    EXPECT_EQ(msSetOutput(1, 1, 1), 0);                     // no second chip
    EXPECT_EQ(simXpointWrites(0), writes);
}

TEST_F(MsTest, CheckConfigRewritesOnlyWhatDiffers) {
    startReset("matrix 160\n");
    EXPECT_EQ(simXpointRegister(0, 0, 10), 33);
    EXPECT_EQ(simXpointRegister(0, 0, 3), 40);
    // A register lost behind the driver's back.
    ASSERT_EQ(i2cWriteByte(&i2cBP, 0, 255, 0), 0);
    ASSERT_EQ(i2cWriteByte(&i2cBP, 0, 3, 0), 0);
    msChip[0].page = 0;
    int writes = simXpointWrites(0);
    EXPECT_EQ(msCheckConfig(), 0);
    EXPECT_EQ(simXpointRegister(0, 0, 3), 40);
    // The one register, then the monitor (page 33, register 0).
    EXPECT_EQ(simXpointWrites(0) - writes, 3);
}

// The temperature watch: fan preset from the highest code, the matrix off
// at code 14 and on again below it, one reading per 30 s.
TEST_F(MsTest, TemperatureSwitchesTheMatrixOffAtCode14AndOnAt13) {
    startReset("matrix 288\n");
    ASSERT_EQ(msStatus, 1);
    ASSERT_EQ(simBoardOut() & kDisable, 0u);
    ASSERT_EQ(simXpointRegister(0, 14, 197), 64);           // output enabled
    ASSERT_EQ(msSetOutputPort(1, 2), 0);
    msSetStrobe();

    simXpointSetTemperature(13);
    simXpointSetSensor(0, 2, 7);
    EXPECT_EQ(msGetTempMon(), 0);
    EXPECT_EQ(msStatus, 1);
    EXPECT_EQ(intPreset[0], 15);
    EXPECT_EQ(intPreset[1], 15);
    EXPECT_EQ(msTempMax[0], 140);
    EXPECT_EQ(msTempMax[2], 90);
    EXPECT_EQ(mibTrapTemp, 140);

    // Within 30 s nothing is read.
    simXpointSetTemperature(14);
    platClockAdvance(20000000);
    msGetTempMon();
    EXPECT_EQ(msStatus, 1);

    platClockAdvance(10000000);
    msGetTempMon();
    EXPECT_EQ(msStatus, 2);
    EXPECT_EQ(mibTrapStatus, 2);
    EXPECT_EQ(simBoardOut() & kDisable, kDisable);
    EXPECT_FALSE(simXpointOutputsEnabled());
    EXPECT_EQ(simXpointRegister(0, 14, 197), 0);
    EXPECT_EQ(simXpointRegister(0, 10, 263), 64);
    EXPECT_EQ(bench.count("msGetTempMon(): disabling matrix (high temperatur)"), 1);
    std::string s;
    {
        SimReply reply;
        simCommand("state", &reply);
        s.assign(reply.text, reply.len);
    }
    EXPECT_NE(s.find("crosspoint outputs: disabled\n"), std::string::npos) << s;

    // Still hot: no second switch-off.
    platClockAdvance(30000000);
    msGetTempMon();
    EXPECT_EQ(bench.count("disabling matrix"), 1);

    SimReply reply;
    simCommand("temperature 13", &reply);
    EXPECT_EQ(std::string(reply.text, reply.len), "ok\n");
    platClockAdvance(30000000);
    msGetTempMon();
    EXPECT_EQ(msStatus, 1);
    EXPECT_EQ(mibTrapStatus, 1);
    EXPECT_EQ(simBoardOut() & kDisable, 0u);
    EXPECT_EQ(simXpointRegister(0, 14, 197), 64);
    EXPECT_EQ(bench.count("msGetTempMon(): enabling matrix (normal temperatur)"), 1);
    EXPECT_EQ(simXpointLatchedInput(1), 2);                 // the connection survived

    // Fan preset from the code table of the chassis.
    simXpointSetTemperature(6);
    platClockAdvance(30000000);
    msGetTempMon();
    EXPECT_EQ(intPreset[0], 6);
    EXPECT_EQ(msTempMax[1], 80);

    simCommand("temperature 16", &reply);
    EXPECT_EQ(std::string(reply.text, reply.len).rfind("error:", 0), 0u);
}

TEST_F(MsTest, TemperatureIsReadEvery30sAcrossMidnight) {
    startReset("matrix 48\n");
    struct timeval saved;
    platTimeOfDay(&saved);
    // 20 s before midnight of some day.
    platClockSet((static_cast<int64_t>(20000) * 86400 - 20) * 1000000);
    msGetTempMon();
    int before = msTempTime;
    ASSERT_GT(before, 86000000);
    simXpointSetTemperature(14);
    platClockAdvance(30000000);
    msGetTempMon();
    EXPECT_LT(msTempTime, 86000000);
    EXPECT_EQ(msStatus, 2);
    // Byte chips: the monitor of the 48-port chip is written in page 0.
    EXPECT_EQ(simXpointRegister(0, 0, 16), 31);
    platClockSet(static_cast<int64_t>(saved.tv_sec) * 1000000 + saved.tv_usec);
}

// A reading in which no chip's sensors could be read tells nothing about
// the temperature: a matrix switched off stays off, one running stays on,
// and the fans run at their highest preset.
TEST_F(MsTest, NoSensorReadKeepsTheMatrixStateAndRunsTheFansFull) {
    startReset("matrix 288\n");
    for (const int hot : {14, 6}) {
        SCOPED_TRACE(hot);
        simXpointSetTemperature(hot);
        platClockAdvance(30000000);
        msGetTempMon();
        const int status = msStatus;
        ASSERT_EQ(status, hot >= 14 ? 2 : 1);
        ASSERT_EQ(intPreset[0], hot >= 14 ? 15 : 6);
        const uint32_t out = simBoardOut() & kDisable;
        const int trapTemp = mibTrapTemp;
        bench.clearLog();

        simXpointSetNack(msChip[0].address, -1);
        platClockAdvance(30000000);
        EXPECT_EQ(msGetTempMon(), 0);
        simXpointSetNack(msChip[0].address, 0);
        EXPECT_EQ(msStatus, status);
        EXPECT_EQ(simBoardOut() & kDisable, out);
        EXPECT_EQ(intPreset[0], 15);
        EXPECT_EQ(intPreset[1], 15);
        EXPECT_EQ(mibTrapTemp, trapTemp);
        EXPECT_EQ(bench.count("msGetTempMon(): no sensor read, fan preset 15"), 1);
        EXPECT_EQ(bench.count("abling matrix"), 0);
    }
}

TEST_F(MsTest, NoChipsGiveTheFullFanPreset) {
    for (const char* chassis : {"matrix 8\n", "matrix none\n"}) {
        start(chassis);
        intPreset[0] = intPreset[1] = 0;
        msTempMax[0] = 99;
        EXPECT_EQ(msGetTempMon(), 0);
        EXPECT_EQ(intPreset[0], 15) << chassis;
        EXPECT_EQ(intPreset[1], 15) << chassis;
        EXPECT_EQ(msTempMax[0], 0) << chassis;
        bench.stop();
    }
    // Nothing while a stop is requested.
    start("matrix 48\n");
    g_nRestart = 1;
    intPreset[0] = 0;
    msGetTempMon();
    EXPECT_EQ(intPreset[0], 0);
    g_nRestart = 0;
}

// A chip that stops answering: every operation that writes it reports the
// failure, logged with the chip and the register.
TEST_F(MsTest, FailedChipWritesReachTheCaller) {
    startReset("matrix 288\n");
    ASSERT_EQ(msSetOutputPort(1, 2), 0);                    // pending for the strobe
    simXpointSetNack(0, -1);
    EXPECT_EQ(msSetStrobe(), 3);
    EXPECT_EQ(bench.count("msSetStrobe(): CHIP=0 REG=511 write failed"), 1);
    EXPECT_EQ(msSetOutputPort(3, 4), 3);
    EXPECT_EQ(msSetOutputPort(3, 0), 3);
    EXPECT_EQ(msSetConfig(), 3);
    EXPECT_TRUE(bench.logged("msSetConfig(): CHIP=0 REG=511 write failed"));
    EXPECT_EQ(msEnable(), 3);
    EXPECT_EQ(bench.count("msEnable(): CHIP=0 REG="), 1);   // once per chip and call
    EXPECT_EQ(msDisable(), 3);
    EXPECT_TRUE(bench.logged("msDisable(): CHIP=0 REG="));
    EXPECT_EQ(msCheckConfig(), 3);
    EXPECT_TRUE(bench.logged("msCheckConfig(): CHIP=0 REG="));

    // The strobe that failed is still pending and goes out once the chip
    // answers again.
    simXpointSetNack(0, 0);
    EXPECT_EQ(simXpointLatchedInput(1), 0);
    EXPECT_EQ(msSetStrobe(), 0);
    EXPECT_EQ(simXpointLatchedInput(1), 2);
    EXPECT_EQ(msEnable(), 0);
    EXPECT_EQ(msCheckConfig(), 0);
    bench.stop();

    // A refused write in the middle of an init table, not only at its end.
    startReset("matrix 48\n");
    simXpointSetNack(0, 1);
    msChip[0].page = 0;
    EXPECT_EQ(msSetConfig(), 3);
    EXPECT_TRUE(bench.logged("msSetConfig(): CHIP=0 REG=3 write failed"));
    bench.stop();

    // The centre stage of the 576-port network: a chip fault, not a refusal.
    startReset("matrix 576\n");
    simXpointSetNack(msChip[msOutMux[288].path[0].centreChip].address, -1);
    EXPECT_EQ(msSetOutputPort(289, 1), 3);
}

TEST_F(MsTest, ResetPulsesTheResetLineAndSetsEveryOutputOff) {
    start("matrix 288\n");
    // Connections left over from a previous run.
    ASSERT_EQ(i2cWriteWord(&i2cBP, 0, 511, 6), 0);
    ASSERT_EQ(i2cWriteWord(&i2cBP, 0, 197, 263), 0);
    ASSERT_EQ(i2cWriteWord(&i2cBP, 0, 511, 0), 0);
    ASSERT_EQ(i2cWriteWord(&i2cBP, 0, 4, 2), 0);
    ASSERT_EQ(simXpointLatchedInput(1), 2);
    EXPECT_EQ(msReset(), 0);
    EXPECT_EQ(simXpointLatchedInput(1), 0);
    EXPECT_EQ(simXpointRegister(0, 6, 197), 511);
    EXPECT_EQ(simXpointRegister(0, 0, 5), 128);
    EXPECT_EQ(simXpointRegister(0, 33, 0), 65);              // monitor value 1
    EXPECT_EQ(simBoardOut() & ((1u << 12) | kDisable), 1u << 12);
    EXPECT_EQ(msStatus, 1);
    EXPECT_EQ(msChip[0].flags & (MS_CHIP_ENABLED | MS_CHIP_STROBE), MS_CHIP_ENABLED);
}

}  // namespace
