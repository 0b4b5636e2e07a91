/*
 * Sets up hook, clock, ports and chassis before creating the main task, then unwinds in reverse:
 * client, task, process-wide state.
 */
#include "SwFirmwareFixture.h"

#include <pthread.h>

#include "FirmwareRun.h"
#include "LAN.h"
#include "MAIN.h"
#include "PLAT.h"
#include "SIM.h"
#include "SWITCH.h"
#include "TSK.h"

void SwFirmwareTest::startFirmware(const std::string& chassis, TestCommandHook hook) {
    platSetCommandHook(hook);
    platClockScale(20.0);
    firmwareResetTasks();
    ASSERT_EQ(platSetPortOffset(lanFreePortOffset()), 0);
    ASSERT_EQ(simLoadText(chassis.c_str()), 0);
    ASSERT_EQ(simStart(), 0);
    logCaptureStart();
    g_nRestart = 0;
    nSwitchValue = 0;
    // The settings files as the first start's reboot leaves them.
    settingsCurrent(hook);
    ASSERT_EQ(taskCreate(TASK_MAIN), 0);
    // Set before the waits below: a failed ASSERT there returns early, and TearDown must still
    // stop the task.
    running = true;
    ASSERT_TRUE(waitUntil([] { return taskData[TASK_SWITCH].ready != 0 && lanApiListener >= 0; }, 30000));
    ASSERT_TRUE(c.connect(platPort(LAN_PORT_API)));
}

void SwFirmwareTest::TearDown() {
    c.close();
    if (running) {
        g_nRestart = 6;
        waitUntil([] { return taskData[TASK_MAIN].state == TASK_STOPPED; });
        pthread_join(taskData[TASK_MAIN].thread, nullptr);
        running = false;
    }
    // Outside the condition because a start that failed before creating the task has already
    // changed the hook and clock.
    firmwareRestore();
}
