// Start of the worker tasks and the join at the end of the main task.
#include "MAIN.h"
#include "MS.h"
#include "PIO.h"
#include "SWITCH.h"
#include "TSK.h"
#include "UTIL.h"

namespace {

// Waits for a started row to report ready, toggling an LED and the watchdog
// every 500 ms. The wait also ends when the row has stopped without becoming
// ready, and, with stopEnds, when a stop is requested.
void taskWaitReady(int row, uint32_t (*toggle)(), bool stopEnds) {
    while (taskData[row].ready == 0 && taskData[row].state != TASK_STOPPED) {
        if (stopEnds && g_nRestart != 0) return;
        sleepMS(500);
        toggle();
        pioWDToggle();
    }
}

}  // namespace

int taskInit() {
    if (mainWaitSwitch() != 0) return 1;

    taskCreate(TASK_LAN);
    sleepMS(500);
    pioWDToggle();
    taskWaitReady(TASK_LAN, pioLEDUBLUEToggle, false);

    taskCreate(TASK_SNMP);
    sleepMS(500);
    pioWDToggle();
    taskWaitReady(TASK_SNMP, pioLEDUBLUEToggle, false);

    if (g_nMasterCpu || g_nSlaveCpu) {
        taskCreate(TASK_SYNC);
        sleepMS(100);
        taskWaitReady(TASK_SYNC, pioLEDUBLUEToggle, false);
    } else {
        taskData[TASK_SYNC].state = TASK_STOPPED;
    }

    pioLEDUBLUEOff();
    pioWDToggle();

    taskCreate(TASK_SWITCH);
    sleepMS(500);
    pioWDToggle();
    taskWaitReady(TASK_SWITCH, pioLEDUREDToggle, true);

    if (swIORequestsLocked)
        pioLEDUREDOn();
    else
        pioLEDUREDOff();

    if (g_nRestart == 0) {
        if (pioMS8c() || g_nSlaveCpu)
            taskData[TASK_INT].state = TASK_STOPPED;
        else
            taskCreate(TASK_INT);
        taskCreate(TASK_UART);
        if (g_nCpuWithOsd) taskCreate(TASK_OSD1);
        taskCreate(TASK_LDAP);
    }
    return 0;
}

int taskWaitExit() {
    // Every worker this run started is joined, also one that has stopped
    // already: its thread ends and is given back either way. A row without a
    // thread (never started, or marked stopped in its place) is passed.
    for (int row = 1; row < TASK_COUNT; ++row) {
        TaskEntry& t = taskData[row];
        if (pthread_equal(t.thread, pthread_t{})) continue;
        pthread_join(t.thread, nullptr);
        t.thread = pthread_t{};
    }
    return 0;
}
