// EDITCON: the CON editor page (osdPConfigCon): the list of real and
// virtual consoles, the detail rows of the selected one, its extender and
// access lists, and the buttons New R., New V., Edit, Delete, Cancel and
// Okay. The page works on cfgEdit; Okay sends the console as it is live in
// cfgData with only the rows the user changed applied (COMMIT.h), the lock
// bits of the CPUs the user moved and the extender slots when the user
// changed them, as one '( J' frame and one '( L' frame per extender that
// joined or left.
#pragma once

#include <cstdint>

#include "EDIT.h"
#include "LIST.h"
#include "PAGE.h"

using ConFn = int(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);

ConFn inConfigConList, inConfigConID, inConfigConPrio, inConfigConName, inConfigConStatus, inConfigConCpuColor,
    inConfigConScanTime, inConfigConFixColor, inConfigConExtFreeList, inConfigConExtUsedList, cmdConfigConReal,
    cmdConfigConVirtual, cmdConfigConEdit, cmdConfigConDelete, cmdConfigConCancel, cmdConfigConOkay;

// Print callbacks: the CON list line, the colour chooser ("%-6s" of the 17
// colour names) and the fixed-colour chooser ("%-3s" of the eight names).
int inConfigConListPrint(ScrDisplay* d, OsdInputRow* row, int index);
int inConfigConCpuColorPrint(ScrDisplay* d, OsdInputRow* row, int index);
int inConfigConFixColorPrint(ScrDisplay* d, OsdInputRow* row, int index);

// The '( J' frame of one CON record: 9 header bytes and the 304-byte record.
constexpr int CON_FRAME_SIZE = 313;
