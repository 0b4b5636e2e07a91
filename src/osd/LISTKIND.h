// LISTKIND: what lists and trees share inside the OSD: the record kinds and
// the sort and find routines over either entry width (2 list, 4 tree).
#pragma once

#include <cstddef>
#include <cstdint>

#include "LIST.h"

struct LstKind {
    size_t base;            // byte offset of the table in the configuration record
    size_t stride;          // record size
    int max;                // records in the table
    int idOffset;           // the ID's offset in the record; -1: the record number
    size_t nameOffset;      // the name's offset in the record
    const char* format;     // the ID as find compares it
};

// The kind (1 ..), nullptr outside 1 .. kinds.
const LstKind* lstKind(int kind, int kinds);
int32_t lstId(const LstKind& k, const CfgRecord* cfg, int record);
// The name, terminated (out holds CFG_NAME_LEN + 1 bytes).
void lstName(const LstKind& k, const CfgRecord* cfg, int record, char* out);

int lstSortEntries(OsdListState* list, int width, int direction, int key, int kind, int kinds, const CfgRecord* cfg);
// The first match from index from, stepping by step (1 or -1), -1 for none.
int lstFindEntries(const OsdListState* list, int width, int from, int step, int kind, int kinds, const CfgRecord* cfg,
                   const char* text);

// F3 and F4 of list (width 2) and tree (width 4) pages: the next or previous
// entry matching the find field's text, or with an empty text the entry
// after or before the selected one.
void lstFindStep(ScrDisplay* d, int width, bool forward);
// The find field over the list of row 4001 (width 2 list, 4 tree).
int lstFindField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, int width);
