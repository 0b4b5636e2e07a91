// The grid requests beyond switching in the test process, on the simulated
// chassis of the bus fixture: a new extender's record ('*a'), a directory
// login ('*c' answered '*d') and a console login ('*e' answered '*W'). The
// master runs them only out of a member's '*L'; a member takes their answers
// only from its current master on connection 0.
//
// The grid has three matrices: 1 (10.0.0.1, ports 1-48), 2 (10.0.0.2, ports
// 49-96) and 3 (10.0.0.3, ports 97-144). The test process is matrix 1 as
// master, or matrix 2 as member.
#include <gtest/gtest.h>

#include <cstring>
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
#include "switch/SwBusFixture.h"
#include "UTIL.h"

namespace {

constexpr uint32_t ip(int d) { return 10u | 0u << 8 | 0u << 16 | uint32_t(d) << 24; }
constexpr uint32_t IP1 = ip(1), IP2 = ip(2), IP3 = ip(3);
constexpr uint32_t MCAST = ip(255);
constexpr uint32_t EXT_ID = 91000077u;
constexpr uint32_t EXT_TYPE = 0x00010002u;

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, const void* p, size_t n) {
    size_t at = out.size();
    out.resize(at + n);
    if (n > 0) memcpy(out.data() + at, p, n);
}

// A request frame: ESC '*' code, length, the payload.
Bytes request(uint8_t code, const Bytes& payload) {
    Bytes f(5);
    f[0] = BIN_ESC, f[1] = '*', f[2] = code;
    append(f, payload.data(), payload.size());
    putLE16(f.data() + 3, static_cast<uint16_t>(f.size()));
    return f;
}

CfgExtRecord newExtender() {
    CfgExtRecord x{};
    x.id = EXT_ID;
    x.type = EXT_TYPE;
    return x;
}

// '*a' for port index p with the record and the assigned index.
Bytes extFrame(uint32_t p, uint32_t index = 0) {
    Bytes pl(8);
    putLE32(pl.data(), p);
    putLE32(pl.data() + 4, index);
    CfgExtRecord x = newExtender();
    append(pl, &x, sizeof(x));
    return request('a', pl);
}

// '*e' / '*W' for a console ID and user index.
Bytes loginFrame(uint8_t code, int conId, int user) {
    Bytes pl(4);
    putLE16(pl.data(), static_cast<uint16_t>(conId));
    putLE16(pl.data() + 2, static_cast<uint16_t>(user));
    return request(code, pl);
}

// '{N' as an I/O board sends it: word A, user, slot, word B, password.
Bytes bindRequest(uint32_t user, const char* password) {
    Bytes f(41, 0);
    f[0] = BIN_ESC, f[1] = '{', f[2] = 'N';
    putLE16(f.data() + 3, 41);
    putLE32(f.data() + 5, 0x41);
    putLE32(f.data() + 9, user);
    putLE32(f.data() + 13, 3);
    putLE32(f.data() + 17, 0x42);
    memcpy(f.data() + 21, password, strlen(password));
    return f;
}


// '*d' answering bindRequest(user) with result.
Bytes bindAnswer(uint32_t user, uint32_t result) {
    Bytes f = bindRequest(user, "");
    f.resize(25);
    f[1] = '*', f[2] = 'd';
    putLE16(f.data() + 3, 25);
    putLE32(f.data() + 21, result);
    return f;
}

class GridRequestExtTest : public SwBusFixture {
protected:
    BinRequestBuffer* rb = &lanGridSocket[0].request;
    int far[2] = {-1, -1};
    int32_t savedSwitchValue = 0;

    void SetUp() override {
        SwBusFixture::SetUp();
        for (int m = 1; m <= 3; ++m) {
            CfgMatRecord* r = cfgFxMatrix(&cfgData, m, 48, 48 * (m - 1) + 1, 48 * m);
            r->hostIp = ip(m);
        }
        savedSwitchValue = gridEnterRunning(MCAST, IP1);
        lanGridRestart = 0;
        lanStatus = 0;
        openSocket(0, IP2);
        openSocket(1, IP3);
    }
    void TearDown() override {
        for (int i = 0; i < 2; ++i) closeSocket(i);
        closePipes();
        gridLeave(savedSwitchValue);
        platClockScale(1.0);
        SwBusFixture::TearDown();
    }

    void openSocket(int index, uint32_t peer) {
        far[index] = gridOpenRecord(index, peer);
        ASSERT_NE(far[index], -1);
    }
    void closeSocket(int index) {
        gridCloseRecord(index, far[index]);
        far[index] = -1;
    }

    void asMaster() {
        ipHost = IP1;
        cfgData.grid.ownIndex = 1;
        cfgData.grid.own = cfgData.mat[0];
        cfgData.grid.own.flags = uint32_t(cfgData.grid.own.flags) | SW_GRID_MASTER;
    }
    // With the link up, the connection to the master (connection 0) open.
    void asMember(bool link = true) {
        gridSetPeer(lanGridSocket[0], IP1);
        ipHost = IP2;
        cfgData.grid.ownIndex = 2;
        cfgData.grid.own = cfgData.mat[1];
        lanStatus = link ? LAN_STATUS_GRID_CONNECTED : 0;
    }

    // Runs the handler on the frame as received on grid connection channel.
    void run(BinHandler handler, const Bytes& frame, int channel) {
        rb = &lanGridSocket[channel].request;
        memset(rb, 0, sizeof(*rb));
        memcpy(rb->request.data, frame.data(), frame.size());
        rb->request.count = static_cast<int>(frame.size());
        rb->channel = static_cast<uint32_t>(channel);
        handler(rb);
    }
    // Master: the frame in the '*L' of the member on the connection (the
    // answer to the '*K' poll of that member): the answers collected.
    Bytes viaL(const Bytes& frame, int channel = 0) {
        const uint32_t source = channel == 0 ? IP2 : IP3;
        Bytes l(16, 0);
        l[0] = BIN_ESC, l[1] = '*', l[2] = 'L';
        putLE32(l.data() + 5, source);
        putLE32(l.data() + 9, IP1);
        l[13] = 1;
        append(l, frame.data(), frame.size());
        putLE16(l.data() + 3, static_cast<uint16_t>(l.size()));
        swGridLoop = channel;
        cfgData.grid.own.flags = uint32_t(cfgData.grid.own.flags) | SW_GRID_POLL_REQUEST;
        run(swBinRetGridRequest, l, channel);
        return answer();
    }
    Bytes answer() const {
        if (rb->answer.count <= 0) return {};
        return Bytes(rb->answer.data, rb->answer.data + rb->answer.count);
    }
    static uint32_t word() { return cfgData.grid.own.flags; }
    // As the connection to the master hands them on: once the member's
    // request is queued, each of the frames in turn through the grid
    // task's pipe, served by the member's wait.
    std::thread answers(std::vector<Bytes> frames) {
        pipeInit(&pdLanGridRequest, nullptr);
        pipeInit(&pdLanGridReturn, nullptr);
        pipeOpen(&pdLanGridRequest);
        pipeOpen(&pdLanGridReturn);
        return std::thread([frames] {
            while (queued() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            BinRequestBuffer* b = &lanGridSocket[0].request;
            for (const Bytes& f : frames) {
                memset(b, 0, sizeof(*b));
                memcpy(b->request.data, f.data(), f.size());
                b->request.count = static_cast<int>(f.size());
                b->channel = 0;
                pipeRequest(&pdLanGridRequest, b, 5000, -1);
            }
        });
    }
    static void closePipes() {
        pipeClose(&pdLanGridRequest);
        pipeClose(&pdLanGridReturn);
    }
    static uint32_t queued() {
        std::lock_guard<std::mutex> lock(echoGridRequestMutex);
        return echoGridRequest.count;
    }
};

}  // namespace

// On the master the sender assigns the extender at once (records made, the
// index in the port record) and queues nothing; bad data is refused.
TEST_F(GridRequestExtTest, MasterAssignsANewExtenderAtOnce) {
    asMaster();
    const CfgExtRecord x = newExtender();
    const int index = swRequestInsertGridExtender(19, &x);
    ASSERT_GT(index, 0);
    EXPECT_EQ(uint32_t(cfgData.port[19].ext), uint32_t(index));
    EXPECT_EQ(uint32_t(cfgData.port[19].extType), EXT_TYPE);
    EXPECT_EQ(uint32_t(cfgData.ext[index - 1].id), EXT_ID);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(word() & MAT_INSERTEXT, 0u);

    for (int p : {-1, CFG_PORT_MAX}) {
        log->clear();
        EXPECT_EQ(swRequestInsertGridExtender(p, &x), 0) << p;
        EXPECT_TRUE(log->contains("swRequestInsertGridExtender(): Invalid data")) << p;
    }
    EXPECT_EQ(swRequestInsertGridExtender(20, nullptr), 0);
}

// A member without a connection to the master queues nothing and sets no
// bit: -1 for the extender, 0 for the directory login (its answer left as it
// was), 1 for the console login. A full queue: 0, 0 with the refusal, 1.
TEST_F(GridRequestExtTest, MemberWithoutLinkOrRoomGetsNothingDone) {
    const CfgExtRecord x = newExtender();
    BinRequestBuffer bind{};
    const Bytes q = bindRequest(4, "wonderland");
    memcpy(bind.request.data, q.data(), q.size());
    bind.request.count = 41;
    BinRequestBuffer login{};
    const Bytes e = loginFrame('e', 3001, 4);
    memcpy(login.request.data, e.data(), e.size());
    login.request.data[1] = '[';
    login.request.count = 9;

    asMember(false);
    bind.answer.count = 7;
    EXPECT_EQ(swRequestInsertGridExtender(60, &x), -1);
    EXPECT_EQ(swRequestGetGridBind(&bind), 0);
    EXPECT_EQ(bind.answer.count, 7);
    EXPECT_EQ(swRequestSetGridLogin(&login), 1);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(word() & (MAT_INSERTEXT | MAT_GETBIND | MAT_SETLOGIN), 0u);

    asMember(true);
    // The queue filled to the last bytes: none of the three fits.
    Bytes filler(ECHO_GRID_REQUEST_LIMIT - 8, 0);
    filler[0] = BIN_ESC, filler[1] = '*', filler[2] = 'M';
    putLE16(filler.data() + 3, static_cast<uint16_t>(filler.size()));
    {
        std::lock_guard<std::mutex> lock(echoGridRequestMutex);
        memcpy(echoGridRequest.data, filler.data(), filler.size());
        echoGridRequest.count = static_cast<uint32_t>(filler.size());
        echoGridRequest.writePos = echoGridRequest.count;
    }
    log->clear();
    EXPECT_EQ(swRequestInsertGridExtender(60, &x), 0);
    EXPECT_EQ(swRequestGetGridBind(&bind), 0);
    ASSERT_EQ(bind.answer.count, 25);
    EXPECT_EQ(bind.answer.data[1], '}');
    EXPECT_EQ(bind.answer.data[2], 'N');
    EXPECT_EQ(getLE32(bind.answer.data + 21), 0u);
    EXPECT_EQ(swRequestSetGridLogin(&login), 1);
    EXPECT_EQ(log->count("echoAddGridRequest(): buffer full"), 3);
    EXPECT_EQ(word() & (MAT_INSERTEXT | MAT_GETBIND | MAT_SETLOGIN), 0u);
    EXPECT_EQ(queued(), filler.size());
}

// A directory login whose answer never comes is given up after 15 s: 0, a
// 25-byte '}N' refusal, the bit cleared and the frame, with its password,
// gone from the queue; the password is never logged.
TEST_F(GridRequestExtTest, DirectoryLoginTimesOutWithTheRefusal) {
    asMember(true);
    platClockScale(200.0);
    BinRequestBuffer bind{};
    const Bytes q = bindRequest(4, "wonderland");
    memcpy(bind.request.data, q.data(), q.size());
    bind.request.count = 41;
    EXPECT_EQ(swRequestGetGridBind(&bind), 0);
    ASSERT_EQ(bind.answer.count, 25);
    const uint8_t* a = bind.answer.data;
    EXPECT_EQ(a[0], BIN_ESC);
    EXPECT_EQ(a[1], '}');
    EXPECT_EQ(a[2], 'N');
    EXPECT_EQ(getLE16(a + 3), 25);
    EXPECT_EQ(memcmp(a + 5, q.data() + 5, 16), 0);
    EXPECT_EQ(getLE32(a + 21), 0u);
    EXPECT_TRUE(log->contains("swRequestGetGridBind(): USER=4"));
    EXPECT_TRUE(log->contains("swDoGridRequest(): timeout (MAT_GETBIND)"));
    EXPECT_FALSE(log->contains("request done"));
    EXPECT_FALSE(log->contains("wonderland"));
    EXPECT_EQ(word() & MAT_GETBIND, 0u);
    EXPECT_EQ(queued(), 0u);
}

// '*a' on the master, only out of a member's '*L' and only for a port of
// that member's range: the extender assigned, its index at +9 of the answer
// and in the port record. A port of 2032 or more is refused in both roles.
TEST_F(GridRequestExtTest, MasterAssignsOnlyForTheMembersOwnPorts) {
    asMaster();
    Bytes a = viaL(extFrame(59));
    ASSERT_EQ(a.size(), 109u);
    EXPECT_EQ(a[2], 'a');
    const uint32_t index = getLE32(a.data() + 9);
    ASSERT_GE(index, 1u);
    EXPECT_EQ(uint32_t(cfgData.port[59].ext), index);
    EXPECT_EQ(uint32_t(cfgData.port[59].extType), EXT_TYPE);
    EXPECT_EQ(uint32_t(cfgData.ext[index - 1].id), EXT_ID);

    const struct {
        const char* name;
        uint32_t port;
        int channel;   // -1: the frame alone on the connection, no '*L'
        const char* logged;
    } refused[] = {
        {"the master's own port", 9, 0, "swBinInsertGridExtender(): PORT=10 invalid port data"},
        {"the other member's port", 100, 0, "swBinInsertGridExtender(): PORT=101 invalid port data"},
        {"port 2032", 2032, 0, "swBinInsertGridExtender(): invalid port data"},
        {"not in a '*L'", 60, -1, "not forwarded by a grid member"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        log->clear();
        const uint32_t before = cfgData.port[c.port < 2032 ? c.port : 0].ext;
        if (c.channel < 0) {
            run(swBinInsertGridExtender, extFrame(c.port), 0);
            EXPECT_EQ(rb->answer.count, -1);
        } else {
            EXPECT_TRUE(viaL(extFrame(c.port), c.channel).empty());
        }
        EXPECT_TRUE(log->contains(c.logged)) << c.logged;
        EXPECT_EQ(uint32_t(cfgData.port[c.port < 2032 ? c.port : 0].ext), before);
    }

    // On the member too.
    asMember();
    log->clear();
    run(swBinInsertGridExtender, extFrame(2032, 5), 0);
    EXPECT_TRUE(log->contains("swBinInsertGridExtender(): invalid port data"));
}

// The member takes '*a', '*W' and '*d' only from its current master on
// connection 0, and a wait ends only for the answer to the frame that
// waits; '*a' writes the master's index into the port record.
TEST_F(GridRequestExtTest, MemberTakesOnlyItsMastersAnswers) {
    asMember();
    const struct {
        const char* name;
        int channel;
        uint32_t master;
        bool taken;
    } sources[] = {
        {"the master on connection 0", 0, IP1, true},
        {"another connection", 1, IP1, false},
        {"a former master", 0, IP3, false},
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.name);
        gridSetPeer(lanGridSocket[1], IP1);
        ipGridMaster = s.master;
        cfgData.port[59].ext = 0;
        run(swBinInsertGridExtender, extFrame(59, 17), s.channel);
        EXPECT_EQ(uint32_t(cfgData.port[59].ext), s.taken ? 17u : 0u);
        if (s.taken) EXPECT_EQ(uint32_t(cfgData.port[59].extType), EXT_TYPE);
        EXPECT_EQ(rb->answer.count, -1);
    }
    ipGridMaster = IP1;
    // An index beyond 2048 leaves the port without an extender.
    run(swBinInsertGridExtender, extFrame(59, 4000), 0);
    EXPECT_EQ(uint32_t(cfgData.port[59].ext), 0u);
}

// '*e' on the master records the user at the console and sends the record
// on; a console no record carries is still acknowledged, nothing recorded.
// The answer is the request's 9 bytes as '*W'.
TEST_F(GridRequestExtTest, MasterRecordsTheLoginAndAlwaysAcknowledges) {
    asMaster();
    const int con = cfgFxCon(&cfgData, {50});
    cfgData.con[con - 1].id = 3001u;
    const int user = cfgFxUser(&cfgData, "alice", "wonderland");
    const struct {
        const char* name;
        int conId;
        int user;
        uint32_t recorded;
        std::string logged;
    } cases[] = {
        {"login", 3001, user, uint32_t(user), "swBinSetGridLogin(): CON=3001 USER=" + std::to_string(user) + " alice"},
        {"logout", 3001, 0, 0u, "swBinSetGridLogin(): CON=3001 logout user"},
        {"unknown console", 3999, user, 0u, ""},
        {"user beyond 256", 3001, 300, 0u, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        const Bytes e = loginFrame('e', c.conId, c.user);
        Bytes a = viaL(e);
        ASSERT_EQ(a.size(), 9u);
        Bytes w = e;
        w[2] = 'W';
        EXPECT_EQ(a, w);
        EXPECT_EQ(uint32_t(cfgData.con[con - 1].user), c.recorded);
        if (!c.logged.empty()) EXPECT_TRUE(log->contains(c.logged)) << c.logged;
    }
    // Not out of a member's '*L': nothing recorded, no answer.
    run(swBinSetGridLogin, loginFrame('e', 3001, user), 0);
    EXPECT_EQ(rb->answer.count, -1);
    EXPECT_EQ(uint32_t(cfgData.con[con - 1].user), 0u);
}

// '*c' on the master without a directory task: the refusal '*d' of 25
// bytes with the request's words and a zero result; never logs the
// password.
TEST_F(GridRequestExtTest, MasterAnswersARefusedDirectoryLogin) {
    asMaster();
    Bytes c = bindRequest(4, "wonderland");
    c[1] = '*', c[2] = 'c';
    Bytes a = viaL(c);
    ASSERT_EQ(a.size(), 25u);
    EXPECT_EQ(a[1], '*');
    EXPECT_EQ(a[2], 'd');
    EXPECT_EQ(getLE16(a.data() + 3), 25);
    EXPECT_EQ(memcmp(a.data() + 5, c.data() + 5, 16), 0);
    EXPECT_EQ(getLE32(a.data() + 21), 0u);
    EXPECT_TRUE(log->contains("swBinGetGridBind(): USER=4"));
    EXPECT_FALSE(log->contains("wonderland"));
}

// A member's wait ends only for the answer to the frame that waits: an
// answer of another request that comes first is logged and passed over
// ('*a' still writes its port record); the right one ends the wait with
// its outcome: the index the master assigned, the master's '}N' in the
// caller's answer, the console login confirmed.
TEST_F(GridRequestExtTest, MemberWaitEndsOnlyForItsOwnAnswer) {
    asMember();
    const CfgExtRecord x = newExtender();
    std::thread peer = answers({extFrame(70, 9), extFrame(59, 17)});
    EXPECT_EQ(swRequestInsertGridExtender(59, &x), 17);
    peer.join();
    EXPECT_EQ(uint32_t(cfgData.port[70].ext), 9u);
    EXPECT_EQ(log->count("swGridTakeAnswer(): MAT_INSERTEXT answer of another request"), 1);

    BinRequestBuffer bind{};
    const Bytes q = bindRequest(4, "wonderland");
    memcpy(bind.request.data, q.data(), q.size());
    bind.request.count = 41;
    peer = answers({bindAnswer(5, 2), bindAnswer(4, 1)});
    EXPECT_EQ(swRequestGetGridBind(&bind), 1);
    peer.join();
    ASSERT_EQ(bind.answer.count, 25);
    EXPECT_EQ(bind.answer.data[1], '}');
    EXPECT_EQ(bind.answer.data[2], 'N');
    EXPECT_EQ(memcmp(bind.answer.data + 5, q.data() + 5, 16), 0);
    EXPECT_EQ(getLE32(bind.answer.data + 21), 1u);
    EXPECT_EQ(log->count("swGridTakeAnswer(): MAT_GETBIND answer of another request"), 1);

    BinRequestBuffer login{};
    const Bytes e = loginFrame('e', 3001, 4);
    memcpy(login.request.data, e.data(), e.size());
    login.request.data[1] = '[';
    login.request.count = 9;
    peer = answers({loginFrame('W', 3001, 5), loginFrame('W', 3001, 4)});
    EXPECT_EQ(swRequestSetGridLogin(&login), 0);
    peer.join();
    EXPECT_EQ(log->count("swGridTakeAnswer(): MAT_SETLOGIN answer of another request"), 1);
    EXPECT_TRUE(log->contains("swRequestSetGridLogin(): request done"));
    EXPECT_EQ(word() & (MAT_INSERTEXT | MAT_GETBIND | MAT_SETLOGIN), 0u);
}
