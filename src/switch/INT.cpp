// The chassis units task in its first form.
#include "INT.h"

#include "TSK.h"

void* taskINT(void*) {
    taskIdleWorker(TASK_INT);
    return nullptr;
}
