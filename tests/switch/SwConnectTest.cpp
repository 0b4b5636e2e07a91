// The connection executors on the simulated chassis: slot by slot port
// choice, extender links, virtual and switch computers, the USB companion,
// disconnects of outputs already off, failed and refused crosspoint writes,
// and the re-routing of a virtual computer's consoles.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "CFG.h"
#include "MS.h"
#include "SWCONNECT.h"
#include "SwConnectFixture.h"

namespace {

// Computers A (port 1) and B (port 2), consoles X (port 9) and Y (port 10).
class SwConnectTest : public SwConnectFixture {
protected:
    int a = 0, b = 0, x = 0, y = 0;
    void SetUp() override {
        SwConnectFixture::SetUp();
        a = cfgFxCpu(&cfgData, {1});
        b = cfgFxCpu(&cfgData, {2});
        x = cfgFxCon(&cfgData, {9});
        y = cfgFxCon(&cfgData, {10});
    }
    CfgCpuRecord& cpu(int i) { return cfgFxCpuAt(&cfgData, i); }
    CfgConRecord& con(int i) { return cfgFxConAt(&cfgData, i); }
    static int extOf(const CfgCpuRecord& c, int slot) { return static_cast<int>(uint32_t(c.ext[slot])); }
    static int portFrames(int port) {
        int n = 0;
        for (const SimIoFrame& f : frames(1)) n += f.server == '(' && f.request == 'F' && f.first == port - 1;
        return n;
    }
};

}  // namespace

// A console with two extenders and a computer with one: slot 0 is joined
// both ways, slot 1 gets no input, unless it carries an extender link that
// the computer has no extender of its own to replace.
TEST_F(SwConnectTest, SecondConsoleSlotWithoutComputerExtender) {
    const struct {
        const char* name;
        int port0, port1;
        bool linked;
        int slot1Input;
    } cases[] = {
        {"plain slot", 11, 12, false, 0},
        {"slot with an extender link", 13, 14, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int k = cfgFxCon(&cfgData, {c.port0, c.port1});
        if (c.linked) con(k).ext[1] = uint32_t(con(k).ext[1]) | (uint32_t(extOf(cpu(b), 0)) << 16);
        // Slot 1 outputs something before the switch.
        cfgFxFeed(&cfgData, c.port1, 2);
        latchRecords();
        EXPECT_EQ(swConnectCpuCon(a, k, 0, 1), 0);
        ASSERT_EQ(msSetStrobe(), 0);
        EXPECT_EQ(latched(c.port0), 1);
        EXPECT_EQ(latched(1), c.port0);
        EXPECT_EQ(latched(c.port1), c.slot1Input);
        EXPECT_EQ((con(k).ext[1] >> 16) != 0, c.linked);
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
        EXPECT_EQ(cpu(a).ownerCon, uint32_t(k));
        EXPECT_EQ(con(k).cpu, uint32_t(a));
        EXPECT_EQ(swDisconnectCpu(a), 0);
    }
}

// A full connection of a virtual computer: its real computer and itself both
// get the console as owner; a real computer that is a KVM switch or remote
// host also takes the requested computer's switch port.
TEST_F(SwConnectTest, VirtualComputerGivesTheRealOneItsOwner) {
    const struct {
        const char* name;
        uint32_t realKind;
        uint32_t realSwitchPort;
    } cases[] = {
        {"plain real computer", 0, 0},
        {"real computer is a KVM switch", CFG_CPU_SWITCH, 7},
        {"real computer is a remote host", CFG_CPU_REMOTE, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int real = cfgFxCpu(&cfgData, {3}, c.realKind);
        const int v = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
        cpu(v).realCpu = uint32_t(real);
        cpu(v).switchPort = 7;
        EXPECT_EQ(swConnectCpuCon(v, x, 1, 1), 0);
        ASSERT_EQ(msSetStrobe(), 0);
        EXPECT_EQ(cpu(v).ownerCon, uint32_t(x));
        EXPECT_EQ(cpu(real).ownerCon, uint32_t(x));
        EXPECT_NE(cpu(v).flags & CFG_CPU_PRIVATE, 0u);
        EXPECT_NE(cpu(real).flags & CFG_CPU_PRIVATE, 0u);
        EXPECT_NE(con(x).flags & CFG_CON_PRIVATE, 0u);
        EXPECT_EQ(cpu(real).switchPort, c.realSwitchPort);
        EXPECT_EQ(latched(9), 3);
        EXPECT_EQ(latched(3), 9);
        EXPECT_EQ(swDisconnectCpu(v), 0);
        EXPECT_EQ(swDisconnectCon(x, 1), 0);
        ASSERT_EQ(msSetStrobe(), 0);
        EXPECT_EQ(cpu(real).ownerCon, 0u);
        EXPECT_EQ(cpu(real).flags & CFG_CPU_PRIVATE, 0u);
        EXPECT_EQ(latched(3), 0);
        EXPECT_EQ(latched(9), 0);
    }
}

// The disconnect executors leave outputs that are off alone (no change, no
// port broadcast), and a console output held by an extender link.
TEST_F(SwConnectTest, DisconnectsTouchOnlyWhatTheyOwn) {
    // X holds A; Y's extender is linked to B's and shows it.
    cfgFxConnect(&cfgData, a, x);
    con(y).ext[0] = uint32_t(con(y).ext[0]) | (uint32_t(extOf(cpu(b), 0)) << 16);
    cfgFxFeed(&cfgData, 10, 2);
    latchRecords();
    clearFrames();
    log->clear();

    EXPECT_EQ(swDisconnectCon(y, 1), 0);
    EXPECT_EQ(latched(10), 2);
    EXPECT_EQ(portFrames(10), 0);
    EXPECT_EQ(swDisconnectCpu(b), 0);
    EXPECT_EQ(portFrames(2), 0);
    EXPECT_FALSE(log->contains("swDisconnectCpu(): Cpu-Port="));

    EXPECT_EQ(swDisconnectCpu(a), 0);
    EXPECT_EQ(swDisconnectCon(x, 1), 0);
    ASSERT_EQ(msSetStrobe(), 0);
    EXPECT_EQ(latched(1), 0);
    EXPECT_EQ(latched(9), 0);
    EXPECT_EQ(portFrames(1), 1);
    EXPECT_EQ(portFrames(9), 1);
    clearFrames();
    EXPECT_EQ(swDisconnectCpu(a), 0);
    EXPECT_EQ(swDisconnectCon(x, 1), 0);
    EXPECT_EQ(portFrames(1) + portFrames(9), 0);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// A virtual computer without a real computer: the disconnect changes
// nothing, not even its owner.
TEST_F(SwConnectTest, VirtualComputerWithoutRealKeepsItsOwner) {
    const int v = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
    cpu(v).ownerCon = uint32_t(x);
    clearFrames();
    EXPECT_EQ(swDisconnectCpu(v), 0);
    EXPECT_EQ(cpu(v).ownerCon, uint32_t(x));
    EXPECT_EQ(frames(1).size(), 0u);
}

// Switching off a USB extender port also switches off the USB port that fed
// it while that port outputs something; a port of another kind that fed it
// stays.
TEST_F(SwConnectTest, UsbCompanionGoesOffWithItsPort) {
    const int u = cfgFxCpu(&cfgData, {});
    cfgFxCpuAddExt(&cfgData, u, cfgFxExt(&cfgData, CFG_FX_CPU_USB_TYPE, 3, 0, CFG_EXT_FIXED));
    const int k = cfgFxCon(&cfgData, {});
    cfgFxConAddExt(&cfgData, k, cfgFxExt(&cfgData, CFG_FX_CON_USB_TYPE, 12, 0, CFG_EXT_FIXED));
    const struct {
        const char* name;
        std::function<int()> run;
        int cpuPort, conPort;
        bool companionOff;
    } cases[] = {
        {"USB ports of the computer", [&] { return swDisconnectCpuUsb(u); }, 3, 12, true},
        {"whole computer", [&] { return swDisconnectCpu(u); }, 3, 12, true},
        {"not a USB extender", [&] { return swDisconnectCpu(a); }, 1, 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cpu(u).ownerCon = uint32_t(k);
        cpu(a).ownerCon = uint32_t(x);
        for (auto [p, q] : {std::pair{3, 12}, {12, 3}, {1, 9}, {9, 1}}) cfgFxFeed(&cfgData, p, q);
        latchRecords();
        EXPECT_EQ(c.run(), 0);
        ASSERT_EQ(msSetStrobe(), 0);
        EXPECT_EQ(latched(c.cpuPort), 0);
        EXPECT_EQ(latched(c.conPort), c.companionOff ? 0 : c.cpuPort);
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    }
}

// The extender-link executors: one console port takes one computer port,
// both ports of a console extender go off, a slot gets its console-level
// connection again.
TEST_F(SwConnectTest, ExtenderLinkExecutors) {
    const int xe = static_cast<int>(uint32_t(con(x).ext[0]) & 0xFFFF);
    const int ae = extOf(cpu(a), 0);
    EXPECT_EQ(swDisconnectConExt(xe), 1);
    EXPECT_EQ(swConnectConExt(xe, ae, 1), 0);
    EXPECT_EQ(swConnectConExt(xe, 0, 1), 1);
    EXPECT_EQ(swConnectConExt(xe, ae, 2), 1);
    EXPECT_EQ(swConnectConExt(0, ae, 1), 1);
    ASSERT_EQ(msSetStrobe(), 0);
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(latched(1), 0);
    EXPECT_EQ(swDisconnectConExt(xe), 0);
    EXPECT_EQ(swDisconnectConExt(xe), 1);
    EXPECT_EQ(swDisconnectConExt(0), 1);
    ASSERT_EQ(msSetStrobe(), 0);
    EXPECT_EQ(latched(9), 0);

    // The slot again: video always, keyboard and mouse only for the owner.
    EXPECT_EQ(swRefreshConExt(x, a, 1, 1), 0);
    ASSERT_EQ(msSetStrobe(), 0);
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(latched(1), 0);
    cpu(a).ownerCon = uint32_t(x);
    EXPECT_EQ(swRefreshConExt(x, a, 1, 1), 0);
    EXPECT_EQ(swRefreshConExt(x, a, 9, 1), 0);
    ASSERT_EQ(msSetStrobe(), 0);
    EXPECT_EQ(latched(1), 9);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// A virtual computer's consoles follow its new real computer, or lose their
// video (keeping the virtual computer in their record) when it has none.
TEST_F(SwConnectTest, ConsolesFollowTheVirtualComputersRealOne) {
    const int v = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
    cpu(v).realCpu = uint32_t(a);
    EXPECT_EQ(swConnectCon(x, v, 1, 1), 0);
    ASSERT_EQ(msSetStrobe(), 0);
    ASSERT_EQ(latched(9), 1);

    cpu(v).realCpu = uint32_t(b);
    EXPECT_EQ(swUpdateCon(v, a), 0);
    ASSERT_EQ(msSetStrobe(), 0);
    EXPECT_EQ(latched(9), 2);
    EXPECT_EQ(con(x).cpu, uint32_t(v));

    cpu(v).realCpu = 0;
    EXPECT_EQ(swUpdateCon(v, b), 0);
    ASSERT_EQ(msSetStrobe(), 0);
    EXPECT_EQ(latched(9), 0);
    EXPECT_EQ(con(x).cpu, uint32_t(v));
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// A console that views another computer but has a slot linked to the
// previous real computer's extender: without a new real computer the slot
// keeps its link and gets the console's own computer again; with one the
// link moves to the new real computer's extender. Either way the console
// record goes out to the boards.
TEST_F(SwConnectTest, ExtenderLinksFollowTheVirtualComputersRealOne) {
    const int d = cfgFxCpu(&cfgData, {3});
    const int v = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
    const uint32_t yExt = uint32_t(con(y).ext[0]) & 0xFFFF;
    const struct {
        const char* name;
        int newReal;
        int shown;          // the input port 10 then shows
        int linkedCpu;      // whose extender slot 0 of Y is linked to
    } cases[] = {
        {"no real computer", 0, 2, a},
        {"a new real computer", d, 3, d},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cpu(v).realCpu = uint32_t(a);
        con(y).cpu = uint32_t(b);
        con(y).ext[0] = yExt | (uint32_t(extOf(cpu(a), 0)) << 16);
        cfgFxFeed(&cfgData, 10, 1);
        latchRecords();
        clearFrames();

        cpu(v).realCpu = uint32_t(c.newReal);
        EXPECT_EQ(swUpdateCon(v, a), 0);
        ASSERT_EQ(msSetStrobe(), 0);
        EXPECT_EQ(latched(10), c.shown);
        EXPECT_EQ(uint32_t(con(y).ext[0]), yExt | (uint32_t(extOf(cpu(c.linkedCpu), 0)) << 16));
        EXPECT_EQ(con(y).cpu, uint32_t(b));
        int conFrames = 0;
        for (const SimIoFrame& f : frames(1)) conFrames += f.server == '(' && f.request == 'J' && f.first == y - 1;
        EXPECT_GE(conFrames, 1);
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    }
}

// A chip write that fails leaves the port record as the crosspoint is and
// makes the executor report it; a join the driver refuses by design (a port
// outside the matrix) is recorded as each executor's rule says and is no
// failure.
TEST_F(SwConnectTest, FailedAndRefusedOutputs) {
    const struct {
        const char* name;
        std::function<int()> run;
        int result;
    } failing[] = {
        {"swConnectCpuCon", [&] { return swConnectCpuCon(a, x, 0, 1); }, SW_CONNECT_FAILED},
        {"swConnectCon", [&] { return swConnectCon(x, a, 1, 1); }, SW_CONNECT_FAILED},
        {"swConnectCpu", [&] { return swConnectCpu(b, y, 1); }, SW_CONNECT_FAILED},
        {"swConnectConExt",
         [&] { return swConnectConExt(static_cast<int>(uint32_t(con(x).ext[0]) & 0xFFFF), extOf(cpu(a), 0), 1); }, 1},
        {"swDisconnectCpu", [&] { return swDisconnectCpu(b); }, SW_CONNECT_FAILED},
        {"swDisconnectCon", [&] { return swDisconnectCon(y, 1); }, SW_CONNECT_FAILED},
    };
    // Y shows B, whose keyboard and mouse come from Y.
    cfgFxConnect(&cfgData, b, y);
    latchRecords();
    for (const auto& c : failing) {
        SCOPED_TRACE(c.name);
        const int32_t failures = swConnectFailures;
        failChipWrites(-1);
        EXPECT_EQ(c.run(), c.result);
        failChipWrites(0);
        EXPECT_GT(swConnectFailures, failures);
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
        EXPECT_EQ(cpu(b).ownerCon, uint32_t(y));
        EXPECT_EQ(con(y).cpu, uint32_t(b));
    }

    // Refused by the driver: port 60 lies outside the 48-port matrix.
    const int w = cfgFxCon(&cfgData, {60});
    const struct {
        const char* name;
        std::function<int()> run;
        int recorded;
    } refused[] = {
        {"swConnectCpuCon keeps the record", [&] { return swConnectCpuCon(a, w, 0, 1); }, 5},
        {"swConnectCon records 0", [&] { return swConnectCon(w, a, 1, 1); }, 0},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        cfgFxFeed(&cfgData, 60, 5);
        const int32_t failures = swConnectFailures;
        EXPECT_EQ(c.run(), 0);
        EXPECT_EQ(swConnectFailures, failures);
        EXPECT_EQ(input(60), c.recorded);
    }
}
