// The ')A' answer handler: configuration blocks read from a board land in
// the live record at their offset, and never in its run-time grid state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BIN.h"
#include "CFG.h"
#include "SWCFG.h"
#include "SerialPeer.h"

namespace {

BinRequestBuffer rb;

// A ')A' frame of offset and size carrying the given number of bytes.
void load(uint32_t offset, uint32_t size, int carried, uint8_t value) {
    memset(&rb, 0, sizeof(rb));
    Bytes payload;
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(offset >> (8 * i)));
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(size >> (8 * i)));
    payload.insert(payload.end(), static_cast<size_t>(carried), value);
    Bytes frame = binFrame(')', 'A', payload);
    memcpy(rb.request.data, frame.data(), frame.size());
    rb.request.count = static_cast<int32_t>(frame.size());
}

TEST(SwCfgRetTest, BlocksStoredBelowTheGridStateOnly) {
    LogCapture log;
    uint8_t* record = reinterpret_cast<uint8_t*>(&cfgData);
    struct Case {
        uint32_t offset, size;
        int carried;
        int stored;
    };
    const Case cases[] = {
        {0, 100, 100, 1},
        {SW_CFG_BLOCK_END - 8176, 8176, 8176, 1},   // the last block of a download
        {785240, 4, 4, 1},                          // ends where the grid state begins
        {744604, 200, 200, 1},                      // the port table is part of a download
        {785240, 8, 8, 0},                          // reaches into the grid state
        {785244, 1, 1, 0},
        {785300, 20, 20, 0},
        {785315, 1, 1, 0},
        {0, 0, 0, 0},                               // empty: no progress
        {1000, 0, 0, 0},
        {0xFFFFFFFF, 2, 2, 0},                      // would wrap round
        {1000, 100, 99, 0},                         // one byte missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "/" << c.size);
        memset(&cfgData, 0x33, sizeof(cfgData));
        log.clear();
        load(c.offset, c.size, c.carried, 0xC5);
        EXPECT_EQ(swBinRetCfgData(&rb), c.stored);
        EXPECT_EQ(rb.answer.count, 0);           // an answer handler answers nothing
        int changed = 0;
        for (size_t i = 0; i < sizeof(cfgData); ++i) changed += record[i] != 0x33;
        if (c.stored) {
            EXPECT_EQ(changed, static_cast<int>(c.size));
            EXPECT_EQ(record[c.offset], 0xC5);
            EXPECT_EQ(record[c.offset + c.size - 1], 0xC5);
            EXPECT_FALSE(log.contains("swBinRetCfgData"));
        } else {
            EXPECT_EQ(changed, 0);
            EXPECT_TRUE(log.contains("swBinRetCfgData(): ")) << c.offset;
        }
    }
}

TEST(SwCfgRetTest, AnswerRowOfTheDefaultTableIsTheGuardedStore) {
    EXPECT_EQ(binGetCallback(nullptr, ')', 'A'), swBinRetCfgData);
    // The plain set key keeps the whole record, grid state included, for
    // the frames that push it.
    memset(&cfgData, 0, sizeof(cfgData));
    load(785300, 4, 4, 0x77);
    rb.request.data[1] = '(';
    rb.request.data[2] = 'B';
    binGetCallback(nullptr, '(', 'B')(&rb);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&cfgData)[785303], 0x77);
}

}  // namespace
