// The switching logic on the simulated chassis: which ports a switch joins
// and in which direction, the bracket the I/O boards see, refused requests,
// the take-over cases, private switches, KVM-switch computers, virtual
// consoles, failed crosspoint writes and the user's last computer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "CFG.h"
#include "MS.h"
#include "SWCONNECT.h"
#include "SWHANDLE.h"
#include "SwConnectFixture.h"

namespace {

class SwHandleTest : public SwSwitchFixture {
protected:
    int32_t full(int c, int k, uint32_t mode = 0) { return swHandleSetCpuCon(c ? cpuId(c) : 0, conId(k), mode, 1); }
    int32_t video(int k, int c) { return swHandleSetCon(conId(k), cpuId(c), SW_MODE_VIDEO, 1, 1); }
    // The state every case starts from: X holds A with full access.
    void xHoldsA() {
        ASSERT_EQ(full(a, x), 0);
        ASSERT_EQ(con(x).cpu, uint32_t(a));
        clearFrames();
    }
};

// A snapshot of the live record.
std::vector<uint8_t> snapshot() {
    const auto* p = reinterpret_cast<const uint8_t*>(&cfgData);
    return std::vector<uint8_t>(p, p + sizeof(cfgData));
}
bool unchangedSince(const std::vector<uint8_t>& before) {
    return memcmp(before.data(), &cfgData, sizeof(cfgData)) == 0;
}

}  // namespace

// Full access joins the console's and the computer's ports both ways, video
// only from the computer to the console; a console with redundancy gets both
// links. The records say what the crosspoints hold after the one strobe.
TEST_F(SwHandleTest, SwitchJoinsThePortsInTheRightDirections) {
    cfgData.sys.options |= CFG_OPT_REDUNDANCY;
    const int a2 = cfgFxCpu(&cfgData, {});
    cfgFxCpuAddExt(&cfgData, a2, cfgFxExt(&cfgData, CFG_FX_CPU_TYPE, 3, 4, CFG_EXT_TWO_LINKS));
    const int d = cfgFxCon(&cfgData, {});
    cfgFxConAddExt(&cfgData, d, cfgFxExt(&cfgData, CFG_FX_CON_TYPE, 12, 13, CFG_EXT_TWO_LINKS));
    const int w = cfgFxCon(&cfgData, {});
    cfgFxConAddExt(&cfgData, w, cfgFxExt(&cfgData, CFG_FX_CON_TYPE, 14, 15));

    struct Port {
        int out, in;
    };
    const struct {
        const char* name;
        std::function<int32_t()> run;
        int cpu, con;
        std::vector<Port> ports;
        bool owner, video;
        uint32_t cpuLink1, cpuLink2;
    } cases[] = {
        {"full access", [&] { return full(a, x); }, a, x, {{9, 1}, {1, 9}}, true, false, uint32_t(a), 0},
        {"video only", [&] { return video(x, a); }, a, x, {{9, 1}, {1, 0}}, false, true, uint32_t(a), 0},
        {"full access on link 2", [&] { return full(a2, w, SW_MODE_LINK2); }, a2, w, {{15, 4}, {4, 15}, {14, 0}, {3, 0}},
         true, false, 0, uint32_t(a2)},
        {"redundancy drives both links", [&] { return full(a2, d); }, a2, d, {{12, 3}, {3, 12}, {13, 4}, {4, 13}},
         true, false, uint32_t(a2), uint32_t(a2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a matrix without connections.
        for (int k : {x, y, z, d, w}) ASSERT_EQ(full(0, k), 0);
        const int before = strobes();
        ASSERT_EQ(c.run(), 0);
        for (const Port& p : c.ports) EXPECT_EQ(latched(p.out), p.in) << "port " << p.out;
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
        EXPECT_EQ(strobes(), before + 1);
        EXPECT_EQ(cpu(c.cpu).ownerCon, c.owner ? uint32_t(c.con) : 0u);
        EXPECT_EQ((con(c.con).flags & CFG_CON_VIDEO) != 0, c.video);
        EXPECT_EQ(con(c.con).cpu, c.cpuLink1);
        EXPECT_EQ(con(c.con).cpu2, c.cpuLink2);
    }
}

// Every board sees the lock, then the changed port, computer and console
// records, then the take-over; without the lock flag the caller brackets
// and strobes, and nothing is latched until it does.
TEST_F(SwHandleTest, BoardsSeeLockThenRecordsThenTakeOver) {
    clearFrames();
    ASSERT_EQ(full(a, x), 0);
    for (int slot : kSlots) {
        SCOPED_TRACE(slot);
        const std::vector<SimIoFrame> f = frames(slot);
        ASSERT_GE(f.size(), 2u);
        EXPECT_TRUE(f.front().server == '{' && f.front().request == 'M');
        EXPECT_TRUE(f.back().server == '{' && f.back().request == 'L');
        std::vector<int> ports, cpus, cons;
        for (size_t i = 1; i + 1 < f.size(); ++i) {
            ASSERT_EQ(f[i].server, '(') << i;
            if (f[i].request == 'F') ports.push_back(f[i].first + 1);
            else if (f[i].request == 'H') cpus.push_back(f[i].first + 1);
            else if (f[i].request == 'J') cons.push_back(f[i].first + 1);
            else ADD_FAILURE() << "record frame " << f[i].request;
        }
        EXPECT_EQ(ports, (std::vector<int>{1, 9}));
        EXPECT_EQ(cpus, std::vector<int>{a});
        EXPECT_EQ(cons, std::vector<int>{x});
    }

    clearFrames();
    const int before = strobes();
    ASSERT_EQ(swHandleSetCpuCon(cpuId(b), conId(y), 0, 0), 0);
    for (int slot : kSlots)
        for (const SimIoFrame& f : frames(slot)) EXPECT_NE(f.server, '{') << slot;
    EXPECT_EQ(strobes(), before);
    EXPECT_EQ(latched(10), 0);
    EXPECT_EQ(input(10), 2);
    ASSERT_EQ(msSetStrobe(), 0);
    EXPECT_EQ(latched(10), 2);
}

// A refused request answers its refusal and changes nothing: no record, no
// frame to a board, no crosspoint.
TEST_F(SwHandleTest, RefusedRequestChangesNothing) {
    xHoldsA();
    const struct {
        const char* name;
        std::function<int32_t()> run;
        int32_t result;
    } cases[] = {
        {"full access to an unknown computer", [&] { return swHandleSetCpuCon(999, conId(y), 0, 1); }, SW_HANDLE_NO_CPU},
        {"full access for an unknown console", [&] { return swHandleSetCpuCon(cpuId(a), 999, 0, 1); }, SW_HANDLE_NO_CON},
        {"video for an unknown console", [&] { return swHandleSetCon(999, cpuId(a), 1, 1, 1); }, SW_HANDLE_NO_CPU},
        {"keyboard of an unknown computer", [&] { return swHandleSetCpu(999, conId(y), 3, 1); }, SW_HANDLE_NO_CPU},
        {"private switch of a virtual console",
         [&] {
             const int v = cfgFxCon(&cfgData, {}, CFG_CON_VIRTUAL);
             con(y).vCon = uint32_t(v);
             const auto before = snapshot();
             const int32_t result = swHandleSetCpuCon(cpuId(b), conId(v), SW_MODE_PRIVATE, 1);
             return unchangedSince(before) ? result : -99;
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = snapshot();
        const int strobed = strobes();
        clearFrames();
        EXPECT_EQ(c.run(), c.result);
        if (c.result != 0) EXPECT_TRUE(unchangedSince(before));
        for (int slot : kSlots) EXPECT_EQ(frames(slot).size(), 0u) << slot;
        EXPECT_EQ(strobes(), strobed);
        EXPECT_EQ(latched(9), 1);
        EXPECT_EQ(latched(1), 9);
    }
}

// A console whose extender sits on a port outside the matrix: the driver
// refuses those outputs, so neither that port nor the computer's port is
// joined to it; the switch itself is not a crosspoint failure.
TEST_F(SwHandleTest, PortOutsideTheMatrixIsNotJoined) {
    const int w = cfgFxCon(&cfgData, {60});
    EXPECT_EQ(full(a, w), 0);
    EXPECT_EQ(input(60), 0);
    EXPECT_EQ(input(1), 0);
    EXPECT_EQ(latched(1), 0);
    EXPECT_TRUE(log->contains("msSetOutputPort(): OUT=60 IN=1 invalid outport"));
    EXPECT_FALSE(log->contains("crosspoint write failed"));
}

// Who holds the computer after console Y asks for it while X holds it.
TEST_F(SwHandleTest, TakeOverCases) {
    const struct {
        const char* name;
        bool xHolds;
        uint32_t options;
        int priorityX, priorityY;
        uint32_t mode;
        int owner;
        bool xSees, aPrivate;
    } cases[] = {
        {"no owner", false, 0, 0, 0, 0, 2, false, false},
        {"forced", true, CFG_OPT_FORCE_DISCONNECT, 0, 0, 0, 2, false, false},
        {"released owner keeps video", true, 0, 1, 5, 0, 2, true, false},
        {"not released gives view only", true, 0, 5, 1, 0, 1, true, false},
        {"private request takes it from the owner", true, 0, 5, 1, SW_MODE_PRIVATE, 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k : {x, y}) ASSERT_EQ(full(0, k), 0);
        cfgData.sys.options = (uint32_t(cfgData.sys.options) & ~CFG_OPT_FORCE_DISCONNECT) | c.options;
        con(x).priority = uint32_t(c.priorityX);
        con(y).priority = uint32_t(c.priorityY);
        if (c.xHolds) ASSERT_EQ(full(a, x), 0);

        ASSERT_EQ(full(a, y, c.mode), 0);
        const int owner = c.owner == 1 ? x : y;
        EXPECT_EQ(cpu(a).ownerCon, uint32_t(owner));
        EXPECT_EQ(con(y).cpu, uint32_t(a));
        EXPECT_EQ(latched(10), 1);
        EXPECT_EQ(latched(1), owner == x ? 9 : 10);
        EXPECT_EQ(con(x).cpu, c.xSees ? uint32_t(a) : 0u);
        EXPECT_EQ(latched(9), c.xSees ? 1 : 0);
        EXPECT_EQ((cpu(a).flags & CFG_CPU_PRIVATE) != 0, c.aPrivate);
        EXPECT_EQ((con(y).flags & CFG_CON_PRIVATE) != 0, c.aPrivate);
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    }
}

// A private switch disconnects every other console viewing the computer and
// removes the extender links of other consoles to its extenders.
TEST_F(SwHandleTest, PrivateSwitchRemovesTheOtherViewers) {
    xHoldsA();
    ASSERT_EQ(video(y, a), 0);
    // Z's extender is linked to A's extender and shows it.
    const uint32_t aExt = cpu(a).ext[0];
    con(z).ext[0] = uint32_t(con(z).ext[0]) | (aExt << 16);
    cfgFxFeed(&cfgData, 11, 1);
    latchRecords();

    ASSERT_EQ(full(a, x, SW_MODE_PRIVATE), 0);
    EXPECT_EQ(cpu(a).ownerCon, uint32_t(x));
    EXPECT_NE(cpu(a).flags & CFG_CPU_PRIVATE, 0u);
    EXPECT_NE(con(x).flags & CFG_CON_PRIVATE, 0u);
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(latched(1), 9);
    EXPECT_EQ(con(y).cpu, 0u);
    EXPECT_EQ(latched(10), 0);
    EXPECT_EQ(con(z).ext[0] >> 16, 0u);
    EXPECT_EQ(latched(11), 0);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// Computer 0 disconnects the console and its extender links; the computer
// it held loses its owner, other consoles keep what they see.
TEST_F(SwHandleTest, ComputerZeroDisconnectsTheConsole) {
    cfgFxConAddExt(&cfgData, x, cfgFxExt(&cfgData, CFG_FX_CON_TYPE, 12), static_cast<int>(uint32_t(cpu(b).ext[0])));
    cfgFxFeed(&cfgData, 12, 2);
    latchRecords();
    xHoldsA();
    ASSERT_EQ(latched(12), 2);
    ASSERT_EQ(video(y, a), 0);

    ASSERT_EQ(full(0, x), 0);
    EXPECT_EQ(con(x).cpu, 0u);
    EXPECT_EQ(cpu(a).ownerCon, 0u);
    EXPECT_EQ(latched(9), 0);
    EXPECT_EQ(latched(1), 0);
    EXPECT_EQ(con(x).ext[1] >> 16, 0u);
    EXPECT_EQ(latched(12), 0);
    EXPECT_EQ(con(y).cpu, uint32_t(a));
    EXPECT_EQ(latched(10), 1);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// A failed crosspoint write fails the switch, and the port records still say
// what the crosspoints hold, as do the owner and the computer shown: X owns
// A only while A's port takes X's, and shows A only while X's port takes
// A's. Once the chip answers again the same request goes through.
TEST_F(SwHandleTest, FailedChipWriteFailsTheSwitchAndKeepsRecordsTrue) {
    enum Before { NOTHING, X_HOLDS_A, X_VIEWS_A };
    const struct {
        const char* name;
        Before before;
        int failedTransfers;
        std::function<int32_t()> run;
    } cases[] = {
        {"full access, every write fails", NOTHING, -1, [&] { return full(a, x); }},
        {"full access, one write fails", NOTHING, 1, [&] { return full(a, x); }},
        {"full access, two writes fail", NOTHING, 2, [&] { return full(a, x); }},
        {"video only, every write fails", NOTHING, -1, [&] { return video(x, a); }},
        {"computer side, every write fails", X_VIEWS_A, -1,
         [&] { return swHandleSetCpu(cpuId(a), conId(x), SW_KIND_CPU, 1); }},
        {"disconnect, every write fails", X_HOLDS_A, -1, [&] { return full(0, x); }},
    };
    auto recordsSayWhatIsCarried = [&] {
        EXPECT_EQ(cpu(a).ownerCon == uint32_t(x), input(1) == 9);
        EXPECT_EQ(con(x).cpu == uint32_t(a), input(9) == 1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(full(0, x), 0);
        if (c.before == X_HOLDS_A) xHoldsA();
        if (c.before == X_VIEWS_A) ASSERT_EQ(video(x, a), 0);
        const std::vector<int> before = {input(1), input(9)};
        log->clear();
        failChipWrites(c.failedTransfers);
        EXPECT_EQ(c.run(), SW_HANDLE_FAILED);
        failChipWrites(0);
        EXPECT_TRUE(log->contains("crosspoint write failed"));
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
        recordsSayWhatIsCarried();
        if (c.failedTransfers < 0) EXPECT_EQ((std::vector<int>{input(1), input(9)}), before);
        else EXPECT_NE((std::vector<int>{input(1), input(9)}), (std::vector<int>{9, 1}));

        EXPECT_EQ(c.run(), 0);
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
        recordsSayWhatIsCarried();
    }
}

// Every one of the eight extender slots is switched, the eighth as the
// first: a computer C8 and a console K8 with eight extenders each are
// joined slot by slot, refreshed, given keyboard and mouse over the eighth
// slot's video alone, disconnected, and their extender links in the eighth
// slots are dropped or follow a virtual computer.
TEST_F(SwHandleTest, EighthExtenderSlotIsSwitchedLikeTheFirst) {
    const int c8 = cfgFxCpu(&cfgData, {17, 18, 19, 20, 21, 22, 23, 24});
    const int k8 = cfgFxCon(&cfgData, {25, 26, 27, 28, 29, 30, 31, 32});
    ASSERT_EQ(uint32_t(con(k8).extCount), 8u);
    EXPECT_EQ(cfgConFromPort(&cfgData, 32), k8);
    EXPECT_EQ(cfgCpuFromPort(&cfgData, 24), c8);
    const uint32_t k8Ext8 = uint32_t(con(k8).ext[7]) & 0xFFFF, c8Ext8 = cpu(c8).ext[7];
    auto linkSlot8To = [&](uint32_t cpuExt) { con(k8).ext[7] = k8Ext8 | (cpuExt << 16); };

    ASSERT_EQ(full(c8, k8), 0);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(latched(25 + s), 17 + s) << "slot " << s + 1;
        EXPECT_EQ(latched(17 + s), 25 + s) << "slot " << s + 1;
    }
    // Outputs of the eighth slot that went off are driven again.
    cfgFxFeed(&cfgData, 32, 0);
    cfgFxFeed(&cfgData, 24, 0);
    latchRecords();
    ASSERT_EQ(swHandleRefreshCpuCon(cpuId(c8), conId(k8), 0), 0);
    EXPECT_EQ(latched(32), 24);
    EXPECT_EQ(latched(24), 32);

    ASSERT_EQ(full(0, k8), 0);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(latched(25 + s), 0) << "slot " << s + 1;
        EXPECT_EQ(latched(17 + s), 0) << "slot " << s + 1;
    }
    // K8 shows C8 on its eighth slot only: that is the way for keyboard
    // and mouse.
    cfgFxFeed(&cfgData, 32, 24);
    con(k8).cpu = uint32_t(c8);
    latchRecords();
    ASSERT_EQ(swHandleSetCpu(cpuId(c8), conId(k8), SW_KIND_CPU, 1), 0);
    EXPECT_EQ(latched(24), 32);
    EXPECT_EQ(cpu(c8).ownerCon, uint32_t(k8));
    ASSERT_EQ(full(0, k8), 0);

    // Links of the eighth slot go with a disconnect of either kind.
    ASSERT_EQ(video(k8, c8), 0);
    EXPECT_EQ(latched(32), 24);
    linkSlot8To(cpu(a).ext[0]);
    ASSERT_EQ(swHandleSetCon(conId(k8), 0, SW_MODE_VIDEO, 1, 1), 0);
    EXPECT_EQ(uint32_t(con(k8).ext[7]), k8Ext8);
    EXPECT_EQ(latched(32), 0);
    linkSlot8To(cpu(a).ext[0]);
    ASSERT_EQ(full(0, k8), 0);
    EXPECT_EQ(uint32_t(con(k8).ext[7]), k8Ext8);

    // A private switch of C8 takes K8's link to C8's eighth extender away.
    linkSlot8To(c8Ext8);
    cfgFxFeed(&cfgData, 32, 24);
    latchRecords();
    ASSERT_EQ(full(c8, x, SW_MODE_PRIVATE), 0);
    EXPECT_EQ(uint32_t(con(k8).ext[7]), k8Ext8);
    EXPECT_EQ(latched(32), 0);
    ASSERT_EQ(full(0, x), 0);

    // The link to the eighth extender of a virtual computer's real one goes
    // off when the virtual computer loses it.
    const int v = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
    cpu(v).realCpu = uint32_t(c8);
    linkSlot8To(c8Ext8);
    cfgFxFeed(&cfgData, 32, 24);
    latchRecords();
    cpu(v).realCpu = 0;
    ASSERT_EQ(swUpdateCon(v, c8), 0);
    ASSERT_EQ(msSetStrobe(), 0);
    EXPECT_EQ(latched(32), 0);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// The computer side alone: the console takes keyboard and mouse without
// changing what anybody sees; console 0 releases them.
TEST_F(SwHandleTest, ComputerSideMovesOnlyKeyboardAndMouse) {
    xHoldsA();
    ASSERT_EQ(video(y, a), 0);
    ASSERT_EQ(swHandleSetCpu(cpuId(a), conId(y), 3, 1), 0);
    EXPECT_EQ(cpu(a).ownerCon, uint32_t(y));
    EXPECT_EQ(latched(1), 10);
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(latched(10), 1);
    EXPECT_EQ(con(x).cpu, uint32_t(a));

    ASSERT_EQ(swHandleSetCpu(cpuId(a), 0, 3, 1), 0);
    EXPECT_EQ(cpu(a).ownerCon, 0u);
    EXPECT_EQ(latched(1), 0);
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(latched(10), 1);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// A video request for a console that already shows the computer fully
// touches no crosspoint and sets the video-only mark once.
TEST_F(SwHandleTest, VideoForAConsoleAlreadyShowingTheComputer) {
    ASSERT_EQ(video(x, a), 0);
    con(x).flags &= ~CFG_CON_VIDEO;
    clearFrames();
    const int strobed = strobes();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(video(x, a), 0);
    EXPECT_NE(con(x).flags & CFG_CON_VIDEO, 0u);
    EXPECT_EQ(strobes(), strobed);
    EXPECT_EQ(log->count("swHandleSetCon(): CON=" + std::to_string(conId(x)) + " already connected"), 2);
    int conFrames = 0;
    for (const SimIoFrame& f : frames(1)) {
        EXPECT_TRUE(f.server == '(' && f.request == 'J');
        ++conFrames;
    }
    EXPECT_EQ(conFrames, 1);
    // A CPU ID that names no computer disconnects.
    EXPECT_EQ(swHandleSetCon(conId(x), 999, SW_MODE_VIDEO, 1, 0), 0);
    EXPECT_EQ(con(x).cpu, 0u);
    EXPECT_EQ(latched(9), 0);
}

// The refresh re-drives outputs that went off and changes no computer or
// console record.
TEST_F(SwHandleTest, RefreshRedrivesOutputsThatWentOff) {
    xHoldsA();
    for (int p : {1, 9}) {
        cfgFxFeed(&cfgData, p, 0);
        ASSERT_EQ(msSetOutputPort(p, 0), 0);
    }
    ASSERT_EQ(msSetStrobe(), 0);
    const CfgCpuRecord cpuBefore = cpu(a);
    const CfgConRecord conBefore = con(x);
    ASSERT_EQ(swHandleRefreshCpuCon(cpuId(a), conId(x), SW_KIND_REFRESH), 0);
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(latched(1), 9);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    EXPECT_EQ(memcmp(&cpuBefore, &cpu(a), sizeof(cpuBefore)), 0);
    EXPECT_EQ(memcmp(&conBefore, &con(x), sizeof(conBefore)), 0);
}

// Computers behind one KVM switch share its port: switching a console to
// one of them takes the others from their owners and disconnects consoles
// that view them.
TEST_F(SwHandleTest, KvmSwitchShowsOneOfItsComputersAtATime) {
    const int host = cfgFxCpu(&cfgData, {5}, CFG_CPU_SWITCH);
    const int p1 = cfgFxCpu(&cfgData, {}, CFG_CPU_SWITCH);
    const int p2 = cfgFxCpu(&cfgData, {}, CFG_CPU_SWITCH);
    cpu(p1).remoteCpu = uint32_t(host);
    cpu(p1).switchPort = 1;
    cpu(p2).remoteCpu = uint32_t(host);
    cpu(p2).switchPort = 2;

    ASSERT_EQ(full(p1, x), 0);
    EXPECT_EQ(cpu(host).switchPort, 1u);
    ASSERT_EQ(full(p2, y), 0);
    EXPECT_EQ(cpu(p2).ownerCon, uint32_t(y));
    EXPECT_EQ(cpu(host).ownerCon, uint32_t(y));
    EXPECT_EQ(cpu(host).switchPort, 2u);
    EXPECT_EQ(cpu(p1).ownerCon, 0u);
    EXPECT_EQ(con(x).cpu, 0u);
    EXPECT_EQ(latched(9), 0);
    EXPECT_EQ(latched(10), 5);
    EXPECT_EQ(latched(5), 10);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// A virtual console switches each of its real consoles, each on its own
// link, and then records the computer.
TEST_F(SwHandleTest, VirtualConsoleSwitchesEachRealConsole) {
    const int v = cfgFxCon(&cfgData, {}, CFG_CON_VIRTUAL);
    const int w = cfgFxCon(&cfgData, {});
    cfgFxConAddExt(&cfgData, w, cfgFxExt(&cfgData, CFG_FX_CON_TYPE, 0, 13));
    con(x).vCon = uint32_t(v);
    con(w).vCon = uint32_t(v);
    // A stored console whose ID is the virtual console's own is left out:
    // switching it by that ID would reach the virtual console again.
    const int q = cfgFxCon(&cfgData, {14});
    con(q).vCon = uint32_t(v);
    con(q).id = con(v).id;
    con(v).vCon = 3;

    ASSERT_EQ(full(a, v), 0);
    EXPECT_EQ(con(v).cpu, uint32_t(a));
    EXPECT_EQ(con(x).cpu, uint32_t(a));
    EXPECT_EQ(con(w).cpu2, uint32_t(a));
    EXPECT_EQ(con(w).cpu, 0u);
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(latched(13), 1);
    EXPECT_EQ(con(y).cpu, 0u);
    EXPECT_EQ(con(q).cpu, 0u);
    EXPECT_EQ(latched(14), 0);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// The last computer of the user logged in at the console.
TEST_F(SwHandleTest, UserRecordsOnlyPlainFullAccess) {
    const int u = cfgFxUser(&cfgData, "ann", "pw");
    con(x).user = uint32_t(u);
    const struct {
        const char* name;
        int console, computer;
        uint32_t mode;
        bool recorded;
        uint32_t lastMode;
    } cases[] = {
        {"full access", x, a, 0, true, 0},
        {"full access on link 2", x, b, 0x10, true, 0},
        {"video only", x, a, SW_MODE_VIDEO, false, 0},
        {"private", x, b, SW_MODE_PRIVATE, false, 0},
        {"computer side", x, a, SW_KIND_CPU, false, 0},
        {"disconnect", x, 0, 0, false, 0},
        {"nobody logged in", y, a, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cfgFxUserAt(&cfgData, u).lastCpu = 77;
        cfgFxUserAt(&cfgData, u).lastMode = 9;
        clearFrames();
        EXPECT_EQ(swUpdateUser(conId(c.console), c.computer ? cpuId(c.computer) : 0, c.mode), 0);
        EXPECT_EQ(cfgFxUserAt(&cfgData, u).lastCpu, c.recorded ? uint32_t(c.computer) : 77u);
        EXPECT_EQ(cfgFxUserAt(&cfgData, u).lastMode, c.recorded ? c.lastMode : 9u);
        size_t userFrames = 0;
        for (const SimIoFrame& f : frames(1)) userFrames += f.server == '(' && f.request == 'N' && f.first == u - 1;
        EXPECT_EQ(userFrames, c.recorded ? 1u : 0u);
    }
}

// Whether a switch of the matrix request would change anything.
TEST_F(SwHandleTest, ChecksOfTheMatrixRequest) {
    xHoldsA();
    ASSERT_EQ(video(y, a), 0);
    const struct {
        const char* name;
        std::function<int32_t()> run;
        int32_t result;
        const char* logText;
    } cases[] = {
        {"console shows the computer", [&] { return swCheckSetCon(conId(x), cpuId(a)); }, 0, nullptr},
        {"console views it only", [&] { return swCheckSetCon(conId(y), cpuId(a)); }, 0, nullptr},
        {"console shows another", [&] { return swCheckSetCon(conId(x), cpuId(b)); }, 1, nullptr},
        {"unknown console", [&] { return swCheckSetCon(999, cpuId(a)); }, 0, "swCheckSetCon(): invalid CON"},
        {"computer held by the console", [&] { return swCheckSetCpu(cpuId(a), conId(x)); }, 0, nullptr},
        {"computer held by another", [&] { return swCheckSetCpu(cpuId(a), conId(y)); }, 1, nullptr},
        {"free computer released", [&] { return swCheckSetCpu(cpuId(b), 0); }, 0, nullptr},
        {"held computer released", [&] { return swCheckSetCpu(cpuId(a), 0); }, 1, nullptr},
        {"unknown computer", [&] { return swCheckSetCpu(999, conId(x)); }, 0, "swCheckSetCpu(): invalid CPU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        EXPECT_EQ(c.run(), c.result);
        if (c.logText) EXPECT_TRUE(log->contains(c.logText));
    }
}
