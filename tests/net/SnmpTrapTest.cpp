// The trap side of the SNMP agent: the gate of the trap kinds, the queue
// from the raising tasks to taskSNMP, a trap without a master agent, and
// which trap every sender raises through which gate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CFG.h"
#include "INT.h"
#include "LAN.h"
#include "MS.h"
#include "SNMP.h"
#include "SNMPTRAP.h"
#include "SWEXT.h"
#include "TestSupport.h"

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

}  // namespace
