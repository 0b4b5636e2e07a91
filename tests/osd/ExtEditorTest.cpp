// The extender editor through the page engine and the key handling on the
// simulated video console: New, Edit, Delete, Cancel and Okay with the
// frames they queue (run through the switching task's own request table),
// the field limits, untouched rows that store nothing, and records that
// change in cfgData while the page is open.
#include <gtest/gtest.h>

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

#include <chrono>
#include <mqueue.h>
#include <thread>
#include <unistd.h>

namespace {

// The screen cells once the emulator has drawn every byte written.
std::string cells(int row, int column, int n) {
    simVideoSettle(5000);
    return osdCells(row, column, n);
}

class ExtEditorTest : public OsdEditorFixture {
protected:
    ExtEditorTest() : OsdEditorFixture({"(L"}) {}

    CfgExtRecord& ext(int n, uint32_t id, const char* name, uint32_t flags = 0x80010000u, uint32_t type = 0) {
        CfgExtRecord& x = cfgData.ext[n - 1];
        memset(static_cast<void*>(&x), 0, sizeof(x));
        cfgTextSet(x.name, CFG_NAME_LEN, name);
        x.id = id;
        x.flags = flags;
        x.type = type;
        x.mouseSpeedH = 3u;
        x.mouseSpeedV = 3u;
        x.doubleClick = 30u;
        return x;
    }
    void show() { showPage(&osdPConfigExt); }
    // The extender record of the only frame.
    CfgExtRecord sent() {
        auto f = frames();
        CfgExtRecord x{};
        EXPECT_EQ(f.size(), 1u);
        if (f.size() != 1 || f[0].size() != 105) return x;
        memcpy(&x, f[0].data() + 9, sizeof(x));
        return x;
    }
};

TEST_F(ExtEditorTest, ThePageShowsTheSelectedRecordAndItsOwner) {
    CfgExtRecord& x = ext(1, 90000005, "desk", 0x80000000u, 0x10012u);
    x.owner = 3u;
    x.keyboard = 1u | 5u << 8;   // German DE, 1920 * 1080
    x.osdTime = 1050u;
    ext(2, 90000003, "zeta", 0x80030000u);
    cfgData.cpu[2].flags = 0x80000000u;
    cfgData.cpu[2].id = 42u;
    cfgTextSet(cfgData.cpu[2].name, CFG_NAME_LEN, "server");
    cfgData.cpu[2].extCount = 1u;
    cfgData.cpu[2].ext[0] = 1u;
    show();
    ASSERT_TRUE(simVideoSettle(5000));
    const struct {
        int row, column;
        const char* text;
    } table[] = {
        {3, 3, "EXT Units"},
        {1, 18, "F1:ID"},
        {1, 86, "F9:Compare"},
        {7, 4, " 090000005 desk             "},
        {8, 4, " 090000003 zeta             "},
        {5, 47, "90000005"},
        {6, 47, "desk"},
        {6, 71, "00042 server          "},
        {8, 47, " N "},
        {8, 90, " N "},
        {13, 71, "300"},
        {14, 71, "German DE"},
        {15, 71, "1920 * 1080"},
        {21, 71, "10"},
        {30, 31, " N "},
        {31, 31, " Y "},
        {34, 31, " Y "},
        {30, 72, " Y "},
        {27, 89, "  New   "},
        {37, 89, "  Okay  "},
        {31, 4, "HID-CON (keyb., mouse..)"},
    };
    for (const auto& t : table)
        EXPECT_EQ(cells(t.row, t.column, static_cast<int>(strlen(t.text))), t.text) << t.row << "," << t.column;
    // Owned: Delete stays disabled; the fixed universal one can go.
    EXPECT_EQ(state(4103), OSD_DISABLED);
    select(2);
    EXPECT_EQ(state(4103), OSD_ENABLED);
    EXPECT_EQ(cells(8, 90, 3), " Y ");
    EXPECT_EQ(cells(6, 71, 6), "      ");
}

TEST_F(ExtEditorTest, NewTakesTheLowestFreeIdAndOkayAppendsItSelectedAndStoresIt) {
    ext(1, 90000000, "beta");
    ext(2, 90000002, "alpha");
    show();
    EXPECT_EQ(selected(), 2);   // sorted by name
    press(4101);
    EXPECT_EQ(cells(5, 47, 8), "90000001");
    EXPECT_EQ(cells(6, 47, 13), "EXT_090000001");
    EXPECT_EQ(state(4001), OSD_DISABLED);
    EXPECT_EQ(state(4011), OSD_SELECTED);
    EXPECT_EQ(state(4071), OSD_DISABLED);
    // Enter in a field goes to the Okay button.
    focus(4012);
    key(KEY_ENTER);
    CfgExtRecord x = sent();
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][1], '(');
    EXPECT_EQ(f[0][2], 'L');
    EXPECT_EQ(f[0][5] | f[0][6] << 8, 2);
    EXPECT_EQ(f[0][7], 1);
    EXPECT_EQ(uint32_t(x.flags), 0x80010000u);
    EXPECT_EQ(uint32_t(x.id), 90000001u);
    EXPECT_EQ(uint32_t(x.port), 0u);
    EXPECT_EQ(uint32_t(x.osdFlags) | uint32_t(x.osdTime) | uint32_t(x.osdRow) | uint32_t(x.osdColumn), 0u);
    EXPECT_EQ(message(), "Updating configuration...");
    // Appended at the end, unsorted, and selected.
    int n = scrGetItemsInputOnID(&d, 4001);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(scrGetItemValueInputOnID(&d, 4001, n - 1), 3);
    EXPECT_EQ(selected(), 3);
    EXPECT_EQ(state(4011), OSD_DISABLED);
    apply();
    EXPECT_EQ(uint32_t(cfgData.ext[2].id), 90000001u);
    EXPECT_EQ(cfgTextLen(cfgData.ext[2].name, CFG_NAME_LEN), 13);
}

TEST_F(ExtEditorTest, EnterEditsEscCancelsDeleteWaitsOnCancelAndOkaySendsZeros) {
    ext(1, 90000005, "one");
    ext(2, 90000006, "two");
    show();
    select(1);
    // Enter on a list entry runs Edit; Esc runs Cancel.
    focus(4001);
    key(KEY_ENTER);
    EXPECT_EQ(state(4011), OSD_SELECTED);
    retype(4012, "renamed");
    key(KEY_ESC);
    EXPECT_EQ(state(4012), OSD_DISABLED);
    EXPECT_EQ(state(4001), OSD_SELECTED);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(cells(6, 47, 4), "one ");
    // Delete: Cancel holds the focus, Enter restores.
    press(4103);
    EXPECT_EQ(message(), "To delete this EXT unit press the Okay button.");
    EXPECT_EQ(state(4104), OSD_SELECTED);
    key(KEY_ENTER);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(uint32_t(cfgEdit.ext[0].flags), 0x80010000u);
    EXPECT_EQ(message(), "");
    // Delete and Okay: 96 zero bytes, the entry gone.
    select(1);
    press(4103);
    press(4105);
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][5], 0);
    EXPECT_EQ(std::vector<uint8_t>(f[0].begin() + 9, f[0].end()), std::vector<uint8_t>(96, 0));
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4001), 1);
    apply();
    EXPECT_EQ(uint32_t(cfgData.ext[0].flags) & 0x80000000u, 0u);
}

TEST_F(ExtEditorTest, TypedValuesAreLimitedAndShownBack) {
    struct Case {
        int id;
        const char* typed;
        int row, column;
        const char* shown;
    } table[] = {
        {4011, "100000000", 5, 47, "99999999"},
        {4011, "abc", 5, 47, "90000000"},
        {4023, "250", 13, 71, "250"},
        {4023, "95", 13, 71, "100"},
        {4021, "12", 11, 71, "9"},
        {4014, "3000", 8, 64, "2032"},
    };
    ext(1, 90000005, "one");
    show();
    for (const Case& c : table) {
        press(4102);
        retype(c.id, c.typed);
        press(4105);
        EXPECT_EQ(cells(c.row, c.column, static_cast<int>(strlen(c.shown))), c.shown) << c.id << " " << c.typed;
        apply();
    }
    EXPECT_EQ(uint32_t(cfgData.ext[0].doubleClick), 10u);
    EXPECT_EQ(uint32_t(cfgData.ext[0].mouseSpeedH), 9u);
    // The position rows take three characters.
    ext(2, 90000006, "osd", 0x80000000u, 0x2);
    apply();
    cfgEdit = cfgData;
    show();
    select(2);
    press(4102);
    retype(4075, "-1270");
    press(4105);
    EXPECT_EQ(int32_t(sent().osdColumn), -12);
}

TEST_F(ExtEditorTest, UntouchedRowsStoreNothingAndLiveFieldsChangedMeanwhileStay) {
    CfgExtRecord& x = ext(1, 90000005, "nineteen-character", 0x80000000u, 0x2);
    x.keyboard = 12u | 1u << 8;   // layout code 12, video mode 1
    x.doubleClick = 0u;
    x.osdTime = 1050u;
    x.osdFlags = 0x3u;
    show();
    press(4102);
    retype(4021, "5");
    // The switching task changes the live record meanwhile.
    cfgData.ext[0].port = 17u;
    cfgData.ext[0].flags = 0x80000001u;
    cfgData.ext[0].owner = 4u;
    press(4105);
    CfgExtRecord s = sent();
    EXPECT_EQ(uint32_t(s.mouseSpeedH), 5u);
    EXPECT_EQ(uint32_t(s.keyboard), 12u | 1u << 8);
    EXPECT_EQ(uint32_t(s.doubleClick), 0u);
    EXPECT_EQ(uint32_t(s.osdTime), 1050u);
    EXPECT_EQ(uint32_t(s.osdFlags), 0x3u);
    EXPECT_EQ(cfgTextLen(s.name, CFG_NAME_LEN), 18);
    EXPECT_EQ(uint32_t(s.port), 17u);
    EXPECT_EQ(uint32_t(s.flags), 0x80000001u);
    EXPECT_EQ(uint32_t(s.owner), 4u);
}

TEST_F(ExtEditorTest, ADuplicateIdKeepsEditingAndARecordTakenMeanwhileIsNotOverwritten) {
    ext(1, 90000005, "one");
    ext(2, 90000006, "two");
    show();
    select(2);
    press(4102);
    retype(4011, "90000005");
    press(4105);
    EXPECT_EQ(message(), "Existing ID. Please change ...");
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(state(4011), OSD_ENABLED);
    retype(4011, "90000007");
    press(4105);
    EXPECT_EQ(uint32_t(sent().id), 90000007u);
    apply();

    // New takes record 3; discovery fills it before Okay.
    cfgEdit = cfgData;
    show();
    press(4101);
    ext(3, 91234567, "found", 0x80000001u, 0x1);
    cfgData.ext[2].port = 9u;
    press(4105);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(d.msgLevel, 2);
    EXPECT_EQ(uint32_t(cfgData.ext[2].id), 91234567u);
    EXPECT_EQ(uint32_t(cfgEdit.ext[2].id), 91234567u);
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4001), 3);
    EXPECT_EQ(state(4011), OSD_DISABLED);
}

// The firmware binary, driven through its simulated keyboard: New while an
// extender is attached to a port takes the record that discovery fills
// meanwhile, so Okay refuses it and the discovered extender stays; the
// next New is stored by the switching task and read back by Refresh.
TEST(ExtEditorFirmware, AnExtenderAttachedDuringNewSurvivesOkay) {
    cfgInit(&cfgData);
    std::string password(reinterpret_cast<const char*>(cfgData.user[0].password));
    TempRoot root(false);
    FirmwareProcess fw;
    std::string queue = "/zemrcpu_extfw_" + std::to_string(getpid());
    std::string chassis = osdFwChassis();
    ASSERT_TRUE(fw.start(root.dir, chassis, 1.0, {"--hid-queue", queue}));
    ASSERT_TRUE(osdFwReady(fw, "usb 1 keyboard claimed"));
    auto shows = [&](const std::string& text) { return osdFwShows(fw, text); };
    ASSERT_TRUE(osdFwHotkey(fw));
    ASSERT_TRUE(osdFwConfigurationMenu(fw, password));
    // Down to " EXT Units ": seven rows from " System " while the grid row
    // is enabled, six without it.
    auto down = [&](int n) {
        for (int k = 0; k < n; ++k) {
            fw.control("key down");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        fw.control("key enter");
    };
    down(7);
    if (!shows("EXT Data")) {
        fw.control("key esc");
        ASSERT_TRUE(shows("Factory Reset")) << fw.control("screen");
        down(6);
    }
    ASSERT_TRUE(shows("EXT Data")) << fw.control("screen");
    fw.control("key tab\nkey tab\nkey enter");   // from the find field over the list to New
    ASSERT_TRUE(shows("EXT_090000000")) << fw.control("screen");
    EXPECT_EQ(fw.control("extender attach 5 cpu"), "ok\n");
    ASSERT_TRUE(fw.waitFor("swHandleNewExtender(): PORT=5 ", 10000)) << fw.output();
    fw.control("key enter");   // Enter in the ID field runs Okay
    ASSERT_TRUE(shows("EXT unit taken meanwhile")) << fw.control("screen");
    EXPECT_TRUE(shows(" 090000005 ")) << fw.control("screen");
    // The next New (one Tab from the list) takes the next record; the
    // switching task stores it.
    fw.control("key tab\nkey enter");
    ASSERT_TRUE(shows("EXT_090000000")) << fw.control("screen");
    fw.control("key enter");
    ASSERT_TRUE(shows("Updating configuration...")) << fw.control("screen");
    fw.control("key f5");
    ASSERT_TRUE(shows("Refreshing EXT Units ...")) << fw.control("screen");
    EXPECT_TRUE(shows(" 090000000 EXT_090000000")) << fw.control("screen");
    EXPECT_TRUE(shows(" 090000005 ")) << fw.control("screen");
    fw.signal(SIGTERM);
    EXPECT_TRUE(fw.waitExit(20000));
    mq_unlink(queue.c_str());
}

}  // namespace
