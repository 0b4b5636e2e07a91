// INT: the chassis units task (fans and power).
#pragma once

#include <cstdint>

// States of the fan and power units as the status request reports them
// (-1 not known yet).
extern int32_t mibTrapFanStatus[2];
extern int32_t mibTrapPowerStatus[4];

void* taskINT(void*);
