// SWITCH: the switching task.
#pragma once

#include <atomic>
#include <cstdint>

// Non-zero while requests to the I/O boards are locked.
extern std::atomic<int32_t> swIORequestsLocked;

void* taskSWITCH(void*);
