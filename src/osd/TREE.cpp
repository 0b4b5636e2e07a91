// TREE: sort, group arrangement, find, insert and remove over trees.
#include "TREE.h"

#include <cstring>

#include "CFG.h"
#include "LISTKIND.h"

namespace {

// Highest kind handed to the shared list code; trees use kinds 1 to 4.
constexpr int TREE_KINDS = 4;
// Computer flags and links that shape the computer tree.
constexpr uint32_t TREE_CPU_GROUP = 0x100000;
constexpr uint32_t TREE_CPU_SWITCH = 0x200000;
constexpr uint32_t TREE_CPU_REMOTE = 0x800000;

// Record numbers are 1-based, so record 1 is cpu[0]; 0 or a number above CFG_CPU_MAX gives
// nullptr, which callers must test.
const CfgCpuRecord* treeCpu(const CfgRecord* cfg, uint32_t record) {
    return record >= 1 && record <= CFG_CPU_MAX ? &cfg->cpu[record - 1] : nullptr;
}

// Moves entry from to place to (to <= from), the entries between move down.
void treeMove(uint32_t* e, int from, int to) {
    uint32_t v = e[from];
    // The ranges overlap, hence memmove. Moving place 4 to 1 shifts places 1 to 3 to 2 to 4, so
    // the entries passed over keep their sorted order.
    memmove(e + to + 1, e + to, static_cast<size_t>(from - to) * sizeof(uint32_t));
    e[to] = v;
}

}  // namespace

int treeSort(OsdListState* tree, int direction, int key, int kind, const CfgRecord* cfg) {
    int answer = lstSortEntries(tree, 4, direction, key, kind, TREE_KINDS, cfg);
    // Grouping relies on the order just sorted, so it runs only after a successful sort, and a
    // single entry has nothing to arrange.
    if (answer == 0 && kind == LST_CPU && tree->count >= 2) treeSortCpuByGroup(tree, cfg);
    return answer;
}

void treeSortCpuByGroup(OsdListState* tree, const CfgRecord* cfg) {
    if (tree == nullptr || cfg == nullptr) return;
    uint32_t* e = treeEntries(tree);
    int n = static_cast<int>(tree->count);
    // 1. Top-level computers to the front in their sorted order; the tree
    // information of every entry is built anew below.
    int front = 0;
    for (int i = 0; i < n; ++i) {
        // Clears parent, depth and children bits left from an earlier arrangement; the record and
        // the mark in the high half-word stay.
        e[i] &= ~TREE_INFO;
        const CfgCpuRecord* c = treeCpu(cfg, treeRecord(e[i]));
        // An entry without a valid record counts as top level, so it stays in the list ahead of
        // the members.
        bool top = c == nullptr || (uint32_t(c->groupCpu) == 0 && uint32_t(c->remoteCpu) == 0);
        if (!top) continue;
        if (i != front) treeMove(e, i, front);
        ++front;
    }
    // 2. Members behind their group (or behind the switch or remote computer
    // they sit behind), one level deeper; the scan goes on over the moved
    // members, so groups inside groups gather theirs in turn.
    for (int p = 0; p < n - 1; ++p) {
        uint32_t r = treeRecord(e[p]);
        const CfgCpuRecord* c = treeCpu(cfg, r);
        if (c == nullptr) continue;
        uint32_t flags = uint32_t(c->flags);
        bool group = (flags & TREE_CPU_GROUP) != 0;
        // The group flag takes precedence over switch and remote, and a computer that itself sits
        // behind another gathers nothing through remoteCpu.
        bool host = !group && (flags & (TREE_CPU_SWITCH | TREE_CPU_REMOTE)) != 0 && uint32_t(c->remoteCpu) == 0;
        if (!group && !host) continue;
        uint32_t depth = (treeDepth(e[p]) + 1) & 7;
        int at = p + 1;
        // Only places behind p are searched and moved, so the parent positions already stored stay
        // right and links that form a loop cannot make the scan endless.
        for (int q = p + 1; q < n; ++q) {
            const CfgCpuRecord* m = treeCpu(cfg, treeRecord(e[q]));
            if (m == nullptr) continue;
            uint32_t link = group ? uint32_t(m->groupCpu) : uint32_t(m->remoteCpu);
            if (link != r) continue;
            if (q != at) treeMove(e, q, at);
            // For a group at p = 2 on depth 0, the member's low half-word becomes 0x1003: depth 1,
            // parent position 3.
            e[at] = (e[at] & ~TREE_INFO) | depth << TREE_DEPTH_SHIFT | (static_cast<uint32_t>(p + 1) & TREE_PARENT);
            ++at;
        }
        if (at > p + 1) e[p] |= TREE_CHILDREN;
    }
    // 3. The selection: the last marked entry.
    for (int i = n - 1; i >= 0; --i) {
        // The mark travels with its entry through the moves, whereas the selected index does not;
        // with no mark, selected keeps its value.
        if ((e[i] & TREE_MARKED) != 0) {
            tree->selected = static_cast<uint32_t>(i);
            break;
        }
    }
}

int treeFind(const OsdListState* tree, int kind, const CfgRecord* cfg, const char* text) {
    return lstFindEntries(tree, 4, 0, 1, kind, TREE_KINDS, cfg, text);
}

int treeFindNext(const OsdListState* tree, int kind, const CfgRecord* cfg, const char* text) {
    if (tree == nullptr) return -1;
    // Starts one past the selection so that the current hit is not found again.
    return lstFindEntries(tree, 4, static_cast<int>(tree->selected) + 1, 1, kind, TREE_KINDS, cfg, text);
}

int treeFindPrevious(const OsdListState* tree, int kind, const CfgRecord* cfg, const char* text) {
    if (tree == nullptr) return -1;
    return lstFindEntries(tree, 4, static_cast<int>(tree->selected) - 1, -1, kind, TREE_KINDS, cfg, text);
}

int treeFindString(const OsdListState* tree, const char* name, const char* text) {
    return lstFindString(tree, name, text);
}

int treeAddEntry(OsdListState* tree, int position, int depth, int parent, int record) {
    if (tree == nullptr) return 0;
    // The caller must provide room for the additional entry behind the last one.
    if (position < 1) {
        // Record 5 at depth 1 under parent 3 packs to 0x00051003; the parent's children bit is not
        // set here.
        uint32_t entry = (static_cast<uint32_t>(record) & LST_RECORD) << TREE_RECORD_SHIFT |
                         (static_cast<uint32_t>(depth) & 7) << TREE_DEPTH_SHIFT |
                         (static_cast<uint32_t>(parent) & TREE_PARENT);
        treeEntries(tree)[tree->count++] = entry;
    }
    return static_cast<int>(tree->count);
}

int treeRemoveEntry(OsdListState* tree, int index) {
    if (tree == nullptr) return 0;
    int n = static_cast<int>(tree->count);
    if (index < 0 || index >= n) return n;
    uint32_t* e = treeEntries(tree);
    // With five entries and index 1, three entries move up; removing the last one moves none.
    memmove(e + index, e + index + 1, static_cast<size_t>(n - 1 - index) * sizeof(uint32_t));
    e[n - 1] = 0;
    tree->count = static_cast<uint32_t>(n - 1);
    return n - 1;
}

const OsdPage* keyFindNextEntry(ScrDisplay* d, OsdMenuRow*, int) {
    lstFindStep(d, 4, true);
    return nullptr;
}
const OsdPage* keyFindPreviousEntry(ScrDisplay* d, OsdMenuRow*, int) {
    lstFindStep(d, 4, false);
    return nullptr;
}

int inFindEntry(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // The 4 is the entry width in bytes, which lets the shared find field work on tree entries.
    return lstFindField(d, row, event, value, cmd, arg, 4);
}
