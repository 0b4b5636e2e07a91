// Lists: sort and find over the record kinds, and the list view, the
// one-line chooser and the Y/N option on a fixture page driven through the
// page engine's keys and mouse and read back from the simulated video
// console.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OsdTestSupport.h"
#include "CFG.h"
#include "EDIT.h"
#include "KEY.h"
#include "LIST.h"
#include "OSD.h"
#include "PAGE.h"
#include "OSD_ROWS.h"
#include "SCR.h"
#include "TestSupport.h"
#include "VIDEO.h"

namespace {

// The list calls under test get only a pointer to the header, so the entries have to lie in memory
// directly behind it. This struct provides that layout with room for 64 entries.
struct ListBuf {
    OsdListState h;
    uint16_t e[64];
};
// Padding between the header and the entries would make the entry writes here and the list code
// look at different words; the build stops instead.
static_assert(offsetof(ListBuf, e) == sizeof(OsdListState));

// The whole field is zeroed first so that nothing of a longer, earlier name stays behind the new
// one. snprintf cuts a name at CFG_NAME_LEN - 1 characters and keeps the closing zero.
void setName(uint8_t* field, const char* name) {
    memset(field, 0, CFG_NAME_LEN);
    snprintf(reinterpret_cast<char*>(field), CFG_NAME_LEN, "%s", name);
}
// Record numbers start at 1 and the table at 0, hence n - 1. A negative ID is stored as its 32-bit
// pattern, so -3 becomes 0xFFFFFFFD and sorts before 5 only if it is read back as signed.
void cpu(CfgRecord& c, int n, int id, const char* name) {
    c.cpu[n - 1].id = static_cast<uint32_t>(id);
    c.cpu[n - 1].flags = 0x80000000u;
    setName(c.cpu[n - 1].name, name);
}

// The braces zero the direction, key and flags, which lets a test see whether a call stored
// anything there. selected is an index into the list, not a record number, and records must hold
// no more than 64 values because the copy does not check.
ListBuf listOf(std::vector<uint16_t> records, int selected = 0) {
    ListBuf b{};
    b.h.count = static_cast<uint32_t>(records.size());
    b.h.selected = static_cast<uint32_t>(selected);
    for (size_t i = 0; i < records.size(); ++i) b.e[i] = records[i];
    return b;
}
std::vector<uint16_t> entries(const ListBuf& b) { return std::vector<uint16_t>(b.e, b.e + b.h.count); }

class ListSortTest : public ::testing::Test {
protected:
    // cfgData is shared by the whole program, so each test starts by initialising it again rather
    // than seeing the records of the test before.
    void SetUp() override { cfgInit(&cfgData); }
};

// ---------------------------------------------------------------------------
// Sort and find.
// ---------------------------------------------------------------------------
TEST_F(ListSortTest, SortsByIdAndNameWithTheFirstOfEqualKeysWinningAndTheSelectionFollowing) {
    // Records 2 and 3 share the ID 7 to produce a tie, record 4 has a negative ID, and the names
    // mix upper and lower case so that a plain byte comparison would order them differently.
    cpu(cfgData, 1, 5, "delta");
    cpu(cfgData, 2, 7, "Alpha");
    cpu(cfgData, 3, 7, "charlie");
    cpu(cfgData, 4, -3, "BRAVO");
    // The first case, traced: the IDs are 5, 7, 7, -3. The smallest swaps with the front, giving
    // 4, 2, 3, 1; then 5 swaps with the first 7, giving 4, 1, 3, 2. Record 3 now stands before
    // record 2 although their IDs are equal, so the order of ties depends on the swaps. The
    // selection was on record 1 at index 0 and follows it to index 1.
    const struct {
        int direction, key;
        std::vector<uint16_t> in, out;
        int selected, selectedAfter;
    } cases[] = {
        {LST_ASCENDING, LST_BY_ID, {1, 2, 3, 4}, {4, 1, 3, 2}, 0, 1},        // signed IDs; a selection sort
        {LST_DESCENDING, LST_BY_ID, {1, 2, 3}, {2, 3, 1}, 2, 1},             // 5, 7, 7 -> 7, 7, 5
        {LST_DESCENDING, LST_BY_ID, {1, 3, 2}, {3, 2, 1}, 1, 0},             // equal keys as the scan meets them
        {LST_ASCENDING, LST_BY_NAME, {1, 2, 3, 4}, {2, 4, 3, 1}, 3, 1},      // any case
        {LST_DESCENDING, LST_BY_NAME, {1, 2, 3, 4}, {1, 3, 4, 2}, 1, 3},
        {LST_ASCENDING, LST_BY_ID, {0x8001, 2, 0x8004}, {0x8004, 0x8001, 2}, 0, 1},   // marks travel
        {LST_ASCENDING, LST_BY_ID, {3, 0, 600, 1}, {1, 0, 600, 3}, 3, 0},    // empty and unknown stay put
    };
    for (const auto& c : cases) {
        ListBuf b = listOf(c.in, c.selected);
        // The entry is kept before the sort because the index may change; afterwards the new index
        // must lead to the same entry, mark bit included.
        uint16_t selectedRecord = b.e[c.selected];
        EXPECT_EQ(lstSort(&b.h, c.direction, c.key, LST_CPU, &cfgData), 0);
        EXPECT_EQ(entries(b), c.out) << c.direction << " " << c.key;
        EXPECT_EQ(static_cast<int>(b.h.selected), c.selectedAfter);
        EXPECT_EQ(b.e[b.h.selected], selectedRecord);
        EXPECT_EQ(static_cast<int>(b.h.direction), c.direction);
        EXPECT_EQ(static_cast<int>(b.h.key), c.key);
    }
}

TEST_F(ListSortTest, SortAnswersItsErrorsAndLeavesShortListsAlone) {
    // A list of one entry answers 0 before the direction is written, so the zero from listOf is
    // still there.
    ListBuf one = listOf({1});
    EXPECT_EQ(lstSort(&one.h, LST_DESCENDING, LST_BY_NAME, LST_CPU, &cfgData), 0);
    EXPECT_EQ(one.h.direction, 0u);   // nothing stored
    ListBuf b = listOf({2, 1});
    // Each call breaks one argument, and the answer tells which: 1 for the list, 2 for the
    // direction, 3 for the key, 4 for the kind.
    EXPECT_EQ(lstSort(nullptr, 1, 1, 1, &cfgData), 1);
    EXPECT_EQ(lstSort(&b.h, 3, 1, 1, &cfgData), 2);
    EXPECT_EQ(lstSort(&b.h, 1, 0, 1, &cfgData), 3);
    EXPECT_EQ(lstSort(&b.h, 1, 1, 6, &cfgData), 4);
    // The refused calls must leave both the order and the header as they were; a key of 0 shows
    // that the arguments are checked before they are stored.
    EXPECT_EQ(entries(b), (std::vector<uint16_t>{2, 1}));
    EXPECT_EQ(b.h.key, 0u);
}

TEST_F(ListSortTest, EveryKindSortsByItsOwnIdAndNameFields) {
    // Only the fields a case needs are set. The user IDs are left as cfgInit made them: sorting
    // them descending must give 2, 1, which a tie would not, so user 2 has to start with the
    // greater ID.
    cfgData.con[0].id = 9;
    cfgData.con[1].id = 4;
    cfgData.ext[0].id = 100000;
    cfgData.ext[1].id = 99;
    setName(cfgData.rem[0].name, "zulu");
    setName(cfgData.rem[1].name, "yankee");
    setName(cfgData.user[0].name, "b");
    setName(cfgData.user[1].name, "a");
    // Direction 1 is ascending and 2 descending; key 1 is the ID and 2 the name. Most cases expect
    // the swapped order, so a kind that read the wrong field would tend to show.
    const struct {
        int kind, direction, key;
        std::vector<uint16_t> out;
    } cases[] = {{LST_CON, 1, 1, {2, 1}}, {LST_EXT, 1, 1, {2, 1}}, {LST_USER, 2, 1, {2, 1}},
                 {LST_USER, 1, 2, {2, 1}}, {LST_REM, 1, 2, {2, 1}}, {LST_REM, 1, 1, {1, 2}}};
    for (const auto& c : cases) {
        ListBuf b = listOf({1, 2});
        EXPECT_EQ(lstSort(&b.h, c.direction, c.key, c.kind, &cfgData), 0);
        EXPECT_EQ(entries(b), c.out) << "kind " << c.kind;
    }
}

TEST_F(ListSortTest, FindsByIdTextWithLeadingZerosAndByNameAsSubstringOrPrefix) {
    // IDs are searched as text padded with zeros to five digits, so these read 00012, 01012 and
    // 00200. Extender IDs are padded to nine.
    cpu(cfgData, 1, 12, "Server");
    cpu(cfgData, 2, 1012, "USER1");
    cpu(cfgData, 3, 200, "print");
    cfgData.ext[0].id = 123456789;
    cfgData.ext[1].id = 5;
    // The three results are list indices, with -1 for no match. lstFind looks from the top
    // whatever is selected, while the other two look strictly behind and in front of the
    // selection. In the second case index 1 is selected and matches "12" itself, yet next answers
    // 2 and previous -1.
    const struct {
        int kind, key;
        uint32_t flags;
        std::vector<uint16_t> records;
        int selected;
        const char* text;
        int first, next, previous;
    } cases[] = {
        {LST_CPU, 1, 0, {3, 1, 2}, 0, "12", 1, 1, -1},       // 00012 and 01012
        {LST_CPU, 1, 0, {3, 1, 2}, 1, "12", 1, 2, -1},
        {LST_CPU, 1, 0, {3, 1, 2}, 2, "012", 1, -1, 1},      // no wrap either way
        {LST_CPU, 1, LST_PREFIX, {3, 1, 2}, 0, "0", 0, 1, -1},   // the prefix flag leaves IDs alone
        {LST_EXT, 1, 0, {1, 2}, 0, "0", 1, 1, -1},           // nine digits: 000000005
        {LST_CPU, 2, 0, {3, 1, 2}, 0, "ser", 1, 1, -1},      // Server and USER1
        {LST_CPU, 2, 0, {3, 1, 2}, 1, "ser", 1, 2, -1},
        {LST_CPU, 2, LST_PREFIX, {3, 1, 2}, 1, "ser", 1, -1, -1},
        {LST_CPU, 2, 0, {3, 1, 2}, 0, "", -1, -1, -1},       // an empty text never matches
        {LST_CPU, 2, 0, {3, 0, 700, 1}, 0, "serv", 3, 3, -1},  // empty and unknown entries skipped
        {LST_CPU, 3, 0, {3, 1, 2}, 0, "1", 0, 0, 0},         // no key: 0
        {LST_CPU, 1, 0, {1}, 0, "9", 0, 0, 0},               // one entry: 0 without comparing
    };
    for (const auto& c : cases) {
        ListBuf b = listOf(c.records, c.selected);
        // The find calls take the key and the flags from the list header, not as arguments, and
        // listOf leaves both at 0.
        b.h.key = static_cast<uint32_t>(c.key);
        b.h.flags = c.flags;
        EXPECT_EQ(lstFind(&b.h, c.kind, &cfgData, c.text), c.first) << c.text << " key " << c.key;
        EXPECT_EQ(lstFindNext(&b.h, c.kind, &cfgData, c.text), c.next) << c.text << " key " << c.key;
        EXPECT_EQ(lstFindPrevious(&b.h, c.kind, &cfgData, c.text), c.previous) << c.text << " key " << c.key;
    }
}

// ---------------------------------------------------------------------------
// Widgets on a fixture page: a list of 30 CPUs in a 10-row view at (3, 2),
// 40 columns wide with its scroll bar in column 41; an option at (20, 2)
// and a chooser at (22, 2).
// ---------------------------------------------------------------------------
constexpr int LIST_ROW = 3, LIST_COL = 2, LIST_H = 10, LIST_W = 40;
// Three times the view's height, so the last page starts at 30 - 10 = 20. The row's buffer holds
// 64 entries, which leaves room for the insert test.
constexpr int ENTRIES = 30;

std::vector<int> ownEvents;     // events the list row's own handler got
int enters = 0;                 // presses the list turned into Enter
// fixtureList reads this only while the page is being shown, so a test has to change it before it
// calls show().
uint32_t listFlags = LST_MARK;

// i is a list index, and the entry found there is a record number that may carry a mark. The mask
// removes the mark, and the number must be at least 1 because r - 1 indexes the record table.
int fixturePrint(ScrDisplay* d, OsdInputRow* row, int i) {
    auto* l = static_cast<OsdListState*>(row->data);
    uint16_t r = lstEntries(l)[i] & LST_RECORD;
    char s[48];
    snprintf(s, sizeof(s), " %05i %-16s ", static_cast<int32_t>(uint32_t(d->edit->cpu[r - 1].id)), reinterpret_cast<char*>(d->edit->cpu[r - 1].name));
    scrSelectColor(d, static_cast<uint32_t>(i) == l->selected ? 9 : 8);
    // The screen row counts from the first visible entry: with top at 20 and one row per entry,
    // index 29 lands on row 3 + 9 = 12. The text begins with a blank, so the ID starts one column
    // further right.
    scrPrintAt(d, row->row + (i - static_cast<int>(l->top)) * static_cast<int>(l->rowsPerEntry), row->column, s);
    return 0;
}

// The list is built before the event goes on to inListView, because the view works with the print
// function, the entries and the count that are set here.
int fixtureList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    auto* l = static_cast<OsdListState*>(row->data);
    if (event == OSD_EV_SHOW) {
        // This clears the header alone, including the selection and the top; the entries behind it
        // are overwritten by the loop.
        memset(l, 0, sizeof(*l));
        l->flags = listFlags;
        l->print = fixturePrint;
        for (int i = 0; i < ENTRIES; ++i) lstEntries(l)[i] = static_cast<uint16_t>(i + 1);
        l->count = ENTRIES;
    }
    if (event != OSD_EV_SHOW) ownEvents.push_back(event);
    int answer = inListView(d, row, event, value, cmd, arg);
    // The check has to come after the call, because the view reports a double click by answering 1
    // and writing KEY_ENTER into the command's key byte.
    if (event == OSD_EV_PRESS && answer == 1 && cmd != nullptr && cmd[2] == KEY_ENTER) ++enters;
    return answer;
}

// The chooser has a single line, so the text goes to the row's own position whatever i is; no
// offset from the top is added.
int linePrint(ScrDisplay* d, OsdInputRow* row, int i) {
    auto* l = static_cast<OsdListState*>(row->data);
    char s[20];
    snprintf(s, sizeof(s), "choice %02i", lstEntries(l)[i] & LST_RECORD);
    scrSelectColor(d, 8);
    scrPrintAt(d, row->row, row->column, s);
    return 0;
}

// The row's buffer is sized for exactly these 12 entries, so the count and the size in the row
// table must change together. No flags are set, so this list does not ask for marks.
int fixtureLine(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    auto* l = static_cast<OsdListState*>(row->data);
    if (event == OSD_EV_SHOW) {
        memset(l, 0, sizeof(*l));
        l->print = linePrint;
        for (int i = 0; i < 12; ++i) lstEntries(l)[i] = static_cast<uint16_t>(i + 1);
        l->count = 12;
    }
    return inListLine(d, row, event, value, cmd, arg);
}

// The list row starts as selected, which is why tests can send it keys right after show(). The
// option 4002 toggles bit 0x40, while 4004 has a bit word of 0 and therefore nothing to toggle.
// The empty row ends the table.
OsdInputRow osdIList[] = {
    {4001, OSD_I_FIELD, OSD_SELECTED, 1, 0, LIST_ROW, LIST_COL, LIST_H, LIST_W, lstSize(64), {nullptr}, fixtureList},
    {4002, OSD_I_FIELD, OSD_ENABLED, 0, 0x40, 20, 2, 1, 3, sizeof(OsdOptionState), {nullptr}, inOption},
    {4003, OSD_I_FIELD, OSD_ENABLED, 0, 0, 22, 2, 1, 16, lstSize(12), {nullptr}, fixtureLine},
    {4004, OSD_I_FIELD, OSD_ENABLED, 0, 0, 24, 2, 1, 3, sizeof(OsdOptionState), {nullptr}, inOption},   // bit 0
    {}};
const OsdPage osdPList = {0, 0, nullptr, nullptr, nullptr, osdIList, 1, 1, nullptr};

// The scroll bar's glyphs read back as '#', so a test can tell a drawn bar cell from a blank one.
std::string videoText(int row, int column, int n) { return osdCells(row, column, n, '#'); }

class ListViewTest : public ::testing::Test {
protected:
    TempRoot root;
    ScrDisplay d{};

    void SetUp() override {
        osdTestScreenSetUp();
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        // The IDs run from 101 to 130, so a line showing ID n holds the entry with index n - 101
        // as long as the list is in record order.
        for (int i = 1; i <= ENTRIES; ++i) {
            char name[20];
            snprintf(name, sizeof(name), "cpu %02i", i);
            cpu(cfgData, i, 100 + i, name);
        }
        ownEvents.clear();
        enters = 0;
        listFlags = LST_MARK;
        osdTestScreenStart(&d);
    }
    // The page is left first, while the display and the screen below it still exist; the order is
    // the reverse of the set-up.
    void TearDown() override {
        scrShowPage(&d, nullptr);
        scrClean(&d);
        osdTestScreenTearDown();
    }
    // A failed ASSERT here leaves only show(), not the test that called it. The selection is set
    // to the first entry so that each test starts from a known place.
    void show() {
        ASSERT_EQ(scrShowPage(&d, &osdPList), 0);
        list()->selected = 0;
    }
    // The state is looked up on each call and belongs to the page on display, so a page with row
    // 4001 has to be shown first.
    OsdListState* list() { return static_cast<OsdListState*>(scrGetItemListInputOnID(&d, 4001)); }
    int key(int usage, int modifiers = 0) { return osdKey(&d, usage, modifiers); }
    // A left press and release on a cell.
    void click(int row, int column) {
        // The cursor is written straight into the display and stays there, so a test that repeats
        // the two mouse calls after click() makes the second half of a double click on the same
        // cell.
        d.cursor.row = row;
        d.cursor.column = column;
        scrHandleMouse(&d, 1, 0, 0);
        scrHandleMouse(&d, 0, 0, 0);
    }
    // The first visible line's ID text, after the screen settled.
    std::string line(int i) {
        // The console is drawn apart from the key handling, so the text is reliable only once the
        // output has settled. Column LIST_COL + 1 skips the blank that fixturePrint puts before
        // the ID.
        EXPECT_TRUE(simVideoSettle(5000));
        return videoText(LIST_ROW + i, LIST_COL + 1, 5);
    }
    void expectAt(int selected, int top) {
        EXPECT_EQ(static_cast<int>(list()->selected), selected);
        EXPECT_EQ(static_cast<int>(list()->top), top);
    }
};

TEST_F(ListViewTest, NavigationKeysPageAndScrollThirtyEntriesInATenRowView) {
    show();
    EXPECT_EQ(line(0), "00101");
    EXPECT_EQ(line(9), "00110");
    // Page Down moves the selection and the top by ten each: 0, 10, 20. The third press would
    // reach 30 and stops at 29, while the top stays at 20 so that the view remains full. Page Up
    // from 29 then gives 19 with the top at 10.
    const struct {
        int usage, selected, top;
        const char* first;
    } steps[] = {
        {KEY_PGDN, 10, 10, "00111"}, {KEY_PGDN, 20, 20, "00121"}, {KEY_PGDN, 29, 20, "00121"},
        {KEY_PGUP, 19, 10, "00111"}, {KEY_UP, 18, 10, "00111"},   {KEY_HOME, 0, 0, "00101"},
        {KEY_UP, 0, 0, "00101"},     {KEY_END, 29, 20, "00121"},  {KEY_DOWN, 29, 20, "00121"},
        {KEY_HOME, 0, 0, "00101"},
    };
    for (const auto& s : steps) {
        // The answer is 1 even when the selection is at an end and cannot move, so the list still
        // takes the key.
        EXPECT_EQ(key(s.usage), 1) << s.usage;
        expectAt(s.selected, s.top);
        EXPECT_EQ(line(0), s.first) << s.usage;
    }
    // Down past the last visible line scrolls one line; the mark follows.
    for (int i = 0; i < 10; ++i) key(KEY_DOWN);
    // Nine presses reach index 9, the last visible line, with the top still at 0; the tenth moves
    // both by one.
    expectAt(10, 1);
    EXPECT_EQ(line(0), "00102");
    // Index 10 holds record 11, and the selected entry alone carries the mark: entry 0, selected
    // at the start, is back to its bare number.
    EXPECT_EQ(lstEntries(list())[10], 11 | LST_MARKED);
    EXPECT_EQ(lstEntries(list())[0], 1);
    EXPECT_NE(scrFlags(&d).load() & SCR_EDITED, 0u);
    EXPECT_TRUE(lstChanged(list()));
    // Other keys are the engine's.
    uint8_t left[4] = {4, 0, KEY_LEFT, 0};
    // The command's bytes are 4, the modifiers, the key's usage code and 0. The view is called
    // directly so that its own answer is seen; 0 leaves the key for others to use.
    EXPECT_EQ(inListView(&d, scrGetInputOnID(&d, 4001), OSD_EV_KEY, 1, left, 0), 0);
}

TEST_F(ListViewTest, WithoutScrollingDownStopsAtTheLastVisibleLine) {
    // The flag must be set before the page is shown, because the fixture copies it into the list
    // at that moment.
    listFlags = LST_MARK | LST_NO_SCROLL;
    show();
    // Twelve presses are three more than it takes to reach index 9. The extra ones are still
    // answered with 1 but move neither the selection nor the top.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(key(KEY_DOWN), 1);
    expectAt(9, 0);
}

TEST_F(ListViewTest, SelectMovesTowardsTheMiddleAndNeverPastTheEnd) {
    show();
    // The expected tops fit index - 4, held between 0 and 20: 25 would give 21 and stops at 20, 5
    // gives 1, and 3 stays at 0. An index outside the list answers -1 and moves nothing.
    const struct {
        int index, top, answer;
    } cases[] = {{25, 20, 25}, {5, 1, 5}, {0, 0, 0}, {3, 0, 3}, {30, 0, -1}, {-1, 0, -1}};
    for (const auto& c : cases) {
        // The top and the selection are put back for each case, so that no result depends on where
        // the case before left the view.
        list()->top = 0;
        list()->selected = 0;
        EXPECT_EQ(scrSetItemInputOnID(&d, 4001, c.index), c.answer) << c.index;
        EXPECT_EQ(static_cast<int>(list()->top), c.top) << c.index;
        if (c.answer >= 0) EXPECT_EQ(scrGetItemInputOnID(&d, 4001), c.index);
    }
    EXPECT_EQ(line(0), "00101");
}

TEST_F(ListViewTest, InsertAppendsAndSelectsRemoveClosesTheGap) {
    show();
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4001), ENTRIES);
    // An insert works only at or behind the end. Index 29 is below the count of 30, so it is
    // refused and the count stays.
    EXPECT_EQ(scrInsertItemInputOnID(&d, 4001, 29, 7), -1);      // below the count
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4001), ENTRIES);
    // Any index past the end means append: 999 becomes 30, which is also the answer.
    EXPECT_EQ(scrInsertItemInputOnID(&d, 4001, 999, 0x8000 | 5), ENTRIES);
    EXPECT_EQ(scrGetItemValueInputOnID(&d, 4001, ENTRIES), 5);   // mark cleared
    // With 31 entries the last page starts at 31 - 10 = 21, so the new entry shows on the bottom
    // line.
    expectAt(ENTRIES, 21);
    EXPECT_EQ(line(9), "00105");
    // The answer is -1 although the entry is removed, so it says nothing about success; the count
    // does. The selection falls back to the new last entry, and the top stays at 21.
    EXPECT_EQ(scrRemoveItemInputOnID(&d, 4001, ENTRIES), -1);
    expectAt(ENTRIES - 1, 21);
    EXPECT_EQ(scrRemoveItemInputOnID(&d, 4001, 0), -1);
    EXPECT_EQ(scrGetItemValueInputOnID(&d, 4001, 0), 2);
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4001), ENTRIES - 1);
    // The entries behind the removed one moved up by one, and the slot this freed at the end is
    // set to 0 rather than keeping a second copy of the last record.
    EXPECT_EQ(lstEntries(list())[ENTRIES - 1], 0);
    // Setting a value stores and answers it with its mark, while reading it masks the mark off, so
    // 0x8009 reads back as 9.
    EXPECT_EQ(scrSetItemValueInputOnID(&d, 4001, 3, 0x8009), 0x8009);
    EXPECT_EQ(scrGetItemValueInputOnID(&d, 4001, 3), 9);
    EXPECT_EQ(scrGetItemValueInputOnID(&d, 4001, 40), -1);
    while (scrGetItemsInputOnID(&d, 4001) > 0) scrRemoveItemInputOnID(&d, 4001, 0);
    expectAt(0, 0);
    EXPECT_EQ(key(KEY_DOWN), 0);     // an empty list leaves the key to the engine
}

TEST_F(ListViewTest, ClicksSelectDoubleClickIsEnterAndTheScrollBarPages) {
    show();
    ASSERT_TRUE(simVideoSettle(5000));
    // The bar: its glyphs in the last column.
    EXPECT_EQ(videoText(LIST_ROW, LIST_COL + LIST_W - 1, 1), "#");
    // The bar's four active cells are its two top and two bottom ones; the cells between them are
    // blank.
    EXPECT_EQ(videoText(LIST_ROW + 2, LIST_COL + LIST_W - 1, 1), " ");
    click(LIST_ROW + 4, LIST_COL + 3);
    expectAt(4, 0);
    EXPECT_EQ(enters, 0);
    // A double click on the selected entry turns into Enter.
    scrHandleMouse(&d, 1, 0, 0);
    // The click just before was the first half of the double click, so one more press and release
    // on the unmoved cursor is enough.
    scrHandleMouse(&d, 0, 0, 0);
    EXPECT_EQ(enters, 1);
    // The bar's cells: End, Page Up, Home, Page Down.
    click(LIST_ROW + LIST_H - 1, LIST_COL + LIST_W - 1);
    // The bottom cell jumps to the end. The clicks that follow go one page back from 29 to 19, to
    // the start, and one page forward to 10, the same steps as the keys make.
    expectAt(29, 20);
    click(LIST_ROW + 1, LIST_COL + LIST_W - 1);
    expectAt(19, 10);
    click(LIST_ROW, LIST_COL + LIST_W - 1);
    expectAt(0, 0);
    click(LIST_ROW + LIST_H - 2, LIST_COL + LIST_W - 1);
    expectAt(10, 10);
    // The column in front of the bar is no entry's.
    click(LIST_ROW + 3, LIST_COL + LIST_W - 2);
    expectAt(10, 10);
    EXPECT_EQ(line(0), "00111");
}

TEST_F(ListViewTest, OptionTogglesBySpaceKeypadAndDoubleClickAndNotesTheChange) {
    show();
    OsdInputRow* opt = scrGetInputOnID(&d, 4002);
    auto* o = static_cast<OsdOptionState*>(opt->data);
    // Reading the list's first line also waits for the screen to settle, which the option's text
    // below depends on.
    EXPECT_EQ(line(0), "00101");
    EXPECT_EQ(videoText(20, 2, 3), " N ");
    EXPECT_EQ(o->changed, 0u);
    scrFocusInput(&d, opt);
    // Clearing just this bit makes the later check meaningful: if it is set again, the key events
    // set it.
    scrFlags(&d).fetch_and(~SCR_EDITED);
    // The usage codes are the USB keyboard's: 0x2C is space, 0x56 and 0x57 are keypad minus and
    // plus, 0x04 is the letter A. Space together with Shift (modifier 0x02) and the letter answer
    // 0 and leave the value alone.
    const struct {
        int usage, modifiers, answer;
        uint32_t value;
    } keys[] = {{0x2C, 0, 1, 0x40}, {0x56, 0, 1, 0}, {0x57, 0, 1, 0x40}, {0x2C, 0x02, 0, 0x40}, {0x04, 0, 0, 0x40}};
    for (const auto& k : keys) {
        uint8_t cmd[4] = {4, static_cast<uint8_t>(k.modifiers), static_cast<uint8_t>(k.usage), 0};
        // The handler is called directly because its own answer is under test, not what the page
        // engine makes of the key.
        EXPECT_EQ(inOption(&d, opt, OSD_EV_KEY, 1, cmd, 0), k.answer) << k.usage;
        EXPECT_EQ(o->value, k.value);
    }
    EXPECT_TRUE(simVideoSettle(5000));
    EXPECT_EQ(videoText(20, 2, 3), " Y ");
    EXPECT_EQ(o->changed, 1u);
    EXPECT_NE(scrFlags(&d).load() & SCR_EDITED, 0u);
    // Loaded again: unchanged.
    inOption(&d, opt, OSD_EV_CANCEL, 1, nullptr, 0);
    // The reload takes the present value as the new starting point: changed goes back to 0 while
    // the value stays at 0x40, as the single click below confirms.
    EXPECT_EQ(o->changed, 0u);
    // A double click toggles, a single click does not.
    click(20, 3);
    EXPECT_EQ(o->value, 0x40u);
    scrHandleMouse(&d, 1, 0, 0);
    scrHandleMouse(&d, 0, 0, 0);
    EXPECT_EQ(o->value, 0u);
    // An option whose bit word is 0 stays " N ".
    OsdInputRow* off = scrGetInputOnID(&d, 4004);
    uint8_t space[4] = {4, 0, 0x2C, 0};
    // Toggling flips the row's bits in the value. With a bit word of 0 none flip, so neither the
    // value nor the changed note may move.
    inOption(&d, off, OSD_EV_KEY, 1, space, 0);
    EXPECT_EQ(static_cast<OsdOptionState*>(off->data)->value, 0u);
    EXPECT_EQ(static_cast<OsdOptionState*>(off->data)->changed, 0u);
    EXPECT_TRUE(simVideoSettle(5000));
    EXPECT_EQ(videoText(24, 2, 3), " N ");
}

TEST_F(ListViewTest, ChooserShowsOnlyTheSelectedEntryAndStepsByKeys) {
    show();
    OsdInputRow* line = scrGetInputOnID(&d, 4003);
    auto* l = static_cast<OsdListState*>(line->data);
    scrFocusInput(&d, line);
    ASSERT_TRUE(simVideoSettle(5000));
    EXPECT_EQ(videoText(22, 2, 9), "choice 01");
    EXPECT_FALSE(lstChanged(l));
    // A page is eight entries here: 1 + 8 = 9, then 17 stops at 11, the last index, and 11 - 8 =
    // 3.
    const struct {
        int usage, selected;
    } steps[] = {{KEY_DOWN, 1}, {KEY_PGDN, 9}, {KEY_PGDN, 11}, {KEY_DOWN, 11}, {KEY_PGUP, 3}, {KEY_HOME, 0},
                 {KEY_UP, 0},   {KEY_END, 11}};
    for (const auto& s : steps) {
        EXPECT_EQ(key(s.usage), 1);
        EXPECT_EQ(static_cast<int>(l->selected), s.selected);
        // With one visible line the entry at the top is the one shown, so the top has to follow
        // the selection exactly.
        EXPECT_EQ(l->top, l->selected);
    }
    ASSERT_TRUE(simVideoSettle(5000));
    EXPECT_EQ(videoText(22, 2, 9), "choice 12");
    EXPECT_TRUE(lstChanged(l));
    // Index 4 holds record 5, hence "choice 05" below.
    EXPECT_EQ(scrSetItemInputOnID(&d, 4003, 4), 4);
    ASSERT_TRUE(simVideoSettle(5000));
    EXPECT_EQ(videoText(22, 2, 9), "choice 05");
    // Loaded again: unchanged; the reload answers 1 so the scans go on to
    // the rows behind the chooser.
    EXPECT_EQ(inListLine(&d, line, OSD_EV_CANCEL, 1, nullptr, 0), 1);
    EXPECT_FALSE(lstChanged(l));
    EXPECT_EQ(scrUpdateInput(&d, d.inFirst, OSD_EV_CANCEL, 0), 1);
}

// ---------------------------------------------------------------------------
// The menu keys and the find field on a list page of 30 CPUs with the IDs 7,
// 14 .. 210 and the names "cpu 01" .. "cpu 30": the list at (3, 2), the find
// field at (3, 60), F1 to F9 on row 1.
// ---------------------------------------------------------------------------
int keysList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // Showing and reloading rebuild the header from the preferences, while a tick only refills the
    // entries and sorts them by the direction and key already in the header. With no preference
    // bits set the result is ascending by name. The header must be ready before the sort, and the
    // sort done before the view gets the event.
    auto* l = static_cast<OsdListState*>(row->data);
    uint32_t prefs = d->listPrefs;
    if (event == OSD_EV_SHOW || event == OSD_EV_CANCEL) {
        // The selection and the top are lost here too, so whoever reloads the list and wants to
        // keep its position has to restore it.
        memset(l, 0, sizeof(*l));
        l->flags = LST_MARK | ((prefs & LST_PREF_PREFIX) != 0 ? LST_PREFIX : 0);
        l->direction = (prefs & LST_PREF_DESCENDING) != 0 ? LST_DESCENDING : LST_ASCENDING;
        l->key = (prefs & LST_PREF_BY_ID) != 0 ? LST_BY_ID : LST_BY_NAME;
        l->print = fixturePrint;
    }
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        for (int i = 0; i < ENTRIES; ++i) lstEntries(l)[i] = static_cast<uint16_t>(i + 1);
        l->count = ENTRIES;
        lstSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_CPU, d->edit);
    }
    return inListView(d, row, event, value, cmd, arg);
}

const OsdTextRow osdTKeys[] = {osdrow::text(OSD_T_MESSAGE, 1, 0, 0, 0, nullptr), {}};
// k counts from 0, so key F(k + 1) gets the ID 2001 + k and the column 2 + 10 * k. For F8, k is 7:
// ID 2008 at column 72, where a test reads its text.
OsdMenuRow keyRow(int k, const char* text, OsdMenuFn fn) {
    return OsdMenuRow{2001 + k, OSD_M_F1 + k, OSD_ENABLED, 1, 2 + 10 * k, text, nullptr, fn};
}
// F7 has no handler on this page, as there are no extender lists to move to; the page further down
// gives it one.
const OsdMenuRow osdMKeys[] = {keyRow(0, "ID", keySortListID),           keyRow(1, "Name", keySortListName),
                               keyRow(2, "Next", keyFindNextItem),        keyRow(3, "Previous", keyFindPreviousItem),
                               keyRow(4, "Refresh", keyConfigCpuRefresh), keyRow(5, "Find", keyFindSetFocus),
                               keyRow(6, "EXT", nullptr),                 keyRow(7, "Show", keySelectCpuToggle),
                               keyRow(8, "Compare", keyFindCompare),      {}};
const OsdInputRow osdIKeys[] = {
    {4001, OSD_I_FIELD, OSD_SELECTED, 0, 0, LIST_ROW, LIST_COL, LIST_H, LIST_W, lstSize(64), {nullptr}, keysList},
    {4201, OSD_I_FIELD, OSD_ENABLED, LST_CPU, 0, 3, 60, 1, 24, editTextSize(24), {nullptr}, inFindItem},
    {}};
const OsdPage osdPKeys = {0, 0, osdTKeys, osdMKeys, nullptr, osdIKeys, 1, 1, nullptr};

class ListKeysTest : public ListViewTest {
protected:
    // The IDs and the preferences must be in place before the page is shown, because keysList
    // sorts by them during the show event. Multiples of 7 repeat the same digits in several IDs,
    // which the find tests need.
    void showKeys(uint32_t prefs = 0) {
        for (int i = 1; i <= ENTRIES; ++i) cfgData.cpu[i - 1].id = static_cast<uint32_t>(7 * i);
        d.listPrefs = prefs;
        ASSERT_EQ(scrShowPage(&d, &osdPKeys), 0);
    }
    int firstId() { return static_cast<int>(uint32_t(cfgEdit.cpu[lstEntries(list())[0] - 1].id)); }
    int selectedId() {
        // The selected entry can carry a mark, so the mask is needed before the number can index
        // the records.
        return static_cast<int>(uint32_t(cfgEdit.cpu[(lstEntries(list())[list()->selected] & LST_RECORD) - 1].id));
    }
    // The usage codes run from 0x1E for 1 to 0x26 for 9 and put 0 behind them at 0x27, so 0 needs
    // its own case. '5' becomes 0x1E + 4 = 0x22. The text may hold digits only.
    void type(const char* digits) {
        for (const char* p = digits; *p != 0; ++p) key(*p == '0' ? 0x27 : 0x1E + (*p - '1'));
    }
    std::string message() { return d.msgText; }
};

TEST_F(ListKeysTest, F1AndF2SortByTheListsDirectionAndKeepThePreferences) {
    showKeys();
    EXPECT_EQ(list()->key, static_cast<uint32_t>(LST_BY_NAME));
    // Each press turns the direction round, even when it also changes the key: ascending by name
    // becomes descending by ID. In the preferences 0x08 stands for by ID and 0x04 for descending,
    // so the two together are 0x0C.
    const struct {
        int usage;
        uint32_t direction, key, prefs;
        int first;
        const char* message;
    } steps[] = {
        {KEY_F1, 2, 1, 0x0C, 210, "Arranging list in descending order by ID"},   // ascending by name -> descending
        {KEY_F1, 1, 1, 0x08, 7, "Arranging list in ascending order by ID"},
        {KEY_F1, 2, 1, 0x0C, 210, "Arranging list in descending order by ID"},
        {KEY_F1 + 1, 1, 2, 0x00, 7, "Arranging list in ascending order by name"},
        {KEY_F1 + 1, 2, 2, 0x04, 210, "Arranging list in descending order by name"},
    };
    for (const auto& s : steps) {
        key(s.usage);
        EXPECT_EQ(list()->direction, s.direction);
        EXPECT_EQ(list()->key, s.key);
        EXPECT_EQ(d.listPrefs, s.prefs);
        EXPECT_EQ(firstId(), s.first);
        EXPECT_EQ(message(), s.message);
    }
    EXPECT_EQ(line(0), "00210");
    // The next show builds the list from the preferences.
    showKeys(d.listPrefs);
    EXPECT_EQ(list()->direction, 2u);
    EXPECT_EQ(firstId(), 210);
    // Disabled sort keys do nothing.
    keySortListDisable(&d);
    key(KEY_F1);
    EXPECT_EQ(list()->key, static_cast<uint32_t>(LST_BY_NAME));
    keySortListEnable(&d);
    key(KEY_F1);
    EXPECT_EQ(list()->key, static_cast<uint32_t>(LST_BY_ID));
}

TEST_F(ListKeysTest, F6F8AndF9ToggleFocusOfflineAndPrefixWithTheirTexts) {
    showKeys();
    // F6 is a toggle: it takes the focus to the find field and drops the list from selected to
    // enabled, and a second press brings the focus back and clears the preference bit.
    key(KEY_F1 + 5);
    EXPECT_EQ(d.inFocus->id, 4201);
    EXPECT_EQ(d.listPrefs, LST_PREF_FIND);
    EXPECT_EQ(message(), "Enter a name to find an item");
    EXPECT_EQ(scrGetInputOnID(&d, 4001)->state, OSD_ENABLED);
    key(KEY_F1 + 5);
    EXPECT_EQ(d.inFocus->id, 4001);
    EXPECT_EQ(d.listPrefs, 0u);
    key(KEY_F1 + 8);
    EXPECT_NE(list()->flags & LST_PREFIX, 0u);
    EXPECT_EQ(d.listPrefs, LST_PREF_PREFIX);
    // The menu text names what the next press will do, not the present state: with the prefix
    // comparison on it offers "Contain".
    EXPECT_STREQ(scrGetMenu(&d, 2009)->text, "Contain");
    key(KEY_F1 + 8);
    EXPECT_EQ(list()->flags & LST_PREFIX, 0u);
    EXPECT_STREQ(scrGetMenu(&d, 2009)->text, "Compare");
    key(KEY_F1 + 7);
    // Equality also shows that the find and prefix bits set above are gone again.
    EXPECT_EQ(d.listPrefs, LST_PREF_OFFLINE);
    EXPECT_STREQ(scrGetMenu(&d, 2008)->text, "Hide");
    EXPECT_EQ(message(), "Refreshing CPU Devices ...");
    ASSERT_TRUE(simVideoSettle(5000));
    EXPECT_EQ(videoText(1, 72, 7), "F8:Hide");
}

TEST_F(ListKeysTest, F5OnAConfigurationPageDropsTheEditsAndKeepsThePosition) {
    showKeys();
    scrSetItemInputOnID(&d, 4001, 6);
    // The edit is made in the working copy alone. Refreshing must bring back the stored ID, 7 * 1
    // = 7, without moving the selection from index 6.
    cfgEdit.cpu[0].id = 9999;
    key(KEY_F1 + 4);
    EXPECT_EQ(uint32_t(cfgEdit.cpu[0].id), 7u);
    EXPECT_EQ(static_cast<int>(list()->selected), 6);
    EXPECT_EQ(message(), "Refreshing CPU Devices ...");
}

TEST_F(ListKeysTest, TypingFindsIncrementallyAndUpDownF3F4StepWithoutWrapping) {
    showKeys(LST_PREF_BY_ID);     // ascending by ID: 7, 14, 21 ..
    key(KEY_F1 + 5);
    EXPECT_EQ(message(), "Enter an ID to find an item");
    type("1");                    // 00014
    // 00007 holds no 1, so 00014 is the first match. With a text in the field, Down and F3 go to
    // the next match rather than the next entry, which is why F3 leaps from 21 to 91.
    EXPECT_EQ(selectedId(), 14);
    key(KEY_DOWN);                // 00021
    EXPECT_EQ(selectedId(), 21);
    key(KEY_F1 + 2);              // 00091
    EXPECT_EQ(selectedId(), 91);
    key(KEY_UP);
    EXPECT_EQ(selectedId(), 21);
    type("0");                    // "10": 00105
    EXPECT_EQ(selectedId(), 105);
    key(KEY_F1 + 3);              // nothing before it holds 10
    EXPECT_EQ(selectedId(), 105);
    type("5");                    // "105": already selected
    EXPECT_EQ(selectedId(), 105);
    // An empty text: F3 and F4 step one entry, and stop at the ends.
    key(0x2A);
    // The selection returns from 105 to 14, so a changed text is searched from the top of the list
    // and not from the selection.
    key(0x2A);                    // "1" again: 00014
    EXPECT_EQ(selectedId(), 14);
    key(0x2A);
    EXPECT_EQ(editState(scrGetInputOnID(&d, 4201))->length, 0);
    EXPECT_EQ(selectedId(), 14);  // clearing does not search
    key(KEY_F1 + 2);
    EXPECT_EQ(selectedId(), 21);
    // At the last entry F3 must stay where it is, and at the first entry F4 likewise; neither
    // wraps round.
    scrSetItemInputOnID(&d, 4001, ENTRIES - 1);
    key(KEY_F1 + 2);
    EXPECT_EQ(static_cast<int>(list()->selected), ENTRIES - 1);
    scrSetItemInputOnID(&d, 4001, 0);
    key(KEY_F1 + 3);
    EXPECT_EQ(static_cast<int>(list()->selected), 0);
    // By name, prefix or substring.
    key(KEY_F1 + 1);              // ascending by ID: F2 sorts descending by name
    key(KEY_F1 + 1);              // then ascending
    type("2");                    // "cpu 02"
    EXPECT_EQ(selectedId(), 14);
    key(KEY_F1 + 8);              // prefix: "2" begins no name
    // As a substring "2" would also match "cpu 12", so the selection staying on record 2 shows
    // that the prefix rule is in force.
    key(KEY_DOWN);
    EXPECT_EQ(selectedId(), 14);
}

// F7 of the computer selection page moves between the computer list and the
// selected computer's two extender lists.
int recordRow(ScrDisplay*, OsdInputRow*, int event, int, uint8_t*, int) { return event == OSD_EV_KEY ? 0 : 1; }
int outIndex(ScrDisplay*, OsdOutputRow*, int, int) { return 0; }

const OsdMenuRow osdMDev[] = {keyRow(0, "ID", keySortListID),   keyRow(1, "Name", keySortListName),
                              keyRow(2, "Next", keyFindNextItem), keyRow(3, "Previous", keyFindPreviousItem),
                              keyRow(4, "Refresh", keySelectCpuRefresh), keyRow(5, "Find", keyFindSetFocus),
                              keyRow(6, "EXT", keySelectDevExtToggle),   keyRow(7, "Show", keySelectCpuToggle),
                              keyRow(8, "Compare", keyFindCompare),      {}};
const OsdOutputRow osdODev[] = {{3005, OSD_O_REDRAW, 1, 0, 5, 30, 60, 1, 10, nullptr, outIndex},
                                {3015, OSD_O_REDRAW, 1, 0, 5, 31, 60, 1, 10, nullptr, outIndex},
                                {}};
// The two extender lists start disabled, so at first the computer list, the buttons and the find
// field are the rows in use. The lists and buttons are stubs, as the test reads only their state
// and index.
const OsdInputRow osdIDev[] = {
    {4001, OSD_I_FIELD, OSD_SELECTED, 0, 0, LIST_ROW, LIST_COL, LIST_H, LIST_W, lstSize(64), {nullptr}, keysList},
    {4010, OSD_I_FIELD, OSD_DISABLED, 0, 0, 16, 50, 8, 20, 0, {nullptr}, recordRow},
    {4011, OSD_I_FIELD, OSD_DISABLED, 0, 0, 16, 75, 8, 20, 0, {nullptr}, recordRow},
    {4101, OSD_I_BUTTON, OSD_ENABLED, 0, 0, 28, 4, 1, 17, 0, {" Video only      "}, recordRow},
    {4102, OSD_I_BUTTON, OSD_ENABLED, 0, 0, 30, 4, 1, 17, 0, {" Full access     "}, recordRow},
    {4103, OSD_I_BUTTON, OSD_ENABLED, 0, 0, 32, 4, 1, 17, 0, {" Private access  "}, recordRow},
    {4104, OSD_I_BUTTON, OSD_ENABLED, 0, 0, 34, 4, 1, 17, 0, {" Disconnect      "}, recordRow},
    {4201, OSD_I_FIELD, OSD_ENABLED, LST_CPU, 0, 3, 60, 1, 24, editTextSize(24), {nullptr}, inFindItem},
    {}};
const OsdPage osdPDev = {0, 0, osdTKeys, osdMDev, osdODev, osdIDev, 1, 1, nullptr};

TEST_F(ListKeysTest, F7MovesBetweenTheComputerListAndItsExtenderLists) {
    ASSERT_EQ(scrShowPage(&d, &osdPDev), 0);
    // 77 differs from the record number used below, so the two output rows show which value each
    // of them was given.
    d.extCon = 77;
    scrSetItemInputOnID(&d, 4001, 4);
    // In ascending name order index 4 holds record 5, so r is 5; the list index and the record
    // number must not be confused in the checks below.
    int r = scrGetItemValueInputOnID(&d, 4001, 4);
    auto state = [&](int id) { return scrGetInputOnID(&d, id)->state; };
    key(KEY_F1 + 6);
    EXPECT_EQ(d.inFocus->id, 4010);
    EXPECT_EQ(state(4010), OSD_SELECTED);
    EXPECT_EQ(state(4011), OSD_ENABLED);
    // Both lists are pointed at the selected computer's record, though only the first one has the
    // focus.
    for (int id : {4010, 4011}) EXPECT_EQ(scrGetInputOnID(&d, id)->index, r);
    for (int id : {4001, 4101, 4104, 4201}) EXPECT_EQ(state(id), OSD_DISABLED) << id;
    for (int id : {2001, 2006, 2008}) EXPECT_EQ(scrGetMenu(&d, id)->state, OSD_DISABLED) << id;
    // F7 has to stay enabled while the other keys checked here are off, as it is the way back to
    // the computer list.
    EXPECT_EQ(scrGetMenu(&d, 2007)->state, OSD_ENABLED);
    EXPECT_STREQ(scrGetMenu(&d, 2007)->text, "DEV");
    key(KEY_F1);   // the sort keys rest meanwhile
    EXPECT_EQ(list()->key, static_cast<uint32_t>(LST_BY_NAME));
    key(KEY_F1 + 6);
    EXPECT_EQ(d.inFocus->id, 4001);
    EXPECT_EQ(state(4001), OSD_SELECTED);
    EXPECT_EQ(state(4201), OSD_ENABLED);
    for (int id : {4010, 4011}) EXPECT_EQ(state(id), OSD_DISABLED);
    // Returning also hands the record number to the buttons, while output 3005 gets extCon and
    // 3015 the record.
    for (int id : {4101, 4104}) EXPECT_EQ(scrGetInputOnID(&d, id)->index, r);
    EXPECT_EQ(scrGetOutputOnID(&d, 3005)->index, 77);
    EXPECT_EQ(scrGetOutputOnID(&d, 3015)->index, r);
    for (int id : {2001, 2006, 2008}) EXPECT_EQ(scrGetMenu(&d, id)->state, OSD_ENABLED) << id;
    EXPECT_STREQ(scrGetMenu(&d, 2007)->text, "EXT");
    ASSERT_TRUE(simVideoSettle(5000));
    // F7 sits at column 2 + 10 * 6 = 62, and the screen must show the restored text as well as the
    // menu row.
    EXPECT_EQ(videoText(1, 62, 6), "F7:EXT");
}

}  // namespace
