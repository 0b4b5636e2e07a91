// ASSIGN: the handlers of the macro list, the favourite pages, the virtual
// device pages and the multi-screen control page. The favourite and
// multi-screen pages send the live records with only the fields the page
// edited applied; the virtual device pages keep their own update of cfgEdit
// only until the switching task has handled the frame, then take the records
// back from cfgData (which holds the refused state after a NAK).
#pragma once

#include <cstdint>

#include "LIST.h"
#include "PAGE.h"

constexpr int32_t ASSIGN_FKEY_LIST_SIZE = lstSize(32);     // 96 bytes
constexpr int32_t ASSIGN_CPU_LIST_SIZE = lstSize(512);     // 1056 bytes
constexpr int32_t ASSIGN_CON_LIST_SIZE = lstSize(1024);    // 2080 bytes
constexpr int32_t ASSIGN_CHOOSER_SIZE = lstSize(6);
constexpr int32_t ASSIGN_OPTION_SIZE = static_cast<int32_t>(sizeof(OsdOptionState));

// The key word of key n (1 to 32) of a user, or with con true of a CON.
uint32_t assignKeyWord(int owner, int n, bool con);

using AssignFn = int(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
using AssignOutFn = int(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);

// Macro list.
AssignFn inFKeyList;
int inFKeyListPrint(ScrDisplay* d, OsdInputRow* row, int index);
// Favourites.
AssignFn inAssignConFCpuFree, inAssignUserFCpuFree, inAssignConFCpuUsed, inAssignUserFCpuUsed,
    cmdAssignConFCpuOkay, cmdAssignUserFCpuOkay, cmdAssignConFCpuCancel, cmdAssignUserFCpuCancel;
AssignOutFn outUserName;
// Virtual devices.
AssignFn inAssignVCpuUsed, inAssignVCpuFree, inAssignVConUsed, inAssignVConFree, cmdAssignVCpuEdit,
    cmdAssignVConEdit, cmdAssignVCpuDelete, cmdAssignVConDelete, cmdAssignVCpuOkay, cmdAssignVConOkay,
    cmdAssignVCpuCancel, cmdAssignVConCancel;
// Multi-screen control.
AssignFn inAssignControlDisplay, inAssignControlManual, inAssignControlStatus, inAssignControlOwner,
    inAssignControlFrame, cmdAssignControlOkay, cmdAssignControlCancel;
AssignOutFn outAssignControlDisplay;

// The base port of the console's multi-screen group, 0 when the console has
// no port (no group).
int assignGroupBase(int conPort);
