// The CON editor page through the page engine and the key handling on the
// simulated video console: the list and the detail rows, New R. and New V.
// with the "Enable new CON" setting, the access lists moved by letter keys,
// the limits of the number rows, Okay sending the live record with only the
// changed rows applied, Delete, the duplicate and taken-meanwhile checks.
// The frames are then run through the switching task's request table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OsdTestSupport.h"
#include "ACCESS.h"
#include "BIN.h"
#include "CFG.h"
#include "EDITCON.h"
#include "KEY.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "PAGE.h"
#include "SWITCH.h"
#include "TestSupport.h"
#include "VIDEO.h"
#include "PDISPLAY.h"
#include "SWBUS.h"
#include "../switch/SwModulFixture.h"

namespace {

// The screen's cells once the terminal has drawn everything sent so far.
std::string cells(int row, int column, int n) {
    EXPECT_TRUE(simVideoSettle(5000));
    return osdCells(row, column, n);
}

// CPU numbers start at 1 and each word holds 32 of them: CPU 17 is bit 16 of word 0, CPU 33 is bit
// 0 of word 1.
bool bit(const le32* words, int cpu) { return (uint32_t(words[(cpu - 1) / 32]) >> ((cpu - 1) % 32) & 1) != 0; }

// Tests place records in cfgData, open the page, edit and read the queued frames; edits collect in
// cfgEdit, and cfgData changes only when apply() runs the frames. A 'J' frame carries a CON record
// and an 'L' frame an extender record. Record numbers are 1-based here, but array indexes and the
// numbers inside the frames start at 0.
class ConEditorTest : public OsdEditorFixture {
protected:
    ConEditorTest() : OsdEditorFixture({"(J(L", 20, true, false}) {}

    static void addCpu(int n, int id, const char* name) {
        cfgData.cpu[n - 1].flags = 0x80000000u;
        cfgData.cpu[n - 1].id = static_cast<uint32_t>(id);
        cfgTextSet(cfgData.cpu[n - 1].name, CFG_NAME_LEN, name);
    }
    // Returns the live record, so a test can set further fields. Only flags, ID and name are
    // written; the other fields keep what they held.
    static CfgConRecord& addCon(int n, int id, const char* name) {
        CfgConRecord& c = cfgData.con[n - 1];
        c.flags = 0x80000000u;
        c.id = static_cast<uint32_t>(id);
        cfgTextSet(c.name, CFG_NAME_LEN, name);
        return c;
    }
    // Owner 0 makes a free extender. The owner's slot is not filled here, the test links that side
    // itself.
    static void addExt(int x, uint32_t id, int owner) {
        CfgExtRecord& e = cfgData.ext[x - 1];
        e.flags = 0x80000000u;
        e.id = id;
        e.type = 0x2u;
        e.owner = static_cast<uint32_t>(owner);
        snprintf(reinterpret_cast<char*>(e.name), CFG_NAME_LEN, "EXT%d", x);
    }
    void show() { showPage(&osdPConfigCon); }
    // Selects the list entry of CON record n.
    void pick(int n) {
        // The list is sorted, so the position says nothing about the record number and the entry
        // is searched by its value.
        int items = scrGetItemsInputOnID(&d, 4001);
        for (int i = 0; i < items; ++i)
            if (scrGetItemValueInputOnID(&d, 4001, i) == n) {
                scrSetItemInputOnID(&d, 4001, i);
                return;
            }
        FAIL() << "CON " << n << " not listed";
    }
    std::vector<int> entries(int id) {
        std::vector<int> out;
        int n = scrGetItemsInputOnID(&d, id);
        for (int i = 0; i < n; ++i) out.push_back(scrGetItemValueInputOnID(&d, id, i));
        return out;
    }
    // The record follows 9 header bytes: 313 bytes of frame less 9 leave the 304 of a
    // CfgConRecord.
    static CfgConRecord conOfFrame(const std::vector<uint8_t>& f) {
        CfgConRecord c;
        memcpy(static_cast<void*>(&c), f.data() + 9, sizeof(c));
        return c;
    }
};

TEST_F(ConEditorTest, ShowsTheSortedListAndTheSelectedRecord) {
    addCon(3, 7, "Zulu");
    CfgConRecord& c = addCon(5, 12, "Alpha");
    c.priority = 42u;
    c.scanTime = 9u;
    c.flags = 0x80000000u | 0x40000u;
    c.colour = 0x000C0003u;   // background RED, foreground GREY2
    c.fixedColour = 5u;
    show();
    // Alpha has both the higher record number and the higher ID, so this order can come only from
    // the name.
    EXPECT_EQ(entries(4001), (std::vector<int>{5, 3}));
    EXPECT_EQ(cells(7, 4, 24), " 00012 Alpha            ");
    EXPECT_EQ(cells(8, 4, 24), " 00007 Zulu             ");
    EXPECT_EQ(cells(5, 34, 24), "ID/Priority    : 12    /");
    EXPECT_EQ(cells(5, 58, 2), "42");
    EXPECT_EQ(cells(6, 51, 5), "Alpha");
    EXPECT_EQ(cells(9, 51, 3), " Y ");
    EXPECT_EQ(cells(8, 51, 3), " N ");
    EXPECT_EQ(cells(12, 51, 14), "GREY2 onRED   ");
    EXPECT_EQ(cells(12, 94, 3), "R-B");
    EXPECT_EQ(cells(8, 94, 1), "9");
    EXPECT_EQ(cells(30, 89, 8), "  Edit  ");
    // inOkay follows the mode: the Edit button 4103 while viewing, the Okay button 4106 while
    // editing.
    EXPECT_EQ(d.inOkay, scrGetInputOnID(&d, 4103));
    // Down loads the other record.
    focus(4001);
    key(KEY_DOWN);
    EXPECT_EQ(cells(6, 51, 5), "Zulu ");
    // The button's index holds the record it would act on, here Zulu's record 3.
    EXPECT_EQ(scrGetInputOnID(&d, 4103)->index, 3);
    // Enter on an entry edits it; Esc while editing runs Cancel.
    key(KEY_ENTER);
    EXPECT_EQ(d.inFocus, scrGetInputOnID(&d, 4011));
    EXPECT_EQ(d.inOkay, scrGetInputOnID(&d, 4106));
    EXPECT_EQ(scrGetInputOnID(&d, 4013)->state, OSD_ENABLED);
    type("9");
    key(KEY_ESC);
    EXPECT_EQ(d.inFocus, scrGetInputOnID(&d, 4001));
    EXPECT_EQ(d.inOkay, scrGetInputOnID(&d, 4103));
    EXPECT_EQ(scrGetInputOnID(&d, 4011)->state, OSD_DISABLED);
    // The typed 9 is gone and the ID of the live record is back.
    EXPECT_EQ(cells(5, 51, 3), "7  ");
    EXPECT_TRUE(frames().empty());
}

// Each case starts with no CON record. All 20 CPUs must land in one list: the full-access list
// 4041 with CFG_OPT_CON_OPEN set, the no-access list 4043 without it.
TEST_F(ConEditorTest, NewConsListEveryCpuByTheEnableNewConSetting) {
    for (int i = 1; i <= 20; ++i) addCpu(i, 100 + i, ("CPU" + std::to_string(100 + i)).c_str());
    struct Case {
        uint32_t options;
        int button, full, no;
        uint32_t flags;
        const char* name;
    } cases[] = {
        {0, 4101, 0, 20, 0xC0000000u, "RCON_"},
        {CFG_OPT_CON_OPEN, 4101, 20, 0, 0xC0000000u, "RCON_"},
        {0, 4102, 0, 20, 0xC0010000u, "VCON_"},
    };
    for (const Case& k : cases) {
        cfgData.sys.options = k.options;
        show();
        press(k.button);
        int n = scrGetInputOnID(&d, 4106)->index;
        // Record 1 is free again in each pass because the loop ends by clearing it.
        ASSERT_EQ(n, 1);
        EXPECT_EQ(uint32_t(cfgEdit.con[0].flags), k.flags);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cfgEdit.con[0].name)).substr(0, 5), k.name);
        EXPECT_EQ(scrGetItemsInputOnID(&d, 4041), k.full);
        EXPECT_EQ(scrGetItemsInputOnID(&d, 4043), k.no);
        EXPECT_EQ(d.inOkay, scrGetInputOnID(&d, 4106));
        EXPECT_EQ(d.inFocus, scrGetInputOnID(&d, 4011));
        // A virtual CON offers only ID, name and the access lists; a new
        // real one everything but Show Macro List.
        bool real = k.button == 4101;
        EXPECT_EQ(scrGetInputOnID(&d, 4012)->state, OSD_ENABLED);
        EXPECT_EQ(scrGetInputOnID(&d, 4013)->state, OSD_DISABLED);
        EXPECT_EQ(scrGetInputOnID(&d, 4014)->state, real ? OSD_ENABLED : OSD_DISABLED);
        EXPECT_EQ(scrGetInputOnID(&d, 4041)->state, OSD_ENABLED);
        EXPECT_EQ(scrGetInputOnID(&d, 4001)->state, OSD_DISABLED);
        // Enter in the name runs Okay: the record goes out whole and joins
        // the list selected.
        retype(4012, "Desk");
        key(KEY_ENTER);
        auto f = frames();
        ASSERT_EQ(f.size(), 1u);
        ASSERT_EQ(f[0].size(), 313u);
        EXPECT_EQ(f[0][2], 'J');
        // Bytes 5 and 6 hold the record number counted from 0, low byte first, so record 1 travels
        // as 0.
        EXPECT_EQ(f[0][5] | f[0][6] << 8, 0);
        EXPECT_EQ(f[0][7], 1);
        CfgConRecord sent = conOfFrame(f[0]);
        // 0x40000000 marks a new record only while it is being edited and is taken off before
        // sending: 0xC0010000 goes out as 0x80010000.
        EXPECT_EQ(uint32_t(sent.flags), k.flags & ~0x40000000u);
        EXPECT_STREQ(reinterpret_cast<const char*>(sent.name), "Desk");
        // CPU 17 stands in for all 20: its vLock bit is set exactly when the CPUs started in the
        // no-access list.
        EXPECT_EQ(bit(sent.vLock, 17), k.no != 0);
        apply();
        EXPECT_STREQ(reinterpret_cast<const char*>(cfgData.con[0].name), "Desk");
        EXPECT_EQ(entries(4001), (std::vector<int>{1}));
        EXPECT_EQ(d.inOkay, scrGetInputOnID(&d, 4103));
        // Frees record 1, which the next case expects New to pick.
        cfgData.con[0] = CfgConRecord{};
    }
}

// Access is held in two bits per CPU: none set is full access, cLock is video only, vLock is no
// access. The test edits some CPUs while others change in cfgData, and the sent record must hold
// both.
TEST_F(ConEditorTest, LetterKeysMoveCpusAndOkayAppliesOnlyThoseOnTheLiveRecord) {
    for (int i = 1; i <= 20; ++i) addCpu(i, 100 + i, ("CPU" + std::to_string(100 + i)).c_str());
    CfgConRecord& c = addCon(2, 5, "Desk");
    cfgSetCLock4Con(&cfgData, 3, 2, 1);    // CPU 3 video only
    cfgSetVLock4Con(&cfgData, 4, 2, 1);    // CPU 4 no access
    c.scanTime = 150u;                     // outside what the row takes
    c.colour = 0x80000002u;                // bits the colour rows do not hold
    cfgTextSet(c.name, CFG_NAME_LEN, "NineteenCharsName1");
    show();
    press(4103);
    ASSERT_EQ(d.inFocus, scrGetInputOnID(&d, 4011));
    // 20 CPUs less the one with video only and the one without access.
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4041), 18);
    EXPECT_EQ(entries(4042), (std::vector<int>{3}));
    EXPECT_EQ(entries(4043), (std::vector<int>{4}));
    // 'n' on CPU 17 in the full list: appended to the no-access list.
    focus(4041);
    auto full = entries(4041);
    // CPUs 3 and 4 are missing from this list, so the position of CPU 17 has to be looked up.
    for (size_t i = 0; i < full.size(); ++i)
        if (full[i] == 17) scrSetItemInputOnID(&d, 4041, static_cast<int>(i));
    type("n");
    EXPECT_EQ(entries(4043), (std::vector<int>{4, 17}));
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4041), 17);
    EXPECT_TRUE(bit(cfgEdit.con[1].vLock, 17));
    EXPECT_FALSE(bit(cfgEdit.con[1].cLock, 17));
    // Until Okay the move exists only in cfgEdit.
    EXPECT_FALSE(bit(cfgData.con[1].vLock, 17));
    // 'f' on the only video CPU empties that list: the focus goes on.
    focus(4042);
    type("f");
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4042), 0);
    EXPECT_EQ(d.inFocus, scrGetInputOnID(&d, 4041));
    // Meanwhile the switching task changes the live record.
    cfgData.con[1].cpu = 9u;
    // CPU 5 shares its 32-bit word with CPUs 4 and 17. Okay therefore has to carry over single
    // bits; copying the whole word from cfgEdit would lose this lock.
    cfgSetVLock4Con(&cfgData, 5, 2, 1);
    retype(4024, "-5");
    press(4106);
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    CfgConRecord sent = conOfFrame(f[0]);
    EXPECT_EQ(uint32_t(sent.cpu), 9u);
    EXPECT_EQ(uint32_t(sent.priority), 0u);
    // Rows that were not touched must not write back. The scan time row takes two digits and could
    // not give 150 again, and the colour rows would drop the top bit.
    EXPECT_EQ(uint32_t(sent.scanTime), 150u);
    EXPECT_EQ(uint32_t(sent.colour), 0x80000002u);
    EXPECT_STREQ(reinterpret_cast<const char*>(sent.name), "NineteenCharsName1");
    EXPECT_TRUE(bit(sent.vLock, 17));
    // The 'f' key took CPU 3 out of the video-only list, so its bit is cleared in the sent record.
    EXPECT_FALSE(bit(sent.cLock, 3));
    EXPECT_TRUE(bit(sent.vLock, 4));
    EXPECT_TRUE(bit(sent.vLock, 5));
    apply();
    EXPECT_TRUE(bit(cfgData.con[1].vLock, 17));
    EXPECT_EQ(uint32_t(cfgData.con[1].cpu), 9u);
}

// The typed text is limited when Okay reads it: the ID to 1 to 32767, with text that is no number
// ending at 1, and a negative priority or scan time to 0. The scan time 123 becomes 12 because the
// third digit is not taken, not because of an upper limit.
TEST_F(ConEditorTest, NumberRowsAreLimitedOnOkay) {
    struct Case {
        int row;
        const char* typed;
        size_t offset;
        uint32_t stored;
    } cases[] = {
        {4011, "0", offsetof(CfgConRecord, id), 1},
        {4011, "abc", offsetof(CfgConRecord, id), 1},
        {4011, "40000", offsetof(CfgConRecord, id), 32767},
        {4024, "-5", offsetof(CfgConRecord, priority), 0},
        {4020, "-1", offsetof(CfgConRecord, scanTime), 0},
        {4020, "123", offsetof(CfgConRecord, scanTime), 12},
    };
    for (const Case& k : cases) {
        addCon(1, 20, "Desk");
        show();
        press(4103);
        retype(k.row, k.typed);
        press(4106);
        auto f = frames();
        ASSERT_EQ(f.size(), 1u) << k.row << " " << k.typed;
        // The field lies at an odd address after the 9 header bytes, so it is copied instead of
        // read through a pointer.
        uint32_t v;
        memcpy(&v, f[0].data() + 9 + k.offset, 4);
        EXPECT_EQ(v, k.stored) << k.row << " " << k.typed;
        // The frame is dropped, not applied. Left in the queue, it would make the next case count
        // two.
        rbOsd1Request.request.count = 0;
    }
}

TEST_F(ConEditorTest, DuplicateIdKeepsEditingAndATakenRecordIsNeverOverwritten) {
    addCon(1, 20, "One");
    addCon(2, 21, "Two");
    show();
    // The page opens on One, the first by name, so Two has to be selected first.
    pick(2);
    press(4103);
    // 20 is the ID of record 1, so this Okay has to be refused.
    retype(4011, "20");
    retype(4012, "Renamed");
    press(4106);
    EXPECT_TRUE(frames().empty());
    EXPECT_STREQ(d.msgText, "Existing ID. Please change ...");
    // Still the editing mode: a refused Okay leaves the rows open for correction.
    EXPECT_EQ(d.inOkay, scrGetInputOnID(&d, 4106));
    // The name typed before the failed check still goes with the next Okay.
    retype(4011, "22");
    press(4106);
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(conOfFrame(f[0]).name), "Renamed");
    EXPECT_EQ(uint32_t(conOfFrame(f[0]).id), 22u);
    // Puts record 2 into cfgData and clears the queue, which the empty check further down relies
    // on.
    apply();

    // New takes record 3; discovery fills it before Okay.
    press(4101);
    // Records 1 and 2 are in use, so New picks 3. Nothing in cfgData marks it as taken yet.
    ASSERT_EQ(scrGetInputOnID(&d, 4106)->index, 3);
    addCon(3, 300, "Found");
    press(4106);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(d.msgLevel, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(cfgData.con[2].name), "Found");
    // Unlike the duplicate ID, this refusal ends editing, and the list then shows the found record
    // as its third entry.
    EXPECT_EQ(d.inOkay, scrGetInputOnID(&d, 4103));
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4001), 3);
}

// Delete changes only cfgEdit until it is confirmed. Okay then sends an all-zero CON record and
// one frame for each extender the CON held, with the owner set to 0.
TEST_F(ConEditorTest, DeleteFreesTheExtendersAndCancelRestores) {
    CfgConRecord& c = addCon(4, 30, "Gone");
    for (int k = 0; k < 3; ++k) {
        addExt(10 + k, 90000010u + static_cast<uint32_t>(k), 4);
        c.ext[k] = static_cast<uint32_t>(10 + k);
    }
    c.extCount = 3u;
    show();
    press(4104);
    // The focus goes to Cancel, so a plain Enter backs out and deleting takes a deliberate step to
    // Okay.
    EXPECT_EQ(d.inFocus, scrGetInputOnID(&d, 4105));
    EXPECT_STREQ(d.msgText, "To delete this CON device press the Okay button.");
    key(KEY_ENTER);   // Cancel
    EXPECT_EQ(uint32_t(cfgEdit.con[3].flags), 0x80000000u);
    // ext[10] is record 11, the second of the three; its owner was restored along with the CON.
    EXPECT_EQ(uint32_t(cfgEdit.ext[10].owner), 4u);
    EXPECT_EQ(d.inOkay, scrGetInputOnID(&d, 4103));
    press(4104);
    // ext[11] is record 12, the third extender, which is k == 2 in the loop below.
    cfgData.ext[11].port = 77u;   // the extender's port changes meanwhile
    press(4106);
    auto f = frames();
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0][2], 'J');
    EXPECT_EQ(f[0][5], 3);
    // A deletion is sent as a record of zeros: all 304 bytes after the header.
    EXPECT_EQ(std::vector<uint8_t>(f[0].begin() + 9, f[0].end()), std::vector<uint8_t>(304, 0));
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(f[1 + k].size(), 105u);
        EXPECT_EQ(f[1 + k][2], 'L');
        // Records 10, 11 and 12 travel as 9, 10 and 11.
        EXPECT_EQ(f[1 + k][5], 9 + k);
        CfgExtRecord e;
        memcpy(static_cast<void*>(&e), f[1 + k].data() + 9, sizeof(e));
        EXPECT_EQ(uint32_t(e.owner), 0u);
        // The 77 was set after the page loaded, so it shows that the frame starts from the live
        // extender and changes only the owner.
        EXPECT_EQ(uint32_t(e.port), k == 2 ? 77u : 0u);
    }
    apply();
    EXPECT_EQ(uint32_t(cfgData.con[3].flags) & 0x80000000u, 0u);
    EXPECT_TRUE(entries(4001).empty());
}

TEST_F(ConEditorTest, RemovingAnExtenderClearsItsLinkAndSendsOnlyThatExtender) {
    CfgConRecord& c = addCon(1, 20, "Desk");
    addExt(10, 90000010u, 1);
    addExt(20, 90000020u, 0);
    cfgData.ext[19].type = 0x1u;           // a CPU-side extender: never in the free list
    addExt(30, 90000030u, 0);              // free, console side
    // The low half names extender 10, the high half holds 20, so the slot reads 0x0014000A.
    // Removing 10 must clear both halves and must not touch extender 20.
    c.ext[0] = 10u | 20u << 16;
    c.extCount = 1u;
    show();
    press(4103);
    EXPECT_EQ(entries(4031), (std::vector<int>{30}));
    focus(4032);
    scrSetItemInputOnID(&d, 4032, 0);
    type("r");
    EXPECT_EQ(uint32_t(cfgEdit.con[0].ext[0]), 0u);
    // The removed extender is appended behind 30; the list is not sorted again.
    EXPECT_EQ(entries(4031), (std::vector<int>{30, 10}));
    // 30 joins the first free slot.
    focus(4031);
    scrSetItemInputOnID(&d, 4031, 0);
    type("a");
    press(4106);
    auto f = frames();
    // One CON frame, one for the extender that left and one for the one that joined. Extender 20
    // gets none.
    ASSERT_EQ(f.size(), 3u);
    CfgConRecord sent = conOfFrame(f[0]);
    EXPECT_EQ(uint32_t(sent.ext[0]), 30u);
    // One left and one joined, so the count stays at 1.
    EXPECT_EQ(uint32_t(sent.extCount), 1u);
    EXPECT_EQ(f[1][5], 9);    // 10 left
    EXPECT_EQ(f[2][5], 29);   // 30 joined
    apply();
    EXPECT_EQ(uint32_t(cfgData.ext[9].owner), 0u);
    EXPECT_EQ(uint32_t(cfgData.ext[29].owner), 1u);
    EXPECT_EQ(uint32_t(cfgData.ext[19].owner), 0u);
}

// Discovery on the simulated chassis while the page is up: the switching
// task's own port poll turns an attached console extender into a CON record
// (automatic configuration) or an extender record.
class ConEditorDiscoveryTest : public SwModulFixture {
protected:
    ScrDisplay d{};

    void SetUp() override {
        chassis("matrix 48\nroles 00\nloopback off\nfront-switch off\nboard 1\nboard 2\nboard 3\n");
        // A failed ASSERT inside chassis() only leaves that function, so SetUp has to stop here
        // itself.
        if (HasFatalFailure()) return;
        // Done before scrRead() so that the size of the terminal the tests are started from cannot
        // get in.
        unsetenv("LINES");
        unsetenv("COLUMNS");
        scrRead();
        platSetDisplay("", "", "");
        osdTestDisplay(&d);
        cfgData.user[0].rights = CFG_RIGHT_ADMIN;
        ASSERT_EQ(simVideoInit(), 0);
        ASSERT_EQ(scrInit(&d, nullptr), 0);
        binEnableRequest(swBinList, '(', 'J');
    }
    void TearDown() override {
        binDisableRequest(swBinList, '(', 'J');
        // The page is closed while the video console still runs, and the base class goes last
        // because the rest is built on its chassis.
        osdTestPageClose(&d);
        simVideoStop();
        platSetDisplay("", "", "");
        SwModulFixture::TearDown();
    }
    static void poll() {
        // The slots are the three boards named in SetUp.
        for (int slot : {1, 2, 3}) ASSERT_EQ(swGetPortStatus(slot), 1) << slot;
    }
    // Attaching alone changes no configuration; the poll that follows is what finds the extender
    // and makes the record.
    void plug(const std::string& command) {
        ASSERT_EQ(control(command), "ok\n") << command;
        poll();
    }
    void press(int id) {
        scrFocusInput(&d, scrGetInputOnID(&d, id));
        osdKey(&d, KEY_ENTER);
    }
};

// New only reserves record 1 in cfgEdit. It is still free in cfgData, so discovery takes the same
// number, and Okay has to notice.
TEST_F(ConEditorDiscoveryTest, NewNeverOverwritesWhatDiscoveryFoundMeanwhile) {
    cfgData.sys.options = uint32_t(cfgData.sys.options) | CFG_OPT_AUTO_CONFIG;
    ASSERT_EQ(startUp(), 0);
    poll();
    ASSERT_EQ(scrShowPage(&d, &osdPConfigCon), 0);
    press(4101);
    ASSERT_EQ(scrGetInputOnID(&d, 4106)->index, 1);
    plug("extender attach 10 con");
    ASSERT_NE(uint32_t(cfgData.con[0].flags) & 0x80000000u, 0u) << "discovery made no CON record";
    // A copy by value, because the comparison after Okay needs the bytes as discovery left them.
    const CfgConRecord found = cfgData.con[0];
    press(4106);
    EXPECT_EQ(rbOsd1Request.request.count, 0);
    EXPECT_EQ(d.msgLevel, 2);
    EXPECT_EQ(memcmp(&cfgData.con[0], &found, sizeof(found)), 0);
    // The page shows what is live now; the next New takes the next record.
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4001), 1);
    press(4101);
    EXPECT_EQ(scrGetInputOnID(&d, 4106)->index, 2);
}

TEST_F(ConEditorDiscoveryTest, AnExtenderAttachedDuringNewSurvivesOkay) {
    // With automatic configuration off, the poll makes an extender record but no CON, so record 1
    // stays free for New.
    cfgData.sys.options = uint32_t(cfgData.sys.options) & ~CFG_OPT_AUTO_CONFIG;
    ASSERT_EQ(startUp(), 0);
    poll();
    ASSERT_EQ(scrShowPage(&d, &osdPConfigCon), 0);
    press(4101);
    plug("extender attach 11 con 90000123");
    // The result is a 1-based record number, 0 when the ID is not found, hence the x - 1 below.
    int x = cfgExtFromID(&cfgData, 90000123u);
    ASSERT_NE(x, 0);
    const CfgExtRecord found = cfgData.ext[x - 1];
    press(4106);
    const ComData& b = rbOsd1Request.request;
    // Exactly one CON frame: a longer queue would mean that Okay also sent an extender.
    ASSERT_EQ(b.count, CON_FRAME_SIZE) << d.msgText;
    static BinRequestBuffer rb;
    memset(static_cast<void*>(&rb), 0, sizeof(rb));
    memcpy(rb.request.data, b.data, static_cast<size_t>(b.count));
    rb.request.count = b.count;
    swDoRequest(swBinList, &rb);
    EXPECT_NE(uint32_t(cfgData.con[0].flags) & 0x80000000u, 0u);
    // Byte for byte the same: saving the new CON must not write back an older state of the
    // extender.
    EXPECT_EQ(memcmp(&cfgData.ext[x - 1], &found, sizeof(found)), 0);
}

}  // namespace
