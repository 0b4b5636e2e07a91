// mySPI: the register accessors of the board logic device and the caches of
// the values last written to it.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "SPI.h"

// Register addresses of the board logic.
constexpr int SPI_REG_IN = 0;
constexpr int SPI_REG_RDY = 4;
constexpr int SPI_REG_RTS = 9;
constexpr int SPI_REG_OUT = 14;
constexpr int SPI_REG_CTS = 18;

// Protocol command bytes.
constexpr uint8_t SPI_CMD_READ = 0x00;
constexpr uint8_t SPI_CMD_WRITE = 0x01;
constexpr uint8_t SPI_CMD_VERSION = 0x03;

// Values last written to the device; changed only under spiMutex.
extern uint32_t spiOUT;
extern uint32_t spiCTS1;
extern uint32_t spiCTS2;
extern pthread_mutex_t spiMutex;

// The input word; on a failed read the cached word unchanged.
uint32_t spiReadIN(SpiDevice* device, uint32_t* cache);
// The output word as the device holds it; on a failed read the cached word.
uint32_t spiReadOUT(SpiDevice* device, uint32_t* cache);
// 0 when written, 3 when unchanged (nothing sent) or failed.
int spiWriteOUT(SpiDevice* device, uint32_t value);
// 0 when written, 3 when both words are unchanged or the write failed.
int spiWriteCTS(SpiDevice* device, uint32_t word1, uint32_t word2);
// word1 lines 1-32, word2 lines 33-36, a set bit an active line. 0, or 3
// for a missing argument, a closed device or a failed read.
int spiReadRDY(SpiDevice* device, uint32_t* word1, uint32_t* word2);
int spiReadRTS(SpiDevice* device, uint32_t* word1, uint32_t* word2);
