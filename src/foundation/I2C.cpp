// The I2C bus in its first form: nothing is opened yet.
#include "I2C.h"

int i2cClose() { return 0; }
