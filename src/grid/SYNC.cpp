// The partner board task in its first form.
#include "SYNC.h"

#include "TSK.h"

void* taskSYNC(void*) {
    taskIdleWorker(TASK_SYNC);
    return nullptr;
}
