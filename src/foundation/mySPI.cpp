/*
 * Reads and writes registers of the board logic, one transfer at a time. The functions share the
 * device's buffers and the words last written, so spiMutex is held from filling the buffer, or
 * starting the read, until the result is stored. Writes go out only when a value differs from the
 * last one written. Transfer failures are logged after the mutex is released, so logging does not
 * hold up other transfers.
 */
#include "mySPI.h"

#include <cstring>

#include "LOG.h"
#include "UTIL.h"

uint32_t spiOUT;
uint32_t spiCTS1;
uint32_t spiCTS2;
pthread_mutex_t spiMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

// Result 0 (read) and 3 (device not open) log nothing, so repeated reads of a closed device do not
// fill the log.
void spiLogRead(const char* function, int result) {
    if (result == 1) logPrint(4, "%s(): pthread_mutex_lock() failed", function);
    else if (result == 2) logPrint(4, "%s(): spiRead() failed", function);
}

// Reads a 32-bit register into the cache under the mutex and answers the
// cache: the new word, or the previous one when nothing could be read.
uint32_t spiReadCached(const char* function, SpiDevice* device, int reg, uint32_t* cache) {
    if (cache == nullptr) return 0;
    if (device == nullptr) return *cache;
    if (pthread_mutex_lock(&spiMutex) != 0) {
        spiLogRead(function, 1);
        return *cache;
    }
    int result = 3;
    if (device->fd >= 0) {
        result = spiRead(device, reg, 4) == 4 ? 0 : 2;
        if (result == 0) *cache = getLE32(device->rx);
    }
    // Copied while still locked, as another thread may renew the same cache word once the mutex is
    // free.
    uint32_t value = *cache;
    pthread_mutex_unlock(&spiMutex);
    spiLogRead(function, result);
    return value;
}

// Both words are written only after all five bytes were read. A failed read is logged as 2 but
// reaches the caller as 3.
int spiReadLines(const char* function, SpiDevice* device, int reg, uint32_t* word1, uint32_t* word2) {
    if (device == nullptr || word1 == nullptr || word2 == nullptr) return 3;
    uint8_t bytes[5];
    if (pthread_mutex_lock(&spiMutex) != 0) {
        spiLogRead(function, 1);
        return 3;
    }
    int result = 3;
    if (device->fd >= 0) {
        result = spiRead(device, reg, 5) == 5 ? 0 : 2;
        if (result == 0) {
            memcpy(bytes, device->rx, sizeof(bytes));
            // The lines are active low; the cached words hold a set bit for
            // an active line.
            *word1 = ~getLE32(bytes);
            *word2 = ~static_cast<uint32_t>(bytes[4]) & 0x0Fu;
        }
    }
    pthread_mutex_unlock(&spiMutex);
    spiLogRead(function, result);
    return result == 0 ? 0 : 3;
}

}  // namespace

uint32_t spiReadIN(SpiDevice* device, uint32_t* cache) {
    return spiReadCached("spiReadIN", device, SPI_REG_IN, cache);
}

uint32_t spiReadOUT(SpiDevice* device, uint32_t* cache) {
    return spiReadCached("spiReadOUT", device, SPI_REG_OUT, cache);
}

int spiWriteOUT(SpiDevice* device, uint32_t value) {
    if (device == nullptr) return 3;
    if (pthread_mutex_lock(&spiMutex) != 0) {
        logPrint(4, "spiWriteOUT(): pthread_mutex_lock() failed");
        return 3;
    }
    int result = 3;
    bool failed = false;
    if (value != spiOUT && device->fd >= 0) {
        device->tx[0] = SPI_CMD_WRITE;
        device->tx[1] = SPI_REG_OUT;
        putLE32(device->tx + 2, value);
        if (spiWrite(device, 6) == 6) {
            // Set only after all six bytes went out, so a value that failed still differs from the
            // cache and can be sent again.
            spiOUT = value;
            result = 0;
        } else {
            failed = true;
        }
    }
    pthread_mutex_unlock(&spiMutex);
    if (failed) logPrint(4, "spiWriteOUT(): spiWrite() failed");
    return result;
}

int spiWriteCTS(SpiDevice* device, uint32_t word1, uint32_t word2) {
    if (device == nullptr) return 3;
    if (pthread_mutex_lock(&spiMutex) != 0) {
        logPrint(4, "spiWriteCTS(): pthread_mutex_lock() failed");
        return 3;
    }
    int result = 3;
    bool failed = false;
    // One frame carries all lines, so a change in either word sends both: four bytes of word1,
    // then the low byte of word2.
    if ((word1 != spiCTS1 || word2 != spiCTS2) && device->fd >= 0) {
        device->tx[0] = SPI_CMD_WRITE;
        device->tx[1] = SPI_REG_CTS;
        putLE32(device->tx + 2, word1);
        device->tx[6] = static_cast<uint8_t>(word2);
        if (spiWrite(device, 7) == 7) {
            spiCTS1 = word1;
            spiCTS2 = word2;
            result = 0;
        } else {
            failed = true;
        }
    }
    pthread_mutex_unlock(&spiMutex);
    if (failed) logPrint(4, "spiWriteCTS(): spiWrite() failed");
    return result;
}

int spiReadRDY(SpiDevice* device, uint32_t* word1, uint32_t* word2) {
    return spiReadLines("spiReadRDY", device, SPI_REG_RDY, word1, word2);
}

int spiReadRTS(SpiDevice* device, uint32_t* word1, uint32_t* word2) {
    return spiReadLines("spiReadRTS", device, SPI_REG_RTS, word1, word2);
}
