// The favourite pages driven directly: adding, removing and moving CPUs,
// the limit of 32 and what Okay sends (the live record with only the
// favourites of the page), run through the switching task.
#include "AssignPageFixture.h"

#include <csignal>
#include <mqueue.h>
#include <pthread.h>
#include <unistd.h>

#include "CFGFKEY.h"
#include "HID.h"
#include "MAIN.h"
#include "MSG.h"
#include "PLAT.h"
#include "TSK.h"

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

// ---------------------------------------------------------------------------
// As a user does it: the OSD task, the hotkey and the keystroke injector, the
// letter keys typed under the factory German layout and the US layout.
// ---------------------------------------------------------------------------
class FavouriteTyped : public ::testing::Test {
protected:
    TempRoot root;
    std::string queue;
    std::string password;
    void SetUp() override {
        osdTestScreenSetUp();
        queue = osdTaskPrepare("/zemrcpu_favtyped_");
        password = reinterpret_cast<const char*>(cfgData.user[0].password);
        memset(static_cast<void*>(cfgData.cpu), 0, sizeof(cfgData.cpu));
        memset(cfgData.user[0].favourites, 0, sizeof(cfgData.user[0].favourites));
        for (int i = 1; i <= 2; ++i) {
            CfgCpuRecord& c = cfgData.cpu[i - 1];
            snprintf(reinterpret_cast<char*>(c.name), CFG_NAME_LEN, "Typed%i", i);
            c.flags = CFG_FLAG_USED;
            c.id = 1000u + static_cast<uint32_t>(i);
            c.extCount = 1u;
        }
    }
    void start() {
        osdTaskStart();
    }
    void TearDown() override { osdTaskStop(queue); }
    static void in(const std::string& line) { EXPECT_EQ(osdInject(line), "ok\n") << line; }
    void run(uint32_t layout);
    static std::string screen() {
        std::string s;
        char text[SIM_VIDEO_COLUMNS * 4 + 1];
        for (int r = 0; r < SIM_VIDEO_ROWS; ++r)
            if (simVideoRow(r, text, sizeof(text)) >= 0) s += std::string(text) + "\n";
        return s;
    }
};

// Log in on the way, a adds the selected CPU, r (on the favourite list)
// takes it back.
void FavouriteTyped::run(uint32_t layout) {
    cfgData.sys.keyMouse[0] = layout;
    start();
    osdOpenByHotkey();
    ASSERT_TRUE(waitUntil([] { return scrDisplay.page == &osdPMenu; }, 5000)) << screen();
    in("key down");
    in("key down");
    in("key enter");
    ASSERT_EQ(scrDisplay.page, &osdPAssign) << screen();
    in("key enter");   // " User Favorites ": the login first
    ASSERT_EQ(scrDisplay.page, &osdPLogin) << screen();
    in("type admin");
    in("key tab");
    in("type " + password);
    in("key enter");
    ASSERT_EQ(scrDisplay.page, &osdPAssignUserFCpu) << screen();
    in("type a");
    EXPECT_EQ(cfgGetUserFCpu(&cfgEdit.user[0], 0), 1u);
    EXPECT_NE(screen().find(" 01 01001 Typed1"), std::string::npos) << screen();
    in("key tab");
    ASSERT_EQ(scrDisplay.inFocus, scrGetInputOnID(&scrDisplay, 4002));
    in("type r");
    EXPECT_EQ(cfgGetUserFCpu(&cfgEdit.user[0], 0), 0u);
    EXPECT_EQ(screen().find(" 01 01001 Typed1"), std::string::npos) << screen();
}

TEST_F(FavouriteTyped, UnderTheGermanLayout) { run(1u); }
TEST_F(FavouriteTyped, UnderTheUSLayout) { run(0u); }

// The firmware binary: the favourite added on the user page is stored by
// the switching task and shown again when the page is opened anew.
TEST(FavouriteFirmware, AFavouriteTypedOnTheUserPageIsStoredByTheSwitchingTask) {
    cfgInit(&cfgData);   // the factory administrator, as the binary has it
    std::string password(reinterpret_cast<const char*>(cfgData.user[0].password));
    TempRoot root(false);
    FirmwareProcess fw;
    std::string chassis = osdFwChassis();
    ASSERT_TRUE(fw.start(root.dir, chassis, 1.0, {"--hid-queue", "/zemrcpu_favfw_" + std::to_string(getpid())}));
    ASSERT_TRUE(osdFwReady(fw, "usb 1 keyboard claimed"));
    auto shows = [&](const std::string& text) { return osdFwShows(fw, text); };
    ASSERT_TRUE(osdFwHotkey(fw));
    fw.control("key o");
    ASSERT_TRUE(shows("Menu")) << fw.control("screen");
    fw.control("key down\nkey down\nkey enter");   // " Assignments "
    ASSERT_TRUE(shows("User Favorites")) << fw.control("screen");
    fw.control("key enter");
    ASSERT_TRUE(shows("Password")) << fw.control("screen");
    fw.control("type admin\nkey tab\ntype " + password + "\nkey enter");
    ASSERT_TRUE(shows("Favorites/CPU Data")) << fw.control("screen");
    ASSERT_EQ(fw.control("screen").find(" 01 0"), std::string::npos) << fw.control("screen");
    fw.control("type a");
    ASSERT_TRUE(shows(" 01 0")) << fw.control("screen");
    fw.control("key enter");   // from the list to Okay
    ASSERT_TRUE(shows("Updating configuration...")) << fw.control("screen");
    fw.control("key tab\nkey esc");   // back in a field, Esc leaves the page
    ASSERT_TRUE(waitUntil([&] { return fw.control("screen").find("Favorites/CPU Data") == std::string::npos; }, 10000))
        << fw.control("screen");
    fw.control("key enter");
    ASSERT_TRUE(shows("Favorites/CPU Data")) << fw.control("screen");
    EXPECT_TRUE(shows(" 01 0")) << fw.control("screen");
    fw.signal(SIGTERM);
    EXPECT_TRUE(fw.waitExit(20000));
    mq_unlink(("/zemrcpu_favfw_" + std::to_string(getpid())).c_str());
}

}  // namespace
