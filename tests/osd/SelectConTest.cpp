// The extended switch: the CON list and the CPU tree of the CON picked
// there, shown on the simulated video console and driven by keys, with the
// rights of the user; and the firmware binary driven through the menus with
// the keystroke injector, its switch carried out by the switching task on
// the simulated chassis.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <mqueue.h>
#include <string>
#include <vector>

#include "BIN.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "KEY.h"
#include "LIST.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "OsdTestSupport.h"
#include "PAGE.h"
#include "SCR.h"
#include "SELECT.h"
#include "TestSupport.h"
#include "net/LanPeer.h"   // lanFreePortOffset

#include <unistd.h>

namespace {

constexpr int KEY_BACKSPACE = 0x2A;

int le16(const uint8_t* p) { return p[0] | p[1] << 8; }

// The '[ c' frames in the OSD request block as {user, own CON, CPU, CON, mode}.
std::vector<std::vector<int>> queued() {
    std::vector<std::vector<int>> out;
    const uint8_t* p = rbOsd1Request.request.data;
    for (int at = 0; at + 15 <= rbOsd1Request.request.count; at += le16(p + at + 3)) {
        if (le16(p + at + 3) < 5) break;
        if (p[at + 2] == 'c') out.push_back({le16(p + at + 5), le16(p + at + 7), le16(p + at + 9), le16(p + at + 11),
                                             le16(p + at + 13)});
    }
    return out;
}

class SelectConTest : public OsdSelectFixture {
public:
    void prepare() override {
        for (int c : {a, b}) cfgData.cpu[c - 1].flags = uint32_t(cfgData.cpu[c - 1].flags) | CFG_CPU_ALLOW_PRIVATE;
    }
    int cpuId(int c) const { return static_cast<int>(uint32_t(cfgData.cpu[c - 1].id)); }
    // Shows the CON list with the CON selected.
    void pick(int con) {
        ASSERT_EQ(scrShowPage(&d, &osdPSelectCon), 0);
        auto* l = static_cast<OsdListState*>(scrGetItemListInputOnID(&d, 4001));
        ASSERT_NE(l, nullptr);
        for (uint32_t i = 0; i < l->count; ++i)
            if ((lstEntries(l)[i] & LST_RECORD) == con) scrSetItemInputOnID(&d, 4001, static_cast<int>(i));
        memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
    }
};

}  // namespace

// A CON whose CPU it holds in private mode: a user with right 0x10 only
// finds Switch disabled and Enter does nothing; with right 0x20 Enter opens
// the CPU tree for it. Private access on that tree follows the same rights,
// and its commands keep the OSD open.
TEST_F(SelectConTest, RightsOfTheExtendedSwitch) {
    holds(y, b);
    cfgData.cpu[b - 1].flags = uint32_t(cfgData.cpu[b - 1].flags) | CFG_CPU_PRIVATE;
    d.user = plain;
    pick(y);
    EXPECT_EQ(scrGetInputOnID(&d, 4101)->state, OSD_DISABLED);
    key(KEY_ENTER);
    EXPECT_EQ(d.page, &osdPSelectCon);
    EXPECT_EQ(d.extCon, 0);
    d.user = power;
    pick(y);
    EXPECT_NE(scrGetInputOnID(&d, 4101)->state, OSD_DISABLED);
    key(KEY_ENTER);
    EXPECT_EQ(d.page, &osdPSelectCpuEx);
    EXPECT_EQ(d.extCon, y);

    for (int user : {plain, power}) {
        SCOPED_TRACE(user == plain ? "right 0x10" : "right 0x20");
        d.user = user;
        d.extCon = x;
        ASSERT_EQ(scrShowPage(&d, &osdPSelectCpuEx), 0);
        memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
        scrSetIndexInputOnID(&d, 4103, a);
        EXPECT_EQ(scrGetInputOnID(&d, 4103)->state, user == plain ? OSD_DISABLED : OSD_ENABLED);
        OsdInputRow* r = scrGetInputOnID(&d, 4103);
        uint8_t cmd[4] = {4, 0, KEY_ENTER, 0};
        EXPECT_EQ(r->handler(&d, r, OSD_EV_KEY, 1, cmd, 0), OSD_KEY_USED);
        if (user == plain) {
            EXPECT_TRUE(queued().empty());
            EXPECT_STREQ(d.msgText, "CPU locked ...");
        } else {
            EXPECT_EQ(queued(), (std::vector<std::vector<int>>{{power, 0, cpuId(a), conId(x), 2}}));
        }
        // Full access on the tree: one frame for the picked CON, the page stays.
        memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
        scrSetItemInputOnID(&d, 4001, 0);
        EXPECT_EQ(key(KEY_ENTER), OSD_KEY_USED);
        EXPECT_EQ(d.page, &osdPSelectCpuEx);
        ASSERT_EQ(queued().size(), 1u);
        EXPECT_EQ(queued()[0][3], conId(x));
    }
    // ESC back to the CON list: rebuilt, entry 0 selected, no CON picked.
    key(KEY_ESC);
    EXPECT_EQ(d.page, &osdPSelectCon);
    EXPECT_EQ(d.extCon, 0);
    EXPECT_EQ(scrGetItemInputOnID(&d, 4001), 0);
}

// Disconnect on the CON list: a CON that only views its CPU sends mode 1,
// the holder mode 0; a CON that sees nothing cannot disconnect; Enter on an
// empty list does nothing.
TEST_F(SelectConTest, DisconnectOnTheConListAndAnEmptyList) {
    holds(y, a);
    cfgData.con[x - 1].cpu = static_cast<uint32_t>(a);   // x views a
    pick(x);
    EXPECT_EQ(key(KEY_BACKSPACE), OSD_KEY_USED);
    EXPECT_EQ(queued(), (std::vector<std::vector<int>>{{power, 0, 0, conId(x), 1}}));
    EXPECT_STREQ(d.msgText, "Disconnecting video ...");
    pick(y);
    key(KEY_BACKSPACE);
    EXPECT_EQ(queued(), (std::vector<std::vector<int>>{{power, 0, 0, conId(y), 0}}));
    EXPECT_STREQ(d.msgText, "Disconnecting ...");
    cfgData.con[x - 1].cpu = 0;
    pick(x);
    EXPECT_EQ(scrGetInputOnID(&d, 4102)->state, OSD_DISABLED);
    key(KEY_BACKSPACE);
    EXPECT_TRUE(queued().empty());

    for (int k = 1; k <= CFG_CON_MAX; ++k) cfgData.con[k - 1].flags = 0;
    ASSERT_EQ(scrShowPage(&d, &osdPSelectCon), 0);
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4001), 0);
    key(KEY_ENTER);
    EXPECT_EQ(d.page, &osdPSelectCon);
    EXPECT_EQ(d.extCon, 0);
}

// Tried as a new user would, on the firmware binary through its control
// socket: log in as the administrator on " Extended Switch ", pick CON
// 3001, Enter, pick CPU 1001, Enter. One '[ c' frame (the user, own CON 0,
// CPU 1001, CON 3001, mode 0) is carried out by the switching task: the
// crosspoints are joined both ways, the OSD stays on the CPU tree and the
// CON data show the CPU.
TEST(SelectFirmware, ExtendedSwitchTriedAsANewUser) {
    TempRoot root(false);
    std::string password = osdFactoryPassword();
    FirmwareProcess fw;
    std::string queue = "/zemrcpu_selfw_" + std::to_string(getpid());
    std::string chassis = osdFwChassis();
    int offset = lanFreePortOffset();
    ASSERT_TRUE(fw.start(root.dir, chassis, 10.0, {"--hid-queue", queue, "--port-offset", std::to_string(offset)}));
    ASSERT_TRUE(osdFwReady(fw));
    auto shows = [&](const std::string& text) { return osdFwShows(fw, text); };
    ASSERT_TRUE(osdFwHotkey(fw));
    EXPECT_EQ(fw.control("key o"), "ok\n");
    ASSERT_TRUE(shows("Extended Switch")) << fw.control("screen");
    EXPECT_EQ(fw.control("key enter"), "ok\n");
    ASSERT_TRUE(shows("Password")) << fw.control("screen");
    EXPECT_EQ(fw.control("type admin\nkey tab\ntype " + password + "\nkey enter"), "ok\nok\nok\nok\n");
    ASSERT_TRUE(shows("CON Devices")) << fw.control("screen");
    ASSERT_TRUE(shows("    03001 ")) << fw.control("screen");   // the first entry, selected
    EXPECT_EQ(fw.control("key enter"), "ok\n");
    ASSERT_TRUE(shows("CPU Devices")) << fw.control("screen");
    ASSERT_TRUE(shows("    CPU_")) << fw.control("screen");
    size_t before = fw.output().size();
    EXPECT_EQ(fw.control("key enter"), "ok\n");
    EXPECT_TRUE(waitUntil([&] {
        std::string st = fw.control("state");
        return st.find("output 9 <- input 1\n") != std::string::npos &&
               st.find("output 1 <- input 9\n") != std::string::npos;
    }, 10000)) << fw.control("state");
    EXPECT_TRUE(fw.waitFor("swHandleSetCpuCon(): CPU=1001 CON=3001 MODE=00", 5000)) << fw.output();

    std::string log = fw.output().substr(before);
    size_t first = log.find("swBinSetCpuConInt(): CPU=1001 CON=3001 Mode=00");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("swBinSetCpuConInt()", first + 1), std::string::npos) << "more than one frame: " << log;
    // The page stays, its CON data show the CPU after the refresh.
    EXPECT_TRUE(shows("Connecting ...")) << fw.control("screen");
    EXPECT_TRUE(shows("                                01001 CPU_090000001               03001 CON_090000009"))
        << fw.control("screen");
    EXPECT_NE(fw.control("screen").find("CPU Devices"), std::string::npos);
    fw.signal(SIGTERM);
    EXPECT_TRUE(fw.waitExit(20000));
    mq_unlink(queue.c_str());
}
