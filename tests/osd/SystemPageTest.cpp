// Save as and the confirmation pages of the configuration menu, drawn on the
// simulated video console and driven by keys; the frames they queue run
// through the switching task's request table on a simulated chassis with
// three I/O boards: the saved files, the stop requests and the commands the
// boards take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <mqueue.h>
#include <pthread.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "BIN.h"
#include "CFG.h"
#include "FirmwareRun.h"
#include "LAN.h"
#include "MSG.h"
#include "PLAT.h"
#include "SIM.h"
#include "SWITCH.h"
#include "TSK.h"
#include "IOBOARD.h"
#include "KEY.h"
#include "MAIN.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "PAGE.h"
#include "PDISPLAY.h"
#include "SCR.h"
#include "SYS.h"
#include "../switch/SwConnectFixture.h"
#include "net/LanPeer.h"
#include "OsdTestSupport.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "VIDEO.h"

namespace {

std::string videoText(int row, int column, int n) { return osdCells(row, column, n); }

SimVideoCell videoCell(int row, int column) { return osdCell(row, column); }

const ScrColorScheme& scheme(int n) { return osdScheme(n); }

struct Command {
    uint32_t operation, argument, zero;
    bool operator==(const Command&) const = default;
};

class SystemPageTest : public SwSwitchFixture {
protected:
    ScrDisplay d{};

    void SetUp() override {
        SwSwitchFixture::SetUp();
        if (HasFatalFailure()) return;
        root.write("/home/orvan/config/.keep", "");
        for (int slot : kSlots) simIoBoardClearFrames(slot);
        g_nRestart = 0;
        unsetenv("LINES");
        unsetenv("COLUMNS");
        scrRead();
        platSetDisplay("", "", "");
        memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        d.request = &rbOsd1Request;
        ASSERT_EQ(simVideoInit(), 0);
        ASSERT_EQ(scrInit(&d, nullptr), 0);
        d.user = 1;
        cfgData.user[0].rights = CFG_RIGHT_ADMIN;
    }
    void TearDown() override {
        osdTestPageClose(&d);
        simVideoStop();
        platSetDisplay("", "", "");
        g_nRestart = 0;
        SwSwitchFixture::TearDown();
    }
    void settle() { ASSERT_TRUE(simVideoSettle(5000)); }
    int key(int usage) { return osdKey(&d, usage); }
    // The '{ G' frames queued, each checked for its head.
    std::vector<Command> queued() {
        std::vector<Command> out;
        const uint8_t* p = rbOsd1Request.request.data;
        for (int at = 0; at + 17 <= rbOsd1Request.request.count; at += 17) {
            const uint8_t* f = p + at;
            EXPECT_EQ(f[0], BIN_ESC);
            EXPECT_EQ(f[1], '{');
            EXPECT_EQ(f[2], 'G');
            EXPECT_EQ(getLE16(f + 3), 17);
            out.push_back({getLE32(f + 5), getLE32(f + 9), getLE32(f + 13)});
        }
        EXPECT_EQ(rbOsd1Request.request.count % 17, 0);
        return out;
    }
    // The queued frames handed to the switching task one by one, as the
    // OSD task hands them over; the answers.
    std::vector<uint8_t> runQueued() {
        std::vector<uint8_t> answers;
        std::vector<uint8_t> all(rbOsd1Request.request.data, rbOsd1Request.request.data + rbOsd1Request.request.count);
        rbOsd1Request.request.count = 0;
        for (size_t at = 0; at + 17 <= all.size(); at += 17) {
            std::vector<uint8_t> a = send(std::vector<uint8_t>(all.begin() + long(at), all.begin() + long(at) + 17));
            answers.push_back(a.empty() ? 0 : a[0]);
        }
        return answers;
    }
    std::vector<std::array<uint32_t, 3>> boardCommands(int slot) {
        uint32_t got[8][3];
        int n = simIoBoardCommands(slot, got, 8);
        std::vector<std::array<uint32_t, 3>> out;
        for (int i = 0; i < n && i < 8; ++i) out.push_back({got[i][0], got[i][1], got[i][2]});
        return out;
    }
    void showFromMenu(const OsdPage* page) {
        ASSERT_EQ(scrShowPage(&d, &osdPConfig), 0);
        for (OsdMenuRow* r = d.menuFirst; r != nullptr && r->type != 0; ++r)
            if (r->target == page) {
                scrGotoPage(&d, r);
                break;
            }
        ASSERT_EQ(d.page, page);
    }
};

}  // namespace

// The save-as page: the running configuration and the nine files beside
// their buttons; Enter on a button queues operation 4 with its file and the
// page stays; the switching task saves that file and the page shows the
// file's new entry when it is drawn again.
TEST_F(SystemPageTest, SaveAsShowsTheFilesAndEachButtonSavesItsFile) {
    cfgTextSet(cfgData.sys.name, sizeof(cfgData.sys.name), "Running");
    cfgTextSet(cfgData.sys.info, sizeof(cfgData.sys.info), "What runs now");
    showFromMenu(&osdPConfigSaveAs);
    settle();
    EXPECT_EQ(videoText(1, 1, 13), "Configuration");
    EXPECT_EQ(videoText(4, 6, 10), "Save as...");
    EXPECT_EQ(videoText(6, 8, 9), "Active  :");
    EXPECT_EQ(videoText(6, 23, 16), "Running         ");
    EXPECT_EQ(videoText(7, 23, 14), "What runs now ");
    EXPECT_EQ(videoCell(6, 23).fg, scheme(34).fg);
    const int rows[9] = {9, 12, 14, 16, 18, 20, 22, 24, 26};
    for (int i = 0; i < 9; ++i) {
        std::string label = i == 0 ? " Default " : " File #" + std::to_string(i) + " ";
        EXPECT_EQ(videoText(rows[i], 8, 9), label) << i;
    }
    EXPECT_EQ(d.inFocus->id, 4001);
    EXPECT_EQ(videoCell(9, 8).bg, scheme(15).bg);   // " Default " focused

    EXPECT_EQ(key(KEY_ENTER), 0);
    for (int i = 0; i < 3; ++i) key(KEY_DOWN);
    ASSERT_EQ(d.inFocus->id, 4004);
    key(KEY_PAD_ENTER);
    EXPECT_EQ(d.page, &osdPConfigSaveAs);
    EXPECT_STREQ(d.msgText, "Writing configuration...");
    EXPECT_EQ(d.msgLevel, 1);
    key(KEY_ESC);   // Esc leaves the page without a frame
    EXPECT_EQ(d.page, &osdPConfig);
    EXPECT_EQ(queued(), (std::vector<Command>{{4, 0, 0}, {4, 3, 0}}));

    EXPECT_EQ(runQueued(), (std::vector<uint8_t>{BIN_ACK, BIN_ACK}));
    EXPECT_TRUE(root.exists("/home/orvan/config/default.okc"));
    ASSERT_TRUE(root.exists("/home/orvan/config/config03.okc"));
    static CfgRecord back;
    ASSERT_EQ(sysOpen(3, &back), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(back.sys.name), "Running");
    EXPECT_EQ(g_nRestart, 0);
    showFromMenu(&osdPConfigSaveAs);
    settle();
    EXPECT_EQ(videoText(16, 23, 8), "Running ");
    EXPECT_EQ(videoText(17, 23, 13), "What runs now");
}

namespace {

struct ConfirmCase {
    const OsdPage* page;
    const char* title;
    const char* question;
    const char* message;
    std::vector<Command> frames;
    int restart;           // the stop request once it is carried out
    bool boardsTold;       // the I/O boards got the command
    bool saved;            // the active file written
};

const ConfirmCase confirmCases[] = {
    {&osdPConfigShutdownIO, "Shut down IO Board", "Shut down your IO board ?", "Shutting down IO board...", {}, 4,
     false, false},
    {&osdPConfigRestartIO, "Restart IO Board", "Restart your IO board ?", "Restarting IO board...", {}, 1, false,
     false},
    {&osdPConfigRestartCPU, "Restart CPU Board", "Restart your CPU board ?", "Restarting CPU board...", {{2, 0, 0}},
     1, false, true},
    {&osdPConfigShutdownAll, "Shut down Matrix", "Shut down the matrix with current configuration ?",
     "Shutting down matrix...", {{8, 255, 0}}, 4, true, true},
    {&osdPConfigRestartAll, "Restart Matrix", "Restart matrix with current configuration ?", "Restarting matrix...",
     {{2, 255, 0}}, 1, true, true},
    {&osdPConfigResetAll, "Factory Reset", "Reset matrix to factory settings ?", "Reset matrix to factory settings...",
     {{1, 255, 0}}, 2, true, false},
};

class ConfirmPageTest : public SystemPageTest, public ::testing::WithParamInterface<int> {};

}  // namespace

// Each confirmation page: its window, question and buttons; Enter right
// after it opens goes back to the configuration menu and does nothing; the
// move to Okay and Enter shows the message and acts, and the switching task
// carries the frame out (each page on a chassis of its own: the boards act
// the command out).
TEST_P(ConfirmPageTest, GoesBackOnEnterAndActsOnOkay) {
    const ConfirmCase& c = confirmCases[GetParam()];
    SCOPED_TRACE(c.title);
    bool reset = c.page == &osdPConfigResetAll;
    int buttons = reset ? 16 : 15;
    showFromMenu(c.page);
    settle();
    EXPECT_EQ(videoText(1, 1, 13), "Configuration");
    EXPECT_EQ(videoText(4, 6, static_cast<int>(strlen(c.title))), c.title);
    int qlen = static_cast<int>(strlen(c.question));
    EXPECT_EQ(videoText(8, 51 - qlen / 2, qlen), c.question);
    EXPECT_EQ(videoCell(8, 51).fg, 11);
    if (reset) EXPECT_EQ(videoText(9, 31, 41), "This will delete all configuration data !");
    EXPECT_EQ(videoText(buttons, 77, 8), " Cancel ");
    EXPECT_EQ(videoText(buttons, 87, 8), "  Okay  ");
    EXPECT_EQ(videoCell(buttons, 77).bg, scheme(15).bg);   // Cancel focused
    EXPECT_EQ(videoCell(buttons, 87).bg, scheme(14).bg);
    EXPECT_EQ(videoText(1, 98, 3), "ESC");

    // Enter at once: back to the menu, nothing done.
    key(KEY_ENTER);
    EXPECT_EQ(d.page, &osdPConfig);
    EXPECT_EQ(rbOsd1Request.request.count, 0);
    EXPECT_EQ(g_nRestart, 0);
    EXPECT_EQ(d.msgLevel, 0);

    showFromMenu(c.page);
    key(KEY_TAB);
    ASSERT_EQ(d.inFocus->id, 4102);
    key(KEY_ENTER);
    EXPECT_EQ(d.page, c.page);
    EXPECT_STREQ(d.msgText, c.message);
    EXPECT_EQ(d.msgLevel, 2);
    EXPECT_EQ(queued(), c.frames);
    settle();
    EXPECT_EQ(videoText(40, 1, static_cast<int>(strlen(c.message))), c.message);
    if (c.frames.empty()) {
        EXPECT_EQ(g_nRestart, c.restart);   // written by the page itself
        return;
    }
    EXPECT_EQ(g_nRestart, 0);               // the frame waits for the switching task
    EXPECT_EQ(runQueued(), std::vector<uint8_t>{BIN_ACK});
    EXPECT_EQ(g_nRestart, c.restart);
    EXPECT_EQ(root.exists("/home/orvan/config/config.okc"), c.saved);
    for (int slot : kSlots) {
        std::vector<std::array<uint32_t, 3>> want;
        if (c.boardsTold) want.push_back({c.frames[0].operation, 255, 0});
        EXPECT_EQ(boardCommands(slot), want) << slot;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ConfirmPageTest, ::testing::Range(0, 6));

// ---------------------------------------------------------------------------
// The whole firmware in this process (time 20 times as fast, board commands
// recorded by the test's hook): keys on the OSD's queue lead an
// administrator to a confirmation page; its Okay reaches the switching task,
// and the main task carries out the stop with its board command.
// ---------------------------------------------------------------------------
namespace {

const char* const kFirmwareChassis =
    "matrix 48\n"
    "roles 00\n"
    "loopback off\n"
    "front-switch off\n";

struct StopCase {
    const char* entry;      // the configuration menu row
    int downs;              // Down keys from " System " to it
    const char* title;      // the page's window title
    const char* command;    // the board command of the stop
    bool factory;           // the configuration files removed
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.entry; }

class ConfirmFirmwareTest : public ::testing::TestWithParam<StopCase> {
protected:
    TempRoot root;
    std::string queue;
    mqd_t sender = static_cast<mqd_t>(-1);
    bool running = false;

    void SetUp() override {
        clearCommands();
        platSetCommandHook(recordCommand);
        platClockScale(20.0);
        firmwareResetTasks();
        ASSERT_EQ(platSetPortOffset(lanFreePortOffset()), 0);
        queue = "/zemrcpu_confirmtest_" + std::to_string(getpid());
        snprintf(msgHidName, sizeof(msgHidName), "%s", queue.c_str());
        unsetenv("LINES");
        unsetenv("COLUMNS");
        ASSERT_EQ(simLoadText(kFirmwareChassis), 0);
        ASSERT_EQ(simStart(), 0);
        logCaptureStart();
        g_nRestart = 0;
        nSwitchValue = 0;
        settingsCurrent(recordCommand);
        ASSERT_EQ(taskCreate(TASK_MAIN), 0);
        running = true;
        ASSERT_TRUE(waitUntil([] { return taskData[TASK_OSD1].ready != 0 && taskData[TASK_SWITCH].ready != 0; },
                              30000));
    }
    void TearDown() override {
        if (running) {
            if (taskData[TASK_MAIN].state != TASK_STOPPED) g_nRestart = 6;
            waitUntil([] { return taskData[TASK_MAIN].state == TASK_STOPPED; });
            pthread_join(taskData[TASK_MAIN].thread, nullptr);
        }
        if (sender != static_cast<mqd_t>(-1)) mq_close(sender);
        mq_unlink(queue.c_str());
        firmwareRestore();
    }
    void post(uint8_t code, uint8_t usage = 0) {
        if (sender == static_cast<mqd_t>(-1)) sender = mq_open(queue.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_NE(sender, static_cast<mqd_t>(-1));
        const char c[4] = {static_cast<char>(code), 0, static_cast<char>(usage), 0};
        ASSERT_EQ(mq_send(sender, c, 4, 0), 0);
    }
    // The key once the task has taken the one before.
    void key(uint8_t usage) {
        ASSERT_TRUE(waitUntil([this] {
            mq_attr a{};
            return mq_getattr(sender, &a) == 0 && a.mq_curmsgs == 0;
        }, 5000));
        post(4, usage);
    }
    static bool shows(int row, int column, const std::string& text) {
        return waitUntil([&] { return videoText(row, column, static_cast<int>(text.size())) == text; }, 10000);
    }
};

}  // namespace

TEST_P(ConfirmFirmwareTest, OkayStopsTheMatrixWithItsBoardCommand) {
    const StopCase& c = GetParam();
    post(3);
    ASSERT_TRUE(shows(4, 6, "Menu"));
    ASSERT_TRUE(waitUntil([] { return taskData[TASK_OSD1].state == TASK_WAITING; }, 5000));
    scrDisplay.user = 1;   // the administrator (the thread waits on its queue)
    for (int i = 0; i < 3; ++i) key(KEY_DOWN);
    key(KEY_ENTER);
    ASSERT_TRUE(shows(4, 6, "Configuration"));
    for (int i = 0; i < c.downs; ++i) key(KEY_DOWN);
    key(KEY_ENTER);
    ASSERT_TRUE(shows(4, 6, c.title)) << c.entry;
    key(KEY_TAB);
    key(KEY_ENTER);
    ASSERT_TRUE(waitUntil([] { return taskData[TASK_MAIN].state == TASK_STOPPED; }, 30000));
    EXPECT_TRUE(commandRecorded(c.command)) << c.entry;
    EXPECT_EQ(commandRecorded("rm /home/orvan/config/*.okc"), c.factory);
    EXPECT_EQ(logCount("swBinSetCMD(): request failed"), 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, ConfirmFirmwareTest,
                         ::testing::Values(StopCase{"Restart CPU Board", 16, "Restart CPU Board", "shutdown -r now", false},
                                           StopCase{"Shut down Matrix", 17, "Shut down Matrix", "shutdown -hP now", false},
                                           StopCase{"Factory Reset", 19, "Factory Reset", "shutdown -r now", true}),
                         [](const auto& info) { return std::to_string(info.index); });
