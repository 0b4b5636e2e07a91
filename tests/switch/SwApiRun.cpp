/*
 * Runs the API task and the switching task in the test process, with a LAN client sending requests
 * and an echo buffer collecting what the switching reports. The fixture brings up the board first
 * and the tasks on it, and takes them down in the reverse order. The macro checks are written
 * against a MacroRoad, so a test supplies its own way to store and run a macro while the expected
 * frames, strobes and echoes stay the same.
 */
#include "SwApiRun.h"

#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>

#include "BIN.h"
#include "CFG.h"
#include "CFGFKEY.h"
#include "COM.h"
#include "I2C.h"
#include "LAN.h"
#include "MOD.h"
#include "SIM.h"
#include "SPI.h"
#include "MAIN.h"
#include "PLAT.h"
#include "TSK.h"
#include "TestSupport.h"

const char* const swApiChassis =
    "matrix 48\n"
    "board 1\nboard 2\nboard 3\n"
    "extender 1 cpu\n"
    "extender 2 cpu\n"
    "extender 3 cpu\n"
    "extender 9 con\n"
    "extender 10 con\n"
    "extender 11 con\n";

void SwApiRun::start(int level) {
    echo.flags = ECHO_ON | ECHO_CLASS_LAN;
    ASSERT_EQ(echoAddBuffer(&echo), 0);
    // The API task opens its pipe to the switching task, which then serves
    // it; the listener opens once the switching task is ready.
    ASSERT_EQ(platSetPortOffset(lanFreePortOffset()), 0);
    binEnableRequest(lanBinList, BIN_ALL, BIN_ALL);
    ASSERT_EQ(taskCreate(TASK_LANAPI), 0);
    // Set as soon as the thread exists, so that stop() joins exactly the threads that came up,
    // even when a later assertion leaves start() early.
    api = true;
    ASSERT_TRUE(waitUntil([] { return taskData[TASK_LANAPI].ready != 0; }));
    ASSERT_EQ(taskCreate(TASK_SWITCH), 0);
    switching = true;
    ASSERT_TRUE(waitUntil(
        [this] { return swTestPortsNamed(cpu, con, 3) && taskData[TASK_SWITCH].ready != 0 && lanApiListener >= 0; }));
    ASSERT_TRUE(client.connect(platPort(LAN_PORT_API)));
    // The 9 is the length of the whole frame, low byte first. The level fills the lowest of four
    // bytes, so it must fit in 8 bits.
    std::vector<uint8_t> raise{BIN_ESC, '(', 'a', 9, 0, static_cast<uint8_t>(level), 0, 0, 0};
    ASSERT_TRUE(client.send(raise));
    // Drops the echoes of the start-up, so a test's first takeEcho() holds only its own.
    takeEcho();
}

void SwApiRun::stop() {
    client.close();
    // Must come before the joins, which would otherwise wait for tasks that were never told to
    // end.
    if (switching || api) g_nRestart = 6;
    if (switching) pthread_join(taskData[TASK_SWITCH].thread, nullptr);
    if (api) pthread_join(taskData[TASK_LANAPI].thread, nullptr);
    // Cleared so that a second stop() does not join the same threads again.
    switching = api = false;
    echoRemoveBuffer(&echo);
}

std::vector<uint8_t> SwApiRun::takeEcho() {
    // Copy and clear share one lock; an echo added between them would be lost.
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    std::vector<uint8_t> out(echo.data, echo.data + echo.count);
    echoClearData(&echo, 0);
    return out;
}

void SwApiFixture::SetUp() {
    swStartTaskBoard(swApiChassis);
    if (HasFatalFailure()) return;
    log = new LogCapture();
    run.start(level);
}

void SwApiFixture::TearDown() {
    run.stop();
    tearDownTaskBoard();
}

int SwApiFixture::bracketFrames(uint8_t request) {
    int n = 0;
    for (const SimIoFrame& f : frames(1)) n += f.server == '{' && f.request == request && f.broadcast;
    return n;
}

// The key holds the console in its low bits, the step less one from bit 21 and the command from
// bit 25: console 2, step 3 gives 0x400002 besides the command and CFG_FKEY_CON. Four bits remain
// for the step, so 16 is the highest. p2 must fit in 16 bits or it runs into p1.
CfgFKeyRecord swMacroRow(int con, const SwMacroStep& s) {
    CfgFKeyRecord k{};
    k.key = CFG_FKEY_CON | static_cast<uint32_t>(con) | static_cast<uint32_t>(s.step - 1) << 21 | s.cmd << 25;
    k.params = s.p1 << 16 | s.p2;
    return k;
}

std::vector<uint8_t> swJoin(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The system options the macro checks turn on and off.
constexpr uint32_t SINGLE_STEP = 0x8000, OLD_ECHOES = 0x8000000;

void SwApiFixture::checkSingleStepBrackets(const MacroRoad& road) {
    for (bool single : {false, true}) {
        SCOPED_TRACE(single ? "single step" : "one bracket");
        // The second round shifts the computers by one, so no console gets the one it had: ports
        // 9, 10, 11 latch 1, 2, 3 first and then 2, 3, 1.
        const int shift = single ? 1 : 0;
        auto on = [&](int i) { return static_cast<uint32_t>(cpu[(shift + i) % 3]); };
        road.store(con[0], {{1, CFG_FKEY_CONNECT, static_cast<uint32_t>(con[0]), on(0)},
                            {2, CFG_FKEY_CONNECT_VIDEO, static_cast<uint32_t>(con[1]), on(1)},
                            {3, CFG_FKEY_CONNECT, static_cast<uint32_t>(con[2]), on(2)}});
        road.allOff();
        road.option(SINGLE_STEP, single);
        clearFrames();
        // Counted after the disconnect and the option change, so their strobes stay out of the
        // difference.
        const int before = strobes();
        EXPECT_EQ(road.run(), std::vector<uint8_t>{BIN_ACK});
        const int n = single ? 3 : 1;
        EXPECT_EQ(bracketFrames('M'), n);
        EXPECT_EQ(bracketFrames('L'), n);
        EXPECT_EQ(strobes() - before, n);
        EXPECT_EQ(latched(9), 1 + shift % 3);
        EXPECT_EQ(latched(10), 1 + (shift + 1) % 3);
        EXPECT_EQ(latched(11), 1 + (shift + 2) % 3);
        takeEcho();
    }
}

void SwApiFixture::checkEchoForms(const MacroRoad& road) {
    const uint32_t y = con[1], a = cpu[0];
    const int ia = static_cast<int>(cpuId(a)), iy = static_cast<int>(conId(y));
    auto frame = [](uint8_t code, std::initializer_list<int> fields) { return swTestFrame('[', code, fields); };
    // Video first, then full access to the same computer, so one run shows both echo forms in a
    // fixed order.
    road.store(con[0], {{1, CFG_FKEY_CONNECT_VIDEO, y, a}, {2, CFG_FKEY_CONNECT, y, a}});
    const struct {
        const char* name;
        bool old, link2;
        std::vector<uint8_t> echo;
    } cases[] = {
        {"new echoes", false, false, swJoin({frame('b', {ia, iy, 0x01}), frame('b', {ia, iy, 0x00})})},
        {"old echoes", true, false, swJoin({frame('I', {iy, ia}), frame('P', {ia, iy})})},
        {"new echoes on link 2", false, true, swJoin({frame('b', {ia, iy, 0x11}), frame('b', {ia, iy, 0x10})})},
    };
    // The link 2 case has to stay last, because it moves the extender and nothing moves it back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        road.option(OLD_ECHOES, c.old);
        if (c.link2) {
            // The console's extender moves to its second link. Where an
            // extender sits is the board's own knowledge ('(L' keeps the
            // stored ports), so it moves in the record itself.
            CfgExtRecord& e = cfgData.ext[(uint32_t(cfgData.con[y - 1].ext[0]) & 0xFFFF) - 1];
            e.port2 = uint32_t(e.port);
            e.port = 0;
        }
        road.apart();   // so that the video step switches
        EXPECT_EQ(road.run(), std::vector<uint8_t>{BIN_ACK});
        // Compares everything echoed since the last takeEcho(), so the road's option and apart
        // must leave no echo behind.
        EXPECT_EQ(takeEcho(), c.echo);
    }
}
