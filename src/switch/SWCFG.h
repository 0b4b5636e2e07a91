// SWCFG: the switching task's handlers of the configuration server.
#pragma once

#include <cstdint>

#include "BIN.h"

// End of the part of the configuration record that a configuration block
// read from a board may fill: the run-time grid state behind it belongs to
// this board alone.
constexpr uint32_t SW_CFG_BLOCK_END = 785244;

// ')A': a configuration block that a board sent in answer to '(A' (u32
// offset, u32 length, the bytes) is copied into cfgData at its offset. A
// block that is empty, reaches into the run-time grid state or is not
// carried whole by the frame is not copied and is logged. Answers nothing;
// 1 when the block was stored, so that a download moves on only then, else 0.
int swBinRetCfgData(BinRequestBuffer* request);
