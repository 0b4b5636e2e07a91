// The echo buffers in their first form: nothing to prepare yet.
#include "ECHO.h"

int echoInit() { return 0; }
