// The OSD task: the request block and the hand-off of its frames to the
// switching task over the pipe pair, the command table, and the task run in
// this process on the simulated video console with its queue, service mode
// and start failures; the firmware binary on a chassis without OSD.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mqueue.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "OsdTestSupport.h"
#include "BIN.h"
#include "CFG.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MSG.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "KEY.h"
#include "PDISPLAY.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SCR.h"
#include "SWIOREQ.h"
#include "SWITCH.h"
#include "TSK.h"
#include "TestSupport.h"
#include "net/LanPeer.h"
#include "VIDEO.h"


namespace {

std::vector<uint8_t> frame(char server, char request, int payload, uint8_t fill = 0) {
    std::vector<uint8_t> f(static_cast<size_t>(BIN_FRAME_PAYLOAD + payload), fill);
    f[0] = BIN_ESC;
    f[1] = static_cast<uint8_t>(server);
    f[2] = static_cast<uint8_t>(request);
    f[3] = static_cast<uint8_t>(f.size() & 0xFF);
    f[4] = static_cast<uint8_t>(f.size() >> 8);
    return f;
}

int add(const std::vector<uint8_t>& f) { return osd1AddRequest(f.data(), static_cast<int>(f.size())); }

std::string videoRow(int row) { return osdVideoRow(row); }
std::string videoScreen() { return osdVideoScreen(); }
// Waits until a row of the emulator's screen shows the text.
bool videoShows(int row, const std::string& text, int timeoutMs = 5000) {
    return waitUntil([&] { return videoRow(row).find(text) != std::string::npos; }, timeoutMs);
}

// ---------------------------------------------------------------------------
// The switching task's side of the pair: serves tokens on a thread, records
// each frame as it stood in the block and answers as told.
// ---------------------------------------------------------------------------
struct SwitchSide {
    std::mutex m;
    std::vector<std::vector<uint8_t>> frames;   // each as it stood at the start of the block
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::atomic<bool> nak{false};
    std::atomic<int> holdMs{0};                 // real time the frame is held
    std::atomic<bool> intactAtEnd{true};        // the block still held the frame when done
    std::atomic<bool> finished{false};
    std::atomic<bool> real{false};              // run the frame through the switching task's table
    std::thread thread;

    static void handler(BinRequestBuffer* buffer, void* context) {
        auto* self = static_cast<SwitchSide*>(context);
        std::vector<uint8_t> f(buffer->request.data, buffer->request.data + buffer->request.count);
        {
            std::lock_guard<std::mutex> lock(self->m);
            self->frames.push_back(f);
        }
        self->finished = false;
        if (self->real) {
            swDoRequest(swBinList, buffer);
            self->finished = true;
            return;
        }
        if (self->holdMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(self->holdMs.load()));
        if (buffer->request.count != static_cast<int>(f.size()) ||
            memcmp(buffer->request.data, f.data(), f.size()) != 0)
            self->intactAtEnd = false;
        comFill8U(&buffer->answer, self->nak ? BIN_NAK : BIN_ACK);
        self->finished = true;
    }
    void start() {
        stop = false;
        thread = std::thread([this] {
            while (!stop) pipeServeWait(&pdOsd1Request, 5, handler, this, -1);
        });
    }
    void end() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m);
        return frames.size();
    }
    ~SwitchSide() { end(); }
};

class OsdHandOff : public ::testing::Test {
protected:
    TempRoot root;
    SwitchSide sw;
    void SetUp() override {
        cfgData.sys.syslogMask = 0xFF;
        logCaptureStart();
        memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
        memset(static_cast<void*>(&scrDisplay), 0, sizeof(scrDisplay));
        scrDisplay.rows = SCR_ROWS;
        scrDisplay.columns = SCR_COLUMNS;
        scrDisplay.msgRow = 1;   // the desktop's message row, without a screen
        pipeInit(&pdOsd1Request, &rbOsd1Request);
        pipeInit(&pdOsd1Return, &rbOsd1Request);
        ASSERT_EQ(pipeOpen(&pdOsd1Request), 0);
        ASSERT_EQ(pipeOpen(&pdOsd1Return), 0);
    }
    void TearDown() override {
        sw.end();
        pipeClose(&pdOsd1Request);
        pipeClose(&pdOsd1Return);
        platClockScale(1.0);
        logCaptureStop();
    }
};

}  // namespace

// The block takes complete frames back to back; one that does not fit its
// 8192 bytes, or whose length field is not its length, is refused and
// logged, and what was queued stays.
TEST_F(OsdHandOff, TheBlockTakesFramesBackToBackAndRefusesWhatDoesNotFit) {
    std::vector<uint8_t> a = frame('{', 'G', 12, 1), b = frame('(', 'D', 3, 2);
    EXPECT_EQ(add(a), 0);
    EXPECT_EQ(add(b), 0);
    EXPECT_EQ(rbOsd1Request.request.count, 25);
    EXPECT_EQ(memcmp(rbOsd1Request.request.data + 17, b.data(), b.size()), 0);
    EXPECT_EQ(rbOsd1Request.first | rbOsd1Request.user | rbOsd1Request.channel, 0u);

    std::vector<uint8_t> bad = frame('(', 'f', 4);
    bad[3] = 8;   // says 8, is 9
    EXPECT_EQ(add(bad), 1);
    EXPECT_EQ(osd1AddRequest(a.data(), 3), 1);
    EXPECT_EQ(logCount("osd1AddRequest(): invalid frame"), 2);

    std::vector<uint8_t> big = frame('(', 'X', COM_DATA_SIZE - 25 - BIN_FRAME_PAYLOAD - 16);
    EXPECT_EQ(add(big), 0);                  // 16 bytes left
    EXPECT_EQ(add(a), 1);                    // 17 do not fit
    EXPECT_EQ(logCount("osd1AddRequest(): ESC { G of 17 bytes does not fit (8176 of 8192 bytes used)"), 1);
    EXPECT_EQ(rbOsd1Request.request.count, COM_DATA_SIZE - 16);
    EXPECT_EQ(add(frame('(', 'Y', 11)), 0);  // 16 do
    EXPECT_EQ(rbOsd1Request.request.count, COM_DATA_SIZE);
}

// Two frames of one event go over in order, each alone at the start of the
// block with a token of its own; the block is empty afterwards. Nothing
// queued answers 0.
TEST_F(OsdHandOff, FramesGoOneByOneInOrderEachAloneInTheBlock) {
    EXPECT_EQ(osd1DoRequest(), 0);
    sw.start();
    std::vector<uint8_t> d = frame('(', 'D', 6, 0xD), f = frame('(', 'f', 2, 0xF);
    ASSERT_EQ(add(d), 0);
    ASSERT_EQ(add(f), 0);
    uint32_t before = pdOsd1Request.number;
    EXPECT_EQ(osd1DoRequest(), 1);
    ASSERT_EQ(sw.count(), 2u);
    EXPECT_EQ(sw.frames[0], d);
    EXPECT_EQ(sw.frames[1], f);
    EXPECT_EQ(pdOsd1Request.number, before + 2);   // two tokens
    EXPECT_EQ(rbOsd1Request.request.count, 0);
    EXPECT_EQ(taskData[TASK_OSD1].state, TASK_ACTIVE);
    EXPECT_EQ(osd1DoRequest(), 0);
}

// A refused frame is not silent: the NAK is logged and shown as a level-2
// message; the frames behind it still go.
TEST_F(OsdHandOff, ARefusedFrameIsLoggedAndShown) {
    sw.nak = true;
    sw.start();
    ASSERT_EQ(add(frame('[', 'c', 4)), 0);
    ASSERT_EQ(add(frame('{', 'G', 12)), 0);
    EXPECT_EQ(osd1DoRequest(), 1);
    EXPECT_EQ(sw.count(), 2u);
    EXPECT_EQ(logCount("osd1DoRequest(): ESC [ c refused (NAK)"), 1);
    EXPECT_EQ(logCount("osd1DoRequest(): ESC { G refused (NAK)"), 1);
    EXPECT_EQ(scrDisplay.msgLevel, 2);
    EXPECT_STREQ(scrDisplay.msgText, "Request refused ...");

    sw.nak = false;
    memset(scrDisplay.msgText, 0, sizeof(scrDisplay.msgText));
    ASSERT_EQ(add(frame('[', 'c', 4)), 0);
    EXPECT_EQ(osd1DoRequest(), 1);
    EXPECT_EQ(scrDisplay.msgText[0], 0);
}

// Nobody answers within 9100 ms (on the scaled clock): the time-out is
// logged and the frames behind are dropped. The late token is never run nor
// taken for the next one: the next hand-off gets its own answer.
TEST_F(OsdHandOff, NoAnswerInTimeDropsTheRestAndALateAnswerNeverMeetsTheNextToken) {
    platClockScale(200.0);   // 9100 ms in about 46 ms
    ASSERT_EQ(add(frame('(', 'D', 1, 1)), 0);
    ASSERT_EQ(add(frame('(', 'f', 1, 2)), 0);
    EXPECT_EQ(osd1DoRequest(), 2);
    EXPECT_EQ(logCount("osd1DoRequest(): timeout waiting for taskSWITCH"), 1);
    EXPECT_EQ(rbOsd1Request.request.count, 0);

    sw.start();
    std::vector<uint8_t> next = frame('(', 'H', 1, 3);
    ASSERT_EQ(add(next), 0);
    EXPECT_EQ(osd1DoRequest(), 1);
    ASSERT_EQ(sw.count(), 1u) << "the late token ran";
    EXPECT_EQ(sw.frames[0], next);
    EXPECT_EQ(logCount("osd1DoRequest(): invalid response"), 0);
}

// The switching task took the frame and is still on it when the wait runs
// out: the block stays its own until it is done (the pair's lock), so the
// frame is neither cleared nor replaced under it.
TEST_F(OsdHandOff, ATimeOutLeavesTheBlockToTheSwitchingTaskUntilItIsDone) {
    platClockScale(200.0);
    sw.holdMs = 300;         // far beyond the scaled 9100 ms
    sw.start();
    ASSERT_EQ(add(frame('{', 'G', 12, 7)), 0);
    ASSERT_EQ(add(frame('(', 'f', 1, 8)), 0);
    osd1DoRequest();
    EXPECT_TRUE(sw.finished) << "the hand-off returned while the switching task ran the frame";
    EXPECT_TRUE(sw.intactAtEnd) << "the block changed under the switching task";
    EXPECT_EQ(rbOsd1Request.request.count, 0);
}

// ---------------------------------------------------------------------------
// The command table (no screen: drawing answers 3 quietly).
// ---------------------------------------------------------------------------
namespace {

class OsdCommands : public ::testing::Test {
protected:
    TempRoot root;
    ScrDisplay d{};
    void SetUp() override {
        cfgInit(&cfgData);
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        d.keyMouse = cfgData.sys.keyMouse;
    }
    void TearDown() override { modMyStatusClear(SW_STATUS_SERVICE); }
    int send(uint8_t code, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0) {
        OsdCommand c{code, p1, p2, p3};
        return scrHandleCommand(&d, &c);
    }
    bool up() { return (scrFlags(&d).load() & SCR_PAGE_UP) != 0; }
};

}  // namespace

// The own USB task sends every command with the matrix flag 0: those are
// taken whatever the sub-matrix option says. A command with the flag is taken
// only with the option set. Open shows the main menu; close is ignored under
// the login lock.
TEST_F(OsdCommands, OwnCommandsAreTakenAndTheMatrixFlagIsTestedAgainstTheOption) {
    const struct {
        uint32_t options;
        uint8_t code;
        bool opens;
    } cases[] = {
        {0, 3, true},  {1, 3, true},          // flag 0: always
        {0, 0x83, false}, {1, 0x83, true},    // flag 1: with the option only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code + 1000 * c.options);
        cfgData.sys.options = c.options;
        scrShowPage(&d, nullptr);
        d.lastCommand = -5;
        EXPECT_EQ(send(c.code), 0);
        EXPECT_EQ(up(), c.opens);
        EXPECT_EQ(d.page == &osdPMenu, c.opens);
        EXPECT_EQ(d.lastCommand != -5, c.opens);
    }
    cfgData.sys.options = 1;
    ASSERT_TRUE(up());
    scrFlags(&d).fetch_or(SCR_LOGIN_LOCK);
    send(5);
    EXPECT_TRUE(up()) << "closed under the login lock";
    scrFlags(&d).fetch_and(~SCR_LOGIN_LOCK);
    send(5);
    EXPECT_FALSE(up());
    EXPECT_EQ(d.page, nullptr);
}

// Codes without a row are ignored (the time of the command still counts);
// command 10 with bytes 1 and 2 both 0 restarts the first and third
// accumulators; in service mode nothing is taken, not even the time.
TEST_F(OsdCommands, UnknownCodesTimeoutAndServiceMode) {
    for (uint8_t code : {0, 7, 9, 11, 14, 19, 22, 28, 127}) {
        d.lastCommand = -5;
        send(code);
        EXPECT_NE(d.lastCommand, -5) << int(code);
        EXPECT_FALSE(up()) << int(code);
    }
    d.elapsed[0] = d.elapsed[1] = d.elapsed[2] = 500;
    send(10, 1, 0);
    EXPECT_EQ(d.elapsed[0], 500);
    send(10, 0, 0, 9);
    EXPECT_EQ(d.elapsed[0], 0);
    EXPECT_EQ(d.elapsed[1], 500);
    EXPECT_EQ(d.elapsed[2], 0);

    modMyStatusSet(SW_STATUS_SERVICE);
    d.lastCommand = -5;
    send(3);
    EXPECT_FALSE(up());
    EXPECT_EQ(d.lastCommand, -5);
}

// ---------------------------------------------------------------------------
// The task in this process on the simulated video console.
// ---------------------------------------------------------------------------
namespace {

class OsdTask : public ::testing::Test {
protected:
    TempRoot root;
    std::string queue;
    mqd_t sender = static_cast<mqd_t>(-1);
    bool video = true;

    void SetUp() override {
        osdTestScreenSetUp();
        platClockScale(10.0);
        queue = "/zemrcpu_osdtest_" + std::to_string(getpid());
        snprintf(msgHidName, sizeof(msgHidName), "%s", queue.c_str());
        g_nRestart = 0;
        nSwitchValue = 0;
    }
    void TearDown() override {
        stop();
        if (sender != static_cast<mqd_t>(-1)) mq_close(sender);
        mq_unlink(queue.c_str());
        modMyStatusClear(SW_STATUS_SERVICE);
        platClockScale(1.0);
        g_nRestart = 0;
        osdTestScreenTearDown();
    }
    void start(bool withVideo = true) {
        if (withVideo) ASSERT_EQ(simVideoInit(), 0);
        ASSERT_EQ(taskCreate(TASK_OSD1), 0);
    }
    bool ready() {
        return waitUntil([] { return taskData[TASK_OSD1].ready != 0 || taskData[TASK_OSD1].state == TASK_STOPPED; });
    }
    void join(int row) {
        if (!pthread_equal(taskData[row].thread, pthread_t{})) pthread_join(taskData[row].thread, nullptr);
        taskData[row].thread = pthread_t{};
    }
    void stop() {
        g_nRestart = 1;
        join(TASK_OSD1);
        join(TASK_HID);
    }
    void post(uint8_t code, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0) {
        if (sender == static_cast<mqd_t>(-1)) sender = mq_open(queue.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_NE(sender, static_cast<mqd_t>(-1)) << strerror(errno);
        const char c[4] = {static_cast<char>(code), static_cast<char>(p1), static_cast<char>(p2),
                           static_cast<char>(p3)};
        ASSERT_EQ(mq_send(sender, c, 4, 0), 0) << strerror(errno);
    }
    static bool pageIs(const OsdPage* p) { return scrDisplay.page == p; }
};

}  // namespace

// The task starts the USB task, which opens the queue; a command on the
// queue opens the OSD; at the stop both end, the screen is closed and the
// queue removed.
TEST_F(OsdTask, ServesTheQueueAndRemovesItAtTheStop) {
    start();
    ASSERT_TRUE(ready());
    ASSERT_EQ(taskData[TASK_OSD1].ready, -1);
    EXPECT_EQ(taskData[TASK_HID].ready, -1);
    EXPECT_EQ(logCount("taskOSD1: ready"), 1);
    EXPECT_EQ(logCount("taskHID: ready"), 1);
    EXPECT_EQ(cfgSessionUser, osdSessionUser);
    scrDisplay.user = 7;
    EXPECT_EQ(cfgSessionUser(&scrDisplay), 7);
    scrDisplay.user = 0;
    post(3);
    // The page is noted before the show marks the page up.
    EXPECT_TRUE(waitUntil([] { return pageIs(&osdPMenu) && (scrFlags(&scrDisplay).load() & SCR_PAGE_UP) != 0; },
                          5000));
    post(5);
    EXPECT_TRUE(waitUntil([] { return scrDisplay.page == nullptr; }, 5000));
    // A message of another length is not a command.
    const char three[2] = {3, 0};
    ASSERT_NE(sender, static_cast<mqd_t>(-1));
    EXPECT_EQ(mq_send(sender, three, 2, 0), 0);
    sleepMS(300);
    EXPECT_EQ(scrDisplay.page, nullptr);

    stop();
    EXPECT_EQ(taskData[TASK_OSD1].state, TASK_STOPPED);
    EXPECT_EQ(taskData[TASK_HID].state, TASK_STOPPED);
    EXPECT_EQ(taskData[TASK_OSD1].ready, 0);
    EXPECT_EQ(logCount("taskOSD1: stopped"), 1);
    EXPECT_EQ(logCount("taskHID: stopped"), 1);
    EXPECT_EQ(scrDisplay.screen, nullptr);
    EXPECT_EQ(pdOsd1Request.readFd, -1);
    EXPECT_EQ(mq_open(queue.c_str(), O_RDONLY), static_cast<mqd_t>(-1)) << "the queue is still there";
    EXPECT_EQ(errno, ENOENT);
}

// Service mode: the Service page comes within a second with the OSD closed,
// commands are ignored while it lasts, and the OSD closes when it ends.
TEST_F(OsdTask, ServiceModeShowsItsPageIgnoresCommandsAndClosesAtItsEnd) {
    // At the real rate: the page comes with the next tick, at most a second
    // away, and the drawing's own time must not count ten times over.
    platClockScale(1.0);
    start();
    ASSERT_TRUE(ready());
    modMyStatusSet(SW_STATUS_SERVICE);
    int t0 = clockMS();
    ASSERT_TRUE(waitUntil([] { return pageIs(&osdPService); }, 5000));
    EXPECT_LE(clockElapsed(t0), 1000 + 400) << "tick and drawing, with room for a loaded or sanitized run";
    EXPECT_TRUE(videoShows(8, "Service mode active. The system is not available.")) << videoScreen();
    EXPECT_TRUE(videoShows(1, "System"));
    EXPECT_TRUE(videoShows(4, "Service Mode"));
    post(5);
    post(3);
    sleepMS(300);
    EXPECT_TRUE(pageIs(&osdPService)) << "a command acted in service mode";
    modMyStatusClear(SW_STATUS_SERVICE);
    EXPECT_TRUE(waitUntil(
        [] { return scrDisplay.page == nullptr && (scrFlags(&scrDisplay).load() & SCR_PAGE_UP) == 0; }, 5000));
    post(3);
    EXPECT_TRUE(waitUntil([] { return pageIs(&osdPMenu); }, 5000));
}

// Without the video console the task runs without a screen and serves its
// queue; with a terminal type curses does not know it stops at once and
// never starts the USB task.
TEST_F(OsdTask, StartWithoutAScreenOrWithAnUnknownTerminalType) {
    start(false);
    ASSERT_TRUE(ready());
    EXPECT_EQ(taskData[TASK_OSD1].ready, -1);
    EXPECT_EQ(scrDisplay.screen, nullptr);
    EXPECT_GE(logCount("the OSD runs without a screen"), 1);
    post(3);
    EXPECT_TRUE(waitUntil([] { return pageIs(&osdPMenu); }, 5000));
    stop();
    EXPECT_FALSE(root.exists("/dev/tty1"));

    logCaptureStart();
    g_nRestart = 0;
    ASSERT_EQ(simVideoInit(), 0);
    platSetDisplay(nullptr, "zemrcpu-no-such-terminal", nullptr);
    taskData[TASK_HID].state = TASK_STOPPED;
    start(false);
    EXPECT_TRUE(waitUntil([] { return taskData[TASK_OSD1].state == TASK_STOPPED; }, 5000));
    join(TASK_OSD1);
    EXPECT_EQ(logCount("taskOSD1: stopped"), 1);
    EXPECT_EQ(logCount("taskOSD1: ready"), 0);
    EXPECT_EQ(logCount("taskHID: starting"), 0);
    EXPECT_TRUE(pthread_equal(taskData[TASK_HID].thread, pthread_t{}));
}

// A chassis without OSD starts no OSD task.
TEST(OsdFirmware, AChassisWithoutOsdStartsNoOsdTask) {
    TempRoot root(false);
    FirmwareProcess fw;
    std::string chassis = std::string(testChassis48);
    size_t at = chassis.find("matrix 48");
    ASSERT_NE(at, std::string::npos);
    chassis.replace(at, 9, "matrix 48c");
    ASSERT_TRUE(fw.start(root.dir, chassis, 10.0, {"--hid-queue", "/zemrcpu_osdfw_" + std::to_string(getpid()), "--port-offset", std::to_string(lanFreePortOffset())}));
    ASSERT_TRUE(fw.waitFor("taskUART: ready", 30000)) << fw.output();
    EXPECT_FALSE(fw.waitFor("taskOSD1", 1500)) << fw.output();
    EXPECT_EQ(fw.output().find("taskHID"), std::string::npos);
}

// ---------------------------------------------------------------------------
// End to end: commands on the queue, read back through the emulator.
// ---------------------------------------------------------------------------
namespace {

constexpr uint8_t KEY = 4;

class OsdEndToEnd : public OsdTask {
protected:
    SwitchSide sw;
    void SetUp() override {
        OsdTask::SetUp();
        snprintf(reinterpret_cast<char*>(cfgData.sys.device), CFG_NAME_LEN, "%s", "Matrix7");
        snprintf(reinterpret_cast<char*>(cfgData.user[0].name), CFG_NAME_LEN, "%s", "admin");
        cfgData.user[0].rights = CFG_RIGHT_ADMIN;
    }
    void TearDown() override {
        sw.end();
        OsdTask::TearDown();
    }
    // Posts a key and waits until the OSD thread has taken it (the queue is
    // empty and the thread waits again).
    void key(uint8_t usage, uint8_t modifiers = 0) {
        post(KEY, modifiers, usage);
        settle();
    }
    void settle() {
        ASSERT_TRUE(waitUntil([this] {
            mq_attr a{};
            return mq_getattr(sender, &a) == 0 && a.mq_curmsgs == 0 && taskData[TASK_OSD1].state == TASK_WAITING;
        }));
        ASSERT_TRUE(simVideoSettle(5000));
    }
};

}  // namespace

// Command 3 shows the desktop and the main menu; Enter on " Status " opens
// the status menu, Esc goes back to the main menu and Esc again closes.
TEST_F(OsdEndToEnd, OpenStatusEscAndCloseThroughTheQueue) {
    start();
    ASSERT_TRUE(ready());
    post(3);
    ASSERT_TRUE(videoShows(4, "Menu")) << videoScreen();
    EXPECT_TRUE(videoShows(0, "CPU")) << videoScreen();
    EXPECT_TRUE(videoShows(41, "Matrix7")) << videoScreen();
    EXPECT_TRUE(videoShows(10, "Status")) << videoScreen();
    EXPECT_TRUE(videoShows(12, "Configuration")) << videoScreen();
    settle();
    key(KEY_DOWN);   // from " Extended Switch " to " Status "
    key(KEY_ENTER);
    ASSERT_TRUE(waitUntil([] { return pageIs(&osdPStatus); }, 5000));
    EXPECT_TRUE(videoShows(6, "Network")) << videoScreen();
    EXPECT_TRUE(videoShows(4, "Status")) << videoScreen();
    key(KEY_ESC);
    EXPECT_TRUE(waitUntil([] { return pageIs(&osdPMenu); }, 5000));
    EXPECT_TRUE(videoShows(4, "Menu")) << videoScreen();
    key(KEY_ESC);
    EXPECT_TRUE(waitUntil([] { return scrDisplay.page == nullptr; }, 5000));
    settle();
    EXPECT_EQ(videoRow(4), "") << videoScreen();
    EXPECT_EQ(videoRow(0), "");
}

// With an administrator logged in, " Save " of the configuration menu queues
// one 17-byte '{ G' frame and the menu stays; the switching task's own table
// then saves the configuration.
TEST_F(OsdEndToEnd, SaveQueuesOneFrameAndTheSwitchingTaskSaves) {
    root.write("/home/orvan/config/orvan.txt", "");
    sw.real = true;
    sw.start();
    binEnableRequest(swBinList, '{', 'G');
    start();
    ASSERT_TRUE(ready());
    post(3);
    ASSERT_TRUE(videoShows(4, "Menu"));
    settle();
    scrDisplay.user = 1;   // the administrator (the thread waits on its queue)
    for (int i = 0; i < 3; ++i) key(KEY_DOWN);
    key(KEY_ENTER);
    ASSERT_TRUE(waitUntil([] { return pageIs(&osdPConfig); }, 5000)) << videoScreen();
    for (int i = 0; i < 14; ++i) key(KEY_DOWN);   // from " System " to " Save "
    ASSERT_TRUE(videoShows(27, "Save"));
    key(KEY_ENTER);
    ASSERT_TRUE(waitUntil([this] { return sw.count() == 1; }, 5000));
    settle();
    ASSERT_EQ(sw.frames[0].size(), 17u);
    EXPECT_EQ(sw.frames[0][1], '{');
    EXPECT_EQ(sw.frames[0][2], 'G');
    EXPECT_EQ(sw.frames[0][5], 3);
    EXPECT_TRUE(pageIs(&osdPConfig)) << "the menu did not stay";
    EXPECT_EQ(logCount("swBinSetCMD(): CMD=3 P1=0 P2=0"), 1);
    EXPECT_EQ(logCount("swBinSetCMD(): request failed"), 0);
    EXPECT_EQ(logCount("refused (NAK)"), 0);
    EXPECT_TRUE(root.exists("/home/orvan/config/config.okc"));
    EXPECT_EQ(rbOsd1Request.request.count, 0);
}

// ---------------------------------------------------------------------------
// Event 3 after a hand-off: a page of its own whose one field queues frames
// on a key and on a tick and counts the refreshes it gets.
// ---------------------------------------------------------------------------
namespace {

std::atomic<int> refreshes{0};
std::atomic<bool> tickQueues{false};

int inQueueFrames(ScrDisplay*, OsdInputRow*, int event, int, uint8_t*, int) {
    if (event == OSD_EV_KEY) {
        add(frame('(', 'D', 4, 1));
        add(frame('(', 'f', 2, 2));
        return OSD_KEY_USED;
    }
    if (event == OSD_EV_TICK && tickQueues.exchange(false)) add(frame('(', 'T', 1, 3));
    if (event == OSD_EV_REFRESH) ++refreshes;
    return 1;
}

const OsdTextRow osdTQueue[] = {OsdTextRow{0, 0, 0, 0, 0, 0, 0, {nullptr}}};
const OsdInputRow osdIQueue[] = {
    OsdInputRow{1, OSD_I_TICK, OSD_SELECTED, 0, 0, 5, 5, 1, 10, 0, {"field"}, inQueueFrames},
    OsdInputRow{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {nullptr}, nullptr}};
const OsdPage osdPQueue = {0, 0, osdTQueue, nullptr, nullptr, osdIQueue, 1, 1, nullptr};

}  // namespace

// Two frames of one key event go in order with two tokens and the page then
// gets one event 3; the frames of a tick go too, but no event 3 follows.
TEST_F(OsdEndToEnd, FramesOfAnEventGetOneRefreshAndThoseOfATickNone) {
    refreshes = 0;
    tickQueues = false;
    sw.start();
    start();
    ASSERT_TRUE(ready());
    post(3);
    settle();
    // No tick while the page is put up: the queue wait becomes very long.
    platClockScale(0.1);   // 10 s of real time
    post(0);
    settle();
    scrShowPage(&scrDisplay, &osdPQueue);
    key(0x04);
    ASSERT_TRUE(waitUntil([this] { return sw.count() == 2; }, 5000));
    settle();
    EXPECT_EQ(sw.frames[0][2], 'D');
    EXPECT_EQ(sw.frames[1][2], 'f');
    EXPECT_EQ(refreshes, 1);

    tickQueues = true;
    platClockScale(10.0);
    post(0);   // the wait begun on the slow clock ends
    ASSERT_TRUE(waitUntil([this] { return sw.count() == 3; }, 5000));
    settle();
    EXPECT_EQ(sw.frames[2][2], 'T');
    sleepMS(300);
    EXPECT_EQ(refreshes, 1) << "a tick's frames were followed by event 3";
}

// Tried as a new user would: the firmware binary drawing on a tmux pane
// shows the main menu after command 3 on its queue.
TEST(OsdFirmware, TheBinaryOnATmuxPaneShowsTheMenuAfterCommand3) {
    if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    unsetenv("LINES");
    unsetenv("COLUMNS");
    TempRoot root(false);
    TmuxPane pane;
    ASSERT_TRUE(pane.start(root.path("/tmux.sock"))) << pane.tty;
    const std::string& tty = pane.tty;

    std::string queue = "/zemrcpu_osdpane_" + std::to_string(getpid());
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, testChassis48, 10.0, {"--osd-tty", tty, "--hid-queue", queue, "--port-offset", std::to_string(lanFreePortOffset())}));
    ASSERT_TRUE(fw.waitFor("taskOSD1: ready", 30000)) << fw.output();
    mqd_t q = mq_open(queue.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_NE(q, static_cast<mqd_t>(-1)) << strerror(errno);
    const char open[4] = {3, 0, 0, 0};
    EXPECT_EQ(mq_send(q, open, 4, 0), 0);
    mq_close(q);
    std::string screen;
    bool seen = waitUntil(
        [&] {
            screen = pane.capture();
            return screen.find("Status") != std::string::npos && screen.find("Configuration") != std::string::npos;
        },
        10000);
    EXPECT_TRUE(seen) << screen;
    EXPECT_NE(screen.find("Menu"), std::string::npos) << screen;
    EXPECT_NE(screen.find("CPU"), std::string::npos) << screen;
    fw.signal(SIGTERM);
    EXPECT_TRUE(fw.waitExit(20000));
    // A signalled stop ends the process without waiting for its threads, so
    // the queue may outlive it.
    mq_unlink(queue.c_str());
}
