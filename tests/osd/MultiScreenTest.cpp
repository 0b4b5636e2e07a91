// The multi-screen control page driven directly with the console's port:
// the group of four ports, the screen boxes, the options that follow
// Enabled and Control, the frame time limit and the frames of Okay (the
// live records with the page's fields), run through the switching task.
#include "AssignPageFixture.h"

#include "EDIT.h"

namespace {

constexpr int KEY_SPACE = 0x2C;

class MultiScreenTest : public AssignPageFixture {
protected:
    void SetUp() override {
        AssignPageFixture::SetUp();
        // Screens 1 and 3 of the group of ports 5 to 8.
        addCon(1, 3001, "Left");
        addCon(2, 3002, "Third");
        plug(1, 5, 1);
        plug(2, 7, 2);
        d.conPort = 7;
    }
    OsdOptionState* option(int id) { return static_cast<OsdOptionState*>(scrGetInputOnID(&d, id)->data); }
    int state(int id) { return scrGetInputOnID(&d, id)->state; }
};

TEST_F(MultiScreenTest, TheGroupIsTheFourPortsAroundTheConsole) {
    EXPECT_EQ(assignGroupBase(7), 4);
    EXPECT_EQ(assignGroupBase(8), 4);
    EXPECT_EQ(assignGroupBase(5), 4);
    EXPECT_EQ(assignGroupBase(9), 8);
    EXPECT_EQ(assignGroupBase(0), 0);   // no console port: no group
    show(&osdPAssignControl);
    settle();
    EXPECT_EQ(cells(17, 5, 9), "Screen #1");
    EXPECT_EQ(cells(19, 5, 4), "Left");
    EXPECT_EQ(cells(19, 29, 20), "screen not available");
    EXPECT_EQ(cells(19, 53, 5), "Third");
    EXPECT_EQ(cells(19, 77, 20), "screen not available");
    EXPECT_EQ(state(4021), OSD_DISABLED);
    EXPECT_EQ(state(4041), OSD_DISABLED);
    EXPECT_NE(state(4011), OSD_DISABLED);
    EXPECT_EQ(scrGetInputOnID(&d, 4011)->row, 21);
    EXPECT_EQ(scrGetInputOnID(&d, 4011)->column, 15);
}

TEST_F(MultiScreenTest, EnabledAndControlDriveTheRowsBelowThem) {
    cfgData.con[0].flags = uint32_t(cfgData.con[0].flags) | 0x400000u | 0x800000u;
    cfgData.con[0].ownerConId = 3001u;
    show(&osdPAssignControl);
    EXPECT_EQ(option(4012)->value, 0x800000u);
    EXPECT_EQ(list(4013)->selected, 1u);   // screen 1 owns
    EXPECT_NE(state(4013), OSD_DISABLED);
    // Enabled off: Control cleared, owner shared, the rows below disabled.
    focus(4011);
    key(KEY_SPACE);
    EXPECT_EQ(option(4011)->value, 0u);
    EXPECT_EQ(option(4012)->value, 0u);
    EXPECT_EQ(list(4013)->selected, 0u);
    for (int id : {4012, 4013, 4014}) EXPECT_EQ(state(id), OSD_DISABLED) << id;
    // On again, then Control on: this screen owns; off: shared.
    key(KEY_SPACE);
    EXPECT_EQ(state(4012), OSD_ENABLED);
    focus(4012);
    key(KEY_SPACE);
    EXPECT_EQ(list(4013)->selected, 1u);
    key(KEY_SPACE);
    EXPECT_EQ(list(4013)->selected, 0u);
}

TEST_F(MultiScreenTest, OkaySendsOneRecordPerScreenWithTheGroupWordAndTheLiveFields) {
    cfgData.con[1].conGroup = 0x80000000u;   // the console's: manual switching
    cfgData.con[1].flags = uint32_t(cfgData.con[1].flags) | 0x400000u;   // screen 3 takes part
    cfgData.con[0].frame = 150u;             // 1.5 s: the field cannot show it
    cfgData.con[1].frame = 99950u;           // above the limit: shown as 999
    show(&osdPAssignControl);
    EXPECT_EQ(option(4002)->value, 0x80000000u);
    EXPECT_EQ(list(4001)->selected, 0u);
    // Two rows of two: the boxes move.
    focus(4001);
    key(KEY_DOWN);
    EXPECT_EQ(list(4001)->selected, 1u);
    EXPECT_EQ(scrGetOutputOnID(&d, 3001)->column, 27);
    EXPECT_EQ(scrGetOutputOnID(&d, 3004)->column, 53);
    char text[8] = {};
    editGet(scrGetInputOnID(&d, 4034), text, sizeof(text));
    EXPECT_STREQ(text, "999");
    // Screen 3: 1500 typed is cut to 999 s; screen 1's time is not
    // touched.
    ASSERT_EQ(state(4034), OSD_ENABLED);
    focus(4034);
    key(KEY_END);
    for (int i = 0; i < 5; ++i) key(0x2A);
    for (int u : {0x1E, 0x22, 0x27, 0x27}) key(u);
    editGet(scrGetInputOnID(&d, 4034), text, sizeof(text));
    EXPECT_STREQ(text, "1500");
    // Meanwhile the switching task sees other CPUs on both links.
    cfgData.con[0].cpu = 11u;
    cfgData.con[1].cpu2 = 12u;
    press(4102);
    auto f = frames();
    ASSERT_EQ(f.size(), 2u);
    for (const auto& x : f) {
        EXPECT_EQ(x[2], 'J');
        EXPECT_EQ(u16(x, 3), 313u);
        EXPECT_EQ(u32(x, 9 + 80), 0x80000001u);   // the console's group word
    }
    EXPECT_EQ(u16(f[0], 5), 0u);
    EXPECT_EQ(u16(f[1], 5), 1u);
    EXPECT_EQ(u32(f[0], 9 + 24), 11u);
    EXPECT_EQ(u32(f[1], 9 + 28), 12u);
    EXPECT_EQ(u32(f[0], 9 + 88), 150u);    // not edited: stays
    EXPECT_EQ(u32(f[1], 9 + 88), 99900u);
    editGet(scrGetInputOnID(&d, 4034), text, sizeof(text));
    EXPECT_STREQ(text, "999");
    EXPECT_EQ(apply(), (std::vector<int>{BIN_ACK, BIN_ACK}));
    EXPECT_EQ(uint32_t(cfgData.con[1].frame), 99900u);
    EXPECT_EQ(uint32_t(cfgData.con[0].cpu), 11u);
    EXPECT_EQ(uint32_t(cfgData.con[0].conGroup), 0x80000001u);
}

TEST_F(MultiScreenTest, WithoutAConsolePortThereIsNoGroupAndOkaySendsNothing) {
    d.conPort = 0;
    show(&osdPAssignControl);
    settle();
    for (int column : {5, 29, 53, 77}) EXPECT_EQ(cells(19, column, 20), "screen not available") << column;
    for (int id : {4011, 4021, 4031, 4041, 4014}) EXPECT_EQ(state(id), OSD_DISABLED) << id;
    focus(4002);
    key(KEY_SPACE);
    press(4102);
    EXPECT_TRUE(frames().empty());
}

}  // namespace
