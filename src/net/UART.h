// UART: the serial control port task and its request table.
#pragma once

#include "BIN.h"

void* taskUART(void*);

// Request table of the serial control port (closing row without a next
// table). Every row starts disabled; the serial task enables its own rows.
extern BinListEntry uartBinList[];
