// EDLIST: the two extender lists of the CPU and CON editors. The free list
// holds the extenders of cfgEdit that are in use, have no owner and carry
// one of the page's type bits; the used list shows the eight extender slots
// of the record being edited (empty slots included). The keys a (assign from
// the free list), r (remove from the used list) and keypad + and - (move a
// slot up or down) change cfgEdit at once: the slots, their count and the
// extenders' owner field. The page's Okay sends the changes with
// edListSendChanges.
#pragma once

#include <cstdint>

#include "UTIL.h"

struct ScrDisplay;
struct OsdInputRow;
struct CfgRecord;
struct CfgExtRecord;

// The slots of record n of cfgEdit and the owner value its extenders take.
struct EdListSlots {
    le32* slot = nullptr;       // eight words, nullptr: no record
    le32* count = nullptr;      // extenders in the slots
    int32_t owner = 0;
};

struct EdListSpec {
    int32_t freeId;             // input row of the free list
    int32_t usedId;             // input row of the used list
    uint32_t typeMask;          // an extender takes part with any of these type bits
    uint32_t slotMask;          // the slot word's bits that name the extender
    EdListSlots (*slots)(ScrDisplay* d, int record);
};

// The row handlers' bodies: the row's index is the record being edited.
int edListFreeRow(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg,
                  const EdListSpec& spec);
int edListUsedRow(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg,
                  const EdListSpec& spec);
// The lines of both lists: "%09i %04i %-16s" (ID, port, name), blank for an
// empty entry.
int edListPrint(ScrDisplay* d, OsdInputRow* row, int index);

// Appends the '( L' frame of extender record ext (1-based) with the given
// content. 0, 1 when it does not fit the request block.
int edListSendExt(int ext, const CfgExtRecord& record);
// One '( L' frame for each extender that left the slots (live, from cfgData)
// or joined them (edited), in slot order, left before joined within a slot:
// the live extender record with only its owner taken from cfgEdit. The
// number of frames.
int edListSendChanges(const le32* live, const le32* edited, uint32_t slotMask);
