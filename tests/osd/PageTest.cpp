// The page engine: show with fresh row copies and data blocks, the scans of
// the input rows, updates by event, sub-pages, the access classes and the
// login page, rows by id, the page rule of the configuration menu, " Save "
// and the request block; the catalogue's pages drawn and read back through
// the simulated video console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "OsdTestSupport.h"
#include "BIN.h"
#include "CFG.h"
#include "MOD.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "PAGE.h"
#include "PDISPLAY.h"
#include "PLAT.h"
#include "SWIOREQ.h"
#include "TestSupport.h"
#include "VIDEO.h"

namespace {

// ---------------------------------------------------------------------------
// A test page whose rows record the events they get.
// ---------------------------------------------------------------------------
std::vector<std::pair<int, int>> calls;   // (row id, event)
// Keyed by row id alone, so an answer set here holds for whichever event reaches that row until
// the map is replaced or cleared. A test that sets answers[4002] = 42 gets 42 from the focus event
// on that row too.
std::map<int, int> answers;               // row id -> answer (default 1)

// Notes the event before looking up the answer, so the row that stops a scan still shows up in
// calls. The default 1 lets a scan of the input rows go on; another value ends it and becomes its
// result.
int inRecord(ScrDisplay*, OsdInputRow* row, int event, int, uint8_t*, int) {
    calls.emplace_back(row->id, event);
    auto it = answers.find(row->id);
    return it != answers.end() ? it->second : 1;
}
// Unlike the input rows, an output row's answer does not end the scan: this returns 0, and the
// tests still expect 3002 and 3010 to be served after 3001.
int outRecord(ScrDisplay*, OsdOutputRow* row, int event, int) {
    calls.emplace_back(row->id, event);
    return 0;
}

// Reached through the include row 3003 of the table below, so 3010 has to show up right after 3002
// wherever events are expected in table order. The empty row ends the table.
const OsdOutputRow osdOSub[] = {{3010, OSD_O_UPDATE, 0, 0, 0, 5, 5, 1, 1, nullptr, outRecord}, {}};
// The row types decide the events: the REDRAW row 3001 gets show and redraw but neither tick nor
// refresh, while the UPDATE rows 3002 and 3010 get those as well. The include row records nothing
// itself, and 3004 has no handler, so that the default one can be checked.
const OsdOutputRow osdOTest[] = {{3001, OSD_O_REDRAW, 0, 0, 0, 3, 3, 1, 1, nullptr, outRecord},
                                 {3002, OSD_O_UPDATE, 0, 0, 0, 4, 3, 1, 1, nullptr, outRecord},
                                 {3003, OSD_O_INCLUDE, 0, 0, 0, 0, 0, 0, 0, osdOSub, nullptr},
                                 {3004, OSD_O_REDRAW, 0, 0, 0, 6, 3, 1, 1, nullptr, nullptr},   // outNone
                                 {}};
const OsdInputRow osdITest[] = {
    {4001, OSD_I_FIELD, OSD_ENABLED, 0, 0, 10, 10, 1, 10, 0, {"a"}, inRecord},
    {4002, OSD_I_TICK, OSD_SELECTED, 0, 0, 11, 10, 1, 10, 10, {nullptr}, inRecord},
    {4003, OSD_I_PAGEBAR, OSD_ENABLED, 0, 0, 12, 10, 4, 1, 0, {nullptr}, inRecord},
    {4004, OSD_I_BUTTON, OSD_ENABLED, 0, 0, 13, 10, 1, 8, 20, {nullptr}, inRecord},
    {4101, OSD_I_OKAY, OSD_ENABLED, 0, 0, 14, 10, 1, 8, 0, {" Okay "}, inRecord},
    {4102, OSD_I_CANCEL, OSD_ENABLED, 0, 0, 14, 20, 1, 8, 0, {" Cancel "}, inRecord},
    {4005, OSD_I_FIELD, OSD_ENABLED, 0, 0, 15, 10, 1, 8, 0, {nullptr}, nullptr},   // inNone
    {}};
// The selected entry 2002 and the ESC row give menuSelected and menuEsc something to find. There
// is no Enter row, so menuEnter has to stay null.
const OsdMenuRow osdMTest[] = {{2001, OSD_M_ENTRY, OSD_ENABLED, 3, 40, " One ", &osdPAbout, nullptr},
                               {2002, OSD_M_ENTRY, OSD_SELECTED, 4, 40, " Two ", &osdPStatus, nullptr},
                               {2099, OSD_M_ESC, OSD_ENABLED, 1, 98, "ESC", &osdPMenu, nullptr},
                               {}};
// Access class 0, so that it needs no login, and three sub-pages, so that a single Page Down has
// somewhere to go.
const OsdPage osdPTest = {0, 0, nullptr, osdMTest, osdOTest, osdITest, 1, 3, nullptr};

// A row that asks for more of the text area than there is.
const OsdInputRow osdIHuge[] = {{4001, OSD_I_FIELD, OSD_ENABLED, 0, 0, 1, 1, 1, 1, 40000, {nullptr}, nullptr}, {}};
// Its one row asks for 40000 bytes, which makes the text area, not the row buffer, the limit that
// refuses the page.
const OsdPage osdPHuge = {0, 0, nullptr, nullptr, nullptr, osdIHuge, 1, 1, nullptr};

// Pages of every access class, reached from a menu row.
const OsdPage osdPClass[6] = {
    {0, 0, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr}, {0, 1, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr},
    {0, 2, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr}, {0, 3, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr},
    {0, 4, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr}, {0, 5, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr}};

// Takes a mark read from calls.size() before the action under test, so a test can check the events
// of one step without clearing what came earlier.
std::vector<std::pair<int, int>> callsSince(size_t from) {
    return std::vector<std::pair<int, int>>(calls.begin() + static_cast<long>(from), calls.end());
}

// Holds the display by value and fills it by hand in SetUp, so that tests of rows and events can
// run without the video console; the tests that read cells back call start() first.
class PageTest : public ::testing::Test {
protected:
    TempRoot root;
    ScrDisplay d{};

    void SetUp() override {
        osdTestScreenSetUp();
        // The request block is a global shared by the tests. Zeroing it lets the save tests count
        // on frames starting at offset 0 and on first, user and channel being 0.
        memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        d.request = &rbOsd1Request;
        calls.clear();
        answers.clear();
        // The login page's menu table is static and gets its targets written when access is
        // refused. Without this reset a target left by an earlier test could satisfy a check here.
        osdMLogin[0].target = osdMLogin[1].target = nullptr;
    }
    void TearDown() override {
        // The page is closed while the simulated console is still there, and the console is
        // stopped after that; the order matters because closing works on the display.
        osdTestPageClose(&d);
        osdTestScreenTearDown();
    }
    // A screen on the simulated video console.
    void start() { osdTestScreenStart(&d); }
    // Waits up to 5000 ms for the console to take in what was drawn; cells read before that may be
    // stale. A failed ASSERT here leaves this helper, not the calling test.
    void settle() { ASSERT_TRUE(simVideoSettle(5000)); }
    // User numbers count from 1 while the array counts from 0, so user 1 is cfgData.user[0]. The
    // rights replace the old ones. They go into cfgData, since a show overwrites cfgEdit with a
    // copy of it.
    void user(uint32_t rights) {
        d.user = 1;
        cfgData.user[0].rights = rights;
    }
    // The page a menu row with this target leads to through the access test.
    void gotoTarget(const OsdPage* p) {
        // The row lives on the stack for this call, which is enough as long as only its target is
        // kept: the page ends up in d.page or, when refused, in osdMLogin[0].target.
        OsdMenuRow row{2001, OSD_M_ENTRY, OSD_ENABLED, 0, 0, " x ", p, nullptr};
        scrGotoPage(&d, &row);
    }
};

std::string videoText(int row, int column, int n) { return osdCells(row, column, n); }

SimVideoCell videoCell(int row, int column) { return osdCell(row, column); }

const ScrColorScheme& scheme(int n) { return osdScheme(n); }

// ---------------------------------------------------------------------------
// Show, scans and updates.
// ---------------------------------------------------------------------------
TEST_F(PageTest, ShowGivesEveryRowItsEventsInTableOrderAndNotesTheCursors) {
    // Runs without start(): the rows' handlers only record, so the order of events can be checked
    // with no console behind the display.
    ASSERT_EQ(scrShowPage(&d, &osdPTest), 0);
    using V = std::vector<std::pair<int, int>>;
    // Event 1 is the show and 4 the focus. The focus comes after every row has been shown, so a
    // handler can rely on its data block being set up by then. 3003, 3004 and 4005 are missing
    // because they have no recording handler.
    EXPECT_EQ(calls, (V{{3001, 1}, {3002, 1}, {3010, 1},                                   // outputs
                        {4001, 1}, {4002, 1}, {4003, 1}, {4004, 1}, {4101, 1}, {4102, 1},   // inputs
                        {4002, 4}}));                                                       // the focus
    EXPECT_EQ(d.inFocus->id, 4002);
    EXPECT_EQ(d.inOkay->id, 4101);
    EXPECT_EQ(d.inCancel->id, 4102);
    // The last cursors point at the last real row, not at the empty one that ends the table. For
    // the outputs that is 3004 of the page's own table, not 3010 of the included one.
    EXPECT_EQ(d.inLast->id, 4005);
    EXPECT_EQ(d.menuSelected->id, 2002);
    EXPECT_EQ(d.menuEsc->id, 2099);
    EXPECT_EQ(d.menuEnter, nullptr);
    EXPECT_EQ(d.menuLastEntry->id, 2099);
    EXPECT_EQ(d.outLast->id, 3004);
    // Data blocks in table order from the text area, raised to whole words.
    EXPECT_EQ(scrGetInputOnID(&d, 4002)->data, scrTextBuffer);
    // 4002 asks for 10 bytes, which are raised to 16, and the page bar between them asks for none;
    // so the block of 4004 starts at offset 16.
    EXPECT_EQ(scrGetInputOnID(&d, 4004)->data, scrTextBuffer + 16);
    EXPECT_STREQ(scrGetInputOnID(&d, 4001)->label, "a");
    // A null handler in the table is replaced in the copy, so the scans can call the handler
    // without testing it first.
    EXPECT_EQ(scrGetInputOnID(&d, 4005)->handler, &inNone);
    EXPECT_EQ(scrGetOutputOnID(&d, 3004)->handler, &outNone);
    EXPECT_EQ(d.pageCopy.subPage, 1);
    EXPECT_EQ(d.pageCopy.subPages, 3);
    EXPECT_EQ(scrPageActive(&d), 1);
    EXPECT_NE(scrFlags(&d).load() & SCR_DISPLAY_ON, 0u);
}

TEST_F(PageTest, AScanStopsAtTheFirstRowNotAnswering1) {
    // In the first case 4001 to 4102 answer 1 with the bar skipped, then 4005 answers 0, which is
    // the result. In the tick case only 4002 is called, so the 0 set for 4001 plays no part and
    // the scan runs out with 1. The show is the one event here that also reaches the bar 4003.
    const struct {
        int event;
        std::map<int, int> answers;
        int result;
        std::vector<int> rows;
    } cases[] = {
        // The bar takes no refresh; the row without handler answers 0.
        {OSD_EV_REFRESH, {}, 0, {4001, 4002, 4004, 4101, 4102}},
        {OSD_EV_REFRESH, {{4002, 0}}, 0, {4001, 4002}},            // a 0 keeps the rest from it
        {OSD_EV_OKAY, {{4004, 4}}, 4, {4001, 4002, 4004}},         // a key answer passed up
        {OSD_EV_CANCEL, {{4102, 8}}, 8, {4001, 4002, 4004, 4101, 4102}},
        {OSD_EV_TICK, {{4001, 0}}, 1, {4002}},                     // the tick only to 4001 rows
        {OSD_EV_SHOW, {}, 0, {4001, 4002, 4003, 4004, 4101, 4102}},
        {OSD_EV_LEAVE, {{4001, 7}}, 7, {4001}},
    };
    // One show serves all cases: a scan changes neither the recording rows nor their order, and
    // each case replaces answers and empties calls before it scans.
    ASSERT_EQ(scrShowPage(&d, &osdPTest), 0);
    for (const auto& c : cases) {
        answers = c.answers;
        calls.clear();
        EXPECT_EQ(scrUpdateInput(&d, d.inFirst, c.event, 0), c.result) << "event " << c.event;
        std::vector<int> rows;
        for (auto& call : calls) {
            EXPECT_EQ(call.second, c.event);
            rows.push_back(call.first);
        }
        EXPECT_EQ(rows, c.rows) << "event " << c.event;
    }
}

TEST_F(PageTest, UpdatesReachTheRowsByTypeAndEvent) {
    // The tick goes to the update and tick rows, the refresh adds the other input rows, and the
    // redraw adds the output row 3001 as well. The page bar 4003 appears in none of the three.
    const struct {
        int event;
        std::vector<std::pair<int, int>> calls;
    } cases[] = {
        {OSD_EV_TICK, {{3002, 2}, {3010, 2}, {4002, 2}}},
        {OSD_EV_REFRESH, {{3002, 3}, {3010, 3}, {4001, 3}, {4002, 3}, {4004, 3}, {4101, 3}, {4102, 3}}},
        {OSD_EV_REDRAW, {{3001, 6}, {3002, 6}, {3010, 6}, {4001, 6}, {4002, 6}, {4004, 6}, {4101, 6}, {4102, 6}}},
    };
    ASSERT_EQ(scrShowPage(&d, &osdPTest), 0);
    for (const auto& c : cases) {
        calls.clear();
        // The result is 0 for each event although the scans inside may end with another value, so
        // it says nothing about which rows were reached; calls does.
        EXPECT_EQ(scrUpdatePage(&d, c.event), 0);
        EXPECT_EQ(calls, c.calls) << "event " << c.event;
    }
    // Closed: the update reaches no row and clears the page flags.
    scrShowPage(&d, nullptr);
    calls.clear();
    scrUpdatePage(&d, OSD_EV_TICK);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(scrPageActive(&d), 0);
}

TEST_F(PageTest, EveryShowBuildsFreshRowsDataBlocksAndEditingCopy) {
    ASSERT_EQ(scrShowPage(&d, &osdPTest), 0);
    // From here to the second show each kind of per-show state is spoiled once: the state, index
    // and bit of input rows, a menu text and state, an output position, a data block and the
    // editing copy.
    scrSetStatusInputOnID(&d, 4001, OSD_DISABLED);
    scrSetIndexBitInputOnID(&d, 4004, 7, 3);
    scrSetTextMenuOnID(&d, 2001, " Changed ");
    scrSetStatusMenuOnID(&d, 2002, OSD_DISABLED);
    scrSetPosOutputOnID(&d, 3001, 30, 30);
    memset(scrGetInputOnID(&d, 4002)->data, 'x', 10);
    // Flipping a bit of the stored value, rather than writing a constant, guarantees that cfgEdit
    // differs from cfgData before the second show; otherwise the comparison below could pass
    // without any copy being made.
    cfgEdit.sys.options = uint32_t(cfgData.sys.options) ^ 0x10000;
    ASSERT_EQ(scrShowPage(&d, &osdPTest), 0);
    EXPECT_EQ(scrGetInputOnID(&d, 4001)->state, OSD_ENABLED);
    EXPECT_EQ(scrGetInputOnID(&d, 4004)->index, 0);
    EXPECT_EQ(scrGetInputOnID(&d, 4004)->bit, 0);
    EXPECT_STREQ(scrGetMenuOnID(&d, 2001)->text, " One ");
    EXPECT_EQ(scrGetMenuOnID(&d, 2002)->state, OSD_SELECTED);
    EXPECT_EQ(scrGetOutputOnID(&d, 3001)->row, 3);
    // The block was filled with 'x', so a 0 here shows that the data blocks are cleared by the
    // show and not just handed out again.
    EXPECT_EQ(static_cast<uint8_t*>(scrGetInputOnID(&d, 4002)->data)[0], 0);
    EXPECT_EQ(memcmp(&cfgEdit, &cfgData, sizeof(CfgRecord)), 0);
    EXPECT_EQ(d.edit, &cfgEdit);
    // The static tables never change.
    EXPECT_EQ(osdITest[0].state, OSD_ENABLED);
    EXPECT_STREQ(osdMTest[0].text, " One ");
}

TEST_F(PageTest, APageThatDoesNotFitTheWorkAreasIsNotShown) {
    // Checks the whole catalogue at once, and the loop below then measures each page by itself, so
    // that a page that has grown too large is named in the failure.
    EXPECT_EQ(scrCheckPages(), 0);
    EXPECT_EQ(logCount("does not fit"), 0);
    for (const OsdPageName& p : osdPages) {
        ScrPageSize s = scrPageSize(p.page);
        EXPECT_LE(s.rows, SCR_PAGE_BUFFER_SIZE) << p.name;
        EXPECT_LE(s.data, SCR_TEXT_BUFFER_SIZE) << p.name;
    }
    // A page has to be up before the one that is too large is tried; only then can the last check
    // show that a refused page leaves the current one in place.
    ASSERT_EQ(scrShowPage(&d, &osdPMenu), 0);
    EXPECT_EQ(scrShowPage(&d, &osdPHuge), 3);
    EXPECT_EQ(logCount("scrShowPage(): page does not fit"), 1);
    EXPECT_EQ(d.page, &osdPMenu);   // the page shown stays
}

// ---------------------------------------------------------------------------
// Rows by id.
// ---------------------------------------------------------------------------
TEST_F(PageTest, InputRowsByIdMoveTheFocusAndPassTheirEvents) {
    ASSERT_EQ(scrShowPage(&d, &osdPTest), 0);
    size_t from = calls.size();
    // Moving the focus sends event 4 twice: first to the row that loses it, 4002, whose state
    // falls back to enabled, then to the one that gains it, 4004.
    scrSelectInputOnID(&d, 4004, 1, OSD_SELECTED);
    using V = std::vector<std::pair<int, int>>;
    EXPECT_EQ(callsSince(from), (V{{4002, 4}, {4004, 4}}));
    EXPECT_EQ(scrGetInputOnID(&d, 4002)->state, OSD_ENABLED);
    EXPECT_EQ(d.inFocus->id, 4004);
    from = calls.size();
    // The row that loses the focus gets the focus event, but the target gets the refresh, event 3,
    // in its place. Passing OSD_SELECTED is what moves the focus; the update of 4003 below passes
    // OSD_DISABLED and leaves it alone.
    scrRefreshInputOnID(&d, 4001, 1, OSD_SELECTED);
    EXPECT_EQ(callsSince(from), (V{{4004, 4}, {4001, 3}}));
    from = calls.size();
    scrUpdateInputOnID(&d, 4003, 1, OSD_DISABLED);
    scrOkayInputOnID(&d, 4101, 5);
    // Changing an index or a bit makes the row show itself again, hence the event 1 for 4004 and
    // 4001 below. The result tells whether the row was found, and an unknown id sends no event.
    EXPECT_EQ(scrSetIndexInputOnID(&d, 4004, 9), 1);
    EXPECT_EQ(scrSetIndexInputOnID(&d, 4999, 9), 0);   // no such row: nothing
    scrSetBitInputOnID(&d, 4001, 2);
    EXPECT_EQ(callsSince(from), (V{{4003, 2}, {4101, 11}, {4004, 1}, {4001, 1}}));
    EXPECT_EQ(scrGetInputOnID(&d, 4003)->state, OSD_DISABLED);
    // An answer no other path produces: getting 42 back proves that the item functions return the
    // handler's own answer.
    answers[4002] = 42;
    from = calls.size();
    EXPECT_EQ(scrSetItemInputOnID(&d, 4002, 1), 42);
    EXPECT_EQ(scrGetItemInputOnID(&d, 4002), 42);
    EXPECT_EQ(scrSetItemValueInputOnID(&d, 4002, 1, 2), 42);
    EXPECT_EQ(scrGetItemValueInputOnID(&d, 4002, 1), 42);
    EXPECT_EQ(scrInsertItemInputOnID(&d, 4002, 1, 2), 42);
    EXPECT_EQ(scrRemoveItemInputOnID(&d, 4002, 1), 42);
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4002), 42);
    // The exception among the item calls: it sends its event, 20, like the others but returns the
    // row's data block instead of the answer 42.
    EXPECT_EQ(scrGetItemListInputOnID(&d, 4002), scrGetInputOnID(&d, 4002)->data);
    EXPECT_EQ(callsSince(from), (V{{4002, 13}, {4002, 14}, {4002, 15}, {4002, 16}, {4002, 17}, {4002, 18}, {4002, 19},
                                   {4002, 20}}));
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4999), 0);
    EXPECT_EQ(scrGetItemListInputOnID(&d, 4001), nullptr);   // a label row has no list
    scrSetPosInputOnID(&d, 4001, 20, 21);
    EXPECT_EQ(scrGetInputOnID(&d, 4001)->row, 20);
    EXPECT_EQ(scrGetInputOnID(&d, 4001)->column, 21);
    from = calls.size();
    // Output rows follow the same rule as input rows: a new index brings the show event again.
    scrSetIndexOutputOnID(&d, 3002, 4);
    EXPECT_EQ(callsSince(from), (V{{3002, 1}}));
    EXPECT_EQ(scrGetOutputOnID(&d, 3002)->index, 4);
}

TEST_F(PageTest, TheConfigurationMenusMatrixGridRuleAndId2021) {
    // With ownIndex 2 the entry is disabled while flag 0x10000 is clear and enabled once it is
    // set. With ownIndex 0 it is enabled without the flag.
    const struct {
        uint32_t ownIndex, gridFlags;
        int state;
    } cases[] = {{0, 0, OSD_ENABLED}, {2, 0, OSD_DISABLED}, {2, 0x10000, OSD_ENABLED}, {1, 0x10000, OSD_ENABLED}};
    for (const auto& c : cases) {
        // The fields are set before the show because the rule works on the row copies that the
        // show builds; a change made later would not reach the row already there.
        cfgData.grid.ownIndex = c.ownIndex;
        cfgData.grid.own.flags = c.gridFlags;
        ASSERT_EQ(scrShowPage(&d, &osdPConfig), 0);
        OsdMenuRow* grid = scrGetMenuOnID(&d, 2021);
        ASSERT_NE(grid, nullptr);
        EXPECT_STREQ(grid->text, " Matrix Grid        ");
        EXPECT_EQ(grid->state, c.state) << c.ownIndex << " " << c.gridFlags;
        // " Restart Matrix " shares the id and is never reached by it.
        const OsdMenuRow* restart = d.menuFirst + 21;
        // The row is taken by its place in the table, index 21, since a lookup by 2021 stops at
        // the earlier Matrix Grid row. Inserting a menu row before it moves this index.
        EXPECT_STREQ(restart->text, " Restart Matrix     ");
        EXPECT_EQ(restart->state, OSD_ENABLED);
        scrSelectMenuOnID(&d, 2021, OSD_SELECTED);
        EXPECT_EQ(d.menuSelected, grid);
        EXPECT_EQ(scrGetMenuOnID(&d, 2002)->state, OSD_SELECTED);   // keeps its state
    }
    cfgData.grid.ownIndex = 0;
    cfgData.grid.own.flags = 0;
    EXPECT_EQ(scrGetMenuOnID(&d, 9999), nullptr);
    // An id that is not on the page gives 0 here and a null row from the lookup above, so callers
    // have to expect both.
    EXPECT_EQ(scrSelectMenuOnID(&d, 9999, 2), 0);
}

// ---------------------------------------------------------------------------
// Access classes and the login page.
// ---------------------------------------------------------------------------
TEST_F(PageTest, RefusedAccessClassesShowTheLoginPageWithItsEnterAndEscRows) {
    // Class 1 needs a login once option 0x10000 or 0x40000 is set, class 2 needs one regardless.
    // Classes 3, 4 and 5 also want a right: 0x10, 0x80 and 0x20 pass, and 0x90 does not pass class
    // 5. loginClass is one less than the class from 2 up: 5 gives 4. Class 1 gives 1 when an
    // option asks for a login and 0 when none does.
    const struct {
        int access;
        uint32_t options;
        int user;        // 0 nobody, else logged in with the rights
        uint32_t rights;
        bool granted;
        int loginClass;
    } cases[] = {
        {0, 0x10000, 0, 0, true, 0},
        {1, 0, 0, 0, true, 0},
        {1, 0x10000, 0, 0, false, 1},
        {1, 0x40000, 0, 0, false, 1},
        {1, 0x40000, 1, 0, true, 1},
        {2, 0, 0, 0, false, 1},
        {2, 0, 1, 0, true, 1},
        {3, 0, 1, 0x10, true, 2},
        {3, 0, 1, 0x40, false, 2},
        {3, 0, 0, 0xB0, false, 2},
        {4, 0, 1, 0x10, false, 3},
        {4, 0, 1, 0x80, true, 3},
        {5, 0, 1, 0x80, false, 4},
        {5, 0, 1, 0x90, false, 4},
        {5, 0, 1, 0x20, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("class " + std::to_string(c.access) + " rights " + std::to_string(c.rights));
        cfgData.sys.options = c.options;
        d.user = 0;
        // With user 0 the rights of the case are not written at all; they only appear in the trace
        // text. The case of class 3 with 0xB0 therefore checks that nobody is refused.
        if (c.user) user(c.rights);
        // The main menu is class 0 and shows for anyone, which gives each pass the same page to
        // return to by ESC.
        ASSERT_EQ(scrShowPage(&d, &osdPMenu), 0);
        // The targets left by the pass before would otherwise still be there and could hide a
        // refusal that fails to write them.
        osdMLogin[0].target = osdMLogin[1].target = nullptr;
        gotoTarget(&osdPClass[c.access]);
        EXPECT_EQ(d.loginClass, c.loginClass);
        if (c.granted) {
            EXPECT_EQ(d.page, &osdPClass[c.access]);
            continue;
        }
        ASSERT_EQ(d.page, &osdPLogin);
        // Row 0 is the Enter row and row 1 the ESC row. Both the static table and the display's
        // own row copies are checked, as the keys act on the copies.
        EXPECT_EQ(osdMLogin[0].target, &osdPClass[c.access]);
        EXPECT_EQ(osdMLogin[1].target, &osdPMenu);
        ASSERT_NE(d.menuEnter, nullptr);
        ASSERT_NE(d.menuEsc, nullptr);
        EXPECT_EQ(d.menuEnter->target, &osdPClass[c.access]);
        EXPECT_EQ(d.menuEsc->target, &osdPMenu);
        // The ESC row leads back to the page shown before (class 0).
        scrGotoPage(&d, d.menuEsc);
        EXPECT_EQ(d.page, &osdPMenu);
    }
    // After a login with the rights the Enter row leads to the refused page.
    cfgData.sys.options = 0;
    d.user = 0;
    ASSERT_EQ(scrShowPage(&d, &osdPStatus), 0);
    // Class 5 is refused from the status page this time, so the ESC target has to follow the page
    // that was up and cannot be fixed to the main menu.
    gotoTarget(&osdPClass[5]);
    ASSERT_EQ(d.page, &osdPLogin);
    EXPECT_EQ(osdMLogin[1].target, &osdPStatus);
    // Setting the user stands for a completed login. The Enter row then goes through the same
    // access test again, and it is the new rights that let it pass.
    user(CFG_RIGHT_ADMIN);
    scrGotoPage(&d, d.menuEnter);
    EXPECT_EQ(d.page, &osdPClass[5]);
}

TEST_F(PageTest, GoingAnywhereButTheExtendedCpuSelectionDropsTheExtendedCon) {
    // The rights come first, because a refusal would show the login page and the check on the
    // extended CPU selection would fail.
    user(CFG_RIGHT_SUPER);
    d.extCon = 5;
    gotoTarget(&osdPSelectCpuEx);
    EXPECT_EQ(d.page, &osdPSelectCpuEx);
    EXPECT_EQ(d.extCon, 5);
    gotoTarget(&osdPAbout);
    EXPECT_EQ(d.extCon, 0);
    // A row that leads nowhere changes nothing.
    OsdMenuRow none{2001, OSD_M_ENTRY, OSD_ENABLED, 0, 0, " x ", nullptr, nullptr};
    // A row without a target gives no page, and going there leaves the page shown before, here the
    // About page, untouched.
    EXPECT_EQ(scrGetPage(&d, &none), nullptr);
    scrGotoPage(&d, &none);
    EXPECT_EQ(d.page, &osdPAbout);
}

// ---------------------------------------------------------------------------
// " Save " and the request block.
// ---------------------------------------------------------------------------
TEST_F(PageTest, SaveQueuesOneSaveFrameAndTheConfigurationMenuStays) {
    start();
    user(CFG_RIGHT_ADMIN);
    ASSERT_EQ(scrShowPage(&d, &osdPMenu), 0);
    scrGotoPage(&d, scrGetMenuOnID(&d, 2006));   // " Configuration "
    ASSERT_EQ(d.page, &osdPConfig);
    // Entering the configuration menu remembers who was logged in; the ESC check at the end of
    // this test depends on it.
    EXPECT_EQ(d.savedUser, 1);
    OsdMenuRow* save = scrGetMenuOnID(&d, 2015);
    ASSERT_NE(save, nullptr);
    EXPECT_STREQ(save->text, " Save               ");
    // The Save row goes through the same call as a row that leads to a page, but its handler
    // queues a frame and names no page, so the menu stays up.
    scrGotoPage(&d, save);
    EXPECT_EQ(d.page, &osdPConfig);
    ASSERT_EQ(rbOsd1Request.request.count, 17);
    // The fourth byte is the frame's length, 17, and agrees with the count checked above. The
    // array leaves no byte of the frame unchecked.
    const uint8_t frame[17] = {0x1B, '{', 'G', 17, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(rbOsd1Request.request.data, frame, sizeof(frame)), 0);
    EXPECT_EQ(rbOsd1Request.first, 0u);
    EXPECT_EQ(rbOsd1Request.user, 0u);
    EXPECT_EQ(rbOsd1Request.channel, 0u);
    EXPECT_STREQ(d.msgText, "Writing configuration...");
    EXPECT_EQ(d.msgLevel, 1);
    // The message text is set in d at once but reaches the console later, so the cells are read
    // after it has settled.
    settle();
    EXPECT_EQ(videoText(40, 1, 24), "Writing configuration...");
    // A second frame goes right behind the first.
    scrGotoPage(&d, save);
    // Nothing takes frames out of the block in this test, so the second one is appended at offset
    // 17 and the count becomes 17 + 17 = 34.
    EXPECT_EQ(rbOsd1Request.request.count, 34);
    EXPECT_EQ(memcmp(rbOsd1Request.request.data + 17, frame, sizeof(frame)), 0);
    // ESC puts the remembered user back and leads to the main menu.
    d.user = 0;
    // The user was set to 0 just before, so the 1 found afterwards can only come from d.savedUser.
    scrGotoPage(&d, d.menuEsc);
    EXPECT_EQ(d.page, &osdPMenu);
    EXPECT_EQ(d.user, 1);
}

TEST_F(PageTest, SaveWithAFullRequestBlockQueuesNothingAndClaimsNothing) {
    ASSERT_EQ(scrShowPage(&d, &osdPConfig), 0);
    // Leaves 16 bytes free, one short of the 17 a save frame needs, so the test sits exactly on
    // the limit.
    rbOsd1Request.request.count = COM_DATA_SIZE - 16;
    // Calls the handler directly to see its result. Null means that there is no page to go to,
    // which is also what it gives when nothing could be queued; the log and the message level tell
    // the cases apart.
    EXPECT_EQ(scrSave(&d, scrGetMenuOnID(&d, 2015), OSD_M_ENTRY), nullptr);
    EXPECT_EQ(rbOsd1Request.request.count, COM_DATA_SIZE - 16);
    EXPECT_EQ(logCount("of 17 bytes does not fit"), 1);
    // Level 0 means that no message was put up: "Writing configuration..." must not appear when
    // the frame was not queued.
    EXPECT_EQ(d.msgLevel, 0);
}

// ---------------------------------------------------------------------------
// Sub-pages.
// ---------------------------------------------------------------------------
TEST_F(PageTest, SubPageKeysMoveWithinTheCountAndRedrawTheRows) {
    // The trace page is used for its 16 sub-pages, enough to tell a step by one from a jump to
    // either end.
    ASSERT_EQ(scrShowPage(&d, &osdPStatusTrace), 0);
    EXPECT_EQ(d.pageCopy.subPages, 16);
    const struct {
        // The usages are Page Up 0x4B, Home 0x4A, Page Down 0x4E, End 0x4D and Enter 0x28. Each
        // step starts where the one before ended: Page Down leads from 1 to 2, End to 16, another
        // Page Down changes nothing, Page Up goes to 15 and Home back to 1. Enter is not a
        // sub-page key and changes nothing.
        int usage, changed, subPage;
    } steps[] = {{0x4B, 0, 1},  {0x4A, 0, 1},  {0x4E, 1, 2},  {0x4D, 1, 16}, {0x4E, 0, 16},
                 {0x4B, 1, 15}, {0x4A, 1, 1},  {0x28, 0, 1}};
    for (const auto& s : steps) {
        EXPECT_EQ(scrSubPage(&d, s.usage), s.changed) << s.usage;
        EXPECT_EQ(d.pageCopy.subPage, s.subPage) << s.usage;
    }
    // The rows: leave to every input row but the bar, then the redraw, then
    // the focus.
    ASSERT_EQ(scrShowPage(&d, &osdPTest), 0);
    calls.clear();
    EXPECT_EQ(scrSubPage(&d, 0x4E), 1);
    using V = std::vector<std::pair<int, int>>;
    // Event 5 comes first so that the fields can finish with the old sub-page before event 6 draws
    // the new one. The focus event comes last, after its row has been redrawn.
    EXPECT_EQ(calls, (V{{4001, 5}, {4002, 5}, {4004, 5}, {4101, 5}, {4102, 5},
                        {3001, 6}, {3002, 6}, {3010, 6},
                        {4001, 6}, {4002, 6}, {4004, 6}, {4101, 6}, {4102, 6},
                        {4002, 4}}));
    EXPECT_EQ(d.pageCopy.subPage, 2);
    ASSERT_EQ(scrShowPage(&d, &osdPTest), 0);
    EXPECT_EQ(d.pageCopy.subPage, 1);   // every show starts on sub-page 1
}

// ---------------------------------------------------------------------------
// The catalogue on the screen.
// ---------------------------------------------------------------------------
TEST_F(PageTest, EveryPageOfTheCatalogueShowsAndCloses) {
    // This test reads the desktop back, so it needs the console, and the user set next puts a name
    // on the top line.
    start();
    user(CFG_RIGHT_ADMIN);
    int withEsc = 0;
    for (const OsdPageName& p : osdPages) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.page->small, 0);
        // Ties the number of sub-pages to the one page that has several; another page given
        // sub-pages has to be added here.
        EXPECT_EQ(p.page->subPages, p.page == &osdPStatusTrace ? 16 : 1);
        ASSERT_EQ(scrShowPage(&d, p.page), 0);
        EXPECT_EQ(d.page, p.page);
        EXPECT_EQ(scrPageActive(&d), 1);
        settle();
        // The desktop: the user on the top line; a title, a box title or
        // the menu keys on row 1 (the login pages have none).
        EXPECT_EQ(videoText(0, 1, 4), "admi");
        bool login = p.page == &osdPLogin || p.page == &osdPFKeyLogin;
        // Compares both ways: a login page must leave row 1 blank across all 102 columns, and any
        // other page must have something on it.
        EXPECT_EQ(videoText(1, 0, 102) == std::string(102, ' '), login);
        // A page may have an ESC row without a text; it works as a key but draws nothing, so it is
        // neither looked for on the screen nor counted.
        if (d.menuEsc != nullptr && d.menuEsc->text != nullptr) {
            EXPECT_EQ(videoText(1, 98, 3), "ESC");
            ++withEsc;
        }
        ASSERT_EQ(scrShowPage(&d, nullptr), 0);
        EXPECT_EQ(d.page, nullptr);
        EXPECT_EQ(scrPageActive(&d), 0);
        // Closing has to drop the flags that belong to a page, while the display itself stays on,
        // as the next line checks.
        EXPECT_EQ(scrFlags(&d).load() & (SCR_SMALL_UP | SCR_LOGIN_LOCK | SCR_EDITED), 0u);
        EXPECT_NE(scrFlags(&d).load() & SCR_DISPLAY_ON, 0u);
    }
    // A fixed count guards against an ESC row that gets lost, which the condition above would skip
    // silently. It has to be changed when a page with an ESC row is added or removed.
    EXPECT_EQ(withEsc, 40);   // all but login, macro login, service and the main menu
    settle();
    EXPECT_EQ(videoText(1, 1, 12), std::string(12, ' '));
    EXPECT_EQ(videoCell(1, 1).bg, 0);
}

TEST_F(PageTest, TheMainMenuIsDrawnWithItsRowsByState) {
    start();
    ASSERT_EQ(scrShowPage(&d, &osdPMenu), 0);
    settle();
    EXPECT_EQ(videoText(4, 6, 4), "Menu");
    // Nobody is logged in here. Scheme 8 is a plain entry, 9 the selected one and 10 a disabled
    // one, so the first two entries are disabled and the selection falls on the third, 2003.
    const struct {
        int row;
        const char* text;
        int scheme;
    } rows[] = {{6, " Switch           ", 10}, {7, " Macro List       ", 10}, {8, " Extended Switch  ", 9},
                {10, " Status           ", 8}, {11, " Assignments      ", 8}, {12, " Configuration    ", 8},
                {14, " About ...        ", 8}};
    for (const auto& r : rows) {
        EXPECT_EQ(videoText(r.row, 6, 18), r.text);
        // Colours are read at column 7, one cell into the entry, whose text starts at column 6.
        EXPECT_EQ(videoCell(r.row, 7).fg, scheme(r.scheme).fg) << r.row;
        EXPECT_EQ(videoCell(r.row, 7).bg, scheme(r.scheme).bg) << r.row;
    }
    EXPECT_EQ(videoText(1, 91, 10), "F10:Login ");
    EXPECT_EQ(videoText(38, 81, 19), " Shift+ESC = Close ");
    int row = -1, column = -1;
    bool visible = false;
    // The start values of -1 and false cannot pass the checks below, so a call that fills nothing
    // in is noticed.
    simVideoCursor(&row, &column, &visible);
    EXPECT_EQ(row, 21);
    EXPECT_EQ(column, 51);
    EXPECT_TRUE(visible);
    EXPECT_EQ(d.menuSelected->id, 2003);
    // Logged in, F10 offers the logout.
    user(0);
    // A refresh is enough to change the key's label; the page is not shown again. Rights of 0 will
    // do, since the label depends on someone being logged in.
    scrRefreshPage(&d);
    settle();
    EXPECT_EQ(videoText(1, 91, 10), "F10:Logout");
}

TEST_F(PageTest, TheStatusMenuLeadsToItsPagesAndBack) {
    start();
    ASSERT_EQ(scrShowPage(&d, &osdPMenu), 0);
    scrGotoPage(&d, scrGetMenuOnID(&d, 2004));
    ASSERT_EQ(d.page, &osdPStatus);
    settle();
    EXPECT_EQ(videoText(4, 6, 6), "Status");
    const struct {
        // The ids do not follow the screen rows without a gap: 2011 and 2012 come after 2003, and
        // row 10 stays empty between Temperature and Trace.
        int id, row;
        const char* text;
        const OsdPage* page;
    } rows[] = {{2001, 6, " Network          ", &osdPStatusNetwork},
                {2002, 7, " SNMP             ", &osdPStatusSnmp},
                {2003, 8, " Firmware         ", &osdPStatusFirmware},
                {2011, 9, " Temperature      ", &osdPStatusTemperature},
                {2012, 11, " Trace            ", &osdPStatusTrace}};
    for (const auto& r : rows) EXPECT_EQ(videoText(r.row, 6, 18), r.text);
    EXPECT_EQ(videoCell(6, 7).bg, scheme(9).bg);   // " Network " selected
    EXPECT_EQ(videoText(1, 98, 3), "ESC");
    for (const auto& r : rows) {
        // Showing the status page anew gives each pass fresh row copies, so the lookup by id does
        // not depend on where the pass before ended.
        ASSERT_EQ(scrShowPage(&d, &osdPStatus), 0);
        scrGotoPage(&d, scrGetMenuOnID(&d, r.id));
        EXPECT_EQ(d.page, r.page) << r.id;
        scrGotoPage(&d, d.menuEsc);
        EXPECT_EQ(d.page, &osdPStatus) << r.id;
    }
    settle();
    // Checks that the menu was really drawn again after the last return, not just that d.page
    // points to it.
    EXPECT_EQ(videoText(7, 6, 18), " SNMP             ");
    scrGotoPage(&d, d.menuEsc);
    EXPECT_EQ(d.page, &osdPMenu);
}

TEST_F(PageTest, TheAboutAndAssignmentPagesDrawTheirRows) {
    start();
    ASSERT_EQ(scrShowPage(&d, &osdPAbout), 0);
    settle();
    EXPECT_EQ(videoText(1, 1, 9), "About ...");
    // The frame rectangle in the frame colours.
    EXPECT_EQ(videoCell(18, 35).bg, static_cast<int>(eepromFrame.bg));
    EXPECT_EQ(videoCell(4, 66).bg, static_cast<int>(eepromFrame.bg));
    EXPECT_NE(videoCell(4, 67).bg, static_cast<int>(eepromFrame.bg));
    ASSERT_EQ(scrShowPage(&d, &osdPAssign), 0);
    settle();
    EXPECT_EQ(videoText(4, 6, 11), "Assignments");
    EXPECT_EQ(videoText(7, 6, 22), " User Favorites       ");
    EXPECT_EQ(videoCell(7, 7).bg, scheme(9).bg);
    EXPECT_EQ(videoCell(6, 7).fg, scheme(10).fg);    // " CON Favorites " disabled
    EXPECT_EQ(videoCell(12, 7).fg, scheme(10).fg);   // " Multi-Screen Control " disabled
    // The rights are given only now, because the checks above are made with nobody logged in.
    // Without them the entry would lead to the login page.
    user(CFG_RIGHT_SUPER);
    scrGotoPage(&d, scrGetMenuOnID(&d, 2003));
    EXPECT_EQ(d.page, &osdPAssignVCpu);
    // The assignment page remembers the user on entry just as the configuration menu does.
    EXPECT_EQ(d.savedUser, 1);
    scrGotoPage(&d, d.menuEsc);
    EXPECT_EQ(d.page, &osdPAssign);
}

TEST_F(PageTest, ServiceModeShowsItsPageAndTheOsdClosesAtItsEnd) {
    start();
    ASSERT_EQ(scrShowPage(&d, &osdPMenu), 0);
    modMyStatusSet(SW_STATUS_SERVICE);
    // The status flag alone changes nothing on the screen; the page engine looks at it on the tick
    // and then replaces the page that is up.
    scrUpdatePage(&d, OSD_EV_TICK);
    EXPECT_EQ(d.page, &osdPService);
    settle();
    EXPECT_EQ(videoText(4, 6, 12), "Service Mode");
    EXPECT_EQ(videoText(8, 27, 49), "Service mode active. The system is not available.");
    EXPECT_EQ(videoCell(8, 27).fg, 11);
    modMyStatusClear(SW_STATUS_SERVICE);
    scrUpdatePage(&d, OSD_EV_TICK);
    // The end of service mode closes the OSD and does not bring back the main menu that was up
    // before.
    EXPECT_EQ(d.page, nullptr);
    EXPECT_EQ(scrPageActive(&d), 0);
}

}  // namespace
