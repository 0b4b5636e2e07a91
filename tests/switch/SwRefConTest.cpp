// A console made for a newly found extender takes the macro steps of the
// reference console: after the switching start-up the copied steps reach
// every I/O board, each with its change mark.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "CFG.h"
#include "CfgFixture.h"
#include "SWBUS.h"
#include "SwModulFixture.h"

namespace {

class SwRefConTest : public SwModulFixture {};

TEST_F(SwRefConTest, NewConsoleTakesTheReferenceMacrosToTheBoards) {
    chassis();
    const int ref = cfgFxCon(&cfgData, {});
    cfgFxConAt(&cfgData, ref).flags |= CFG_CON_REFERENCE;
    // Two steps of the reference's first key, long sent (marks cleared), and
    // a step of another console.
    cfgData.fkey[0].key = 0x20000000u | (0u << 21) | static_cast<uint32_t>(ref);
    cfgData.fkey[0].params = 0x00010002u;
    cfgData.fkey[1].key = 0x20000000u | (1u << 21) | static_cast<uint32_t>(ref);
    cfgData.fkey[1].params = 0x00030004u;
    cfgData.fkey[2].key = 0x20000000u | 7u;
    ASSERT_EQ(startUp(), 0);
    ASSERT_EQ(boardDiffers(2), "");

    clearFrames();
    ASSERT_EQ(control("extender attach 12 con"), "ok\n");
    ASSERT_EQ(swGetPortStatus(2), 1);
    ASSERT_TRUE(log->contains("swHandleNewExtender(): new CON"));
    const int con = cfgConFromPort(&cfgData, 12);
    ASSERT_GT(con, ref);

    // The copies take the first free steps, owned by the new console and
    // marked for the grid and the partner board.
    const uint32_t owner = 0x20000000u | static_cast<uint32_t>(con);
    EXPECT_EQ(uint32_t(cfgData.fkey[3].key), CFG_FKEY_MARK | owner | (0u << 21));
    EXPECT_EQ(uint32_t(cfgData.fkey[3].params), 0x00010002u);
    EXPECT_EQ(uint32_t(cfgData.fkey[4].key), CFG_FKEY_MARK | owner | (1u << 21));
    EXPECT_EQ(uint32_t(cfgData.fkey[4].params), 0x00030004u);
    EXPECT_EQ(uint32_t(cfgData.fkey[5].key), 0u);

    // Every board took the two steps as macro frames and holds them.
    for (int slot : {1, 2, 3}) {
        SCOPED_TRACE(slot);
        std::vector<int> rows;
        for (const SimIoFrame& f : framesOf(slot, '(', 'Z')) {
            EXPECT_EQ(f.answer, 0x06);
            for (int i = 0; i < f.count; ++i) rows.push_back(f.first + i);
        }
        EXPECT_EQ(rows, (std::vector<int>{3, 4}));
        EXPECT_TRUE(boardHolds(slot, offsetof(CfgRecord, fkey), 8 * sizeof(CfgFKeyRecord)));
    }
}

}  // namespace
