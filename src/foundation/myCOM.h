// myCOM: the fill helpers of the counted byte block ComData, with which
// request handlers build their answers, and the reader that takes bytes from
// a block at its read position. A block filled here stays at most 8191 bytes
// long (one byte short of its size); the RX and TX blocks of a channel are
// filled up to 8192 by the channel functions of COM.
#pragma once

#include <cstdint>

#include "UTIL.h"

// Results of the fill helpers: 0 appended, 2 the value does not fit (the
// block keeps its content). A block whose count is negative ("send nothing")
// takes nothing either.
int comFill8U(ComData* block, uint8_t value);
int comFill16U(ComData* block, uint16_t value);          // little-endian
int comFill32U(ComData* block, uint32_t value);          // little-endian
// The characters of text; a terminating zero is written behind them but not
// counted.
int comFillString(ComData* block, const char* text);
int comFillData(ComData* block, const void* data, int n);

// Takes n bytes from the block at its read position into target and moves
// the position on: n, or 0 (nothing taken) when fewer than n are left.
int comRead(ComData* block, void* target, int n);
