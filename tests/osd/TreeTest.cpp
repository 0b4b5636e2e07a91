// Trees: the computer tree's groups (groups inside groups, computers behind a
// switch), flat sorts of the other kinds, find, insert and remove, and the
// tree view's list methods.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "CFG.h"
#include "PAGE.h"
#include "SCR.h"
#include "TREE.h"

namespace {

// A list header with room for 64 entries right behind it. The tree functions get only the header's
// address and reach the entries from there, so nothing may come between the two, which the
// assertion below checks.
struct TreeBuf {
    OsdListState h;
    uint32_t e[64];
};
static_assert(offsetof(TreeBuf, e) == sizeof(OsdListState));

// Fills record n, counted from 1. The group and behind arguments are record numbers too, with 0
// for none: cpu(6, "C", 0, 5) puts C into the group in record 5. The ID equals the record number,
// so a sort by ID is also one by record.
void cpu(int n, const char* name, uint32_t flags = 0, int group = 0, int behind = 0) {
    CfgCpuRecord& c = cfgData.cpu[n - 1];
    memset(c.name, 0, sizeof(c.name));
    snprintf(reinterpret_cast<char*>(c.name), sizeof(c.name), "%s", name);
    c.flags = 0x80000000u | flags;
    c.id = static_cast<uint32_t>(n);
    c.groupCpu = static_cast<uint32_t>(group);
    c.remoteCpu = static_cast<uint32_t>(behind);
}

// Position 0 appends, so the entries keep the order of the arguments, all with depth 0 and parent
// 0. The 64 slots are not checked here.
TreeBuf treeOf(std::vector<uint32_t> records) {
    TreeBuf t{};
    for (uint32_t r : records) treeAddEntry(&t.h, 0, 0, 0, static_cast<int>(r));
    return t;
}

// One entry taken apart, so that a whole tree compares in one expectation. The mark is left out
// and has to be checked on the raw entry.
struct Node {
    uint32_t record, depth, parent;
    bool children;
    bool operator==(const Node&) const = default;
};
std::vector<Node> nodes(const TreeBuf& t) {
    std::vector<Node> v;
    for (uint32_t i = 0; i < t.h.count; ++i)
        v.push_back({treeRecord(t.e[i]), treeDepth(t.e[i]), treeParent(t.e[i]), (t.e[i] & TREE_CHILDREN) != 0});
    return v;
}
// GoogleTest finds this by argument lookup and prints a failed comparison in readable form, such
// as {5 d1 p1 +}.
void PrintTo(const Node& n, std::ostream* os) {
    *os << "{" << n.record << " d" << n.depth << " p" << n.parent << (n.children ? " +" : "") << "}";
}

class TreeTest : public ::testing::Test {
protected:
    // The configuration is global, so each test starts by wiping the records the previous one
    // left.
    void SetUp() override { cfgInit(&cfgData); }
};

TEST_F(TreeTest, GroupsGatherTheirMembersOneLevelDeeperAndGroupsInsideGroupsTheirs) {
    constexpr uint32_t GROUP = 0x100000, SWITCH = 0x200000;
    cpu(1, "T");
    cpu(2, "G1", GROUP);
    cpu(3, "A", 0, 2);
    cpu(4, "B", 0, 2);
    cpu(5, "G2", GROUP, 2);
    cpu(6, "C", 0, 5);
    cpu(7, "S", SWITCH);
    cpu(8, "R", 0, 0, 7);
    TreeBuf t = treeOf({1, 2, 3, 4, 5, 6, 7, 8});
    t.e[7] |= TREE_MARKED;   // R carries the mark
    // Depth 5 and parent 0x123 on record 4. The sort has to work both out again from the
    // configuration: B is expected at depth 1 under parent 1.
    t.e[3] |= 0x5123;        // stale tree information
    EXPECT_EQ(treeSort(&t.h, LST_ASCENDING, LST_BY_NAME, LST_CPU, &cfgData), 0);
    // A parent is the index of its entry plus one, which leaves 0 for the top level. Record 5
    // lands at index 3, so its member 6 has parent 4.
    EXPECT_EQ(nodes(t), (std::vector<Node>{{2, 0, 0, true},
                                           {3, 1, 1, false},
                                           {4, 1, 1, false},
                                           {5, 1, 1, true},
                                           {6, 2, 4, false},
                                           {7, 0, 0, true},
                                           {8, 1, 6, false},
                                           {1, 0, 0, false}}));
    // The selection goes where the marked entry goes: R was added at index 7 and is now at 6.
    EXPECT_EQ(t.h.selected, 6u);
    EXPECT_NE(t.e[6] & TREE_MARKED, 0u);
    // Descending by ID: the top level and each group's members in that order.
    EXPECT_EQ(treeSort(&t.h, LST_DESCENDING, LST_BY_ID, LST_CPU, &cfgData), 0);
    // Parents are positions, not records, so they change with the order: group 2 is now at index 2
    // and its members have parent 3.
    EXPECT_EQ(nodes(t), (std::vector<Node>{{7, 0, 0, true},
                                           {8, 1, 1, false},
                                           {2, 0, 0, true},
                                           {5, 1, 3, true},
                                           {6, 2, 4, false},
                                           {4, 1, 3, false},
                                           {3, 1, 3, false},
                                           {1, 0, 0, false}}));
    EXPECT_EQ(t.h.selected, 1u);
}

TEST_F(TreeTest, OtherKindsSortFlatWithTheirTreeInformationTravelling) {
    cfgData.user[0].name[0] = 'b';
    cfgData.user[1].name[0] = 'a';
    TreeBuf t = treeOf({1, 2});
    // Depth 1 and parent 2, which a flat sort carries along with record 1 instead of working them
    // out.
    t.e[0] |= 0x1002;
    EXPECT_EQ(treeSort(&t.h, LST_ASCENDING, LST_BY_NAME, LST_USER, &cfgData), 0);
    EXPECT_EQ(t.e[0], 2u << 16);
    EXPECT_EQ(t.e[1], 1u << 16 | 0x1002);
    EXPECT_EQ(treeSort(&t.h, LST_ASCENDING, LST_BY_NAME, LST_REM, &cfgData), 4);   // trees take kinds 1 to 4
}

TEST_F(TreeTest, AddAppendsRemoveClosesTheGapAndFindSkipsNothingButEmptyRecords) {
    cpu(1, "alpha");
    cpu(2, "beta");
    cpu(3, "alphabet");
    TreeBuf t{};
    // Depth 9 becomes 1, parent 0x1FFF becomes 0xFFF and record 0x18001 becomes 1. With the record
    // from bit 16, the depth from bit 12 and the parent below, that gives 0x00011FFF.
    EXPECT_EQ(treeAddEntry(&t.h, 0, 9, 0x1FFF, 0x18001), 1);   // cut to 3, 12 and 15 bits
    EXPECT_EQ(t.e[0], 0x0001'1FFFu);
    EXPECT_EQ(treeAddEntry(&t.h, 1, 0, 0, 2), 1);              // a position adds nothing
    // A negative position appends just as 0 does; the result is the new count.
    EXPECT_EQ(treeAddEntry(&t.h, -5, 1, 1, 2), 2);
    EXPECT_EQ(treeAddEntry(&t.h, 0, 0, 0, 3), 3);
    t.h.key = LST_BY_NAME;
    EXPECT_EQ(treeFind(&t.h, LST_CPU, &cfgData, "ALPHA"), 0);
    // Next and previous search from the selection and leave it out: from 0, next finds "alphabet"
    // at 2, and previous finds nothing and does not wrap round.
    t.h.selected = 0;
    EXPECT_EQ(treeFindNext(&t.h, LST_CPU, &cfgData, "alpha"), 2);
    EXPECT_EQ(treeFindPrevious(&t.h, LST_CPU, &cfgData, "alpha"), -1);
    t.h.flags = LST_PREFIX;
    EXPECT_EQ(treeFind(&t.h, LST_CPU, &cfgData, "bet"), 1);
    // "alphabet" contains "bet", but with LST_PREFIX a match must begin at the first character, so
    // the result is 0.
    EXPECT_EQ(treeFindString(&t.h, "alphabet", "bet"), 0);
    // An index past the end removes nothing and returns the unchanged count.
    EXPECT_EQ(treeRemoveEntry(&t.h, 5), 3);
    EXPECT_EQ(treeRemoveEntry(&t.h, 0), 2);
    EXPECT_EQ(treeRecord(t.e[0]), 2u);
    EXPECT_EQ(treeRecord(t.e[1]), 3u);
    // The slot freed at the end is zeroed.
    EXPECT_EQ(t.e[2], 0u);
}

// The tree view without a screen: its list methods on a row of its own.
int treeRowHandler(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return inTreeView(d, row, event, value, cmd, arg);
}

TEST_F(TreeTest, TreeViewMethodsKeepTheRecordInTheHighHalfAndClearTheTreeInformation) {
    ScrDisplay d{};
    TreeBuf t = treeOf({4, 5});
    t.e[0] |= 0x9001;
    t.h.flags = LST_MARK | LST_NO_BAR;
    OsdInputRow row{4001, OSD_I_FIELD, OSD_SELECTED, 0, 0, 3, 2, 4, 30, treeSize(64), {nullptr}, treeRowHandler};
    row.data = &t.h;
    EXPECT_EQ(inTreeView(&d, &row, OSD_EV_GET_ITEM_VALUE, 0, nullptr, 0), 4);
    // The result is the value as passed, while the entry keeps just its low 15 bits: 0x8006 is
    // stored as record 6.
    EXPECT_EQ(inTreeView(&d, &row, OSD_EV_SET_ITEM_VALUE, 0x8006, nullptr, 0), 0x8006);
    EXPECT_EQ(t.e[0], 6u << 16);
    // Position 999 is past the end, so the item is appended; the result is its index, and it
    // becomes the selection.
    EXPECT_EQ(inTreeView(&d, &row, OSD_EV_INSERT_ITEM, 7, nullptr, 999), 2);
    EXPECT_EQ(t.e[2] & ~TREE_MARKED, 7u << 16);
    EXPECT_EQ(t.h.selected, 2u);
    EXPECT_NE(t.e[2] & TREE_MARKED, 0u);   // the mark follows the selection
    EXPECT_EQ(inTreeView(&d, &row, OSD_EV_ITEMS, 0, nullptr, 0), 3);
    EXPECT_EQ(inTreeView(&d, &row, OSD_EV_ITEM_LIST, 0, nullptr, 0), 1);
    // This key moves the selection from 2 to 1, and the mark has to leave the old entry as it
    // reaches the new one.
    uint8_t up[4] = {4, 0, 0x52, 0};
    EXPECT_EQ(inTreeView(&d, &row, OSD_EV_KEY, 1, up, 0), 1);
    EXPECT_EQ(t.h.selected, 1u);
    EXPECT_EQ(t.e[2] & TREE_MARKED, 0u);
    EXPECT_NE(t.e[1] & TREE_MARKED, 0u);
}

}  // namespace
