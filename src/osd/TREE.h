// TREE: the OSD's trees, lists with 32-bit entries (computers, consoles,
// extenders and users, kinds 1 to 4). The low half-word of an entry is its
// tree information, the high one the record number and the mark as in a
// list entry. Computer trees put group members behind their group, and the
// computers behind a switch or remote computer behind it.
#pragma once

#include <cstdint>

#include "LIST.h"

constexpr uint32_t TREE_PARENT = 0x0FFF;        // 1-based position of the parent, 0 none
constexpr uint32_t TREE_DEPTH = 0x7000;         // 0 top level .. 7
constexpr int TREE_DEPTH_SHIFT = 12;
constexpr uint32_t TREE_CHILDREN = 0x8000;      // the entry has members
constexpr uint32_t TREE_INFO = 0xFFFF;
constexpr int TREE_RECORD_SHIFT = 16;
constexpr uint32_t TREE_MARKED = 0x80000000u;

inline uint32_t* treeEntries(OsdListState* tree) { return reinterpret_cast<uint32_t*>(tree + 1); }
inline const uint32_t* treeEntries(const OsdListState* tree) { return reinterpret_cast<const uint32_t*>(tree + 1); }
inline uint32_t treeRecord(uint32_t entry) { return (entry >> TREE_RECORD_SHIFT) & LST_RECORD; }
inline uint32_t treeDepth(uint32_t entry) { return (entry & TREE_DEPTH) >> TREE_DEPTH_SHIFT; }
inline uint32_t treeParent(uint32_t entry) { return entry & TREE_PARENT; }
constexpr int32_t treeSize(int entries) {
    return static_cast<int32_t>(sizeof(OsdListState) + static_cast<size_t>(entries) * sizeof(uint32_t));
}

// As lstSort over kinds 1 to 4; a computer tree (kind 1) is then arranged by
// treeSortCpuByGroup.
int treeSort(OsdListState* tree, int direction, int key, int kind, const CfgRecord* cfg);
// Top-level computers first in their sorted order, then every group's
// members behind it (and the computers behind a switch or remote computer
// behind that one) one level deeper; the selection goes to the last marked
// entry.
void treeSortCpuByGroup(OsdListState* tree, const CfgRecord* cfg);
int treeFind(const OsdListState* tree, int kind, const CfgRecord* cfg, const char* text);
int treeFindNext(const OsdListState* tree, int kind, const CfgRecord* cfg, const char* text);
int treeFindPrevious(const OsdListState* tree, int kind, const CfgRecord* cfg, const char* text);
int treeFindString(const OsdListState* tree, const char* name, const char* text);
// Appends an entry when position is below 1 (a position of 1 or more adds
// nothing): the new count.
int treeAddEntry(OsdListState* tree, int position, int depth, int parent, int record);
// Removes the entry at index, the ones behind it move up: the new count.
int treeRemoveEntry(OsdListState* tree, int index);

// Menu keys F3 and F4 of the tree pages.
const OsdPage* keyFindNextEntry(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* keyFindPreviousEntry(ScrDisplay* d, OsdMenuRow* row, int type);

// The tree view (as inListView over 32-bit entries).
int inTreeView(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// The find field of a tree page (as inFindItem over the tree of row 4001).
int inFindEntry(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
