// The main task driven in process on the simulated chassis, with the board
// commands recorded instead of acted out, and the firmware binary run as a
// child process for the signals and the stops that end the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BOARD.h"
#include "CFG.h"
#include "CFGCHECK.h"
#include "I2C.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIO.h"
#include "PLAT.h"
#include "SIM.h"
#include "SWITCH.h"
#include "SYS.h"
#include "TSK.h"
#include "FirmwareRun.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

const char* const kChassis =
    "matrix 48\n"
    "roles 00\n"
    "loopback off\n"
    "front-switch off\n";

// One firmware run in this process: the simulated chassis under a temporary
// root, time running 20 times as fast, board commands only recorded.
struct MainRun : ::testing::Test {
    TempRoot root;
    void SetUp() override {
        clearCommands();
        platSetCommandHook(recordCommand);
        platClockScale(20.0);
        firmwareResetTasks();
        logCaptureStart();
    }
    void startChassis(const char* chassis = kChassis) {
        ASSERT_EQ(simLoadText(chassis), 0);
        ASSERT_EQ(simStart(), 0);
    }
    // netTwo: the chassis makes this board a secondary one.
    void startMain(int netTwo = 0) {
        settingsCurrent(recordCommand, netTwo);
        ASSERT_EQ(taskCreate(TASK_MAIN), 0);
    }
    bool waitReady() { return waitUntil([] { return taskData[TASK_MAIN].ready != 0; }); }
    bool waitStopped() { return waitUntil([] { return taskData[TASK_MAIN].state == TASK_STOPPED; }); }
    void TearDown() override {
        if (taskData[TASK_MAIN].state != TASK_STOPPED) {
            g_nRestart = 6;
            waitStopped();
        }
        joinMain();
        firmwareRestore();
    }
    virtual void joinMain() { pthread_join(taskData[TASK_MAIN].thread, nullptr); }
    static bool workersStopped() {
        for (int row = 1; row < TASK_COUNT; ++row)
            if (taskData[row].state != TASK_STOPPED) return false;
        return true;
    }
};

}  // namespace

TEST_F(MainRun, StartsWorkersAndRunsTheSupervisorLoop) {
    startChassis();
    startMain();
    ASSERT_TRUE(waitReady());
    // The serial task serves the control port of the simulated chassis.
    for (int row : {TASK_LAN, TASK_LANAPI, TASK_LANGRID, TASK_UART, TASK_SWITCH, TASK_INT, TASK_SNMP, TASK_OSD1, TASK_HID})
        EXPECT_TRUE(waitUntil([row] { return taskData[row].ready != 0; })) << taskData[row].name;
    // The directory task in its first form has no client: it starts and
    // stops without ever claiming to be ready.
    for (const char* name : {"taskLDAP"}) {
        std::string task(name);
        EXPECT_TRUE(waitUntil([task] { return logCount(task + ": stopped") == 1; })) << name;
        EXPECT_EQ(logCount(task + ": starting"), 1) << name;
        EXPECT_EQ(logCount(task + ": ready"), 0) << name;
    }
    EXPECT_EQ(taskData[TASK_LDAP].ready, 0);
    EXPECT_EQ(taskData[TASK_LDAP].state, TASK_STOPPED);
    // No partner board: the partner task's row is marked stopped, not started.
    EXPECT_EQ(taskData[TASK_SYNC].state, TASK_STOPPED);
    EXPECT_EQ(g_nLevel, 1);
    EXPECT_EQ(g_nPortCount, 48);
    // Own module status: bit 3 once LAN, switching and chassis tasks are ready.
    EXPECT_TRUE(waitUntil([] { return (modStatusWord(modList[0]).load() & 0x8) != 0; }));
    EXPECT_EQ(modList[0].kind, 258u);
    EXPECT_EQ(std::string(modList[0].version, 8).substr(4, 3), "048");
    // The running pattern toggles the watchdog on every pass.
    int toggles = simBoardWatchdogToggles();
    EXPECT_TRUE(waitUntil([toggles] { return simBoardWatchdogToggles() >= toggles + 3; }));
    // Only the rebuild of the fresh configuration folder ran commands.
    for (auto& c : recordedCommands()) EXPECT_EQ(c.rfind("rm ", 0), 0u) << c;
}

TEST_F(MainRun, ReleaseWaitCountsDownTwoPollsBeforeReleasing) {
    startChassis();
    startMain();
    ASSERT_TRUE(waitUntil([] { return (simBoardOut() & 0x800) == 0; }));   // own CPU-ready line active
    // Lower red LED (bit 7) toggled once per poll: at least three polls ran.
    int lowerRedToggles = 0;
    uint32_t last = 0x00031DF8;
    SimBoardEvent e;
    for (int i = 0; simBoardHistory(i, &e); ++i) {
        if ((e.out ^ last) & 0x80) ++lowerRedToggles;
        if ((e.out & 0x800) == 0) break;
        last = e.out;
    }
    EXPECT_GE(lowerRedToggles, 3);
}

TEST_F(MainRun, SecondaryBoardWaitsWhilePartnerCpuRuns) {
    startChassis("matrix 48\nroles 00\nloopback on\npartner-cpu on\n");
    startMain(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));   // 16 s of board time
    EXPECT_EQ(g_nSecondaryCpu, 1);
    EXPECT_EQ(taskData[TASK_LAN].state, TASK_STOPPED);
    EXPECT_NE(simBoardOut() & 0x800, 0u);   // CPU-ready line still inactive
    simBoardSetIn(1u << 12, 1u << 12);      // partner CPU gone (line high)
    EXPECT_TRUE(waitReady());
}

TEST_F(MainRun, FrontSwitchAtStartStopsTheCpuWithoutWorkers) {
    startChassis("matrix 48\nfront-switch on\n");
    startMain();
    ASSERT_TRUE(waitUntil([] { return commandRecorded("init 1"); }));
    ASSERT_TRUE(waitStopped());
    EXPECT_TRUE(workersStopped());
    EXPECT_EQ(taskData[TASK_LAN].count, 0);
    // Upper and lower red on (active low bits 4 and 7), the other coloured LEDs off.
    EXPECT_EQ(simBoardOut() & 0x1F8, 0x1F8u & ~0x90u);
}

TEST_F(MainRun, UnknownMatrixRestartsTheCpu) {
    startChassis("matrix none\n");
    startMain();
    ASSERT_TRUE(waitUntil([] { return commandRecorded("shutdown -r now"); }));
    ASSERT_TRUE(waitStopped());
    EXPECT_TRUE(workersStopped());
}

// Stop requests 1, 2 and 4: the workers stop, the trace file is written,
// the configuration saved only where the request asks for it, and the
// board command recorded.
struct StopCase {
    int request;
    const char* command;
    bool savesLive;
    bool factory;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << "request " << c.request; }

class MainStop : public MainRun, public ::testing::WithParamInterface<StopCase> {};

TEST_P(MainStop, CarriesOutTheStop) {
    const StopCase& c = GetParam();
    startChassis();
    startMain();
    ASSERT_TRUE(waitReady());
    ASSERT_TRUE(waitUntil([] { return logCount("taskLDAP: stopped") == 1; }));   // the last worker started
    // A live change that only a saving stop keeps.
    cfgData.sys.traceMask = 0xFC | 0x2;
    ASSERT_EQ(root.exists("/home/orvan/config/config.okc"), true);
    g_nRestart = c.request;
    ASSERT_TRUE(waitStopped());
    EXPECT_TRUE(commandRecorded(c.command));
    EXPECT_TRUE(workersStopped() || taskData[TASK_SNMP].state != TASK_STOPPED);
    EXPECT_TRUE(root.exists("/home/orvan/log/trace.log"));
    EXPECT_EQ(modStatus[0] | modStatus[1] | modError[0] | modError[1], 0u);

    static CfgRecord saved;
    ASSERT_EQ(sysOpen(-1, &saved), 0);
    EXPECT_EQ(saved.sys.traceMask == (0xFC | 0x2), c.savesLive);
    if (c.factory) {
        static CfgRecord factory;
        cfgInit(&factory);
        cfgCheck(&factory, 1);   // what every load does
        factory.head = cfgHead;  // and its header is the template
        EXPECT_EQ(memcmp(&saved, &factory, sizeof(CfgRecord)), 0);
        EXPECT_TRUE(commandRecorded("rm /home/orvan/config/*.okc"));
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, MainStop,
                         ::testing::Values(StopCase{1, "shutdown -r now", false, false},
                                           StopCase{2, "shutdown -r now", false, true},
                                           StopCase{4, "shutdown -hP now", true, false}),
                         [](const auto& info) { return "Request" + std::to_string(info.param.request); });

TEST_F(MainRun, TraceFileComesBackAfterARestart) {
    startChassis();
    startMain();
    ASSERT_TRUE(waitReady());
    logAdd(3, "testMarker(): before the restart");
    g_nRestart = 4;
    ASSERT_TRUE(waitStopped());
    pthread_join(taskData[TASK_MAIN].thread, nullptr);
    for (int row = 1; row < TASK_COUNT; ++row) {
        ASSERT_TRUE(waitUntil([row] { return taskData[row].state == TASK_STOPPED; })) << taskData[row].name;
    }

    // The next start reads the previous run's records back behind its own.
    clearCommands();
    startMain();
    ASSERT_TRUE(waitReady());
    bool found = false;
    int newestFirstRunIndex = -1;
    std::unique_lock<std::mutex> ring(logMutex);   // the workers go on logging
    for (uint32_t i = 0; i < logHead.recordCount; ++i) {
        int slot = (static_cast<int>(logHead.nextSlot) - 1 - static_cast<int>(i) + LOG_RING_SIZE) % LOG_RING_SIZE;
        if (strcmp(logFile[slot].text, "testMarker(): before the restart") == 0) {
            found = true;
            newestFirstRunIndex = static_cast<int>(i);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_GT(newestFirstRunIndex, 0);   // behind the records of the new run
}

// A stop that does not end the process: main starts taskMAIN again, and
// every run opens the board logic and the crosspoint bus afresh. Twenty
// runs in a row stop as the first one does, with no device, node or thread
// of the earlier runs left behind.
struct RestartCase {
    const char* name;
    const char* chassis;
    const char* line;       // the stop of every run
    const char* command;
    uint32_t frontSwitch;   // as the board logic reads it afterwards
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

long vmSizeKb() {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof(line), f) != nullptr)
        if (sscanf(line, "VmSize: %ld kB", &kb) == 1) break;
    fclose(f);
    return kb;
}

class MainRestart : public MainRun, public ::testing::WithParamInterface<RestartCase> {
    void joinMain() override { mainJoin(); }
};

TEST_P(MainRestart, TwentyRunsStopAsTheFirstOne) {
    const RestartCase& c = GetParam();
    platClockScale(50.0);
    startChassis(c.chassis);
    settingsCurrent(recordCommand);
    auto seen = [&] {
        int n = 0;
        for (auto& command : recordedCommands()) n += command == c.command;
        return n;
    };
    long vmAfterFirstRuns = 0;
    for (int run = 1; run <= 20; ++run) {
        ASSERT_EQ(mainStart(), 0);
        ASSERT_TRUE(waitUntil([&] { return seen() == run && taskData[TASK_MAIN].state == TASK_STOPPED; }))
            << "run " << run << ": " << seen() << " commands";
        if (run == 4) vmAfterFirstRuns = vmSizeKb();
    }
    mainJoin();
    EXPECT_EQ(logCount(c.line), 20);
    EXPECT_EQ(logCount("taskMAIN: ready"), 0);
    EXPECT_EQ(logCount("taskLAN: starting"), 0);
    EXPECT_TRUE(workersStopped());
    // The board logic is still open and reads the front switch as it is.
    EXPECT_GE(spiPIO.fd, 0);
    EXPECT_EQ(pioSWITCH(), c.frontSwitch);
    // The crosspoint bus opens as it did on the first run.
    i2cInit();
    EXPECT_EQ(i2cSetDevice(&i2cBP, 0), 0);
    i2cClose();
    // Each ended thread was joined before the next start, so its stack was
    // given back: the process does not grow by a stack per run.
    pthread_attr_t attr;
    size_t stack = 0;
    ASSERT_EQ(pthread_getattr_default_np(&attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    long grownKb = vmSizeKb() - vmAfterFirstRuns;
    EXPECT_LT(grownKb, static_cast<long>(stack / 1024) * 4) << "stack " << stack / 1024 << " kB";
}

INSTANTIATE_TEST_SUITE_P(Stops, MainRestart,
                         ::testing::Values(RestartCase{"FrontSwitchSet", "matrix 48\nfront-switch on\n",
                                                       "taskMAIN: stopping cpu", "init 1", 0x100},
                                           RestartCase{"NoMatrixType", "matrix none\n", "taskMAIN: restarting cpu",
                                                       "shutdown -r now", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The binary as a child process.
// ---------------------------------------------------------------------------

TEST(MainProcess, StartsAndLeavesOnSignal) {
    TempRoot root(false);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, "matrix 48\n"));
    ASSERT_TRUE(fw.waitFor("taskMAIN: ready")) << fw.output();
    std::string out = fw.output();
    size_t a = out.find("taskMAIN: starting");
    size_t b = out.find("taskMAIN: waiting for release ...");
    size_t c = out.find("taskMAIN: ... release active");
    size_t d = out.find("taskMAIN: ready");
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    fw.signal(SIGTERM);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(fw.waitExit(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    out = fw.output();
    EXPECT_NE(out.find("sigHandler(): signal 15 received"), std::string::npos);
    EXPECT_NE(out.find("main(): stopped"), std::string::npos);
    // The fresh root's first start wrote the settings files and rebooted
    // once; the signal ran no command.
    std::string log = root.read("/sim/commands.log");
    EXPECT_EQ(countOf(log, "shutdown"), 1) << log;
    EXPECT_EQ(countOf(log, "shutdown -r now\n"), 1) << log;
    EXPECT_EQ(log.find("init 1"), std::string::npos);
}

TEST(MainProcess, CtrlCDuringTheReleaseWait) {
    TempRoot root(false);
    FirmwareProcess fw;
    // A secondary board whose partner CPU runs stays in the release wait.
    ASSERT_TRUE(fw.start(root.dir, "matrix 48\nroles 00\nloopback on\npartner-cpu on\n", 1.0));
    ASSERT_TRUE(fw.waitFor("taskMAIN: waiting for release ...")) << fw.output();
    fw.signal(SIGINT);
    ASSERT_TRUE(fw.waitExit(3000));
    std::string out = fw.output();
    EXPECT_NE(out.find("sigHandler(): signal 2 received"), std::string::npos);
    EXPECT_NE(out.find("main(): stopped"), std::string::npos);
    EXPECT_EQ(out.find("taskLAN: starting"), std::string::npos);
}

TEST(MainProcess, FrontSwitchStopsARunningBoard) {
    TempRoot root(false);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, "matrix 48\n"));
    ASSERT_TRUE(fw.waitFor("taskMAIN: ready")) << fw.output();
    ASSERT_TRUE(fw.waitFor("taskLDAP: stopped")) << fw.output();   // the last worker started
    EXPECT_NE(fw.control("front-switch on").find("ok"), std::string::npos);
    ASSERT_TRUE(fw.waitExit(20000)) << fw.output();
    EXPECT_EQ(fw.exitStatus, 0);
    EXPECT_NE(root.read("/sim/commands.log").find("init 1\n"), std::string::npos);
    EXPECT_TRUE(root.exists("/home/orvan/log/trace.log"));
    EXPECT_TRUE(root.exists("/home/orvan/config/config.okc"));
    std::string out = fw.output();
    EXPECT_NE(out.find("taskSWITCH: stopped"), std::string::npos);
    EXPECT_NE(out.find("sysUpdateOS(): stopping cpu"), std::string::npos);
}

// The status request as control software sees it over the API port: the
// switching task, the chassis task and the serial task, which serves the
// control port of the simulated chassis, are reported running.
TEST(MainProcess, StatusShowsTheRunningTasks) {
    TempRoot root(false);
    crcInit();
    int offset = lanFreePortOffset();
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, "matrix 48\n", 10.0, {"--port-offset", std::to_string(offset)}));
    ASSERT_TRUE(fw.waitFor("taskMAIN: ready")) << fw.output();
    ASSERT_TRUE(fw.waitFor("taskLDAP: stopped")) << fw.output();
    ASSERT_TRUE(fw.waitFor("taskUART: ready")) << fw.output();
    LanClient c;
    ASSERT_TRUE(c.connect(LAN_PORT_API + offset));
    ASSERT_TRUE(c.send(lanFrame('[', 'z', {}, false)));
    Bytes z = c.answer();
    ASSERT_EQ(z.size(), 25u) << fw.output();
    uint32_t bits = getLE32(z.data() + 5);
    EXPECT_NE(bits & (1u << 3), 0u);   // taskSWITCH
    EXPECT_NE(bits & (1u << 6), 0u);   // taskINT
    EXPECT_NE(bits & (1u << 5), 0u);   // taskUART
    std::string out = fw.output();
    EXPECT_EQ(out.find("taskLDAP: ready"), std::string::npos);
    fw.kill();
}

TEST(MainProcess, UnknownChassisRebootsWithTheSameArguments) {
    TempRoot root(false);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, "matrix none\n"));
    ASSERT_TRUE(fw.waitFor("taskMAIN: restarting cpu")) << fw.output();
    // The reboot starts the process again: a second start-up in the same output.
    auto starts = [&] { return countOf(fw.output(), "taskMAIN: starting") >= 2; };
    ASSERT_TRUE(waitUntil(starts)) << fw.output();
    EXPECT_TRUE(fw.running());
    EXPECT_NE(root.read("/sim/commands.log").find("shutdown -r now\n"), std::string::npos);
    fw.kill();
}

TEST(MainProcess, RefusesTheHostRootAndMissingOptions) {
    TempRoot root(false);
    // --root / is refused on a host.
    FirmwareProcess fw;
    ASSERT_TRUE(fw.startArgs(root.dir, {"--root", "/"}));
    ASSERT_TRUE(fw.waitExit(5000));
    EXPECT_EQ(fw.exitStatus, 2);
    EXPECT_NE(fw.output().find("must not be /"), std::string::npos);
    // Without a root the host build does not start either.
    FirmwareProcess none;
    ASSERT_TRUE(none.startArgs(root.dir, {}));
    ASSERT_TRUE(none.waitExit(5000));
    EXPECT_EQ(none.exitStatus, 2);
    EXPECT_NE(none.output().find("--root DIR is needed"), std::string::npos);
}

namespace {

// The time scale is a plain number from 0.01 to 1000; anything else is
// refused before the board starts. At the slowest scale a stop signal still
// ends the process at once.
TEST(MainProcess, TimeScaleIsAPlainNumberInItsRange) {
    TempRoot root(false);
    for (const char* bad : {"1x", "inf", "nan", "1e-300", "1e3", "0", "0.001", "1000.5", "-1", "", "0x10", "1.2.3",
                            " 2"}) {
        FirmwareProcess fw;
        ASSERT_TRUE(fw.startArgs(root.dir, {"--root", root.dir, "--time-scale", bad}));
        ASSERT_TRUE(fw.waitExit(5000)) << bad;
        EXPECT_EQ(fw.exitStatus, 2) << bad;
        EXPECT_NE(fw.output().find(std::string("--time-scale \"") + bad + "\" is not a plain number from 0.01 to 1000"),
                  std::string::npos)
            << bad << "\n" << fw.output();
    }
    for (const char* good : {"0.01", "1000"}) {
        FirmwareProcess fw;
        ASSERT_TRUE(fw.startArgs(root.dir, {"--root", root.dir, "--time-scale", good}));
        ASSERT_TRUE(fw.waitFor("taskMAIN: starting")) << good << "\n" << fw.output();
        fw.signal(SIGTERM);
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(fw.waitExit(5000)) << good;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3)) << good;
        EXPECT_NE(fw.output().find("sigHandler(): signal 15 received"), std::string::npos) << good << "\n" << fw.output();
    }
}

// A root that cannot take the board's files is named at the start, with the
// folder that fails.
TEST(MainProcess, UnusableRootIsNamedAtTheStart) {
    TempRoot root(false);
    root.write("/file", "x");
    root.write("/devfile/dev", "x");   // the folder of the serial links is a file
    struct Case {
        std::string root;
        std::string message;
    };
    std::vector<Case> cases = {
        {root.path("/file"), "zemrcpu: root " + root.path("/file") + ": " + root.path("/file") + " is not a folder"},
        {root.path("/devfile"), "zemrcpu: root " + root.path("/devfile") + ": " + root.path("/devfile/dev") +
                                    " is not a folder"},
        {root.path("/file/below"), "zemrcpu: root " + root.path("/file/below") + ": cannot make the folder"},
    };
    // Permissions hold back every user but the superuser.
    if (geteuid() != 0) {
        mkdir(root.path("/locked").c_str(), 0555);
        cases.push_back({root.path("/locked"), "zemrcpu: root " + root.path("/locked") + ": "});
    }
    for (const Case& c : cases) {
        FirmwareProcess fw;
        ASSERT_TRUE(fw.startArgs(root.dir, {"--root", c.root}));
        ASSERT_TRUE(fw.waitExit(5000)) << c.root;
        EXPECT_EQ(fw.exitStatus, 2) << c.root;
        EXPECT_NE(fw.output().find(c.message), std::string::npos) << c.message << "\n" << fw.output();
        EXPECT_EQ(fw.output().find("sim: serial"), std::string::npos) << fw.output();
    }
}

// A reboot after a stop was signalled ends the process instead of starting
// it again: run in a child of the test with the stop already recorded.
TEST(MainReboot, SignalledStopEndsTheProcessInsteadOfTheReboot) {
    TempRoot root;
    std::string out = root.path("/child.log");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        static std::atomic<int> recorded{SIGTERM};
        platSetStopRecord(&recorded);
        platSetCommandHook(nullptr);
        // Were it started again, this program would list no test and say so.
        static char name[] = "zemrcpu_tests", filter[] = "--gtest_filter=NoTestIsNamedSo";
        static char* args[] = {name, filter, nullptr};
        platSetArgs(2, args);
        platCommand("shutdown -r now");
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = root.read("/child.log");
    EXPECT_NE(log.find("sim: reboot: a stop was signalled, the process ends"), std::string::npos) << log;
    EXPECT_EQ(log.find("Running 0 tests"), std::string::npos) << log;
    EXPECT_NE(root.read("/sim/commands.log").find("shutdown -r now\n"), std::string::npos);
}

}  // namespace
