// The ')A' answer handler: configuration blocks read from a board land in
// the live record at their offset, and never in its run-time grid state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BIN.h"
#include "BINCFG.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "GRID.h"
#include "MAIN.h"
#include "MOD.h"
#include "SWBUS.h"
#include "SWCFG.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "SerialPeer.h"
#include "RecordBytes.h"
#include "SwBusFixture.h"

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

// ---------------------------------------------------------------------------
// The handlers of the configuration blocks on the bus with the simulated
// boards: the grid checks, the partner board's blocks, the merge of
// extender rows and the marks while a board is pushed.
// ---------------------------------------------------------------------------

class SwCfgBlockTest : public SwBusFixture {
protected:
    BinRequestBuffer req{};

    // Runs the frame through swBinList; the answer's bytes.
    Bytes run(const Bytes& f) {
        memset(&req, 0, sizeof(req));
        memcpy(req.request.data, f.data(), f.size());
        req.request.count = static_cast<int32_t>(f.size());
        EXPECT_EQ(binDoRequest(swBinList, &req), 1);
        return Bytes(req.answer.data, req.answer.data + (req.answer.count > 0 ? req.answer.count : 0));
    }
    static Bytes rows(uint8_t request, int first, int count, const Bytes& records) {
        // Built up from an empty vector: g++ 12 at -O3 sees a false
        // overrun in an insert behind a four-byte initialiser list.
        Bytes payload;
        payload.reserve(4 + records.size());
        for (int v : {first, count}) {
            payload.push_back(static_cast<uint8_t>(v & 0xFF));
            payload.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
        payload.insert(payload.end(), records.begin(), records.end());
        return binFrame('(', request, payload);
    }
    // Matrix 2 of a grid, holding the modules of slots 7 and 8.
    void gridOfTwo(uint32_t ownFlags) {
        cfgData.grid.ownIndex = 1;
        cfgData.grid.own.flags = ownFlags;
        cfgFxMatrix(&cfgData, 1, 48, 1, 48);
        CfgMatRecord* m = cfgFxMatrix(&cfgData, 2, 48, 49, 96);
        m->firstModul = 7;
        m->lastModul = 12;
        m->hostIp = 0x0A000002;
        for (int slot : {7, 8}) modList[slot].status = SW_MOD_RUNNING;
    }
    int commandsSent() const {
        int n = 0;
        for (int slot : boards) n += static_cast<int>(framesOf(slot, '{', 'G').size());
        return n;
    }
};

const Bytes kAck{BIN_ACK};
const Bytes kNak{BIN_NAK};

TEST_F(SwCfgBlockTest, MatrixBlockOnAMemberThatIsNotTheMasterIsRefused) {
    gridOfTwo(0);
    cfgData.grid.ownIndex = 2;
    CfgMatRecord row = cfgData.mat[0];
    cfgTextSet(row.name, CFG_NAME_LEN, "Renamed");
    const Bytes before = bytesOf(cfgData.mat);
    EXPECT_EQ(run(rows('f', 0, 1, bytesOf(row))), kNak);
    EXPECT_TRUE(log->contains("swBinNewMatData(): invalid request for sub matrix"));
    EXPECT_EQ(bytesOf(cfgData.mat), before);
    // The second board of a pair takes it from the first.
    g_nSlaveCpu = 1;
    EXPECT_EQ(run(rows('f', 0, 1, bytesOf(row))), kAck);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cfgData.mat[0].name)), "Renamed");
    EXPECT_EQ(g_nRestart, 0);
}

// On the grid master a member that goes off line loses its modules, and a
// member whose name changes restarts the grid: the active file is saved,
// every board restarts and so does this board. A change of a run-time word
// alone restarts nothing.
TEST_F(SwCfgBlockTest, MatrixBlockOnTheMasterRestartsTheGridWhenAMemberChanges) {
    root.write("/home/orvan/config/.keep", "");
    gridOfTwo(SW_GRID_MASTER);
    CfgMatRecord row = cfgData.mat[1];
    row.hostIp = 0x0A000009;
    EXPECT_EQ(run(rows('f', 1, 1, bytesOf(row))), kAck);
    EXPECT_EQ(g_nRestart, 0);
    EXPECT_EQ(commandsSent(), 0);
    EXPECT_FALSE(root.exists("/home/orvan/config/config.okc"));

    row.flags = CFG_FLAG_USED;   // off line
    cfgTextSet(row.name, CFG_NAME_LEN, "Hall C");
    EXPECT_EQ(run(rows('f', 1, 1, bytesOf(row))), kAck);
    EXPECT_EQ(modList[7].status, 0u);
    EXPECT_EQ(modList[8].status, 0u);
    EXPECT_EQ(bytesOf(cfgData.mat[1]), bytesOf(row));
    EXPECT_TRUE(log->contains("swBinNewMatData(): restarting grid ..."));
    EXPECT_EQ(g_nRestart, 1);
    EXPECT_TRUE(root.exists("/home/orvan/config/config.okc"));
    for (int slot : boards) {
        auto sent = framesOf(slot, '{', 'G');
        ASSERT_EQ(sent.size(), 1u) << slot;
        EXPECT_EQ(sent[0].broadcast, 1);
    }
}

// The partner's matrix records: a member that went off line loses its
// modules, but this matrix's own record stays as this board knows it.
TEST_F(SwCfgBlockTest, PartnerMatrixBlockKeepsTheOwnRecord) {
    gridOfTwo(0);
    g_nSlaveCpu = 1;
    const CfgMatRecord own = cfgData.mat[0];
    CfgMatRecord off[2] = {cfgData.mat[0], cfgData.mat[1]};
    off[0].flags = CFG_FLAG_USED;
    off[1].flags = CFG_FLAG_USED;
    EXPECT_EQ(run(rows('h', 0, 2, bytesOf(off))), kAck);
    // The broadcast marks what it sent for the partner board.
    for (CfgMatRecord& m : cfgData.mat) m.flags &= ~CFG_FLAG_GRID;
    EXPECT_EQ(bytesOf(cfgData.mat[0]), bytesOf(own));
    EXPECT_EQ(bytesOf(cfgData.mat[1]), bytesOf(off[1]));
    EXPECT_EQ(modList[7].status & ~MOD_CHANGED_GRID, 0u);
    for (int slot : boards) EXPECT_EQ(framesOf(slot, '(', 'f').size(), 1u) << slot;
    // Outside the table: refused before any row is looked at.
    modList[7].status = SW_MOD_RUNNING;
    EXPECT_EQ(run(rows('h', 23, 2, bytesOf(off))), Bytes{});
    EXPECT_EQ(modList[7].status, SW_MOD_RUNNING);
}

// The partner's system section: its name, its options but this board's
// own, its TLS bit, its service settings; this board keeps its network and
// its info, and the section goes to the boards. No answer.
TEST_F(SwCfgBlockTest, PartnerSystemSectionKeepsTheBoardsOwnSettings) {
    CfgSystem& s = cfgData.sys;
    s.options = 0x9043;
    s.net.flags = 0x1;
    s.net.ip[0] = 5;
    cfgTextSet(s.info, CFG_INFO_LEN, "own info");
    CfgSystem in = s;
    cfgTextSet(in.name, CFG_NAME_LEN, "Partner");
    cfgTextSet(in.info, CFG_INFO_LEN, "partner info");
    in.options = 0x20;
    in.net.flags = 0x800 | 0x4;
    in.net.ip[0] = 9;
    in.osdTimeout = 77;
    in.ldap.port = 636;
    in.multicastIp[3] = 239;
    EXPECT_EQ(run(binFrame('(', 'g', bytesOf(in))), Bytes{});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.name)), "Partner");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.info)), "own info");
    EXPECT_EQ(uint32_t(s.options), 0x9063u);
    EXPECT_EQ(uint32_t(s.net.flags), 0x801u);
    EXPECT_EQ(uint32_t(s.net.ip[0]), 5u);
    EXPECT_EQ(uint32_t(s.osdTimeout), 77u);
    EXPECT_EQ(uint32_t(s.ldap.port), 636u);
    EXPECT_EQ(uint32_t(s.multicastIp[3]), 239u);
    for (int slot : boards) EXPECT_EQ(framesOf(slot, '(', 'D').size(), 1u) << slot;
    EXPECT_NE(cfgData.grid.savePending, 0u);
}

// An extender row keeps the stored ports of this matrix's own range and is
// marked where it did; its online bit follows its ports.
TEST_F(SwCfgBlockTest, ExtenderRowsKeepTheOwnPorts) {
    g_nFirstPort = 1;
    g_nLastPort = 48;
    cfgData.ext[5].flags = CFG_FLAG_USED;
    cfgData.ext[5].port = 3;
    CfgExtRecord in[3] = {};
    for (CfgExtRecord& e : in) e.flags = CFG_FLAG_USED;
    in[0].port = 7;     // row 5: the stored port 3 wins
    in[1].port = 12;    // row 6: nothing stored, the row's port stays
    EXPECT_EQ(run(rows('L', 5, 3, bytesOf(in))), kAck);
    EXPECT_EQ(uint32_t(cfgData.ext[5].port), 3u);
    EXPECT_EQ(uint32_t(cfgData.ext[5].flags), CFG_FLAG_USED | CFG_EXT_ONLINE | CFG_FLAG_GRID);
    EXPECT_EQ(uint32_t(cfgData.ext[6].port), 12u);
    EXPECT_EQ(uint32_t(cfgData.ext[6].flags), CFG_FLAG_USED | CFG_EXT_ONLINE);
    EXPECT_EQ(uint32_t(cfgData.ext[7].flags), CFG_FLAG_USED);   // on no port: off line
    for (int slot : boards) EXPECT_TRUE(boardHolds(slot, offsetof(CfgRecord, ext) + 5 * sizeof(CfgExtRecord), 3 * sizeof(CfgExtRecord)));
}

// While a board is pushed every table's block only marks its rows, the
// module holding record is stored and nothing else; the sweep after the
// push sends the marked rows.
TEST_F(SwCfgBlockTest, BlocksWhileABoardIsPushedAreMarkedAndSentByTheSweep) {
    CfgConRecord con{};
    con.flags = CFG_FLAG_USED;
    con.id = 3100;
    CfgExtRecord ext{};
    ext.flags = CFG_FLAG_USED;
    ext.id = 90000200;
    ModListEntry mod{};
    mod.status = 0x1;
    mod.kind = 0x201;
    CfgRemRecord rem{};
    rem.flags = CFG_FLAG_USED;
    rem.type = 3;
    CfgMatRecord mat{};
    mat.flags = CFG_FLAG_USED;
    mat.ports = 48;
    const struct {
        const char* name;
        Bytes frame;
        uint32_t (*mark)();
        uint32_t bit;
        size_t offset, size;   // on the boards, 0: the module list
        uint8_t request;
    } cases[] = {
        {"con", rows('J', 30, 1, bytesOf(con)), [] { return uint32_t(cfgData.con[30].flags); }, CFG_FLAG_IO, offsetof(CfgRecord, con) + 30 * sizeof(CfgConRecord), sizeof(CfgConRecord), 'J'},
        {"ext", rows('L', 200, 1, bytesOf(ext)), [] { return uint32_t(cfgData.ext[200].flags); }, CFG_FLAG_IO, offsetof(CfgRecord, ext) + 200 * sizeof(CfgExtRecord), sizeof(CfgExtRecord), 'L'},
        {"module", rows('P', 100, 1, bytesOf(mod)), [] { return modList[100].status; }, SW_MOD_CHANGED_IO, 0, 0, 'P'},
        {"remote", rows('q', 9, 1, bytesOf(rem)), [] { return uint32_t(cfgData.rem[9].flags); }, CFG_FLAG_IO, offsetof(CfgRecord, rem) + 9 * sizeof(CfgRemRecord), sizeof(CfgRemRecord), 'q'},
        {"matrix", rows('f', 5, 1, bytesOf(mat)), [] { return uint32_t(cfgData.mat[5].flags); }, CFG_FLAG_IO, offsetof(CfgRecord, mat) + 5 * sizeof(CfgMatRecord), sizeof(CfgMatRecord), 'f'},
    };
    swIOUpdatesLocked = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.frame), kAck);
        EXPECT_NE(c.mark() & c.bit, 0u);
        for (int slot : boards) EXPECT_TRUE(framesOf(slot, '(', c.request).empty());
    }
    ModListEntry held{};
    held.kind = 0x777;
    EXPECT_EQ(run(rows('P', -1, 1, bytesOf(held))), kAck);
    EXPECT_EQ(modTmpData.kind, 0x777u);
    for (int slot : boards) EXPECT_TRUE(framesOf(slot, '(', 'P').empty());

    swIOUpdatesLocked = 0;
    swUpdateData();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mark() & c.bit, 0u);
        for (int slot : boards) {
            EXPECT_FALSE(framesOf(slot, '(', c.request).empty()) << slot;
            if (c.size != 0) EXPECT_TRUE(boardHolds(slot, c.offset, c.size)) << slot;
        }
    }
}

}  // namespace
