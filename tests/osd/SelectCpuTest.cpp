// The Select CPU page shown directly on the simulated video console (the
// console port, console link and local-CPU state of the display context set
// as a board with a console would have them): the five commands' allowed
// flags, frames, answers and messages over one fixture, the CPU tree with
// its offline CPUs, groups, marks and hints, and the extender lists.
#include <gtest/gtest.h>

#include <mqueue.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BIN.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "HID.h"
#include "KEY.h"
#include "MAIN.h"
#include "MSG.h"
#include "PLAT.h"
#include "TSK.h"
#include "LIST.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "OsdTestSupport.h"
#include "PAGE.h"
#include "SCR.h"
#include "SELECT.h"
#include "TREE.h"
#include "TestSupport.h"
#include "VIDEO.h"

namespace {

constexpr int KEY_BACKSPACE = 0x2A, KEY_SPACE = 0x2C;

struct Frame {
    char request;
    int user, own, cpu, con, mode;
    bool operator==(const Frame& o) const {
        return request == o.request && user == o.user && own == o.own && cpu == o.cpu && con == o.con &&
               mode == o.mode;
    }
};
std::ostream& operator<<(std::ostream& os, const Frame& f) {
    return os << "[" << f.request << " " << f.user << " " << f.own << " " << f.cpu << " " << f.con << " " << f.mode
              << "]";
}

int le16(const uint8_t* p) { return p[0] | p[1] << 8; }

// The frames in the OSD request block.
std::vector<Frame> queued() {
    std::vector<Frame> out;
    const uint8_t* p = rbOsd1Request.request.data;
    int n = rbOsd1Request.request.count, at = 0;
    while (at + 5 <= n) {
        int len = le16(p + at + 3);
        if (len < 5 || at + len > n) break;
        const uint8_t* f = p + at;
        if (f[2] == 'c' && len == 15) out.push_back({'c', le16(f + 5), le16(f + 7), le16(f + 9), le16(f + 11), le16(f + 13)});
        else if (f[2] == 'l' && len == 13) out.push_back({'l', 0, le16(f + 5), le16(f + 7), le16(f + 9), le16(f + 11)});
        at += len;
    }
    return out;
}

std::string videoText(int row, int column, int n) { return osdCells(row, column, n, '#'); }

void setName(uint8_t* field, const char* name) {
    memset(field, 0, CFG_NAME_LEN);
    snprintf(reinterpret_cast<char*>(field), CFG_NAME_LEN, "%s", name);
}

class SelectCpuTest : public OsdSelectFixture {
public:
    // The cases of a table run SetUp again: the display starts afresh.
    void prepare() override {
        d = ScrDisplay{};
        setName(cfgData.cpu[a - 1].name, "alpha");
        setName(cfgData.cpu[b - 1].name, "bravo");
        cfgData.cpu[a - 1].flags = uint32_t(cfgData.cpu[a - 1].flags) | CFG_CPU_ALLOW_PRIVATE;
        d.conPort = 9;
    }
    int id(int cpu) const { return static_cast<int>(uint32_t(cfgData.cpu[cpu - 1].id)); }
    void show(const OsdPage* page = &osdPSelectCpu) {
        ASSERT_EQ(scrShowPage(&d, page), 0);
        memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
    }
    OsdListState* tree() { return static_cast<OsdListState*>(scrGetItemListInputOnID(&d, 4001)); }
    int record(int i) { return static_cast<int>(treeRecord(treeEntries(tree())[i])); }
    std::vector<int> records() {
        std::vector<int> r;
        for (uint32_t i = 0; i < tree()->count; ++i) r.push_back(record(static_cast<int>(i)));
        return r;
    }
    // Enter on a button of the page, its index set first.
    int press(int button, int cpu) {
        scrSetIndexInputOnID(&d, button, cpu);
        OsdInputRow* r = scrGetInputOnID(&d, button);
        uint8_t cmd[4] = {4, 0, KEY_ENTER, 0};
        return r->handler(&d, r, OSD_EV_KEY, 1, cmd, 0);
    }
    int state(int button, int cpu) {
        scrSetIndexInputOnID(&d, button, cpu);
        return scrGetInputOnID(&d, button)->state;
    }
};

}  // namespace

// The five commands over one fixture: each case sets the state the command
// meets, then reads the button's state, presses it and reads the frames
// queued, the answer and the message.
TEST_F(SelectCpuTest, AllowedFlagsFramesAnswersAndMessagesOfTheFiveCommands) {
    using Setup = std::function<void(SelectCpuTest&)>;
    struct Case {
        const char* name;
        Setup setup;
        int button;
        int cpu;            // the button's index: 0 local CPU, -1 CPU a, -2 CPU b, else this CPU
        int state;
        std::vector<Frame> frames;   // the CON and CPU fields as record numbers, resolved below
        int answer;
        const char* message;
    };
    auto none = [](SelectCpuTest&) {};
    auto held = [](SelectCpuTest& t) { t.holds(t.x, t.a); };
    auto heldByY = [](SelectCpuTest& t) { t.holds(t.y, t.b); };
    auto noCon = [](SelectCpuTest& t) { t.d.conPort = 0; };
    auto secondLink = [](SelectCpuTest& t) { t.d.conLink = t.d.localCpu = 1; };
    auto forced = [](SelectCpuTest& t) {
        cfgData.cpu[t.a - 1].flags = uint32_t(cfgData.cpu[t.a - 1].flags) | CFG_CPU_FORCE_PRIVATE;
    };
    auto sharing = [](SelectCpuTest& t) {
        cfgData.sys.options = uint32_t(cfgData.sys.options) | CFG_OPT_VIDEO_SHARING;
        t.holds(t.x, t.a);
    };
    auto localOn = [](SelectCpuTest& t) { t.d.localCpu = 2; };
    const int A = -1, B = -2;
    const int VIDEO = 4101, FULL = 4102, PRIV = 4103, DISC = 4104, SCAN = 4105;
    // Frames: {request, -, -, cpu (A/B/record), con (1 x, 2 y, 0 none), mode}.
    const Case cases[] = {
        {"local entry: video only off", none, VIDEO, 0, 0, {}, 1, "CPU locked ..."},
        {"local entry: private off", none, PRIV, 0, 0, {}, 1, "CPU locked ..."},
        {"local entry: disconnect off", none, DISC, 0, 0, {}, 1, ""},
        {"local entry: full access, sharing off", none, FULL, 0, 1, {}, 8, "Connecting local CPU ..."},
        {"local entry: full access, sharing on", sharing, FULL, 0, 1, {{'c', 0, 0, A, 0, 3}}, 8,
         "Connecting local CPU ..."},
        {"local entry: disconnect in the local state", localOn, DISC, 0, 1, {}, 1, "Disconnecting local CPU ..."},
        {"no CON: video only", noCon, VIDEO, A, 0, {}, 1, "CPU locked ..."},
        {"no CON: full access", noCon, FULL, A, 0, {}, 1, "CPU locked ..."},
        {"no CON: private", noCon, PRIV, A, 0, {}, 1, "CPU locked ..."},
        {"no CON: disconnect", noCon, DISC, A, 0, {}, 1, ""},
        {"free CPU: full access", none, FULL, A, 1, {{'c', 0, 0, A, 1, 0}}, 8, "Connecting ..."},
        {"free CPU: video only", none, VIDEO, A, 1, {{'c', 0, 0, A, 1, 1}}, 8, "Connecting video only ..."},
        {"free CPU: private", none, PRIV, A, 1, {{'c', 0, 0, A, 1, 2}}, 8, "Connecting in private mode ..."},
        {"private not allowed on the CPU", none, PRIV, B, 0, {}, 1, "CPU locked ..."},
        {"free CPU: disconnect off", none, DISC, A, 0, {}, 1, ""},
        {"held CPU: video only takes keyboard and mouse away", held, VIDEO, A, 1,
         {{'c', 0, 0, A, 1, 1}, {'c', 0, 0, A, 0, 3}}, 8, "Connecting video only ..."},
        {"held CPU: full access closes without a frame", held, FULL, A, 1, {}, 8, ""},
        {"held CPU: disconnect", held, DISC, A, 1, {{'c', 0, 0, 0, 1, 0}}, 1, "Disconnecting ..."},
        {"CPU held by another: disconnect off", heldByY, DISC, B, 0, {}, 1, ""},
        {"forced private: video only off", forced, VIDEO, A, 0, {}, 1, "CPU locked ..."},
        {"forced private: full access is private", forced, FULL, A, 1, {{'c', 0, 0, A, 1, 2}}, 8, "Connecting ..."},
        {"second link: full access", secondLink, FULL, A, 1, {{'c', 0, 0, A, 1, 0x10}}, 8, "Connecting ..."},
        {"second link: video only", secondLink, VIDEO, A, 1, {{'c', 0, 0, A, 1, 0x11}}, 8,
         "Connecting video only ..."},
        {"CPU scanner without the scan right", none, SCAN, 0, 0, {}, 1, "CPU scanner locked ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.setup(*this);
        show();
        scrClearMessage(&d);
        int cpu = c.cpu == A ? a : c.cpu == B ? b : c.cpu;
        EXPECT_EQ(state(c.button, cpu), c.state);
        EXPECT_EQ(press(c.button, cpu), c.answer);
        std::vector<Frame> want;
        for (Frame f : c.frames) {
            f.user = power;
            f.own = conId(x);
            f.cpu = f.cpu == A ? id(a) : f.cpu == B ? id(b) : f.cpu;
            f.con = f.con == 1 ? conId(x) : f.con == 2 ? conId(y) : 0;
            want.push_back(f);
        }
        if (d.conPort == 0)
            for (Frame& f : want) f.own = 0;
        EXPECT_EQ(queued(), want);
        EXPECT_STREQ(d.msgText, c.message);
    }
}

// The tree: offline CPUs only after F8, a group's members only after keypad
// plus (and gone again after keypad minus, typed by character in the
// layout), the CPU the console holds marked and selected, a group entry
// switching to its first free member, and the buttons' hints only when a
// button takes the focus.
TEST_F(SelectCpuTest, TreeOfflineGroupsMarksAndHints) {
    int offline = cfgFxCpu(&cfgData, {0});
    int group = cfgFxCpu(&cfgData, {}, CFG_CPU_GROUP);
    int busy = cfgFxCpu(&cfgData, {3}), free = cfgFxCpu(&cfgData, {4});
    setName(cfgData.cpu[offline - 1].name, "charlie");
    setName(cfgData.cpu[group - 1].name, "delta");
    setName(cfgData.cpu[busy - 1].name, "echo");
    setName(cfgData.cpu[free - 1].name, "foxtrot");
    for (int m : {busy, free}) cfgData.cpu[m - 1].groupCpu = static_cast<uint32_t>(group);
    holds(y, busy);
    holds(x, b);
    show();
    EXPECT_EQ(records(), (std::vector<int>{a, b, group}));
    EXPECT_EQ(record(static_cast<int>(tree()->selected)), b);
    EXPECT_NE(treeEntries(tree())[tree()->selected] & TREE_MARKED, 0u);
    EXPECT_STREQ(d.msgText, "Select a CPU device ...");
    ASSERT_TRUE(simVideoSettle(5000));
    EXPECT_EQ(videoText(7, 3, 24), " alpha                  ");
    EXPECT_EQ(videoText(8, 3, 24), " bravo                  ");
    char want[40];
    snprintf(want, sizeof(want), "%05i bravo           ", id(b));
    EXPECT_EQ(videoText(6, 66, 22), want);   // CPU device
    snprintf(want, sizeof(want), "%05i %-16s", conId(x), reinterpret_cast<const char*>(cfgData.con[x - 1].name));
    EXPECT_EQ(videoText(11, 66, 22), want);   // CON connected

    key(KEY_F1 + 7);   // F8: offline CPUs too
    EXPECT_EQ(records(), (std::vector<int>{a, b, offline, group}));
    key(KEY_F1 + 7);
    EXPECT_EQ(records(), (std::vector<int>{a, b, group}));

    key(KEY_DOWN);
    EXPECT_EQ(record(static_cast<int>(tree()->selected)), group);
    EXPECT_EQ(std::string(d.msgText).find("Connect"), std::string::npos) << "a button's hint on a redraw";
    key(0x57);   // keypad plus: the member another console holds stays out
    EXPECT_EQ(records(), (std::vector<int>{a, b, group, free}));
    EXPECT_EQ(treeDepth(treeEntries(tree())[3]), 1u);
    key(0x57);   // expanded already
    EXPECT_EQ(tree()->count, 4u);
    key(KEY_DOWN);
    key(0x57);   // a member expands nothing
    EXPECT_EQ(tree()->count, 4u);
    key(KEY_UP);
    key(0x38);   // '-' of the German layout
    EXPECT_EQ(records(), (std::vector<int>{a, b, group}));

    memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
    EXPECT_EQ(key(KEY_ENTER), OSD_KEY_CLOSE);   // the group switches to its free member
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0].cpu, id(free));
    EXPECT_EQ(queued()[0].con, conId(x));

    show();
    key(KEY_TAB);
    ASSERT_NE(d.inFocus, nullptr);
    EXPECT_EQ(d.inFocus->id, 4101) << "the first enabled button after the tree";
    EXPECT_STREQ(d.msgText, "Connect video only ...");
}

// Keypad minus by character under the US layout, and Backspace and Space
// on the tree run Disconnect and Video only.
TEST_F(SelectCpuTest, TreeKeysUnderTheUsLayout) {
    cfgData.sys.keyMouse[0] = 0;   // English US
    int group = cfgFxCpu(&cfgData, {}, CFG_CPU_GROUP), m = cfgFxCpu(&cfgData, {3});
    setName(cfgData.cpu[group - 1].name, "delta");
    cfgData.cpu[m - 1].groupCpu = static_cast<uint32_t>(group);
    holds(x, a);
    show();
    EXPECT_EQ(record(static_cast<int>(tree()->selected)), a);
    EXPECT_EQ(key(KEY_BACKSPACE), OSD_KEY_USED);
    EXPECT_EQ(queued(), (std::vector<Frame>{{'c', power, conId(x), 0, conId(x), 0}}));
    EXPECT_EQ(treeEntries(tree())[tree()->selected] & TREE_MARKED, 0u) << "the mark stays after a disconnect";
    memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
    EXPECT_EQ(key(KEY_SPACE), OSD_KEY_CLOSE);
    EXPECT_EQ(queued(), (std::vector<Frame>{{'c', power, conId(x), id(a), conId(x), 1}, {'c', power, conId(x), id(a), 0, 3}}));
    EXPECT_EQ(d.page, nullptr);
    show();
    key(KEY_DOWN);
    key(KEY_DOWN);
    key(0x57);
    EXPECT_EQ(records(), (std::vector<int>{a, b, group, m}));
    key(0x38);   // '/' of the US layout
    EXPECT_EQ(tree()->count, 4u);
    key(0x2D);   // '-' of the US layout
    EXPECT_EQ(records(), (std::vector<int>{a, b, group}));
}

// The extender lists: slot 3 of the console to slot 2 of a virtual CPU
// sends the virtual CPU's ID and checks the slot of the real CPU it stands
// for; a missing slot or CPU sends nothing.
TEST_F(SelectCpuTest, ExtenderListsConnectAVirtualCpuThroughItsRealCpu) {
    for (int port : {11, 12}) cfgFxConAddExt(&cfgData, x, cfgFxExt(&cfgData, CFG_FX_CON_TYPE, port));
    cfgFxCpuAddExt(&cfgData, b, cfgFxExt(&cfgData, CFG_FX_CPU_TYPE, 3));
    int v = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
    cfgData.cpu[v - 1].realCpu = static_cast<uint32_t>(b);
    show();
    EXPECT_EQ(inConnectConCpuExt(&d, x, 3, v, 2), 1);
    EXPECT_EQ(queued(), (std::vector<Frame>{{'l', 0, id(v), 2, conId(x), 3}}));
    EXPECT_STREQ(d.msgText, ("Connecting CON=" + std::to_string(conId(x)) + ":3 CPU=" + std::to_string(id(v)) + ":2").c_str());
    EXPECT_EQ(logCount("inConnectConCpuExt(): Connecting CON="), 1);
    memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
    const struct {
        int con, conSlot, cpu, cpuSlot;
    } bad[] = {{x, 4, v, 2}, {x, 3, v, 3}, {x, 0, v, 1}, {x, 3, 0, 1}, {0, 1, v, 1}, {x, 3, a, 2}};
    for (const auto& c : bad) {
        scrClearMessage(&d);
        EXPECT_EQ(inConnectConCpuExt(&d, c.con, c.conSlot, c.cpu, c.cpuSlot), 0);
        EXPECT_STREQ(d.msgText, "Connect failed! Invalid Parameter ...");
    }
    EXPECT_EQ(inDisconnectConCpuExt(&d, x, 9, v), 0);
    EXPECT_STREQ(d.msgText, "Disconnect failed! Invalid Parameter ...");
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(inDisconnectConCpuExt(&d, x, 2, v), 1);
    EXPECT_EQ(queued(), (std::vector<Frame>{{'l', 0, 0, 0, conId(x), 2}}));

    // Through the page: F7 to the lists, Down twice on the CON list, Enter.
    show();
    memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
    key(KEY_F1 + 6);
    ASSERT_EQ(d.inFocus->id, 4010);
    key(KEY_DOWN);
    EXPECT_EQ(key(KEY_ENTER), 1);
    std::vector<Frame> f = queued();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].con, conId(x));
    EXPECT_EQ(f[0].mode, 2);   // the CON slot
    EXPECT_EQ(f[0].own, id(a));
    EXPECT_EQ(f[0].cpu, 1);    // the CPU slot
}

// ---------------------------------------------------------------------------
// The OSD task on the simulated video console with the keystroke injector:
// " Extended Switch " from the main menu, the CON, then the CPU tree, whose
// group is expanded and collapsed by the characters '+' and '-' typed in
// the configured layout (German, then US).
// ---------------------------------------------------------------------------
namespace {

class SelectTyped : public ::testing::Test {
public:
    TempRoot root;
    std::string queue;
    int group = 0, member = 0;

    void SetUp() override {
        osdTestScreenSetUp();
        cfgData.grid.own.ports = 48;
        cfgData.grid.own.firstPort = 1;
        cfgData.grid.own.lastPort = 48;
        cfgData.grid.own.firstModul = 1;
        cfgData.grid.own.lastModul = 6;
        setName(cfgData.cpu[cfgFxCpu(&cfgData, {1}) - 1].name, "alpha");
        group = cfgFxCpu(&cfgData, {}, CFG_CPU_GROUP);
        setName(cfgData.cpu[group - 1].name, "delta");
        member = cfgFxCpu(&cfgData, {3});
        cfgData.cpu[member - 1].groupCpu = static_cast<uint32_t>(group);
        cfgFxCon(&cfgData, {9});
        queue = osdTaskPrepare("/zemrcpu_seltyped_");
        osdTaskStart();
    }
    void TearDown() override { osdTaskStop(queue); }
    static void in(const std::string& line) { EXPECT_EQ(osdInject(line), "ok\n") << line; }
    static int count() {
        auto* t = static_cast<OsdListState*>(scrGetItemListInputOnID(&scrDisplay, 4001));
        return t != nullptr ? static_cast<int>(t->count) : -1;
    }
};

}  // namespace

TEST_F(SelectTyped, GroupsOpenAndCloseByTheCharactersOfTheLayout) {
    osdOpenByHotkey();
    ASSERT_TRUE(waitUntil([] { return scrDisplay.page == &osdPMenu; }, 5000));
    scrDisplay.user = 1;   // the administrator (the OSD task waits on its queue)
    in("key enter");       // " Extended Switch "
    ASSERT_EQ(scrDisplay.page, &osdPSelectCon);
    in("key enter");       // the one CON
    ASSERT_EQ(scrDisplay.page, &osdPSelectCpuEx);
    EXPECT_EQ(count(), 2);
    in("key down");        // the group
    auto* t = static_cast<OsdListState*>(scrGetItemListInputOnID(&scrDisplay, 4001));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(static_cast<int>(treeRecord(treeEntries(t)[t->selected])), group);
    in("type +");          // German: a key of its own
    EXPECT_EQ(count(), 3);
    in("type -");
    EXPECT_EQ(count(), 2);
    cfgData.sys.keyMouse[0] = 0;   // English US
    in("key kp-plus");
    EXPECT_EQ(count(), 3);
    in("type /");          // the German '-' key
    EXPECT_EQ(count(), 3);
    in("type -");
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(scrDisplay.page, &osdPSelectCpuEx);
}
