// The requests a grid member forwards to its grid master, in the test
// process on the simulated chassis of the bus fixture.
//
// The grid has three matrices: 1 (10.0.0.1, ports 1-48), 2 (10.0.0.2, ports
// 49-96) and 3 (10.0.0.3, ports 97-144). As member the test process is
// matrix 2, its connection 0 goes to the master 1, and a thread plays the
// master's LAN side: it hands the master's '*K', its answers and its '*A'
// to the switching side over taskLANGRID's pipe, as taskLANGRID does, while
// the test's own thread waits in the sender as taskSWITCH. As master it is
// matrix 1 and runs the '*L' of member 2 on connection 0.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BIN.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "ECHO.h"
#include "GRID.h"
#include "GridSocket.h"
#include "LAN.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SWITCH.h"
#include "TSK.h"
#include "switch/SwBusFixture.h"
#include "UTIL.h"

namespace {

constexpr uint32_t ip(int a, int b, int c, int d) {
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}
constexpr uint32_t IP1 = ip(10, 0, 0, 1), IP2 = ip(10, 0, 0, 2), IP3 = ip(10, 0, 0, 3);
constexpr uint32_t MCAST = ip(10, 0, 0, 255);

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, const uint8_t* p, size_t n) {
    const size_t at = out.size();
    out.resize(at + n);
    if (n > 0) memcpy(out.data() + at, p, n);
}

Bytes gridFrame(uint8_t request, uint32_t source, uint32_t dest, const Bytes& payload = {}) {
    Bytes f(13, 0);
    f[0] = BIN_ESC, f[1] = '*', f[2] = request;
    putLE32(f.data() + 5, source);
    putLE32(f.data() + 9, dest);
    append(f, payload.data(), payload.size());
    putLE16(f.data() + 3, static_cast<uint16_t>(f.size()));
    return f;
}

// '*L' of a member: flag "frames follow", two unused bytes, the frames.
Bytes requestReply(uint32_t source, const Bytes& frames) {
    Bytes p(3, 0);
    p[0] = frames.empty() ? 0 : 1;
    append(p, frames.data(), frames.size());
    return gridFrame('L', source, IP1, p);
}

// '*A' of the master: byte count, the frames.
Bytes wrap(const Bytes& frames) {
    Bytes p(2, 0);
    putLE16(p.data(), static_cast<uint16_t>(frames.size()));
    append(p, frames.data(), frames.size());
    return gridFrame('A', IP1, IP2, p);
}

Bytes withResult(Bytes f, int at, int bytes, uint32_t value) {
    if (bytes == 4) putLE32(f.data() + at, value);
    else putLE16(f.data() + at, static_cast<uint16_t>(value));
    return f;
}

std::string hex(const Bytes& b) {
    std::string out;
    char t[4];
    for (uint8_t c : b) {
        snprintf(t, sizeof(t), "%02X ", c);
        out += t;
    }
    return out;
}

class GridForwardTest : public SwBusFixture {
protected:
    EchoBuffer gridEcho{};
    EchoBuffer apiEcho{};
    int far = -1;
    int32_t savedSwitchValue = 0;
    int con = 0;          // a console of the member's record (port 9)
    uint32_t conIdent = 0, extIdent = 0;

    void SetUp() override {
        SwBusFixture::SetUp();
        if (HasFatalFailure()) return;
        for (int m = 1; m <= 3; ++m) cfgFxMatrix(&cfgData, m, 48, 48 * (m - 1) + 1, 48 * m)->hostIp = ip(10, 0, 0, m);
        con = cfgFxCon(&cfgData, {9});
        conIdent = cfgFxConAt(&cfgData, con).id;
        extIdent = cfgFxExtAt(&cfgData, static_cast<int>(uint32_t(cfgFxConAt(&cfgData, con).ext[0]) & 0xFFFF)).id;
        savedSwitchValue = gridEnterRunning(MCAST, IP1);
        gridEcho.flags = ECHO_ON | ECHO_GRID;
        ASSERT_EQ(echoAddBuffer(&gridEcho), 0);
        apiEcho.flags = ECHO_ON | ECHO_CLASS_LAN;
        ASSERT_EQ(echoAddBuffer(&apiEcho), 0);
        cfgData.sys.options = uint32_t(cfgData.sys.options) | 0x200;   // LAN echo
        for (PipeDescriptor* p : {&pdLanRequest, &pdLanReturn, &pdLanGridRequest, &pdLanGridReturn}) {
            pipeInit(p, nullptr);
            ASSERT_EQ(pipeOpen(p), 0);
        }
        far = gridOpenRecord(0, 0);
        ASSERT_NE(far, -1);
        // 15 s of waiting pass in 300 ms.
        platClockScale(50.0);
    }

    void TearDown() override {
        gridCloseRecord(0, far);
        far = -1;
        for (PipeDescriptor* p : {&pdLanRequest, &pdLanReturn, &pdLanGridRequest, &pdLanGridReturn}) pipeClose(p);
        echoRemoveBuffer(&gridEcho);
        echoRemoveBuffer(&apiEcho);
        platClockScale(1.0);
        gridLeave(savedSwitchValue);
        SwBusFixture::TearDown();
    }

    void asMaster() {
        gridSetPeer(lanGridSocket[0], IP2);
        ipHost = IP1;
        cfgData.grid.ownIndex = 1;
        cfgData.grid.own = cfgData.mat[0];
        cfgData.grid.own.flags = uint32_t(cfgData.grid.own.flags) | SW_GRID_MASTER;
    }
    void asMember(bool linked) {
        gridSetPeer(lanGridSocket[0], IP1);
        ipHost = IP2;
        cfgData.grid.ownIndex = 2;
        cfgData.grid.own = cfgData.mat[1];
        lanStatus = linked ? LAN_STATUS_GRID_CONNECTED : 0;
    }
    static uint32_t word() { return cfgData.grid.own.flags; }
    static uint32_t queued() {
        std::lock_guard<std::mutex> lock(echoGridRequestMutex);
        return echoGridRequest.count;
    }

    // Runs a frame as received on grid connection 0, in this thread.
    BinRequestBuffer* run(BinHandler handler, const Bytes& f) {
        BinRequestBuffer* rb = &lanGridSocket[0].request;
        memset(rb, 0, sizeof(*rb));
        memcpy(rb->request.data, f.data(), f.size());
        rb->request.count = static_cast<int>(f.size());
        rb->channel = 0;
        handler(rb);
        return rb;
    }
    static Bytes answerOf(const BinRequestBuffer* rb) {
        if (rb->answer.count <= 0) return {};
        return Bytes(rb->answer.data, rb->answer.data + rb->answer.count);
    }
    Bytes apiEchoed() {
        std::lock_guard<std::mutex> lock(echoEchoListMutex);
        Bytes out(apiEcho.data + apiEcho.readPos, apiEcho.data + apiEcho.readPos + apiEcho.count);
        echoClearData(&apiEcho, 0);
        return out;
    }
};

// The master's LAN side of member 2's connection 0: hands frames to the
// switching side over taskLANGRID's pipe and takes its answers.
struct MasterSide {
    std::thread thread;
    std::atomic<bool> failed{false};

    // One frame through the pipe; the answer left by the switching side.
    static Bytes hand(const Bytes& f) {
        BinRequestBuffer* rb = &lanGridSocket[0].request;
        memset(rb, 0, sizeof(*rb));
        memcpy(rb->request.data, f.data(), f.size());
        rb->request.count = static_cast<int>(f.size());
        rb->channel = 0;
        if (pipeRequest(&pdLanGridRequest, rb, 20000, TASK_LANGRID) != PIPE_DONE) return {};
        if (rb->answer.count <= 0) return {};
        return Bytes(rb->answer.data, rb->answer.data + rb->answer.count);
    }
    // Waits until the member has queued a request (real ms).
    static bool waitQueued(int ms = 5000) {
        return waitUntil([] {
            std::lock_guard<std::mutex> lock(echoGridRequestMutex);
            return echoGridRequest.count > 0;
        }, ms);
    }
    // The master's '*K': the frames of the member's '*L'.
    static Bytes fetch() {
        const Bytes l = hand(gridFrame('K', IP1, IP2));
        if (l.size() < 16 || l[2] != 'L') return {};
        return Bytes(l.begin() + 16, l.end());
    }
    void start(std::function<void(MasterSide&)> script) {
        thread = std::thread([this, script] { script(*this); });
    }
    ~MasterSide() {
        if (thread.joinable()) thread.join();
    }
};

struct SenderCase {
    const char* name;
    std::function<int32_t()> send;
    Bytes frame;            // what the member queues
    uint32_t bit;
    int resultAt;           // 0: the answer is the master's copy in its '*A'
    int resultBytes;
    const char* timeoutText;   // what follows "swDoGridRequest(): timeout "
    const char* doneText;
};

}  // namespace

// Every switching sender: on the master the operation runs and nothing is
// queued; a member without its master connection gets -1 with no bit set;
// a full queue gives 2; the master's answer ends the wait with the master's
// result (a refusal is passed on); no answer ends it after 15 s with 4, the
// bit cleared and the frame out of the queue.
TEST_F(GridForwardTest, SenderTable) {
    const uint32_t C = conIdent, E = extIdent;
    Bytes kvm{BIN_ESC, '*', 'Y', 9, 0, 0, 0, 2, 0};
    putLE16(kvm.data() + 5, static_cast<uint16_t>(C));
    Bytes kvmEx{BIN_ESC, '*', 'Z', 13, 0, 0, 0, 0, 0, 0, 0, 3, 0};
    putLE16(kvmEx.data() + 5, static_cast<uint16_t>(C));
    putLE32(kvmEx.data() + 7, E);
    const SenderCase cases[] = {
        {"'*M'", [] { return swRequestSetGridCon(0x101, 0x202, 0x12); },
         {BIN_ESC, '*', 'M', 13, 0, 1, 1, 2, 2, 0x12, 0, 0, 0}, MAT_SETCON, 11, 2, "(MAT_SETCON)",
         "swRequestSetGridCon(): request done"},
        {"'*N'", [] { return swRequestSetGridCpu(0x202, 0x101, 0x02); },
         {BIN_ESC, '*', 'N', 13, 0, 2, 2, 1, 1, 0x02, 0, 0, 0}, MAT_SETCPU, 11, 2, "(MAT_SETCPU)",
         "swRequestSetGridCpu(): request done"},
        {"'*O'", [] { return swRequestSetGridCpuCon(0x202, 0x101, 0x10); },
         {BIN_ESC, '*', 'O', 17, 0, 0, 0, 0, 0, 2, 2, 1, 1, 0x10, 0, 0, 0}, MAT_SETCPUCON, 15, 2,
         "(MAT_SETCPUCON)", "swRequestSetGridCpuCon(): request done"},
        {"'*X'", [] { return swRequestSetGridConExt(0x101, 3, 0x202, 4, 2); },
         {BIN_ESC, '*', 'X', 17, 0, 2, 2, 4, 0, 1, 1, 3, 0, 2, 0, 0, 0}, MAT_SETCONEXT, 15, 2,
         "(MAT_SETCONEXT)", "swRequestSetGridConExt(): request done"},
        {"'*P'", [] { return swRequestConnectGridPort(60, 1); },
         {BIN_ESC, '*', 'P', 13, 0, 60, 0, 0, 0, 1, 0, 0, 0}, MAT_CONNECTPORT, 9, 4, "(MAT_CONNECTPORT)",
         "swRequestConnectGridPort(): request done"},
        {"'*Q'", [] { return swRequestPowerGridPort(61, 0); },
         {BIN_ESC, '*', 'Q', 13, 0, 61, 0, 0, 0, 0, 0, 0, 0}, MAT_POWERPORT, 9, 4, "(MAT_POWERPORT)",
         "swRequestPowerGridPort(): request done"},
        {"'*T'", [] { return swRequestSetGridRCpu(0x303, 0x202); },
         {BIN_ESC, '*', 'T', 11, 0, 3, 3, 2, 2, 0, 0}, SW_GRID_SETRCPU, 9, 2, "", "swRequestSetGridRCpu(): request done"},
        {"'*Y'", [C] { return swRequestSetGridConKVM(C, 2); }, kvm, MAT_SETCONKVM, 0, 0, "(MAT_SETCONKVM)",
         "swRequestSetGridConKVM(): request done"},
        {"'*Z'", [C, E] { return swRequestSetGridConKVMEx(C, E, 3); }, kvmEx, MAT_SETCONKVMEX, 0, 0,
         "(MAT_SETCONKVMEX)", "swRequestSetGridConKVMEx(): request done"},
    };
    for (const SenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string requestLog = std::string(c.doneText).substr(0, std::string(c.doneText).find("(): ") + 4);

        // Master: the operation itself (run twice, it gives the same result
        // both times), nothing queued, no bit, no request logged.
        asMaster();
        log->clear();
        const int32_t first = c.send();
        EXPECT_EQ(c.send(), first);
        EXPECT_EQ(queued(), 0u);
        EXPECT_EQ(word() & c.bit, 0u);
        EXPECT_FALSE(log->contains(requestLog)) << requestLog;

        // A member without its master connection.
        asMember(false);
        EXPECT_EQ(c.send(), -1);
        EXPECT_EQ(queued(), 0u);
        EXPECT_EQ(word() & c.bit, 0u);

        // A full queue.
        asMember(true);
        Bytes filler(ECHO_GRID_REQUEST_LIMIT - 8, 0);
        filler[0] = BIN_ESC, filler[1] = '*', filler[2] = 'M';
        putLE16(filler.data() + 3, static_cast<uint16_t>(filler.size()));
        ASSERT_EQ(echoAddGridRequest(filler.data(), static_cast<int>(filler.size())), 0);
        log->clear();
        EXPECT_EQ(c.send(), 2);
        EXPECT_TRUE(log->contains("echoAddGridRequest(): buffer full"));
        EXPECT_EQ(word() & c.bit, 0u);
        echoClearData(&echoGridRequest, 1);

        // Answered: the master's result comes back to the caller.
        {
            MasterSide master;
            Bytes fetched;
            master.start([&](MasterSide&) {
                if (!MasterSide::waitQueued()) return;
                fetched = MasterSide::fetch();
                if (c.resultAt != 0) MasterSide::hand(withResult(c.frame, c.resultAt, c.resultBytes, 5));
                else MasterSide::hand(wrap(c.frame));
            });
            log->clear();
            EXPECT_EQ(c.send(), c.resultAt != 0 ? 5 : 0);
            master.thread.join();
            EXPECT_EQ(hex(fetched), hex(c.frame));
            EXPECT_EQ(word() & c.bit, 0u);
            EXPECT_TRUE(log->contains(c.doneText)) << c.doneText;
            EXPECT_TRUE(log->contains(requestLog)) << requestLog;
        }

        // No answer: 4 after the wait, the frame no longer queued.
        log->clear();
        EXPECT_EQ(c.send(), 4);
        EXPECT_EQ(word() & c.bit, 0u);
        EXPECT_EQ(queued(), 0u);
        EXPECT_EQ(log->count("swDoGridRequest(): timeout " + std::string(c.timeoutText)), 1);
        if (c.timeoutText[0] == 0) EXPECT_FALSE(log->contains("swDoGridRequest(): timeout ("));
        EXPECT_FALSE(log->contains(c.doneText));
    }
}

// A request the master fetched but answered too late: the late answer does
// not end the next request of the same kind, which gets its own answer.
// The time-out takes only its own frame out of the queue.
TEST_F(GridForwardTest, LateAnswerDoesNotEndTheNextRequest) {
    asMember(true);
    const Bytes a{BIN_ESC, '*', 'M', 13, 0, 1, 0, 2, 0, 0, 0, 0, 0};
    const Bytes b{BIN_ESC, '*', 'M', 13, 0, 1, 0, 3, 0, 0, 0, 0, 0};
    {
        MasterSide master;
        master.start([](MasterSide&) {
            if (MasterSide::waitQueued()) MasterSide::fetch();
        });
        EXPECT_EQ(swRequestSetGridCon(1, 2, 0), 4);
    }
    {
        MasterSide master;
        master.start([&](MasterSide&) {
            if (!MasterSide::waitQueued()) return;
            MasterSide::hand(withResult(a, 11, 2, 0));   // the late answer of the first
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            MasterSide::fetch();
            MasterSide::hand(withResult(b, 11, 2, 9));
        });
        log->clear();
        EXPECT_EQ(swRequestSetGridCon(1, 3, 0), 9);
    }
    EXPECT_TRUE(log->contains("swGridTakeAnswer(): MAT_SETCON answer of another request"));
    EXPECT_EQ(word() & MAT_SETCON, 0u);

    // Another kind's frame queued before stays when this one times out.
    const Bytes other{BIN_ESC, '*', 'T', 11, 0, 5, 0, 6, 0, 0, 0};
    ASSERT_EQ(echoAddGridRequest(other.data(), static_cast<int>(other.size())), 0);
    EXPECT_EQ(swRequestSetGridCon(1, 4, 0), 4);
    ASSERT_EQ(queued(), other.size());
    EXPECT_EQ(Bytes(echoGridRequest.data, echoGridRequest.data + other.size()), other);
}

// The member takes answers only from its current master on connection 0
// (directly or in its '*A'); anything else leaves the wait running.
TEST_F(GridForwardTest, MemberTakesAnswersOnlyFromItsMaster) {
    asMember(true);
    const Bytes m{BIN_ESC, '*', 'M', 13, 0, 1, 0, 2, 0, 0, 0, 0, 0};
    MasterSide master;
    master.start([&](MasterSide&) {
        if (!MasterSide::waitQueued()) return;
        MasterSide::fetch();
        gridSetPeer(lanGridSocket[0], IP3);   // another matrix on the connection
        MasterSide::hand(withResult(m, 11, 2, 0));
        gridSetPeer(lanGridSocket[0], IP1);
        MasterSide::hand(wrap(withResult(m, 11, 2, 0)));   // not distributed: not run
        MasterSide::hand(withResult(m, 11, 2, 3));
    });
    log->clear();
    EXPECT_EQ(swRequestSetGridCon(1, 2, 0), 3);
    master.thread.join();
    EXPECT_TRUE(log->contains("swBinSetGridCon(): not from the grid master"));
    EXPECT_TRUE(log->contains("ESC * M not distributed"));
}

// The master runs a forwarded request only out of the '*L' of a present,
// online member: the operation's result goes into the answer at its
// field, a done switch is echoed to the control clients, a refusal is not.
TEST_F(GridForwardTest, MasterRunsRequestsOnlyFromAnOnlineMembersRequestReply) {
    asMaster();
    const Bytes unknown{BIN_ESC, '*', 'M', 13, 0, 0x44, 0x04, 0, 0, 0, 0, 0, 0};
    Bytes off{BIN_ESC, '*', 'M', 13, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    putLE16(off.data() + 5, static_cast<uint16_t>(conIdent));
    Bytes both = unknown;
    append(both, off.data(), off.size());

    swGridLoop = 0;
    apiEchoed();
    BinRequestBuffer* rb = run(swBinRetGridRequest, requestReply(IP2, both));
    const Bytes answers = answerOf(rb);
    ASSERT_EQ(answers.size(), 26u);
    EXPECT_EQ(hex(Bytes(answers.begin(), answers.begin() + 13)), hex(withResult(unknown, 11, 2, 1)));
    EXPECT_EQ(hex(Bytes(answers.begin() + 13, answers.end())), hex(off));
    const Bytes echoed = apiEchoed();
    ASSERT_GE(echoed.size(), 3u);
    EXPECT_EQ(echoed[2], 'I');
    EXPECT_TRUE(log->contains("swBinSetGridCon(): CON=1092 CPU=0 MODE=00"));

    const struct {
        const char* name;
        std::function<void()> arrange;
        Bytes frame;
        const char* logged;
    } refused[] = {
        {"the request alone on the connection", [] {}, off, "swBinSetGridCon(): not forwarded by a grid member"},
        {"a member that is not online",
         [] { cfgData.mat[1].flags = uint32_t(cfgData.mat[1].flags) & ~CFG_MAT_ONLINE; }, requestReply(IP2, off),
         "not online"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        c.arrange();
        log->clear();
        rb = run(c.frame[2] == 'L' ? swBinRetGridRequest : swBinSetGridCon, c.frame);
        EXPECT_TRUE(answerOf(rb).empty());
        EXPECT_TRUE(log->contains(c.logged)) << c.logged;
        EXPECT_FALSE(log->contains("swHandleSetGridCon"));
        EXPECT_TRUE(apiEchoed().empty());
    }
}
