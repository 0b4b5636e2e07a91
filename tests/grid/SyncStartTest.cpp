// The start-up, download and status exchange of the two boards of a
// 576-port pair: the handlers' bounds and walks in this process, and two
// firmware instances linked by a relay.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <signal.h>
#include <vector>

#include "CfgFixture.h"
#include "ChassisBench.h"
#include "BOARD.h"
#include "PIO.h"
#include "LAN.h"
#include "TSK.h"
#include "UART.h"
#include "MAIN.h"
#include "MOD.h"
#include "PLAT.h"
#include "SYNC.h"
#include "SyncPair.h"
#include "SYS.h"
#include "net/LanPeer.h"
#include <chrono>
#include <functional>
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
    if (!body.empty()) memcpy(&f[8], body.data(), body.size());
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
// Presence watch, on the simulated board logic's partner line.
// ---------------------------------------------------------------------------
struct SyncPresenceTest : ::testing::Test {
    ChassisBench bench;
    uint32_t lanFlags[256] = {};
    uint32_t uartFlags[256] = {};
    int32_t switchReady = 0;
    int32_t switchValue = 0;
    void SetUp() override {
        bench.start("matrix 576\npartner-active on\n");
        switchValue = nSwitchValue;
        nSwitchValue = 0;
        for (int i = 0; i < 256 && lanBinList[i].server != 0; ++i) lanFlags[i] = lanBinList[i].flags;
        for (int i = 0; i < 256 && uartBinList[i].server != 0; ++i) uartFlags[i] = uartBinList[i].flags;
        switchReady = taskData[TASK_SWITCH].ready;
        platClockSet((static_cast<int64_t>(1767225600) + 12 * 3600) * 1000000);
        platClockScale(1e-9);
        cfgFxFactory(&cfgData, 576);
        cfgData.sys.traceMask = 0xFE;
        memset(modList, 0, sizeof(modList));
        syncActive = 0;
        syncConfigRequest = 0;
        swSyncStatus = 0;
    }
    void TearDown() override {
        for (int i = 0; i < 256 && lanBinList[i].server != 0; ++i) lanBinList[i].flags = lanFlags[i];
        for (int i = 0; i < 256 && uartBinList[i].server != 0; ++i) uartBinList[i].flags = uartFlags[i];
        taskData[TASK_SWITCH].ready = switchReady;
        nSwitchValue = switchValue;
        g_nMasterCpu = 0;
        g_nSlaveCpu = 0;
        g_nFirstModul = 1;
        g_nLastModul = 0;
        syncActive = 0;
        swSyncStatus = 0;
        swSyncRemoveTime = 0;
        memset(modList, 0, sizeof(modList));
        {
            std::lock_guard<std::mutex> lock(syncRequestMutex);
            syncRequestData.count = 0;
        }
        platClockScale(1.0);
    }
    static void partner(bool active) { simBoardSetIn(1u << 11, active ? 0 : 1u << 11); }
    // The watch starts from a partner not seen, as at power-on.
    static void startWatch() {
        partner(false);
        swSyncUpdate(1);
        ChassisBench::clearLog();
        partner(true);
    }
    static bool enabled(BinListEntry* table, char server, char request) {
        BinListEntry* row = binGetServer(table, static_cast<uint8_t>(server), static_cast<uint8_t>(request));
        return row != nullptr && (row->flags & BIN_ENABLED) != 0;
    }
};

TEST_F(SyncPresenceTest, SecondBoardWithoutTheFirstKeepsOnlyTheReadOnlyRowsAndDropsItsModules) {
    g_nSlaveCpu = 1;
    g_nFirstModul = 37;
    g_nLastModul = 72;
    startWatch();
    // As after the start-up download.
    syncActive = 1;
    for (int slot : {1, 2, 37}) modList[slot].status = 0x3;
    swSyncUpdate(1);
    EXPECT_EQ(bench.count("swSyncUpdate(): CPU#1 is active"), 1);
    EXPECT_TRUE(enabled(lanBinList, '(', 'E'));
    EXPECT_TRUE(enabled(uartBinList, '[', 'P'));
    EXPECT_EQ(taskData[TASK_SWITCH].ready.load(), -1);
    EXPECT_EQ(uint32_t(cfgData.sys.flags) & 0xC00000u, 0xC00000u);

    partner(false);
    swSyncUpdate(1);
    EXPECT_EQ(bench.count("swSyncUpdate(): CPU#1 is missing"), 1);
    EXPECT_EQ(uint32_t(cfgData.sys.flags) & 0xC00000u, 0x800000u);
    EXPECT_EQ(taskData[TASK_SWITCH].ready.load(), 0);
    EXPECT_EQ(syncActive.load(), 0);
    // The read-only set, and nothing else.
    for (const char* r : {"{G", "(a", "<B", "<C", "<D", "<J", "<L", "<M", "(S", "[z", "<O", "<H", "(o", "<A", "(b",
                          "(A", "(O", "(C", "*U", "[R"})
        EXPECT_TRUE(enabled(lanBinList, r[0], r[1])) << r;
    int on = 0;
    for (int i = 0; lanBinList[i].server != 0; ++i) on += (lanBinList[i].flags & BIN_ENABLED) != 0;
    EXPECT_EQ(on, 20);
    for (int i = 0; uartBinList[i].server != 0; ++i) EXPECT_EQ(uartBinList[i].flags & BIN_ENABLED, 0u) << i;
    // The first board's modules are gone, its own stays.
    EXPECT_EQ(modList[1].status, 0u);
    EXPECT_EQ(modList[2].status, 0u);
    EXPECT_EQ(modList[37].status, 0x3u);
}

TEST_F(SyncPresenceTest, FirstBoardRemovesAGoneSecondsModulesOnTheClockNotPerCall) {
    g_nMasterCpu = 1;
    g_nFirstModul = 1;
    g_nLastModul = 36;
    cfgData.grid.own.lastModul = 72;
    cfgData.sys.options = uint32_t(cfgData.sys.options) | 0x800;
    for (int slot : {37, 38, 40}) modList[slot].status = 0x3 | MOD_CHANGED_GRID;
    modList[39].status = MOD_CHANGED_GRID;   // only the mark: no module
    startWatch();
    swSyncUpdate(1);
    EXPECT_NE(swSyncStatus & SYNC_GETSTATUS, 0);   // the status poll is queued
    partner(false);
    swSyncUpdate(1);
    EXPECT_EQ(bench.count("swSyncUpdate(): CPU#2 is missing"), 1);
    auto removed = [] { return ChassisBench::count("swHandleRemoveModul(): removing SLOT="); };
    // Nothing in the first 10 s, however often the switching task passes.
    for (int i = 0; i < 1000; ++i) swSyncUpdate(1);
    platClockAdvance(9900 * 1000);
    for (int i = 0; i < 1000; ++i) swSyncUpdate(1);
    EXPECT_EQ(removed(), 0);
    platClockAdvance(200 * 1000);
    swSyncUpdate(1);
    EXPECT_EQ(removed(), 1);
    EXPECT_EQ(bench.count("removing SLOT=37"), 1);
    // The next one 10 s later on the clock, not after a number of calls.
    for (int i = 0; i < 1000; ++i) swSyncUpdate(1);
    EXPECT_EQ(removed(), 1);
    EXPECT_GT(swSyncRemoveDelay.load(), 9000);
    platClockAdvance(10100 * 1000);
    swSyncUpdate(1);
    EXPECT_EQ(bench.count("removing SLOT=38"), 1);
    platClockAdvance(10100 * 1000);
    swSyncUpdate(1);
    EXPECT_EQ(bench.count("removing SLOT=40"), 1);
    EXPECT_EQ(removed(), 3);
    // None left: the removal is done.
    platClockAdvance(10100 * 1000);
    swSyncUpdate(1);
    EXPECT_EQ(swSyncRemoveTime.load(), 0);
    EXPECT_EQ(modList[39].status, MOD_CHANGED_GRID);
}

// ---------------------------------------------------------------------------
// Two instances.
// ---------------------------------------------------------------------------
// Every level logged (the chunk lines are level 0), with the options given.
std::function<void(int, CfgRecord*)> pairConfig(uint32_t options = 0) {
    return [options](int, CfgRecord* r) {
        r->sys.traceMask = 0xFF;
        r->sys.options = uint32_t(r->sys.options) | options;
    };
}

// The record frame of a read ('(E' ports, '(O' modules): first, count.
Bytes readFrame(char request, int first, int count) {
    Bytes f = frame('(', request, 9);
    put16(f, 5, static_cast<uint32_t>(first));
    put16(f, 7, static_cast<uint32_t>(count));
    return f;
}

class SyncPairTest : public ::testing::Test {
protected:
    SyncPair pair;
    void TearDown() override { pair.down(); }
    // One request on a board's API: its answer (empty when none came).
    Bytes ask(SyncPair::Side side, const Bytes& f) {
        LanClient c;
        if (!c.connect(pair.apiPort(side))) return {};
        if (!c.send(f)) return {};
        return c.answer(5000);
    }
    // The status words of module rows first..first+count-1 as a board's API
    // answers them.
    std::vector<uint32_t> moduleStatus(SyncPair::Side side, int first, int count) {
        Bytes a = ask(side, readFrame('O', first, count));
        std::vector<uint32_t> status;
        for (int i = 0; i < count && a.size() >= 9 + 44 * static_cast<size_t>(i + 1); ++i)
            status.push_back(get32(&a[9 + 44 * static_cast<size_t>(i) + 8]));
        return status;
    }
    uint32_t outWord(SyncPair::Side side) {
        std::string st = pair.fw[side].control("state");
        size_t at = st.find("out: 0x");
        return at == std::string::npos ? 0xFFFFFFFFu : static_cast<uint32_t>(strtoul(st.c_str() + at + 7, nullptr, 16));
    }
    void upAndActive(const SyncPairOptions& o) {
        ASSERT_TRUE(pair.up(o)) << pair.why;
        ASSERT_TRUE(pair.startBoth());
        ASSERT_TRUE(pair.second().waitFor("swSyncInitSlave(): CPU #2 is active", 60000)) << pair.outputs();
        ASSERT_TRUE(pair.first().waitFor("swSyncUpdate(): CPU#2 is active", 20000)) << pair.outputs();
        ASSERT_TRUE(pair.first().waitFor("lanApiStart(): API=", 20000)) << pair.outputs();
        ASSERT_TRUE(pair.second().waitFor("lanApiStart(): API=", 20000)) << pair.outputs();
        // The second board's switching task runs its loop.
        ASSERT_TRUE(pair.second().waitFor("taskSWITCH: ready", 20000)) << pair.outputs();
    }
};

TEST_F(SyncPairTest, SecondBoardDownloadsTheFirstsConfigurationAndBecomesActive) {
    SyncPairOptions o;
    o.edit = pairConfig();
    upAndActive(o);
    std::string out = pair.second().output();
    // From offset 104 on (the header is its own), modules 185 rows at a time.
    size_t first = out.find("swBinRetSyncConfig(): OFS=");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.compare(first, 30, "swBinRetSyncConfig(): OFS=104 "), 0) << out.substr(first, 60);
    EXPECT_NE(out.find("swBinRetSyncModule(): ROW=1 CNT=185"), std::string::npos) << out;
    EXPECT_NE(out.find("swBinRetSyncModule(): ROW=186 CNT=69"), std::string::npos) << out;
    EXPECT_EQ(countOf(out, "swSyncInitSlave(): requesting configuration"), 1) << out;
    // Its not-ready output is off, and the first board's too.
    EXPECT_TRUE(waitUntil([&] { return (outWord(SyncPair::SECOND) & 0x400) == 0; }, 5000));
    EXPECT_EQ(outWord(SyncPair::FIRST) & 0x400, 0u);
}

TEST_F(SyncPairTest, PortChangeOnTheSecondBoardReachesTheFirstByTheStatusPoll) {
    SyncPairOptions o;
    o.edit = pairConfig();
    o.secondChassis = "board 37\nboard 38\n";
    upAndActive(o);
    // Port 305, the first of slot 39, as a board's API reports it.
    auto portFlags = [&](SyncPair::Side side) {
        Bytes a = ask(side, readFrame('E', 304, 1));
        return a.size() >= 29 ? get32(&a[9 + 8]) : 0xFFFFFFFFu;
    };
    ASSERT_EQ(portFlags(SyncPair::SECOND), 0u);
    ASSERT_EQ(portFlags(SyncPair::FIRST), 0u);
    // A board inserted in slot 39 of the second board: its port records
    // change there, then on the first board.
    ASSERT_NE(pair.second().control("board insert 39"), "");
    ASSERT_TRUE(waitUntil([&] { uint32_t f = portFlags(SyncPair::SECOND); return f != 0 && f != 0xFFFFFFFFu; }, 20000))
        << pair.outputs();
    EXPECT_TRUE(waitUntil([&] { return portFlags(SyncPair::FIRST) == portFlags(SyncPair::SECOND); }, 20000))
        << portFlags(SyncPair::FIRST) << " " << portFlags(SyncPair::SECOND) << pair.outputs();
}

TEST_F(SyncPairTest, SecondBoardWithoutTheFirstIsNotReadyAndDropsTheFirstsModules) {
    SyncPairOptions o;
    o.edit = pairConfig();
    o.secondChassis = "board 37\n";
    upAndActive(o);
    // A client of the second board.
    LanClient c;
    ASSERT_TRUE(c.connect(pair.apiPort(SyncPair::SECOND)));
    pair.kill(SyncPair::FIRST);
    ASSERT_TRUE(pair.second().waitFor("swSyncUpdate(): CPU#1 is missing", 20000)) << pair.second().output();
    // The first board's modules are dropped.
    EXPECT_TRUE(pair.second().waitFor("swHandleRemoveModul(): removing SLOT=2", 10000)) << pair.second().output();
    EXPECT_EQ(countOf(pair.second().output(), "swHandleRemoveModul(): removing SLOT=1\n"), 1);
    // Its switching task is not ready: the API lets its clients go and takes
    // no new ones; the board itself runs on.
    EXPECT_TRUE(c.closedWithin(10000));
    // No new ones: the listener is closed and a client trying the port is
    // taken by no socket of the board. (Whether the connect itself fails is
    // not the board's to say: the port is free again, and another test of a
    // parallel run may listen on it.)
    EXPECT_TRUE(pair.second().waitFor("lanApiStop(): API closed", 10000)) << pair.second().output();
    const int accepted = countOf(pair.second().output(), "lanApiAccept(): ");
    LanClient late;
    late.connect(pair.apiPort(SyncPair::SECOND), 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(countOf(pair.second().output(), "lanApiAccept(): "), accepted) << pair.second().output();
    EXPECT_TRUE(pair.second().running());
}

TEST_F(SyncPairTest, FirstBoardBackIsRefreshedFrom) {
    SyncPairOptions o;
    o.edit = pairConfig();
    o.secondChassis = "board 37\n";
    upAndActive(o);
    pair.kill(SyncPair::FIRST);
    ASSERT_TRUE(pair.second().waitFor("swSyncUpdate(): CPU#1 is missing", 20000)) << pair.second().control("state");
    ASSERT_TRUE(pair.start(SyncPair::FIRST));
    ASSERT_TRUE(pair.second().waitFor("swSyncRefreshData(): ... refresh done", 60000)) << pair.outputs();
    EXPECT_TRUE(waitUntil([&] { return countOf(pair.second().output(), "swSyncInitSlave(): CPU #2 is active") == 2; },
                          20000)) << pair.outputs();
    EXPECT_EQ(countOf(pair.second().output(), "restarting with CPU #1 configuration"), 0);
    EXPECT_TRUE(waitUntil([&] { return (outWord(SyncPair::SECOND) & 0x400) == 0; }, 5000));
}

TEST_F(SyncPairTest, SecondBoardWithOtherSettingsSavesTheFirstsAndRestartsOnce) {
    SyncPairOptions o;
    o.edit = [](int side, CfgRecord* r) {
        pairConfig()(side, r);
        if (side == SyncPair::SECOND) memcpy(r->sys.name, "OTHER", 6);
    };
    o.secondChassis = "board 37\n";
    ASSERT_TRUE(pair.up(o)) << pair.why;
    ASSERT_TRUE(pair.startBoth());
    ASSERT_TRUE(pair.second().waitFor("swSyncInitSlave(): restarting with CPU #1 configuration", 60000)) << pair.outputs();
    // It comes up again with the first board's settings, and stays.
    ASSERT_TRUE(waitUntil([&] {
        std::string out = pair.second().output();
        size_t restart = out.rfind("restarting with CPU #1");
        return out.find("swSyncInitSlave(): CPU #2 is active", restart) != std::string::npos;
    }, 60000)) << pair.outputs();
    ASSERT_TRUE(pair.first().waitFor("swSyncUpdate(): CPU#2 is active", 20000)) << pair.outputs();
    sleep(2);
    EXPECT_EQ(countOf(pair.second().output(), "restarting with CPU #1 configuration"), 1) << pair.outputs();
}

TEST_F(SyncPairTest, FirstBoardRemovesAGoneSecondsModulesOneAtATimeOnlyWithTheOption) {
    for (bool option : {true, false}) {
        SCOPED_TRACE(option ? "with 0x800" : "without");
        SyncPair p;
        SyncPairOptions o;
        o.edit = pairConfig(option ? 0x800 : 0);
        o.secondChassis = "board 37\nboard 38\n";
        ASSERT_TRUE(p.up(o)) << p.why;
        ASSERT_TRUE(p.startBoth());
        ASSERT_TRUE(p.first().waitFor("swSyncUpdate(): CPU#2 is active", 60000)) << p.outputs();
        // The second board's modules reach the first by the status poll.
        auto rows = [&] {
            LanClient c;
            Bytes a;
            if (c.connect(p.apiPort(SyncPair::FIRST)) && c.send(readFrame('O', 37, 2))) a = c.answer(5000);
            std::vector<uint32_t> st;
            for (int i = 0; i < 2 && a.size() >= 9 + 44 * static_cast<size_t>(i + 1); ++i)
                st.push_back(get32(&a[9 + 44 * static_cast<size_t>(i) + 8]) & ~0x10000000u);
            return st;
        };
        ASSERT_TRUE(waitUntil([&] { auto r = rows(); return r.size() == 2 && r[0] != 0 && r[1] != 0; }, 20000))
            << p.outputs();
        p.kill(SyncPair::SECOND);
        auto gone = std::chrono::steady_clock::now();
        ASSERT_TRUE(p.first().waitFor("swSyncUpdate(): CPU#2 is missing", 20000)) << p.first().output();
        if (!option) {
            // 30 s on the scaled clock: they stay.
            sleep(3);
            EXPECT_EQ(countOf(p.first().output(), "swHandleRemoveModul(): removing SLOT="), 0);
            auto r = rows();
            ASSERT_EQ(r.size(), 2u);
            EXPECT_NE(r[0], 0u);
            EXPECT_NE(r[1], 0u);
            continue;
        }
        ASSERT_TRUE(p.first().waitFor("swHandleRemoveModul(): removing SLOT=37", 20000)) << p.first().output();
        auto firstRemoval = std::chrono::steady_clock::now();
        EXPECT_EQ(countOf(p.first().output(), "swHandleRemoveModul(): removing SLOT=38"), 0);
        ASSERT_TRUE(p.first().waitFor("swHandleRemoveModul(): removing SLOT=38", 20000)) << p.first().output();
        auto secondRemoval = std::chrono::steady_clock::now();
        // 10 s each on the clock scaled by 10: at least about a second real.
        using ms = std::chrono::milliseconds;
        EXPECT_GE(std::chrono::duration_cast<ms>(firstRemoval - gone).count(), 900);
        EXPECT_GE(std::chrono::duration_cast<ms>(secondRemoval - firstRemoval).count(), 900);
        EXPECT_TRUE(waitUntil([&] { return rows() == std::vector<uint32_t>{0, 0}; }, 5000));
    }
}

}  // namespace
