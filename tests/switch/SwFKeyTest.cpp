// Function-key macros on their real road: a control client sends '[o' over
// TCP to the API task, which hands it to the switching task running on the
// simulated chassis; the macro steps are stored in the configuration record
// in the test's process. What a macro did is read back from the echo
// buffers, the crosspoint chips and the frames the I/O boards received.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../../sim/IOBOARD.h"
#include "../../sim/XPOINT.h"
#include "BIN.h"
#include "CFG.h"
#include "CFGFKEY.h"
#include "CfgFixture.h"
#include "COM.h"
#include "ECHO.h"
#include "I2C.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PIO.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SIM.h"
#include "SPI.h"
#include "SWFKEY.h"
#include "SYNC.h"
#include "SwApiRun.h"
#include "SwConnectFixture.h"
#include "TSK.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

Bytes frame(uint8_t code, std::initializer_list<int> fields) { return swTestFrame('[', code, fields); }

// The client works at level 1, as control software does.
class SwFKeyTest : public SwApiFixture {
protected:
    SwFKeyTest() : SwApiFixture(1) {}

    static int cpuId(int i) { return static_cast<int>(cfgIDFromCpu(&cfgData, i)); }
    static int conId(int i) { return static_cast<int>(cfgIDFromCon(&cfgData, i)); }
    static CfgConRecord& conAt(int i) { return cfgData.con[i - 1]; }
    // The console's first extender.
    static CfgExtRecord& extOf(int i) { return cfgData.ext[(uint32_t(conAt(i).ext[0]) & 0xFFFF) - 1]; }

    // Stores the steps of key 1 of console c (entries from first on, in the
    // order given).
    static void store(int c, const std::vector<SwMacroStep>& steps, int first = 100) {
        int n = first;
        for (const SwMacroStep& s : steps) cfgData.fkey[n++ - 1] = swMacroRow(c, s);
    }
    // '[o' for key 1 of console owner (user 0) run at console run.
    Bytes macro(int ownerConId, int runConId, int key = 1, int user = 0) {
        EXPECT_TRUE(client.send(frame('o', {key, user, ownerConId, runConId})));
        return answer();
    }
    // The answer to the client's request: the client also receives the
    // echoes of every switch (frames), which are passed over here; the
    // echo buffer of the test shows them.
    Bytes answer() {
        Bytes a = client.answer(10000);
        while (a.size() > 1 && a[0] == BIN_ESC) a = client.answer(10000);
        return a;
    }
    // Every connection off ('[A').
    void allOff() {
        EXPECT_TRUE(client.send(Bytes{BIN_ESC, '[', 'A'}));
        EXPECT_EQ(answer(), Bytes{BIN_ACK});
        takeEcho();
    }
    // The steps stored in the record, the options set there, the second
    // console and the first computer disconnected in the record.
    MacroRoad road() {
        return {[](int c, const std::vector<SwMacroStep>& steps) { store(c, steps); },
                [this] { allOff(); },
                [](uint32_t option, bool on) {
                    if (on) cfgData.sys.options |= option;
                    else cfgData.sys.options &= ~option;
                },
                [this] { return macro(conId(con[0]), conId(con[0])); },
                [this] {
                    cfgData.cpu[cpu[0] - 1].ownerCon = 0;
                    conAt(con[1]).cpu = 0;
                    conAt(con[1]).cpu2 = 0;
                }};
    }
};

const Bytes kAck{BIN_ACK}, kNak{BIN_NAK};

TEST_F(SwFKeyTest, StepsRunInStepOrderAndTheLaterRecordOfAStepWins) {
    const uint32_t x = con[0], y = con[1], z = con[2], a = cpu[0], b = cpu[1], c = cpu[2];
    // Stored 3, 2 (replaced by the later record), 1, 2.
    store(con[0], {{3, CFG_FKEY_CONNECT, z, c}, {2, CFG_FKEY_CONNECT, y, a}, {1, CFG_FKEY_CONNECT, 0, a},
                   {2, CFG_FKEY_CONNECT, y, b}});
    EXPECT_EQ(macro(conId(con[0]), conId(con[0])), kAck);
    EXPECT_EQ(takeEcho(), swJoin({frame('b', {cpuId(a), conId(x), 0}), frame('b', {cpuId(b), conId(y), 0}),
                               frame('b', {cpuId(c), conId(z), 0})}));
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(latched(10), 2);
    EXPECT_EQ(latched(11), 3);
    EXPECT_EQ(cfgData.cpu[a - 1].ownerCon, x);
}

TEST_F(SwFKeyTest, OneBracketForTheMacroUnlessSingleStep) { checkSingleStepBrackets(road()); }

TEST_F(SwFKeyTest, EchoFormsFollowTheOldEchoesOption) { checkEchoForms(road()); }

TEST_F(SwFKeyTest, StepCases) {
    const uint32_t x = con[0], y = con[1], z = con[2], a = cpu[0], b = cpu[1];
    const int ix = conId(x), iy = conId(y), iz = conId(z), ia = cpuId(a), ib = cpuId(b);
    const uint32_t va = static_cast<uint32_t>(cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL));
    const uint32_t vx = static_cast<uint32_t>(cfgFxCon(&cfgData, {}, CFG_CON_VIRTUAL));
    struct Case {
        const char* name;
        std::vector<SwMacroStep> steps;
        int runConId;
        Bytes echo;
        std::function<void()> before;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"video on an owning console releases first",
         {{1, CFG_FKEY_CONNECT, 0, a}, {2, CFG_FKEY_CONNECT_VIDEO, 0, b}}, ix,
         swJoin({frame('b', {ia, ix, 0}), frame('M', {ia, 0}), frame('b', {ib, ix, 1})}), nullptr,
         [&] {
             EXPECT_EQ(cfgData.cpu[a - 1].ownerCon, 0u);
             EXPECT_EQ(latched(9), 2);
         }},
        {"push with nothing shown disconnects the target",
         {{1, CFG_FKEY_CONNECT, y, a}, {2, CFG_FKEY_DISCONNECT, 0, 0}, {3, CFG_FKEY_PUSH, y, 0}}, ix,
         swJoin({frame('b', {ia, iy, 0}), frame('b', {0, ix, 0}), frame('b', {0, iy, 0})}), nullptr,
         [&] { EXPECT_EQ(latched(10), 0); }},
        {"get takes the other console's computer",
         {{1, CFG_FKEY_CONNECT, y, b}, {2, CFG_FKEY_GET_VIDEO, y, 0}}, ix,
         swJoin({frame('b', {ib, iy, 0}), frame('b', {ib, ix, 1})}),
         [&] { cfgData.sys.options |= CFG_OPT_VIDEO_SHARING; }, [&] { EXPECT_EQ(latched(9), 2); }},
        {"login copies the pressing console's user",
         {{1, CFG_FKEY_LOGIN, z, CFG_FKEY_CURRENT_USER}, {2, CFG_FKEY_LOGIN, 0, 0}}, ix, {},
         [&] { conAt(x).user = 3; },
         [&] {
             EXPECT_EQ(conAt(z).user, 3u);
             EXPECT_EQ(conAt(x).user, 0u);   // logged out by the second step
         }},
        {"login of the current user without a pressing console is skipped",
         {{1, CFG_FKEY_LOGIN, z, CFG_FKEY_CURRENT_USER}, {2, CFG_FKEY_CONNECT, z, a}}, 0,
         frame('b', {ia, iz, 0}), [&] { conAt(z).user = 7; }, [&] { EXPECT_EQ(conAt(z).user, 7u); }},
        {"a step the console may not take is skipped",
         {{1, CFG_FKEY_CONNECT, y, a}, {2, CFG_FKEY_CONNECT, 0, a}, {3, CFG_FKEY_LOGOUT, 0, 0},
          {4, CFG_FKEY_CONNECT, 0, b}},
         ix, swJoin({frame('b', {ia, iy, 0}), frame('b', {ib, ix, 0})}),
         // Console y holds computer a with a higher priority than x; both
         // extenders are in local KVM, which only the pressing console's
         // connect ends.
         [&] {
             conAt(y).priority = 5;
             extOf(x).flags |= CFG_EXT_LOCAL_KVM | CFG_EXT_KVM_ON;
             extOf(y).flags |= CFG_EXT_LOCAL_KVM | CFG_EXT_KVM_ON;
         },
         [&] {
             EXPECT_EQ(extOf(x).flags & (CFG_EXT_LOCAL_KVM | CFG_EXT_KVM_ON), 0u);
             EXPECT_EQ(extOf(y).flags & (CFG_EXT_LOCAL_KVM | CFG_EXT_KVM_ON), CFG_EXT_LOCAL_KVM | CFG_EXT_KVM_ON);
             extOf(y).flags &= ~(CFG_EXT_LOCAL_KVM | CFG_EXT_KVM_ON);
             EXPECT_EQ(cfgData.cpu[a - 1].ownerCon, y);
             EXPECT_EQ(latched(9), 2);
             EXPECT_EQ(latched(10), 1);
         }},
        // Last: the assignments stay.
        {"assignments echo only what was done",
         {{1, CFG_FKEY_CONNECT, y, a}, {2, CFG_FKEY_ASSIGN_CPU, a, b}, {3, CFG_FKEY_ASSIGN_CON, 0, y},
          {4, CFG_FKEY_ASSIGN_CPU, va, b}, {5, CFG_FKEY_ASSIGN_CON, 0, vx}},
         ix, swJoin({frame('b', {ia, iy, 0}), frame('W', {cpuId(va), ib}), frame('U', {ix, conId(vx)})}), nullptr,
         [&] {
             EXPECT_TRUE(log->contains("swHandleSetRCpu(): VCPU not virtual"));
             EXPECT_TRUE(log->contains("swHandleSetVCon(): VCON not virtual"));
             EXPECT_EQ(cfgData.cpu[va - 1].realCpu, b);
             EXPECT_EQ(conAt(x).vCon, vx);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts disconnected with no macro stored.
        for (CfgFKeyRecord& k : cfgData.fkey) k.key = 0, k.params = 0;
        allOff();
        for (int i = 0; i < 3; ++i) conAt(con[i]).user = 0;
        cfgData.sys.options &= ~CFG_OPT_VIDEO_SHARING;
        for (int i = 0; i < 3; ++i) conAt(con[i]).priority = 0;
        store(x, c.steps);
        if (c.before) c.before();
        EXPECT_EQ(macro(ix, c.runConId), kAck);
        EXPECT_EQ(takeEcho(), c.echo);
        if (c.check) c.check();
    }
}

TEST_F(SwFKeyTest, MacroRequestChecksKeyUserAndOwner) {
    store(con[0], {{1, CFG_FKEY_CONNECT, 0, static_cast<uint32_t>(cpu[0])}});
    const int ix = conId(con[0]);
    const struct {
        const char* name;
        int key, user, owner;
        Bytes answer;
    } cases[] = {
        {"key 0", 0, 0, ix, kNak},
        {"key 33", 33, 0, ix, kNak},
        {"user 0 and owner 0", 1, 0, 0, kNak},
        {"user 0 and an unknown owner", 1, 0, 999, kNak},
        {"user 257", 1, 257, 0, kNak},
        {"user -1", 1, -1, 0, kNak},
        {"a user's key without steps", 32, 256, 0, kAck},
        {"the console's key", 1, 0, ix, kAck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearFrames();
        EXPECT_EQ(macro(c.owner, ix, c.key, c.user), c.answer);
        // A refused request runs nothing; an accepted one brackets even
        // without steps. '[o' itself is never echoed.
        EXPECT_EQ(bracketFrames('M'), c.answer == kAck ? 1 : 0);
        Bytes e = takeEcho();
        EXPECT_TRUE(e.empty() || e[2] != 'o');
    }
    EXPECT_EQ(latched(9), 1);
}

}  // namespace

// The board's role and the grid, on the switching server's table in the
// test's process (the partner and the grid master are not reachable, so
// their calls answer as over a link that is down).
class SwFKeyRoleTest : public SwSwitchFixture {
protected:
    void storeLogin(int owner, uint32_t p1, uint32_t user) {
        CfgFKeyRecord& k = cfgData.fkey[0];
        k.key = CFG_FKEY_CON | static_cast<uint32_t>(owner) | CFG_FKEY_LOGIN << 25;
        k.params = p1 << 16 | user;
    }
    int bracketFrames() {
        int n = 0;
        for (const SimIoFrame& f : frames(1)) n += f.server == '{' && f.request == 'M';
        return n;
    }
};

TEST_F(SwFKeyRoleTest, SecondBoardHandsTheMacroToTheFirstBoard) {
    storeLogin(x, static_cast<uint32_t>(y), 5);
    g_nSlaveCpu = 1;
    clearFrames();
    const int queuedBefore = syncRequestData.count;
    EXPECT_EQ(send(swTestFrame('[', 'o', {1, 0, static_cast<int>(conId(x)), static_cast<int>(conId(x))})),
              Bytes{BIN_NAK});
    // The partner lines are down: the forwarding refuses at once and queues
    // nothing for the first board.
    EXPECT_EQ(syncRequestData.count, queuedBefore);
    EXPECT_FALSE(log->contains("swDoSyncMasterRequest(): access violation"));
    EXPECT_EQ(con(y).user, 0u);
    EXPECT_EQ(bracketFrames(), 0);
    g_nSlaveCpu = 0;
}

TEST_F(SwFKeyRoleTest, GridMemberLogsInThroughTheMasterWithoutABracket) {
    storeLogin(x, static_cast<uint32_t>(y), 5);
    cfgData.grid.ownIndex = 2;   // a member, not the master
    cfgData.grid.own.flags = 0;
    clearFrames();
    EXPECT_EQ(send(swTestFrame('[', 'o', {1, 0, static_cast<int>(conId(x)), static_cast<int>(conId(x))})),
              Bytes{BIN_ACK});
    // The '[e' frame went to the master, which did not confirm: the
    // console's user stays as it was.
    const Bytes login = swTestFrame('[', 'e', {static_cast<int>(conId(y)), 5});
    EXPECT_EQ(Bytes(swGridRequest.request.data, swGridRequest.request.data + swGridRequest.request.count), login);
    EXPECT_EQ(swGridRequest.answer.count, 0);
    EXPECT_EQ(con(y).user, 0u);
    EXPECT_EQ(bracketFrames(), 0);

    // The grid master sets the user itself.
    cfgData.grid.own.flags = 0x10000;
    EXPECT_EQ(send(swTestFrame('[', 'o', {1, 0, static_cast<int>(conId(x)), static_cast<int>(conId(x))})),
              Bytes{BIN_ACK});
    EXPECT_EQ(con(y).user, 5u);
    EXPECT_EQ(bracketFrames(), 0);
}

// A step naming a group computer takes the first free member.
TEST_F(SwFKeyRoleTest, GroupComputerStandsForItsFirstFreeMember) {
    const int g = cfgFxCpu(&cfgData, {}, CFG_CPU_GROUP);
    cpu(a).groupCpu = static_cast<uint32_t>(g);
    cpu(b).groupCpu = static_cast<uint32_t>(g);
    ASSERT_EQ(send(swTestFrame('[', 'P', {static_cast<int>(cpuId(a)), static_cast<int>(conId(y))})), Bytes{BIN_ACK});
    CfgFKeyRecord& k = cfgData.fkey[0];
    k.key = CFG_FKEY_CON | static_cast<uint32_t>(x) | CFG_FKEY_CONNECT << 25;
    k.params = static_cast<uint32_t>(g);   // P1 0: the console the macro runs on
    EXPECT_EQ(send(swTestFrame('[', 'o', {1, 0, static_cast<int>(conId(x)), static_cast<int>(conId(x))})),
              Bytes{BIN_ACK});
    EXPECT_EQ(cpu(b).ownerCon, static_cast<uint32_t>(x));
    EXPECT_EQ(latched(9), 2);
    EXPECT_EQ(latched(10), 1);

    // A group without members stands for no computer: the step disconnects
    // the console, as a step with P2 0 does.
    cpu(a).groupCpu = 0;
    cpu(b).groupCpu = 0;
    EXPECT_EQ(send(swTestFrame('[', 'o', {1, 0, static_cast<int>(conId(x)), static_cast<int>(conId(x))})),
              Bytes{BIN_ACK});
    EXPECT_EQ(cpu(b).ownerCon, 0u);
    EXPECT_EQ(con(x).cpu, 0u);
    EXPECT_EQ(latched(9), 0);
}
