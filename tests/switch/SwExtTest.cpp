// Extender discovery on the simulated chassis: the port status a board
// reports creates the extender records and their owners, or attaches the
// stored ones; links that go take their extenders along; the switch echoes
// in their frame forms and the trap variables.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "../../sim/EEPROM.h"
#include "../../sim/IOBOARD.h"
#include "../../sim/XPOINT.h"
#include "BIN.h"
#include "BOARD.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "COM.h"
#include "ECHO.h"
#include "I2C.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PIO.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SIM.h"
#include "SPI.h"
#include "SWBUS.h"
#include "SWEXT.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "SerialPeer.h"
#include "SwConnectFixture.h"
#include "TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kChassis = testChassis48;

constexpr uint32_t kLinkUp = 0x41;   // available, link up

// The chassis in the test process with the drivers on it, the factory
// configuration of its 48-port matrix and the boards known to the module
// list, as the start-up leaves them.
class SwExtTest : public SwConnectFixture {
protected:
    SwExtTest() : SwConnectFixture(kChassis) {}

    void SetUp() override {
        nSwitchValue = 0;
        SwConnectFixture::SetUp();
        if (HasFatalFailure()) return;
        // The release wait of the start-up is over.
        nSwitchValue = 0;
        memset(cfgNewExtender, 0, sizeof(cfgNewExtender));
    }
    void TearDown() override {
        SwConnectFixture::TearDown();
        platClockScale(1.0);
    }

    static std::string name(const uint8_t* field) {
        char text[CFG_NAME_LEN + 1];
        cfgTextGet(text, sizeof(text), field, CFG_NAME_LEN);
        return text;
    }
    // Record frames of one kind the board took, by 0-based first row.
    static std::vector<int> recordFrames(int slot, uint8_t request) {
        std::vector<int> rows;
        SimIoFrame f;
        for (int i = 0; simIoBoardFrame(slot, i, &f); ++i)
            if (f.server == '(' && f.request == request) rows.push_back(f.first);
        return rows;
    }
};

// The boards' port status, read as the port poll reads it, creates a record
// for every new extender and, with automatic configuration, its owner; the
// boards get every new record; the next poll finds nothing new.
TEST_F(SwExtTest, PortStatusCreatesNewExtendersAndTheirOwners) {
    ASSERT_EQ(swGetPortStatus(1), 1);
    ASSERT_EQ(swGetPortStatus(2), 1);
    ASSERT_EQ(swGetPortStatus(3), 1);

    const struct {
        int port;
        const char* ext;
        const char* owner;
        uint32_t ownerId;
        bool cpu;
    } want[] = {
        {1, "EXT_090000001", "CPU_090000001", 1001, true},
        {2, "EXT_090000002", "CPU_090000002", 1002, true},
        {9, "EXT_090000009", "CON_090000009", 3001, false},
        {10, "EXT_090000010", "CON_090000010", 3002, false},
    };
    for (const auto& w : want) {
        SCOPED_TRACE(w.port);
        const CfgPortRecord& p = cfgFxPortAt(&cfgData, w.port);
        const int e = static_cast<int>(uint32_t(p.ext));
        ASSERT_GE(e, 1);
        const CfgExtRecord& x = cfgFxExtAt(&cfgData, e);
        EXPECT_EQ(name(x.name), w.ext);
        EXPECT_EQ(x.id, 90000000u + w.port);
        EXPECT_EQ(x.port, uint32_t(w.port));
        EXPECT_EQ(x.flags & (CFG_FLAG_USED | CFG_EXT_ONLINE), CFG_FLAG_USED | CFG_EXT_ONLINE);
        EXPECT_EQ(x.keyboard, uint32_t(scrDefault[0]));
        EXPECT_EQ(x.osdTime, uint32_t(osdDefault[3]));
        EXPECT_EQ(p.flags, 0x2041u);
        EXPECT_EQ(p.extType, uint32_t(x.type));
        const int owner = static_cast<int>(uint32_t(x.owner));
        ASSERT_GE(owner, 1);
        if (w.cpu) {
            const CfgCpuRecord& c = cfgFxCpuAt(&cfgData, owner);
            EXPECT_EQ(name(c.name), w.owner);
            EXPECT_EQ(c.id, w.ownerId);
            EXPECT_EQ(c.ext[0], uint32_t(e));
            EXPECT_EQ(cfgCpuFromPort(&cfgData, w.port), owner);
        } else {
            const CfgConRecord& c = cfgFxConAt(&cfgData, owner);
            EXPECT_EQ(name(c.name), w.owner);
            EXPECT_EQ(c.id, w.ownerId);
            EXPECT_EQ(c.ext[0], uint32_t(e));
            EXPECT_EQ(c.vLock[0], 0xFFFFFFFFu);   // new consoles see nothing until given access
            EXPECT_EQ(cfgConFromPort(&cfgData, w.port), owner);
        }
        CfgExtRecord onBoard;
        ASSERT_TRUE(simIoBoardRead(1, offsetof(CfgRecord, ext) + (e - 1) * sizeof(CfgExtRecord), &onBoard,
                                   sizeof(onBoard)));
        EXPECT_EQ(memcmp(&onBoard, &x, offsetof(CfgExtRecord, flags)), 0);
        EXPECT_TRUE(log->contains("swHandleNewExtender(): PORT=" + std::to_string(w.port) + " EXT=" +
                                  std::to_string(90000000 + w.port)));
    }
    EXPECT_EQ(cfgFxPortAt(&cfgData, 3).flags, 0x1u);
    EXPECT_EQ(log->count("swHandleNewExtender(): new CPU"), 2);
    EXPECT_EQ(log->count("swHandleNewExtender(): new CON"), 2);
    EXPECT_EQ(mibTrapInsertExtender, 90000010u);

    // The boards now report the records by their index: nothing changes.
    clearFrames();
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(&cfgData),
                                      reinterpret_cast<const uint8_t*>(&cfgData) + offsetof(CfgRecord, user));
    for (int slot : {1, 2, 3}) ASSERT_EQ(swGetPortStatus(slot), 1);
    EXPECT_EQ(memcmp(before.data(), &cfgData, before.size()), 0);
    EXPECT_EQ(log->count("swHandleNewExtender(): new"), 4);
    EXPECT_EQ(recordFrames(1, 'L'), std::vector<int>{});
}

// What a new extender gets by its type and the system options.
TEST_F(SwExtTest, NewExtenderGetsTheOwnerItsTypeAsks) {
    const struct {
        const char* name;
        uint32_t type, flags, options;
        const char* ext;
        const char* owner;   // nullptr: no owner
        uint32_t ownerFlags;
        bool openConsole;
    } cases[] = {
        {"computer", 0x20001, 0x1, CFG_OPT_AUTO_CONFIG, "EXT_090000101", "CPU_090000101", CFG_FLAG_USED, false},
        {"remote computer", 0x920001, 0x1, CFG_OPT_AUTO_CONFIG, "EXT_090000101", "IPC_090000101",
         CFG_FLAG_USED | CFG_CPU_REMOTE, false},
        {"console", 0x10002, 0x1, CFG_OPT_AUTO_CONFIG, "EXT_090000101", "CON_090000101", CFG_FLAG_USED, false},
        {"open console", 0x10002, 0x1, CFG_OPT_AUTO_CONFIG | CFG_OPT_CON_OPEN, "EXT_090000101", "CON_090000101",
         CFG_FLAG_USED, true},
        {"uni extender", 0x20001, CFG_EXT_UNI | 0x1, CFG_OPT_AUTO_CONFIG, "UNI_090000101", nullptr, 0, false},
        {"no automatic configuration", 0x20001, 0x1, 0, "EXT_090000101", nullptr, 0, false},
        {"board record not marked in use", 0x10002, 0x0, CFG_OPT_AUTO_CONFIG, "EXT_090000101", "CON_090000101",
         CFG_FLAG_USED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cfgFxFactory(&cfgData, 48);
        cfgData.sys.options = c.options;
        CfgExtRecord held{};
        held.id = 90000101;
        held.type = c.type;
        held.flags = c.flags | 0x40000000 | 0x8000;   // marks and other bits are not kept
        held.port = 5;
        const int e = swHandleNewExtender(4, &held);
        ASSERT_EQ(e, 1);
        const CfgExtRecord& x = cfgFxExtAt(&cfgData, e);
        EXPECT_EQ(name(x.name), c.ext);
        EXPECT_EQ(x.flags, CFG_FLAG_USED | (c.flags & 0x001E0001));
        if (c.owner == nullptr) {
            EXPECT_EQ(cfgGetCpuFree(&cfgData), 1);
            EXPECT_EQ(cfgGetConFree(&cfgData), 1);
            continue;
        }
        ASSERT_EQ(x.owner, 1u);
        bool cpu = (c.type & 0x120001) != 0;
        const uint8_t* ownerName = cpu ? cfgData.cpu[0].name : cfgData.con[0].name;
        EXPECT_EQ(name(ownerName), c.owner);
        EXPECT_EQ(cpu ? uint32_t(cfgData.cpu[0].flags) : uint32_t(cfgData.con[0].flags), c.ownerFlags);
        EXPECT_EQ(cpu ? uint32_t(cfgData.cpu[0].ext[0]) : uint32_t(cfgData.con[0].ext[0]), 1u);
        if (!cpu) EXPECT_EQ(cfgData.con[0].vLock[15], c.openConsole ? 0u : 0xFFFFFFFFu);
    }
    EXPECT_EQ(swHandleNewExtender(2032, nullptr), 0);
}

// With every extender record in use a new extender gets none: the port
// keeps its flags, so every later report tries again; a full CPU table
// makes no owner.
TEST_F(SwExtTest, FullTablesLeaveThePortToTheNextReport) {
    for (CfgExtRecord& x : cfgData.ext) x.flags = CFG_FLAG_USED;
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(swGetPortStatus(1), 1);
        EXPECT_EQ(log->count("swHandleNewExtender(): extender buffer full"), 2 * round);
        EXPECT_EQ(cfgFxPortAt(&cfgData, 1).flags, 0u);
        EXPECT_EQ(cfgFxPortAt(&cfgData, 1).ext, 0u);
        EXPECT_EQ(cfgFxPortAt(&cfgData, 3).flags, 0x1u);
    }

    cfgFxFactory(&cfgData, 48);
    for (CfgCpuRecord& c : cfgData.cpu) c.flags = CFG_FLAG_USED;
    ASSERT_EQ(swGetPortStatus(1), 1);
    const int e = static_cast<int>(uint32_t(cfgFxPortAt(&cfgData, 1).ext));
    ASSERT_GE(e, 1);
    EXPECT_EQ(cfgFxExtAt(&cfgData, e).owner, 0u);
    EXPECT_EQ(log->count("swHandleNewExtender(): new CPU"), 0);
}

// A stored extender the board reports by its index is attached only once
// its record was read from the board; a failed read leaves no online
// extender behind and the port to the next report.
TEST_F(SwExtTest, StoredExtenderComesOnlineOnlyWhenItsRecordWasRead) {
    const int e = cfgFxExt(&cfgData, CFG_FX_CPU_TYPE, 0);
    CfgExtRecord& x = cfgFxExtAt(&cfgData, e);
    x.flags = CFG_FLAG_USED;   // stored, offline
    ASSERT_EQ(swUpdateExtData(e - 1, 1), 1);   // the board holds the record

    simIoBoardSetFault(1, SIM_IO_FAULT_SILENT);
    swTestPortStatus(1, {kLinkUp | CFG_PORT_EXTENDER, 0x1}, {e, 0});
    EXPECT_EQ(x.flags, CFG_FLAG_USED);
    EXPECT_EQ(cfgFxPortAt(&cfgData, 1).flags, 0u);
    EXPECT_EQ(cfgFxPortAt(&cfgData, 1).ext, 0u);

    simIoBoardSetFault(1, SIM_IO_FAULT_NONE);
    swTestPortStatus(1, {kLinkUp | CFG_PORT_EXTENDER | CFG_PORT_LINK2, 0x1}, {e, 0});
    EXPECT_EQ(x.flags, CFG_FLAG_USED | CFG_EXT_ONLINE);
    EXPECT_EQ(x.port2, 1u);
    EXPECT_EQ(cfgFxPortAt(&cfgData, 1).ext, uint32_t(e));
    EXPECT_EQ(cfgFxPortAt(&cfgData, 1).flags, kLinkUp | CFG_PORT_EXTENDER | CFG_PORT_LINK2);
    EXPECT_TRUE(log->contains("swHandleInsertExtender(): PORT=1 EXT=" + std::to_string(uint32_t(x.id)) + ":2"));
    EXPECT_EQ(mibTrapInsertExtender, uint32_t(x.id));
}

// How the port records follow the status words of a report.
TEST_F(SwExtTest, PortRecordsFollowTheStatusWords) {
    const int cpu = cfgFxCpu(&cfgData, {});
    const int two = cfgFxExt(&cfgData, CFG_FX_CPU_TYPE, 17, 18, CFG_EXT_ONLINE | CFG_EXT_TWO_LINKS);
    cfgFxCpuAddExt(&cfgData, cpu, two);
    const int fixed = cfgFxExt(&cfgData, CFG_FX_CON_TYPE, 19, 0, CFG_EXT_ONLINE | CFG_EXT_FIXED | 0x4);
    const int fed = cfgFxExt(&cfgData, CFG_FX_CON_TYPE, 20, 0, CFG_EXT_ONLINE);
    const uint32_t up = kLinkUp | CFG_PORT_EXTENDER;
    for (int p : {17, 18, 19, 20}) cfgFxPortAt(&cfgData, p).flags |= up;
    cfgFxPortAt(&cfgData, 18).flags |= CFG_PORT_LINK2;
    cfgFxFeed(&cfgData, 20, 17);
    ASSERT_EQ(msSetOutputPort(20, 17), 0);
    ASSERT_EQ(msSetStrobe(), 0);
    ASSERT_EQ(simXpointLatchedInput(20), 17);
    cfgFxPortAt(&cfgData, 21).flags = up;
    cfgFxPortAt(&cfgData, 22).flags = up;
    cfgFxPortAt(&cfgData, 23).flags = 0x1;

    clearFrames();
    // Ports 17 and 20 go down, 21 changes outside the broadcast bits, 22
    // inside them, 23 reports link up without an extender index, 24 is
    // reported for the first time.
    swTestPortStatus(17, {0x2001, up | CFG_PORT_LINK2, 0x2001, 0x2001, up | 0x2, up | 0x200, up, 0x1},
               {0, two, fixed, 0, 0, 0, 0, 0});
    const CfgExtRecord& t = cfgFxExtAt(&cfgData, two);
    EXPECT_EQ(t.port, 0u);
    EXPECT_EQ(t.port2, 18u);
    EXPECT_TRUE(t.flags & CFG_EXT_ONLINE);
    EXPECT_EQ(cfgFxPortAt(&cfgData, 17).ext, 0u);
    EXPECT_EQ(cfgFxPortAt(&cfgData, 17).flags, 0x2001u);
    EXPECT_TRUE(log->contains("swHandleRemoveExtender(): PORT=17 EXT=" + std::to_string(uint32_t(t.id)) + ":1"));

    const CfgExtRecord& f = cfgFxExtAt(&cfgData, fixed);
    EXPECT_EQ(f.flags, CFG_FLAG_USED | CFG_EXT_FIXED);
    EXPECT_EQ(cfgFxPortAt(&cfgData, 19).ext, uint32_t(fixed));
    EXPECT_TRUE(log->contains("swHandleRemoveExtender(): PORT=19 EXT=" + std::to_string(uint32_t(f.id))));

    EXPECT_FALSE(cfgFxExtAt(&cfgData, fed).flags & CFG_EXT_ONLINE);
    EXPECT_EQ(cfgFxPortAt(&cfgData, 20).input, 0u);
    EXPECT_EQ(simXpointLatchedInput(20), 0);

    EXPECT_EQ(cfgFxPortAt(&cfgData, 21).flags, up | 0x2);
    EXPECT_EQ(cfgFxPortAt(&cfgData, 22).flags, up | 0x200);
    EXPECT_EQ(cfgFxPortAt(&cfgData, 23).flags, 0x1u);
    EXPECT_TRUE(log->contains("swHandleInsertExtender(): PORT=23 invalid EXT index"));
    EXPECT_EQ(cfgFxPortAt(&cfgData, 24).flags, 0x1u);
    // Broadcast: the ports whose extender went, the change inside the
    // broadcast bits and the port reported for the first time.
    EXPECT_EQ(recordFrames(3, 'F'), (std::vector<int>{16, 18, 19, 21, 23}));

    // The second link goes too: the extender is offline now.
    swTestPortStatus(17, {0x2001, 0x2001 | CFG_PORT_LINK2, 0x2001, 0x2001, up | 0x2, up | 0x200, up, 0x1}, {});
    EXPECT_EQ(t.port2, 0u);
    EXPECT_EQ(t.flags, CFG_FLAG_USED | CFG_EXT_TWO_LINKS);
    EXPECT_TRUE(log->contains("swHandleRemoveExtender(): EXT=" + std::to_string(uint32_t(t.id))));
    EXPECT_EQ(mibTrapRemoveExtender, uint32_t(t.id));
    // Port 23 reports the same again and is tried again.
    EXPECT_EQ(log->count("swHandleInsertExtender(): PORT=23 invalid EXT index"), 2);
}

// The module row takes the board's status flags but keeps its NAK count and
// change marks and shows the requests the board holds; reports are ignored
// while a stop is requested, and frames outside the port table are refused.
TEST_F(SwExtTest, ModuleRowFollowsTheBoardFlags) {
    modList[2].status = SW_MOD_RUNNING | (3u << MOD_NAK_SHIFT) | MOD_CHANGED_IO | 0x100;
    cfgFxPortAt(&cfgData, 9).flags = 0x1;   // unchanged: no broadcast, whose acknowledge clears NAK counts
    swTestPortStatus(9, {0x1}, {}, 1, SW_MOD_RUNNING | SW_MOD_FAST_BUS | (5u << MOD_NAK_SHIFT) | MOD_CHANGED_GRID);
    EXPECT_EQ(modList[2].status, SW_MOD_RUNNING | SW_MOD_FAST_BUS | (3u << MOD_NAK_SHIFT) | MOD_CHANGED_IO |
                                     MOD_CHANGED_GRID | SW_MOD_REQUESTS);

    g_nRestart = 1;
    swTestPortStatus(17, {0x1}, {});
    EXPECT_EQ(cfgFxPortAt(&cfgData, 17).flags, 0u);
    EXPECT_EQ(getLE16(swPortStatus + 5), 17);
    g_nRestart = 0;

    swTestPortStatus(2030, {0x1}, {});
    EXPECT_TRUE(log->contains("swBinRetPortStatus(): PORT=2030 invalid"));
}

// Each echo writer puts the request frame of the same effect into the echo
// buffers.
TEST_F(SwExtTest, EchoWritersWriteTheirFrames) {
    echoInit();
    static EchoBuffer echo;
    memset(&echo, 0, sizeof(echo));
    echo.flags = ECHO_ON | ECHO_CLASS_LAN;
    ASSERT_EQ(echoAddBuffer(&echo), 0);
    cfgData.sys.options |= 0x200;
    const struct {
        const char* name;
        int (*write)();
        Bytes frame;
    } cases[] = {
        {"full access", [] { return swEchoSetCpuCon(1001, 3001); }, {0x1B, '[', 'P', 9, 0, 0xE9, 3, 0xB9, 0x0B}},
        {"video only", [] { return swEchoSetCon(3001, 1001); }, {0x1B, '[', 'I', 9, 0, 0xB9, 0x0B, 0xE9, 3}},
        {"computer side", [] { return swEchoSetCpu(1001, 3001); }, {0x1B, '[', 'M', 9, 0, 0xE9, 3, 0xB9, 0x0B}},
        {"with mode", [] { return swEchoSetCpuConEx(1001, 3001, 0x12); },
         {0x1B, '[', 'b', 11, 0, 0xE9, 3, 0xB9, 0x0B, 0x12, 0}},
        {"for a user", [] { return swEchoSetCpuConInt(5, 3002, 1001, 3001, 2); },
         {0x1B, '[', 'c', 15, 0, 5, 0, 0xBA, 0x0B, 0xE9, 3, 0xB9, 0x0B, 2, 0}},
        {"virtual console", [] { return swEchoSetVCon(3001, 4001); }, {0x1B, '[', 'U', 9, 0, 0xB9, 0x0B, 0xA1, 0x0F}},
        {"real computer", [] { return swEchoSetRCpu(2001, 1001); }, {0x1B, '[', 'W', 9, 0, 0xD1, 7, 0xE9, 3}},
        {"login, user first", [] { return swEchoSetLogin(7, 3001); }, {0x1B, '[', 'e', 9, 0, 0xB9, 0x0B, 7, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.write(), 0);
        EXPECT_EQ(Bytes(echo.data, echo.data + echo.count), c.frame);
        echoClearData(&echo, 1);
    }
    echoRemoveBuffer(&echo);
}

// Every trap sender leaves its values in its variables, also while no
// trap receiver takes the trap.
TEST_F(SwExtTest, TrapSendersKeepTheLastEvent) {
    for (CfgTrapRecord& t : cfgData.sys.trap) t.flags = 0x1 | 0xFE;   // on, every kind but the switch
    swDoTrapInsertSlot(3);
    swDoTrapRemoveSlot(4);
    swDoTrapInvalidSlot(5);
    swDoTrapInsertExtender(90000001);
    swDoTrapRemoveExtender(90000002);
    swDoTrapSwitch(2, 3001, 1001, 3002, 0x11);
    const std::vector<uint32_t> got = {mibTrapInsertSlot,     mibTrapRemoveSlot,     mibTrapInvalidSlot,
                                       mibTrapInsertExtender, mibTrapRemoveExtender, mibTrapSwitchFromUser,
                                       mibTrapSwitchFromCon,  mibTrapSwitchCpu,      mibTrapSwitchCon,
                                       mibTrapSwitchMode};
    EXPECT_EQ(got, (std::vector<uint32_t>{3, 4, 5, 90000001, 90000002, 2, 3001, 1001, 3002, 0x11}));
}

}  // namespace
