// The start-up, download and status exchange of the two boards of a
// 576-port pair: the handlers' bounds and walks in this process, and two
// firmware instances linked by a relay.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <signal.h>
#include <vector>

#include "CfgFixture.h"
#include "MAIN.h"
#include "MOD.h"
#include "PLAT.h"
#include "SYNC.h"
#include "SyncPair.h"
#include "config/CFG.h"
#include "grid/GRID.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int CFG_END = static_cast<int>(offsetof(CfgRecord, grid));

void put16(Bytes& f, size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// ESC server request, the length field (absent for 3 bytes), zero payload.
Bytes frame(char server, char request, int length) {
    Bytes f(static_cast<size_t>(length), 0);
    f[0] = 0x1B;
    f[1] = static_cast<uint8_t>(server);
    f[2] = static_cast<uint8_t>(request);
    if (length > 3) put16(f, 3, static_cast<uint32_t>(length));
    return f;
}

// ')A': offset, n, and the given number of bytes (each 0x5A).
Bytes chunk(uint32_t offset, uint32_t n, int carried) {
    Bytes f = frame(')', 'A', 13 + carried);
    put32(f, 5, offset);
    put32(f, 9, n);
    for (int i = 0; i < carried; ++i) f[13 + static_cast<size_t>(i)] = 0x5A;
    return f;
}

Bytes modRows(int first, int n, int carried) {
    Bytes f = frame(')', 'O', 9 + 44 * carried);
    put16(f, 5, static_cast<uint32_t>(first));
    put16(f, 7, static_cast<uint32_t>(n));
    for (size_t i = 9; i < f.size(); ++i) f[i] = 0x5A;
    return f;
}

// One board of a pair in this process: the live record of a 576-port
// matrix, the board's half of the chassis, the partner state cleared, the
// clock frozen and the log captured.
struct SyncCase : ::testing::Test {
    TempRoot root;
    static BinRequestBuffer rb;
    uint32_t rowFlags[16] = {};
    void SetUp() override {
        // The rows as taskSYNC leaves them.
        for (int i = 0; i < 16; ++i) rowFlags[i] = syncBinList[i].flags;
        binEnableRequest(syncBinList, BIN_ALL, BIN_ALL);
        logCaptureStart();
        platClockSet((static_cast<int64_t>(1767225600) + 12 * 3600) * 1000000);
        platClockScale(1e-9);
        cfgFxFactory(&cfgData, 576);
        memset(modList, 0, sizeof(modList));
        memset(&cfgTemp, 0, sizeof(cfgTemp));
        cfgPointer = &cfgTemp;
        modPointer = modTemp;
        swSyncStatus = 0;
        syncEchoStatus = 0;
        syncConfigRequest = 0;
        syncActive = 0;
        std::lock_guard<std::mutex> lock(syncRequestMutex);
        syncRequestData.count = 0;
    }
    void TearDown() override {
        for (int i = 0; i < 16; ++i) syncBinList[i].flags = rowFlags[i];
        g_nMasterCpu = 0;
        g_nSlaveCpu = 0;
        g_nFirstModul = 1;
        g_nLastModul = 0;
        g_nFirstPort = 1;
        g_nLastPort = 0;
        swSyncStatus = 0;
        syncEchoStatus = 0;
        syncConfigRequest = 0;
        syncActive = 0;
        {
            std::lock_guard<std::mutex> lock(syncRequestMutex);
            syncRequestData.count = 0;
        }
        logCaptureStop();
        platClockScale(1.0);
    }
    static void beFirst() {
        g_nMasterCpu = 1;
        g_nFirstModul = 1;
        g_nLastModul = 36;
        g_nFirstPort = 1;
        g_nLastPort = 288;
    }
    static void beSecond() {
        g_nSlaveCpu = 1;
        g_nFirstModul = 37;
        g_nLastModul = 72;
        g_nFirstPort = 289;
        g_nLastPort = 576;
    }
    // Runs a frame through the handler; the answer.
    static Bytes run(BinHandler handler, const Bytes& f) {
        memset(&rb, 0, sizeof(rb));
        memcpy(rb.request.data, f.data(), f.size());
        rb.request.count = static_cast<int32_t>(f.size());
        handler(&rb);
        int n = rb.answer.count > 0 ? rb.answer.count : 0;
        return Bytes(rb.answer.data, rb.answer.data + n);
    }
};
BinRequestBuffer SyncCase::rb;

// ---------------------------------------------------------------------------
// Download bounds.
// ---------------------------------------------------------------------------
using SyncDownloadTest = SyncCase;

TEST_F(SyncDownloadTest, ConfigurationChunksAreStoredOnlyInsideTheRecordAndWhenWhole) {
    struct Case {
        const char* what;
        uint32_t offset, n;
        int carried;
        bool running;
        bool stored;
    };
    const Case cases[] = {
        {"a chunk inside the record", 104, 100, 100, true, true},
        {"the last chunk up to the run-time tail", CFG_END - 8, 8, 8, true, true},
        {"a chunk that reaches into the run-time tail", CFG_END - 4, 8, 8, true, false},
        {"an offset far past the record", 0xFFFFFFF0u, 16, 16, true, false},
        {"n larger than the bytes carried", 104, 200, 100, true, false},
        {"n smaller than the bytes carried", 104, 50, 100, true, false},
        {"no bytes", 104, 0, 0, true, false},
        {"no download running", 104, 100, 100, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memset(&cfgTemp, 0, sizeof(cfgTemp));
        swSyncStatus = c.running ? SYNC_GETCONFIG : 0;
        Bytes a = run(swBinRetSyncConfig, chunk(c.offset, c.n, c.carried));
        const uint8_t* t = reinterpret_cast<const uint8_t*>(&cfgTemp);
        bool stored = false;
        for (size_t i = 0; i < sizeof(cfgTemp) && !stored; ++i) stored = t[i] != 0;
        EXPECT_EQ(stored, c.stored);
        if (!c.stored) {
            EXPECT_TRUE(a.empty());
            continue;
        }
        if (c.offset + c.n >= static_cast<uint32_t>(CFG_END)) {
            // The end: ACK and the download is done.
            ASSERT_EQ(a, Bytes{0x06});
            EXPECT_EQ(swSyncStatus & SYNC_GETCONFIG, 0);
        } else {
            // The next chunk is asked for.
            ASSERT_EQ(a.size(), 13u);
            EXPECT_EQ(a[1], '(');
            EXPECT_EQ(a[2], 'A');
            EXPECT_EQ(get32(&a[5]), c.offset + c.n);
            EXPECT_EQ(get32(&a[9]), 8176u);
            EXPECT_NE(swSyncStatus & SYNC_GETCONFIG, 0);
        }
    }
    EXPECT_EQ(logCount("invalid chunk"), 6);
}

TEST_F(SyncDownloadTest, ModuleRowsAreStoredOnlyUpToRow254AndWhenTheyFillTheFrame) {
    struct Case {
        const char* what;
        int first, n, carried;
        bool stored;
        Bytes answer;
    };
    Bytes next186 = frame('(', 'O', 9);
    put16(next186, 5, 186);
    put16(next186, 7, 69);   // the rest up to row 254
    const Case cases[] = {
        {"the first 185 rows", 1, 185, 185, true, next186},
        {"the rows up to 254", 186, 69, 69, true, Bytes{0x06}},
        {"rows past 254", 250, 6, 6, false, {}},
        {"row 0 (this board's own)", 0, 5, 5, false, {}},
        {"fewer rows than n", 1, 10, 9, false, {}},
        {"more rows than n", 1, 10, 11, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memset(modTemp, 0, sizeof(ModListEntry) * MOD_LIST_SIZE);
        swSyncStatus = SYNC_GETMODULE;
        Bytes a = run(swBinRetSyncModule, modRows(c.first, c.n, c.carried));
        EXPECT_EQ(a, c.answer);
        bool stored = false;
        const uint8_t* t = reinterpret_cast<const uint8_t*>(modTemp);
        for (size_t i = 0; i < sizeof(ModListEntry) * MOD_LIST_SIZE && !stored; ++i) stored = t[i] != 0;
        EXPECT_EQ(stored, c.stored);
        if (c.stored) EXPECT_EQ(modTemp[c.first + c.n - 1].kind, 0x5A5A5A5Au);
    }
}

TEST_F(SyncDownloadTest, ServingSkipsZeroWordsSendsTheLastWordAndRefusesBadRequests) {
    auto ask = [](uint32_t offset, uint32_t want) {
        Bytes f = frame('(', 'A', 13);
        put32(f, 5, offset);
        put32(f, 9, want);
        return f;
    };
    // A full chunk from the start of the record.
    Bytes a = run(swBinGetSyncConfig, ask(0, 8176));
    ASSERT_EQ(a.size(), 13u + 8176u);
    EXPECT_EQ(get16(&a[3]), 13u + 8176u);
    EXPECT_EQ(get32(&a[5]), 0u);
    EXPECT_EQ(get32(&a[9]), 8176u);
    EXPECT_EQ(memcmp(&a[13], &cfgData, 8176), 0);
    EXPECT_EQ(syncConfigRequest.load(), 1);

    // Zeros up to the run-time tail: the last word alone.
    uint8_t* c = reinterpret_cast<uint8_t*>(&cfgData);
    memset(c + 700000, 0, CFG_END - 700000);
    a = run(swBinGetSyncConfig, ask(700000, 8176));
    ASSERT_EQ(a.size(), 17u);
    EXPECT_EQ(get32(&a[5]), static_cast<uint32_t>(CFG_END - 4));
    EXPECT_EQ(get32(&a[9]), 4u);
    // A smaller chunk is served as asked.
    a = run(swBinGetSyncConfig, ask(104, 10));
    ASSERT_EQ(a.size(), 23u);

    for (auto bad : {ask(CFG_END - 3, 8176), ask(0xFFFFFFFFu, 8176), ask(0, 0), ask(0, 8177)}) {
        a = run(swBinGetSyncConfig, bad);
        EXPECT_EQ(a, Bytes{0x15});
    }
}

// ---------------------------------------------------------------------------
// Status poll.
// ---------------------------------------------------------------------------
using SyncStatusTest = SyncCase;

TEST_F(SyncStatusTest, CollectionKeepsToTheRecordAreaAndSaysWhenModulesWait) {
    beSecond();
    // 14 CONs (13 fit with their tags: 4004 bytes), a macro key, two modules.
    for (int i = 0; i < 14; ++i) cfgData.con[i].flags = CFG_FLAG_USED | CFG_FLAG_GRID;
    cfgData.user[0].flags = CFG_FLAG_USED | CFG_FLAG_GRID;
    cfgData.fkey[5].key = 0x80000042u;
    for (int slot : {40, 41}) modList[slot].status = 0x3 | MOD_CHANGED_GRID;
    // Outside this board: not collected.
    cfgData.port[0].flags = CFG_PORT_AVAILABLE | CFG_FLAG_GRID;
    modList[2].status = 0x3 | MOD_CHANGED_GRID;

    Bytes a = run(swBinGetSyncStatus, frame('(', 'i', 3));
    ASSERT_GE(a.size(), 8u);
    EXPECT_LE(a.size(), 8u + 4080u);
    EXPECT_EQ(get16(&a[3]), a.size());
    EXPECT_EQ(a[5], 1);
    EXPECT_EQ(a[6], 1);   // the second module did not fit
    EXPECT_EQ(a[7], 0);
    // 13 CONs, the macro key, the first module: 13*308 + 12 + 48.
    EXPECT_EQ(a.size(), 8u + 13u * 308u + 12u + 48u);
    EXPECT_EQ(get32(&a[8]), (5u << 16) | 0u);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(uint32_t(cfgData.con[i].flags) & CFG_FLAG_GRID, 0u) << i;
    EXPECT_NE(uint32_t(cfgData.con[13].flags) & CFG_FLAG_GRID, 0u);
    EXPECT_NE(uint32_t(cfgData.user[0].flags) & CFG_FLAG_GRID, 0u);
    EXPECT_EQ(uint32_t(cfgData.fkey[5].key), 0x42u);
    EXPECT_EQ(modList[40].status, 0x3u);
    EXPECT_EQ(modList[41].status, 0x3u | MOD_CHANGED_GRID);
    // The records carry no mark.
    EXPECT_EQ(get32(&a[8 + 4 + 20]) & CFG_FLAG_GRID, 0u);

    // The next poll takes the rest and reaches the last slot.
    a = run(swBinGetSyncStatus, frame('(', 'i', 3));
    EXPECT_EQ(a[5], 1);
    EXPECT_EQ(a[6], 0);
    EXPECT_EQ(a.size(), 8u + 308u + 312u + 48u);
    EXPECT_NE(uint32_t(cfgData.port[0].flags) & CFG_FLAG_GRID, 0u);
    EXPECT_EQ(modList[2].status, 0x3u | MOD_CHANGED_GRID);

    // Nothing marked: no records, nothing waits.
    a = run(swBinGetSyncStatus, frame('(', 'i', 3));
    EXPECT_EQ(a, (Bytes{0x1B, ')', 'i', 8, 0, 0, 0, 0}));
}

TEST_F(SyncStatusTest, AnswerSaysWhenRequestsWaitAndAForwardedRequestIsDoneOnceFetched) {
    beSecond();
    const Bytes queued = frame('[', 'f', 9);
    {
        std::lock_guard<std::mutex> lock(syncRequestMutex);
        memcpy(syncRequestData.data, queued.data(), queued.size());
        syncRequestData.count = static_cast<int32_t>(queued.size());
    }
    swSyncStatus = SYNC_MASTERREQUEST;
    Bytes a = run(swBinGetSyncStatus, frame('(', 'i', 3));
    EXPECT_EQ(a[7], 1);
    EXPECT_NE(swSyncStatus & SYNC_MASTERREQUEST, 0);
    a = run(swBinGetSyncRequest, frame('(', 'j', 3));
    ASSERT_EQ(a.size(), 8u + queued.size());
    EXPECT_EQ(a[5], 1);
    EXPECT_EQ(Bytes(a.begin() + 8, a.end()), queued);
    a = run(swBinGetSyncStatus, frame('(', 'i', 3));
    EXPECT_EQ(a[7], 0);
    EXPECT_EQ(swSyncStatus & SYNC_MASTERREQUEST, 0);
    a = run(swBinGetSyncRequest, frame('(', 'j', 3));
    EXPECT_EQ(a, (Bytes{0x1B, ')', 'j', 8, 0, 0, 0, 0}));
}

// ')i' of the second board: tags and records.
Bytes statusAnswer(const std::vector<std::pair<uint32_t, Bytes>>& records, uint8_t more, uint8_t requests,
                   int cutBy = 0) {
    Bytes body;
    for (const auto& r : records) {
        Bytes tag(4, 0);
        put32(tag, 0, r.first);
        body.insert(body.end(), tag.begin(), tag.end());
        body.insert(body.end(), r.second.begin(), r.second.end());
    }
    body.resize(body.size() - static_cast<size_t>(cutBy));
    Bytes f = frame(')', 'i', 8 + static_cast<int>(body.size()));
    f[5] = records.empty() ? 0 : 1;
    f[6] = more;
    f[7] = requests;
    memcpy(&f[8], body.data(), body.size());
    return f;
}

TEST_F(SyncStatusTest, FirstBoardStoresRecordsInsideTheirTablesAndPollsOn) {
    beFirst();
    swSyncInitMaster();
    Bytes cpu(sizeof(CfgCpuRecord), 0);
    put32(cpu, 20, CFG_FLAG_USED);
    put32(cpu, 32, 1077);
    Bytes mod(sizeof(ModListEntry), 0);
    put32(mod, 0, 0x201);
    put32(mod, 8, 0x3);
    Bytes unknownType(8, 0x77);
    swSyncStatus = SYNC_GETSTATUS;
    Bytes a = run(swBinRetSyncStatus, statusAnswer({{(4u << 16) | 7u, cpu},
                                                    {(11u << 16) | 0u, {}},        // no such type: its tag only
                                                    {(4u << 16) | 512u, cpu},      // past the CPU table
                                                    {(10u << 16) | 40u, mod},
                                                    {(4u << 16) | 9u, cpu}},       // cut by the frame's end
                                                   1, 0, 10));
    EXPECT_EQ(uint32_t(cfgData.cpu[7].id), 1077u);
    EXPECT_EQ(modList[40].kind, 0x201u);
    EXPECT_EQ(uint32_t(cfgData.cpu[9].id), 0u);
    EXPECT_EQ(logCount("cut record"), 1);
    // Records followed and more wait: the next status poll.
    EXPECT_EQ(a, (Bytes{0x1B, '(', 'i'}));
    EXPECT_NE(swSyncStatus & SYNC_GETSTATUS, 0);
    EXPECT_EQ(syncEchoStatus.load(), 0);

    // Requests wait: the request poll.
    a = run(swBinRetSyncStatus, statusAnswer({}, 0, 1));
    EXPECT_EQ(a, (Bytes{0x1B, '(', 'j'}));
    EXPECT_EQ(swSyncStatus & SYNC_GETSTATUS, 0);
    EXPECT_NE(swSyncStatus & SYNC_GETREQUEST, 0);
    // Nothing more: no answer.
    swSyncStatus = SYNC_GETSTATUS;
    a = run(swBinRetSyncStatus, statusAnswer({}, 0, 0));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(swSyncStatus.load(), 0);
}

// ')j' of the second board, its frames run on the first: here ')A' chunks of
// a running download, so that each frame run leaves its bytes.
TEST_F(SyncStatusTest, RequestWalkTakesEachFrameByItsRowAndEndsAtABadOne) {
    beFirst();
    swSyncInitMaster();
    auto walk = [](const std::vector<Bytes>& frames, int cutBy = 0) {
        Bytes f = frame(')', 'j', 8);
        f[5] = 1;
        for (const Bytes& x : frames) f.insert(f.end(), x.begin(), x.end());
        f.resize(f.size() - static_cast<size_t>(cutBy));
        put16(f, 3, static_cast<uint32_t>(f.size()));
        return f;
    };
    Bytes zeroLength = chunk(2000, 4, 4);
    put16(zeroLength, 3, 0);
    Bytes pastRow = chunk(2000, 4, 4);
    put16(pastRow, 3, 8190);
    Bytes pastEnd = chunk(2000, 4, 4);
    put16(pastEnd, 3, 35);   // itself and the chunk after it are 34 bytes
    Bytes unknown = frame('(', '~', 5);
    struct Case {
        const char* what;
        Bytes frame;
        int cutBy;
        const char* log;
    };
    const Case cases[] = {
        {"a length of 0", zeroLength, 0, "invalid length"},
        {"a length past the row's maximum", pastRow, 0, "invalid length"},
        {"a length past the bytes left", pastEnd, 0, "invalid length"},
        {"a request no table has", unknown, 0, "ESC ( ~ unknown"},
        {"a stray byte", Bytes{0x41, 0x42, 0x43}, 0, "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logCaptureStart();
        memset(&cfgTemp, 0, sizeof(cfgTemp));
        swSyncStatus = SYNC_GETREQUEST | SYNC_GETCONFIG;
        Bytes a = run(swBinRetSyncRequest, walk({chunk(1000, 4, 4), frame('(', 'S', 3), c.frame, chunk(3000, 4, 4)},
                                                c.cutBy));
        const uint8_t* t = reinterpret_cast<const uint8_t*>(&cfgTemp);
        EXPECT_EQ(t[1000], 0x5A);   // before the bad frame: run
        EXPECT_EQ(t[2000], 0);
        EXPECT_EQ(t[3000], 0);      // after it: the walk has ended
        EXPECT_EQ(logCount(c.log), 1);
        // Then the status poll again.
        EXPECT_EQ(a, (Bytes{0x1B, '(', 'i'}));
        EXPECT_EQ(swSyncStatus & SYNC_GETREQUEST, 0);
    }
}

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
