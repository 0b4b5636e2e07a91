// Workers in their first form whose readiness waits on what that form does
// not have (the serial task's control port, the directory task's client):
// they start and stop without claiming to run, and the switching task's
// hand-off to the directory task answers as it does while that task is not
// running.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "CFG.h"
#include "LAN.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SWITCH.h"
#include "TSK.h"
#include "TestSupport.h"

namespace {

struct UnreadyWorker : ::testing::Test {
    TempRoot root;
    void SetUp() override {
        platClockScale(1.0);
        g_nRestart = 0;
        nSwitchValue = 0;
        cfgInit(&cfgData);
        for (PipeDescriptor* p : {&pdSwitchLdapRequest, &pdSwitchLdapReturn}) {
            pipeInit(p, nullptr);
            pipeOpen(p);
        }
        logCaptureStart();
    }
    void TearDown() override {
        logCaptureStop();
        for (PipeDescriptor* p : {&pdSwitchLdapRequest, &pdSwitchLdapReturn}) pipeClose(p);
        ipLdap = 0;
        nSwitchValue = 0;
        for (int row : {TASK_UART, TASK_LDAP, TASK_SWITCH}) {
            taskData[row].ready = 0;
            taskData[row].state = TASK_STOPPED;
        }
    }
    // Starts the row's thread and lets it run until it has stopped or has
    // claimed to be ready; then ends it in any case and joins it. The ready
    // flag as the row showed it then.
    static int32_t runRow(int row) {
        EXPECT_EQ(taskCreate(row), 0);
        waitUntil([row] { return taskData[row].state == TASK_STOPPED || taskData[row].ready != 0; }, 5000);
        int32_t ready = taskData[row].ready;
        bool stoppedByItself = taskData[row].state == TASK_STOPPED;
        nSwitchValue = 1;   // ends a worker that went on to its loop
        pthread_join(taskData[row].thread, nullptr);
        nSwitchValue = 0;
        EXPECT_TRUE(stoppedByItself) << taskData[row].name;
        return ready;
    }
};

TEST_F(UnreadyWorker, SerialAndDirectoryTasksStopWithoutClaimingToRun) {
    // The directory task without a server address.
    ipLdap = 0;
    for (int row : {TASK_UART, TASK_LDAP}) {
        std::string name = taskData[row].name;
        EXPECT_EQ(runRow(row), 0) << name;
        EXPECT_EQ(taskData[row].state, TASK_STOPPED) << name;
        EXPECT_EQ(logCount(name + ": starting"), 1) << name;
        EXPECT_EQ(logCount(name + ": stopped"), 1) << name;
        EXPECT_EQ(logCount(name + ": ready"), 0) << name;
    }
}

// With the directory service on, the five-minute refresh would hand '{O' to
// a task that never reads it and hold the switching task for the whole
// 2000 ms wait; with the task not running (it stopped at its start, before
// the address was set) the refresh hands nothing over.
TEST_F(UnreadyWorker, DirectoryRefreshDoesNotHoldTheSwitchingTask) {
    ipLdap = 0;
    int32_t ready = runRow(TASK_LDAP);
    EXPECT_EQ(ready, 0);
    ipLdap = 0x0100007F;
    cfgData.sys.net.flags |= 0x400;
    taskData[TASK_LDAP].ready = ready;   // the row as the refresh finds it
    swLdapTime = clockMS() - 300001;
    auto start = std::chrono::steady_clock::now();
    swUpdateLdap();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(ms.count(), 1000);
    char token[PIPE_TEXT_SIZE];
    EXPECT_LE(pipeRead(&pdSwitchLdapRequest, token), 0);   // nothing was handed over
}

}  // namespace
