// The macro key editors of consoles and users through the page engine and the
// key handling on the simulated video console: owners, keys, steps, the
// command chooser and the parameter lists, Edit, Delete, Cancel and what
// Okay sends ('( Z'), run through the switching task's own request table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "OsdTestSupport.h"
#include "BIN.h"
#include "CFG.h"
#include "CFGFKEY.h"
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

// Joins four bytes, low byte first: 03 00 40 02 gives 0x02400003. The top byte is cast before its
// shift because a value of 0x80 or more would not fit a signed int.
uint32_t word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Clears the whole field first, so a shorter name leaves nothing of the previous one behind. The
// copy is not bounded: s must fit into CFG_NAME_LEN bytes.
void setName(uint8_t* field, const char* s) {
    memset(field, 0, CFG_NAME_LEN);
    memcpy(field, s, strlen(s));
}

// Fixture for the page tests. Tests fill cfgData, show a page and press keys. The page edits the
// copy in cfgEdit, frames() gives what Okay queued, and the live records take the change after
// apply().
class MacroEditorTest : public OsdEditorFixture {
protected:
    MacroEditorTest() : OsdEditorFixture({"(Z"}) {}

    // Empties the macro table before the base class prepares the rest, so a test starts without
    // macros and sets its own records afterwards.
    void prepare() override {
        memset(static_cast<void*>(cfgData.fkey), 0, sizeof(cfgData.fkey));
        OsdEditorFixture::prepare();
    }
    // Fills console record k, counted from 1. The id is 3000 + k, so a mix-up of record number and
    // id shows up in a comparison.
    static void con(int k, const char* name, uint32_t flags = 0x80000000u) {
        CfgConRecord& c = cfgData.con[k - 1];
        c.flags = flags;
        c.id = static_cast<uint32_t>(3000 + k);
        setName(c.name, name);
    }
    static void cpu(int k, const char* name, uint32_t flags = 0x80000000u) {
        CfgCpuRecord& c = cfgData.cpu[k - 1];
        c.flags = flags;
        c.extCount = 1u;   // available for a connection
        c.id = static_cast<uint32_t>(1000 + k);
        setName(c.name, name);
    }
    void show(const OsdPage* p = &osdPConfigConKeys) { showPage(p); }
    void settle() { ASSERT_TRUE(simVideoSettle(5000)); }
    OsdListState* listOf(int id) { return static_cast<OsdListState*>(scrGetInputOnID(&d, id)->data); }
    // Returns the list's entries by position with the mark bits masked off, leaving record
    // numbers. A 0 stands for an entry without a record, such as an empty step or "Current CON
    // device".
    std::vector<int> entries(int id) {
        OsdListState* l = listOf(id);
        std::vector<int> out;
        for (uint32_t i = 0; i < l->count; ++i) out.push_back(lstEntries(l)[i] & LST_RECORD);
        return out;
    }
    // The selected position, which is not the record number; look that up with entries().
    int selected(int id) { return static_cast<int>(listOf(id)->selected); }
    // Moves the focused list or chooser down (or up) by n.
    void move(int id, int n) {
        focus(id);
        for (int i = 0; i < (n < 0 ? -n : n); ++i) key(n < 0 ? KEY_UP : KEY_DOWN);
    }
    // The owner (record), the key position and the step position chosen.
    void choose(int owner, int keyPos, int stepPos) {
        focus(4001);
        std::vector<int> e = entries(4001);
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i] == owner) scrSetItemInputOnID(&d, 4001, static_cast<int>(i));
        // The macro list's input row carries the chosen owner in its index. An owner missing from
        // the list, or a choice that did not reach the macro list, stops the helper here.
        ASSERT_EQ(scrGetInputOnID(&d, 4012)->index, owner);
        // Both positions count from 0, while keys and steps count from 1: choose(3, 0, 2) means
        // CON 3, F1, step 3. Home comes first because a list may still stand where an earlier
        // choice left it. The focus ends in the macro list, ready for Enter.
        focus(4011);
        key(KEY_HOME);
        move(4011, keyPos);
        focus(4012);
        key(KEY_HOME);
        move(4012, stepPos);
    }
    // The one frame sent: record number and its two words.
    void sent(int* n, uint32_t* w0, uint32_t* w1) {
        auto f = frames();
        ASSERT_EQ(f.size(), 1u);
        // Nine bytes of header and the record's two words of four bytes each. The outputs are set
        // after both assertions have held.
        ASSERT_EQ(f[0].size(), 17u);
        EXPECT_EQ(f[0][0], BIN_ESC);
        EXPECT_EQ(f[0][1], '(');
        EXPECT_EQ(f[0][2], 'Z');
        // Bytes 5 and 6 hold the record counted from 0, low byte first, so a 1 there is returned
        // as record 2.
        EXPECT_EQ(f[0][7] | f[0][8] << 8, 1);
        *n = (f[0][5] | f[0][6] << 8) + 1;
        *w0 = word(f[0].data() + 9);
        *w1 = word(f[0].data() + 13);
    }
};

// Builds the first word of a macro record: owner from bit 0, key - 1 from bit 16, step - 1 from
// bit 21, command from bit 25, and CFG_FKEY_CON for a console owner. For owner 3, key 1, step 3,
// command 1 that is 3 | 2 << 21 | 1 << 25 = 0x02400003, plus the console flag.
uint32_t stepWord(int owner, int key, int step, uint32_t command, bool conOwner = true) {
    return static_cast<uint32_t>(owner) | static_cast<uint32_t>(key - 1) << 16 | static_cast<uint32_t>(step - 1) << 21 |
           command << 25 | (conOwner ? CFG_FKEY_CON : 0);
}

// ---------------------------------------------------------------------------
// Edit, Okay and the macro list.
// ---------------------------------------------------------------------------
TEST_F(MacroEditorTest, EditOnAnEmptyStepMakesAConnectStepThatOkaySends) {
    for (int k = 1; k <= 4; ++k) con(k, ("Con" + std::to_string(k)).c_str());
    cpu(1, "Cpu1");
    cfgData.fkey[0].key = stepWord(9, 1, 1, 1);   // record 1 taken by another owner
    show();
    settle();
    EXPECT_EQ(cells(5, 35, 4), "Key:");
    choose(3, 0, 2);   // CON 3, F1, step 3
    settle();
    EXPECT_EQ(cells(5, 40, 11), "    F01    ");
    // The Edit button carries the chosen step: index is its record, 0 while the step is empty, and
    // bit is the step number counted from 1.
    EXPECT_EQ(scrGetInputOnID(&d, 4101)->index, 0);
    EXPECT_EQ(scrGetInputOnID(&d, 4101)->bit, 3);
    EXPECT_EQ(state(4101), OSD_ENABLED);
    EXPECT_EQ(state(4102), OSD_DISABLED);   // an empty step has nothing to delete

    key(KEY_ENTER);   // Enter in the macro list presses Edit
    settle();
    ASSERT_EQ(state(4021), OSD_SELECTED);
    EXPECT_EQ(state(4001), OSD_DISABLED);
    EXPECT_EQ(state(4012), OSD_DISABLED);
    EXPECT_EQ(state(4104), OSD_ENABLED);
    // Record 1 belongs to owner 9, so the new step goes into record 2, the first free one. In the
    // edit copy the word also has its top bit set; the frame checked below goes out without it.
    CfgFKeyRecord& k = cfgEdit.fkey[1];
    EXPECT_EQ(uint32_t(k.key), stepWord(3, 1, 3, 1) | 0x80000000u);
    EXPECT_EQ(uint32_t(k.params), 0u);
    EXPECT_EQ(cells(28, 4, 7), "Connect");
    EXPECT_EQ(cells(27, 35, 11), "CON Devices");
    EXPECT_EQ(cells(27, 60, 11), "CPU Devices");
    EXPECT_EQ(cells(28, 35, 18), "Current CON device");
    EXPECT_EQ(cells(28, 60, 14), "Disconnect CON");
    EXPECT_EQ(cells(31, 4, 18), "Current CON device");
    EXPECT_EQ(cells(34, 4, 14), "Disconnect CON");
    // Each list begins with an entry of record 0, here "Current CON device" and "Disconnect CON",
    // followed by the configured devices.
    EXPECT_EQ(entries(4022), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(entries(4023), (std::vector<int>{0, 1}));

    press(4104);
    int n;
    uint32_t w0, w1;
    sent(&n, &w0, &w1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(w0, stepWord(3, 1, 3, 1));
    EXPECT_EQ(w1, 0u);
    // The macro list shows the new record at position 2 as soon as Okay has queued the frame,
    // before the switching task has run it.
    EXPECT_EQ(entries(4012)[2], 2);
    EXPECT_EQ(state(4012), OSD_SELECTED);
    EXPECT_EQ(state(4021), OSD_DISABLED);
    settle();
    EXPECT_EQ(cells(9, 35, 8), "Connect ");
    apply();
    // CFG_FKEY_MARK is masked out because the comparison is about the step itself, not the mark.
    EXPECT_EQ(uint32_t(cfgData.fkey[1].key) & ~CFG_FKEY_MARK, stepWord(3, 1, 3, 1));
}

TEST_F(MacroEditorTest, OkayRefusesStepsThatAreNotValid) {
    con(1, "Con1");
    cpu(1, "Cpu1");
    // Each command is the number of Down presses from the top of the chooser. Commands 0 and 5 are
    // refused here; 4, without parameters, and 8, with its parameters left alone, are accepted.
    const struct {
        int command;
        bool accepted;
        const char* p1Title;
    } cases[] = {{0, false, "not used"}, {5, false, "Virtual CPU Devices"}, {4, true, "not used"},
                 {8, true, "CON Devices"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Drops the frames of the previous round, so the counts below belong to this command
        // alone. With the macro table cleared too, each round edits record 1 again.
        rbOsd1Request.request.count = 0;
        memset(static_cast<void*>(cfgData.fkey), 0, sizeof(cfgData.fkey));
        show();
        choose(1, 0, 0);
        press(4101);
        ASSERT_EQ(state(4021), OSD_SELECTED);
        // Edit starts a new step on Connect, so the chooser has to go to the top before the
        // presses are counted.
        key(KEY_HOME);
        for (int i = 0; i < c.command; ++i) key(KEY_DOWN);
        EXPECT_EQ(cfgGetFKeyCMD(&cfgEdit, 1), static_cast<uint32_t>(c.command));
        settle();
        // The title is compared padded to 22 columns, so remains of a longer title from the
        // previous round would fail the test.
        EXPECT_EQ(cells(27, 35, 22), std::string(c.p1Title) + std::string(22 - strlen(c.p1Title), ' '));
        if (c.command == 5 || c.command == 4 || c.command == 0) EXPECT_EQ(entries(4022).size(), 0u);
        if (c.command == 4) EXPECT_EQ(cells(27, 60, 8), "not used");
        press(4104);
        if (c.accepted) {
            EXPECT_EQ(frames().size(), 1u);
            EXPECT_EQ(state(4021), OSD_DISABLED);
        } else {
            EXPECT_EQ(frames().size(), 0u);
            EXPECT_TRUE(message("Invalid macro data ..."));
            EXPECT_NE(state(4104), OSD_DISABLED);   // still editing
        }
    }
}

TEST_F(MacroEditorTest, KeyChooserNamesShiftKeysAndSelectsTheirMacro) {
    con(1, "Con1");
    cfgData.fkey[4].key = stepWord(1, 19, 1, 3);
    show();
    choose(1, 18, 0);
    settle();
    // Position 18 is key 19. The shifted keys follow sixteen plain ones, and 19 - 16 = 3 gives
    // Shift+F03.
    EXPECT_EQ(cells(5, 40, 11), " Shift+F03 ");
    EXPECT_EQ(scrGetInputOnID(&d, 4012)->bit, 19);
    EXPECT_EQ(entries(4012)[0], 5);
    EXPECT_EQ(cells(7, 35, 17), "Disconnect       ");
    EXPECT_EQ(state(4102), OSD_ENABLED);
}

TEST_F(MacroEditorTest, DeleteThenOkaySendsEightZeroBytes) {
    con(2, "Con2");
    cfgData.fkey[6].key = stepWord(2, 1, 1, 3);
    // The first parameter sits in the upper half of the word, so this is CON 2 with a second
    // parameter of 0.
    cfgData.fkey[6].params = 2u << 16;
    show();
    choose(2, 0, 0);
    press(4102);
    EXPECT_TRUE(message("To delete this macro press the Okay button."));
    // Delete sends nothing yet and puts the focus on Cancel; the deletion takes a separate press
    // of Okay.
    EXPECT_EQ(state(4103), OSD_SELECTED);
    press(4104);
    int n;
    uint32_t w0, w1;
    sent(&n, &w0, &w1);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(w0, 0u);
    EXPECT_EQ(w1, 0u);
    EXPECT_EQ(entries(4012)[0], 0);
    apply();
    EXPECT_FALSE(cfgFKeyUsed(cfgData.fkey[6]));
}

TEST_F(MacroEditorTest, MovingInTheParameterListWritesAtOnceAndCancelRestores) {
    for (int k = 1; k <= 3; ++k) con(k, "C");
    cpu(1, "Cpu1");
    cpu(2, "Cpu2");
    cfgData.fkey[0].key = stepWord(1, 1, 1, 1);
    // First parameter 2 in the upper half, second parameter 1 in the lower half: CON 2 and CPU 1.
    cfgData.fkey[0].params = 2u << 16 | 1u;
    show();
    choose(1, 0, 0);
    press(4101);
    EXPECT_EQ(selected(4022), 2);   // entry of CON 2, marked
    EXPECT_NE(lstEntries(listOf(4022))[2] & LST_MARKED, 0);
    move(4022, 1);
    // The move from CON 2 to CON 3 is in the edit copy at once, without Enter. Cancel therefore
    // has to put the old values back, 2 and 1 below.
    EXPECT_EQ(cfgGetFKeyP1(&cfgEdit, 1), 3u);
    move(4023, 1);
    EXPECT_EQ(cfgGetFKeyP2(&cfgEdit, 1), 2u);
    press(4103);
    EXPECT_EQ(frames().size(), 0u);
    EXPECT_EQ(cfgGetFKeyP1(&cfgEdit, 1), 2u);
    EXPECT_EQ(cfgGetFKeyP2(&cfgEdit, 1), 1u);
    EXPECT_EQ(state(4012), OSD_SELECTED);
    EXPECT_EQ(state(4022), OSD_DISABLED);
}

TEST_F(MacroEditorTest, ListsOfEveryConsoleAndOwnersWithoutGroups) {
    for (int k = 1; k <= CFG_CON_MAX; ++k) con(k, "C");
    for (int u = 2; u <= 4; ++u) {
        CfgUserRecord& r = cfgData.user[u - 1];
        r.flags = u == 3 ? 0x80010000u : 0x80000000u;   // user 3 is a group
        setName(r.name, u == 3 ? "Group" : "User");
    }
    for (const OsdPage* p : {&osdPConfigConKeys, &osdPConfigUserKeys}) {
        memset(static_cast<void*>(cfgData.fkey), 0, sizeof(cfgData.fkey));
        show(p);
        // User 1 is not configured, so the user page starts with owner 2.
        choose(p == &osdPConfigConKeys ? 1 : 2, 0, 0);
        press(4101);
        // One more than the consoles, for the leading "Current CON device" entry.
        EXPECT_EQ(entries(4022).size(), static_cast<size_t>(CFG_CON_MAX + 1));
        press(4103);
    }
    // The loop ended on the user page, so these owners are users. Group 3 must be missing and user
    // 2 must appear once.
    std::vector<int> owners = entries(4001);
    EXPECT_EQ(std::count(owners.begin(), owners.end(), 3), 0);
    EXPECT_EQ(std::count(owners.begin(), owners.end(), 2), 1);
    // The user list of "Login User" lists groups too, after its two specials.
    press(4101);
    focus(4021);
    key(KEY_END);
    EXPECT_EQ(cfgGetFKeyCMD(&cfgEdit, 1), 12u);
    std::vector<int> users = entries(4023);
    ASSERT_GE(users.size(), 2u);
    EXPECT_EQ(users[0], 0);
    EXPECT_EQ(users[1], 0x7FFF);
    EXPECT_EQ(std::count(users.begin(), users.end(), 3), 1);
}

// ---------------------------------------------------------------------------
// Steps from elsewhere.
// ---------------------------------------------------------------------------
TEST_F(MacroEditorTest, RefreshShowsAStepStoredMeanwhileForTheSameOwner) {
    con(1, "Con1");
    show();
    choose(1, 0, 0);
    EXPECT_EQ(entries(4012)[0], 0);
    // Written straight into the live data, as if stored from elsewhere. The page shows it after
    // the refresh, with owner, key and step still chosen.
    cfgData.fkey[3].key = stepWord(1, 1, 1, 3);
    key(KEY_F1 + 4);   // F5
    EXPECT_TRUE(message("Refreshing CON Devices ..."));
    EXPECT_EQ(entries(4012)[0], 4);
}

TEST_F(MacroEditorTest, StepWithACommandBeyondTheTextsShowsNotValid) {
    con(1, "Con1");
    // The chooser ends at command 12, so 14 has no text. Opening the editor must keep the unknown
    // number, Okay must refuse it, and a move in the chooser replaces it with a known command.
    cfgData.fkey[2].key = stepWord(1, 1, 1, 14);
    show();
    choose(1, 0, 0);
    settle();
    EXPECT_EQ(cells(7, 35, 10), "not valid ");
    press(4101);
    settle();
    EXPECT_EQ(cells(28, 4, 9), "not valid");
    EXPECT_EQ(cfgGetFKeyCMD(&cfgEdit, 3), 14u);
    press(4104);
    EXPECT_EQ(frames().size(), 0u);
    EXPECT_TRUE(message("Invalid macro data ..."));
    focus(4021);
    key(KEY_UP);   // onto "Login User"
    EXPECT_EQ(cfgGetFKeyCMD(&cfgEdit, 3), 12u);
}

TEST_F(MacroEditorTest, FreeRecordFilledMeanwhileIsNeverOverwritten) {
    con(1, "Con1");
    show();
    choose(1, 0, 0);
    press(4101);
    // Okay already holds record 1, the free record found when Edit was pressed. The test fills
    // that record before Okay is pressed.
    ASSERT_EQ(scrGetInputOnID(&d, 4104)->index, 1);
    // Another channel stores a step of another console in record 1.
    cfgData.fkey[0].key = stepWord(5, 2, 1, 3);
    press(4104);
    EXPECT_EQ(frames().size(), 0u);
    EXPECT_TRUE(message("Macro changed meanwhile"));
    // The edit copy now holds the other console's step instead of the abandoned edit. The chosen
    // step of CON 1 stays empty, since record 1 belongs to console 5.
    EXPECT_EQ(uint32_t(cfgEdit.fkey[0].key), stepWord(5, 2, 1, 3));
    EXPECT_EQ(state(4012), OSD_SELECTED);
    EXPECT_EQ(entries(4012)[0], 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// A macro made on the page runs through the switching task: the page's '( Z'
// frames go to the API task of the simulated chassis, and '[ o' runs the key.
// ---------------------------------------------------------------------------
#include "switch/SwApiRun.h"
#include "switch/SwConnectFixture.h"

namespace {

// Joins the page to the simulated chassis: the display d makes the macros, and client sends the
// resulting frames to the API task and reads its answers.
class MacroRunTest : public SwApiFixture {
protected:
    MacroRunTest() : SwApiFixture(10) {}
    ScrDisplay d{};

    void SetUp() override {
        SwApiFixture::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so the display must not
        // be started on a half-built chassis.
        if (HasFatalFailure()) return;
        osdTestDisplay(&d);
        scrRead();
        osdTestScreenStart(&d);
    }
    // Takes down in reverse order: first the page, then the video console, then the chassis.
    void TearDown() override {
        osdTestPageClose(&d);
        simVideoStop();
        SwApiFixture::TearDown();
    }
    int key(int u) { return osdKey(&d, u); }
    void focus(int id) {
        OsdInputRow* r = scrGetInputOnID(&d, id);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->state, OSD_DISABLED) << id;
        scrFocusInput(&d, r);
    }
    // Moves the list to the entry of the value.
    void pick(int id, int value) {
        focus(id);
        key(KEY_HOME);
        auto* l = static_cast<OsdListState*>(scrGetInputOnID(&d, id)->data);
        // The count bounds the presses, so a value missing from the list ends in the assertion
        // below instead of an endless loop.
        for (uint32_t i = 0; i < l->count && (lstEntries(l)[l->selected] & LST_RECORD) != value; ++i) key(KEY_DOWN);
        ASSERT_EQ(lstEntries(l)[l->selected] & LST_RECORD, value) << id;
    }
    // Edit on step s (position s - 1) of the selected owner's F1: Connect
    // with the parameters, then Okay.
    void makeStep(int s, int p1, int p2) {
        focus(4012);
        key(KEY_HOME);
        for (int i = 1; i < s; ++i) key(KEY_DOWN);
        key(KEY_ENTER);
        // The focus in the command chooser shows that Edit has opened the step. Connect is already
        // chosen there, so the parameters can be picked directly.
        ASSERT_EQ(d.inFocus, scrGetInputOnID(&d, 4021));
        pick(4022, p1);
        pick(4023, p2);
        focus(4104);
        key(KEY_ENTER);
        // A step refused as invalid would keep the editor open and the focus away from the macro
        // list.
        ASSERT_EQ(d.inFocus, scrGetInputOnID(&d, 4012));
    }
    // Skips frames that begin with BIN_ESC, such as echoes, until something else arrives, normally
    // the single acknowledge byte. An empty answer also ends the loop.
    Bytes answer() {
        Bytes a = client.answer(10000);
        while (a.size() > 1 && a[0] == BIN_ESC) a = client.answer(10000);
        return a;
    }
};

TEST_F(MacroRunTest, TwoStepMacroMadeOnThePageRunsInOrder) {
    ASSERT_EQ(scrShowPage(&d, &osdPConfigConKeys), 0);
    pick(4001, con[0]);
    pick(4011, 1);
    makeStep(1, 0, cpu[0]);        // the console the key runs at
    makeStep(2, con[1], cpu[1]);
    const ComData& b = rbOsd1Request.request;
    // Two frames of 17 bytes lie back to back in the page's request buffer. They are sent one at a
    // time, each waiting for its acknowledgement.
    ASSERT_EQ(b.count, 34);
    for (int at = 0; at < b.count; at += 17) {
        EXPECT_TRUE(client.send(Bytes(b.data + at, b.data + at + 17)));
        EXPECT_EQ(answer(), Bytes{BIN_ACK});
    }
    // Step 2 of F1 for this console must be in record 2, which shows that both frames reached the
    // live configuration.
    ASSERT_EQ(cfgFKeyFind(&cfgData, CFG_FKEY_CON, 2, 1, con[0]), 2);
    // Discards echoes collected so far, so the comparison below sees those of the key run alone.
    takeEcho();
    const int owner = static_cast<int>(conId(con[0]));
    EXPECT_TRUE(client.send(swTestFrame('[', 'o', {1, 0, owner, owner})));
    EXPECT_EQ(answer(), Bytes{BIN_ACK});
    const int cpu0 = static_cast<int>(cfgData.cpu[cpu[0] - 1].id), cpu1 = static_cast<int>(cfgData.cpu[cpu[1] - 1].id);
    // Step 1 was made with console 0, so it connects the console that runs the key; step 2 names
    // its own console. The echoes carry device ids, not record numbers, and must come in step
    // order.
    EXPECT_EQ(takeEcho(), swJoin({swTestFrame('[', 'b', {cpu0, owner, 0}),
                                  swTestFrame('[', 'b', {cpu1, static_cast<int>(conId(con[1])), 0})}));
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(latched(10), 2);
}

}  // namespace
