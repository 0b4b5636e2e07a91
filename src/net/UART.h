// UART: the serial control port task.
#pragma once

void* taskUART(void*);
