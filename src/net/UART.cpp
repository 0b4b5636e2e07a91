// The serial control port task in its first form.
#include "UART.h"

#include "TSK.h"

void* taskUART(void*) {
    taskIdleWorker(TASK_UART);
    return nullptr;
}
