// The switching task in its first form.
#include "SWITCH.h"

#include "TSK.h"

std::atomic<int32_t> swIORequestsLocked{0};

void* taskSWITCH(void*) {
    taskIdleWorker(TASK_SWITCH);
    return nullptr;
}
