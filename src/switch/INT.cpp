// The chassis units task in its first form.
#include "INT.h"

#include "TSK.h"

int32_t mibTrapFanStatus[2] = {-1, -1};
int32_t mibTrapPowerStatus[4] = {-1, -1, -1, -1};

void* taskINT(void*) {
    taskIdleWorker(TASK_INT);
    return nullptr;
}
