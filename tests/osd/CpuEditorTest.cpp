// The CPU editor through the page engine and the key handling on the
// simulated video console: the seven New kinds, the choosers, the two
// extender lists with their keys and the frames Okay queues in order, the ID
// limits, and records that change in cfgData while the page is open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OsdTestSupport.h"
#include "BIN.h"
#include "CFG.h"
#include "KEY.h"
#include "COMMIT.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "PAGE.h"
#include "SWITCH.h"
#include "TestSupport.h"
#include "VIDEO.h"

namespace {

// The screen cells once the emulator has drawn every byte written.
std::string cells(int row, int column, int n) {
    simVideoSettle(5000);
    return osdCells(row, column, n);
}

// Tests fill cfgData, edit on the page and read the frames Okay queues: an 'H' frame for the CPU
// and an 'L' frame for each extender that left or joined. apply() brings them into cfgData. Where
// a test changes cfgData directly between two steps, it copies it to cfgEdit before showing the
// page again, so that both start equal.
class CpuEditorTest : public OsdEditorFixture {
protected:
    CpuEditorTest() : OsdEditorFixture({"(L(H"}) {}

    // The position in slots is the slot and 0 leaves a gap: {0, 6} gives ext[0] = 0, ext[1] = 6
    // and extCount 1. Each extender named is created anew with this CPU as owner, so naming one
    // that another CPU holds takes it over on the extender's side only.
    CfgCpuRecord& cpu(int n, uint32_t id, const char* name, uint32_t flags = 0x80000000u,
                      std::vector<int> slots = {}) {
        CfgCpuRecord& c = cfgData.cpu[n - 1];
        memset(static_cast<void*>(&c), 0, sizeof(c));
        cfgTextSet(c.name, CFG_NAME_LEN, name);
        c.id = id;
        c.flags = flags;
        for (size_t k = 0; k < slots.size(); ++k) {
            c.ext[k] = static_cast<uint32_t>(slots[k]);
            if (slots[k] != 0) {
                // ext() clears the record, so the owner can only be set on what it returns.
                ext(slots[k], 90000000u + slots[k], "e", 0x80000000u, 0x1).owner = static_cast<uint32_t>(n);
                c.extCount = uint32_t(c.extCount) + 1;
            }
        }
        return c;
    }
    void pick(int id, int record) {
        int n = scrGetItemsInputOnID(&d, id);
        for (int i = 0; i < n; ++i)
            if (scrGetItemValueInputOnID(&d, id, i) == record) scrSetItemInputOnID(&d, id, i);
        // An entry that is not listed leaves the selection where it was; reading it back catches
        // that.
        ASSERT_EQ(scrGetItemValueInputOnID(&d, id, scrGetItemInputOnID(&d, id)), record) << id;
    }
    CfgExtRecord& ext(int n, uint32_t id, const char* name, uint32_t flags = 0x80010000u, uint32_t type = 0) {
        CfgExtRecord& x = cfgData.ext[n - 1];
        memset(static_cast<void*>(&x), 0, sizeof(x));
        cfgTextSet(x.name, CFG_NAME_LEN, name);
        x.id = id;
        x.flags = flags;
        x.type = type;
        return x;
    }
    void show() { showPage(&osdPConfigCpu); }
    CfgCpuRecord cpuOf(const std::vector<uint8_t>& f) {
        CfgCpuRecord c{};
        EXPECT_EQ(f.size(), 113u);
        // EXPECT does not leave the function, so the size is tested again to keep memcpy from
        // reading past a short frame. The result is then a zero record.
        if (f.size() == 113) memcpy(&c, f.data() + 9, sizeof(c));
        return c;
    }
    // "H" for a '( H' frame, "L<record>:<owner>" for a '( L' frame.
    std::string order() {
        std::string s;
        for (const auto& f : frames()) {
            if (!s.empty()) s += " ";
            if (f[2] == 'H') s += "H";
            if (f[2] == 'L') {
                CfgExtRecord x{};
                memcpy(&x, f.data() + 9, sizeof(x));
                char item[32];
                // The frame counts records from 0, so 1 is added: bytes 6 and 0 with owner 0 print
                // as L7:0.
                snprintf(item, sizeof(item), "L%d:%u", (f[5] | f[6] << 8) + 1, uint32_t(x.owner));
                s += item;
            }
        }
        return s;
    }
};


TEST_F(CpuEditorTest, ThePageShowsTheRecordItsChoosersAndItsExtenders) {
    // Slot 0 is empty, so extender 6 is expected in the second line of its list, row 21 and not
    // row 20.
    CfgCpuRecord& c = cpu(1, 10, "alpha", 0x80000000u, {0, 6});
    c.colour = 12u | 16u << 16 | 0x80u;   // RED on WHITE, a stray bit
    c.fixedColour = 5u;
    cpu(2, 7, "group", 0x80100000u);
    c.groupCpu = 2u;
    // Set after cpu(), which creates extender 6 anew and would clear the port.
    cfgData.ext[5].port = 12u;
    ext(8, 90000008, "spare", 0x80000000u, 0x20000u);
    show();
    ASSERT_TRUE(simVideoSettle(5000));
    const struct {
        int row, column;
        const char* text;
    } table[] = {
        {3, 3, "CPU Devices"},
        {7, 4, " 00010 alpha            "},
        {8, 4, " 00007 group            "},
        {5, 52, "10"},
        {9, 52, "00007 group           "},
        {16, 52, "R-B"},
        {17, 83, "RED   "},
        {17, 91, "WHITE "},
        {19, 34, "EXT available"},
        {20, 34, "090000008 0000 spare           "},
        {21, 67, "090000006 0012 e               "},
        {31, 44, " New SP. "},
        {33, 89, "  Okay  "},
    };
    for (const auto& t : table)
        EXPECT_EQ(cells(t.row, t.column, static_cast<int>(strlen(t.text))), t.text) << t.row << "," << t.column;
    // Only the colour bits are kept when a colour is changed.
    press(4111);
    focus(4041);
    key(KEY_DOWN);
    press(4114);
    ASSERT_EQ(frames().size(), 1u);
    // One step down turns foreground 12 into 13. The background 16 stays and the stray 0x80 is
    // gone.
    EXPECT_EQ(uint32_t(cpuOf(frames()[0]).colour), 13u | 16u << 16);
}

// One row of the table below: the button to press, the flags and name expected in the sent record,
// and the input rows to find enabled or disabled. Rows in neither list are not checked.
struct NewKind {
    int button;
    uint32_t flags;
    const char* name;
    std::vector<int> enabled, disabled;
};

TEST_F(CpuEditorTest, EachNewButtonMakesItsKindWithItsNameAndRows) {
    const NewKind table[] = {
        {4101, 0x80000000u, "RCPU_00001", {4012, 4013, 4021, 4024, 4026, 4041, 4051, 4052}, {4014, 4016, 4017}},
        {4102, 0x80010000u, "VCPU_01000", {4012, 4013, 4021, 4023, 4025, 4041}, {4024, 4051, 4052, 4014}},
        {4103, 0x80100000u, "GCPU_01000", {4012}, {4013, 4021, 4023, 4041, 4051}},
        {4104, 0x80200000u, "SCPU_00001", {4012, 4013, 4021, 4023, 4026, 4051, 4052}, {4014, 4015, 4041}},
        {4105, 0x80200000u, "SCPU_00001", {4012, 4013, 4014, 4015, 4023, 4041}, {4021, 4051}},
        {4106, 0x80800000u, "IPC_00001", {4012, 4013, 4017, 4021, 4026, 4051}, {4016, 4041}},
        {4107, 0x80800000u, "IPC_00001", {4012, 4013, 4016, 4017, 4023, 4041}, {4021, 4051}},
    };
    cfgData.sys.firstCpuId = 1u;
    // The number in a new name comes from these settings: 1 gives RCPU_00001, 1000 gives
    // VCPU_01000, and a group counts with the virtual CPUs.
    cfgData.sys.firstVCpuId = 1000u;
    // The session kind made by button 4107 needs a remote CPU to attach to and is expected to
    // store its record number 5.
    cpu(5, 900, "remote", 0x80800000u);
    for (const NewKind& k : table) {
        cfgEdit = cfgData;
        show();
        press(k.button);
        EXPECT_EQ(state(4011), OSD_SELECTED) << k.button;
        for (int id : k.enabled) EXPECT_EQ(state(id), OSD_ENABLED) << k.button << " " << id;
        for (int id : k.disabled) EXPECT_EQ(state(id), OSD_DISABLED) << k.button << " " << id;
        press(4114);
        auto f = frames();
        ASSERT_EQ(f.size(), 1u) << k.button;
        CfgCpuRecord c = cpuOf(f[0]);
        EXPECT_EQ(f[0][5], 0) << k.button;   // record 1, before the remote CPU
        EXPECT_EQ(uint32_t(c.flags), k.flags) << k.button;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.name)), k.name) << k.button;
        if (k.button == 4105) EXPECT_EQ(uint32_t(c.switchPort), 1u);
        if (k.button == 4107) EXPECT_EQ(uint32_t(c.remoteCpu), 5u);
        // The frame is dropped, not applied, so record 1 is free again for the next button.
        rbOsd1Request.request.count = 0;
        scrShowPage(&d, nullptr);
    }
    // New SES only while a remote CPU without parent exists.
    cfgData.cpu[4].flags = 0u;
    cfgEdit = cfgData;
    show();
    EXPECT_EQ(state(4107), OSD_DISABLED);
    EXPECT_EQ(state(4106), OSD_ENABLED);
}

TEST_F(CpuEditorTest, ChoosersOfferThePortsAndKeepASessionRecord) {
    cpu(1, 10, "ipc", 0x80800000u);
    // Index 199 is record 200, the value the chooser is expected to store. As the only remote
    // record in use, it is one key down from the empty choice.
    cfgData.rem[199].flags = 0x80000000u;
    cfgTextSet(cfgData.rem[199].name, CFG_NAME_LEN, "far away");
    show();
    press(4105);
    EXPECT_EQ(cells(10, 76, 6), "Port 1");
    key(KEY_ESC);
    focus(4001);
    key(KEY_ENTER);
    focus(4017);
    key(KEY_DOWN);
    press(4114);
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(uint32_t(cpuOf(frames()[0]).switchPort), 200u);
    apply();
    // The second look starts from the applied record, so the name can only come from the stored
    // 200.
    cfgEdit = cfgData;
    show();
    EXPECT_EQ(cells(11, 76, 8), "far away");
}

TEST_F(CpuEditorTest, IdsAreLimitedToOneTo32767) {
    const struct {
        const char* typed;
        uint32_t stored;
    } table[] = {{"40000", 32767}, {"0", 1}, {"abc", 1}, {"77", 77}};
    cpu(1, 10, "real");
    show();
    // The page stays open and each result is applied, so every pass edits the record the previous
    // one left.
    for (const auto& c : table) {
        press(4111);
        retype(4011, c.typed);
        press(4114);
        ASSERT_EQ(frames().size(), 1u) << c.typed;
        EXPECT_EQ(uint32_t(cpuOf(frames()[0]).id), c.stored) << c.typed;
        apply();
    }
}

TEST_F(CpuEditorTest, OkayQueuesTheExtendersThatLeftOrJoinedInSlotOrder) {
    cpu(1, 10, "real", 0x80000000u, {3, 4, 7});
    // Owner 0 and the same type as the extenders cpu() makes, so 9 is offered in the available
    // list.
    ext(9, 90000009, "nine", 0x80000000u, 0x1);
    show();
    press(4111);
    focus(4052);
    scrSetItemInputOnID(&d, 4052, 2);
    key(osdKeyUsage('r'));
    EXPECT_EQ(d.inFocus->id, 4052);
    focus(4051);
    pick(4051, 9);
    key(osdKeyUsage('a'));
    EXPECT_EQ(scrGetItemValueInputOnID(&d, 4052, 2), 9);
    EXPECT_EQ(uint32_t(cfgData.ext[8].owner), 0u);   // nothing before Okay
    press(4114);
    // 7 and 9 both concern slot 2. Within a slot the extender that left goes out before the one
    // that joined.
    EXPECT_EQ(order(), "H L7:0 L9:1");
    apply();
    EXPECT_EQ(uint32_t(cfgData.ext[8].owner), 1u);
    EXPECT_EQ(uint32_t(cfgData.cpu[0].ext[2]), 9u);

    // 9 into the free slot 1, 7 out of slot 5.
    cpu(2, 20, "other", 0x80000000u, {3, 0, 0, 0, 0, 7});
    ext(9, 90000009, "nine", 0x80000000u, 0x1);
    cfgEdit = cfgData;
    show();
    pick(4001, 2);
    press(4111);
    focus(4051);
    pick(4051, 9);
    key(osdKeyUsage('a'));
    focus(4052);
    scrSetItemInputOnID(&d, 4052, 5);
    key(osdKeyUsage('r'));
    press(4114);
    // The slots are gone through in rising order, so the join in slot 1 comes before the removal
    // from slot 5.
    EXPECT_EQ(order(), "H L9:2 L7:0");
    apply();

    // 12 moved from slot 0 to 5: only the CPU record.
    cpu(3, 30, "moved", 0x80000000u, {12});
    cfgEdit = cfgData;
    show();
    pick(4001, 3);
    press(4111);
    focus(4052);
    // 0x56 moves the extender one slot down and 0x57 one slot up: five steps reach slot 5, then
    // one back to 4 and one forward to 5 again.
    for (int i = 0; i < 5; ++i) key(0x56);
    key(0x57);
    key(0x56);
    EXPECT_EQ(scrGetItemValueInputOnID(&d, 4052, 5), 12);
    press(4114);
    // Extender 12 has the same owner before and after, so it needs no frame of its own.
    EXPECT_EQ(order(), "H");
    EXPECT_EQ(uint32_t(cpuOf(frames()[0]).ext[5]), 12u);
    apply();

    // Delete with two extenders: a zero record and both set free.
    cfgEdit = cfgData;
    show();
    pick(4001, 2);
    press(4112);
    press(4114);
    EXPECT_EQ(order(), "H L3:0 L9:0");
    // The 9 header bytes are skipped because they still name the record being deleted.
    for (size_t i = 9; i < frames()[0].size(); ++i) EXPECT_EQ(frames()[0][i], 0) << i;
}

TEST_F(CpuEditorTest, AHolderSetMeanwhileStaysWhenTheNameIsEdited) {
    cpu(1, 10, "real", 0x80000000u, {3});
    show();
    press(4111);
    retype(4012, "renamed");
    // Set after the page has loaded the record, so cfgEdit does not know it. Okay has to start
    // from the live record and apply only the changed name; sending the edited copy would release
    // the CPU again.
    cfgData.cpu[0].ownerCon = 6u;   // a console takes the CPU meanwhile
    cfgData.cpu[0].realCpu = 2u;
    press(4114);
    ASSERT_EQ(frames().size(), 1u);
    CfgCpuRecord c = cpuOf(frames()[0]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.name)), "renamed");
    EXPECT_EQ(uint32_t(c.ownerCon), 6u);
    EXPECT_EQ(uint32_t(c.realCpu), 2u);
    EXPECT_EQ(uint32_t(c.ext[0]), 3u);
    EXPECT_EQ(uint32_t(c.colour), 0u);
}

}  // namespace
