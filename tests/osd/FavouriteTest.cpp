// The favourite pages driven directly: adding, removing and moving CPUs,
// the limit of 32 and what Okay sends (the live record with only the
// favourites of the page), run through the switching task.
#include "AssignPageFixture.h"

#include "CFGFKEY.h"

namespace {

constexpr int KEY_A = 0x04, KEY_R = 0x15, PAD_MINUS = 0x56, PAD_PLUS = 0x57;

class FavouriteTest : public AssignPageFixture {
protected:
    void SetUp() override {
        AssignPageFixture::SetUp();
        char name[16];
        for (int i = 1; i <= 4; ++i) {
            snprintf(name, sizeof(name), "Cpu%i", i);
            addCpu(i, 1000 + static_cast<uint32_t>(i), name);
        }
    }
    std::vector<int> favourites() {
        std::vector<int> out;
        for (int i = 0; i < 32; ++i) out.push_back(static_cast<int>(cfgGetUserFCpu(&cfgEdit.user[0], i)));
        return out;
    }
};

TEST_F(FavouriteTest, KeysAddRemoveAndMoveFavouritesAndStopAtTheEnds) {
    cfgSetUserFCpu(&cfgData.user[0], 0, 2);
    show(&osdPAssignUserFCpu);
    EXPECT_EQ(entries(4001), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(entries(4002)[0], 2);
    // a adds the selected CPU (1) at the first empty position (1).
    key(KEY_A);
    EXPECT_EQ(entries(4001), (std::vector<int>{3, 4}));
    EXPECT_EQ(favourites()[1], 1);
    EXPECT_EQ(list(4002)->selected, 1u);
    EXPECT_NE(scrFlags(&d).load() & SCR_EDITED, 0u);
    // + moves position 2 up; + on position 1 and on an empty one do nothing.
    focus(4002);
    key(PAD_PLUS);
    EXPECT_EQ(favourites()[0], 1);
    EXPECT_EQ(favourites()[1], 2);
    EXPECT_EQ(list(4002)->selected, 0u);
    key(PAD_PLUS);
    EXPECT_EQ(favourites()[0], 1);
    scrSetItemInputOnID(&d, 4002, 5);
    key(PAD_PLUS);
    key(PAD_MINUS);
    EXPECT_EQ(favourites()[4], 0);
    EXPECT_EQ(favourites()[5], 0);
    // - on position 32 does nothing.
    cfgSetUserFCpu(&cfgEdit.user[0], 31, 4);
    lstEntries(list(4002))[31] = 4;
    scrSetItemInputOnID(&d, 4002, 31);
    key(PAD_MINUS);
    EXPECT_EQ(favourites()[31], 4);
    EXPECT_EQ(list(4002)->selected, 31u);
    // r removes: the CPU goes to the end of the free list, selected.
    scrSetItemInputOnID(&d, 4002, 0);
    key(KEY_R);
    EXPECT_EQ(favourites()[0], 0);
    EXPECT_EQ(entries(4001), (std::vector<int>{3, 4, 1}));
    EXPECT_EQ(list(4001)->selected, 2u);
    EXPECT_EQ(d.inFocus, scrGetInputOnID(&d, 4002));
    settle();
    EXPECT_EQ(cells(9, 34, 9), " 01      ");
    EXPECT_EQ(cells(10, 34, 15), " 02 01002 Cpu2 ");
}

TEST_F(FavouriteTest, AThirtyThirdFavouriteIsRefused) {
    char name[16];
    for (int i = 5; i <= 33; ++i) {
        snprintf(name, sizeof(name), "Cpu%02i", i);
        addCpu(i, 1000 + static_cast<uint32_t>(i), name);
    }
    for (int i = 0; i < 32; ++i) cfgSetUserFCpu(&cfgData.user[0], i, static_cast<uint32_t>(i + 1));
    show(&osdPAssignUserFCpu);
    ASSERT_EQ(entries(4001), (std::vector<int>{33}));
    key(KEY_A);
    EXPECT_EQ(entries(4001), (std::vector<int>{33}));
    EXPECT_EQ(scrFlags(&d).load() & SCR_EDITED, 0u);
    press(4102);
    EXPECT_TRUE(frames().empty());
}

TEST_F(FavouriteTest, OkaySendsTheLiveRecordWithTheFavouritesOfThePage) {
    show(&osdPAssignUserFCpu);
    key(KEY_A);   // CPU 1 to position 1
    // Meanwhile a switch of this user writes its last CPU and the API its
    // priority.
    cfgData.user[0].lastCpu = 4u;
    cfgData.user[0].priority = 9u;
    press(4102);
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][2], 'N');
    EXPECT_EQ(u16(f[0], 3), 317u);
    EXPECT_EQ(u16(f[0], 5), 0u);
    EXPECT_EQ(u16(f[0], 7), 1u);
    CfgUserRecord want;
    memcpy(static_cast<void*>(&want), &cfgData.user[0], sizeof(want));
    cfgSetUserFCpu(&want, 0, 1);
    EXPECT_EQ(memcmp(f[0].data() + 9, &want, sizeof(want)), 0);
    EXPECT_EQ(scrFlags(&d).load() & SCR_EDITED, 0u);
    EXPECT_EQ(apply(), (std::vector<int>{BIN_ACK}));
    EXPECT_EQ(cfgGetUserFCpu(&cfgData.user[0], 0), 1u);
    EXPECT_EQ(uint32_t(cfgData.user[0].lastCpu), 4u);
    EXPECT_EQ(uint32_t(cfgData.user[0].priority), 9u);
    // Okay without a change sends nothing.
    press(4102);
    EXPECT_TRUE(frames().empty());
}

TEST_F(FavouriteTest, TheConPageEditsTheConsolesConAndSendsNothingWithoutOne) {
    addCon(2, 3002, "Desk");
    plug(2, 9, 1);
    cfgData.con[1].cpu = 3u;
    show(&osdPAssignConFCpu);
    EXPECT_TRUE(entries(4002).empty());   // no console port: no owner
    key(KEY_A);
    press(4102);
    EXPECT_TRUE(frames().empty());
    d.conPort = 9;
    show(&osdPAssignConFCpu);
    EXPECT_EQ(entries(4002).size(), 32u);
    key(KEY_A);
    cfgData.con[1].cpu = 4u;   // the CPU seen on the link changed meanwhile
    press(4102);
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][2], 'J');
    EXPECT_EQ(u16(f[0], 3), 313u);
    EXPECT_EQ(u16(f[0], 5), 1u);
    EXPECT_EQ(u32(f[0], 9 + 24), 4u);
    EXPECT_EQ(u32(f[0], 9 + 240) & 0xFFFF, 1u);
}

}  // namespace
