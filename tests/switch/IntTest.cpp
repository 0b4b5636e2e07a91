// The chassis units task run in process against the simulated units on the
// chassis-unit line, on a clock that runs ten times as fast: the frame types
// of the two cooling units, the fan preset and LED 1, a unit that does not
// answer, the power unit's supplies, short replies, and unit requests
// handed over by the switching task between the ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <thread>
#include <vector>

#include "BIN.h"
#include "COM.h"
#include "ChassisBench.h"
#include "TestSupport.h"
#include "INT.h"
#include "MAIN.h"
#include "MS.h"
#include "PIO.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SIM.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "TSK.h"
#include "UNITS.h"

namespace {

constexpr double INT_TEST_SCALE = 10.0;

int64_t simMs() {
    timeval tv;
    platTimeOfDay(&tv);
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

std::vector<SimUnitFrame> framesOf(int unit) {
    std::vector<SimUnitFrame> v;
    SimUnitFrame f;
    for (int i = 0; simUnitFrame(unit, i, &f); ++i) v.push_back(f);
    return v;
}

SimUnitInfo unitInfo(int unit) {
    SimUnitInfo u{};
    simUnitGet(unit, &u);
    return u;
}

// The values an array of trap variables went through, each with the
// simulated time it was first seen, sampled well within a tick.
class TrapWatch {
public:
    TrapWatch(std::atomic<int32_t>* vars, int n) : vars_(vars), seen_(static_cast<size_t>(n)) {
        for (int i = 0; i < n; ++i) seen_[static_cast<size_t>(i)].push_back({vars_[i].load(), simMs()});
        thread_ = std::thread([this] {
            while (on_) {
                {
                    std::lock_guard<std::mutex> lock(m_);
                    for (size_t i = 0; i < seen_.size(); ++i) {
                        int32_t v = vars_[i].load();
                        if (v != seen_[i].back().first) seen_[i].push_back({v, simMs()});
                    }
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~TrapWatch() {
        on_ = false;
        thread_.join();
    }
    std::vector<int32_t> values(int i) {
        std::lock_guard<std::mutex> lock(m_);
        std::vector<int32_t> v;
        for (auto& s : seen_[static_cast<size_t>(i)]) v.push_back(s.first);
        return v;
    }
    // The values after the start value -1 (not known yet), however soon the
    // watch began.
    std::vector<int32_t> changes(int i) {
        std::vector<int32_t> v = values(i);
        if (!v.empty() && v.front() == -1) v.erase(v.begin());
        return v;
    }
    int64_t when(int i, size_t k) {
        std::lock_guard<std::mutex> lock(m_);
        return k < seen_[static_cast<size_t>(i)].size() ? seen_[static_cast<size_t>(i)][k].second : -1;
    }

private:
    std::atomic<int32_t>* vars_;
    std::vector<std::vector<std::pair<int32_t, int64_t>>> seen_;
    std::mutex m_;
    std::atomic<bool> on_{true};
    std::thread thread_;
};

class IntTask : public ::testing::Test {
protected:
    ChassisBench bench;
    bool running = false;

    // The chassis with its unit lines, the line and the hand-off pipes, and
    // taskINT started and ready.
    void start(const std::string& units = "") {
        platClockScale(INT_TEST_SCALE);
        bench.start(("matrix 48\n" + units).c_str());
        ASSERT_EQ(simSerialInit(), 0);
        ASSERT_EQ(simUnitsInit(), 0);
        comInit();
        pipeInit(&pdSwitchIntRequest, &rbSwitchIntRequest);
        pipeInit(&pdSwitchIntReturn, nullptr);
        pipeOpen(&pdSwitchIntRequest);
        pipeOpen(&pdSwitchIntReturn);
        g_nRestart = 0;
        nSwitchValue = 0;   // the board logic driver starts it at 1
        intPreset[0] = intPreset[1] = 7;
        ASSERT_EQ(taskCreate(TASK_INT), 0);
        running = true;
        ASSERT_TRUE(waitUntil([] { return taskData[TASK_INT].ready != 0; }, 5000));
    }
    void stop() {
        if (!running) return;
        g_nRestart = 1;
        pthread_join(taskData[TASK_INT].thread, nullptr);
        taskData[TASK_INT].thread = pthread_t{};
        g_nRestart = 0;
        running = false;
    }
    void TearDown() override {
        stop();
        pipeClose(&pdSwitchIntRequest);
        pipeClose(&pdSwitchIntReturn);
        simUnitsStop();
        simSerialExit();
        bench.stop();
        platClockScale(1.0);
    }
    // Real milliseconds for a wait of simulated milliseconds, with room for a
    // loaded machine.
    static int realMs(int simulatedMs) { return static_cast<int>(simulatedMs / INT_TEST_SCALE) * 3 + 2000; }
    // A cooling unit that runs: its first fan read done and the preset 7
    // reported (seen through the trap variables, which other tasks read
    // while taskINT runs).
    static bool fanRunning(int u) { return mibTrapFanStatus[u] == 1 && mibTrapFanSpeed[u] == 7; }
    static bool powerIs(std::initializer_list<int32_t> states) {
        int s = 0;
        for (int32_t v : states)
            if (mibTrapPowerStatus[s++] != v) return false;
        return true;
    }
};

TEST_F(IntTask, CoolingUnitTwoIsFoundAtTheSecondQuestionAndSpokenToInStxFromThenOn) {
    start();
    ASSERT_TRUE(waitUntil([] { return fanRunning(0) && fanRunning(1); }, realMs(20000)));
    stop();
    std::vector<SimUnitFrame> f2 = framesOf(SIM_UNIT_FAN2);
    ASSERT_GE(f2.size(), 7u);
    // The binary status question goes unheard, the STX one is answered.
    EXPECT_EQ(f2[0].type, 2);
    EXPECT_EQ(f2[0].command, 0);
    EXPECT_EQ(f2[0].a, 2);
    EXPECT_EQ(f2[0].answer, 0);
    EXPECT_EQ(f2[1].type, 1);
    EXPECT_EQ(f2[1].command, 0);
    EXPECT_EQ(f2[1].a, 2);
    EXPECT_EQ(f2[1].answer, BIN_ACK);
    for (size_t i = 1; i < f2.size(); ++i) EXPECT_EQ(f2[i].type, 1) << "frame " << i;
    for (const SimUnitFrame& f : framesOf(SIM_UNIT_FAN1)) EXPECT_EQ(f.type, 2);
    EXPECT_EQ(intType[0], INT_TYPE_BIN);
    EXPECT_EQ(intType[1], INT_TYPE_STX);
    EXPECT_EQ(bench.count("taskINT: RESET on cooling unit 1 done"), 1);
    EXPECT_EQ(bench.count("taskINT: RESET on cooling unit 2 done"), 1);
    EXPECT_EQ(bench.count("intDoRequest(): transfer failed"), 1);
    // Both got their LEDs and the preset in place of their own 15, and
    // both fan traps report running at preset 7.
    for (int u : {SIM_UNIT_FAN1, SIM_UNIT_FAN2}) {
        SimUnitInfo info = unitInfo(u);
        EXPECT_EQ(info.preset, 7);
        for (const auto& led : info.led) {
            EXPECT_EQ(led[0], 0);
            EXPECT_EQ(led[1], 0);
            EXPECT_EQ(led[2], 15);
        }
        EXPECT_EQ(mibTrapFanStatus[u], 1);
        EXPECT_EQ(mibTrapFanSpeed[u], 7);
    }
    EXPECT_EQ(bench.count("taskINT: stopped"), 1);
    EXPECT_EQ(taskData[TASK_INT].state, TASK_STOPPED);
    EXPECT_EQ(taskData[TASK_INT].ready, 0);
}

// A preset that changes reaches a running unit at its next fan read (every
// 10 s), and LED 1 shows its band, in both frame types.
TEST_F(IntTask, PresetReachesARunningUnitWithLedOneAtItsBand) {
    start();
    ASSERT_TRUE(waitUntil([] { return fanRunning(0) && fanRunning(1); }, realMs(20000)));
    struct Case {
        int preset;
        uint8_t led[3];
    } cases[] = {{13, {100, 100, 15}}, {14, {50, 50, 15}}, {15, {255, 0, 15}}};
    for (const Case& c : cases) {
        int64_t set = simMs();
        intPreset[0] = intPreset[1] = c.preset;
        for (int u : {SIM_UNIT_FAN1, SIM_UNIT_FAN2}) {
            ASSERT_TRUE(waitUntil([&] {
                SimUnitInfo i = unitInfo(u);
                // The trap follows the write, LED 1 may have its band before.
                return i.preset == c.preset && i.led[1][0] == c.led[0] && i.led[1][1] == c.led[1] &&
                       i.led[1][2] == c.led[2] && mibTrapFanSpeed[u] == c.preset;
            }, realMs(15000))) << "preset " << c.preset << " unit " << u;
            EXPECT_EQ(mibTrapFanStatus[u], 1);
        }
        // The next fan read is at most 10 s away; the write and the LED
        // follow in the two ticks after it.
        EXPECT_LE(simMs() - set, 13500) << "preset " << c.preset;
    }
    EXPECT_EQ(bench.count("on cooling unit 1 failed"), 0);
    EXPECT_EQ(bench.count("on cooling unit 2 failed"), 0);
}

// A unit that never answers: two questions, trap 0 once, a hardware reset
// 10 s later and the questions again 10 s after that.
TEST_F(IntTask, SilentUnitIsResetTenSecondsLaterAndQuestionedTenSecondsAfterThat) {
    start("unit fan1 silent\n");
    TrapWatch watch(mibTrapFanStatus, 2);
    ASSERT_TRUE(waitUntil([] { return simUnitFrameCount(SIM_UNIT_FAN1) >= 6; }, realMs(35000)));
    stop();
    std::vector<SimUnitFrame> f = framesOf(SIM_UNIT_FAN1);
    ASSERT_GE(f.size(), 6u);
    auto isQuestion = [](const SimUnitFrame& x) { return x.command == 0 && x.a == 2; };
    auto isReset = [](const SimUnitFrame& x) { return x.command == 0 && x.a == 4; };
    // Both frame types are tried; the type tried last stays for the reset.
    EXPECT_TRUE(isQuestion(f[0]) && f[0].type == 2);
    EXPECT_TRUE(isQuestion(f[1]) && f[1].type == 1);
    EXPECT_TRUE(isReset(f[2]) && f[2].type == 1);
    EXPECT_TRUE(isQuestion(f[3]) && f[3].type == 1);
    EXPECT_TRUE(isQuestion(f[4]) && f[4].type == 2);
    EXPECT_TRUE(isReset(f[5]) && f[5].type == 2);
    for (const SimUnitFrame& x : f) EXPECT_EQ(x.answer, 0);
    EXPECT_NEAR(static_cast<double>(f[2].us - f[0].us) / 1000.0, 10000.0, 900.0);
    EXPECT_NEAR(static_cast<double>(f[3].us - f[2].us) / 1000.0, 10000.0, 900.0);
    EXPECT_EQ(watch.changes(0), (std::vector<int32_t>{0}));
    EXPECT_EQ(watch.changes(1), (std::vector<int32_t>{1}));
    EXPECT_GE(bench.count("taskINT: RESET on cooling unit 1 failed"), 2);
    EXPECT_GE(bench.count("taskINT: HARDWARE RESET on cooling unit 1"), 2);
    EXPECT_GE(bench.count("intDoRequest(): timeout on port cooling unit 1"), 2);
}

TEST_F(IntTask, PowerReplyOfLengthEightReportsSupplyOneOnly) {
    start("unit power supplies 1\nunit power supply 1 3\n");
    EXPECT_TRUE(waitUntil([] { return powerIs({3, 0, 0, 0}); }, realMs(5000)));
    sleepMS(1000);
    stop();
    EXPECT_TRUE(powerIs({3, 0, 0, 0}));
    EXPECT_EQ(intMode[2], INT_MODE_POWER_RUNNING);
    EXPECT_EQ(bench.count("taskINT: GET STATUS on power unit done"), 1);
}

// After answering, the supplies read 4 at the first question left
// unanswered, 0 at the next, and nothing changes while the unit stays silent.
TEST_F(IntTask, PowerUnitThatStopsAnsweringReportsFourThenZeroThenNothing) {
    start("unit power supplies 3\nunit power supply 2 2\n");
    ASSERT_TRUE(waitUntil([] { return powerIs({1, 2, 1, 0}); }, realMs(5000)));
    TrapWatch watch(mibTrapPowerStatus, 4);
    simUnitSetMode(SIM_UNIT_POWER, SIM_UNIT_SILENT);
    int64_t silent = simMs();
    ASSERT_TRUE(waitUntil([] { return mibTrapPowerStatus[0] == 0; }, realMs(25000)));
    sleepMS(25000);
    stop();
    EXPECT_EQ(watch.values(0), (std::vector<int32_t>{1, 4, 0}));
    EXPECT_EQ(watch.values(1), (std::vector<int32_t>{2, 4, 0}));
    EXPECT_EQ(watch.values(2), (std::vector<int32_t>{1, 4, 0}));
    EXPECT_EQ(watch.values(3), (std::vector<int32_t>{0}));   // not in the replies
    EXPECT_LE(watch.when(0, 1) - silent, 11000);
    EXPECT_NEAR(static_cast<double>(watch.when(0, 2) - watch.when(0, 1)), 10000.0, 900.0);
    EXPECT_GE(bench.count("taskINT: GET STATUS on power unit failed"), 4);
}

// Replies are outside input: a fan reply without its value is no answer,
// and a power reply without the supplies' bytes changes no supply.
TEST_F(IntTask, ShortRepliesAreNotReadBeyondTheirBytes) {
    start("unit power supply 1 2\nunit power supply 2 2\nunit power supply 3 2\nunit power supply 4 2\n");
    ASSERT_TRUE(waitUntil([] { return fanRunning(0) && powerIs({2, 2, 2, 2}); }, realMs(20000)));
    simUnitSetMode(SIM_UNIT_FAN1, SIM_UNIT_SHORT);
    simUnitSetMode(SIM_UNIT_POWER, SIM_UNIT_SHORT);
    simUnitClearFrames(SIM_UNIT_FAN1);
    int powerFrames = simUnitFrameCount(SIM_UNIT_POWER);
    ASSERT_TRUE(waitUntil([] { return mibTrapFanStatus[0] == 2; }, realMs(15000)));
    ASSERT_TRUE(waitUntil([&] { return simUnitFrameCount(SIM_UNIT_POWER) >= powerFrames + 2; }, realMs(25000)));
    stop();
    EXPECT_GE(bench.count("taskINT: GET FAN on cooling unit 1 failed"), 1);
    // No fan value was taken from the short reply, so none was written.
    for (const SimUnitFrame& f : framesOf(SIM_UNIT_FAN1)) EXPECT_NE(f.command, 1);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(mibTrapPowerStatus[s], 2) << "supply " << s + 1;
    EXPECT_EQ(intMode[2], INT_MODE_POWER_RUNNING);
}

BinRequestBuffer versionRequest(int index) {
    BinRequestBuffer b{};
    const uint8_t f[] = {BIN_ESC, '<', 'A', 8, 0, 0, static_cast<uint8_t>(index), 0};
    memcpy(b.request.data, f, sizeof(f));
    b.request.count = sizeof(f);
    return b;
}

// Requests every 500 ms keep the line busy between the ticks; the ticks go
// on every 1000 ms all the same, and every request gets the unit's reply.
TEST_F(IntTask, UnitRequestsEveryHalfSecondDoNotStopTheTicks) {
    start();
    std::atomic<bool> on{true};
    std::atomic<int> answered{0}, wrong{0};
    std::thread requester([&] {
        static BinRequestBuffer b;
        while (on) {
            b = versionRequest(3);
            if (swUpdateIntRequest(&b, 1, 9050) == 1 && b.answer.count == 38 && b.answer.data[1] == '>' &&
                b.answer.data[2] == 'A' && memcmp(b.answer.data + 8, "COOLING UNIT", 12) == 0)
                ++answered;
            else
                ++wrong;
            sleepMS(500);
        }
    });
    int64_t begin = simMs();
    bool ticked = waitUntil([] { return simUnitFrameCount(SIM_UNIT_POWER) >= 3 && fanRunning(0); }, realMs(30000));
    int64_t took = simMs() - begin;
    on = false;
    requester.join();
    EXPECT_TRUE(ticked);
    // The power unit is asked at the first tick and every 10 s after.
    EXPECT_LE(took, 23500);
    EXPECT_GE(answered.load(), 30);
    EXPECT_EQ(wrong.load(), 0);

    // A request for a unit that does not answer, or for none, comes back NAK.
    static BinRequestBuffer b;
    for (int unit : {2, 0}) {
        b = versionRequest(unit + 2);
        ASSERT_EQ(swUpdateIntRequest(&b, unit, 9050), 1) << unit;
        EXPECT_EQ(b.answer.count, 1) << unit;
        EXPECT_EQ(b.answer.data[0], BIN_NAK) << unit;
    }
    b = versionRequest(5);
    ASSERT_EQ(swUpdateIntRequest(&b, 3, 9050), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.answer.data + 8)), "POWER UNIT F01.00 01.01.26");
    EXPECT_EQ(b.answer.data[6], 5);   // the ID comes back
}

}  // namespace

namespace {

// The state line of one unit, as the control socket shows it.
std::string unitState(const FirmwareProcess& fw, const std::string& unit) {
    std::string state = fw.control("state");
    size_t at = state.find("unit " + unit + ":");
    return at == std::string::npos ? "" : state.substr(at, state.find('\n', at) - at);
}

// The firmware on the simulated chassis: the crosspoint temperature sets the
// fan preset (every 30 s), which reaches both running cooling units at their
// next fan read together with LED 1's band.
TEST(IntFirmware, PresetFollowsTheTemperatureToBothCoolingUnits) {
    TempRoot root(false);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, testChassis48, 10.0));
    ASSERT_TRUE(fw.waitFor("taskINT: ready")) << fw.output();
    struct Case {
        const char* code;
        const char* shown;   // preset, fan value and LEDs 0 to 2
    } cases[] = {
        {"11", "preset 14 fan 14 led 0,0,15 50,50,15 0,0,15"},
        {"12", "preset 15 fan 15 led 0,0,15 255,0,15 0,0,15"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fw.control(std::string("temperature ") + c.code), "ok\n");
        for (const char* unit : {"fan1", "fan2"}) {
            EXPECT_TRUE(waitUntil([&] { return unitState(fw, unit).find(c.shown) != std::string::npos; }, 30000))
                << "temperature " << c.code << ": " << unitState(fw, unit);
        }
    }
    EXPECT_EQ(countOf(fw.output(), "on cooling unit 1 failed"), 0);
    EXPECT_EQ(countOf(fw.output(), "on cooling unit 2 failed"), 0);
}

}  // namespace
