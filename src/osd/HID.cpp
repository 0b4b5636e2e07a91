// The USB keyboard and mouse task in its first form: it creates and opens
// the OSD's command queue, reports ready and keeps the queue until a stop is
// requested; the USB devices are not read yet.
#include "HID.h"

#include "LOG.h"
#include "MAIN.h"
#include "MSG.h"
#include "TSK.h"

namespace {

constexpr int HID_WAIT_MS = 100;
constexpr int HID_CLOSE_WAIT_MS = 2000;   // for taskOSD1 to leave the queue

}  // namespace

void* taskHID(void*) {
    TaskEntry& t = taskData[TASK_HID];
    logPrint(2, "taskHID: starting");
    t.state = TASK_STARTING;
    bool open = false;
    if (msgInit(&msgHidData, msgHidName, MSG_HID_MESSAGES, MSG_HID_SIZE) != 0) {
        logPrint(4, "%s(): Message queue initialization failed", "taskHID");
    } else if (msgOpen(&msgHidData) != 0) {
        logPrint(4, "%s(): Message queue open failed", "taskHID");
    } else {
        open = true;
        logPrint(2, "taskHID: ready");
        t.ready = -1;
        while (mainRunning()) {
            taskSetWaiting(TASK_HID);
            sleepMS(HID_WAIT_MS);
            taskSetActive(TASK_HID);
        }
    }
    if (open) {
        // The OSD task waits on the queue until it has seen the stop.
        for (int waited = 0; waited < HID_CLOSE_WAIT_MS && taskData[TASK_OSD1].state != TASK_STOPPED;
             waited += HID_WAIT_MS)
            sleepMS(HID_WAIT_MS);
        msgClose(&msgHidData);
    }
    logPrint(3, "taskHID: stopped");
    t.ready = 0;
    t.state = TASK_STOPPED;
    return nullptr;
}
