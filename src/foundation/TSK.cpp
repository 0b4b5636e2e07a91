#include "TSK.h"

#include <cstring>
#include <ctime>

#include "HID.h"
#include "INT.h"
#include "LAN.h"
#include "LDAP.h"
#include "LOG.h"
#include "MAIN.h"
#include "OSD.h"
#include "SNMP.h"
#include "SWITCH.h"
#include "SYNC.h"
#include "UART.h"

#define TASK_ROW(name, entry) {{0}, {TASK_STOPPED}, {0}, {0}, {0}, name, pthread_t{}, entry}

// The rows must stand in the order of TaskRow, since its values index this table directly.
TaskEntry taskData[TASK_COUNT] = {
    TASK_ROW("taskMAIN", taskMAIN),
    TASK_ROW("taskLAN", taskLAN),
    TASK_ROW("taskLANAPI", taskLANAPI),
    TASK_ROW("taskLANGRID", taskLANGRID),
    TASK_ROW("taskUART", taskUART),
    TASK_ROW("taskSWITCH", taskSWITCH),
    TASK_ROW("taskSYNC", taskSYNC),
    TASK_ROW("taskINT", taskINT),
    TASK_ROW("taskSNMP", taskSNMP),
    TASK_ROW("taskOSD1", taskOSD1),
    TASK_ROW("taskHID", taskHID),
    TASK_ROW("taskLDAP", taskLDAP),
};

// Positions 0 to 5 follow the TaskState values; the seventh text belongs to no state.
const char* const taskStatus[7] = {"unknown ", "starting", "active  ", "busy    ", "waiting ", "stopped ", "????????"};

int taskCreate(int row) {
    if (row < 0 || row >= TASK_COUNT || taskData[row].entry == nullptr) return 1;
    TaskEntry& t = taskData[row];
    // The reset comes before pthread_create because the new thread may write its own row at once,
    // and a later reset would wipe that.
    t.ready = 0;
    t.state = TASK_UNKNOWN;
    t.count = 0;
    t.meanBusy = 0;
    int result = pthread_create(&t.thread, nullptr, t.entry, nullptr);
    if (result != 0) {
        // A row whose thread never starts must not hold the waits for it.
        logPrint(4, "taskCreate(): %s thread creation failed (%s)", t.name, strerror(result));
        t.thread = pthread_t{};
        t.state = TASK_STOPPED;
    }
    return result;
}

int taskSetWaiting(int row) {
    if (row < 0 || row >= TASK_COUNT) return 0;
    TaskEntry& t = taskData[row];
    int32_t now = static_cast<int32_t>(clock());
    // Averages the latest busy span with the old mean, so older spans fade by half each time: a
    // mean of 40 and a span of 100 give 70. A clock that has not advanced leaves the mean alone.
    if (now > t.lastActive) t.meanBusy = (now - t.lastActive + t.meanBusy) >> 1;
    t.state = TASK_WAITING;
    return 0;
}

int taskSetActive(int row) {
    if (row < 0 || row >= TASK_COUNT) return 0;
    TaskEntry& t = taskData[row];
    ++t.count;
    t.lastActive = static_cast<int32_t>(clock());
    t.state = TASK_ACTIVE;
    return 0;
}

void taskSetEntry(int row, TaskFunction entry) {
    if (row >= 0 && row < TASK_COUNT) taskData[row].entry = entry;
}

void taskIdleWorker(int row, bool untilPowerOff) {
    TaskEntry& t = taskData[row];
    logPrint(2, "%s: starting", t.name);
    t.state = TASK_STARTING;
    logPrint(2, "%s: ready", t.name);
    // Ready is raised only once the loop is about to run, and is dropped again before the state
    // turns to stopped.
    t.ready = -1;
    for (;;) {
        if (untilPowerOff ? (g_nRestart == 4 || g_nRestart == 6) : !mainRunning()) break;
        taskSetWaiting(row);
        sleepMS(100);
        taskSetActive(row);
    }
    logPrint(3, "%s: stopped", t.name);
    t.ready = 0;
    t.state = TASK_STOPPED;
}

void taskUnreadyWorker(int row) {
    TaskEntry& t = taskData[row];
    logPrint(2, "%s: starting", t.name);
    t.state = TASK_STARTING;
    logPrint(3, "%s: stopped", t.name);
    t.ready = 0;
    t.state = TASK_STOPPED;
}
