// The remote access editor through the page engine and the key handling on
// the simulated video console: the list, New with its defaults, the field
// limits typed through keys, password and repeat, Delete, Cancel, and what
// Okay sends (the live record with only the rows the user changed). The
// frames are then run through the switching task's own request table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OsdTestSupport.h"
#include "BIN.h"
#include "CFG.h"
#include "KEY.h"
#include "LIST.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "PAGE.h"
#include "SWITCH.h"
#include "TestSupport.h"
#include "VIDEO.h"

namespace {

std::string cells(int row, int column, int n) { return osdCells(row, column, n); }


void setName(uint8_t* field, const char* s) {
    memset(field, 0, CFG_NAME_LEN);
    memcpy(field, s, strlen(s));
}

class RemEditorTest : public OsdEditorFixture {
protected:
    RemEditorTest() : OsdEditorFixture({"(q", 40}) {}

    // A record in use in cfgData.
    CfgRemRecord& record(int k, const char* name, int type = 1) {
        CfgRemRecord& r = cfgData.rem[k - 1];
        memset(static_cast<void*>(&r), 0, sizeof(r));
        r.flags = 0x80000000u;
        r.type = static_cast<uint32_t>(type);
        setName(r.name, name);
        return r;
    }
    void show() { showPage(&osdPConfigRem); }
    void settle() { ASSERT_TRUE(simVideoSettle(5000)); }
    // The list entries (record numbers) and the selected position.
    std::vector<int> list(int* selected = nullptr) {
        auto* l = static_cast<OsdListState*>(scrGetInputOnID(&d, 4001)->data);
        std::vector<int> out;
        for (uint32_t i = 0; i < l->count; ++i) out.push_back(lstEntries(l)[i] & LST_RECORD);
        if (selected != nullptr) *selected = static_cast<int>(l->selected);
        return out;
    }
    void select(int k) {
        std::vector<int> entries = list();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i] == k) scrSetItemInputOnID(&d, 4001, static_cast<int>(i));
        ASSERT_EQ(scrGetInputOnID(&d, 4011)->index, k);
    }
    // The one frame sent: its record, checked against the frame's head.
    CfgRemRecord sentRecord(int k) {
        CfgRemRecord r{};
        auto f = frames();
        EXPECT_EQ(f.size(), 1u);
        if (f.size() != 1) return r;
        EXPECT_EQ(f[0].size(), 153u);
        EXPECT_EQ(f[0][0], BIN_ESC);
        EXPECT_EQ(f[0][1], '(');
        EXPECT_EQ(f[0][2], 'q');
        EXPECT_EQ(f[0][5] | f[0][6] << 8, k - 1);
        EXPECT_EQ(f[0][7] | f[0][8] << 8, 1);
        if (f[0].size() == 153) memcpy(static_cast<void*>(&r), f[0].data() + 9, sizeof(r));
        return r;
    }
};

// ---------------------------------------------------------------------------
// Show, list and New.
// ---------------------------------------------------------------------------
TEST_F(RemEditorTest, NewRecordShowsDefaultsAndOkayStoresLimitedSizesAtTheListEnd) {
    record(1, "Zulu", 2);
    record(2, "Alpha", 4);
    record(4, "Mike", 5);
    show();
    settle();
    EXPECT_NE(cells(3, 2, 28).find("REM List"), std::string::npos);
    EXPECT_EQ(cells(5, 34, 18), "ID/Type         : ");
    EXPECT_EQ(list(), (std::vector<int>{2, 4, 1}));   // by name
    EXPECT_EQ(cells(7, 4, 24), " 00002 Alpha            ");
    // The find field has the focus; the list shows nothing selected until it
    // takes the focus, which loads the selected record.
    focus(4001);
    settle();
    EXPECT_EQ(cells(7, 52, 5), "Alpha");
    EXPECT_EQ(cells(5, 59, 3), "VNC");
    EXPECT_EQ(state(4101), OSD_ENABLED);
    EXPECT_EQ(state(4111), OSD_ENABLED);
    EXPECT_EQ(state(4113), OSD_DISABLED);

    press(4101);   // New SSH: record 3, the first free one
    settle();
    EXPECT_EQ(state(4001), OSD_DISABLED);
    EXPECT_EQ(state(4012), OSD_SELECTED);
    EXPECT_EQ(state(4011), OSD_DISABLED);
    EXPECT_EQ(state(4101), OSD_DISABLED);
    EXPECT_EQ(state(4114), OSD_ENABLED);
    EXPECT_EQ(cells(5, 52, 1), "3");
    EXPECT_EQ(cells(5, 59, 3), "SSH");
    EXPECT_EQ(cells(7, 52, 9), "REM_00003");
    EXPECT_EQ(cells(13, 52, 19), "000 .000 .000 .000 ");
    EXPECT_EQ(cells(13, 72, 1), "0");
    EXPECT_EQ(cells(16, 52, 1), "0");
    EXPECT_EQ(cells(16, 58, 1), "0");
    EXPECT_EQ(cells(19, 62, 1), "0");
    EXPECT_EQ(frames().size(), 0u);

    // Enter in the name field presses Okay.
    key(KEY_ENTER);
    CfgRemRecord r = sentRecord(3);
    EXPECT_EQ(uint32_t(r.flags), 0x80000000u);
    EXPECT_EQ(uint32_t(r.type), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.name), "REM_00003");
    EXPECT_EQ(uint32_t(r.width), 640u);
    EXPECT_EQ(uint32_t(r.height), 480u);
    EXPECT_EQ(uint32_t(r.port), 0u);
    EXPECT_EQ(uint32_t(r.autoClose), 0u);
    EXPECT_TRUE(message("Updating configuration..."));
    int selected = -1;
    EXPECT_EQ(list(&selected), (std::vector<int>{2, 4, 1, 3}));   // appended, unsorted
    EXPECT_EQ(selected, 3);
    EXPECT_EQ(state(4001), OSD_SELECTED);
    EXPECT_EQ(state(4012), OSD_DISABLED);
    settle();   // the rows are redrawn after the list
    EXPECT_EQ(cells(16, 52, 3), "640");
    apply();
    // Stored as sent (with the switching task's own mark to send it on).
    EXPECT_EQ(uint32_t(cfgData.rem[2].flags) & 0x80000000u, 0x80000000u);
    EXPECT_EQ(memcmp(&cfgData.rem[2].type, &r.type, sizeof(r) - 4), 0);
}

TEST_F(RemEditorTest, TypeOutputShowsDashesOutsideTheFiveTypes) {
    const struct {
        int type;
        const char* shown;
    } cases[] = {{0, "---"}, {1, "SSH"}, {3, "RFX"}, {5, "WEB"}, {6, "---"}, {-1, "---"}};
    for (const auto& c : cases) {
        record(1, "One", c.type);
        show();
        focus(4001);
        settle();
        EXPECT_EQ(cells(5, 59, 3), c.shown) << c.type;
    }
}

TEST_F(RemEditorTest, FullTableDisablesTheNewButtons) {
    for (int k = 1; k <= CFG_REM_MAX; ++k) record(k, "R");
    show();
    focus(4001);
    for (int id = 4101; id <= 4105; ++id) EXPECT_EQ(state(id), OSD_DISABLED) << id;
    key(KEY_ENTER);   // Enter in the list edits the selected record
    EXPECT_EQ(state(4012), OSD_SELECTED);
}

// ---------------------------------------------------------------------------
// Limits and what Okay keeps.
// ---------------------------------------------------------------------------
TEST_F(RemEditorTest, NumbersTypedAreLimitedStoredAndShownAgain) {
    CfgRemRecord& live = record(5, "Host");
    live.width = 1024u;
    live.height = 768u;
    show();
    focus(4001);
    key(KEY_ENTER);
    ASSERT_EQ(state(4012), OSD_SELECTED);
    retype(4021, "300");
    retype(4024, "7");
    retype(4025, "70000");
    retype(4027, "2500");
    retype(4028, "200");
    retype(4033, "");
    press(4114);
    CfgRemRecord r = sentRecord(5);
    EXPECT_EQ(uint32_t(r.ip[3]), 255u);
    EXPECT_EQ(uint32_t(r.ip[0]), 7u);
    EXPECT_EQ(uint32_t(r.port), 65535u);
    EXPECT_EQ(uint32_t(r.width), 1920u);
    EXPECT_EQ(uint32_t(r.height), 480u);
    EXPECT_EQ(uint32_t(r.autoClose), 0u);
    settle();
    EXPECT_EQ(cells(13, 52, 3), "255");
    EXPECT_EQ(cells(13, 67, 3), "007");
    EXPECT_EQ(cells(13, 72, 5), "65535");
    EXPECT_EQ(cells(16, 58, 3), "480");
}

TEST_F(RemEditorTest, OkayStoresOnlyTheEditedRowsOverTheLiveRecord) {
    CfgRemRecord& live = record(7, "NineteenCharsName19");
    setName(live.password, "eighteen-char-pass");
    live.width = 0u;      // not a width the row can hold
    live.options = 0x2u;
    show();
    focus(4001);
    key(KEY_ENTER);
    // Meanwhile another channel changes the port and the auto-start bit.
    cfgData.rem[6].port = 3389u;
    cfgData.rem[6].flags = 0x80000001u;
    retype(4026, "corp");
    focus(4041);
    key(0x2C);     // full screen on
    press(4114);
    CfgRemRecord r = sentRecord(7);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.domain), "corp");
    EXPECT_EQ(uint32_t(r.options), 0x3u);
    EXPECT_EQ(uint32_t(r.port), 3389u);
    EXPECT_EQ(uint32_t(r.flags), 0x80000001u);
    EXPECT_EQ(uint32_t(r.width), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.name), "NineteenCharsName19");
    EXPECT_STREQ(reinterpret_cast<const char*>(r.password), "eighteen-char-pass");
}

TEST_F(RemEditorTest, PasswordAndRepeatAreComparedAsTyped) {
    record(2, "Host");
    const struct {
        const char* password;
        const char* repeat;
        bool sent;
    } cases[] = {{"abc ", "abc", false}, {"abc", "abd", false}, {"abc", "abc", true}, {"", "", true}};
    for (const auto& c : cases) {
        rbOsd1Request.request.count = 0;
        setName(cfgData.rem[1].password, "old");
        show();
        focus(4001);
        key(KEY_ENTER);
        retype(4014, c.password);
        retype(4015, c.repeat);
        press(4114);
        if (!c.sent) {
            EXPECT_EQ(frames().size(), 0u) << c.password << "|" << c.repeat;
            EXPECT_TRUE(message("Password and Repeat Password are not identical."));
            EXPECT_EQ(state(4014), OSD_ENABLED);   // still editing
            continue;
        }
        CfgRemRecord r = sentRecord(2);
        EXPECT_STREQ(reinterpret_cast<const char*>(r.password), c.password);
    }
}

// ---------------------------------------------------------------------------
// Delete, Cancel and a record taken meanwhile.
// ---------------------------------------------------------------------------
TEST_F(RemEditorTest, DeleteThenOkaySendsZerosAndEnterAloneCancels) {
    record(1, "Alpha");
    record(2, "Beta");
    show();
    select(2);
    press(4112);
    EXPECT_TRUE(message("To delete this configuration press the Okay button."));
    EXPECT_EQ(state(4113), OSD_SELECTED);
    EXPECT_EQ(state(4001), OSD_DISABLED);
    key(KEY_ENTER);   // Cancel holds the focus
    EXPECT_EQ(frames().size(), 0u);
    EXPECT_EQ(uint32_t(cfgEdit.rem[1].flags), 0x80000000u);
    EXPECT_EQ(state(4001), OSD_SELECTED);
    EXPECT_EQ(list(), (std::vector<int>{1, 2}));

    select(2);
    press(4112);
    press(4114);
    CfgRemRecord r = sentRecord(2);
    CfgRemRecord zero{};
    EXPECT_EQ(memcmp(&r, &zero, sizeof(r)), 0);
    EXPECT_EQ(list(), (std::vector<int>{1}));
    apply();
    EXPECT_EQ(uint32_t(cfgData.rem[1].flags) & 0x80000000u, 0u);
    EXPECT_EQ(cfgData.rem[1].name[0], 0);
}

TEST_F(RemEditorTest, CancelRestoresTheEditedRecord) {
    record(3, "Gamma");
    show();
    focus(4001);
    key(KEY_ENTER);
    retype(4012, "changed");
    retype(4025, "22");
    press(4113);
    settle();
    EXPECT_EQ(frames().size(), 0u);
    EXPECT_EQ(cells(7, 52, 7), "Gamma  ");
    EXPECT_EQ(cells(13, 72, 2), "0 ");
    EXPECT_EQ(state(4012), OSD_DISABLED);
    EXPECT_EQ(state(4111), OSD_ENABLED);
}

TEST_F(RemEditorTest, NewRecordWhoseSlotWasTakenMeanwhileIsNotSent) {
    record(1, "Alpha");
    show();
    focus(4001);
    press(4104);   // New VNC: record 2
    ASSERT_EQ(scrGetInputOnID(&d, 4114)->index, 2);
    CfgRemRecord& other = record(2, "FromApi", 2);
    other.port = 22u;
    press(4114);
    EXPECT_EQ(frames().size(), 0u);
    EXPECT_TRUE(message("Configuration changed meanwhile"));
    EXPECT_EQ(list(), (std::vector<int>{1, 2}));
    EXPECT_EQ(uint32_t(cfgEdit.rem[1].port), 22u);
    EXPECT_EQ(state(4012), OSD_DISABLED);
}

}  // namespace
