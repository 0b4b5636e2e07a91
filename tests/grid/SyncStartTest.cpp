// The start-up, download and status exchange of the two boards of a
// 576-port pair: the handlers' bounds and walks in this process, and two
// firmware instances linked by a relay.
#include <gtest/gtest.h>

#include <cstring>
#include <signal.h>

#include "SyncPair.h"

namespace {

// ---------------------------------------------------------------------------
// Two instances.
// ---------------------------------------------------------------------------
class SyncPairTest : public ::testing::Test {
protected:
    SyncPair pair;
    void TearDown() override { pair.down(); }
};

TEST_F(SyncPairTest, SecondBoardDownloadsTheFirstsConfigurationAndBecomesActive) {
    ASSERT_TRUE(pair.up()) << pair.why;
    ASSERT_TRUE(pair.startBoth());
    ASSERT_TRUE(pair.second().waitFor("swSyncInitSlave(): CPU #2 is active", 60000)) << pair.outputs();
    EXPECT_TRUE(pair.first().waitFor("swSyncUpdate(): CPU#2 is active", 20000)) << pair.outputs();
}

}  // namespace
