// BIN: the binary request protocol: frames, request tables and dispatch.
#pragma once

#include <cstdint>

#include "UTIL.h"

constexpr uint8_t BIN_ESC = 0x1B;
constexpr uint8_t BIN_ACK = 0x06;
constexpr uint8_t BIN_NAK = 0x15;
constexpr uint8_t BIN_BUSY = 0x07;

// 1 when frame byte 1 names a server that carries a CRC ('/' or '\').
int binHeadWithCRC(const uint8_t* frame);

// One request and its answer, handed between tasks.
struct BinRequestBuffer {
    uint32_t first;       // not used by the protocol layer
    uint32_t user;        // user index of the requesting connection (0: none)
    uint32_t channel;     // LAN socket number 0..15, or the chassis unit
    ComData request;      // the received frame: ESC at data byte 0, payload at 5
    ComData answer;       // the answer
};
