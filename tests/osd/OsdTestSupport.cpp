/*
 * Gives the OSD tests a display on the simulated video console, keys to drive it and ways to read
 * back what was drawn or requested. A key goes straight into scrHandleKey; frames the page queues
 * collect in rbOsd1Request, from where the editor fixture can run them through the switching
 * task's table into cfgData. Other helpers run the OSD task in this process, steer a firmware
 * process by its control commands, or hold a tmux pane to draw on. Nearly everything works on
 * process-wide globals, so each set-up needs its matching tear-down, and screen set-up must come
 * before screen start.
 */
#include "OsdTestSupport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include <mqueue.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BIN.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "HID.h"
#include "KEY.h"
#include "MAIN.h"
#include "MSG.h"
#include "OSD.h"
#include "PAGE.h"
#include "SIM.h"
#include "SWITCH.h"
#include "TSK.h"
#include "USB.h"
#include "PDISPLAY.h"
#include "PLAT.h"
#include "SCR.h"
#include "TestSupport.h"
#include "VIDEO.h"

void osdTestScreenSetUp() {
    // Curses prefers these two variables to the terminal's own size, so values inherited from the
    // shell would change the layout.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    cfgInit(&cfgData);
    // Set after cfgInit, which fills the whole record.
    cfgData.sys.syslogMask = 0xFF;
    scrRead();
    logCaptureStart();
    platSetDisplay("", "", "");
}

// A failed ASSERT leaves only this helper, not the calling test, which runs on without a window.
void osdTestScreenStart(ScrDisplay* d) {
    ASSERT_EQ(simVideoInit(), 0);
    ASSERT_EQ(scrInit(d, nullptr), 0);
    ASSERT_NE(d->window, nullptr);
}

void osdTestDisplay(ScrDisplay* d) {
    memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
    d->rows = SCR_ROWS;
    d->columns = SCR_COLUMNS;
    d->request = &rbOsd1Request;
    d->msgRow = 1;
    // User numbers count from 1, so this logs in cfgData.user[0], the record the editor fixture
    // makes administrator.
    d->user = 1;
}

void osdTestPageClose(ScrDisplay* d) {
    // Drops frames the test left queued, so they do not reach the next test.
    rbOsd1Request.request.count = 0;
    scrShowPage(d, nullptr);
    scrClean(d);
}

void osdTestScreenTearDown() {
    simVideoStop();
    platSetDisplay("", "", "");
    logCaptureStop();
}

// Maps a character to its USB HID usage: 'c' gives 0x04 + 2 = 0x06 and '3' gives 0x1E + 2 = 0x20.
// Both cases of a letter, and '-' and '_', share a key, so the caller must add Shift. Characters
// not listed give 0.
int osdKeyUsage(char c) {
    if (c >= 'a' && c <= 'z') return 0x04 + (c - 'a');
    if (c >= 'A' && c <= 'Z') return 0x04 + (c - 'A');
    if (c >= '1' && c <= '9') return 0x1E + (c - '1');
    // The zero key follows 9 in the usage table, so it cannot be computed from '1' like the
    // others.
    if (c == '0') return 0x27;
    if (c == '-' || c == '_') return 0x2D;
    if (c == '.') return 0x37;
    if (c == ' ') return 0x2C;
    return 0;
}

int osdKey(ScrDisplay* d, int usage, int modifiers) {
    // Same layout as a command on the queue: code 4, then the modifiers before the usage. The
    // queue is bypassed, so the key has been handled when the call returns.
    uint8_t c[4] = {4, static_cast<uint8_t>(modifiers), static_cast<uint8_t>(usage), 0};
    return scrHandleKey(d, c);
}

std::string osdCells(int row, int column, int n, char wide) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        SimVideoCell c = osdCell(row, column + i);
        // With wide set, each cell from 0x80 up becomes that one character, so line drawing can be
        // compared as plain text; with 0 the code is cut to its low byte. Either way the string
        // has one byte per cell.
        s += wide != 0 && c.ch >= 0x80 ? wide : static_cast<char>(c.ch);
    }
    return s;
}

std::string osdVideoRow(int row) {
    // Room for four bytes a cell, the longest UTF-8 sequence, and the final zero.
    char text[SIM_VIDEO_COLUMNS * 4 + 1];
    return simVideoRow(row, text, sizeof(text)) >= 0 ? std::string(text) : std::string();
}

std::string osdVideoScreen() {
    std::string s;
    for (int r = 0; r < SIM_VIDEO_ROWS; ++r) s += osdVideoRow(r) + "\n";
    return s;
}

SimVideoCell osdCell(int row, int column) {
    SimVideoCell c{0, -1, -1};
    simVideoCell(row, column, &c);
    return c;
}

const ScrColorScheme& osdScheme(int n) {
    for (const ScrColorScheme& s : scrIntColors)
        if (s.scheme == n) return s;
    // An unknown number yields the first scheme, so the reference is valid for any n.
    return scrIntColors[0];
}

// Splits the block at the length in bytes 3 (low) and 4 (high), which counts the 5 header bytes
// too. Bytes 17 and 0 thus put the next frame at offset 17.
std::vector<std::vector<uint8_t>> osdFrames(const ComData& b) {
    std::vector<std::vector<uint8_t>> out;
    for (int at = 0; at + 5 <= b.count;) {
        int n = b.data[at + 3] | b.data[at + 4] << 8;
        // A length below 5 could keep the loop from advancing, and one past the count would read
        // stale bytes; either ends the split and keeps the frames found so far.
        if (n < 5 || at + n > b.count) break;
        out.emplace_back(b.data + at, b.data + at + n);
        at += n;
    }
    return out;
}

std::string osdFactoryPassword() {
    // A fresh record, so the result does not depend on what a test changed in cfgData.
    auto factory = std::make_unique<CfgRecord>();
    cfgInit(factory.get());
    return reinterpret_cast<const char*>(factory->user[0].password);
}

std::string osdFwChassis() { return std::string(testChassis48) + "\nusb keyboard\nusb mouse\n"; }

::testing::AssertionResult osdFwReady(FirmwareProcess& fw, const std::string& claim) {
    if (!fw.waitFor("taskOSD1: ready", 30000)) return ::testing::AssertionFailure() << fw.output();
    if (!waitUntil([&] { return fw.control("state").find(claim) != std::string::npos; }, 10000))
        return ::testing::AssertionFailure() << "no \"" << claim << "\" in\n" << fw.control("state");
    return ::testing::AssertionSuccess();
}

bool osdFwShows(FirmwareProcess& fw, const std::string& text) {
    return waitUntil([&] { return fw.control("screen").find(text) != std::string::npos; }, 10000);
}

::testing::AssertionResult osdFwHotkey(FirmwareProcess& fw) {
    // Both presses travel in one control command to keep them close together; the answer has one
    // "ok" for each line.
    EXPECT_EQ(fw.control("key lshift\nkey lshift"), "ok\nok\n");
    if (!waitUntil([&] { return fw.control("state").find("leds 0x06") != std::string::npos; }, 5000))
        return ::testing::AssertionFailure() << "the hotkey did not start\n" << fw.control("state");
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult osdFwConfigurationMenu(FirmwareProcess& fw, const std::string& password) {
    auto missing = [&](const char* text) {
        return ::testing::AssertionFailure() << "no \"" << text << "\" on\n" << fw.control("screen");
    };
    // Opens the OSD only once the hotkey is active, so osdFwHotkey must have succeeded. Each later
    // step waits for its page's text first, because keys sent too early would land on the page
    // before.
    fw.control("key o");
    if (!osdFwShows(fw, "Menu")) return missing("Menu");
    fw.control("key down\nkey down\nkey down\nkey enter");   // " Configuration "
    if (!osdFwShows(fw, "Password")) return missing("Password");
    fw.control("type admin");
    fw.control("key tab");
    fw.control("type " + password);
    fw.control("key enter");
    if (!osdFwShows(fw, "Factory Reset")) return missing("Factory Reset");
    return ::testing::AssertionSuccess();
}

void OsdEditorFixture::SetUp() {
    osdTestScreenSetUp();
    osdTestDisplay(&d);
    cfgData.sys.keyMouse[0] = 0u;   // typed through the US layout
    // The hook runs after the defaults and before the screen starts, so an override can change
    // both configuration and display.
    prepare();
    osdTestScreenStart(&d);
    // The string holds server and request characters in pairs: "{G(D" enables ESC { G and ESC ( D.
    // A lone last character is ignored.
    for (const char* r = setup_.requests; r[0] != 0 && r[1] != 0; r += 2) binEnableRequest(swBinList, r[0], r[1]);
}

void OsdEditorFixture::TearDown() {
    // swBinList is shared by the whole process, so requests enabled here would stay enabled for
    // later tests.
    for (const char* r = setup_.requests; r[0] != 0 && r[1] != 0; r += 2) binDisableRequest(swBinList, r[0], r[1]);
    osdTestPageClose(&d);
    osdTestScreenTearDown();
}

void OsdEditorFixture::prepare() { cfgData.user[0].rights = CFG_RIGHT_ADMIN; }

void OsdEditorFixture::showPage(const OsdPage* p) { ASSERT_EQ(scrShowPage(&d, p), 0); }

int OsdEditorFixture::key(int u, int modifiers) { return osdKey(&d, u, modifiers); }

void OsdEditorFixture::type(const std::string& s) {
    // 0x02 is the left Shift bit. Without shiftCapitals, "A" is typed as "a" and "_" as "-".
    for (char c : s) key(osdKeyUsage(c), setup_.shiftCapitals && (c == '_' || (c >= 'A' && c <= 'Z')) ? 0x02 : 0);
}

void OsdEditorFixture::focus(int id) {
    OsdInputRow* r = scrGetInputOnID(&d, id);
    ASSERT_NE(r, nullptr) << id;
    if (setup_.focusEnabledOnly) ASSERT_NE(r->state, OSD_DISABLED) << id;
    scrFocusInput(&d, r);
}

void OsdEditorFixture::retype(int id, const std::string& s) {
    focus(id);
    key(KEY_END);
    // 0x2A is Backspace. Sent from the end of the field, eraseKeys must be at least the old text's
    // length, or its beginning stays in front of the new text.
    for (int i = 0; i < setup_.eraseKeys; ++i) key(0x2A);
    type(s);
}

void OsdEditorFixture::press(int id) {
    focus(id);
    key(KEY_ENTER);
}

int OsdEditorFixture::state(int id) { return scrGetInputOnID(&d, id)->state; }

int OsdEditorFixture::selected() { return scrGetItemValueInputOnID(&d, 4001, scrGetItemInputOnID(&d, 4001)); }

// Looks the record up by value, since its place in list 4001 need not equal its number. A record
// not in the list leaves the selection alone and fails the final check.
void OsdEditorFixture::select(int record) {
    int n = scrGetItemsInputOnID(&d, 4001);
    for (int i = 0; i < n; ++i)
        if (scrGetItemValueInputOnID(&d, 4001, i) == record) scrSetItemInputOnID(&d, 4001, i);
    ASSERT_EQ(selected(), record);
}

std::vector<std::vector<uint8_t>> OsdEditorFixture::frames() const { return osdFrames(rbOsd1Request.request); }

void OsdEditorFixture::apply() {
    static BinRequestBuffer rb;
    for (const auto& f : frames()) {
        // Each frame is put alone at the start of a cleared block, as the hand-off to the
        // switching task does. The answer is not looked at, so tests judge by the resulting
        // configuration.
        memset(static_cast<void*>(&rb), 0, sizeof(rb));
        memcpy(rb.request.data, f.data(), f.size());
        rb.request.count = static_cast<int>(f.size());
        swDoRequest(swBinList, &rb);
    }
    // Emptied so that a second apply() does not run the same frames again.
    rbOsd1Request.request.count = 0;
}

std::string OsdEditorFixture::message() const { return std::string(d.msgText); }

bool OsdEditorFixture::message(const std::string& text) const {
    return std::string(d.msgText).find(text) != std::string::npos;
}

void OsdSelectFixture::SetUp() {
    osdTestScreenSetUp();
    cfgFxFactory(&cfgData, 48);
    // Set again because cfgFxFactory has refilled the configuration since the screen set-up.
    cfgData.sys.syslogMask = 0xFF;
    memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
    a = cfgFxCpu(&cfgData, {1});
    b = cfgFxCpu(&cfgData, {2});
    x = cfgFxCon(&cfgData, {9});
    y = cfgFxCon(&cfgData, {10});
    power = cfgFxUser(&cfgData, "power", "", CFG_RIGHT_ADMIN);
    plain = cfgFxUser(&cfgData, "plain", "", 0x10);
    prepare();
    d.rows = SCR_ROWS;
    d.columns = SCR_COLUMNS;
    d.user = power;
    osdTestScreenStart(&d);
}

void OsdSelectFixture::TearDown() {
    scrShowPage(&d, nullptr);
    scrClean(&d);
    osdTestScreenTearDown();
}

int OsdSelectFixture::conId(int con) { return static_cast<int>(uint32_t(cfgData.con[con - 1].id)); }

// The connection is stored on both sides and the two must agree. Earlier partners of either record
// are not released, so use it on unconnected ones. Numbers count from 1.
void OsdSelectFixture::holds(int con, int cpu) {
    cfgData.con[con - 1].cpu = static_cast<uint32_t>(cpu);
    cfgData.cpu[cpu - 1].ownerCon = static_cast<uint32_t>(con);
}

// Returns the command's output with its trailing newline; a failed start gives an empty string,
// and the exit status is not reported.
std::string TmuxPane::run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

bool TmuxPane::start(const std::string& socket) {
    tmux = "tmux -S " + socket + " ";
    // A socket of its own gives a separate server, and /dev/null keeps the user's settings out.
    // The sleep occupies the pane so that no shell writes over the drawing, and without the status
    // line all 42 rows belong to it.
    std::string create = tmux + "-f /dev/null new-session -d -s osd -x 102 -y 42 'sleep 100000' \\; set -g status off";
    if (system(create.c_str()) != 0) {
        tty = "tmux new-session failed";
        return false;
    }
    // Empty output makes atoi return 0, which the check at the end takes as failure.
    server = static_cast<pid_t>(atoi(run(tmux + "display -p -t osd '#{pid}'").c_str()));
    tty = run(tmux + "display -p -t osd '#{pane_tty}'");
    while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
    return server > 0 && !tty.empty();
}

std::string TmuxPane::capture() const { return run(tmux + "capture-pane -p -t osd"); }

TmuxPane::~TmuxPane() {
    // The guard matters: kill() with 0 would signal the test's own process group.
    if (server > 0) kill(server, SIGTERM);
}

std::string osdTaskPrepare(const std::string& prefix) {
    platClockScale(10.0);
    // Queue names are system-wide; the process id keeps parallel runs apart.
    std::string queue = prefix + std::to_string(getpid());
    snprintf(msgHidName, sizeof(msgHidName), "%s", queue.c_str());
    g_nRestart = 0;
    nSwitchValue = 0;
    return queue;
}

void osdTaskStart() {
    // The devices are on the bus before the task starts; the last wait is for both keyboard and
    // mouse to be open.
    osdInjectStart();
    ASSERT_EQ(simVideoInit(), 0);
    ASSERT_EQ(taskCreate(TASK_OSD1), 0);
    ASSERT_TRUE(waitUntil([] { return taskData[TASK_OSD1].ready != 0; }, 10000));
    ASSERT_TRUE(waitUntil([] { return hid_opendevs == 2; }, 5000));
}

void osdTaskStop(const std::string& queue) {
    // Asks both tasks to end. It goes back to 0 only after the joins, or a thread might miss it;
    // the bus, too, stops only once no thread uses it.
    g_nRestart = 1;
    for (int row : {TASK_OSD1, TASK_HID}) {
        if (!pthread_equal(taskData[row].thread, pthread_t{})) pthread_join(taskData[row].thread, nullptr);
        // Cleared so that a second stop does not join the same thread twice.
        taskData[row].thread = pthread_t{};
    }
    mq_unlink(queue.c_str());
    osdInjectStop();
    platClockScale(1.0);
    g_nRestart = 0;
    osdTestScreenTearDown();
}

void osdInjectStart() {
    simLoadText("usb keyboard\nusb mouse\n");
    ASSERT_EQ(simUsbInit(), 0);
}

void osdInjectStop() {
    simUsbStop();
    simLoadText(nullptr);
}

namespace {

// Nothing waits to be read: the bus, the OSD's queue, and the OSD task
// waits on the queue again.
bool osdInjectIdle() {
    // Checks follow a report's path, from bus to queue to task. A queue that cannot be opened
    // counts as empty.
    if (!simUsbTaken()) return false;
    mqd_t q = mq_open(msgHidName, O_RDONLY | O_NONBLOCK);
    if (q != static_cast<mqd_t>(-1)) {
        mq_attr a{};
        bool empty = mq_getattr(q, &a) == 0 && a.mq_curmsgs == 0;
        mq_close(q);
        if (!empty) return false;
    }
    return taskData[TASK_OSD1].state != TASK_ACTIVE;
}

}  // namespace

std::string osdInject(const std::string& line) {
    SimReply reply{};
    simCommand(line.c_str(), &reply);
    std::string answer(reply.text, reply.len);
    // Twice in a row, apart: a report taken is a command sent a moment later.
    EXPECT_TRUE(waitUntil([] {
        if (!osdInjectIdle()) return false;
        sleepMS(20);
        return osdInjectIdle();
    })) << "the OSD did not take " << line;
    // The task may be idle before the emulator has taken all its output; after this the caller can
    // read the screen.
    EXPECT_TRUE(simVideoSettle(5000));
    return answer;
}

std::string osdInject(const TempRoot& root, const std::string& line) {
    std::string socket = root.path("/sim/control");
    struct stat st{};
    // With a control socket under the root the line goes through it, without the idle check of the
    // other overload.
    if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return controlCommand(socket, line, 10000);
    return osdInject(line);
}

void osdOpenByHotkey() {
    // The two presses go at once (the hotkey wants them within 500 ms of the
    // clock, however it is scaled); O only once the hotkey is active. A
    // loaded machine may hold the USB task past that window: pressed again.
    auto active = [] {
        for (const HidDevice& d : hidDevices)
            if (d.device != nullptr && (d.flags & HID_HOTKEY_ACTIVE) != 0) return true;
        return false;
    };
    for (int tries = 0; tries < 3 && !active(); ++tries) {
        SimReply reply{};
        // Sent with simCommand because the waiting in osdInject would come between the two
        // presses.
        simCommand("key lshift", &reply);
        EXPECT_EQ(std::string(reply.text, reply.len), "ok\n");
        simCommand("key lshift", &reply);
        EXPECT_EQ(std::string(reply.text, reply.len), "ok\n");
        waitUntil(active, 2000);
    }
    EXPECT_TRUE(active()) << "the hotkey did not start";
    EXPECT_EQ(osdInject("key o"), "ok\n");
}
