// The second board's requests to the first board and the partner link's
// handlers that carry them out, in the test's process: a 48-port chassis
// whose partner line reads active, frames run through syncBinList as the link
// hands them over, and the first board played by a thread that takes what is
// queued for it and hands its answer back over the partner pipe.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BIN.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "ECHO.h"
#include "LOG.h"
#include "MAIN.h"
#include "PIO.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SWITCH.h"
#include "SYNC.h"
#include "../../sim/BOARD.h"
#include "SyncPair.h"
#include "net/LanPeer.h"
#include "switch/SwConnectFixture.h"
#include "TSK.h"
#include "TestSupport.h"
#include "UTIL.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kPairChassis =
    "matrix 48\n"
    "roles 00\n"
    "loopback off\n"
    "front-switch off\n"
    "partner-active on\n"
    "board 1\n"
    "board 2\n"
    "board 3\n";

const Bytes kAck{BIN_ACK}, kNak{BIN_NAK};

void put16(Bytes& f, size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A frame of the length with its head filled in.
Bytes frame(uint8_t server, uint8_t request, size_t length) {
    Bytes f(length, 0);
    f[0] = BIN_ESC;
    f[1] = server;
    f[2] = request;
    put16(f, 3, static_cast<uint32_t>(length));
    return f;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    size_t n = 0;
    for (const Bytes& p : parts) n += p.size();
    Bytes out(n);
    size_t at = 0;
    for (const Bytes& p : parts) {
        if (!p.empty()) memcpy(out.data() + at, p.data(), p.size());
        at += p.size();
    }
    return out;
}

// '(k' carrying the frames.
Bytes echoBatch(const Bytes& frames) {
    Bytes f = frame('(', 'k', 5 + frames.size());
    if (!frames.empty()) memcpy(f.data() + 5, frames.data(), frames.size());
    return f;
}

// '(H' with the one CPU record of row (1-based) renamed.
Bytes cpuFrame(int row, const char* name) {
    Bytes f = frame('(', 'H', 9 + sizeof(CfgCpuRecord));
    put16(f, 5, static_cast<uint32_t>(row - 1));
    put16(f, 7, 1);
    CfgCpuRecord r = cfgData.cpu[row - 1];
    memset(r.name, 0, sizeof(r.name));
    memcpy(r.name, name, strlen(name));
    memcpy(f.data() + 9, &r, sizeof(r));
    return f;
}

std::string cpuName(int row) {
    const uint8_t* n = cfgData.cpu[row - 1].name;
    return std::string(reinterpret_cast<const char*>(n), strnlen(reinterpret_cast<const char*>(n), CFG_NAME_LEN));
}

// '(n' for the port index with the EXT index and an extender record.
Bytes extFrame(int portIndex, uint32_t ext, uint32_t id, uint32_t type) {
    Bytes f = frame('(', 'n', 109);
    put32(f, 5, static_cast<uint32_t>(portIndex));
    put32(f, 9, ext);
    CfgExtRecord r{};
    r.id = id;
    r.type = type;
    r.flags = CFG_FLAG_USED;
    memcpy(f.data() + 13, &r, sizeof(r));
    return f;
}

class SyncRequestTest : public SwConnectFixture {
protected:
    SyncRequestTest() : SwConnectFixture(kPairChassis) {}

    int a = 0, b = 0, x = 0, y = 0;
    BinRequestBuffer rb{};
    std::thread partner;

    void SetUp() override {
        SwConnectFixture::SetUp();
        if (HasFatalFailure()) return;
        a = cfgFxCpu(&cfgData, {1});
        b = cfgFxCpu(&cfgData, {2});
        x = cfgFxCon(&cfgData, {9});
        y = cfgFxCon(&cfgData, {10});
        for (PipeDescriptor* pd : {&pdSyncRequest, &pdSyncReturn}) {
            pipeInit(pd, nullptr);
            pipeOpen(pd);
        }
        binEnableRequest(syncBinList, BIN_ALL, BIN_ALL);
        clearQueues();
        swSyncStatus = 0;
        g_nRestart = 0;
        nSwitchValue = 0;
        // This board ready on the partner link.
        pioOutOff(PIO_OUT_MS_READY);
        ASSERT_NE(pioMSActive(), 0u);
    }
    void TearDown() override {
        if (partner.joinable()) partner.join();
        g_nMasterCpu = g_nSlaveCpu = 0;
        swSyncStatus = 0;
        syncEchoStatus = 0;
        clearQueues();
        binDisableRequest(syncBinList, BIN_ALL, BIN_ALL);
        for (PipeDescriptor* pd : {&pdSyncRequest, &pdSyncReturn}) pipeClose(pd);
        platClockScale(1.0);
        SwConnectFixture::TearDown();
    }

    static void clearQueues() {
        {
            std::lock_guard<std::mutex> lock(syncRequestMutex);
            syncRequestData.count = 0;
            syncRequestData.pos = 0;
        }
        std::lock_guard<std::mutex> lock(syncEchoMutex);
        for (ComData& d : syncEchoData) d.count = d.pos = 0;
        syncEchoWrite = syncEchoRead = syncEchoCount = 0;
    }
    static Bytes queued() {
        std::lock_guard<std::mutex> lock(syncRequestMutex);
        return Bytes(syncRequestData.data, syncRequestData.data + syncRequestData.count);
    }
    static Bytes echoed() {
        std::lock_guard<std::mutex> lock(syncEchoMutex);
        const ComData& d = syncEchoData[syncEchoWrite];
        return Bytes(d.data, d.data + d.count);
    }

    // Runs a frame as the link hands it to the switching task (through the
    // given table); the answer block's bytes.
    Bytes run(const Bytes& f, BinListEntry* table = syncBinList) {
        memset(&rb, 0, sizeof(rb));
        memcpy(rb.request.data, f.data(), f.size());
        rb.request.count = static_cast<int32_t>(f.size());
        swDoRequest(table, &rb);
        if (rb.answer.count <= 0) return {};
        return Bytes(rb.answer.data, rb.answer.data + rb.answer.count);
    }

    // The first board in a thread: once a frame with this server and request
    // is queued it takes the request buffer (as its fetch does), lets
    // delayMs pass on the clock, and hands the frame that answer builds from
    // the queued one to the switching task over the partner pipe (none for
    // an empty one).
    void firstBoard(uint8_t server, uint8_t request, std::function<Bytes(const Bytes&)> answer, int delayMs = 0) {
        partner = std::thread([=] {
            Bytes taken;
            bool seen = waitUntil([&] {
                std::lock_guard<std::mutex> lock(syncRequestMutex);
                const ComData& d = syncRequestData;
                if (d.count < 3 || d.data[1] != server || d.data[2] != request) return false;
                taken.assign(d.data, d.data + d.count);
                syncRequestData.count = 0;
                return true;
            });
            if (!seen) return;
            if (delayMs > 0) sleepMS(delayMs);
            Bytes f = answer(taken);
            if (f.empty()) return;
            static BinRequestBuffer buffer;
            memset(&buffer, 0, sizeof(buffer));
            memcpy(buffer.request.data, f.data(), f.size());
            buffer.request.count = static_cast<int32_t>(f.size());
            pipeRequest(&pdSyncRequest, &buffer, 9100, -1);
        });
    }

    // The answer ')v' to a queued '(v' carrying the answer bytes.
    static Bytes answerOf(const Bytes& queuedRun, const Bytes& answer) {
        Bytes f = frame(')', 'v', 11 + answer.size());
        memcpy(f.data() + 5, queuedRun.data() + 5, 4);
        put16(f, 9, static_cast<uint32_t>(answer.size()));
        if (!answer.empty()) memcpy(f.data() + 11, answer.data(), answer.size());
        return f;
    }

    Bytes setCpuCon(int cpu, int con) {
        return swTestFrame('[', 'P', {static_cast<int>(cpuId(cpu)), static_cast<int>(conId(con))});
    }
};

// --- the first board's echo batch on the second board -----------------------

// The frames of a batch run one after another; a frame that is not whole or
// not known ends the batch there: the frames before it are applied, none
// after it.
TEST_F(SyncRequestTest, EchoBatchEndsAtTheFirstBadFrame) {
    g_nSlaveCpu = 1;
    Bytes headerOnly = frame('(', 'H', 5);
    Bytes zero = frame('(', 'H', 9);
    put16(zero, 3, 0);
    Bytes overRow = frame('(', 'H', 9);
    put16(overRow, 3, 8122);
    Bytes overBatch = frame('(', 'H', 9);
    put16(overBatch, 3, 400);
    struct Case {
        const char* name;
        Bytes bad;
        bool more;   // the next good frame follows the bad one
        const char* log;
    } cases[] = {
        {"unknown server", {BIN_ESC, '#', 'x', 5, 0}, true, "swBinSetSyncEcho(): ESC # x unknown"},
        {"unknown request", {BIN_ESC, '(', '~', 5, 0}, true, "swBinSetSyncEcho(): ESC ( ~ unknown"},
        {"length 0", zero, true, "swBinSetSyncEcho(): ESC ( H length 0 invalid"},
        {"past its row", overRow, true, "swBinSetSyncEcho(): ESC ( H length 8122 invalid"},
        {"past the batch", overBatch, false, "swBinSetSyncEcho(): ESC ( H length 400 invalid"},
        {"no frame", {'A', 'B', 'C'}, true, "swBinSetSyncEcho(): no frame at"},
        {"cut head", {BIN_ESC, '('}, false, "swBinSetSyncEcho(): no frame at"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        std::string one = "ONE_" + std::to_string(round), two = "TWO_" + std::to_string(round++);
        Bytes frames = concat({cpuFrame(a, one.c_str()), c.bad});
        if (c.more) frames = concat({frames, cpuFrame(b, two.c_str())});
        EXPECT_EQ(run(echoBatch(frames)), Bytes{});
        EXPECT_EQ(cpuName(a), one);
        EXPECT_NE(cpuName(b), two);
        EXPECT_TRUE(log->contains(c.log));
        EXPECT_EQ(syncEchoStatus.load(), 0);
    }
    // A whole batch runs every frame; frames of length 3 take 3 bytes.
    log->clear();
    Bytes poll{BIN_ESC, '(', 'j'};
    run(echoBatch(concat({cpuFrame(a, "LAST_A"), headerOnly, poll, cpuFrame(b, "LAST_B")})));
    EXPECT_EQ(cpuName(a), "LAST_A");
    EXPECT_EQ(cpuName(b), "LAST_B");
    EXPECT_FALSE(log->contains("swBinSetSyncEcho(): "));
    // A batch inside a batch is not walked (it would run from the buffer
    // its own frames are copied into); the frames around it are applied.
    log->clear();
    Bytes nested = echoBatch(concat({cpuFrame(a, "INNER_A")}));
    run(echoBatch(concat({cpuFrame(b, "OUTER_B"), nested, cpuFrame(a, "OUTER_A")})));
    EXPECT_EQ(cpuName(b), "OUTER_B");
    EXPECT_EQ(cpuName(a), "OUTER_A");
    EXPECT_TRUE(log->contains("swBinSetSyncEcho(): nested batch"));
    EXPECT_EQ(syncEchoStatus.load(), 0);
}

// --- new extenders ------------------------------------------------------------

// A port index outside the port table is refused on either board: nothing is
// stored or queued.
TEST_F(SyncRequestTest, ExtenderFrameWithABadPortIsRefused) {
    Bytes shortFrame = extFrame(3, 0, 5000, CFG_FX_CPU_TYPE);
    shortFrame.resize(60);
    put16(shortFrame, 3, 60);
    const CfgRecord before = cfgData;
    for (int board : {1, 2}) {
        g_nMasterCpu = board == 1;
        g_nSlaveCpu = board == 2;
        for (const Bytes& f : {extFrame(-1, 7, 5000, CFG_FX_CPU_TYPE), extFrame(CFG_PORT_MAX, 7, 5000, CFG_FX_CPU_TYPE),
                               shortFrame}) {
            log->clear();
            EXPECT_EQ(run(f), Bytes{});
            EXPECT_TRUE(log->contains("swBinInsertSyncExt(): invalid port data")) << board;
        }
    }
    EXPECT_EQ(queued(), Bytes{});
    EXPECT_EQ(memcmp(&before.port, &cfgData.port, sizeof(cfgData.port)), 0);
    EXPECT_EQ(memcmp(&before.ext, &cfgData.ext, sizeof(cfgData.ext)), 0);
}

// The first board gives a new extender a record (a known one keeps its own)
// and returns the frame with its index; the second board takes the index
// into the port record only when it names a record of the table.
TEST_F(SyncRequestTest, ExtenderFrameCarriesTheIndexTheFirstBoardGave) {
    g_nMasterCpu = 1;
    EXPECT_EQ(run(extFrame(20, 0, 7001, CFG_FX_CPU_TYPE)), Bytes{});
    Bytes back = queued();
    ASSERT_EQ(back.size(), 109u);
    const uint32_t made = get32(&back[9]);
    ASSERT_GE(made, 1u);
    EXPECT_EQ(uint32_t(cfgData.ext[made - 1].id), 7001u);
    EXPECT_EQ(uint32_t(cfgData.port[20].ext), made);
    EXPECT_EQ(uint32_t(cfgData.port[20].extType), CFG_FX_CPU_TYPE);
    clearQueues();
    run(extFrame(21, 0, 7001, CFG_FX_CPU_TYPE));
    back = queued();
    ASSERT_EQ(back.size(), 109u);
    EXPECT_EQ(get32(&back[9]), made);

    g_nMasterCpu = 0;
    g_nSlaveCpu = 1;
    struct Case {
        uint32_t ext;
        uint32_t stored;
    } cases[] = {{7, 7}, {0, 0}, {CFG_EXT_MAX + 1u, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        cfgData.port[30].ext = 99;
        run(extFrame(30, c.ext, 7002, CFG_FX_CON_TYPE));
        EXPECT_EQ(uint32_t(cfgData.port[30].ext), c.stored);
        if (c.stored != 0) EXPECT_EQ(uint32_t(cfgData.port[30].extType), CFG_FX_CON_TYPE);
    }
}

// The second board's insert gives 1 only when the first board assigned an
// EXT index; without an answer it gives 4 and its frame is no longer queued.
TEST_F(SyncRequestTest, InsertOnTheSecondBoardIsDoneOnlyWithAnIndex) {
    platClockScale(10.0);
    g_nSlaveCpu = 1;
    CfgExtRecord r{};
    r.id = 7100;
    r.type = CFG_FX_CPU_TYPE;
    struct Case {
        uint32_t ext;
        bool answered;
        int result;
    } cases[] = {{12, true, 1}, {0, true, 0}, {CFG_EXT_MAX + 1u, true, 0}, {0, false, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        cfgData.port[25].ext = 0;
        firstBoard('(', 'n', [&](const Bytes& q) {
            if (!c.answered) {
                // Not fetched: the frame stays queued until the wait ends.
                std::lock_guard<std::mutex> lock(syncRequestMutex);
                memcpy(syncRequestData.data, q.data(), q.size());
                syncRequestData.count = static_cast<int32_t>(q.size());
                return Bytes{};
            }
            Bytes f(q.begin(), q.begin() + 109);
            put32(f, 9, c.ext);
            return f;
        });
        EXPECT_EQ(swRequestInsertSyncExtender(25, &r), c.result);
        partner.join();
        EXPECT_EQ(uint32_t(cfgData.port[25].ext), c.result == 1 ? c.ext : 0u);
        EXPECT_EQ(swSyncStatus.load(), 0);
        EXPECT_EQ(queued(), Bytes{});
    }
}

// --- forwarded switching requests ---------------------------------------------

// On the first board the forwarded frame runs as its own client's and its
// answer goes back with the request's tag: ACK for a switch done, NAK for a
// refused one, none for a frame it does not know or one of the link's own.
TEST_F(SyncRequestTest, FirstBoardRunsTheForwardedRequestAndReturnsItsAnswer) {
    g_nMasterCpu = 1;
    struct Case {
        const char* name;
        Bytes inner;
        Bytes answer;
    } cases[] = {
        {"switch", setCpuCon(a, x), kAck},
        {"refused", swTestFrame('[', 'P', {31999, static_cast<int>(conId(y))}), kNak},
        {"unknown", {BIN_ESC, '#', 'q', 5, 0}, {}},
        {"nested", frame('(', 'v', 13 + 9), {}},
        {"a poll of the link", frame(')', 'j', 8), {}},
    };
    uint32_t tag = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearQueues();
        Bytes f = concat({frame('(', 'v', 13), c.inner});
        put16(f, 3, static_cast<uint32_t>(f.size()));
        put32(f, 5, ++tag);
        EXPECT_EQ(run(f), Bytes{});
        Bytes back = queued();
        ASSERT_EQ(back.size(), 11 + c.answer.size());
        EXPECT_EQ(back[1], ')');
        EXPECT_EQ(back[2], 'v');
        EXPECT_EQ(get32(&back[5]), tag);
        EXPECT_EQ(Bytes(back.begin() + 11, back.end()), c.answer);
    }
    EXPECT_EQ(uint32_t(cfgData.con[x - 1].cpu), static_cast<uint32_t>(a));
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(uint32_t(cfgData.con[y - 1].cpu), 0u);
}

// The second board's client gets the first board's verdict: ACK when it
// switched, NAK when it refused, NAK when no answer came (the request then
// no longer queued) or only an answer of another request, and NAK at once
// while the first board is missing.
TEST_F(SyncRequestTest, SecondBoardAnswersByTheFirstBoardsAnswer) {
    platClockScale(10.0);
    g_nSlaveCpu = 1;
    struct Case {
        const char* name;
        std::function<Bytes(const Bytes&)> answer;
        Bytes client;
        const char* log;
    } cases[] = {
        {"done", [](const Bytes& q) { return answerOf(q, kAck); }, kAck, "swDoSyncMasterRequest(): request done"},
        {"refused", [](const Bytes& q) { return answerOf(q, kNak); }, kNak, "swDoSyncMasterRequest(): request refused"},
        {"nothing produced", [](const Bytes& q) { return answerOf(q, {}); }, kNak, "request refused"},
        {"other tag",
         [](const Bytes& q) {
             Bytes f = answerOf(q, kAck);
             f[5] ^= 0x55;
             return f;
         },
         kNak, "swDoSyncRequest(): timeout (SYNC_MASTERANSWER)"},
        {"not fetched",
         [](const Bytes& q) {
             std::lock_guard<std::mutex> lock(syncRequestMutex);
             memcpy(syncRequestData.data, q.data(), q.size());
             syncRequestData.count = static_cast<int32_t>(q.size());
             return Bytes{};
         },
         kNak, "swDoSyncMasterRequest(): request failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        firstBoard('(', 'v', c.answer);
        EXPECT_EQ(run(setCpuCon(a, x), swBinList), c.client);
        partner.join();
        EXPECT_TRUE(log->contains(c.log));
        EXPECT_EQ(queued(), Bytes{});
        EXPECT_EQ(swSyncStatus.load(), 0);
        // Nothing is switched on this board itself.
        EXPECT_EQ(uint32_t(cfgData.con[x - 1].cpu), 0u);
    }

    // The first board missing: refused at once, nothing queued.
    simBoardSetIn(1u << 11, 1u << 11);
    ASSERT_EQ(pioMSActive(), 0u);
    const int start = clockMS();
    EXPECT_EQ(run(setCpuCon(a, x), swBinList), kNak);
    EXPECT_LT(clockElapsed(start), 1000);
    EXPECT_EQ(queued(), Bytes{});
}

// A client's hand-off waits 9100 ms, the forwarded request up to 10000 ms:
// the serial, OSD and API hand-offs on the second board still get the first
// board's answer when it comes after their own wait.
TEST_F(SyncRequestTest, HandOffsGetTheAnswerOfASlowFirstBoard) {
    platClockScale(10.0);
    g_nSlaveCpu = 1;
    struct Case {
        const char* name;
        PipeDescriptor* pipe;
        bool line;   // posted and polled as the API thread does
    } cases[] = {{"serial", &pdUartRequest, false}, {"OSD", &pdOsd1Request, false}, {"API", &pdLanApiRequest, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pipeInit(c.pipe, nullptr);
        pipeInit(c.pipe->returnPipe, nullptr);
        pipeOpen(c.pipe);
        pipeOpen(c.pipe->returnPipe);
        firstBoard('(', 'v', [](const Bytes& q) { return answerOf(q, kAck); }, 9600);
        static BinRequestBuffer client;
        memset(&client, 0, sizeof(client));
        const Bytes f = setCpuCon(a, x);
        memcpy(client.request.data, f.data(), f.size());
        client.request.count = static_cast<int32_t>(f.size());
        std::atomic<int> result{-1};
        std::thread requester([&] {
            if (!c.line) {
                result = pipeRequest(c.pipe, &client, 9100, -1);
                return;
            }
            int r = pipePost(c.pipe, &client, 9100);
            while (r == PIPE_PENDING) {
                sleepMS(20);
                r = pipePoll(c.pipe);
            }
            result = r;
        });
        // This thread is the switching task serving the client's pipe.
        auto serve = [](BinRequestBuffer* request, void*) { swDoRequest(swBinList, request); };
        ASSERT_TRUE(waitUntil([&] { return pipeServeWait(c.pipe, 100, serve, nullptr, -1) == 1; }));
        requester.join();
        partner.join();
        EXPECT_EQ(result.load(), PIPE_DONE);
        EXPECT_EQ(Bytes(client.answer.data, client.answer.data + client.answer.count), kAck);
        pipeClose(c.pipe);
        pipeClose(c.pipe->returnPipe);
    }
}

// --- KVM frames -------------------------------------------------------------------

// On the second board a KVM frame of the first board goes to its own I/O
// boards and sets the KVM mode of the console's extenders; a frame with an
// unknown console, extender or mode does nothing. On the first board the
// switching task's own handler carries it out and mirrors it back.
TEST_F(SyncRequestTest, KvmFramesOnBothBoards) {
    const int ext = static_cast<int>(uint32_t(cfgData.con[x - 1].ext[0]) & 0xFFFF);
    const uint32_t extId = cfgData.ext[ext - 1].id;
    auto kvm = [&](uint32_t con, uint32_t mode) {
        Bytes f = frame('[', 'f', 9);
        put16(f, 5, con);
        put16(f, 7, mode);
        return f;
    };
    auto kvmEx = [&](uint32_t con, uint32_t e, uint32_t mode) {
        Bytes f = frame('[', 'j', 13);
        put16(f, 5, con);
        put32(f, 7, e);
        put16(f, 11, mode);
        return f;
    };
    auto boardsGot = [&](char request) {
        int n = 0;
        for (const SimIoFrame& s : frames(1)) n += s.server == '[' && s.request == request;
        return n;
    };
    g_nSlaveCpu = 1;
    cfgData.ext[ext - 1].flags = uint32_t(cfgData.ext[ext - 1].flags) | CFG_EXT_ONLINE;
    const uint32_t before = cfgData.ext[ext - 1].flags;
    for (const Bytes& f : {kvm(conId(x), 0), kvm(conId(x), 4), kvm(31999, 2), kvmEx(conId(x), 99999, 2),
                           kvmEx(conId(x), extId, 0)}) {
        clearFrames();
        EXPECT_EQ(run(f), Bytes{});
        EXPECT_EQ(boardsGot(static_cast<char>(f[2])), 0);
        EXPECT_EQ(uint32_t(cfgData.ext[ext - 1].flags), before);
    }
    clearFrames();
    log->clear();
    EXPECT_EQ(run(kvm(conId(x), 2)), Bytes{});
    EXPECT_EQ(boardsGot('f'), 1);
    EXPECT_NE(uint32_t(cfgData.ext[ext - 1].flags), before);
    EXPECT_TRUE(log->contains("swBinSetSyncConKVM(): CON=" + std::to_string(conId(x)) + " KVM=2"));
    EXPECT_EQ(queued(), Bytes{});
    clearFrames();
    EXPECT_EQ(run(kvmEx(conId(x), extId, 1)), Bytes{});
    EXPECT_EQ(boardsGot('j'), 1);
    EXPECT_EQ(uint32_t(cfgData.ext[ext - 1].flags), before);

    g_nSlaveCpu = 0;
    g_nMasterCpu = 1;
    clearFrames();
    const Bytes f = kvm(conId(x), 2);
    EXPECT_EQ(run(f), kAck);
    EXPECT_EQ(boardsGot('f'), 1);
    EXPECT_EQ(echoed(), f);
}

// --- directory binds --------------------------------------------------------------

// The first board answers a bind whose directory gives no answer with the
// request's bytes as '}N' and result 0, sent in the echo ring; the second
// board takes the '}N' of its pending bind from an echo batch.
TEST_F(SyncRequestTest, BindAnswerIsBuiltWhenTheDirectoryDoesNotAnswer) {
    Bytes bind = frame('{', 'N', 41);
    for (size_t i = 5; i < 41; ++i) bind[i] = static_cast<uint8_t>(i * 7);
    put32(bind, 9, 3);
    g_nMasterCpu = 1;
    EXPECT_EQ(run(bind), Bytes{});
    Bytes answer = echoed();
    ASSERT_EQ(answer.size(), 25u);
    Bytes want = frame('}', 'N', 25);
    memcpy(want.data() + 5, bind.data() + 5, 16);
    EXPECT_EQ(answer, want);

    platClockScale(10.0);
    g_nMasterCpu = 0;
    g_nSlaveCpu = 1;
    struct Case {
        const char* name;
        uint32_t result;   // result in the first board's answer
        bool answered;
        int call;
    } cases[] = {{"answered", 2, true, 1}, {"no answer", 0, false, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        firstBoard('{', 'N', [&](const Bytes& q) {
            if (!c.answered) return Bytes{};
            Bytes ret = frame('}', 'N', 25);
            memcpy(ret.data() + 5, q.data() + 5, 16);
            put32(ret, 21, c.result);
            return echoBatch(ret);
        });
        BinRequestBuffer request{};
        memcpy(request.request.data, bind.data(), bind.size());
        request.request.count = 41;
        EXPECT_EQ(swRequestGetSyncBind(&request), c.call);
        partner.join();
        ASSERT_EQ(request.answer.count, 25);
        EXPECT_EQ(request.answer.data[1], '}');
        EXPECT_EQ(request.answer.data[2], 'N');
        EXPECT_EQ(memcmp(request.answer.data + 5, bind.data() + 5, 16), 0);
        EXPECT_EQ(get32(request.answer.data + 21), c.result);
        EXPECT_EQ(swSyncStatus.load(), 0);
    }
}

// --- port requests ----------------------------------------------------------------

// The first board powers a port down only inside its own port range; a
// request for another port is ignored.
TEST_F(SyncRequestTest, PowerDownOutsideTheOwnRangeIsIgnored) {
    g_nMasterCpu = 1;
    cfgFxConnect(&cfgData, a, x);
    latchRecords();
    cfgData.grid.own.lastPort = 8;
    auto power = [](int port, int flag) {
        Bytes f = frame('(', 'm', 13);
        put32(f, 5, static_cast<uint32_t>(port));
        put32(f, 9, static_cast<uint32_t>(flag));
        return f;
    };
    EXPECT_EQ(run(power(9, 0)), Bytes{});
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(input(9), 1);
    cfgData.grid.own.lastPort = 48;
    EXPECT_EQ(run(power(9, 0)), Bytes{});
    EXPECT_EQ(latched(9), 0);
    EXPECT_TRUE(log->contains("swBinPowerSyncPort(): PORT=9 POWER=0"));
}

// A port request that the first board does not fetch in time fails with 4
// and is taken out of the request buffer.
TEST_F(SyncRequestTest, UnfetchedPortRequestIsTakenOutWhenItsWaitEnds) {
    platClockScale(10.0);
    g_nSlaveCpu = 1;
    const Bytes before{BIN_ESC, '(', 'i'};
    {
        std::lock_guard<std::mutex> lock(syncRequestMutex);
        memcpy(syncRequestData.data, before.data(), before.size());
        syncRequestData.count = 3;
    }
    EXPECT_EQ(swRequestPowerSyncPort(300, 1), 4);
    EXPECT_TRUE(log->contains("swRequestPowerSyncPort(): request failed"));
    EXPECT_EQ(queued(), before);
    EXPECT_EQ(swSyncStatus.load(), 0);
    g_nSlaveCpu = 0;
    g_nMasterCpu = 1;
    EXPECT_EQ(swRequestConnectSyncPort(300, 1), 0);
    EXPECT_TRUE(log->contains("swRequestConnectSyncPort(): access violation"));
}


// --- two instances ------------------------------------------------------------------

// A CON record set on the first board reaches the second in the first
// board's echo batch.
TEST(SyncPairRequestTest, AConRecordSetOnTheFirstBoardReachesTheSecond) {
    SyncPair pair;
    ASSERT_TRUE(pair.up()) << pair.why;
    ASSERT_TRUE(pair.startBoth());
    ASSERT_TRUE(pair.second().waitFor("swSyncInitSlave(): CPU #2 is active", 60000)) << pair.outputs();
    ASSERT_TRUE(pair.first().waitFor("swSyncUpdate(): CPU#2 is active", 20000)) << pair.outputs();
    for (SyncPair::Side side : {SyncPair::FIRST, SyncPair::SECOND})
        ASSERT_TRUE(pair.fw[side].waitFor("lanApiStart(): API=", 20000)) << pair.outputs();

    constexpr int row = 5;
    CfgConRecord r{};
    r.flags = CFG_FLAG_USED;
    r.id = 4321;
    memcpy(r.name, "PAIR_CON", 8);
    Bytes set = frame('(', 'J', 9 + sizeof(r));
    put16(set, 5, row - 1);
    put16(set, 7, 1);
    memcpy(set.data() + 9, &r, sizeof(r));
    LanClient first;
    ASSERT_TRUE(first.connect(pair.apiPort(SyncPair::FIRST)));
    // The connection's level raised to 10 (not answered), which record sets
    // need.
    Bytes level = frame('(', 'a', 9);
    put32(level, 5, 10);
    ASSERT_TRUE(first.send(level));
    ASSERT_TRUE(first.send(set));
    ASSERT_EQ(first.answer(), kAck) << pair.outputs();

    Bytes get = frame('(', 'I', 9);
    put16(get, 5, row - 1);
    put16(get, 7, 1);
    LanClient second;
    ASSERT_TRUE(second.connect(pair.apiPort(SyncPair::SECOND)));
    Bytes seen;
    EXPECT_TRUE(waitUntil(
        [&] {
            if (!second.send(get)) return false;
            seen = second.answer();
            if (seen.size() != 9 + sizeof(CfgConRecord)) return false;
            CfgConRecord got;
            memcpy(&got, seen.data() + 9, sizeof(got));
            return uint32_t(got.id) == 4321u && memcmp(got.name, "PAIR_CON", 8) == 0;
        },
        30000))
        << pair.outputs();
    EXPECT_TRUE(pair.second().output().find("swBinSetSyncEcho(): ") == std::string::npos) << pair.outputs();
}


// The number logged after text in the output ("... new CPU 1001 ..."), or 0.
int loggedNumber(const std::string& output, const std::string& text) {
    size_t at = output.find(text);
    return at == std::string::npos ? 0 : atoi(output.c_str() + at + text.size());
}

// A '[P' on the second board's serial control port between a console in
// slot 40 and a computer in slot 2 is carried out by the first board on its
// crosspoint; one it refuses is NAKed; with the first board gone the second
// refuses at once.
TEST(SyncPairRequestTest, SwitchOnTheSecondBoardIsCarriedOutByTheFirst) {
    SerialLine line;
    ASSERT_TRUE(line.ok());
    SyncPairOptions options;
    options.firstChassis = "board 1\nboard 2\nextender 9 cpu\n";
    options.secondChassis = "board 37\nboard 40\nextender 313 con\nserial /dev/ttyS0 " + line.slave + "\n";
    SyncPair pair;
    ASSERT_TRUE(pair.up(options)) << pair.why;
    ASSERT_TRUE(pair.startBoth());
    ASSERT_TRUE(pair.second().waitFor("swSyncInitSlave(): CPU #2 is active", 60000)) << pair.outputs();
    // The console's extender on the second board gets its records from the
    // first board.
    ASSERT_TRUE(pair.first().waitFor("swHandleNewExtender(): new CON ", 30000)) << pair.outputs();
    ASSERT_TRUE(pair.second().waitFor("taskUART: ready", 20000)) << pair.outputs();
    const int cpu = loggedNumber(pair.first().output(), "swHandleNewExtender(): new CPU ");
    const int con = loggedNumber(pair.first().output(), "swHandleNewExtender(): new CON ");
    ASSERT_GT(cpu, 0);
    ASSERT_GT(con, 0);
    ASSERT_TRUE(pair.second().waitFor("swBinInsertSyncExt(): PORT=313", 20000)) << pair.outputs();

    auto setCpuCon = [](int c, int k) {
        Bytes f = frame('[', 'P', 9);
        put16(f, 5, static_cast<uint32_t>(c));
        put16(f, 7, static_cast<uint32_t>(k));
        return f;
    };
    ASSERT_TRUE(line.send(setCpuCon(cpu, con)));
    EXPECT_EQ(line.answer(20000), BIN_ACK) << pair.outputs();
    EXPECT_TRUE(waitUntil([&] { return pair.first().control("state").find("output 313 <- input 9\n") != std::string::npos; },
                          10000))
        << pair.first().control("state");
    // An unknown computer: the first board refuses, the client hears NAK.
    ASSERT_TRUE(line.send(setCpuCon(31999, con)));
    EXPECT_EQ(line.answer(20000), BIN_NAK) << pair.outputs();
    EXPECT_TRUE(pair.second().waitFor("swDoSyncMasterRequest(): request refused", 5000)) << pair.outputs();

    // The first board gone: refused at once (well within the 10000 ms wait,
    // here 1000 ms of real time).
    pair.kill(SyncPair::FIRST);
    ASSERT_TRUE(pair.second().waitFor("swSyncUpdate(): CPU#1 is missing", 20000)) << pair.outputs();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(line.send(setCpuCon(cpu, con)));
    EXPECT_EQ(line.answer(20000), BIN_NAK) << pair.outputs();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
}

}  // namespace
