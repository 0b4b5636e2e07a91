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
#include "SwConnectFixture.h"
#include "UTIL.h"

namespace {

using Bytes = std::vector<uint8_t>;
const Bytes kAck{BIN_ACK};
const Bytes kNak{BIN_NAK};
constexpr uint32_t kServiceMode = 0x10;

Bytes req(uint8_t server, uint8_t code, std::initializer_list<int> fields) { return swTestFrame(server, code, fields); }
[[maybe_unused]] Bytes withCrc(Bytes f) {
    uint32_t crc = crcGet2(f.data(), static_cast<int>(f.size()));
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return f;
}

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
        {"in a grid", cpuId(v), cpuId(b), -1, "swRequestSetGridRCpu", [] { cfgData.grid.ownIndex = 2; }},
        {"on the second board", cpuId(v), cpuId(b), -1, "swRequestSetGridRCpu", [] { g_nSlaveCpu = 1; }},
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

}  // namespace
