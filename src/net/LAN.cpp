// The network tasks in their first form: rows that start, report ready and
// stop with the other workers, taskLAN starting taskLANAPI and taskLANGRID.
#include "LAN.h"

#include "TSK.h"

void* taskLAN(void*) {
    taskData[TASK_LAN].state = TASK_STARTING;
    taskCreate(TASK_LANAPI);
    taskCreate(TASK_LANGRID);
    taskIdleWorker(TASK_LAN);
    return nullptr;
}

void* taskLANAPI(void*) {
    taskIdleWorker(TASK_LANAPI);
    return nullptr;
}

void* taskLANGRID(void*) {
    taskIdleWorker(TASK_LANGRID);
    return nullptr;
}
