// EDITDEV: the editors of extenders and CPUs. Both work on cfgEdit; Okay
// sends the live record with only the fields edited on the page applied
// (and for a new record checks that the record is still free and its ID
// still unused in cfgData), Cancel drops every unconfirmed change.
#pragma once

#include <cstdint>

#include "EDIT.h"
#include "LIST.h"
#include "PAGE.h"

using EdFn = int(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);

// Data blocks of the widgets.
constexpr int32_t edTextSize(int width) { return editTextSize(width); }
constexpr int32_t ED_OPTION_SIZE = static_cast<int32_t>(sizeof(OsdOptionState));

// Extender page.
EdFn inConfigExtList, inConfigExtID, inConfigExtName, inConfigExtFixPort, inConfigExtPort, inConfigExtSPort,
    inConfigExtUniPort, inConfigExtHSpeed, inConfigExtVSpeed, inConfigExtCSpeed, inConfigExtCountry,
    inConfigExtVideo, inConfigExtOsdStatus, inConfigExtOsdTimeout, inConfigExtOsdCol, inConfigExtOsdRow,
    inConfigExtType, cmdConfigExtNew, cmdConfigExtEdit, cmdConfigExtDelete, cmdConfigExtCancel, cmdConfigExtOkay;
int outConfigExtCpuCon(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);

// CPU page.
EdFn inConfigCpuList, inConfigCpuID, inConfigCpuName, inConfigCpuGroup, inConfigCpuSwitch, inConfigCpuSwitchPort,
    inConfigCpuRemote, inConfigCpuRemoteCfg, inConfigCpuStatus, inConfigCpuFixColor, inConfigCpuCpuColor,
    inConfigCpuExtFreeList, inConfigCpuExtUsedList, cmdConfigCpuReal, cmdConfigCpuVirtual, cmdConfigCpuGroup,
    cmdConfigCpuSwitch, cmdConfigCpuSwitchPort, cmdConfigCpuRemote, cmdConfigCpuRemoteCfg, cmdConfigCpuEdit,
    cmdConfigCpuDelete, cmdConfigCpuCancel, cmdConfigCpuOkay;
int outConfigCpuRCpu(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);

// The per-bit merge of an edited record: the bits the page changed (base
// against edited) taken from edited, every other bit from live.
void edMerge(uint8_t* out, const uint8_t* live, const uint8_t* base, const uint8_t* edited, int size);
