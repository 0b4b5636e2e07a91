// The on-screen display task in its first form; it starts taskHID.
#include "OSD.h"

#include "TSK.h"

void* taskOSD1(void*) {
    taskData[TASK_OSD1].state = TASK_STARTING;
    taskCreate(TASK_HID);
    taskIdleWorker(TASK_OSD1);
    return nullptr;
}
