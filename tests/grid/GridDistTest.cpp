// Three firmware instances forming a grid in their network namespaces
// (member 1 becomes the master): the records a test changes on one matrix's
// API reach the others through the master's poll and its distribution; a
// member that stops answering is skipped with the busy frame and polled
// again once it answers.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "CFG.h"
#include "GridApi.h"
#include "GridMembers.h"
#include "LAN.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

// One record written through a member's API with a set frame: the answer.
Bytes setRecord(const GridMembers& grid, int member, uint8_t request, int index, const void* record, size_t size) {
    LanClient c;
    c.fd = grid.connect(member, LAN_PORT_API);
    if (c.fd < 0) return {};
    Bytes p(4 + size);
    putLE16(p.data(), static_cast<uint16_t>(index));
    putLE16(p.data() + 2, 1);
    memcpy(p.data() + 4, record, size);
    // A connection starts at the least level; '( a' raises it for the set.
    if (!c.send(lanFrame('(', 'a', {90, 0, 0, 0}))) return {};
    if (!c.send(lanFrame('(', request, p))) return {};
    return c.answer();
}

std::string nameAt(const Bytes& record, size_t at) {
    if (record.size() < at + CFG_NAME_LEN) return {};
    const char* p = reinterpret_cast<const char*>(record.data() + at);
    return std::string(p, strnlen(p, CFG_NAME_LEN));
}

class GridDistTest : public ::testing::Test {
protected:
    GridMembers grid;

    // The grid up: the members connected to the master and done with their
    // download.
    bool form() {
        if (!grid.startAll()) return false;
        return gridFormed(grid);
    }
    // Waits until member's record (get request, index) has the name at.
    bool named(int member, uint8_t request, int index, size_t at, const std::string& name, int ms = 30000) {
        return waitUntil([&] { return nameAt(gridGetRecord(grid, member, request, index), at) == name; }, ms);
    }
};

// A CPU record set on a member reaches the master and the other member; a
// CON record set on the master reaches both members.
TEST_F(GridDistTest, ChangedRecordsReachEveryMatrix) {
    if (!grid.up()) GTEST_SKIP() << grid.why;
    ASSERT_TRUE(form()) << grid.outputs();

    CfgCpuRecord cpu{};
    memcpy(cpu.name, "CPU-FROM-2", 11);
    cpu.flags = CFG_FLAG_USED;
    cpu.id = 1005u;
    ASSERT_EQ(setRecord(grid, 2, 'H', 5, &cpu, sizeof(cpu)), Bytes{BIN_ACK}) << grid.output(2);
    for (int m : {1, 3}) EXPECT_TRUE(named(m, 'G', 5, 0, "CPU-FROM-2")) << "member " << m << grid.outputs();

    CfgConRecord con{};
    memcpy(con.name, "CON-FROM-1", 11);
    con.flags = CFG_FLAG_USED;
    con.id = 3007u;
    ASSERT_EQ(setRecord(grid, 1, 'J', 7, &con, sizeof(con)), Bytes{BIN_ACK}) << grid.output(1);
    for (int m : {2, 3}) EXPECT_TRUE(named(m, 'I', 7, 0, "CON-FROM-1")) << "member " << m << grid.outputs();
}

// A member stopped with SIGSTOP is skipped once 2500 ms pass without its
// answer, with the busy frame sent to the grid; after SIGCONT it is polled
// again and its changes reach the master.
TEST_F(GridDistTest, SilentMemberIsSkippedAndPolledAgain) {
    if (!grid.up()) GTEST_SKIP() << grid.why;
    ASSERT_TRUE(form()) << grid.outputs();
    // Member 2 is polled: its change reaches the master.
    CfgCpuRecord cpu{};
    cpu.flags = CFG_FLAG_USED;
    cpu.id = 1008u;
    memcpy(cpu.name, "CPU-BEFORE-2", 13);
    ASSERT_EQ(setRecord(grid, 2, 'H', 8, &cpu, sizeof(cpu)), Bytes{BIN_ACK});
    ASSERT_TRUE(named(1, 'G', 8, 0, "CPU-BEFORE-2")) << grid.outputs();
    const int udp = grid.udp(LAN_PORT_BCAST);
    ASSERT_GE(udp, 0);
    ASSERT_EQ(kill(grid.fw(2).pid, SIGSTOP), 0);
    EXPECT_TRUE(grid.fw(1).waitFor("swUpdateGrid(): MAT=" + GridMembers::address(2) + " get grid", 30000))
        << grid.output(1);
    bool busy = false;
    for (int i = 0; i < 50 && !busy; ++i) {
        uint32_t from = 0;
        Bytes f = GridMembers::receiveFrom(udp, 500, &from);
        busy = f.size() == 13 && f[1] == '*' && f[2] == 'b' && from == GridMembers::addressWord(1);
    }
    EXPECT_TRUE(busy);
    close(udp);
    // The other member is still served meanwhile.
    cpu.id = 1009u;
    memcpy(cpu.name, "CPU-FROM-3", 11);
    ASSERT_EQ(setRecord(grid, 3, 'H', 9, &cpu, sizeof(cpu)), Bytes{BIN_ACK});
    EXPECT_TRUE(named(1, 'G', 9, 0, "CPU-FROM-3")) << grid.outputs();

    ASSERT_EQ(kill(grid.fw(2).pid, SIGCONT), 0);
    memcpy(cpu.name, "CPU-AFTER-2", 12);
    cpu.id = 1010u;
    EXPECT_TRUE(waitUntil([&] { return setRecord(grid, 2, 'H', 10, &cpu, sizeof(cpu)) == Bytes{BIN_ACK}; }, 30000));
    EXPECT_TRUE(named(1, 'G', 10, 0, "CPU-AFTER-2", 60000)) << grid.outputs();
}

// An extender the grid knows, attached on member 3's chassis, reaches the
// master and member 2 as its port record and its extender record.
TEST_F(GridDistTest, KnownExtenderAttachedOnAMemberReachesTheGrid) {
    constexpr uint32_t ID = 91000020u;
    constexpr int EXT = 20, LOCAL_PORT = 20, PORT = 2 * 48 + LOCAL_PORT;   // member 3's ports are 97..144
    GridMemberOptions options;
    options.edit = [](int, CfgRecord* r) {
        CfgExtRecord& x = r->ext[EXT - 1];
        memset(&x, 0, sizeof(x));
        memcpy(x.name, "EXT-KNOWN", 9);
        x.flags = CFG_FLAG_USED;
        x.id = ID;
        x.type = 0x00020001u;   // a computer extender, as the chassis reports it
    };
    if (!grid.up(options)) GTEST_SKIP() << grid.why;
    ASSERT_TRUE(form()) << grid.outputs();
    ASSERT_EQ(grid.control(3, "extender attach " + std::to_string(LOCAL_PORT) + " cpu " + std::to_string(ID)), "ok\n");
    ASSERT_TRUE(grid.fw(3).waitFor("swHandleInsertExtender(): PORT=" + std::to_string(PORT) + " EXT=" +
                                   std::to_string(ID) + ":1"))
        << grid.output(3);
    for (int m : {1, 2}) {
        SCOPED_TRACE(m);
        // The port record and the extender record travel in frames of their
        // own: wait for both.
        Bytes ext;
        EXPECT_TRUE(waitUntil(
            [&] {
                Bytes port = gridGetRecord(grid, m, 'E', PORT - 1);
                ext = gridGetRecord(grid, m, 'K', EXT - 1);
                return port.size() >= sizeof(CfgPortRecord) && getLE32(port.data() + 16) == uint32_t(EXT) &&
                       ext.size() >= 28u && getLE32(ext.data() + 24) == uint32_t(PORT);
            },
            30000))
            << grid.outputs();
        ASSERT_GE(ext.size(), 28u);
        EXPECT_EQ(getLE32(ext.data() + 24), uint32_t(PORT));
        EXPECT_EQ(getLE32(ext.data() + 32), ID);
    }
}

}  // namespace
