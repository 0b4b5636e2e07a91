// MS: the crosspoint chips and the matrix type.
#pragma once

#include <atomic>
#include <cstdint>

// Matrix type 0..9 (0: not recognised).
extern std::atomic<int32_t> msType;

int msInit();
