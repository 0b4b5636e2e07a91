// Virtual consoles, virtual computers, group computers and extender links on
// the simulated chassis: the operations with their result codes and their
// effect on records and crosspoints, and the requests '[U' '[W' '[Y' '[a'
// '[l' '[q' (and their '/' twins) through swBinList.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BIN.h"
#include "CFG.h"
#include "ECHO.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "SWHANDLE.h"
#include "SWITCH.h"
#include "SWVIRT.h"
#include "SYNC.h"
#include "SwConnectFixture.h"
#include "UTIL.h"

namespace {

using Bytes = std::vector<uint8_t>;
const Bytes kAck{BIN_ACK};
const Bytes kNak{BIN_NAK};
constexpr uint32_t kServiceMode = 0x10;

Bytes req(uint8_t server, uint8_t code, std::initializer_list<int> fields) { return swTestFrame(server, code, fields); }
Bytes withCrc(const Bytes& f) { return swTestWithCrc(f); }

// Computers A (port 1) and B (port 2), consoles X (9), Y (10) and Z (11), a
// virtual computer V on A, and a LAN echo subscriber.
class SwVirtTest : public SwSwitchFixture {
protected:
    EchoBuffer echo{};
    int v = 0;

    void SetUp() override {
        SwSwitchFixture::SetUp();
        if (HasFatalFailure()) return;
        crcInit();
        echoInit();
        echo.flags = ECHO_ON | ECHO_CLASS_LAN;
        ASSERT_EQ(echoAddBuffer(&echo), 0);
        cfgData.sys.options |= 0x200;
        modMyData.status &= ~kServiceMode;
        v = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
        assign(v, a);
    }
    void TearDown() override {
        echoRemoveBuffer(&echo);
        modMyData.status &= ~kServiceMode;
        g_nSlaveCpu = 0;
        cfgData.grid.ownIndex = 0;
        SwSwitchFixture::TearDown();
    }

    Bytes echoed() {
        Bytes out(echo.data, echo.data + echo.count);
        echoClearData(&echo, 1);
        return out;
    }
    static uint32_t u(int i) { return static_cast<uint32_t>(i); }
    int id(int i) const { return static_cast<int>(cpuId(i)); }
    int cid(int i) const { return static_cast<int>(conId(i)); }
    // A virtual computer on a real one, as the configuration stores it.
    void assign(int vcpu, int real) {
        cpu(vcpu).realCpu = u(real);
        cpu(real).realCpu = u(cfgCpuVirtualCount(&cfgData, real));
    }
    // '{M' and '{L' frames every board took, and the strobes of the chip,
    // while f ran.
    struct Bracket {
        int locks, updates, strobes;
    };
    Bracket counted(const std::function<void()>& f) {
        clearFrames();
        const int before = SwConnectFixture::strobes();
        f();
        Bracket b{0, 0, SwConnectFixture::strobes() - before};
        for (const SimIoFrame& e : frames(1)) {
            b.locks += e.server == '{' && e.request == 'M';
            b.updates += e.server == '{' && e.request == 'L';
        }
        return b;
    }
};

// ---------------------------------------------------------------------------
// Virtual consoles.
// ---------------------------------------------------------------------------

// A real console joins and leaves a virtual console; anything else is
// refused with its code and text and changes nothing. The crosspoint is
// never touched.
TEST_F(SwVirtTest, RealConsolesJoinAndLeaveVirtualConsoles) {
    const int vc = cfgFxCon(&cfgData, {}, CFG_CON_VIRTUAL);
    const uint32_t X = conId(x), Y = conId(y), VC = conId(vc);
    const struct {
        const char* name;
        uint32_t real, virt;
        int32_t result;
        uint32_t xVCon;   // afterwards
        const char* logged;
    } cases[] = {
        {"joins", X, VC, 0, u(vc), "swHandleSetVCon(): RCON="},
        {"a virtual console as the real one", VC, VC, 1, u(vc), "swHandleSetVCon(): RCON not real"},
        {"an unknown real console", 999, VC, 1, u(vc), "swHandleSetVCon(): RCON not real"},
        {"a real console as the virtual one", X, Y, 2, u(vc), "swHandleSetVCon(): VCON not virtual"},
        {"leaves", X, 0, 0, 0, nullptr},
        {"an unknown virtual console counts as none", X, 999, 0, 0, nullptr},
    };
    clearFrames();
    const int before = strobes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        EXPECT_EQ(swHandleSetVCon(c.real, c.virt), c.result);
        EXPECT_EQ(con(x).vCon, c.xVCon);
        if (c.logged) EXPECT_TRUE(log->contains(c.logged));
    }
    EXPECT_EQ(strobes(), before);
    for (const SimIoFrame& f : frames(1)) EXPECT_FALSE(f.server == '{' && (f.request == 'M' || f.request == 'L'));
}

// '[U' puts a real console into a virtual console; '[P' on the virtual
// console then switches the real one.
TEST_F(SwVirtTest, SwitchingAVirtualConsoleSwitchesItsRealConsole) {
    const int vc = cfgFxCon(&cfgData, {}, CFG_CON_VIRTUAL);
    ASSERT_EQ(send(req('[', 'U', {cid(x), cid(vc)})), kAck);
    EXPECT_EQ(con(x).vCon, u(vc));
    ASSERT_EQ(send(req('[', 'P', {id(b), cid(vc)})), kAck);
    EXPECT_EQ(con(x).cpu, u(b));
    EXPECT_EQ(cpu(b).ownerCon, u(x));
    EXPECT_EQ(latched(9), 2);
    EXPECT_EQ(latched(2), 9);
    EXPECT_EQ(con(y).cpu, 0u);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Virtual computers.
// ---------------------------------------------------------------------------

// X owns V (on A), Y views it. Reassigned to B: A is released (its ports
// off, its count down by one), X gets keyboard and mouse of B and its video,
// Y follows.
TEST_F(SwVirtTest, ReassigningAnOwnedVirtualComputerMovesOwnerAndViewers) {
    const int w = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
    assign(w, a);
    ASSERT_EQ(cpu(a).realCpu, 2u);
    const int V = id(v);
    ASSERT_EQ(send(req('[', 'P', {V, cid(x)})), kAck);
    ASSERT_EQ(send(req('[', 'I', {cid(y), V})), kAck);
    ASSERT_EQ(cpu(v).ownerCon, u(x));
    ASSERT_EQ(latched(1), 9);
    ASSERT_EQ(latched(9), 1);
    ASSERT_EQ(latched(10), 1);
    echoed();

    const Bracket bracket = counted([&] { EXPECT_EQ(swHandleSetRCpu(cpuId(v), cpuId(b), 1), 0); });
    EXPECT_EQ(bracket.locks, 1);
    EXPECT_EQ(bracket.updates, 1);
    EXPECT_EQ(bracket.strobes, 1);
    EXPECT_EQ(cpu(v).realCpu, u(b));
    EXPECT_EQ(cpu(a).realCpu, 1u);
    EXPECT_EQ(cpu(b).realCpu, 1u);
    EXPECT_EQ(cpu(a).ownerCon, 0u);
    EXPECT_EQ(latched(1), 0);
    EXPECT_EQ(cpu(v).ownerCon, u(x));
    EXPECT_EQ(cpu(b).ownerCon, u(x));
    EXPECT_EQ(latched(2), 9);
    EXPECT_EQ(latched(9), 2);
    EXPECT_EQ(latched(10), 2);
    EXPECT_EQ(con(x).cpu, u(v));
    EXPECT_EQ(con(y).cpu, u(v));
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});

    // An unknown real computer counts as none: the assignment goes, the
    // consoles lose their video but keep the virtual computer recorded.
    EXPECT_EQ(swHandleSetRCpu(cpuId(v), 999, 1), 0);
    EXPECT_EQ(cpu(v).realCpu, 0u);
    EXPECT_EQ(cpu(b).realCpu, 0u);
    EXPECT_EQ(cpu(b).ownerCon, 0u);
    EXPECT_EQ(latched(2), 0);
    EXPECT_EQ(latched(9), 0);
    EXPECT_EQ(latched(10), 0);
    EXPECT_EQ(con(x).cpu, u(v));
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});

    // Back to A: X and Y see and use it again.
    EXPECT_EQ(swHandleSetRCpu(cpuId(v), cpuId(a), 1), 0);
    EXPECT_EQ(cpu(a).realCpu, 2u);
    EXPECT_EQ(latched(1), 9);
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(latched(10), 1);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// Refusals change nothing; in a grid or on the second board the grid
// request answers; lock 0 leaves the bracket to the caller; a crosspoint
// write that failed fails the request.
TEST_F(SwVirtTest, VirtualComputerRefusalsAndForwarding) {
    const int g = cfgFxCpu(&cfgData, {}, CFG_CPU_GROUP);
    const int sw = cfgFxCpu(&cfgData, {3}, CFG_CPU_SWITCH);
    const struct {
        const char* name;
        uint32_t vcpu, real;
        int32_t result;
        const char* logged;
        std::function<void()> before;
    } cases[] = {
        {"a real computer as the virtual one", cpuId(a), cpuId(b), 1, "swHandleSetRCpu(): VCPU not virtual", [] {}},
        {"an unknown virtual computer", 999, cpuId(b), 1, "swHandleSetRCpu(): VCPU not virtual", [] {}},
        {"a virtual computer as the real one", cpuId(v), cpuId(v), 2, "swHandleSetRCpu(): RCPU not real", [] {}},
        {"a group", cpuId(v), cpuId(g), 2, "swHandleSetRCpu(): RCPU not real", [] {}},
        {"a KVM switch", cpuId(v), cpuId(sw), 2, "swHandleSetRCpu(): RCPU not real", [] {}},
        // Without a connection to the grid master the sender answers -1 at once.
        {"in a grid", cpuId(v), cpuId(b), -1, "swHandleSetRCpu(): VCPU=", [] { cfgData.grid.ownIndex = 2; }},
        {"on the second board", cpuId(v), cpuId(b), -1, "swHandleSetRCpu(): VCPU=", [] { g_nSlaveCpu = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        c.before();
        const Bracket bracket = counted([&] { EXPECT_EQ(swHandleSetRCpu(c.vcpu, c.real, 1), c.result); });
        g_nSlaveCpu = 0;
        cfgData.grid.ownIndex = 0;
        EXPECT_TRUE(log->contains(c.logged));
        EXPECT_EQ(bracket.locks + bracket.updates + bracket.strobes, 0);
        EXPECT_EQ(cpu(v).realCpu, u(a));
        EXPECT_EQ(cpu(a).realCpu, 1u);
    }

    const Bracket open = counted([&] { EXPECT_EQ(swHandleSetRCpu(cpuId(v), cpuId(b), 0), 0); });
    EXPECT_EQ(open.locks + open.updates + open.strobes, 0);
    EXPECT_EQ(cpu(v).realCpu, u(b));

    // The owner's ports cannot be written: the request fails, the records
    // keep what the crosspoints hold.
    ASSERT_EQ(send(req('[', 'P', {id(v), cid(x)})), kAck);
    latchRecords();
    failChipWrites(-1);
    log->clear();
    EXPECT_EQ(swHandleSetRCpu(cpuId(v), cpuId(a), 1), SW_HANDLE_FAILED);
    failChipWrites(0);
    EXPECT_TRUE(log->contains("swHandleSetRCpu(): crosspoint not set"));
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Group computers.
// ---------------------------------------------------------------------------

// Computers join and leave a group, CPU 0 empties the group; what may not
// join or is no group is refused with its code and text.
TEST_F(SwVirtTest, ComputersJoinLeaveAndEmptyGroups) {
    const int g = cfgFxCpu(&cfgData, {}, CFG_CPU_GROUP);
    const int g2 = cfgFxCpu(&cfgData, {}, CFG_CPU_GROUP);
    const int sw = cfgFxCpu(&cfgData, {3}, CFG_CPU_SWITCH);
    const int rm = cfgFxCpu(&cfgData, {4}, CFG_CPU_REMOTE);
    const uint32_t A = cpuId(a), B = cpuId(b), V = cpuId(v), G = cpuId(g);
    const struct {
        const char* name;
        uint32_t cpu, group;
        int32_t result;
        const char* logged;
    } cases[] = {
        {"a real computer joins", A, G, 0, "swHandleSetGCpu(): RCPU="},
        {"another one", B, G, 0, nullptr},
        {"a virtual computer joins", V, G, 0, nullptr},
        {"a group cannot join", cpuId(g2), G, 4, "swHandleSetGCpu(): RCPU invalid"},
        {"a KVM switch cannot join", cpuId(sw), G, 4, "swHandleSetGCpu(): RCPU invalid"},
        {"a remote computer cannot join", cpuId(rm), G, 4, "swHandleSetGCpu(): RCPU invalid"},
        {"into a computer that is no group", A, B, 2, "swHandleSetGCpu(): GCPU invalid"},
        {"emptying a computer that is no group", 0, A, 1, "swHandleSetGCpu(): GCPU invalid"},
        {"neither", 0, 0, 8, "swHandleSetGCpu(): RCPU and GCPU invalid"},
        {"unknown IDs count as none", 999, 998, 8, "swHandleSetGCpu(): RCPU and GCPU invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        EXPECT_EQ(swHandleSetGCpu(c.cpu, c.group), c.result);
        if (c.logged) EXPECT_TRUE(log->contains(c.logged));
    }
    EXPECT_EQ(cpu(a).groupCpu, u(g));
    EXPECT_EQ(cpu(b).groupCpu, u(g));
    EXPECT_EQ(cpu(v).groupCpu, u(g));
    EXPECT_EQ(cpu(g2).groupCpu, 0u);

    EXPECT_EQ(swHandleSetGCpu(B, 0), 0);
    EXPECT_EQ(cpu(b).groupCpu, 0u);
    EXPECT_EQ(swHandleSetGCpu(B, G), 0);
    cpu(sw).groupCpu = u(g2);
    // '[q' (0, G) empties the group of three; other groups keep theirs.
    ASSERT_EQ(send(req('[', 'q', {0, static_cast<int>(G)})), kAck);
    EXPECT_EQ(cpu(a).groupCpu, 0u);
    EXPECT_EQ(cpu(b).groupCpu, 0u);
    EXPECT_EQ(cpu(v).groupCpu, 0u);
    EXPECT_EQ(cpu(sw).groupCpu, u(g2));
}

// ---------------------------------------------------------------------------
// Extender links.
// ---------------------------------------------------------------------------

// Console K (ports 12 to 16) has full access to D (17 to 21), C has
// extenders on 3 to 7.
class SwConExtTest : public SwVirtTest {
protected:
    int k = 0, c = 0, d = 0;
    void SetUp() override {
        SwVirtTest::SetUp();
        if (HasFatalFailure()) return;
        k = cfgFxCon(&cfgData, {12, 13, 14, 15, 16});
        c = cfgFxCpu(&cfgData, {3, 4, 5, 6, 7});
        d = cfgFxCpu(&cfgData, {17, 18, 19, 20, 21});
        ASSERT_EQ(swHandleSetCpuCon(cpuId(d), conId(k), 0, 1), 0);
        ASSERT_EQ(latched(13), 18);
        echoed();
    }
    uint32_t linkOf(int con, int slot) { return uint32_t(cfgFxConAt(&cfgData, con).ext[slot - 1]) >> 16; }
    uint32_t cpuExt(int cpu, int slot) { return uint32_t(cfgFxCpuAt(&cfgData, cpu).ext[slot - 1]); }
};

// One console extender shows one computer extender; removing every link of
// the console switches those slots back to the console's own computer.
TEST_F(SwConExtTest, LinksAreMadeAndRemovedSlotBySlot) {
    const int K = cid(k), C = id(c);
    // '[l': CPU, CPU slot, CON, CON slot.
    ASSERT_EQ(send(req('[', 'l', {C, 2, K, 2})), kAck);
    EXPECT_EQ(echoed(), req('[', 'l', {C, 2, K, 2}));
    EXPECT_EQ(linkOf(k, 2), cpuExt(c, 2));
    EXPECT_EQ(latched(13), 4);
    EXPECT_EQ(latched(12), 17);   // the other slots keep D
    EXPECT_TRUE(log->contains("swHandleSetConExt(): Connect CON=" + std::to_string(K) + "-2 -> CPU=" +
                              std::to_string(C) + "-2 "));
    ASSERT_EQ(send(req('[', 'l', {C, 5, K, 5})), kAck);
    EXPECT_EQ(latched(16), 7);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    echoed();

    const Bracket bracket = counted([&] { EXPECT_EQ(send(req('[', 'l', {0, 0, K, 0})), kAck); });
    EXPECT_EQ(bracket.locks, 1);
    EXPECT_EQ(bracket.updates, 1);
    EXPECT_EQ(bracket.strobes, 1);
    EXPECT_EQ(linkOf(k, 2), 0u);
    EXPECT_EQ(linkOf(k, 5), 0u);
    EXPECT_EQ(latched(13), 18);
    EXPECT_EQ(latched(16), 21);
    EXPECT_EQ(latched(18), 13);   // D still takes K's keyboard on slot 2
    EXPECT_EQ(con(k).ext[1] & 0xFFFFu, uint32_t(con(k).ext[1]));
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    EXPECT_EQ(echoed(), req('[', 'l', {0, 0, K, 0}));

    // One slot.
    ASSERT_EQ(send(req('[', 'l', {C, 3, K, 3})), kAck);
    ASSERT_EQ(send(req('[', 'l', {C, 4, K, 4})), kAck);
    ASSERT_EQ(send(req('[', 'l', {0, 0, K, 3})), kAck);
    EXPECT_EQ(linkOf(k, 3), 0u);
    EXPECT_EQ(linkOf(k, 4), cpuExt(c, 4));
    EXPECT_EQ(latched(14), 19);
    EXPECT_EQ(latched(15), 6);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// Links that cannot be made or removed report 1 and change nothing; in a
// grid the grid request answers. A path that took the I/O-board lock gives
// it back; the others send neither '{M' nor '{L'.
TEST_F(SwConExtTest, RefusedLinksChangeNothing) {
    const int K = cid(k), C = id(c), D = id(d), X = cid(x);
    const struct {
        const char* name;
        uint32_t con, conSlot, cpu, cpuSlot, link;
        int32_t result;
        const char* logged;
        std::function<void()> before;
        int locks = 0;
    } cases[] = {
        {"a computer the console shows", u(K), 1, u(D), 1, 1, 1, "swHandleSetConExt(): Connection already exist",
         [] {}},
        {"a computer it may not view", u(K), 1, u(C), 1, 1, 1, "swHandleSetConExt(): Connection not allowed",
         [&] { cpu(c).flags |= CFG_CPU_PRIVATE; cpu(c).ownerCon = u(x); }},
        {"an empty computer slot", u(K), 1, u(C), 6, 1, 1, "swHandleSetConExt(): failed", [] {}},
        {"an empty console slot", u(X), 2, u(C), 1, 1, 1, "swHandleSetConExt(): failed", [] {}},
        {"an unknown console", 999, 1, u(C), 1, 1, 1, "swHandleSetConExt(): failed", [] {}},
        {"no link", u(K), 1, u(C), 1, 0, 1, "swHandleSetConExt(): failed", [] {}, 1},
        {"removing a slot without a link", u(K), 1, 0, 0, 1, 1, "swHandleSetConExt(): Disconnect CON=", [] {}},
        {"removing from an empty slot", u(K), 7, 0, 0, 1, 1, "swHandleSetConExt(): failed", [] {}},
        {"removing from a console without links", u(X), 0, 0, 0, 1, 1, "swHandleSetConExt(): failed", [] {}, 1},
        // Without a connection to the grid master the sender answers -1 at once.
        {"linking in a grid", u(K), 1, u(C), 1, 1, -1, "swHandleSetConExt(): Connect CON=",
         [] { cfgData.grid.ownIndex = 2; }},
        {"removing in a grid", u(K), 0, 0, 0, 1, -1, "swHandleSetConExt(): failed",
         [] { cfgData.grid.ownIndex = 2; }},
    };
    ASSERT_EQ(send(req('[', 'l', {C, 2, K, 2})), kAck);
    const uint32_t before[8] = {con(k).ext[0], con(k).ext[1], con(k).ext[2], con(k).ext[3],
                                con(k).ext[4], con(k).ext[5], con(k).ext[6], con(k).ext[7]};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        log->clear();
        t.before();
        const Bracket b =
            counted([&] { EXPECT_EQ(swHandleSetConExt(t.con, t.conSlot, t.cpu, t.cpuSlot, t.link, 1), t.result); });
        EXPECT_EQ(b.locks, t.locks);
        EXPECT_EQ(b.updates, t.locks);
        cfgData.grid.ownIndex = 0;
        cpu(c).flags &= ~CFG_CPU_PRIVATE;
        cpu(c).ownerCon = 0;
        EXPECT_TRUE(log->contains(t.logged));
        for (int s = 0; s < 8; ++s) EXPECT_EQ(uint32_t(con(k).ext[s]), before[s]) << s;
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    }
}

// A console whose first extender has only a link-2 port links on link 2,
// and the result is that of the link-2 join alone.
TEST_F(SwConExtTest, LinkTwoOnlyReportsTheLinkTwoJoin) {
    const int l = cfgFxCon(&cfgData, {});
    cfgFxConAddExt(&cfgData, l, cfgFxExt(&cfgData, CFG_FX_CON_TYPE, 0, 22));
    const int e = cfgFxCpu(&cfgData, {});
    cfgFxCpuAddExt(&cfgData, e, cfgFxExt(&cfgData, CFG_FX_CPU_TYPE, 23, 24));
    ASSERT_EQ(cfgDetectAvailableKVMPort(&cfgData, l), 2);
    // C's extender of slot 1 has no link-2 port.
    EXPECT_EQ(send(req('[', 'l', {id(c), 1, cid(l), 1})), kNak);
    EXPECT_EQ(echoed(), Bytes{});
    EXPECT_EQ(linkOf(l, 1), 0u);
    EXPECT_EQ(send(req('[', 'l', {id(e), 1, cid(l), 1})), kAck);
    EXPECT_EQ(linkOf(l, 1), cpuExt(e, 1));
    EXPECT_EQ(latched(22), 24);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// The requests.
// ---------------------------------------------------------------------------

// Each request and its '/' twin: accepted ones answer ACK and are echoed as
// received ('/' with its CRC), refused ones NAK without echo; service mode
// and the second board refuse ('[l' logs its fields also then).
TEST_F(SwConExtTest, RequestsAnswerAndEchoByThePattern) {
    const int vc = cfgFxCon(&cfgData, {}, CFG_CON_VIRTUAL);
    const int g = cfgFxCpu(&cfgData, {}, CFG_CPU_GROUP);
    const int w = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
    const int V = id(v), W = id(w), A = id(a), B = id(b), X = cid(x), Y = cid(y), G = id(g), VC = cid(vc);
    const int K = cid(k), C = id(c);
    const struct {
        const char* name;
        Bytes request;
        bool accepted;
        std::function<bool()> done;
    } cases[] = {
        {"'[U'", req('[', 'U', {X, VC}), true, [&] { return con(x).vCon == u(vc); }},
        {"'[U' refused", req('[', 'U', {VC, VC}), false, [] { return true; }},
        {"'[W'", req('[', 'W', {V, B}), true, [&] { return cpu(v).realCpu == u(b); }},
        {"'[W' refused", req('[', 'W', {A, B}), false, [] { return true; }},
        {"'[q'", req('[', 'q', {A, G}), true, [&] { return cpu(a).groupCpu == u(g); }},
        {"'[q' refused", req('[', 'q', {0, 0}), false, [] { return true; }},
        {"'[l'", req('[', 'l', {C, 1, K, 1}), true, [&] { return linkOf(k, 1) == cpuExt(c, 1); }},
        {"'[l' refused", req('[', 'l', {0, 0, K, 3}), false, [] { return true; }},
        {"'[Y'", req('[', 'Y', {2, X, 0, Y, VC}), true, [&] { return con(x).vCon == 0 && con(y).vCon == u(vc); }},
        {"'[Y' refused entry", req('[', 'Y', {2, VC, VC, X, VC}), false, [&] { return con(x).vCon == u(vc); }},
        {"'[a'", req('[', 'a', {2, V, A, W, B}), true,
         [&] { return cpu(v).realCpu == u(a) && cpu(w).realCpu == u(b); }},
        {"'[a' refused entry", req('[', 'a', {2, A, B, W, A}), false, [&] { return cpu(w).realCpu == u(a); }},
        {"'[a' count beyond the frame", req('[', 'a', {2, W, B}), false, [&] { return cpu(w).realCpu == u(a); }},
        {"'/U'", req('/', 'U', {X, 0}), true, [&] { return con(x).vCon == 0; }},
        {"'/W'", req('/', 'W', {W, 0}), true, [&] { return cpu(w).realCpu == 0; }},
        {"'/q'", req('/', 'q', {A, 0}), true, [&] { return cpu(a).groupCpu == 0; }},
        {"'/l'", req('/', 'l', {0, 0, K, 1}), true, [&] { return linkOf(k, 1) == 0; }},
        {"'/Y'", req('/', 'Y', {1, Y, 0}), true, [&] { return con(y).vCon == 0; }},
        {"'/a'", req('/', 'a', {1, W, B}), true, [&] { return cpu(w).realCpu == u(b); }},
        {"'/W' refused", req('/', 'W', {V, V}), false, [] { return true; }},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(send(t.request), t.accepted ? kAck : kNak);
        EXPECT_EQ(echoed(), !t.accepted ? Bytes{} : t.request[1] == '/' ? withCrc(t.request) : t.request);
        EXPECT_TRUE(t.done());
    }
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});

    // Service mode and the second board.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "service mode" : "second board");
        if (pass == 0) modMyData.status |= kServiceMode;
        else g_nSlaveCpu = 1;
        for (const Bytes& f : {req('[', 'U', {X, VC}), req('[', 'W', {V, B}), req('[', 'q', {A, G}),
                               req('[', 'l', {C, 1, K, 1}), req('[', 'Y', {1, X, VC}), req('[', 'a', {1, V, B})}) {
            log->clear();
            const int queuedBefore = syncRequestData.count;
            EXPECT_EQ(send(f), kNak) << f[2];
            // The second board hands it to the first, which is not there:
            // nothing is queued for it.
            if (pass == 1) EXPECT_EQ(syncRequestData.count, queuedBefore) << f[2];
            if (f[2] == 'l')
                EXPECT_TRUE(log->contains("swBinSetConExt(): CON=" + std::to_string(K) + "-1 -> CPU=" +
                                          std::to_string(C) + "-1"));
        }
        modMyData.status &= ~kServiceMode;
        g_nSlaveCpu = 0;
        EXPECT_EQ(echoed(), Bytes{});
        EXPECT_EQ(con(x).vCon, 0u);
        EXPECT_EQ(cpu(v).realCpu, u(a));
        EXPECT_EQ(cpu(a).groupCpu, 0u);
        EXPECT_EQ(linkOf(k, 1), 0u);
    }
}

// '[a' brackets its entries once ('{M', '{L', one strobe), its entries take
// lock 0; '[Y' changes records only and brackets nothing.
TEST_F(SwVirtTest, RCpuBlockIsBracketedOnceVConBlockNotAtAll) {
    const int w = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
    assign(w, a);
    const int vc = cfgFxCon(&cfgData, {}, CFG_CON_VIRTUAL);
    ASSERT_EQ(send(req('[', 'I', {cid(x), id(v)})), kAck);
    ASSERT_EQ(send(req('[', 'I', {cid(y), id(w)})), kAck);
    echoed();
    const Bytes block = req('[', 'a', {2, id(v), id(b), id(w), id(b)});
    const Bracket rcpu = counted([&] { EXPECT_EQ(send(block), kAck); });
    EXPECT_EQ(rcpu.locks, 1);
    EXPECT_EQ(rcpu.updates, 1);
    EXPECT_EQ(rcpu.strobes, 1);
    EXPECT_EQ(echoed(), block);
    EXPECT_EQ(latched(9), 2);
    EXPECT_EQ(latched(10), 2);
    EXPECT_EQ(cpu(b).realCpu, 2u);
    EXPECT_EQ(cpu(a).realCpu, 0u);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});

    const Bracket vcon = counted([&] { EXPECT_EQ(send(req('[', 'Y', {2, cid(x), cid(vc), cid(y), cid(vc)})), kAck); });
    EXPECT_EQ(vcon.locks + vcon.updates + vcon.strobes, 0);
    EXPECT_EQ(con(y).vCon, u(vc));
}

// A console extender output that cannot be switched off keeps its link and
// fails the request; one that was off already (its linked extender went)
// still has its link removed.
TEST_F(SwConExtTest, LinksGoExactlyWhereTheirOutputsWent) {
    const int K = cid(k), C = id(c);
    ASSERT_EQ(send(req('[', 'l', {C, 2, K, 2})), kAck);
    ASSERT_EQ(send(req('[', 'l', {C, 5, K, 5})), kAck);
    echoed();
    failChipWrites(1);   // the first write: slot 2's port 13
    EXPECT_EQ(send(req('[', 'l', {0, 0, K, 0})), kNak);
    failChipWrites(0);
    EXPECT_EQ(echoed(), Bytes{});
    EXPECT_EQ(linkOf(k, 2), cpuExt(c, 2));
    EXPECT_EQ(linkOf(k, 5), 0u);
    EXPECT_EQ(latched(13), 4);
    EXPECT_EQ(latched(16), 21);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});

    // Port 13 went dark with C's extender; the link is still removed and the
    // slot shows D again.
    cfgFxFeed(&cfgData, 13, 0);
    latchRecords();
    EXPECT_EQ(send(req('[', 'l', {0, 0, K, 2})), kAck);
    EXPECT_EQ(linkOf(k, 2), 0u);
    EXPECT_EQ(latched(13), 18);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

}  // namespace
