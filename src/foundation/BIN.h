// BIN: the binary request protocol: frames, request tables and dispatch.
#pragma once

#include <cstdint>

constexpr uint8_t BIN_ESC = 0x1B;
constexpr uint8_t BIN_ACK = 0x06;
constexpr uint8_t BIN_NAK = 0x15;
constexpr uint8_t BIN_BUSY = 0x07;

// 1 when frame byte 1 names a server that carries a CRC ('/' or '\').
int binHeadWithCRC(const uint8_t* frame);
