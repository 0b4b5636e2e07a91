// The switching server's handlers run through swBinList on the simulated
// chassis: the answers of the reads byte for byte, the switching pattern
// (service mode, trap, switch, echo, answer), the kinds of '[b' and '[c',
// blocks, port requests, all off, logins, KVM modes, fixed colours and the
// frames that are refused before anything is done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BIN.h"
#include "BOARD.h"
#include "CFG.h"
#include "ECHO.h"
#include "IOBOARD.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PLAT.h"
#include "SWBUS.h"
#include "SWEXT.h"
#include "SWITCH.h"
#include "SWREQ.h"
#include "SwConnectFixture.h"
#include "UTIL.h"

namespace {

using Bytes = std::vector<uint8_t>;
const Bytes kAck{BIN_ACK};
const Bytes kNak{BIN_NAK};
constexpr uint32_t kServiceMode = 0x10;
constexpr uint32_t kOldEcho = 0x8000000;
constexpr int SW_ENTRY_BYTES = 4;   // one (u16, u16) entry of a list answer

Bytes frame(uint8_t server, uint8_t code, std::initializer_list<int> fields) {
    return swTestFrame(server, code, fields);
}
Bytes req(uint8_t code, std::initializer_list<int> fields) { return frame('[', code, fields); }
Bytes ans(uint8_t code, std::initializer_list<int> fields) { return frame(']', code, fields); }
Bytes withCrc(const Bytes& f) { return swTestWithCrc(f); }

// Computers A (port 1) and B (port 2), consoles X (9), Y (10) and Z (11),
// a LAN echo subscriber with the LAN echo option on.
class SwReqTest : public SwSwitchFixture {
protected:
    EchoBuffer echo{};

    void SetUp() override {
        SwSwitchFixture::SetUp();
        crcInit();
        echoInit();
        echo.flags = ECHO_ON | ECHO_CLASS_LAN;
        ASSERT_EQ(echoAddBuffer(&echo), 0);
        cfgData.sys.options |= 0x200;
        modMyData.status &= ~kServiceMode;
    }
    void TearDown() override {
        echoRemoveBuffer(&echo);
        modMyData.status &= ~kServiceMode;
        SwSwitchFixture::TearDown();
    }

    Bytes echoed() {
        Bytes out(echo.data, echo.data + echo.count);
        echoClearData(&echo, 1);
        return out;
    }
    int id(int cpu) const { return static_cast<int>(cpuId(cpu)); }
    int cid(int con) const { return static_cast<int>(conId(con)); }
    CfgCpuRecord& cpu(int i) { return cfgFxCpuAt(&cfgData, i); }
    CfgConRecord& con(int i) { return cfgFxConAt(&cfgData, i); }
    void disconnectAll() {
        for (int k : {x, y, z}) ASSERT_EQ(send(req('P', {0, cid(k)})), kAck);
        echoed();
    }
};

// ---------------------------------------------------------------------------
// Reads.
// ---------------------------------------------------------------------------

// Every read answered byte for byte against a stated configuration: X has
// full access to A, Y sees B on its second link, user 1 is logged in at X,
// X stands for the virtual console V, W is a virtual computer of A and A
// belongs to the group G.
TEST_F(SwReqTest, ReadsAnswerByteForByte) {
    cfgFxConnect(&cfgData, a, x);
    con(y).cpu2 = static_cast<uint32_t>(b);
    const int user = cfgFxUser(&cfgData, "anna", "pw");
    con(x).user = static_cast<uint32_t>(user);
    const int v = cfgFxCon(&cfgData, {}, CFG_CON_VIRTUAL);
    con(x).vCon = static_cast<uint32_t>(v);
    const int w = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
    cpu(w).realCpu = static_cast<uint32_t>(a);
    const int g = cfgFxCpu(&cfgData, {}, CFG_CPU_GROUP);
    cpu(a).groupCpu = static_cast<uint32_t>(g);
    cfgFxExtAt(&cfgData, con(x).ext[0] & 0xFFFF).flags |= CFG_EXT_ONLINE | CFG_EXT_KVM_ON;
    const int A = id(a), B = id(b), W = id(w), G = id(g), X = cid(x), Y = cid(y), Z = cid(z), V = cid(v);

    const struct {
        const char* name;
        Bytes request, answer;
        const char* logged;
    } cases[] = {
        {"console on link 1", req('H', {X}), ans('H', {X, A}), nullptr},
        {"console on link 2 only", req('H', {Y}), ans('H', {Y, B}), nullptr},
        {"unknown console", req('H', {999}), kNak, nullptr},
        {"with CRC server", frame('/', 'H', {X}), frame('\\', 'H', {X, A}), nullptr},
        {"every real console", req('J', {0}), ans('J', {3, X, A, Y, B, Z, 0}), nullptr},
        {"consoles named", req('J', {2, Z, 999}), ans('J', {2, Z, 0, 999, 0}), "swBinGetConBlock(): invalid CON"},
        {"owned computer", req('L', {A}), ans('L', {A, X}), nullptr},
        {"free computer", req('L', {B}), ans('L', {B, 0}), nullptr},
        {"unknown computer", req('L', {5}), kNak, nullptr},
        {"every computer", req('N', {0}), ans('N', {4, A, X, B, 0, W, 0, G, 0}), nullptr},
        {"computers named", req('N', {2, B, 7}), ans('N', {2, B, 0, 7, 0}), "swBinGetCpuBlock(): invalid CPU"},
        {"whole matrix", Bytes{BIN_ESC, '[', 'R'},
         ans('R', {4, 4, A, X, B, 0, W, 0, G, 0, X, A, Y, B, Z, 0, V, 0}), nullptr},
        {"port fed", req('B', {9}), ans('B', {9, 1}), nullptr},
        {"port 0", req('B', {0}), kNak, "swBinGetPort(): invalid OutPort"},
        {"port 2033", req('B', {2033}), kNak, "swBinGetPort(): invalid OutPort"},
        {"no ports", req('D', {0}), ans('D', {0}), nullptr},
        {"ports", req('D', {3, 9, 1, 3000}), ans('D', {3, 9, 1, 1, 9, 3000, 0}), "swBinGetPortBlock(): invalid OutPort"},
        {"login", req('d', {X}), ans('d', {X, user}), nullptr},
        {"login of an unknown console", req('d', {999}), ans('d', {999, 0}), nullptr},
        {"KVM on", req('m', {X}), ans('m', {X, 2}), nullptr},
        {"KVM off", req('m', {Y}), ans('m', {Y, 1}), nullptr},
        {"KVM of an unknown console", req('m', {999}), Bytes{}, nullptr},
        {"virtual console", req('T', {X}), ans('T', {X, V}), nullptr},
        {"virtual console of a virtual console", req('T', {V}), kNak, nullptr},
        {"real computer", req('V', {W}), ans('V', {W, A}), nullptr},
        {"real computer of a real one", req('V', {A}), kNak, nullptr},
        {"consoles with a virtual one", req('X', {0}), ans('X', {1, X, V}), nullptr},
        {"virtual computers", req('Z', {0}), ans('Z', {1, W, A}), nullptr},
        {"virtual computers named", req('Z', {2, W, A}), ans('Z', {2, W, A, A, 0}), "swBinGetRCpuBlock(): invalid VCPU"},
        {"group", req('p', {A}), ans('p', {A, G}), nullptr},
        {"group of a virtual computer", req('p', {W}), kNak, nullptr},
        {"count beyond the frame", req('J', {5, X}), kNak, "does not match the length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        EXPECT_EQ(send(c.request), c.answer);
        if (c.logged) EXPECT_TRUE(log->contains(c.logged));
    }
    EXPECT_EQ(echo.count, 0u);

    cfgFxFactory(&cfgData, 48);
    EXPECT_EQ(send(Bytes{BIN_ESC, '[', 'R'}), ans('R', {0, 0}));
}

// The lists of every record are read in the LAN threads while the switching
// task creates and deletes records: each answer's counts match its entries,
// and the computer entries of '[R' stand before its console entries.
TEST_F(SwReqTest, ListsOfEveryRecordMatchTheirCountsWhileRecordsChange) {
    const int spareCpu = cfgFxCpu(&cfgData, {}), spareCon = cfgFxCon(&cfgData, {});
    std::set<uint32_t> cpuIds, conIds;
    for (int i = 1; i <= CFG_CPU_MAX; ++i)
        if (cfgData.cpu[i - 1].flags & CFG_FLAG_USED) cpuIds.insert(cpuId(i));
    for (int i = 1; i <= CFG_CON_MAX; ++i)
        if (cfgData.con[i - 1].flags & CFG_FLAG_USED) conIds.insert(conId(i));

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            cfgData.cpu[spareCpu - 1].flags ^= CFG_FLAG_USED;
            cfgData.con[spareCon - 1].flags ^= CFG_FLAG_USED;
        }
    });
    const struct {
        Bytes request;
        int head;   // bytes before the entries
        bool cpusFirst;
    } reads[] = {
        {Bytes{BIN_ESC, '[', 'R'}, 9, true},
        {req('N', {0}), 7, true},
        {req('J', {0}), 7, false},
    };
    int bad = 0;
    for (int round = 0; round < 3000 && bad == 0; ++round) {
        const auto& r = reads[round % 3];
        BinRequestBuffer buffer{};
        memcpy(buffer.request.data, r.request.data(), r.request.size());
        buffer.request.count = static_cast<int32_t>(r.request.size());
        memset(buffer.answer.data, 0xFF, sizeof(buffer.answer.data));
        const uint8_t* a = buffer.answer.data;
        int first = 0, second = 0;
        if (r.head == 9) {
            swBinGetCpuConMatrix(&buffer);
            first = getLE16(a + 5);
            second = getLE16(a + 7);
        } else {
            (r.cpusFirst ? swBinGetCpuBlock : swBinGetConBlock)(&buffer);
            (r.cpusFirst ? first : second) = getLE16(a + 5);
        }
        const int entries = first + second;
        if (buffer.answer.count != r.head + SW_ENTRY_BYTES * entries || getLE16(a + 3) != buffer.answer.count) ++bad;
        for (int i = 0; i < entries; ++i) {
            const uint32_t entryId = getLE16(a + r.head + SW_ENTRY_BYTES * i);
            if (!(i < first ? cpuIds : conIds).count(entryId)) ++bad;
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(bad, 0);
}

// ---------------------------------------------------------------------------
// The switching pattern.
// ---------------------------------------------------------------------------

// An accepted request is answered ACK and echoed as received ('/' with its
// CRC); a refused one NAK without echo. The trap goes out before the switch,
// also when the switch fails, but not in service mode.
TEST_F(SwReqTest, AcceptedRequestsAreEchoedRefusedOnesAreNot) {
    const int A = id(a), B = id(b), X = cid(x), Y = cid(y);
    const struct {
        const char* name;
        Bytes request;
        bool service;
        bool accepted;
        Bytes echo;
        std::vector<uint32_t> trap;   // CPU, CON, mode; empty: no trap
        std::function<bool()> done;
    } cases[] = {
        {"full access", req('P', {A, X}), false, true, req('P', {A, X}), {uint32_t(A), uint32_t(X), 0},
         [&] { return con(x).cpu == uint32_t(a) && cpu(a).ownerCon == uint32_t(x); }},
        {"full access with CRC", frame('/', 'P', {B, X}), false, true, withCrc(frame('/', 'P', {B, X})),
         {uint32_t(B), uint32_t(X), 0}, [&] { return con(x).cpu == uint32_t(b); }},
        {"video only", req('I', {Y, B}), false, true, req('I', {Y, B}), {uint32_t(B), uint32_t(Y), 1},
         [&] { return con(y).cpu == uint32_t(b) && (con(y).flags & CFG_CON_VIDEO) && cpu(b).ownerCon == uint32_t(x); }},
        {"computer side", req('M', {B, Y}), false, true, req('M', {B, Y}), {uint32_t(B), uint32_t(Y), 3},
         [&] { return cpu(b).ownerCon == uint32_t(y) && latched(2) == 10; }},
        {"private", req('b', {A, X, 2}), false, true, req('b', {A, X, 2}), {uint32_t(A), uint32_t(X), 2},
         [&] { return con(x).cpu == uint32_t(a) && (cpu(a).flags & CFG_CPU_PRIVATE); }},
        {"computer 0 disconnects", req('P', {0, X}), false, true, req('P', {0, X}), {0, uint32_t(X), 0},
         [&] { return con(x).cpu == 0u && cpu(a).ownerCon == 0u; }},
        {"unknown computer", req('P', {999, X}), false, false, {}, {999, uint32_t(X), 0}, [] { return true; }},
        {"unknown console", req('P', {A, 999}), false, false, {}, {uint32_t(A), 999, 0}, [] { return true; }},
        {"service mode", req('P', {A, X}), true, false, {}, {}, [&] { return con(x).cpu == 0u; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mibTrapSwitchCpu = mibTrapSwitchCon = mibTrapSwitchMode = 0xDEAD;
        if (c.service) modMyData.status |= kServiceMode;
        EXPECT_EQ(send(c.request), c.accepted ? kAck : kNak);
        modMyData.status &= ~kServiceMode;
        EXPECT_EQ(echoed(), c.echo);
        std::vector<uint32_t> trap = {mibTrapSwitchCpu, mibTrapSwitchCon, mibTrapSwitchMode};
        EXPECT_EQ(trap, c.trap.empty() ? std::vector<uint32_t>(3, 0xDEAD) : c.trap);
        EXPECT_TRUE(c.done());
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    }
}

// '[b' switches by the kind in its mode word, '[c' also refreshes; kinds
// without a switch are accepted and echoed. With old echoes '[c' is echoed
// as the 9-byte single request of the same effect, a refresh not at all.
TEST_F(SwReqTest, ModeKindsChooseTheSwitchAndTheEcho) {
    const int A = id(a), X = cid(x);
    const uint32_t ua = static_cast<uint32_t>(a), ux = static_cast<uint32_t>(x);
    const struct {
        const char* name;
        bool connected;   // X holds A before the request
        Bytes request;
        bool oldEcho;
        Bytes echo;
        uint32_t xCpu, aOwner;
    } cases[] = {
        {"'[b' kind 7 does nothing", false, req('b', {A, X, 7}), false, req('b', {A, X, 7}), 0, 0},
        {"'[b' kind 4 does nothing", false, req('b', {A, X, 4}), false, req('b', {A, X, 4}), 0, 0},
        {"'[c' full access", false, req('c', {1, X, A, X, 0}), false, req('c', {1, X, A, X, 0}), ua, ux},
        {"'[c' refresh", true, req('c', {1, X, A, X, 4}), false, req('c', {1, X, A, X, 4}), ua, ux},
        {"'[c' kind 15", false, req('c', {1, X, A, X, 15}), false, req('c', {1, X, A, X, 15}), 0, 0},
        {"old echo of full access", false, req('c', {1, X, A, X, 0}), true, req('P', {A, X}), ua, ux},
        {"old echo of video only", false, req('c', {1, X, A, X, 1}), true, req('I', {X, A}), ua, 0},
        {"old echo of computer side", true, req('c', {1, X, A, X, 3}), true, req('M', {A, X}), ua, ux},
        {"no old echo of a refresh", true, req('c', {1, X, A, X, 4}), true, {}, ua, ux},
        {"old echo of a '/c'", false, frame('/', 'c', {1, X, A, X, 0}), true, req('P', {A, X}), ua, ux},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cfgData.sys.options &= ~kOldEcho;
        disconnectAll();
        if (c.connected) ASSERT_EQ(send(req('P', {A, X})), kAck);
        echoed();
        if (c.oldEcho) cfgData.sys.options |= kOldEcho;
        EXPECT_EQ(send(c.request), kAck);
        EXPECT_EQ(echoed(), c.echo);
        EXPECT_EQ(con(x).cpu, c.xCpu);
        EXPECT_EQ(cpu(a).ownerCon, c.aOwner);
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    }
    cfgData.sys.options &= ~kOldEcho;
    // '[c' hands the requesting user and console to the trap.
    EXPECT_EQ(send(req('c', {7, cid(z), A, X, 0})), kAck);
    EXPECT_EQ(mibTrapSwitchFromUser, 7u);
    EXPECT_EQ(mibTrapSwitchFromCon, conId(z));
}

// A block carries out every entry it can inside one bracket: a failed
// entry makes it NAK without echo, the others stay done and their users'
// last computers are kept; an empty block still brackets and strobes.
TEST_F(SwReqTest, BlockSwitchesEveryEntryInOneBracket) {
    const int ux = cfgFxUser(&cfgData, "ux", ""), uy = cfgFxUser(&cfgData, "uy", ""), uz = cfgFxUser(&cfgData, "uz", "");
    con(x).user = static_cast<uint32_t>(ux);
    con(y).user = static_cast<uint32_t>(uy);
    con(z).user = static_cast<uint32_t>(uz);
    clearFrames();
    int before = strobes();
    EXPECT_EQ(send(req('Q', {3, id(a), cid(x), 999, cid(y), id(b), cid(z)})), kNak);
    EXPECT_EQ(echoed(), Bytes{});
    EXPECT_EQ(con(x).cpu, uint32_t(a));
    EXPECT_EQ(con(y).cpu, 0u);
    EXPECT_EQ(con(z).cpu, uint32_t(b));
    EXPECT_EQ(cfgFxUserAt(&cfgData, ux).lastCpu, uint32_t(a));
    EXPECT_EQ(cfgFxUserAt(&cfgData, uy).lastCpu, 0u);
    EXPECT_EQ(cfgFxUserAt(&cfgData, uz).lastCpu, uint32_t(b));
    EXPECT_EQ(strobes(), before + 1);
    for (int slot : kSlots) {
        std::vector<SimIoFrame> f = frames(slot);
        ASSERT_FALSE(f.empty());
        EXPECT_TRUE(f.front().server == '{' && f.front().request == 'M') << slot;
        EXPECT_TRUE(f.back().server == '{' && f.back().request == 'L') << slot;
        int locks = 0;
        for (const SimIoFrame& e : f) locks += e.server == '{' && e.request == 'M';
        EXPECT_EQ(locks, 1) << slot;
    }
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});

    clearFrames();
    before = strobes();
    EXPECT_EQ(send(req('Q', {0})), kAck);
    EXPECT_EQ(echoed(), req('Q', {0}));
    EXPECT_EQ(frames(1).size(), 2u);
    EXPECT_EQ(strobes(), before);   // nothing to latch: no chip is marked

    // Video-only and computer-side blocks, and the whole list of '[S'.
    EXPECT_EQ(send(req('K', {2, cid(x), id(b), cid(y), id(b)})), kAck);
    EXPECT_EQ(con(x).cpu, uint32_t(b));
    EXPECT_EQ(con(y).cpu, uint32_t(b));
    EXPECT_EQ(send(req('O', {1, id(b), cid(y)})), kAck);
    EXPECT_EQ(cpu(b).ownerCon, uint32_t(y));
    echoed();
    EXPECT_EQ(send(req('S', {1, 1, id(b), cid(z), cid(x), id(a)})), kAck);
    EXPECT_EQ(echoed(), req('S', {1, 1, id(b), cid(z), cid(x), id(a)}));
    EXPECT_EQ(cpu(b).ownerCon, uint32_t(z));
    EXPECT_EQ(con(x).cpu, uint32_t(a));
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// A console's keyboard and mouse reach a computer over the ports the console
// shows: '[S' sets up a new pair's video before its keyboard, and a
// computer-side switch for a console that shows nothing of the computer is
// refused and leaves the computer with its owner.
TEST_F(SwReqTest, KeyboardFollowsTheVideoThatIsShown) {
    const int A = id(a), B = id(b), X = cid(x), Y = cid(y), Z = cid(z);
    ASSERT_EQ(send(req('P', {A, X})), kAck);
    echoed();

    const Bytes matrix = req('S', {1, 1, B, Y, Y, B});
    EXPECT_EQ(send(matrix), kAck);
    EXPECT_EQ(echoed(), matrix);
    EXPECT_EQ(cpu(b).ownerCon, uint32_t(y));
    EXPECT_EQ(con(y).cpu, uint32_t(b));
    EXPECT_EQ(latched(10), 2);   // video to the console
    EXPECT_EQ(latched(2), 10);   // keyboard and mouse to the computer
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});

    for (const Bytes& f : {req('M', {A, Z}), req('S', {1, 0, A, Z}), req('O', {1, A, Z})}) {
        SCOPED_TRACE(std::string(1, static_cast<char>(f[2])));
        log->clear();
        EXPECT_EQ(send(f), kNak);
        EXPECT_EQ(echoed(), Bytes{});
        EXPECT_TRUE(log->contains("swHandleSetCpu(): CON=" + std::to_string(Z) + " shows no port of CPU=" +
                                  std::to_string(A)));
        EXPECT_EQ(cpu(a).ownerCon, uint32_t(x));
        EXPECT_EQ(con(x).cpu, uint32_t(a));
        EXPECT_EQ(latched(1), 9);
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    }
}

// Blocks whose count does not match their length, and frames shorter than
// their fields, are refused before anything is switched.
TEST_F(SwReqTest, MalformedFramesAreRefusedUntouched) {
    const struct {
        const char* name;
        Bytes request;
        const char* logged;
    } cases[] = {
        {"count beyond the entries", req('Q', {2, id(a), cid(x)}), "swBinSetCpuConBlock(): COUNT=2"},
        {"negative count", req('Q', {-1}), "swBinSetCpuConBlock(): COUNT=-1"},
        {"entries beyond the count", req('K', {1, cid(x), id(a), cid(y), id(a)}), "swBinSetConBlock(): COUNT=1"},
        {"matrix counts", req('S', {1, 1, id(a), cid(x)}), "swBinSetCpuConMatrix(): COUNT=1+1"},
        {"port block", req('E', {3, 9, 1}), "swBinSetPortBlock(): COUNT=3"},
        {"short single request", req('P', {id(a)}), "swBinSetCpuCon(): invalid length 7"},
        {"short port request", req('C', {9}), "swBinSetPort(): invalid length 7"},
        {"short KVM request", req('j', {cid(x), 1}), "swBinSetConKVMEx(): invalid length 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        EXPECT_EQ(send(c.request), kNak);
        EXPECT_TRUE(log->contains(c.logged));
        EXPECT_EQ(con(x).cpu, 0u);
        EXPECT_EQ(con(y).cpu, 0u);
        EXPECT_EQ(echoed(), Bytes{});
    }
}

// ---------------------------------------------------------------------------
// Ports.
// ---------------------------------------------------------------------------

// A port request switches the console on the output port to the computer
// on the input port; the port block does the same per entry and refuses a
// computer's port as an output.
TEST_F(SwReqTest, PortRequestsSwitchTheConsoleAtTheOutputPort) {
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    const struct {
        const char* name;
        bool connected;   // X holds A before the request
        Bytes request;
        bool accepted;
        const char* logged;
        uint32_t xCpu, yCpu;
        bool yVideo;
    } cases[] = {
        {"full access", false, req('C', {9, 1}), true, nullptr, ua, 0, false},
        {"input 0 disconnects", true, req('C', {9, 0}), true, nullptr, 0, 0, false},
        {"output outside the matrix", true, req('C', {49, 1}), false, "swBinSetPort(): invalid OutPort", ua, 0, false},
        {"input outside the matrix", true, req('C', {9, 60}), false, "swBinSetPort(): invalid InPort", ua, 0, false},
        {"output without console", false, req('C', {3, 1}), false, "swBinSetPort(): port without CON device", 0, 0,
         false},
        {"video only", false, req('F', {10, 2}), true, nullptr, 0, ub, true},
        {"video only outside", false, req('F', {0, 2}), false, "swBinSetPortEx(): invalid OutPort", 0, 0, false},
        {"block", false, req('E', {2, 9, 1, 10, 2}), true, nullptr, ua, ub, false},
        {"block with a computer's port", false, req('E', {2, 9, 2, 1, 9}), false,
         "swBinSetPortBlock(): OutPort locked by CPUCON", ub, 0, false},
        {"video block", false, req('G', {2, 9, 1, 10, 1}), true, nullptr, ua, ua, true},
        {"video block with a port outside", false, req('G', {2, 10, 2, 99, 1}), false,
         "swBinSetPortBlockEx(): invalid OutPort", 0, ub, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        disconnectAll();
        if (c.connected) ASSERT_EQ(send(req('P', {id(a), cid(x)})), kAck);
        echoed();
        log->clear();
        EXPECT_EQ(send(c.request), c.accepted ? kAck : kNak);
        EXPECT_EQ(echoed(), c.accepted ? c.request : Bytes{});
        if (c.logged) EXPECT_TRUE(log->contains(c.logged));
        EXPECT_EQ(con(x).cpu, c.xCpu);
        EXPECT_EQ(con(y).cpu, c.yCpu);
        EXPECT_EQ((con(y).flags & CFG_CON_VIDEO) != 0, c.yVideo);
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    }
}

// The first and the last port of the matrix's range are ports of the
// matrix: the console on port 48 takes the computer on port 1 both ways.
TEST_F(SwReqTest, PortRequestsReachBothEndsOfTheMatrixRange) {
    ASSERT_EQ(cfgData.grid.own.firstPort, 1u);
    ASSERT_EQ(cfgData.grid.own.lastPort, 48u);
    const int w = cfgFxCon(&cfgData, {48});
    EXPECT_EQ(send(req('C', {48, 1})), kAck);
    EXPECT_EQ(con(w).cpu, uint32_t(a));
    EXPECT_EQ(cpu(a).ownerCon, uint32_t(w));
    EXPECT_EQ(latched(48), 1);
    EXPECT_EQ(latched(1), 48);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    EXPECT_EQ(send(req('C', {48, 0})), kAck);
    EXPECT_EQ(latched(48), 0);
}

// The boards take a KVM frame within 9050 ms: a board whose acknowledge
// comes 2.5 s after the frame is not counted silent, and the request waits
// for it. The boards' acknowledges are raised here by hand, boards 1 and 3
// at once and board 2 late.
TEST_F(SwReqTest, BoardAcknowledgingAKvmFrameLateIsNotCountedSilent) {
    platClockScale(10.0);
    for (int slot : kSlots) simIoBoardSetFault(slot, SIM_IO_FAULT_NAK);   // no acknowledge of their own
    std::atomic<bool> raised{false};
    std::thread boards([&] {
        if (!waitUntil([] { return simBoardBroadcastActive(); }, 10000)) return;
        const int from = clockMS();
        simBoardSetRts(1, true);
        simBoardSetRts(3, true);
        while (clockMS() - from < 2500) std::this_thread::sleep_for(std::chrono::microseconds(200));
        simBoardSetRts(2, true);
        raised = true;
        waitUntil([] { return !simBoardBroadcastActive(); }, 10000);
        for (int slot : kSlots) simBoardSetRts(slot, false);
    });
    const int start = clockMS();
    EXPECT_EQ(send(req('f', {cid(x), 2})), kAck);
    const int took = clockMS() - start;
    boards.join();
    for (int slot : kSlots) simIoBoardSetFault(slot, SIM_IO_FAULT_NONE);
    platClockScale(1.0);
    EXPECT_TRUE(raised);
    EXPECT_GE(took, 2500);
    EXPECT_FALSE(log->contains("missing"));
    EXPECT_FALSE(log->contains("swUpdateRequest(): SLOT=255 swWaitACK failed"));
}

// Port and switching requests are refused in service mode and on the
// second board of a pair; the partner link that would take the switching
// requests is not there, so they fail too.
TEST_F(SwReqTest, ServiceModeAndSecondBoardRefuse) {
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "second board" : "service mode");
        if (second) g_nSlaveCpu = 1;
        else modMyData.status |= kServiceMode;
        for (const Bytes& r : {req('C', {9, 1}), req('E', {1, 9, 1}), req('P', {id(a), cid(x)}),
                               req('Q', {1, id(a), cid(x)}), req('r', {id(a), 0, 3})}) {
            if (second && r[2] == 'r') continue;   // fixed colours are set on any board
            EXPECT_EQ(send(r), kNak) << r[2];
        }
        EXPECT_EQ(echoed(), Bytes{});
        EXPECT_EQ(con(x).cpu, 0u);
        g_nSlaveCpu = 0;
        modMyData.status &= ~kServiceMode;
    }
}

// All off switches every output off, clears every connection and answers
// ACK with its echo; a grid member that is not the master refuses it.
TEST_F(SwReqTest, AllOffClearsEveryConnection) {
    ASSERT_EQ(send(req('P', {id(a), cid(x)})), kAck);
    ASSERT_EQ(send(req('b', {id(b), cid(y), 2})), kAck);
    ASSERT_EQ(send(req('I', {cid(z), id(b)})), kAck);
    echoed();

    cfgData.grid.ownIndex = 1;
    EXPECT_EQ(send(Bytes{BIN_ESC, '[', 'A'}), kNak);
    EXPECT_EQ(con(x).cpu, uint32_t(a));
    cfgData.grid.ownIndex = 0;

    clearFrames();
    cfgData.grid.savePending = 0;
    EXPECT_EQ(send(Bytes{BIN_ESC, '/', 'A'}), kAck);
    EXPECT_EQ(echoed(), withCrc(Bytes{BIN_ESC, '/', 'A'}));
    for (int p = 1; p <= 48; ++p) EXPECT_EQ(input(p), 0) << p;
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    for (int k : {x, y, z}) {
        EXPECT_EQ(con(k).cpu, 0u);
        EXPECT_EQ(con(k).flags & (CFG_CON_PRIVATE | CFG_CON_VIDEO), 0u);
    }
    for (int c : {a, b}) {
        EXPECT_EQ(cpu(c).ownerCon, 0u);
        EXPECT_EQ(cpu(c).flags & CFG_CPU_PRIVATE, 0u);
    }
    int conFrames = 0;
    for (const SimIoFrame& f : frames(1)) conFrames += f.server == '(' && f.request == 'J';
    EXPECT_EQ(conFrames, 3);
    EXPECT_EQ(cfgData.grid.savePending, 1u);
}

// ---------------------------------------------------------------------------
// Logins, KVM modes, fixed colours.
// ---------------------------------------------------------------------------

// '[e' sets the console's user and is never echoed; ']d' does the same for
// a board and echoes '[e' unless the user is an administrator.
TEST_F(SwReqTest, LoginsSetTheUserAndEchoOnlyBoardLogins) {
    const int plain = cfgFxUser(&cfgData, "plain", "");
    const int admin = cfgFxUser(&cfgData, "admin", "", CFG_RIGHT_ADMIN);
    const int X = cid(x);
    const std::string loginText = "CON=" + std::to_string(X) + " USER=" + std::to_string(plain) + " plain";
    const std::string setLogin = "swBinSetLogin(): " + loginText, retLogin = "swBinRetLogin(): " + loginText;
    const struct {
        const char* name;
        Bytes request;
        Bytes answer;
        uint32_t user;
        Bytes echo;
        const char* logged;
    } cases[] = {
        {"login", req('e', {X, plain}), kAck, uint32_t(plain), {}, setLogin.c_str()},
        {"logout", req('e', {X, 0}), kAck, 0, {}, "swBinSetLogin(): CON=3001 logout user"},
        {"user 300", req('e', {X, 300}), kNak, 0, {}, nullptr},
        {"unknown console", req('e', {999, plain}), kNak, 0, {}, nullptr},
        {"board login", frame(']', 'd', {X, plain}), {}, uint32_t(plain), req('e', {X, plain}), retLogin.c_str()},
        {"board logout", frame(']', 'd', {X, 0}), {}, 0, req('e', {X, 0}), "swBinRetLogin(): CON=3001 logout user"},
        {"administrator", frame(']', 'd', {X, admin}), {}, uint32_t(admin), {}, nullptr},
        {"administrator logs out", frame(']', 'd', {X, 0}), {}, 0, {}, nullptr},
        {"board login of user 300", frame(']', 'd', {X, 300}), {}, 0, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        EXPECT_EQ(send(c.request), c.answer);
        EXPECT_EQ(con(x).user, c.user);
        EXPECT_EQ(echoed(), c.echo);
        if (c.logged) EXPECT_TRUE(log->contains(c.logged));
    }
}

// The KVM value goes into the console's extenders (or one extender, which
// need not be the console's) and to every board; fixed colours are stored
// per record, an unknown record making the answer NAK.
TEST_F(SwReqTest, KvmAndFixedColourRequests) {
    // The simulated boards take the KVM frame without acknowledging it: the
    // waits for them pass quickly.
    platClockScale(50.0);
    const int X = cid(x);
    CfgExtRecord& xe = cfgFxExtAt(&cfgData, con(x).ext[0] & 0xFFFF);
    xe.flags |= CFG_EXT_ONLINE;
    CfgExtRecord& last = cfgFxExtAt(&cfgData, CFG_EXT_MAX);
    last.flags = CFG_FLAG_USED | CFG_EXT_ONLINE;
    last.id = 99000000;

    clearFrames();
    EXPECT_EQ(send(req('f', {X, 2})), kAck);
    EXPECT_EQ(echoed(), req('f', {X, 2}));
    EXPECT_TRUE(xe.flags & CFG_EXT_KVM_ON);
    bool sent = false;
    for (const SimIoFrame& f : frames(1)) sent |= f.server == '[' && f.request == 'f' && f.broadcast;
    EXPECT_TRUE(sent);

    Bytes kvmEx{BIN_ESC, '[', 'j', 13, 0, uint8_t(X), uint8_t(X >> 8), 0, 0, 0, 0, 2, 0};
    putLE32(kvmEx.data() + 7, 99000000);
    EXPECT_EQ(send(kvmEx), kAck);
    EXPECT_TRUE(last.flags & CFG_EXT_KVM_ON);
    EXPECT_EQ(echoed(), kvmEx);
    putLE32(kvmEx.data() + 7, 99000001);
    EXPECT_EQ(send(kvmEx), kNak);
    for (const Bytes& r : {req('f', {X, 4}), req('f', {999, 2}), req('f', {X, 0})}) EXPECT_EQ(send(r), kNak);
    EXPECT_EQ(echoed(), Bytes{});
    EXPECT_EQ(send(req('f', {X, 1})), kAck);
    EXPECT_FALSE(xe.flags & CFG_EXT_KVM_ON);
    echoed();

    EXPECT_EQ(send(req('r', {id(a), X, 13})), kAck);
    EXPECT_EQ(cpu(a).fixedColour, 5u);
    EXPECT_EQ(con(x).fixedColour, 5u);
    EXPECT_EQ(send(req('r', {id(b), 999, 2})), kNak);
    EXPECT_EQ(cpu(b).fixedColour, 2u);
    EXPECT_EQ(echoed(), Bytes{});
    platClockScale(1.0);
}

}  // namespace
