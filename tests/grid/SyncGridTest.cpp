// The first board of a 576-port pair as a member of a grid: three firmware
// instances form the grid in their network namespaces (member 1 the master,
// member 2 the first board of the pair, member 3 a 48-port matrix), and the
// pair's second board runs as a fourth instance outside the grid, linked to
// member 2 only by the relay. The grid's ports: member 1 1..48, member 2
// 49..624 (its first board 49..336, its second board 337..624), member 3
// 625..672.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CFG.h"
#include "GridApi.h"
#include "GridMembers.h"
#include "LAN.h"
#include "SyncPair.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

constexpr int PAIR = 2;            // the member that is the pair's first board
constexpr int PAIR_PORTS = 576;
constexpr int PAIR_FIRST_PORT = 49;

__attribute__((format(printf, 1, 2))) std::string text(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    return line;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SyncGridTest : public ::testing::Test {
protected:
    SyncPair pair;
    GridMembers grid;

    void TearDown() override {
        grid.down();
        pair.down();
    }

    // The record of a table on the second board's API (its payload, empty
    // when none came).
    Bytes secondRecord(uint8_t request, int index) {
        LanClient c;
        if (!c.connect(pair.apiPort(SyncPair::SECOND))) return {};
        Bytes p(4);
        putLE16(p.data(), static_cast<uint16_t>(index));
        putLE16(p.data() + 2, 1);
        if (!c.send(lanFrame('(', request, p))) return {};
        Bytes a = c.answer(5000);
        if (a.size() < 9) return {};
        return Bytes(a.begin() + 9, a.end());
    }

    // Makes the grid with member PAIR on the first board's chassis of the
    // pair, its second board under the same stored configuration; false
    // (with why) when namespaces cannot be made here.
    bool up(std::string* why) {
        SyncPairOptions po;
        po.firstChassis = "board 1\n";
        po.secondChassis = "board 37\nboard 38\n";
        if (!pair.up(po)) {
            *why = pair.why;
            return false;
        }
        GridMemberOptions o;
        o.memberChassis.resize(PAIR);
        o.memberChassis[PAIR - 1] = readText(pair.chassisPath(SyncPair::FIRST));
        o.edit = [](int, CfgRecord* r) {
            r->sys.traceMask = 0xFEu;
            r->mat[PAIR - 1].ports = PAIR_PORTS;
        };
        if (!grid.up(o)) {
            *why = grid.why;
            return false;
        }
        // The second board starts with its first board's settings: it takes
        // the download without a restart.
        std::error_code e;
        std::filesystem::copy(grid.root(PAIR) + "/home", pair.root(SyncPair::SECOND) + "/home",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                              e);
        if (e) {
            *why = text("cannot copy the configuration: %s", e.message().c_str());
            return false;
        }
        return true;
    }

    std::string outputs() { return grid.outputs() + "\n--- second board:\n" + pair.second().output(); }
};

}  // namespace

// A console extender of an ID the grid does not know, attached on the second
// board: its first board asks the grid master, which creates the record; the
// index comes back to the first board, then in '(n' to the second board,
// whose port record holds it, and every matrix and the second board have the
// record under it.
TEST_F(SyncGridTest, ExtenderOnTheSecondBoardIsAssignedByTheGridMaster) {
    constexpr uint32_t ID = 91000300u;
    constexpr int LOCAL_PORT = 300;                               // slot 38 of the second board
    constexpr int PORT = PAIR_FIRST_PORT - 1 + LOCAL_PORT;         // 348 in the grid
    std::string why;
    if (!up(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(grid.startAll()) << grid.outputs();
    ASSERT_TRUE(pair.start(SyncPair::SECOND));
    for (int i : {2, 3})
        ASSERT_TRUE(
            grid.fw(1).waitFor(text("swBinSetGridSocket(): HOST=%s connected", GridMembers::address(i).c_str()), 60000))
            << outputs();
    ASSERT_TRUE(grid.fw(PAIR).waitFor("swGridRefreshData(): ... refresh done", 60000)) << outputs();
    ASSERT_TRUE(pair.second().waitFor("swSyncInitSlave(): CPU #2 is active", 60000)) << outputs();
    ASSERT_TRUE(grid.fw(PAIR).waitFor("swSyncUpdate(): CPU#2 is active", 30000)) << outputs();
    ASSERT_TRUE(grid.waitAll("taskSWITCH: ready", 60000)) << outputs();
    ASSERT_TRUE(pair.second().waitFor("taskSWITCH: ready", 30000)) << outputs();

    ASSERT_EQ(pair.second().control(text("extender attach %d con %u", LOCAL_PORT, ID)), "ok\n");
    ASSERT_TRUE(pair.second().waitFor(text("swRequestInsertSyncExtender(): PORT=%d EXT=%u", PORT, ID))) << outputs();
    ASSERT_TRUE(grid.fw(PAIR).waitFor(text("swBinInsertSyncExt(): PORT=%d EXT=%u", PORT, ID))) << outputs();
    ASSERT_TRUE(grid.fw(PAIR).waitFor(text("swRequestInsertGridExtender(): EXT=%u PORT=%d", ID, PORT))) << outputs();
    EXPECT_TRUE(grid.fw(1).waitFor(text("swHandleNewExtender(): PORT=%d EXT=%u", PORT, ID))) << grid.output(1);
    EXPECT_TRUE(grid.fw(PAIR).waitFor("swRequestInsertGridExtender(): request done")) << outputs();
    EXPECT_TRUE(pair.second().waitFor("swRequestInsertSyncExtender(): request done")) << outputs();
    // Only the master created a record.
    EXPECT_EQ(countOf(grid.output(PAIR), "swHandleNewExtender()"), 0) << grid.output(PAIR);
    EXPECT_EQ(countOf(pair.second().output(), "swHandleNewExtender()"), 0) << pair.second().output();

    // The index the master assigned, in the second board's port record.
    uint32_t index = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            index = gridRecordWord(secondRecord('E', PORT - 1), offsetof(CfgPortRecord, ext));
            return index >= 1 && index <= static_cast<uint32_t>(CFG_EXT_MAX);
        },
        30000))
        << outputs();
    for (int m : {1, PAIR})
        EXPECT_EQ(gridRecordWord(gridGetRecord(grid, m, 'E', PORT - 1), offsetof(CfgPortRecord, ext)), index)
            << "member " << m;
    const int k = static_cast<int>(index) - 1;
    for (int m : {1, 2, 3}) {
        SCOPED_TRACE(m);
        EXPECT_TRUE(waitUntil(
            [&] { return gridRecordWord(gridGetRecord(grid, m, 'K', k), offsetof(CfgExtRecord, id)) == ID; }, 30000))
            << outputs();
    }
    EXPECT_TRUE(waitUntil([&] { return gridRecordWord(secondRecord('K', k), offsetof(CfgExtRecord, id)) == ID; }, 30000))
        << outputs();
}
