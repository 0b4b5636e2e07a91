// The USB keyboard and mouse task in its first form.
#include "HID.h"

#include "TSK.h"

void* taskHID(void*) {
    taskIdleWorker(TASK_HID);
    return nullptr;
}
