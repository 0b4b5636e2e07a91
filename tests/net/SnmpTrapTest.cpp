// The trap side of the SNMP agent: the gate of the trap kinds, the queue
// from the raising tasks to taskSNMP, a trap without a master agent, which
// trap every sender raises through which gate; and the firmware with a real
// master agent and trap receiver: every trap kind as the receiver gets it,
// the closed gates, a master agent that goes away.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BINCFG.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "INT.h"
#include "LAN.h"
#include "MS.h"
#include "SNMP.h"
#include "SNMPTRAP.h"
#include "SWEXT.h"
#include "SYS.h"
#include "TestSupport.h"
#include "net/LanPeer.h"
#include "net/SnmpPeer.h"

namespace {

constexpr uint32_t kOn = 0x1;

struct SnmpTrapTest : ::testing::Test {
    void SetUp() override {
        cfgData.sys.traceMask = 0xFF;
        cfgData.sys.syslogMask = 0xFF;
        logCaptureStart();
    }
    void TearDown() override { logCaptureStop(); }
    static std::string dropped(int number) {
        return "snmpSendTrap(): no master agent, trap " + std::to_string(number) + " dropped";
    }
};

TEST_F(SnmpTrapTest, GateNeedsTheServiceAndAReceiverThatIsOnWithTheKind) {
    struct Case {
        const char* name;
        uint32_t status, trap0, trap1, mask;
        int want;
    } cases[] = {
        {"both on, kind taken", LAN_STATUS_SNMP, kOn | 0x100, kOn | 0x100, 0x100, 1},
        {"service off", 0, kOn | 0x100, kOn | 0x100, 0x100, 0},
        {"other service bits only", LAN_STATUS_SYSLOG | LAN_STATUS_SNTP, kOn | 0x7FFE, kOn | 0x7FFE, 0x100, 0},
        {"receivers off", LAN_STATUS_SNMP, 0x7FFE, 0x7FFE, 0x100, 0},
        {"kind bit clear", LAN_STATUS_SNMP, kOn | 0x7EFE, kOn | 0x7EFE, 0x100, 0},
        {"second receiver alone", LAN_STATUS_SNMP, 0x100, kOn | 0x100, 0x100, 1},
        {"one of the mask's bits", LAN_STATUS_SNMP, kOn | 0x1000, 0, 0x800 | 0x1000, 1},
        {"the on bit is no kind", LAN_STATUS_SNMP, kOn, kOn, kOn, 1},
        {"kind on the receiver that is off", LAN_STATUS_SNMP, 0x200, kOn | 0x400, 0x200, 0},
    };
    for (const Case& c : cases) {
        lanStatus = c.status;
        cfgData.sys.trap[0].flags = c.trap0;
        cfgData.sys.trap[1].flags = c.trap1;
        EXPECT_EQ(lanTrapEnabled(c.mask), c.want) << c.name;
    }
}

TEST_F(SnmpTrapTest, QueueKeepsItsOrderAndDropsBeyondItsBound) {
    for (int i = 0; i < SNMP_TRAP_QUEUE_SIZE; ++i) {
        const SnmpTrapVar v[] = {{30, uint32_t(i)}, {31, 7}, {32, 1001}, {33, 3001}, {34, 0x11}};
        ASSERT_TRUE(snmpTrapPut(30, v, 1 + i % SNMP_TRAP_VARS_MAX)) << i;
    }
    EXPECT_EQ(snmpTrapQueued(), SNMP_TRAP_QUEUE_SIZE);
    const SnmpTrapVar one[] = {{20, 5}};
    EXPECT_FALSE(snmpTrapPut(20, one, 1));
    EXPECT_EQ(logCount("snmpSendTrap(): queue full, trap 20 dropped"), 1);
    // Bad lists are refused without a record.
    EXPECT_FALSE(snmpTrapPut(20, one, 0));
    EXPECT_FALSE(snmpTrapPut(20, nullptr, 1));

    SnmpTrapRecord t;
    for (int i = 0; i < SNMP_TRAP_QUEUE_SIZE; ++i) {
        ASSERT_TRUE(snmpTrapTake(&t)) << i;
        EXPECT_EQ(t.number, 30);
        ASSERT_EQ(t.count, 1 + i % SNMP_TRAP_VARS_MAX);
        EXPECT_EQ(t.vars[0].n, 30);
        EXPECT_EQ(t.vars[0].value, uint32_t(i));
        EXPECT_EQ(t.vars[t.count - 1].n, 29 + t.count);
    }
    EXPECT_FALSE(snmpTrapTake(&t));
    // Room again once taken, across the wrap of the ring.
    EXPECT_TRUE(snmpTrapPut(20, one, 1));
    ASSERT_TRUE(snmpTrapTake(&t));
    EXPECT_EQ(t.number, 20);
    EXPECT_EQ(t.vars[0].value, 5u);
}

// No master agent (no taskSNMP in this process): a trap is dropped with a
// log line and nothing is queued; an empty list sends nothing at all.
TEST_F(SnmpTrapTest, TrapWithoutAMasterAgentIsDroppedAndLogged) {
    ASSERT_FALSE(snmpAgentConnected());
    const SnmpTrapVar v[] = {{10, 3}};
    snmpSendTrap(10, v, 1);
    EXPECT_EQ(logCount(dropped(10)), 1);
    snmpSendTrap(11, v, 0);
    snmpSendTrap(11, nullptr, 1);
    EXPECT_EQ(logCount("trap 11"), 0);
    const SnmpTrapVar six[6] = {};
    snmpSendTrap(12, six, 6);
    EXPECT_EQ(logCount(dropped(12)), 0);
    EXPECT_EQ(snmpTrapQueued(), 0);
    // A trap queued while the master was there and flushed after it went.
    ASSERT_TRUE(snmpTrapPut(21, v, 1));
    snmpTrapFlush();
    EXPECT_EQ(logCount(dropped(21)), 1);
    EXPECT_EQ(snmpTrapQueued(), 0);
}

// Every sender reaches snmpSendTrap with its number when its kind's gate is
// open, and not when the receivers lack that kind; its variables take the
// values either way.
TEST_F(SnmpTrapTest, EverySenderRaisesItsTrapThroughItsGate) {
    struct Case {
        int number;
        uint32_t gate;
        void (*raise)();
        bool (*stored)();
    } cases[] = {
        {1, 0x2, [] { mibTrapStatus = 0; msDoTrapStatus(2); }, [] { return mibTrapStatus == 2; }},
        {2, 0x4, [] { mibTrapTemp = 0; msDoTrapTemperature(45); }, [] { return mibTrapTemp == 45; }},
        {10, 0x8, [] { swDoTrapInsertSlot(3); }, [] { return mibTrapInsertSlot == 3; }},
        {11, 0x10, [] { swDoTrapRemoveSlot(4); }, [] { return mibTrapRemoveSlot == 4; }},
        {12, 0x20, [] { swDoTrapInvalidSlot(5); }, [] { return mibTrapInvalidSlot == 5; }},
        {20, 0x40, [] { swDoTrapInsertExtender(90000001); }, [] { return mibTrapInsertExtender == 90000001; }},
        {21, 0x80, [] { swDoTrapRemoveExtender(90000002); }, [] { return mibTrapRemoveExtender == 90000002; }},
        {30, 0x100, [] { swDoTrapSwitch(2, 3001, 1001, 3002, 0x11); },
         [] { return mibTrapSwitchCpu == 1001 && mibTrapSwitchCon == 3002 && mibTrapSwitchMode == 0x11; }},
        {40, 0x200, [] { intDoTrapFan(0, 2, 0); }, [] { return mibTrapFanStatus[0] == 2; }},
        {41, 0x400, [] { intDoTrapFan(1, 1, 9); }, [] { return mibTrapFanStatus[1] == 1 && mibTrapFanSpeed[1] == 9; }},
        {50, 0x800, [] { intDoTrapPower(0, 4); }, [] { return mibTrapPowerStatus[0] == 4; }},
        {51, 0x1000, [] { intDoTrapPower(1, 3); }, [] { return mibTrapPowerStatus[1] == 3; }},
        {52, 0x2000, [] { intDoTrapPower(2, 2); }, [] { return mibTrapPowerStatus[2] == 2; }},
        {53, 0x4000, [] { intDoTrapPower(3, 0); }, [] { return mibTrapPowerStatus[3] == 0; }},
    };
    lanStatus = LAN_STATUS_SNMP;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        cfgData.sys.trap[0].flags = kOn | (0x7FFE & ~c.gate);
        cfgData.sys.trap[1].flags = kOn;
        c.raise();
        EXPECT_TRUE(c.stored());
        EXPECT_EQ(logCount("trap " + std::to_string(c.number) + " dropped"), 0);
        cfgData.sys.trap[1].flags = kOn | c.gate;
        c.raise();
        EXPECT_TRUE(c.stored());
        EXPECT_EQ(logCount(dropped(c.number)), 1);
    }
    // Out of range units and supplies raise nothing.
    intDoTrapFan(2, 1, 0);
    intDoTrapPower(4, 1);
    EXPECT_EQ(logCount("trap 42 dropped") + logCount("trap 54 dropped"), 0);
}

// The status and temperature traps go only when the value changes.
TEST_F(SnmpTrapTest, StatusAndTemperatureTrapOnlyAChange) {
    lanStatus = LAN_STATUS_SNMP;
    cfgData.sys.trap[0].flags = kOn | 0x2 | 0x4;
    mibTrapStatus = 1;
    mibTrapTemp = 40;
    msDoTrapStatus(1);
    msDoTrapTemperature(40);
    EXPECT_EQ(logCount(dropped(1)) + logCount(dropped(2)), 0);
    msDoTrapStatus(2);
    msDoTrapTemperature(60);
    EXPECT_EQ(logCount(dropped(1)), 1);
    EXPECT_EQ(logCount(dropped(2)), 1);
    // With the gate closed the value still follows, and the next open gate
    // compares with it.
    cfgData.sys.trap[0].flags = kOn;
    msDoTrapTemperature(70);
    EXPECT_EQ(mibTrapTemp, 70);
    cfgData.sys.trap[0].flags = kOn | 0x4;
    msDoTrapTemperature(70);
    EXPECT_EQ(logCount(dropped(2)), 1);
}

// ---------------------------------------------------------------------------
// The firmware as a child process with a real master agent (snmpd, whose
// trap2sink is the receiver) and trap receiver (snmptrapd). The firmware's
// trap receiver settings point where snmpd forwards; its flags only gate.
// ---------------------------------------------------------------------------

std::string defaultChassis() {
    std::ifstream in(std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SnmpTrapFirmwareTest : public ::testing::Test {
protected:
    TempRoot root;   // the firmware's root; the process root while its settings are written
    SnmpPeer peer;
    FirmwareProcess fw;
    std::string base = snmpRootText();
    size_t seen = 0;      // traps looked at so far
    size_t started = 0;   // the firmware's output up to its start

    void SetUp() override {
        crcInit();
        ASSERT_TRUE(peer.start(root.dir + "/peer")) << peer.agentLog();
    }
    void TearDown() override {
        fw.kill();
        peer.stop();
    }

    // Starts the firmware with the SNMP service on or off and the first
    // trap receiver on, pointing at the receiver, with the kind bits given.
    void startFirmware(bool service, uint32_t kinds) {
        static CfgRecord rec;
        cfgFxFactory(&rec);
        const uint32_t net = rec.sys.net.flags;
        rec.sys.net.flags = service ? net | LAN_NET_SNMP : net & ~LAN_NET_SNMP;
        CfgTrapRecord& t = rec.sys.trap[0];
        t.flags = CFG_TRAP_ON | kinds;
        const uint32_t ip[4] = {1, 0, 0, 127};
        for (int i = 0; i < 4; ++i) t.ip[i] = ip[i];
        t.port = static_cast<uint32_t>(peer.trapPort);
        rec.sys.trap[1].flags = 0;
        root.write("/home/orvan/config/.keep", "");
        ASSERT_EQ(sysSave(-1, &rec), 0);
        offset = lanFreePortOffset();
        ASSERT_TRUE(fw.start(root.dir, defaultChassis(), 10.0,
                             {"--port-offset", std::to_string(offset), "--agentx", peer.agentX()}));
        ASSERT_TRUE(fw.waitFor("taskMAIN: ready", 40000)) << fw.output();
        ASSERT_TRUE(waitUntil([&] { return countOf(fw.output(), "taskSNMP: master agent connected") > 0 &&
                                           countOf(fw.output(), "taskSWITCH: ready") > 0; },
                              40000))
            << fw.output();
        started = fw.output().size();
    }

    std::string trapOid(int number) const { return base + ".5.0." + std::to_string(number); }
    std::string varOid(int n) const { return base + ".4." + std::to_string(n) + ".0"; }

    // The next trap of this number after those looked at for which fits
    // holds, waited for.
    template <typename Fits>
    bool nextTrap(int number, SnmpTrapSeen* out, Fits fits, int timeoutMs = 20000) {
        return waitUntil(
            [&] {
                std::vector<SnmpTrapSeen> all = peer.traps();
                for (size_t i = seen; i < all.size(); ++i)
                    if (all[i].trapOid == trapOid(number) && fits(all[i])) {
                        *out = all[i];
                        seen = i + 1;
                        return true;
                    }
                return false;
            },
            timeoutMs);
    }
    bool nextTrap(int number, SnmpTrapSeen* out, int timeoutMs = 20000) {
        return nextTrap(number, out, [](const SnmpTrapSeen&) { return true; }, timeoutMs);
    }
    // The next trap of this number whose first value is value.
    bool nextTrapWith(int number, const std::string& value, SnmpTrapSeen* out, int timeoutMs = 20000) {
        return nextTrap(
            number, out, [&](const SnmpTrapSeen& t) { return t.value(varOid(number)) == "INTEGER: " + value; },
            timeoutMs);
    }
    // The variables of a trap below the trap-value branch, in order.
    std::vector<std::pair<std::string, std::string>> values(const SnmpTrapSeen& t) const {
        std::vector<std::pair<std::string, std::string>> v;
        for (const auto& [name, value] : t.vars)
            if (name.rfind(base + ".4.", 0) == 0) v.emplace_back(name, value);
        return v;
    }
    // Switches console 3001 to computer cpu through the API: true on ACK.
    bool switchTo(uint16_t cpu) {
        LanClient c;
        if (!c.connect(LAN_PORT_API + offset)) return false;
        return c.send(lanSwitchFrame(cpu, 3001)) && c.answer(5000) == Bytes{BIN_ACK};
    }
    // The traps of the firmware's MIB received so far.
    int ownTraps() const {
        int n = 0;
        for (const SnmpTrapSeen& t : peer.traps()) n += t.trapOid.rfind(base + ".5.0.", 0) == 0;
        return n;
    }
    std::string control(const std::string& line) const { return fw.control(line); }
    int offset = 0;
};

// Every trap kind reaches the receiver as the enterprise trap with its
// number and its variables, each as the agent also answers it.
TEST_F(SnmpTrapFirmwareTest, EveryTrapReachesTheReceiverWithItsVariables) {
    startFirmware(true, 0x7FFE);
    SnmpTrapSeen t;
    auto one = [&](int number, const std::string& value) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(nextTrapWith(number, value, &t)) << fw.output();
        auto v = values(t);
        ASSERT_EQ(v.size(), 1u) << t.raw;
        EXPECT_EQ(v[0].first, varOid(number));
        EXPECT_EQ(v[0].second, "INTEGER: " + value) << t.raw;
        EXPECT_EQ(peer.getValue(varOid(number)), v[0].second);
    };

    // The switch: its five values in order.
    LanClient c;
    ASSERT_TRUE(c.connect(LAN_PORT_API + offset));
    ASSERT_TRUE(c.send(lanSwitchFrame(1001, 3001)));
    Bytes a = c.answer(5000);
    ASSERT_EQ(a, Bytes{BIN_ACK}) << fw.output();
    ASSERT_TRUE(nextTrap(30, &t, [&](const SnmpTrapSeen& x) { return x.value(varOid(32)) == "INTEGER: 1001"; }))
        << fw.output();
    auto v = values(t);
    ASSERT_EQ(v.size(), 5u) << t.raw;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(v[i].first, varOid(30 + i));
        EXPECT_EQ(v[i].second, peer.getValue(varOid(30 + i)));
    }
    EXPECT_EQ(v[2].second, "INTEGER: 1001");
    EXPECT_EQ(v[3].second, "INTEGER: 3001");

    // Boards and extenders.
    ASSERT_EQ(control("board remove 3").find("error"), std::string::npos);
    one(11, "3");
    ASSERT_EQ(control("board insert 3").find("error"), std::string::npos);
    one(10, "3");
    ASSERT_TRUE(waitUntil([&] { return control("state").find("board 3: status 0x") != std::string::npos; }));
    ASSERT_EQ(control("extender attach 17 cpu 424242").find("error"), std::string::npos) << control("state");
    one(20, "424242");
    ASSERT_EQ(control("extender detach 17").find("error"), std::string::npos);
    one(21, "424242");

    // The temperature: a new highest reading, then the matrix off and on.
    std::string before = peer.getValue(varOid(2));
    ASSERT_EQ(control("temperature 12").find("error"), std::string::npos);
    ASSERT_TRUE(nextTrap(2, &t, [&](const SnmpTrapSeen& x) { return x.value(varOid(2)) != before; }, 30000))
        << fw.output();
    ASSERT_EQ(values(t).size(), 1u) << t.raw;
    EXPECT_EQ(values(t)[0].second, peer.getValue(varOid(2)));
    ASSERT_EQ(control("temperature 15").find("error"), std::string::npos);
    one(1, "2");

    // A cooling unit that falls silent, a supply that fails.
    ASSERT_EQ(control("unit fan1 silent").find("error"), std::string::npos);
    // Its status question fails (0) or a later step does (2).
    ASSERT_TRUE(nextTrap(
        40, &t, [&](const SnmpTrapSeen& x) { return x.value(varOid(40)) != "INTEGER: 1"; }, 30000))
        << fw.output();
    v = values(t);
    ASSERT_EQ(v.size(), 2u) << t.raw;
    EXPECT_EQ(v[0].first, varOid(40));
    EXPECT_EQ(v[1].first, varOid(41));
    EXPECT_TRUE(v[0].second == "INTEGER: 2" || v[0].second == "INTEGER: 0") << t.raw;
    EXPECT_EQ(v[1].second, "INTEGER: 0");
    ASSERT_EQ(control("unit power supply 2 3").find("error"), std::string::npos);
    one(51, "3");
    // None of these met a closed session (those of the start may have).
    EXPECT_EQ(countOf(fw.output().substr(started), "dropped"), 0) << fw.output();
}


// With the kind's bit clear on the receiver no trap of that kind goes out
// while its values follow: the next trap of an open kind comes alone.
TEST_F(SnmpTrapFirmwareTest, KindBitClearSendsNoTrapOfThatKind) {
    startFirmware(true, 0x7FFE & ~0x100u);
    ASSERT_TRUE(switchTo(1002)) << fw.output();
    EXPECT_TRUE(waitUntil([&] { return peer.getValue(varOid(32)) == "INTEGER: 1002"; }, 10000));
    EXPECT_EQ(peer.getValue(varOid(33)), "INTEGER: 3001");
    ASSERT_EQ(control("board remove 3").find("error"), std::string::npos);
    SnmpTrapSeen t;
    // Both go the same way, the switch's first.
    ASSERT_TRUE(nextTrapWith(11, "3", &t)) << fw.output();
    for (const SnmpTrapSeen& x : peer.traps()) EXPECT_NE(x.trapOid, trapOid(30)) << x.raw;
}

// With the SNMP service off no trap goes out at all; the agent still
// answers and the values follow.
TEST_F(SnmpTrapFirmwareTest, ServiceOffSendsNoTrapWhileTheValuesFollow) {
    startFirmware(false, 0x7FFE);
    ASSERT_TRUE(switchTo(1002)) << fw.output();
    EXPECT_TRUE(waitUntil([&] { return peer.getValue(varOid(32)) == "INTEGER: 1002"; }, 10000));
    ASSERT_EQ(control("board remove 3").find("error"), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return peer.getValue(varOid(11)) == "INTEGER: 3"; }, 10000));
    ASSERT_EQ(control("extender detach 9").find("error"), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return peer.getValue(varOid(21)) != "INTEGER: 0"; }, 10000));
    // A trap takes well under a second to arrive; none came.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(ownTraps(), 0);
    EXPECT_EQ(countOf(fw.output(), "dropped"), 0);
}

// A trap raised while the master agent is down is dropped with a log line
// and never sent later; once the master is back the next trap goes out.
TEST_F(SnmpTrapFirmwareTest, TrapWhileTheMasterIsDownIsDroppedAndLogged) {
    startFirmware(true, 0x7FFE);
    peer.stopAgent();
    ASSERT_TRUE(fw.waitFor("taskSNMP: master agent lost", 20000)) << fw.output();
    ASSERT_EQ(control("board remove 3").find("error"), std::string::npos);
    ASSERT_TRUE(fw.waitFor("snmpSendTrap(): no master agent, trap 11 dropped", 20000)) << fw.output();
    ASSERT_TRUE(peer.startAgent()) << peer.agentLog();
    ASSERT_TRUE(waitUntil([&] { return countOf(fw.output(), "taskSNMP: master agent connected") >= 2; }, 20000))
        << fw.output();
    ASSERT_EQ(control("board insert 3").find("error"), std::string::npos);
    SnmpTrapSeen t;
    ASSERT_TRUE(nextTrapWith(10, "3", &t)) << fw.output();
    for (const SnmpTrapSeen& x : peer.traps()) EXPECT_NE(x.trapOid, trapOid(11)) << x.raw;
}

}  // namespace
