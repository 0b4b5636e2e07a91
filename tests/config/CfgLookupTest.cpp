// Lookups by ID, index, port and GUID, the predicates, the internal tests and
// the connection checks.
#include <gtest/gtest.h>

#include <cstring>

#include "CFG.h"
#include "MAIN.h"
#include "fixtures/CfgFixture.h"

// Exercises the functions that turn an ID, index, port or GUID into a device, classify and count
// devices, follow a port's feed across grid lines and judge whether a CPU and console are
// connected. Tests build a small installation in the global cfgData with the cfgFx helpers, then
// query it and often alter one word to see the answer change. A device is reached from a port
// through the port row, the extender named there and that extender's owner. Device numbers are
// 1-based and 0 means none. CfgPortChain and CfgConnection extend the fixture with a chain of grid
// lines and a linked CPU and console.
class CfgLookup : public ::testing::Test {
protected:
    void SetUp() override {
        cfgFxFactory(r);
        // These globals lie outside the record, so the factory reset does not touch them, and a
        // value left over would change the internal and grid answers.
        g_nRestart = 0;
        g_nSlaveCpu = 0;
    }
    // Runs even when a test stops early on a fatal assertion, so a changed global does not reach
    // the next test.
    void TearDown() override { g_nRestart = 0; g_nSlaveCpu = 0; }
    CfgRecord* r = &cfgData;

    // Masks off the upper half, which can hold a linked CPU extender: a slot value of 0x00050003
    // gives extender 3.
    int ext0(int con) { return static_cast<int>(uint32_t(r->con[con - 1].ext[0]) & 0xFFFF); }
    // A CPU's slot is used as a whole word here, without the mask a console's slot needs.
    int cpuExt(int cpu, int slot = 0) { return static_cast<int>(uint32_t(r->cpu[cpu - 1].ext[slot])); }
};

// ---------------------------------------------------------------------------
// By ID, index and GUID.
// ---------------------------------------------------------------------------
TEST_F(CfgLookup, IdLookupsSkipUnusedRecords) {
    int a = cfgFxCpu(r, {1});
    int b = cfgFxCpu(r, {2});
    r->cpu[a - 1].flags = 0;   // freed, ID left behind
    // Both records now carry the same ID, so a search that ignored the flags could return the
    // freed record a.
    r->cpu[b - 1].id = r->cpu[a - 1].id;
    EXPECT_EQ(cfgCpuFromID(r, r->cpu[b - 1].id), b);
    EXPECT_EQ(cfgIDFromCpu(r, a), 0u);
    EXPECT_EQ(cfgIDFromCpu(r, b), uint32_t(r->cpu[b - 1].id));
    // 513 is one past the last CPU number.
    EXPECT_EQ(cfgIDFromCpu(r, 513), 0u);
    int c = cfgFxCon(r, {10});
    EXPECT_EQ(cfgConFromID(r, 3001), c);
    EXPECT_EQ(cfgConFromID(r, 3002), 0);
    EXPECT_EQ(cfgIDFromCon(r, c), 3001u);
    EXPECT_EQ(cfgIDFromCon(r, 0), 0u);
    // Extenders are found used or not; ID 0 finds the first free record.
    EXPECT_EQ(cfgExtFromID(r, 90000001), 2);
    // The two CPUs and the console brought one extender each, so record 4 is the first whose ID is
    // still 0.
    EXPECT_EQ(cfgExtFromID(r, 0), 4);
    r->ext[1].flags = 0;
    EXPECT_EQ(cfgExtFromID(r, 90000001), 2);
}

// Positive indexes 1 to 2048 address the extender table, while -1 to -8 address cfgNewExtender at
// position -index - 1, so -8 gives element 7. The test compares addresses, which shows that the
// caller gets the record itself and not a copy. Outside both ranges the answer is nullptr.
TEST_F(CfgLookup, ExtenderByIndexReachesTheNewExtenderSlots) {
    struct Case { int index; CfgExtRecord* expected; };
    const Case cases[] = {{1, &r->ext[0]},          {2048, &r->ext[2047]},       {0, nullptr},
                          {2049, nullptr},          {-1, &cfgNewExtender[0]},    {-8, &cfgNewExtender[7]},
                          {-9, nullptr}};
    for (const Case& c : cases) EXPECT_EQ(cfgExtFromIndex(r, c.index), c.expected) << c.index;
}

// The type argument is a filter on the extender found by its ID. The console's extender passes
// with the console type and with all bits set, but gives 0 with the CPU type.
TEST_F(CfgLookup, ExtenderByIdAndTypeRefusesTheWrongSide) {
    int con = cfgFxCon(r, {10});
    uint32_t id = r->ext[ext0(con) - 1].id;
    EXPECT_EQ(cfgExtFromIDAndType(r, id, CFG_TYPE_CON), ext0(con));
    EXPECT_EQ(cfgExtFromIDAndType(r, id, 0xFFFFFFFF), ext0(con));
    EXPECT_EQ(cfgExtFromIDAndType(r, id, CFG_TYPE_CPU), 0);
    EXPECT_EQ(cfgExtFromIDAndType(r, 12345, CFG_TYPE_CON), 0);
}

TEST_F(CfgLookup, UserByGuid) {
    uint8_t guid[16];
    for (int i = 0; i < 16; ++i) guid[i] = static_cast<uint8_t>(0xA0 + i);
    int u = cfgFxUser(r, "dir", "pw");
    memcpy(r->user[u - 1].guid, guid, 16);
    r->user[u - 1].flags = 0;   // unused records are searched too
    EXPECT_EQ(cfgUserFromGUID(r, guid), u);
    // One flipped bit in the last byte must break the match, so the full 16 bytes are compared.
    guid[15] ^= 1;
    EXPECT_EQ(cfgUserFromGUID(r, guid), 0);
    EXPECT_EQ(cfgUserFromGUID(r, nullptr), 0);
    EXPECT_EQ(cfgUserFromGUID(nullptr, guid), 0);
    // Every record without a directory GUID holds zeros, the administrator
    // first: the zero GUID matches none of them.
    const uint8_t zero[16] = {};
    EXPECT_EQ(cfgUserFromGUID(r, zero), 0);
}

// ---------------------------------------------------------------------------
// By port.
// ---------------------------------------------------------------------------
TEST_F(CfgLookup, DeviceAtAPort) {
    int cpu = cfgFxCpu(r, {1, 2});
    int con = cfgFxCon(r, {10});
    int vcon = cfgFxCon(r, {}, CFG_CON_VIRTUAL);
    // Links the real console to the virtual one, which is what lets port 10 answer with a console
    // that has no port of its own.
    r->con[con - 1].vCon = static_cast<uint32_t>(vcon);
    // An extender that names a CPU as owner but is not listed by it.
    int stray = cfgFxExt(r, CFG_FX_CPU_TYPE, 3);
    // Set on the extender alone: the CPU does not list it, so port 3 must answer 0. Ownership
    // counts when both sides agree.
    r->ext[stray - 1].owner = static_cast<uint32_t>(cpu);
    // A console-side extender owned by the CPU: wrong side.
    int wrong = cfgFxExt(r, CFG_FX_CON_TYPE, 4);
    cfgFxCpuAddExt(r, cpu, wrong);
    // A port row naming the CPU's extender but not marked as extender port.
    r->port[4].ext = static_cast<uint32_t>(cpuExt(cpu));
    // Replaces the whole flags word, so the row for port 5 still names an extender but lacks the
    // mark that makes it an extender port.
    r->port[4].flags = CFG_PORT_AVAILABLE;

    struct Case { int port; int cpu, con; uint32_t conId; int vcon; };
    // Ports 1, 2 and 10 are the good ones. Ports 3, 4 and 5 each break one condition of the
    // lookup, and 0 and 2033 lie outside the port table.
    const Case cases[] = {
        {1, cpu, 0, 0, 0}, {2, cpu, 0, 0, 0}, {10, 0, con, 3001, vcon}, {3, 0, 0, 0, 0},
        {4, 0, 0, 0, 0},   {5, 0, 0, 0, 0},   {0, 0, 0, 0, 0},          {2033, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cfgCpuFromPort(r, c.port), c.cpu) << c.port;
        EXPECT_EQ(cfgConFromPort(r, c.port), c.con) << c.port;
        // The combined lookup returns a bare number without saying whether it is a CPU or a
        // console.
        EXPECT_EQ(cfgCpuOrConFromPort(r, c.port), c.cpu ? c.cpu : c.con) << c.port;
        EXPECT_EQ(cfgConIDFromPort(r, c.port), c.conId) << c.port;
        EXPECT_EQ(cfgVConFromPort(r, c.port), c.vcon) << c.port;
    }
    // A real console whose vCon is no virtual console answers itself.
    r->con[vcon - 1].flags = CFG_FLAG_USED;
    // The link now leads to a record that is in use but not virtual, so the lookup falls back to
    // the console at the port.
    EXPECT_EQ(cfgVConFromPort(r, 10), con);
    // A virtual console at the port has no answer.
    r->con[con - 1].flags |= CFG_CON_VIRTUAL;
    EXPECT_EQ(cfgVConFromPort(r, 10), 0);
}

TEST_F(CfgLookup, CpuSeenAtAConsolePortFollowsTheLink) {
    int con = cfgFxCon(r, {});
    int e = cfgFxExt(r, CFG_FX_CON_TYPE, 10, 11);
    cfgFxConAddExt(r, con, e);
    // No CPU 5 or 6 was created in this test: the lookups pass on the number stored in the console
    // without asking for the CPU's record. Port 10 is link 1 and reads cpu, port 11 is link 2 and
    // reads cpu2.
    r->con[con - 1].cpu = 5;
    r->con[con - 1].cpu2 = 6;
    EXPECT_EQ(cfgCpuFromOsdPort(r, 10), 5);
    EXPECT_EQ(cfgPortWithCpuConnection(r, 11), 6);
    EXPECT_EQ(cfgCpuFromOsdPort(r, 12), 0);
}

TEST_F(CfgLookup, PortWithExtenderLocalCpuAndLocalKvm) {
    // The extra type bit 0x2000000 is what makes this extender a local CPU; the plain one on port
    // 2 lacks it and gives 0.
    int e = cfgFxExt(r, 0x2000000 | CFG_FX_CPU_TYPE, 1);
    int plain = cfgFxExt(r, CFG_FX_CPU_TYPE, 2);
    cfgFxGridLine(r, 1, 500);        // grid line and extender port at once
    r->port[2].flags = CFG_PORT_LOCAL_KVM;
    // A port that is a grid line and an extender port at once is answered with -1, so callers must
    // not treat every non-zero result as an extender number. The local CPU lookup below still
    // returns the extender for the same port.
    EXPECT_EQ(cfgPortWithExtender(r, 1), -1);
    EXPECT_EQ(cfgPortWithExtender(r, 2), plain);
    EXPECT_EQ(cfgPortWithExtender(r, 3), 0);
    EXPECT_EQ(cfgPortWithExtender(r, 0), 0);
    EXPECT_EQ(cfgPortWithLocalCpu(r, 1), e);
    EXPECT_EQ(cfgPortWithLocalCpu(r, 2), 0);
    EXPECT_EQ(cfgPortWithLocalKVM(r, 3), 1);
    EXPECT_EQ(cfgPortWithLocalKVM(r, 2), 0);
    // 5000 is beyond the 2048 extender records, so both lookups must test the range before they
    // index the table.
    r->port[1].ext = 5000;           // a damaged row does not index past the table
    EXPECT_EQ(cfgPortWithExtender(r, 2), 0);
    EXPECT_EQ(cfgCpuFromPort(r, 2), 0);
}

TEST_F(CfgLookup, PortOfAnExtenderLink) {
    int e = cfgFxExt(r, CFG_FX_CPU_TYPE, 7, 8);
    uint32_t id = r->ext[e - 1].id;
    // The last argument selects the link: 0 stands for the first, and a non-zero value, here 1 or
    // 2, for the second.
    EXPECT_EQ(cfgPortFromExtenderID(r, id, 0), 7);
    EXPECT_EQ(cfgPortFromExtenderID(r, id, 1), 8);
    // The record's ports are stale; the port table still knows the links.
    r->ext[e - 1].port = 30;
    r->ext[e - 1].port2 = 0;
    // Puts the same extender on port 20 as a further second link, so the port table holds two
    // candidates, 8 and 20.
    cfgFxPlace(r, e, 20, 2);
    EXPECT_EQ(cfgPortFromExtenderID(r, id, 0), 7);
    EXPECT_EQ(cfgPortFromExtenderID(r, id, 2), 8);
    // Position 7 is port 8. While its row is valid the lower port 8 wins over 20; once it is
    // cleared, the search goes on to 20.
    r->port[7].flags = 0;
    EXPECT_EQ(cfgPortFromExtenderID(r, id, 1), 20);
    EXPECT_EQ(cfgPortFromExtenderID(r, 4711, 0), 0);
}

// ---------------------------------------------------------------------------
// Source of a port across grid lines.
// ---------------------------------------------------------------------------
class CfgPortChain : public CfgLookup {
protected:
    // Console port 100 is fed over n grid lines (line k at port 200+k with
    // its far end at 300+k) from the CPU extender port 1.
    void chain(int n) {
        cfgFxExt(r, CFG_FX_CPU_TYPE, 1);
        cfgFxExt(r, CFG_FX_CON_TYPE, 100);
        cfgFxFeed(r, 100, n ? 201 : 1);
        for (int k = 1; k <= n; ++k) {
            cfgFxGridLine(r, 200 + k, 300 + k);
            // Each far end is fed by the near end of the next line and the last one by port 1. For
            // n = 2 the chain reads 100 from 201, 301 from 202 and 302 from 1.
            cfgFxFeed(r, 300 + k, k < n ? 200 + k + 1 : 1);
        }
    }
};

TEST_F(CfgPortChain, SourceIsFoundAcrossUpTo24GridLines) {
    struct Case { int lines; int expected; };
    // 24 lines are still followed and 25 give 0, so both sides of the limit are tested.
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{24, 1}, Case{25, 0}}) {
        // A fresh record for each length, since lines of an earlier, different chain would
        // otherwise remain in the port table.
        cfgFxFactory(r);
        chain(c.lines);
        EXPECT_EQ(cfgPortOutput(r, 100), c.expected) << c.lines << " lines";
        // Position 99 is the row of port 100, and its input is the port that feeds it: 201, or 1
        // without lines. Starting there at depth 0 must give the same answer as cfgPortOutput.
        EXPECT_EQ(cfgGetExtPortFromGridPort(r, static_cast<int>(uint32_t(r->port[99].input)), 0),
                  c.expected) << c.lines << " lines";
    }
}

TEST_F(CfgPortChain, RingOfGridLinesEndsTheWalk) {
    chain(3);
    // The walk now goes 201, 301, 202, 302, 203, 303 and back to 201, never meeting an extender
    // port. The result has to be 0 and the call has to return.
    cfgFxFeed(r, 303, 201);          // the last far end feeds the first line again
    EXPECT_EQ(cfgPortOutput(r, 100), 0);
    EXPECT_EQ(cfgGetExtPortFromGridPort(r, 201, 0), 0);
    cfgFxFeed(r, 301, 201);          // a line that feeds itself
    EXPECT_EQ(cfgPortOutput(r, 100), 0);
}

TEST_F(CfgPortChain, SourceNeedsAnExtenderPort) {
    chain(1);
    cfgFxFeed(r, 301, 0);            // far end without input
    EXPECT_EQ(cfgPortOutput(r, 100), 0);
    EXPECT_EQ(cfgGetExtPortFromGridPort(r, 201, 0), 0);
    cfgFxFeed(r, 100, 50);           // a port that carries nothing
    EXPECT_EQ(cfgPortOutput(r, 100), 0);
    // An input beyond the port table must give 0 and not be used as an index.
    cfgFxFeed(r, 100, 2033);
    EXPECT_EQ(cfgPortOutput(r, 100), 0);
    EXPECT_EQ(cfgPortOutput(r, 0), 0);
    // Port 5 would answer itself at depth 0, as the next check shows, so the depth limit is tested
    // before the kind of port.
    EXPECT_EQ(cfgGetExtPortFromGridPort(r, 5, 24), 0);   // depth exhausted
    EXPECT_EQ(cfgGetExtPortFromGridPort(r, 5, 0), 5);    // not a grid line: itself
}

TEST_F(CfgLookup, ExtenderConnectionAtAConsolePort) {
    int cpu = cfgFxCpu(r, {1});
    // Its extender on port 2 is a valid source, but it belongs to the wrong CPU for the pairing
    // below.
    int other = cfgFxCpu(r, {2});
    int con = cfgFxCon(r, {});
    // The last argument pairs the console's extender with the CPU's extender. The connection
    // counts once port 10 is really fed by that CPU.
    cfgFxConAddExt(r, con, cfgFxExt(r, CFG_FX_CON_TYPE, 10), cpuExt(cpu));
    EXPECT_EQ(cfgPortWithExtConnection(r, 10), 0);   // not fed
    cfgFxFeed(r, 10, 1);
    EXPECT_EQ(cfgPortWithExtConnection(r, 10), 1);
    cfgFxFeed(r, 10, 2);
    EXPECT_EQ(cfgPortWithExtConnection(r, 10), 0);   // fed by another CPU
    // Across a grid line.
    cfgFxGridLine(r, 50, 60);
    cfgFxFeed(r, 60, 1);
    // Port 10 now gets its picture from the near end 50, whose far end 60 is fed by port 1. The
    // pairing must be recognised through the line.
    cfgFxFeed(r, 10, 50);
    EXPECT_EQ(cfgPortWithExtConnection(r, 10), 1);
    (void)other;
}

// A paired extender without an owner: only a feed from one of its own ports
// belongs to the pair, not one from any port without an owned computer.
TEST_F(CfgLookup, ExtenderConnectionToAnExtenderWithoutOwner) {
    const int paired = cfgFxExt(r, CFG_FX_CPU_TYPE, 3, 4, CFG_EXT_TWO_LINKS);
    const int loose = cfgFxExt(r, CFG_FX_CPU_TYPE, 5);   // a computer extender of nobody
    int con = cfgFxCon(r, {});
    cfgFxConAddExt(r, con, cfgFxExt(r, CFG_FX_CON_TYPE, 10), paired);
    // The cases rest on the missing owner, so the test stops here if the extender has one.
    ASSERT_EQ(cfgFxExtAt(r, paired).owner, 0u);
    const struct {
        int feed;
        int want;
    } cases[] = {
        {3, 1},   // link 1 of the paired extender
        {4, 1},   // its link 2
        {5, 0},   // another extender without owner
        {6, 0},   // a port without an extender
    };
    for (const auto& c : cases) {
        // Adds the feeding port to any failure message, since the rows have no names.
        SCOPED_TRACE(c.feed);
        cfgFxFeed(r, 10, c.feed);
        EXPECT_EQ(cfgPortWithExtConnection(r, 10), c.want);
    }
    // The paired extender's port record still names it after its link
    // record was cleared.
    cfgFxExtAt(r, paired).port = 0;
    // With the port cleared in the extender's record, the row of port 3 alone has to lead back to
    // the paired extender.
    cfgFxFeed(r, 10, 3);
    EXPECT_EQ(cfgPortWithExtConnection(r, 10), 1);
    (void)loose;
}

TEST_F(CfgLookup, RedundancyAndSharingAtAPort) {
    int cpu = cfgFxCpu(r, {1});
    int con = cfgFxCon(r, {10});
    // Position 9 is port 10. Redundancy needs three things at once: the system option, this port
    // flag and a console without CFG_CON_NO_REDUNDANCY. The test takes each away in turn and
    // restores it before the next.
    r->port[9].flags |= CFG_PORT_LOCAL_KVM;
    EXPECT_EQ(cfgPortWithRedundancy(r, 10), 1);
    r->con[con - 1].flags |= CFG_CON_NO_REDUNDANCY;
    EXPECT_EQ(cfgPortWithRedundancy(r, 10), 0);
    r->con[con - 1].flags &= ~CFG_CON_NO_REDUNDANCY;
    r->sys.options &= ~CFG_OPT_REDUNDANCY;
    EXPECT_EQ(cfgPortWithRedundancy(r, 10), 0);
    r->sys.options |= CFG_OPT_REDUNDANCY;
    r->port[9].flags &= ~CFG_PORT_LOCAL_KVM;
    EXPECT_EQ(cfgPortWithRedundancy(r, 10), 0);
    // A console at the last index is accepted.
    cfgFxConnect(r, cpu, con);
    // Moves the console to number 1024, the last one. The old record is then freed, so that a
    // single console claims the extender.
    memcpy(&r->con[1023], &r->con[con - 1], sizeof(CfgConRecord));
    r->con[con - 1].flags = 0;
    // The lookup goes from the port to the extender's owner, so the owner has to follow the move
    // to console 1024.
    r->ext[ext0(1024) - 1].owner = 1024;
    r->port[9].flags |= CFG_PORT_LOCAL_KVM;
    EXPECT_EQ(cfgPortWithRedundancy(r, 10), 1);

    // Sharing: the other available consoles on the same CPU.
    int b = cfgFxCon(r, {11});
    int c = cfgFxCon(r, {12});
    int idle = cfgFxCon(r, {13});
    r->con[b - 1].cpu = static_cast<uint32_t>(cpu);
    r->con[c - 1].cpu2 = static_cast<uint32_t>(cpu);
    // Console b shows the CPU on link 1 and c on link 2, and both count. The console at port 10
    // shows it too but is not counted among the others.
    EXPECT_EQ(cfgPortSharing(r, 10), 2);
    EXPECT_EQ(cfgPortSharing(r, 13), 0);   // the idle console's CPU is none
    EXPECT_EQ(cfgPortSharing(r, 1), 0);    // no console at a CPU port
    (void)idle;
}

TEST_F(CfgLookup, PortPredicates) {
    struct Case {
        const char* what;
        uint32_t flags, type;
        int fix, uni, usb, mat;
    };
    // The fixed and matrix answers ignore whether the extender is in use, as the last row shows. A
    // USB port needs both the USB type and the fixed flag: with the type alone the answer is 0.
    const Case cases[] = {
        {"plain", CFG_FLAG_USED, CFG_FX_CPU_TYPE, 0, 0, 0, 0},
        {"fixed", CFG_FLAG_USED | CFG_EXT_FIXED, CFG_FX_CPU_TYPE, 1, 0, 0, 0},
        {"uni", CFG_FLAG_USED | CFG_EXT_UNI, CFG_TYPE_UNIVERSAL, 0, 1, 0, 0},
        {"usb", CFG_FLAG_USED | CFG_EXT_FIXED, CFG_FX_CPU_USB_TYPE, 1, 0, 1, 0},
        {"usb type, not fixed", CFG_FLAG_USED, CFG_FX_CPU_USB_TYPE, 0, 0, 0, 0},
        {"matrix port", CFG_FLAG_USED | CFG_EXT_FIXED, 0x800000, 1, 0, 0, 1},
        {"fixed, not in use", CFG_EXT_FIXED, 0x80, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        cfgFxFactory(r);
        int e = cfgFxExt(r, c.type, 5);
        // Overwrites the flags set by the helper, so that a row is judged by its own flags word.
        r->ext[e - 1].flags = c.flags;
        EXPECT_EQ(cfgPortIsFixPort(r, 5), c.fix) << c.what;
        EXPECT_EQ(cfgPortIsUniPort(r, 5), c.uni) << c.what;
        EXPECT_EQ(cfgPortIsUsbPort(r, 5), c.usb) << c.what;
        EXPECT_EQ(cfgPortIsMatPort(r, 5), c.mat) << c.what;
        // Availability comes from the port row and stays 1 even for the extender that is not in
        // use.
        EXPECT_EQ(cfgPortIsAvailable(r, 5), 1) << c.what;
        // Sums three answers that must each be 0: a port past the table, port 0 and port 6, which
        // has nothing attached.
        EXPECT_EQ(cfgPortIsMatPort(r, 2033) + cfgPortIsFixPort(r, 0) + cfgPortIsAvailable(r, 6), 0) << c.what;
    }
    int e = cfgFxExt(r, CFG_FX_CON_TYPE, 7, 8);
    EXPECT_EQ(cfgPortIsPrimPort(r, 7), 1);
    EXPECT_EQ(cfgPortIsPrimPort(r, 8), 0);
    int con = cfgFxCon(r, {9});
    // Becomes the console's second extender, after the one on port 9. Port 7 is therefore primary
    // for its extender but not the first port of the console.
    cfgFxConAddExt(r, con, e);
    EXPECT_EQ(cfgConIsFirstPort(r, 9), 1);
    EXPECT_EQ(cfgConIsFirstPort(r, 7), 0);
    EXPECT_EQ(cfgConIsFirstPort(r, 0), 0);
}

// ---------------------------------------------------------------------------
// CPU kinds, resolution, counts.
// ---------------------------------------------------------------------------
TEST_F(CfgLookup, CpuKindsAndTheirRealComputer) {
    int real = cfgFxCpu(r, {1});
    int virt = cfgFxCpu(r, {}, CFG_CPU_VIRTUAL);
    int orphan = cfgFxCpu(r, {}, CFG_CPU_VIRTUAL);
    int group = cfgFxCpu(r, {}, CFG_CPU_GROUP);
    int sw = cfgFxCpu(r, {2}, CFG_CPU_SWITCH);
    int swPort = cfgFxCpu(r, {}, CFG_CPU_SWITCH);
    int remote = cfgFxCpu(r, {3}, CFG_CPU_REMOTE);
    int remoteCfg = cfgFxCpu(r, {}, CFG_CPU_REMOTE);
    r->cpu[virt - 1].realCpu = static_cast<uint32_t>(real);
    // A switch CPU with remoteCpu set is a port of that switch; with 0 there it is the switch
    // itself. Remote CPUs and remote configurations follow the same pattern.
    r->cpu[swPort - 1].remoteCpu = static_cast<uint32_t>(sw);
    r->cpu[remoteCfg - 1].remoteCpu = static_cast<uint32_t>(remote);
    r->cpu[remoteCfg - 1].switchPort = 1;

    // The first real column is the computer the CPU resolves to, 0 for none. A virtual CPU, a
    // group, a switch port and a remote configuration are not real, because they stand for or
    // refer to something else. Switch ports answer yes to both switch questions, and remote
    // configurations to both remote ones.
    struct Case { int cpu; int real, isReal, isVirtual, isGroup, isSwitch, isSwitchPort, isRemote, isRemoteCfg, available; };
    const Case cases[] = {
        {real, real, 1, 0, 0, 0, 0, 0, 0, 1},
        {virt, real, 0, 1, 0, 0, 0, 0, 0, 1},
        {orphan, 0, 0, 1, 0, 0, 0, 0, 0, 1},
        {group, group, 0, 0, 1, 0, 0, 0, 0, 1},
        {sw, sw, 1, 0, 0, 1, 0, 0, 0, 1},
        {swPort, sw, 0, 0, 0, 1, 1, 0, 0, 1},
        {remote, remote, 1, 0, 0, 0, 0, 1, 0, 1},
        {remoteCfg, remote, 0, 0, 0, 0, 0, 1, 1, 1},
        {100, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {513, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cfgCpuFromCpu(r, c.cpu), c.real) << c.cpu;
        EXPECT_EQ(cfgCpuIsReal(r, c.cpu), c.isReal) << c.cpu;
        EXPECT_EQ(cfgCpuIsVirtual(r, c.cpu), c.isVirtual) << c.cpu;
        EXPECT_EQ(cfgCpuIsGroup(r, c.cpu), c.isGroup) << c.cpu;
        EXPECT_EQ(cfgCpuIsSwitch(r, c.cpu), c.isSwitch) << c.cpu;
        EXPECT_EQ(cfgCpuIsSwitchPort(r, c.cpu), c.isSwitchPort) << c.cpu;
        EXPECT_EQ(cfgCpuIsRemote(r, c.cpu), c.isRemote) << c.cpu;
        EXPECT_EQ(cfgCpuIsRemoteCfg(r, c.cpu), c.isRemoteCfg) << c.cpu;
        EXPECT_EQ(cfgCpuIsAvailable(r, c.cpu), c.available) << c.cpu;
    }
    // A switch port answers for its switch; a real CPU without extenders is
    // not available.
    r->cpu[sw - 1].extCount = 0;
    // The switch port has no extenders of its own, so it is the loss of the switch's extenders
    // that makes it unavailable.
    EXPECT_EQ(cfgCpuIsAvailable(r, swPort), 0);
    EXPECT_EQ(cfgCpuIsAvailable(r, sw), 0);
    // A ring of switch ports ends.
    r->cpu[sw - 1].remoteCpu = static_cast<uint32_t>(swPort);
    // The switch and its port now refer to each other, so following remoteCpu has to stop and
    // answer 0 instead of looping.
    EXPECT_EQ(cfgCpuIsAvailable(r, swPort), 0);
    EXPECT_EQ(cfgCpuVirtualCount(r, real), 1);
    // The orphan has realCpu 0, but asking for CPU 0 must not count it.
    EXPECT_EQ(cfgCpuVirtualCount(r, 0), 0);
}

TEST_F(CfgLookup, MembersOfGroupAndSwitchCpus) {
    int plain = cfgFxCpu(r, {1});
    // An ordinary CPU behaves as a group with itself as the single member, so member 1 exists and
    // member 2 does not.
    EXPECT_EQ(cfgCpuFromGroup(r, plain, 1, 0), plain);
    EXPECT_EQ(cfgCpuFromGroup(r, plain, 2, 0), 0);

    int group = cfgFxCpu(r, {}, CFG_CPU_GROUP);
    int busy = cfgFxCpu(r, {2});          // member 1: held by a console
    int external = cfgFxCpu(r, {400});    // member 2: free, outside the own range
    int freeIn = cfgFxCpu(r, {3});        // member 3: free and internal
    for (int m : {busy, external, freeIn}) r->cpu[m - 1].groupCpu = static_cast<uint32_t>(group);
    r->cpu[busy - 1].ownerCon = 1;
    struct Case { int n, mode, expected; };
    // The mode filters the members and n counts those that are left. Mode 0 keeps free internal
    // ones, 1 also external ones, 2 internal ones even if held, and 3 takes them all. In mode 2
    // the external CPU is passed over, so member 2 is freeIn. Mode 7 behaves like 1 and not like
    // 3, so the value is not a set of bits.
    const Case cases[] = {{1, 0, freeIn}, {1, 1, external}, {1, 2, busy}, {1, 3, busy},
                          {2, 2, freeIn}, {2, 3, external}, {3, 3, freeIn}, {4, 3, 0}, {1, 7, external}};
    for (const Case& c : cases) EXPECT_EQ(cfgCpuFromGroup(r, group, c.n, c.mode), c.expected) << c.n << "/" << c.mode;

    int sw = cfgFxCpu(r, {5}, CFG_CPU_SWITCH);
    int p1 = cfgFxCpu(r, {}, CFG_CPU_SWITCH);
    int p2 = cfgFxCpu(r, {}, CFG_CPU_SWITCH);
    r->cpu[p1 - 1].remoteCpu = static_cast<uint32_t>(sw);
    r->cpu[p2 - 1].remoteCpu = static_cast<uint32_t>(sw);
    r->cpu[p1 - 1].ownerCon = 3;
    EXPECT_EQ(cfgCpuFromGroup(r, sw, 1, 0), p2);
    // For a switch, mode 1 includes the port held by a console. This differs from a group, where
    // mode 1 skips held members.
    EXPECT_EQ(cfgCpuFromGroup(r, sw, 1, 1), p1);
    EXPECT_EQ(cfgCpuFromGroup(r, sw, 2, 1), p2);
    EXPECT_EQ(cfgCpuFromGroup(r, p1, 1, 0), p1);    // a switch port answers itself
    EXPECT_EQ(cfgCpuFromGroup(r, p1, 2, 0), 0);
    int remote = cfgFxCpu(r, {}, CFG_CPU_REMOTE);
    r->cpu[remote - 1].switchPort = 2;
    EXPECT_EQ(cfgCpuFromGroup(r, remote, 1, 0), remote);
    EXPECT_EQ(cfgCpuFromGroup(r, 0, 1, 0), 0);
}

TEST_F(CfgLookup, ConsoleShowsCpuDirectlyOrThroughItsSwitch) {
    int real = cfgFxCpu(r, {1});
    int sw = cfgFxCpu(r, {}, CFG_CPU_SWITCH);
    r->cpu[sw - 1].remoteCpu = static_cast<uint32_t>(real);
    int con = cfgFxCon(r, {10});
    r->con[con - 1].cpu2 = static_cast<uint32_t>(sw);
    // This function takes the 0-based console position, hence con - 1, while the CPU stays
    // 1-based. That makes 1024 the first position out of range in the check below.
    EXPECT_EQ(cfgIsCpuFromCon(r, con - 1, sw), 1);
    EXPECT_EQ(cfgIsCpuFromCon(r, con - 1, real), 1);
    EXPECT_EQ(cfgIsCpuFromCon(r, con - 1, 7), 0);
    EXPECT_EQ(cfgIsCpuFromCon(r, con - 1, 0), 0);   // an idle console does not show "CPU 0"
    EXPECT_EQ(cfgIsCpuFromCon(r, 1024, real), 0);
    // Views of the CPU: directly once, through a switch once per link.
    int other = cfgFxCon(r, {11});
    r->con[other - 1].cpu = static_cast<uint32_t>(real);
    r->con[other - 1].cpu2 = static_cast<uint32_t>(real);
    int twice = cfgFxCon(r, {12});
    r->con[twice - 1].cpu = static_cast<uint32_t>(sw);
    r->con[twice - 1].cpu2 = static_cast<uint32_t>(sw);
    int virt = cfgFxCon(r, {}, CFG_CON_VIRTUAL);
    r->con[virt - 1].cpu = static_cast<uint32_t>(real);
    // The four views are one from con through the switch on link 2, one from other although both
    // its links show the CPU, and two from twice through the switch. The virtual console adds
    // nothing.
    EXPECT_EQ(cfgCpuVideoCount(r, real), 4);
    EXPECT_EQ(cfgCpuVideoCount(r, 99), 0);
}

TEST_F(CfgLookup, OnlineTestsSetAndClearTheOnlineBits) {
    // The port 0 gives the CPU a second extender that is not plugged in anywhere.
    int cpu = cfgFxCpu(r, {1, 0});
    int virt = cfgFxCpu(r, {}, CFG_CPU_VIRTUAL);
    r->cpu[virt - 1].realCpu = static_cast<uint32_t>(cpu);
    int e1 = cpuExt(cpu, 0), e2 = cpuExt(cpu, 1);
    // The result is the number of online extenders. Asking about the virtual CPU examines the real
    // one and updates the online bit in both records, so this query writes to the configuration.
    EXPECT_EQ(cfgCpuIsOnline(r, virt), 1);
    EXPECT_TRUE(r->cpu[virt - 1].flags & CFG_CPU_ONLINE);
    EXPECT_TRUE(r->cpu[cpu - 1].flags & CFG_CPU_ONLINE);
    EXPECT_TRUE(r->ext[e1 - 1].flags & CFG_EXT_ONLINE);   // set by having a port
    EXPECT_FALSE(r->ext[e2 - 1].flags & CFG_EXT_ONLINE);
    r->ext[e2 - 1].flags |= CFG_EXT_ONLINE;
    // The second extender counts through its online bit although it has no port, so either of the
    // two is enough.
    EXPECT_EQ(cfgCpuIsOnline(r, cpu), 2);
    r->ext[e1 - 1].flags = 0;                              // removed
    r->ext[e2 - 1].flags = CFG_FLAG_USED;
    EXPECT_EQ(cfgCpuIsOnline(r, cpu), 0);
    EXPECT_FALSE(r->cpu[cpu - 1].flags & CFG_CPU_ONLINE);
    int group = cfgFxCpu(r, {}, CFG_CPU_GROUP);
    EXPECT_EQ(cfgCpuIsOnline(r, group), 1);

    int con = cfgFxCon(r, {10, 11});
    EXPECT_EQ(cfgConIsOnline(r, con), 2);
    EXPECT_TRUE(r->con[con - 1].flags & CFG_CON_ONLINE);
    const int k2 = static_cast<int>(uint32_t(r->con[con - 1].ext[1]) & 0xFFFF);
    r->ext[ext0(con) - 1].flags = 0;
    // Clearing the flags alone would not do: an extender with a port gets its online bit set again
    // by the test.
    r->ext[k2 - 1].port = 0;
    r->ext[k2 - 1].flags = CFG_FLAG_USED;
    EXPECT_EQ(cfgConIsOnline(r, con), 0);
    EXPECT_FALSE(r->con[con - 1].flags & CFG_CON_ONLINE);
    EXPECT_EQ(cfgConIsOnline(r, 0), 0);
}

TEST_F(CfgLookup, DeviceCountsAndIdValidity) {
    int cpu = cfgFxCpu(r, {1, 2});
    // Turns one of the two extenders into a USB extender, which leaves one for the DVI count.
    r->ext[cpuExt(cpu, 1) - 1].type = CFG_FX_CPU_USB_TYPE;
    int virt = cfgFxCpu(r, {}, CFG_CPU_VIRTUAL);
    r->cpu[virt - 1].realCpu = static_cast<uint32_t>(cpu);
    EXPECT_EQ(cfgCpuDviCount(r, cpu), 1);
    // A virtual CPU has no extenders, so the count and the USB answer come from its real computer.
    EXPECT_EQ(cfgCpuDviCount(r, virt), 1);
    EXPECT_EQ(cfgCpuWithUsb(r, virt), 1);
    EXPECT_EQ(cfgCpuWithUsb(r, cfgFxCpu(r, {3})), 0);

    int con = cfgFxCon(r, {10});
    int usbCon = cfgFxCon(r, {});
    cfgFxConAddExt(r, usbCon, cfgFxExt(r, CFG_FX_CON_USB_TYPE, 11));
    EXPECT_EQ(cfgConWithUsb(r, con), 0);
    EXPECT_EQ(cfgConWithUsbOnly(r, usbCon), 1);
    // A second, ordinary extender keeps the console's USB answer at 1 but ends its being USB only.
    // A console without extenders is not USB only either.
    cfgFxConAddExt(r, usbCon, cfgFxExt(r, CFG_FX_CON_TYPE, 12));
    EXPECT_EQ(cfgConWithUsb(r, usbCon), 1);
    EXPECT_EQ(cfgConWithUsbOnly(r, usbCon), 0);
    EXPECT_EQ(cfgConWithUsbOnly(r, cfgFxCon(r, {})), 0);

    int vcon = cfgFxCon(r, {}, CFG_CON_VIRTUAL);
    r->con[con - 1].vCon = static_cast<uint32_t>(vcon);
    r->con[usbCon - 1].vCon = static_cast<uint32_t>(vcon);
    EXPECT_EQ(cfgConRealCount(r, vcon), 2);
    EXPECT_EQ(cfgConIsAvailable(r, con), 1);
    EXPECT_EQ(cfgConIsAvailable(r, vcon), 0);

    uint32_t id = r->cpu[cpu - 1].id;
    // An ID is valid for a record when no other record uses it, so the CPU may keep its own while
    // the virtual CPU is refused the same ID.
    EXPECT_EQ(cfgCpuIDValid(r, cpu, id), 1);      // its own ID
    EXPECT_EQ(cfgCpuIDValid(r, virt, id), 0);
    EXPECT_EQ(cfgCpuIDValid(r, 0, id), 1);
    EXPECT_EQ(cfgConIDValid(r, usbCon, uint32_t(r->con[con - 1].id)), 0);
    // An index outside the table is answered with 1 even though the ID is in use, so this result
    // does not prove that an ID is free.
    EXPECT_EQ(cfgConIDValid(r, 2000, uint32_t(r->con[con - 1].id)), 1);

    r->con[con - 1].flags |= CFG_CON_OSD_DISABLED | CFG_CON_MULTI_CONTROL;
    EXPECT_EQ(cfgConIsOsdEnabled(r, con), 0);
    EXPECT_EQ(cfgConIsOsdEnabled(r, 900), 1);     // no in-use test
    EXPECT_EQ(cfgConWithMultiControl(r, con), 1);
    EXPECT_EQ(cfgConWithExtConnection(r, con), 0);
    // The upper half of the slot holds the linked CPU extender. Or-ing it in keeps the console's
    // own extender number in the low half.
    r->con[con - 1].ext[0] |= static_cast<uint32_t>(cpuExt(cpu)) << 16;
    EXPECT_EQ(cfgConWithExtConnection(r, con), 1);
}

// ---------------------------------------------------------------------------
// Internal tests.
// ---------------------------------------------------------------------------
TEST_F(CfgLookup, InternalWhenEveryExtenderPortIsInTheOwnRange) {
    int cpu = cfgFxCpu(r, {1});
    // One port is inside the own range and one outside; the single outside port is enough to make
    // the CPU external.
    int outside = cfgFxCpu(r, {2, 300});
    int con = cfgFxCon(r, {10});
    int far = cfgFxCon(r, {400});
    int virt = cfgFxCpu(r, {}, CFG_CPU_VIRTUAL);
    r->cpu[virt - 1].realCpu = static_cast<uint32_t>(outside);
    EXPECT_EQ(cfgCpuIsInternal(r, cpu), 1);
    EXPECT_EQ(cfgCpuIsInternal(r, outside), 0);
    EXPECT_EQ(cfgCpuIsInternal(r, virt), 0);
    // CPU 0 has no port that could lie outside, so the answer is 1 and not the 0 that most lookups
    // give.
    EXPECT_EQ(cfgCpuIsInternal(r, 0), 1);
    EXPECT_EQ(cfgConIsInternal(r, con), 1);
    EXPECT_EQ(cfgConIsInternal(r, far), 0);

    cfgFxConnect(r, cpu, con);
    EXPECT_EQ(cfgCpuConIsInternal(r, cpu, con), 1);
    // The CPU is internal but the console's port 400 is not, and the pair is internal when both
    // sides are.
    r->con[far - 1].cpu = static_cast<uint32_t>(cpu);
    EXPECT_EQ(cfgCpuConIsInternal(r, cpu, far), 0);
    EXPECT_EQ(cfgCpuConIsInternal(r, outside, 0), 0);
    // In a grid (or on the second board) an internal pair counts only while
    // a stop is requested.
    cfgData.grid.ownIndex = 2;
    EXPECT_EQ(cfgCpuConIsInternal(r, cpu, con), 0);
    EXPECT_EQ(cfgGridIsActive(r), 1);
    // The restart flag switches the grid off for these tests: the grid no longer counts as active
    // and the pair is internal again.
    g_nRestart = 1;
    EXPECT_EQ(cfgCpuConIsInternal(r, cpu, con), 1);
    EXPECT_EQ(cfgGridIsActive(r), 0);
    g_nRestart = 0;
    cfgData.grid.ownIndex = 0;
    // The grid index is back at 0, so the refusal below comes from this flag alone.
    g_nSlaveCpu = 1;
    EXPECT_EQ(cfgCpuConIsInternal(r, cpu, con), 0);
}

// ---------------------------------------------------------------------------
// Connection checks.
// ---------------------------------------------------------------------------
class CfgConnection : public CfgLookup {
protected:
    // A CPU with two extenders on ports 1/2 and 3/4 (link 1/link 2) and a
    // console with one two-link extender on ports 10/11 that holds it.
    void SetUp() override {
        // Resets the record and has to run before the devices are created.
        CfgLookup::SetUp();
        cpu = cfgFxCpu(r, {});
        // The assignment inside the argument stores the extender number for the tests while the
        // extender is added to the CPU.
        cfgFxCpuAddExt(r, cpu, e1 = cfgFxExt(r, CFG_FX_CPU_TYPE, 1, 2, CFG_EXT_TWO_LINKS));
        cfgFxCpuAddExt(r, cpu, e2 = cfgFxExt(r, CFG_FX_CPU_TYPE, 3, 4, CFG_EXT_TWO_LINKS));
        con = cfgFxCon(r, {});
        cfgFxConAddExt(r, con, k1 = cfgFxExt(r, CFG_FX_CON_TYPE, 10, 11, CFG_EXT_TWO_LINKS));
        r->con[con - 1].cpu = static_cast<uint32_t>(cpu);
        // The link is stored on both sides. The CPU check depends on this word: without an owning
        // console it answers 0 whatever is fed.
        r->cpu[cpu - 1].ownerCon = static_cast<uint32_t>(con);
    }
    int cpu = 0, con = 0, e1 = 0, e2 = 0, k1 = 0;
    // The check functions take a pointer to the record, not a device number, hence the address of
    // position cpu - 1.
    int cpuCheck() { return cfgCpuCheckConnection(r, &r->cpu[cpu - 1]); }
    int conCheck() { return cfgConCheckConnection(r, &r->con[con - 1]); }
};

TEST_F(CfgConnection, CpuCheckCountsFedExtenders) {
    struct Case {
        const char* what;
        bool redundant, followMaster, localKvm;
        int fed[4];   // ports 1..4 fed
        int expected;
    };
    // The result is 0 for none, 1 for some and 2 for all extenders. Without redundancy, a feed on
    // either link counts an extender, so ports 1 and 4 give 2. With redundancy and local KVM all
    // extenders must be fed on the same link: ports 1 and 4 leave one on each link and give 1,
    // while ports 2 and 4 cover link 2 completely and give 2.
    const Case cases[] = {
        {"no port fed", false, false, false, {0, 0, 0, 0}, 0},
        {"one of two fed", false, false, false, {1, 0, 0, 0}, 1},
        {"both fed", false, false, false, {1, 0, 1, 0}, 2},
        {"both fed on link 2", false, false, false, {0, 1, 0, 1}, 2},
        {"redundant: link 1 fed counts both", true, false, false, {1, 0, 1, 0}, 2},
        {"redundant, local KVM: one link each", true, false, true, {1, 0, 0, 1}, 1},
        {"redundant, local KVM: all on link 2", true, false, true, {0, 1, 0, 1}, 2},
        {"local KVM without redundancy", false, false, true, {1, 0, 0, 1}, 2},
        {"following a master: no redundancy", true, true, true, {1, 0, 0, 1}, 2},
    };
    for (const Case& c : cases) {
        for (int p = 1; p <= 4; ++p) cfgFxFeed(r, p, c.fed[p - 1] ? 10 : 0);
        for (int p = 1; p <= 4; ++p) {
            // The record is not reset between rows, so the flag has to be cleared as well as set.
            if (c.localKvm) r->port[p - 1].flags |= CFG_PORT_LOCAL_KVM;
            else r->port[p - 1].flags &= ~CFG_PORT_LOCAL_KVM;
        }
        // The two option words differ in 0x80, which turns redundancy on for the row.
        r->sys.options = c.redundant ? 0x488 : 0x408;
        // These bits make the system follow a master, which must cancel the redundancy set above.
        if (c.followMaster) r->sys.options |= 0x242;
        EXPECT_EQ(cpuCheck(), c.expected) << c.what;
    }
    // Ports 1 and 4 are still fed from the last row, so the 0 that follows is due to the missing
    // owner alone.
    r->cpu[cpu - 1].ownerCon = 0;
    EXPECT_EQ(cpuCheck(), 0) << "no console holds the CPU";
    EXPECT_EQ(cfgCpuCheckConnection(r, nullptr), 0);
}

TEST_F(CfgConnection, ConsoleCheckFollowsTheLinksInUse) {
    struct Case {
        const char* what;
        bool redundant, localKvm, onLink2;
        int fed10, fed11;
        int expected;
    };
    // The console has a single extender, so these rows give 0 or 2 and never 1. Which port is
    // asked depends on the link that holds the CPU: cpu looks at port 10, cpu2 at port 11. Just
    // redundancy together with local KVM lets a feed on port 11 stand in for link 1.
    const Case cases[] = {
        {"link 1 fed", false, false, false, 1, 0, 2},
        {"only link 2 fed while link 1 is in use", false, false, false, 0, 1, 0},
        {"console on link 2", false, false, true, 0, 1, 2},
        {"redundant, local KVM, link 2 fed", true, true, false, 0, 1, 2},
        {"redundant: link 2 not looked at", true, false, false, 0, 1, 0},
        {"redundant: link 1 fed", true, false, false, 1, 0, 2},
    };
    for (const Case& c : cases) {
        r->sys.options = c.redundant ? 0x488 : 0x408;
        // Moves the CPU between the links and clears the other word, so that one link at a time is
        // in use.
        r->con[con - 1].cpu = c.onLink2 ? 0 : static_cast<uint32_t>(cpu);
        r->con[con - 1].cpu2 = c.onLink2 ? static_cast<uint32_t>(cpu) : 0;
        for (int p : {10, 11}) {
            if (c.localKvm) r->port[p - 1].flags |= CFG_PORT_LOCAL_KVM;
            else r->port[p - 1].flags &= ~CFG_PORT_LOCAL_KVM;
        }
        // Link 1 of the console is fed from the CPU's link 1 at port 1, and link 2 from its link 2
        // at port 2.
        cfgFxFeed(r, 10, c.fed10 ? 1 : 0);
        cfgFxFeed(r, 11, c.fed11 ? 2 : 0);
        EXPECT_EQ(conCheck(), c.expected) << c.what;
    }
    // Two extenders, one fed: partly.
    cfgFxConAddExt(r, con, cfgFxExt(r, CFG_FX_CON_TYPE, 12));
    r->sys.options = 0x408;
    r->con[con - 1].cpu = static_cast<uint32_t>(cpu);
    // Port 12 of the added extender stays without a feed, so one of two extenders counts and the
    // result is 1.
    cfgFxFeed(r, 10, 1);
    EXPECT_EQ(conCheck(), 1);
}

TEST_F(CfgConnection, OnlineChecks) {
    for (int p : {1, 2, 3, 4, 10, 11}) r->port[p - 1].flags |= CFG_PORT_AVAILABLE;
    // Gives the console a second extender, so that it faces the CPU's two extenders pair by pair.
    int second = cfgFxExt(r, CFG_FX_CON_TYPE, 12, 13);
    cfgFxConAddExt(r, con, second);
    // Both pointers lead into the shared table, so later changes to the records are seen without
    // fetching them again.
    const CfgCpuRecord* R = &r->cpu[cpu - 1];
    const CfgConRecord* C = &r->con[con - 1];

    EXPECT_EQ(cfgCpuCheckOnlineConnection(r, R, C), 0);   // nothing fed
    cfgFxFeed(r, 1, 10);
    cfgFxFeed(r, 3, 12);
    EXPECT_EQ(cfgCpuCheckOnlineConnection(r, R, C), 1);   // redundant, one of two links fed
    r->sys.options = 0x488 | 0x242;
    EXPECT_EQ(cfgCpuCheckOnlineConnection(r, R, C), 2);   // not redundant while following a master
    r->sys.options = 0x488;
    cfgFxFeed(r, 2, 11);
    cfgFxFeed(r, 4, 13);
    EXPECT_EQ(cfgCpuCheckOnlineConnection(r, R, C), 2);
    cfgFxFeed(r, 3, 0);
    cfgFxFeed(r, 4, 0);
    // The first extender is still fed on both links, but the second has lost both feeds, and that
    // alone brings the answer down to 0.
    EXPECT_EQ(cfgCpuCheckOnlineConnection(r, R, C), 0);
    // The upper half now names a linked extender, so the unfed second pair is left out and the
    // first pair decides with 2.
    r->con[con - 1].ext[1] |= 0x5u << 16;                 // a linked slot is skipped
    EXPECT_EQ(cfgCpuCheckOnlineConnection(r, R, C), 2);
    // A null record on either side answers 2, the same as a full connection. Callers that need a
    // real answer have to test for null themselves.
    EXPECT_EQ(cfgCpuCheckOnlineConnection(r, nullptr, C), 2);
    EXPECT_EQ(cfgCpuCheckOnlineConnection(r, R, nullptr), 2);

    // Console side: an unfed USB console extender leaves the answer alone.
    EXPECT_EQ(cfgConCheckOnlineConnection(r, C, R), 0);
    cfgFxFeed(r, 10, 1);
    cfgFxFeed(r, 11, 2);
    // The second slot still carries the linked number set above, but the console side does not
    // skip it and reports the missing feed.
    EXPECT_EQ(cfgConCheckOnlineConnection(r, C, R), 0);   // the second extender is not fed
    r->ext[second - 1].type = CFG_FX_CON_USB_TYPE;
    // The fixed flag goes with the USB type here, and together they let the unfed extender drop
    // out of the result.
    r->ext[second - 1].flags |= CFG_EXT_FIXED;
    EXPECT_EQ(cfgConCheckOnlineConnection(r, C, R), 2);
    EXPECT_EQ(cfgConCheckOnlineConnection(r, nullptr, R), 2);
}

TEST_F(CfgConnection, DeviceConnectionGoesThroughTheRealComputer) {
    r->sys.options = 0x408;
    int virt = cfgFxCpu(r, {}, CFG_CPU_VIRTUAL);
    int orphan = cfgFxCpu(r, {}, CFG_CPU_VIRTUAL);
    r->cpu[virt - 1].realCpu = static_cast<uint32_t>(cpu);
    EXPECT_EQ(cfgCpuIsConnected(r, cpu, 0), 0);
    cfgFxFeed(r, 1, 10);
    EXPECT_EQ(cfgCpuIsConnected(r, cpu, 0), 1);
    // The virtual CPU repeats the answer of its real computer, 1 while one of the two extenders is
    // fed. The orphan has no real computer and gives 0.
    EXPECT_EQ(cfgCpuIsConnected(r, virt, 0), 1);
    cfgFxFeed(r, 3, 10);
    EXPECT_EQ(cfgCpuIsConnected(r, virt, 0), 2);
    EXPECT_EQ(cfgCpuIsConnected(r, orphan, 0), 0);
    EXPECT_EQ(cfgCpuIsConnected(r, 0, 0), 0);

    EXPECT_EQ(cfgConIsConnected(r, con, 0), 0);
    // The CPU side is complete and the console side is not fed at all, which gives 1. The pair
    // therefore reports partly connected and not the lower of the two results.
    EXPECT_EQ(cfgCpuConIsConnected(r, cpu, con, 0), 1);
    cfgFxFeed(r, 10, 1);
    EXPECT_EQ(cfgConIsConnected(r, con, 0), 2);
    EXPECT_EQ(cfgCpuConIsConnected(r, cpu, con, 0), 2);
    // With neither a CPU nor a console there is nothing to connect, and the answer is 0.
    EXPECT_EQ(cfgCpuConIsConnected(r, 0, 0, 0), 0);

    // The online form asks the port table's available flags.
    for (int p : {1, 2, 3, 4, 10, 11}) r->port[p - 1].flags |= CFG_PORT_AVAILABLE;
    // The last argument 1 selects the online check instead of the plain one used above.
    EXPECT_EQ(cfgCpuIsConnected(r, cpu, 1), 2);
    EXPECT_EQ(cfgConIsConnected(r, con, 1), 2);
    // Taking the feed from the console's port 10 must show in the online form at once, since
    // nothing else was changed.
    cfgFxFeed(r, 10, 0);
    EXPECT_EQ(cfgConIsConnected(r, con, 1), 0);
}
