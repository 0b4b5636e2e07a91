// The USB keyboard and mouse task run in this process on the simulated bus,
// driven through the injector's control commands: the task's queue is read
// here (the OSD's page-up bit is set by the test), the clock is nearly held
// and moved by the test. Then the OSD task with it, and the firmware binary
// through its control socket.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mqueue.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "CFG.h"
#include "HID.h"
#include "KEY.h"
#include "LOG.h"
#include "MAIN.h"
#include "MSG.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "OsdTestSupport.h"
#include "PLAT.h"
#include "SCR.h"
#include "SIM.h"
#include "TSK.h"
#include "TestSupport.h"
#include "USB.h"
#include "VIDEO.h"
#include "net/LanPeer.h"

namespace {

struct Cmd {
    int code, p1, p2, p3;
    bool operator==(const Cmd& o) const { return code == o.code && p1 == o.p1 && p2 == o.p2 && p3 == o.p3; }
};
std::ostream& operator<<(std::ostream& os, const Cmd& c) {
    return os << "{" << c.code << "," << c.p1 << "," << c.p2 << "," << c.p3 << "}";
}

std::string run(const std::string& line) {
    SimReply reply{};
    simCommand(line.c_str(), &reply);
    return std::string(reply.text, reply.len);
}

class HidTask : public ::testing::Test {
protected:
    TempRoot root;
    std::string queue;
    mqd_t reader = static_cast<mqd_t>(-1);

    void SetUp() override {
        cfgInit(&cfgData);
        cfgData.sys.syslogMask = 0xFF;
        logCaptureStart();
        // The clock nearly stands: the test moves it.
        platClockScale(0.01);
        queue = "/zemrcpu_hidtest_" + std::to_string(getpid());
        snprintf(msgHidName, sizeof(msgHidName), "%s", queue.c_str());
        g_nRestart = 0;
        nSwitchValue = 0;
        scrFlags(&scrDisplay).store(0);
        // No OSD task waits on the queue at the end.
        taskData[TASK_OSD1].state = TASK_STOPPED;
    }
    void start(const char* chassis = "usb keyboard\nusb mouse\n") {
        ASSERT_EQ(simLoadText(chassis), 0);
        ASSERT_EQ(simUsbInit(), 0);
        ASSERT_EQ(taskCreate(TASK_HID), 0);
        ASSERT_TRUE(waitUntil([] { return taskData[TASK_HID].ready != 0; }, 5000));
        reader = mq_open(queue.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_NE(reader, static_cast<mqd_t>(-1)) << strerror(errno);
        ASSERT_TRUE(waitUntil([] { return run("state").find(" free ") == std::string::npos; }, 5000));
    }
    void TearDown() override {
        g_nRestart = 1;
        if (!pthread_equal(taskData[TASK_HID].thread, pthread_t{})) pthread_join(taskData[TASK_HID].thread, nullptr);
        taskData[TASK_HID].thread = pthread_t{};
        if (reader != static_cast<mqd_t>(-1)) mq_close(reader);
        mq_unlink(queue.c_str());
        simUsbStop();
        simLoadText(nullptr);
        g_nRestart = 0;
        scrFlags(&scrDisplay).store(0);
        platClockScale(1.0);
        logCaptureStop();
    }
    // An injector command, once the task has read what it sent.
    std::string cmd(const std::string& line) {
        std::string answer = run(line);
        EXPECT_TRUE(waitUntil([] { return simUsbTaken(); }, 5000));
        sleepReal(20);
        return answer;
    }
    static void sleepReal(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }
    // Moves the clock and lets the task look at its timers at once.
    void advance(int ms) {
        platClockAdvance(static_cast<int64_t>(ms) * 1000);
        simUsbKick();
        sleepReal(40);
    }
    std::vector<Cmd> take() {
        std::vector<Cmd> out;
        char m[16];
        while (mq_receive(reader, m, sizeof(m), nullptr) == 4)
            out.push_back({static_cast<uint8_t>(m[0]), static_cast<uint8_t>(m[1]), static_cast<int8_t>(m[2]),
                           static_cast<int8_t>(m[3])});
        return out;
    }
    // Waits until count commands came (and a little more for any extra).
    std::vector<Cmd> takeN(size_t count) {
        std::vector<Cmd> out;
        waitUntil([&] {
            for (const Cmd& c : take()) out.push_back(c);
            return out.size() >= count;
        }, 5000);
        sleepReal(30);
        for (const Cmd& c : take()) out.push_back(c);
        return out;
    }
    static bool stateHas(const std::string& text) { return run("state").find(text) != std::string::npos; }
    static bool waitState(const std::string& text) {
        return waitUntil([&] { return stateHas(text); }, 5000);
    }
    void osdUp(bool up) {
        scrFlags(&scrDisplay).store(up ? SCR_PAGE_UP : 0);
        simUsbKick();
    }
    static const HidDevice* record(uint8_t kind, int nth = 0) {
        for (const HidDevice& d : hidDevices)
            if (d.device != nullptr && d.kind == kind && nth-- == 0) return &d;
        return nullptr;
    }
};

}  // namespace

// With the OSD closed only the hotkey counts: two presses of Left Shift
// 600 ms apart do nothing, 300 ms apart light CapsLock and ScrollLock;
// other keys and the mouse send nothing; Esc ends the hotkey; O opens the
// OSD and unblanks the monitor; the LEDs blink every 500 ms.
TEST_F(HidTask, TheHotkeyWithTheOsdClosed) {
    start();
    EXPECT_TRUE(stateHas("usb 1 keyboard claimed protocol boot leds 0x00")) << run("state");
    EXPECT_TRUE(stateHas("usb 2 mouse claimed protocol boot")) << run("state");
    EXPECT_TRUE(waitState("monitor blanked"));
    // The task logs an arrival after it has claimed the device.
    EXPECT_TRUE(waitUntil([] { return logCount("hidHotplug_Callback(): KBD connected") == 1; }, 5000));
    EXPECT_TRUE(waitUntil([] { return logCount("hidHotplug_Callback(): Mouse connected") == 1; }, 5000));

    EXPECT_EQ(cmd("key a"), "ok\n");
    EXPECT_EQ(cmd("mouse move 5 5"), "ok\n");
    cmd("key lshift");
    advance(600);
    cmd("key lshift");
    advance(1);
    EXPECT_TRUE(stateHas("leds 0x00")) << "600 ms apart started the hotkey";
    advance(300);
    cmd("key lshift");
    ASSERT_TRUE(waitState("leds 0x06"));
    cmd("key a");
    EXPECT_TRUE(take().empty());
    cmd("key esc");
    EXPECT_TRUE(waitState("leds 0x00")) << "Esc did not end the hotkey";

    advance(1000);
    cmd("key lshift");
    advance(100);
    cmd("key lshift");
    ASSERT_TRUE(waitState("leds 0x06"));
    cmd("key o");
    EXPECT_EQ(takeN(1), (std::vector<Cmd>{{3, 0, 0, 0}}));
    EXPECT_TRUE(stateHas("monitor unblanked"));
    advance(500);
    EXPECT_TRUE(waitState("leds 0x00")) << "no blink";
    advance(500);
    EXPECT_TRUE(waitState("leds 0x06")) << "no blink";
}

// Each report's own modifiers: Shift held while A goes down (twice) starts
// no hotkey, and a Ctrl released while Shift stays is not in the next key.
TEST_F(HidTask, EachReportCarriesItsOwnModifiers) {
    start();
    cmd("key down lshift");
    cmd("key a");
    cmd("key a");
    cmd("key up lshift");
    advance(1);
    EXPECT_TRUE(stateHas("leds 0x00")) << "Shift held while keys went down started the hotkey";
    const HidDevice* kbd = record(HID_KIND_KEYBOARD);
    ASSERT_NE(kbd, nullptr);
    EXPECT_EQ(kbd->flags & (HID_HOTKEY_ACTIVE | HID_HOTKEY_ON), 0u);

    osdUp(true);
    ASSERT_TRUE(waitState("monitor unblanked"));
    cmd("key down lshift");
    cmd("key down lctrl");
    cmd("key up lctrl");
    cmd("key b");
    cmd("key up lshift");
    EXPECT_EQ(takeN(1), (std::vector<Cmd>{{4, 0x02, 0x05, 0}}));
}

// With the OSD up: new keys go as key commands, Left Shift + Esc as close,
// every mouse report (a move split into steps of at most 127); the LEDs
// blink; when the OSD goes the monitor is blanked and the LEDs go out.
TEST_F(HidTask, WithTheOsdUpKeysCloseAndMouseGo) {
    start();
    osdUp(true);
    ASSERT_TRUE(waitState("monitor unblanked"));
    EXPECT_TRUE(waitState("leds 0x06"));
    cmd("key a");
    cmd("key esc");
    cmd("key lshift+esc");
    cmd("key rshift+esc");
    EXPECT_EQ(takeN(4), (std::vector<Cmd>{{4, 0, 0x04, 0}, {4, 0, 0x29, 0}, {5, 0x02, 0, 0}, {4, 0x20, 0x29, 0}}));
    EXPECT_EQ(cmd("mouse move 300 -5"), "ok\n");
    cmd("mouse click");
    EXPECT_EQ(takeN(5), (std::vector<Cmd>{{6, 0, 127, -5}, {6, 0, 127, 0}, {6, 0, 46, 0}, {6, 1, 0, 0}, {6, 0, 0, 0}}));
    cmd("key numlock");
    EXPECT_TRUE(waitState("leds 0x07"));
    osdUp(false);
    EXPECT_TRUE(waitState("monitor blanked"));
    EXPECT_TRUE(waitState("leds 0x00")) << "LEDs or NumLock still on after the close";
    cmd("mouse click");
    take();
    cmd("key a");
    EXPECT_TRUE(take().empty()) << "the mouse or a key went with the OSD closed";
}

// A held key: sent, again after 500 ms, then every 100 ms, until released.
TEST_F(HidTask, AHeldKeyRepeats) {
    start();
    osdUp(true);
    ASSERT_TRUE(waitState("monitor unblanked"));
    take();
    cmd("key down a");
    EXPECT_EQ(takeN(1).size(), 1u);
    advance(450);
    EXPECT_TRUE(take().empty()) << "repeated before 500 ms";
    advance(60);
    EXPECT_EQ(takeN(1), (std::vector<Cmd>{{4, 0, 0x04, 0}}));
    advance(100);
    EXPECT_EQ(takeN(1), (std::vector<Cmd>{{4, 0, 0x04, 0}}));
    advance(100);
    EXPECT_EQ(takeN(1).size(), 1u);
    cmd("key up a");
    advance(600);
    EXPECT_TRUE(take().empty()) << "repeated after the release";
}

// NumLock toggles the LED of every keyboard once; a keyboard plugged in
// later takes it over.
TEST_F(HidTask, NumLockGoesToEveryKeyboard) {
    start("usb keyboard\nusb keyboard\n");
    osdUp(true);
    ASSERT_TRUE(waitUntil([] { return countOf(run("state"), "leds 0x06") == 2; }, 5000)) << run("state");
    cmd("key numlock");
    EXPECT_EQ(takeN(1), (std::vector<Cmd>{{4, 0, 0x53, 0}}));
    EXPECT_TRUE(waitUntil([] { return countOf(run("state"), "leds 0x07") == 2; }, 5000)) << run("state");
    EXPECT_EQ(run("usb attach keyboard"), "usb 3 keyboard attached\n");
    EXPECT_TRUE(waitUntil([] { return countOf(run("state"), "leds 0x07") == 3; }, 5000)) << run("state");
    cmd("key numlock");
    EXPECT_TRUE(waitUntil([] { return countOf(run("state"), "leds 0x06") == 3; }, 5000)) << run("state");
}

// A combo device takes two records; a fifth interface is left alone.
// Unplugged with the OSD up, a keyboard's pending transfer is freed only
// after its cancellation completed, and the keyboard works when plugged in
// again.
TEST_F(HidTask, DevicesComboFifthUnplugAndReplug) {
    start("usb keyboard\nusb combo\nusb mouse\n");
    EXPECT_EQ(hid_opendevs, 4);
    EXPECT_TRUE(stateHas("usb 2 combo keyboard claimed protocol boot")) << run("state");
    EXPECT_TRUE(stateHas("usb 2 combo mouse claimed protocol boot")) << run("state");
    EXPECT_EQ(run("usb attach keyboard"), "usb 4 keyboard attached\n");
    advance(1);
    EXPECT_TRUE(stateHas("usb 4 keyboard free protocol report")) << run("state");
    EXPECT_EQ(hid_opendevs, 4);
    EXPECT_EQ(run("usb detach 4"), "usb 4 detached\n");

    osdUp(true);
    ASSERT_TRUE(waitState("monitor unblanked"));
    EXPECT_EQ(run("usb detach 1"), "usb 1 detached\n");
    EXPECT_TRUE(waitUntil([] { return logCount("KBD disconnected") == 1; }, 5000));
    EXPECT_TRUE(waitUntil([] { return logCount("Transfer closed") == 1; }, 5000));
    EXPECT_EQ(simUsbFreedPendingCount(), 0) << "a pending transfer was freed";
    EXPECT_EQ(hid_opendevs, 3);
    EXPECT_EQ(run("usb detach 2"), "usb 2 detached\n");
    EXPECT_TRUE(waitUntil([] { return hid_opendevs == 1; }, 5000));
    EXPECT_EQ(run("usb attach keyboard"), "usb 1 keyboard attached\n");
    ASSERT_TRUE(waitState("usb 1 keyboard claimed protocol boot leds 0x06")) << run("state");
    take();
    cmd("key a");
    EXPECT_EQ(takeN(1), (std::vector<Cmd>{{4, 0, 0x04, 0}}));
    EXPECT_EQ(simUsbFreedPendingCount(), 0);
    EXPECT_EQ(logCount("Transfer closed"), 3);
}

// The injector maps characters through the configured layout: German
// (factory) 'z' 0x1C, 'y' 0x1D, '€' AltGr+E, capitals with Shift, the space;
// US 'z' 0x1D. An untypable character answers an error and sends nothing
// of the line; bad names and arguments answer errors.
TEST_F(HidTask, TheInjectorTypesThroughTheLayout) {
    start();
    osdUp(true);
    ASSERT_TRUE(waitState("monitor unblanked"));
    take();
    EXPECT_EQ(cmd("type zy\xE2\x82\xAC" "Z a'"), "ok\n");
    EXPECT_EQ(takeN(7), (std::vector<Cmd>{{4, 0, 0x1C, 0},
                                          {4, 0, 0x1D, 0},
                                          {4, 0x40, 0x08, 0},
                                          {4, 0x02, 0x1C, 0},
                                          {4, 0, 0x2C, 0},
                                          {4, 0, 0x04, 0},
                                          {4, 0x02, 0x31, 0}}));
    struct Bad {
        const char* line;
        const char* answer;
    };
    const Bad bad[] = {
        {"type ab\xE2\x98\x83", "error: '\xE2\x98\x83' cannot be typed in the layout German DE,129 (nothing sent)\n"},
        {"type a\xFF", "error: the text is not UTF-8 at byte 2 (nothing sent)\n"},
        {"key nosuchkey", "error: \"nosuchkey\" is not a key or modifier name\n"},
        {"key lshift+q+r", "error: \"q\" is not a key or modifier name\n"},
        {"key up down a", "error: usage: "},
        {"mouse move 1", "error: usage: "},
        {"usb attach printer", "error: usage: "},
        {"usb detach 7", "error: no device in USB slot 7\n"},
    };
    for (const Bad& b : bad) EXPECT_EQ(run(b.line).rfind(b.answer, 0), 0u) << b.line << " -> " << run(b.line);
    sleepReal(30);
    EXPECT_TRUE(take().empty()) << "a refused line sent something";
    cfgData.sys.keyMouse[0] = 0;   // English US
    cmd("type z");
    EXPECT_EQ(cmd("key 0x1d"), "ok\n");
    EXPECT_EQ(takeN(2), (std::vector<Cmd>{{4, 0, 0x1D, 0}, {4, 0, 0x1D, 0}}));
}

// The queue holds 10 commands: while the OSD does not read, the injector
// waits for room before each report, then gives up with an error.
TEST_F(HidTask, TheInjectorWaitsForRoomAndGivesUp) {
    start();
    osdUp(true);
    ASSERT_TRUE(waitState("monitor unblanked"));
    take();
    std::string answer = run("type abcdefghijkl");
    EXPECT_EQ(answer, "error: the OSD does not read its queue (10 of 12 characters sent)\n");
    EXPECT_EQ(take().size(), 10u);
}

// ---------------------------------------------------------------------------
// With the OSD task: the hotkey opens the main menu, Left Shift + Esc closes.
// ---------------------------------------------------------------------------
namespace {

class HidOsd : public ::testing::Test {
protected:
    TempRoot root;
    std::string queue;
    void SetUp() override {
        osdTestScreenSetUp();
        queue = osdTaskPrepare("/zemrcpu_hidosd_");
        osdTaskStart();
    }
    void TearDown() override { osdTaskStop(queue); }
    static std::string row(int r) {
        char text[SIM_VIDEO_COLUMNS * 4 + 1];
        return simVideoRow(r, text, sizeof(text)) >= 0 ? std::string(text) : std::string();
    }
};

}  // namespace

TEST_F(HidOsd, TheHotkeyOpensTheMenuAndShiftEscCloses) {
    EXPECT_EQ(osdInject("key o"), "ok\n");
    EXPECT_EQ(scrDisplay.page, nullptr) << "O alone opened the OSD";
    osdOpenByHotkey();
    ASSERT_TRUE(waitUntil([] { return scrDisplay.page == &osdPMenu; }, 5000));
    EXPECT_NE(row(4).find("Menu"), std::string::npos);
    EXPECT_NE(run("state").find("monitor unblanked"), std::string::npos);
    EXPECT_EQ(osdInject("key down"), "ok\n");
    EXPECT_EQ(osdInject("key enter"), "ok\n");
    EXPECT_EQ(scrDisplay.page, &osdPStatus);
    EXPECT_EQ(osdInject("key lshift+esc"), "ok\n");
    EXPECT_EQ(scrDisplay.page, nullptr);
    EXPECT_TRUE(waitUntil([] { return run("state").find("monitor blanked") != std::string::npos; }, 5000));
    EXPECT_EQ(row(4), "");
}

// The firmware binary on the default chassis (a keyboard and a mouse)
// through its control socket.
TEST(HidFirmware, TheHotkeyThroughTheControlSocket) {
    TempRoot root(false);
    FirmwareProcess fw;
    std::string chassis = osdFwChassis();
    ASSERT_TRUE(fw.start(root.dir, chassis, 10.0,
                         {"--hid-queue", "/zemrcpu_hidfw_" + std::to_string(getpid()), "--port-offset",
                          std::to_string(lanFreePortOffset())}));
    ASSERT_TRUE(osdFwReady(fw));
    EXPECT_NE(fw.control("state").find("monitor blanked"), std::string::npos);
    // Both presses in one write: an answer takes longer than 500 ms of the
    // clock at this scale.
    ASSERT_TRUE(osdFwHotkey(fw));
    EXPECT_EQ(fw.control("key o"), "ok\n");
    EXPECT_TRUE(waitUntil([&] { return fw.control("screen").find("Menu") != std::string::npos; }, 10000))
        << fw.control("screen");
    EXPECT_NE(fw.control("state").find("monitor unblanked"), std::string::npos);
    EXPECT_EQ(fw.control("type \xE2\x98\x83").rfind("error: ", 0), 0u);
}

// Chassis lines: one device a line, a faulty value named with its line;
// help lists the commands.
TEST(SimUsb, ChassisLinesAndHelp) {
    TempRoot root;
    struct Case {
        const char* text;
        int result;
        const char* fault;
    } cases[] = {
        {"usb keyboard\nusb printer\n", 1, "line 2: usb: \"printer\" is not keyboard, mouse or combo"},
        {"usb mouse\nusb mouse\nusb mouse\nusb mouse\nusb mouse\nusb mouse\nusb mouse\nusb mouse\nusb combo\n", 1,
         "line 9: usb: more than 8 devices"},
        {"usb combo\nusb mouse\n", 0, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(simLoadText(c.text), 0) << c.text;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(simUsbInit(), c.result) << c.text;
        std::string err = ::testing::internal::GetCapturedStderr();
        if (c.result != 0) EXPECT_NE(err.find(std::string("sim: chassis text, ") + c.fault), std::string::npos)
            << c.text << "\n" << err;
    }
    std::string state = run("state");
    EXPECT_NE(state.find("usb 1 combo keyboard free protocol report leds 0x00\n"
                         "usb 1 combo mouse free protocol report\n"
                         "usb 2 mouse free protocol report\n"),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("monitor unblanked"), std::string::npos);
    std::string help = run("help");
    for (const char* form : {"usb attach keyboard|mouse|combo", "usb detach N", "key down|up", "type TEXT",
                             "mouse move DX DY", "mouse click|double|right"})
        EXPECT_NE(help.find(form), std::string::npos) << form;
    simUsbStop();
    simLoadText(nullptr);
}
