// The switching task run in process on the simulated chassis: its start-up,
// the six request pipes with their tokens, the dispatch through its tables,
// the periodic run and its pace, and the stop. The firmware binary shows the
// task on the default chassis.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../../sim/IOBOARD.h"
#include "../../sim/XPOINT.h"
#include "BIN.h"
#include "BOARD.h"
#include "CFG.h"
#include "COM.h"
#include "ECHO.h"
#include "GRID.h"
#include "I2C.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PIO.h"
#include "PIPE.h"
#include "PLAT.h"
#include "PLOG.h"
#include "SIM.h"
#include "SPI.h"
#include "SWITCH.h"
#include "SwConnectFixture.h"
#include "SYNC.h"
#include "TSK.h"
#include "TestSupport.h"
#include "UTIL.h"

namespace {

// --- A handler that records the buffers it ran and can hold the task -----
struct Recorder {
    std::mutex m;
    std::vector<const BinRequestBuffer*> seen;
    const BinRequestBuffer* holdOn = nullptr;   // this buffer holds the task until released
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    size_t count() {
        std::lock_guard<std::mutex> lock(m);
        return seen.size();
    }
    void reset() {
        std::lock_guard<std::mutex> lock(m);
        seen.clear();
        holdOn = nullptr;
        holding = false;
        release = false;
    }
};
Recorder recorder;

int recordRequest(BinRequestBuffer* request) {
    {
        std::lock_guard<std::mutex> lock(recorder.m);
        recorder.seen.push_back(request);
    }
    if (request == recorder.holdOn) {
        recorder.holding = true;
        while (!recorder.release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    comFill8U(&request->answer, BIN_ACK);
    return 0;
}

// --- The requesting side of one pipe pair ---------------------------------
struct Requester {
    PipeDescriptor* request;
    BinRequestBuffer buffer{};
    uint32_t number = 0;

    explicit Requester(PipeDescriptor* pd) : request(pd) {
        pipeInit(request, nullptr);
        pipeInit(request->returnPipe, nullptr);
        pipeOpen(request);
        pipeOpen(request->returnPipe);
    }
    ~Requester() {
        pipeClose(request);
        pipeClose(request->returnPipe);
    }
    void frame(std::initializer_list<uint8_t> bytes) {
        memset(&buffer, 0, sizeof(buffer));
        for (uint8_t b : bytes) buffer.request.data[buffer.request.count++] = b;
    }
    std::string token(uint32_t n, uint32_t handle) const {
        char text[PIPE_TEXT_SIZE];
        snprintf(text, sizeof(text), "%s(%08X,%08X)", request->token, n, handle);
        return text;
    }
    // Posts the buffer under the running number n and writes the token as
    // the requesting task does.
    std::string post(uint32_t n) {
        uint32_t handle = pipeBufferHandle(&buffer);
        {
            std::lock_guard<std::mutex> lock(request->lock);
            request->postedBuffer = handle;
            request->postedNumber = n;
        }
        std::string t = token(n, handle);
        write(t);
        return t;
    }
    void write(const std::string& text) const { pipeWrite(request, text.c_str()); }
    // What came back on the return pipe within the wait (real ms).
    std::string answer(size_t want, int timeoutMs = 3000) const {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int fd = request->returnPipe->readFd;
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            timeval tv{0, 10000};
            if (select(fd + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
            char text[256];
            ssize_t n = ::read(fd, text, sizeof(text));
            if (n > 0) got.append(text, static_cast<size_t>(n));
        }
        return got;
    }
};

const char* const kChassis48 =
    "matrix 48\n"
    "roles 00\n"
    "loopback off\n"
    "front-switch off\n"
    "board 1\nboard 2\nboard 3\n";

// The switching task alone on a simulated chassis under a temporary root,
// time running ten times as fast, every log level captured.
struct SwitchRun : ::testing::Test {
    TempRoot root;
    bool started = false;

    void SetUp() override {
        recorder.reset();
        platClockScale(10.0);
        g_nRestart = 0;
        nSwitchValue = 0;
        cfgInit(&cfgData);
        cfgData.sys.traceMask = 0xFF;
        logCaptureStart();
    }
    // Starts the chassis and the drivers the task stands on, as the main
    // task does before it starts the workers.
    void startChassis(const char* chassis = kChassis48) {
        ASSERT_EQ(simLoadText(chassis), 0);
        ASSERT_EQ(simStart(), 0);
        crcInit();
        pioInit();
        logInit();
        modInit();
        modMyData.status = 1;
        echoInit();
        comInit();
        msInit();
        // The release wait is over.
        nSwitchValue = 0;
        nSwitchTimer = 0;
    }
    void startTask() {
        ASSERT_EQ(taskCreate(TASK_SWITCH), 0);
        started = true;
    }
    bool waitReady() {
        return waitUntil([] { return taskData[TASK_SWITCH].ready != 0 || taskData[TASK_SWITCH].state == TASK_STOPPED; }) &&
               taskData[TASK_SWITCH].ready != 0;
    }
    bool waitStopped() { return waitUntil([] { return taskData[TASK_SWITCH].state == TASK_STOPPED; }); }
    void TearDown() override {
        recorder.release = true;
        if (started) swTestStopSwitchTask();
        // The devices the test opened are closed again, as the other
        // switching fixtures do.
        swTestBoardClose();
        simIoBoardStop();
        logCaptureStop();
        platClockScale(1.0);
        g_nRestart = 0;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Start-up.
// ---------------------------------------------------------------------------

// What the start-up enables: the ten servers of swBinList (the grid rows
// stay as they are), and of lanBinList what the board's role allows.
struct EnableCase {
    const char* name;
    const char* chassis;
    bool grid;             // the configuration names the grid option
    int firstModul;
    bool lanSwitching;     // '[' ']' '/' '\' whole for LAN connections
};
void PrintTo(const EnableCase& c, std::ostream* os) { *os << c.name; }

class SwitchStartUp : public SwitchRun, public ::testing::WithParamInterface<EnableCase> {};

static bool enabled(BinListEntry* table, uint8_t server, uint8_t request) {
    for (BinListEntry* row = table; row->server != 0; ++row)
        if (row->server == server && row->request == request) return (row->flags & BIN_ENABLED) != 0;
    ADD_FAILURE() << "no row " << server << request;
    return false;
}

TEST_P(SwitchStartUp, EnablesItsRowsAndTheLanRowsByRole) {
    const EnableCase& c = GetParam();
    startChassis(c.chassis);
    if (c.grid) cfgData.sys.options |= SW_GRID_OPTION;
    // Left-overs of an earlier run that the start-up must clear.
    binEnableRequest(lanBinList, '{', 'A');
    binEnableRequest(lanBinList, '*', 'A');
    startTask();
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(logCount("taskSWITCH: starting"), 1);
    EXPECT_EQ(logCount("swInitCallbacks(): initializing callbacks ..."), 1);
    EXPECT_EQ(logCount("swInitModules(): update IOs done..."), 1);
    EXPECT_EQ(logCount("taskSWITCH: ready"), 1);
    EXPECT_EQ(g_nFirstModul, c.firstModul);

    int rows = 0;
    for (BinListEntry* row = swBinList; row->server != 0; ++row, ++rows) {
        bool on = (row->flags & BIN_ENABLED) != 0;
        // '*U' (discovery) on every configuration: its check sets flags2
        // bit 0x400, which sets up the grid rows.
        bool unserved = row->server == '*' && row->request != 'U';
        EXPECT_EQ(on, !unserved) << row->server << row->request;
        EXPECT_EQ(row->flags & BIN_IO_LOCK, 0u);
    }
    EXPECT_GT(rows, 270);
    EXPECT_EQ(binGetNextList(swBinList), nullptr);

    for (auto [s, r] : {std::pair{'(', 'A'}, {')', 'b'}, {'<', 'A'}, {'>', 'W'}, {'{', 'G'}, {'}', 'K'}})
        EXPECT_TRUE(enabled(lanBinList, s, r)) << s << r;
    for (auto [s, r] : {std::pair{'{', 'A'}, {'}', 'B'}})
        EXPECT_FALSE(enabled(lanBinList, s, r)) << s << r;
    EXPECT_EQ(enabled(lanBinList, '*', 'A'), false);
    EXPECT_TRUE(enabled(lanBinList, '*', 'U'));
    EXPECT_TRUE(enabled(lanBinList, '[', 'z'));
    EXPECT_TRUE(enabled(lanBinList, '/', 'z'));
    for (auto [s, r] : {std::pair{'[', 'A'}, {']', 'B'}, {'/', 'P'}, {'\\', 'z'}})
        EXPECT_EQ(enabled(lanBinList, s, r), c.lanSwitching) << s << r;
}

// A second board waits for its first board's active line; with the line up
// and no first board behind it, its download fails and the start goes on.
INSTANTIATE_TEST_SUITE_P(
    Roles, SwitchStartUp,
    ::testing::Values(EnableCase{"SingleBoard", kChassis48, false, 1, true},
                      EnableCase{"GridOption", kChassis48, true, 1, true},
                      EnableCase{"SecondBoardOfAPair", "matrix 576 second\nloopback off\npartner-active on\n", false, 37, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwitchRun, CrcRowsRepeatTheSwitchingRows) {
    // '/' and '\' mirror '[' and ']' one for one; only '/Q' is shorter.
    std::vector<BinListEntry*> plain, crc;
    for (BinListEntry* row = swBinList; row->server != 0; ++row) {
        if (row->server == '[' || row->server == ']') plain.push_back(row);
        if (row->server == '/' || row->server == '\\') crc.push_back(row);
    }
    ASSERT_EQ(plain.size(), crc.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(crc[i]->server, plain[i]->server == '[' ? '/' : '\\');
        EXPECT_EQ(crc[i]->request, plain[i]->request);
        EXPECT_EQ(crc[i]->level, plain[i]->level);
        EXPECT_EQ(crc[i]->handler, plain[i]->handler);
        uint16_t size = (crc[i]->server == '/' && crc[i]->request == 'Q') ? 2055 : plain[i]->size;
        EXPECT_EQ(crc[i]->size, size) << crc[i]->server << crc[i]->request;
    }
}

// A start-up that finds no matrix never sets the ready flag and stops at once.
struct FailedStart {
    const char* name;
    bool typeGoneBeforeStart;   // else the chips stop answering before the chip reset
};
void PrintTo(const FailedStart& c, std::ostream* os) { *os << c.name; }

class SwitchFailedStart : public SwitchRun, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(SwitchFailedStart, StopsWithoutBecomingReady) {
    startChassis();
    ASSERT_NE(msType, 0);
    if (GetParam().typeGoneBeforeStart) msType = 0;
    else simXpointSetNack(0, -1);
    startTask();
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(taskData[TASK_SWITCH].ready, 0);
    EXPECT_EQ(logCount("taskSWITCH: ready"), 0);
    EXPECT_EQ(logCount("taskSWITCH: stopping"), 1);
    EXPECT_EQ(logCount("taskSWITCH: stopped"), 1);
    EXPECT_EQ(modList[0].status, 1u);
    EXPECT_FALSE(enabled(lanBinList, '(', 'A'));
    EXPECT_EQ(pdSwitchLdapRequest.readFd, -1);
}

INSTANTIATE_TEST_SUITE_P(NoMatrix, SwitchFailedStart,
                         ::testing::Values(FailedStart{"TypeZeroAtStart", true},
                                           FailedStart{"ChipResetFindsNoChip", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Request pipes.
// ---------------------------------------------------------------------------

TEST_F(SwitchRun, ServesOneRequestPerPipeAndPassInTheFixedOrder) {
    startChassis();
    Requester sync(&pdSyncRequest), lan(&pdLanRequest), api(&pdLanApiRequest), grid(&pdLanGridRequest),
        uart(&pdUartRequest), osd(&pdOsd1Request);
    startTask();
    ASSERT_TRUE(waitReady());
    binSetCallback(swBinList, '[', 'A', recordRequest);
    for (Requester* r : {&sync, &lan, &api, &grid, &uart, &osd}) r->frame({BIN_ESC, '[', 'A'});

    // The OSD's request holds the task while every other pipe gets its
    // token, the partner's twice.
    recorder.holdOn = &osd.buffer;
    std::string osdToken = osd.post(1);
    ASSERT_TRUE(waitUntil([] { return recorder.holding.load(); }));
    std::string syncToken = sync.post(7);
    sync.write(syncToken);
    std::string lanToken = lan.post(1), apiToken = api.post(1), gridToken = grid.post(1), uartToken = uart.post(1);
    recorder.release = true;
    ASSERT_TRUE(waitUntil([] { return recorder.count() == 7; }));

    std::vector<const BinRequestBuffer*> want = {&osd.buffer, &sync.buffer, &lan.buffer, &api.buffer,
                                                 &grid.buffer, &uart.buffer, &sync.buffer};
    {
        std::lock_guard<std::mutex> lock(recorder.m);
        EXPECT_EQ(recorder.seen, want);
    }
    EXPECT_EQ(osd.answer(osdToken.size()), osdToken);
    EXPECT_EQ(sync.answer(2 * syncToken.size()), syncToken + syncToken);
    EXPECT_EQ(lan.answer(lanToken.size()), lanToken);
    EXPECT_EQ(api.answer(apiToken.size()), apiToken);
    EXPECT_EQ(grid.answer(gridToken.size()), gridToken);
    EXPECT_EQ(uart.answer(uartToken.size()), uartToken);
    EXPECT_EQ(api.buffer.answer.count, 1);
    EXPECT_EQ(api.buffer.answer.data[0], BIN_ACK);
}

// Tokens that do not name what was posted on the pipe get "ERROR" and run
// nothing; the pipe stays in step for the next token.
struct BadToken {
    const char* name;
    std::string (*text)(Requester& r, BinRequestBuffer& other);
};
void PrintTo(const BadToken& c, std::ostream* os) { *os << c.name; }

class SwitchBadToken : public SwitchRun, public ::testing::WithParamInterface<BadToken> {};

TEST_P(SwitchBadToken, IsAnsweredErrorAndNotRun) {
    startChassis();
    Requester api(&pdLanApiRequest);
    static BinRequestBuffer other;
    startTask();
    ASSERT_TRUE(waitReady());
    binSetCallback(swBinList, '[', 'A', recordRequest);
    api.frame({BIN_ESC, '[', 'A'});
    std::string first = api.post(5);
    ASSERT_EQ(api.answer(first.size()), first);
    ASSERT_EQ(recorder.count(), 1u);

    {
        std::lock_guard<std::mutex> lock(api.request->lock);
        api.request->postedBuffer = pipeBufferHandle(&api.buffer);
        api.request->postedNumber = 6;
    }
    api.write(GetParam().text(api, other));
    EXPECT_EQ(api.answer(5), "ERROR");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(recorder.count(), 1u);

    std::string good = api.post(8);
    EXPECT_EQ(api.answer(good.size()), good);
    EXPECT_EQ(recorder.count(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, SwitchBadToken,
    ::testing::Values(
        BadToken{"OtherBuffer", [](Requester& r, BinRequestBuffer& o) { return r.token(6, pipeBufferHandle(&o)); }},
        BadToken{"OldToken", [](Requester& r, BinRequestBuffer&) { return r.token(5, pipeBufferHandle(&r.buffer)); }},
        BadToken{"BufferZero", [](Requester& r, BinRequestBuffer&) { return r.token(6, 0); }},
        BadToken{"Garbled", [](Requester&, BinRequestBuffer&) { return std::string("taskLANAPI(0000000G,00000001)"); }},
        BadToken{"OtherTask", [](Requester& r, BinRequestBuffer&) {
                     return "taskUART" + r.token(6, pipeBufferHandle(&r.buffer)).substr(10) + "xx";
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// What a handed-over frame meets in the tables: disabled rows are refused
// with their log line and enabled rows reach their handler.
struct DispatchCase {
    const char* name;
    PipeDescriptor* pipe;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> answer;
    const char* logLine;   // nullptr: the recording handler ran
};
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class SwitchDispatch : public SwitchRun, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(SwitchDispatch, RunsTheFrameThroughThePipesTable) {
    const DispatchCase& c = GetParam();
    startChassis();
    Requester req(c.pipe);
    startTask();
    ASSERT_TRUE(waitReady());
    binSetCallback(swBinList, '[', 'P', recordRequest);
    binDisableRequest(swBinList, '[', 'C');
    memset(&req.buffer, 0, sizeof(req.buffer));
    for (uint8_t b : c.frame) req.buffer.request.data[req.buffer.request.count++] = b;
    ASSERT_EQ(pipeRequest(req.request, &req.buffer, 9100, -1), PIPE_DONE);
    EXPECT_EQ(std::vector<uint8_t>(req.buffer.answer.data, req.buffer.answer.data + req.buffer.answer.count), c.answer);
    if (c.logLine != nullptr) {
        EXPECT_EQ(logCount(c.logLine), 1) << c.logLine;
        EXPECT_EQ(recorder.count(), 0u);
    } else {
        EXPECT_EQ(recorder.count(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SwitchDispatch,
    ::testing::Values(
        DispatchCase{"EnabledRowReachesItsHandler", &pdLanApiRequest, {BIN_ESC, '[', 'P', 9, 0, 1, 0, 2, 0},
                     {BIN_ACK}, nullptr},
        DispatchCase{"DisabledRowIsRefused", &pdUartRequest, {BIN_ESC, '[', 'C', 9, 0, 1, 0, 2, 0}, {},
                     "binDoRequest(): request ESC [ C disabled"},
        DispatchCase{"GridRowOutsideAGrid", &pdLanGridRequest, {BIN_ESC, '*', 'C', 13, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                     {}, "binDoRequest(): request ESC * C disabled"},
        DispatchCase{"PartnerFrameFoundInSwBinList", &pdSyncRequest, {BIN_ESC, '[', 'P', 9, 0, 1, 0, 2, 0},
                     {BIN_ACK}, nullptr},
        DispatchCase{"PartnerRowOfItsOwnTable", &pdSyncRequest, {BIN_ESC, '[', 'f', 9, 0, 1, 0, 2, 0}, {},
                     "binDoRequest(): request ESC [ f disabled"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Periodic run.
// ---------------------------------------------------------------------------

TEST_F(SwitchRun, PeriodicRunKeepsItsSpacing) {
    startChassis();
    startTask();
    ASSERT_TRUE(waitReady());
    platClockScale(1.0);
    int firstCount = swPeriodicCount;
    int start = clockMS();
    std::vector<int> ends;
    while (clockElapsed(start) < 1000) {
        int t = swPeriodicTime;
        if (ends.empty() || ends.back() != t) ends.push_back(t);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int runs = swPeriodicCount - firstCount;
    ASSERT_GE(ends.size(), 5u);
    for (size_t i = 1; i < ends.size(); ++i) EXPECT_GE(ends[i] - ends[i - 1], 40) << i;
    EXPECT_LE(runs, 1000 / 40 + 1);
    EXPECT_GE(runs, 1000 / 100);
}

TEST_F(SwitchRun, PeriodicRunGoesOnAfterTheDailyClockWrap) {
    startChassis();
    startTask();
    ASSERT_TRUE(waitReady());
    timeval tv;
    platTimeOfDay(&tv);
    int64_t dayStart = static_cast<int64_t>(tv.tv_sec / 86400) * 86400;
    platClockSet((dayStart + 86398) * 1000000);   // 23:59:58 UTC
    ASSERT_TRUE(waitUntil([] { return swPeriodicTime > 86398000; }));
    ASSERT_TRUE(waitUntil([] { return clockMS() < 86398000; }));
    int afterWrap = swPeriodicCount;
    EXPECT_TRUE(waitUntil([afterWrap] { return swPeriodicCount >= afterWrap + 5 && swPeriodicTime < 60000; }, 3000))
        << "last run ended at " << swPeriodicTime << ", clock " << clockMS();
}

TEST_F(SwitchRun, DirectoryRefreshGoesToTheDirectoryTaskEveryFiveMinutes) {
    // The clock of the day wraps at midnight, which restarts the period: run
    // at noon so the five minutes never cross it.
    timeval tv;
    platTimeOfDay(&tv);
    platClockSet((static_cast<int64_t>(tv.tv_sec / 86400) * 86400 + 43200) * 1000000);
    startChassis();
    ipLdap = 0x0100007F;
    cfgData.sys.net.flags |= 0x400;
    startTask();
    ASSERT_TRUE(waitReady());
    // The test stands in for the directory task.
    taskData[TASK_LDAP].ready = -1;
    static std::vector<std::vector<uint8_t>> frames;
    static std::mutex framesMutex;
    frames.clear();
    auto serve = [](BinRequestBuffer* b, void*) {
        std::lock_guard<std::mutex> lock(framesMutex);
        frames.emplace_back(b->request.data, b->request.data + b->request.count);
    };
    std::atomic<bool> stop{false};
    std::thread ldap([&] {
        while (!stop) pipeServeWait(&pdSwitchLdapRequest, 100, serve, nullptr, -1);
    });
    auto served = [] {
        std::lock_guard<std::mutex> lock(framesMutex);
        return frames.size();
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(served(), 0u);
    platClockAdvance(300000LL * 1000);
    EXPECT_TRUE(waitUntil([&] { return served() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(served(), 1u);
    {
        std::lock_guard<std::mutex> lock(framesMutex);
        if (!frames.empty()) EXPECT_EQ(frames[0], (std::vector<uint8_t>{BIN_ESC, '{', 'O'}));
    }
    stop = true;
    ldap.join();
    taskData[TASK_LDAP].ready = 0;
}

// The bus speed follows the lock and the boards present.
struct SpeedCase {
    const char* name;
    int32_t speed;
    int requestsLocked;
    int speedLocked;
    std::vector<uint32_t> boards;   // status words of the boards present
    int32_t expected;
    const char* logLine;            // nullptr: nothing logged
};
void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class SwitchSpeed : public SwitchRun, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SwitchSpeed, ChangesTheBusRate) {
    const SpeedCase& c = GetParam();
    g_nFirstModul = 1;
    g_nLastModul = 6;
    modInit();
    for (size_t i = 0; i < c.boards.size(); ++i) modList[i + 1].status = c.boards[i];
    modUpdateStatusBit();
    swModulSpeed = c.speed;
    swIORequestsLocked = c.requestsLocked;
    swIOSpeedLocked = c.speedLocked;
    swUpdateSpeed();
    EXPECT_EQ(swModulSpeed, c.expected);
    EXPECT_EQ(logCount("swUpdateSpeed(): baudrate"), c.logLine ? 1 : 0);
    if (c.logLine) EXPECT_EQ(logCount(c.logLine), 1);
    swIORequestsLocked = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SwitchSpeed,
    ::testing::Values(
        SpeedCase{"FastStaysWithoutLock", 460800, 0, 0, {0x47}, 460800, nullptr},
        SpeedCase{"FastDropsUnderLockWithoutBoards", 460800, 1, 0, {}, 200000, "swUpdateSpeed(): baudrate reduced"},
        SpeedCase{"FastDropsUnderLock", 460800, 1, 0, {0x47, 0x87}, 200000, "swUpdateSpeed(): baudrate reduced"},
        SpeedCase{"SlowStaysUnderLock", 200000, 1, 0, {}, 200000, nullptr},
        SpeedCase{"SlowStaysWhenLocked", 200000, 0, 1, {}, 200000, nullptr},
        SpeedCase{"SlowRisesWithoutBoards", 200000, 0, 0, {}, 460800, "swUpdateSpeed(): baudrate increased"},
        SpeedCase{"SlowRisesWhenAllAreFast", 200000, 0, 0, {0x47, 0x47}, 460800, "swUpdateSpeed(): baudrate increased"},
        SpeedCase{"SlowStaysForOneSlowBoard", 200000, 0, 0, {0x47, 0x07}, 200000, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The port poll goes round the running boards, ends at a board that was
// refused too often, and counts a board gone from its slot as removed.
TEST_F(SwitchRun, PortPollGoesRoundTheRunningBoards) {
    startChassis();
    // The boards' answers are not taken here: the module rows stay as the
    // test sets them, whatever rows an earlier start-up enabled.
    binDisableRequest(swBinList, BIN_ALL, BIN_ALL);
    g_nFirstModul = 1;
    g_nLastModul = 6;
    for (int line = 1; line <= 6; ++line) simBoardSetRdy(line, true);
    for (int slot = 1; slot <= 6; ++slot) modList[slot].status = 7;
    modList[4].status = 0;                       // not initialised: not counted
    modList[2].status |= 0x8000000;              // requests queued
    swModulCount = 4;
    swModulLoop = 1;
    swUpdatePorts();
    EXPECT_EQ(swModulLoop, 6);                   // 1, 2, 3, 5 counted
    EXPECT_EQ(modList[2].status & 0x8000000, 0u);

    // Eight refused transfers: the board is shut down and the poll ends there.
    modList[6].status |= 8u << 16;
    swUpdatePorts();
    EXPECT_EQ(logCount("swUpdatePorts(): SLOT=6 shut down"), 1);
    EXPECT_EQ(swModulLoop, 7);
    // With the option to keep such boards it is polled as usual.
    cfgData.sys.options |= 0x4000000;
    swModulLoop = 6;
    swUpdatePorts();
    EXPECT_EQ(logCount("swUpdatePorts(): SLOT=6 shut down"), 1);
    EXPECT_EQ(swModulLoop, 4);                   // 6, 1, 2, 3 counted

    // A board whose RDY line went low leaves the handled set.
    swModulReady[0] = 0x3F;
    simBoardSetRdy(3, false);
    swModulLoop = 3;
    swUpdatePorts();
    EXPECT_EQ(swModulReady[0], 0x3Bu);
}

// ---------------------------------------------------------------------------
// Stop.
// ---------------------------------------------------------------------------

TEST_F(SwitchRun, StopRequestEndsTheTaskAndReleasesWaitingRequesters) {
    startChassis();
    Requester osd(&pdOsd1Request), lan(&pdLanRequest);
    startTask();
    ASSERT_TRUE(waitReady());
    // The outgoing pipes are opened right after the ready flag is set.
    EXPECT_TRUE(waitUntil([] { return pdSwitchLdapRequest.readFd >= 0; }));
    EXPECT_TRUE(enabled(lanBinList, '[', 'A'));
    binSetCallback(swBinList, '[', 'A', recordRequest);
    osd.frame({BIN_ESC, '[', 'A'});
    lan.frame({BIN_ESC, '[', 'A'});

    // The task is held in a request when the stop comes; the LAN task's
    // request arrives meanwhile and is never taken.
    recorder.holdOn = &osd.buffer;
    osd.post(1);
    ASSERT_TRUE(waitUntil([] { return recorder.holding.load(); }));
    g_nRestart = 1;
    std::atomic<int> lanResult{-1};
    auto t0 = std::chrono::steady_clock::now();
    std::thread lanTask([&] { lanResult = pipeRequest(lan.request, &lan.buffer, 9100, -1); });
    // The task is let go once the LAN task's token waits in its pipe, however
    // long the thread takes to get there.
    EXPECT_TRUE(waitUntil([&lan] {
        int pending = 0;
        return ioctl(lan.request->readFd, FIONREAD, &pending) == 0 && pending > 0;
    }));
    recorder.release = true;
    ASSERT_TRUE(waitStopped());
    lanTask.join();
    EXPECT_EQ(lanResult, PIPE_REFUSED);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(recorder.count(), 1u);

    EXPECT_EQ(taskData[TASK_SWITCH].ready, 0);
    EXPECT_EQ(logCount("taskSWITCH: stopping"), 1);
    EXPECT_EQ(logCount("taskSWITCH: stopped"), 1);
    EXPECT_EQ(modMyData.status, 1u);
    EXPECT_EQ(modList[0].status, 1u);
    EXPECT_EQ(pdSwitchLdapRequest.readFd, -1);
    EXPECT_EQ(pdSwitchIntReturn.readFd, -1);
    for (BinListEntry* row = lanBinList; row->server != 0; ++row)
        EXPECT_EQ(row->flags & BIN_ENABLED, 0u) << row->server << row->request;
    // The OSD is not told: its return pipe holds only its own token.
    std::string osdBack = osd.answer(64, 100);
    EXPECT_EQ(osdBack.find("taskSWITCH"), std::string::npos);
}

// A grid master without grid connections ends at a stop like any other
// board, and takes its matrix off line in the grid state.
TEST_F(SwitchRun, StopInAGridTakesTheMatrixOffline) {
    startChassis();
    Requester osd(&pdOsd1Request);
    cfgData.sys.options |= SW_GRID_OPTION;
    startTask();
    ASSERT_TRUE(waitReady());
    // The grid words change while the task is held in a request, so that its
    // periodic run never reads them half written.
    BinHandler saved = binGetCallback(swBinList, '[', 'A');
    binSetCallback(swBinList, '[', 'A', recordRequest);
    osd.frame({BIN_ESC, '[', 'A'});
    recorder.holdOn = &osd.buffer;
    osd.post(1);
    ASSERT_TRUE(waitUntil([] { return recorder.holding.load(); }));
    cfgData.grid.ownIndex = 1;
    cfgData.grid.own.flags = SW_GRID_MASTER;
    cfgData.mat[0].flags = CFG_FLAG_USED | 1;
    ipGridMaster = 0x0200000A;
    swGridMasterIndex = 1;
    g_nRestart = 1;
    recorder.release = true;
    ASSERT_TRUE(waitStopped());
    binSetCallback(swBinList, '[', 'A', saved);
    EXPECT_EQ(swGridStatus, 6);
    EXPECT_EQ(uint32_t(cfgData.mat[0].flags), CFG_FLAG_USED);
    EXPECT_EQ(ipGridMaster, 0u);
    EXPECT_EQ(swGridMasterIndex.load(), 0);
}

// ---------------------------------------------------------------------------
// The firmware binary on the default chassis.
// ---------------------------------------------------------------------------

TEST(SwitchProcess, DefaultChassisShowsTheTaskStartingReadyAndStopped) {
    TempRoot root(false);
    std::string chassis;
    {
        FILE* f = fopen(ZEMRCPU_SOURCE_DIR "/sim/chassis/default.conf", "r");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0) chassis.append(buf, n);
        fclose(f);
    }
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, chassis));
    ASSERT_TRUE(fw.waitFor("taskSWITCH: ready")) << fw.output();
    ASSERT_TRUE(fw.waitFor("taskMAIN: ready")) << fw.output();
    std::string out = fw.output();
    size_t starting = out.find("taskSWITCH: starting");
    size_t modules = out.find("swInitModules(): update IOs done...");
    size_t ready = out.find("taskSWITCH: ready");
    ASSERT_NE(starting, std::string::npos);
    EXPECT_LT(starting, modules);
    EXPECT_LT(modules, ready);
    EXPECT_LT(out.find("taskSNMP: ready"), starting);
    EXPECT_LT(ready, out.find("taskUART: starting"));

    // The front switch stops the workers; the main task stops the CPU only
    // once it has seen the switching task's row stopped.
    EXPECT_NE(fw.control("front-switch on").find("ok"), std::string::npos);
    ASSERT_TRUE(fw.waitExit(20000)) << fw.output();
    EXPECT_EQ(fw.exitStatus, 0);
    out = fw.output();
    size_t stopped = out.find("taskSWITCH: stopped");
    ASSERT_NE(stopped, std::string::npos);
    EXPECT_LT(out.find("taskSWITCH: stopping"), stopped);
    EXPECT_LT(stopped, out.find("sysUpdateOS(): stopping cpu"));
}
