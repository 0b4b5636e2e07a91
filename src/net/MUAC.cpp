// The short macro command of the serial control port; its reader comes
// with the serial task.
#include "UART.h"
