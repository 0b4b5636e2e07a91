// I2C: the bus of the crosspoint chips ("/dev/i2c-2"), one slave at a time,
// every transfer under the bus mutex. Results: 0 success, 3 failure; reads
// give the value, or -1 (all ones) on failure.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "PI2C.h"

constexpr int I2C_BUFFER_SIZE = 32;

struct I2cBus {
    char path[32];
    int fd;                         // -1 closed
    int address;                    // selected slave, -1 none
    uint8_t rx[I2C_BUFFER_SIZE];
    uint8_t tx[I2C_BUFFER_SIZE];
    PlatI2cMsg msg[2];              // combined transfer: write tx, then read into rx
};

extern I2cBus i2cBP;
extern pthread_mutex_t i2cMutex;

int i2cInit();
int i2cOpen(I2cBus* bus);
int i2cClose(I2cBus* bus = &i2cBP);
int i2cClear(I2cBus* bus);
int i2cSetDevice(I2cBus* bus, int address);

int i2cReadByte(I2cBus* bus, int address, int reg);
int i2cReadWord(I2cBus* bus, int address, int reg);
int i2cWriteByte(I2cBus* bus, int address, int reg, int value);
int i2cWriteWord(I2cBus* bus, int address, int reg, int value);
// Block reads: each byte (or big-endian pair) goes into one word of words.
int i2cReadByteBlock(I2cBus* bus, int address, int reg, int32_t* words, int n);
int i2cReadWordBlock(I2cBus* bus, int address, int reg, int32_t* words, int n);
// Block writes: the register followed by the low byte (low 16 bits, high
// byte first) of each word.
int i2cWriteByteBlock(I2cBus* bus, int address, int reg, const int32_t* words, int n);
int i2cWriteWordBlock(I2cBus* bus, int address, int reg, const int32_t* words, int n);
