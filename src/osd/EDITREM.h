// EDITREM: the remote access editor. Browsing, New (one button per access
// type), Edit, Delete, Cancel and Okay over cfgEdit; every confirmed record
// leaves as one '( q' frame in the OSD request buffer.
#pragma once

#include <cstdint>

#include "EDIT.h"
#include "LIST.h"

// Forward declarations are enough because the prototypes below only take pointers to these types;
// code that reads their members has to include the full definitions.
struct ScrDisplay;
struct OsdInputRow;
struct OsdOutputRow;

constexpr int32_t REM_LIST_SIZE = lstSize(256);
// Follows OsdOptionState through sizeof, so a member added to that struct changes this value
// without an edit here. The cast keeps the type signed, like REM_LIST_SIZE.
constexpr int32_t REM_OPTION_SIZE = static_cast<int32_t>(sizeof(OsdOptionState));
constexpr int REM_FRAME = 153;

// The row handlers and the buttons share one signature, so a single function pointer type can hold
// them; a changed parameter has to be changed in all of them together.
int inConfigRemList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// Takes an entry index in place of event, value, cmd and arg, so it does not fit the handler type.
// userListPrint in EDITUSER.cpp has the same shape and goes to listSetUp as the list's print
// callback.
int inConfigRemListPrint(ScrDisplay* d, OsdInputRow* row, int index);
int inConfigRemID(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigRemName(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigRemUser(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigRemPassword(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigRemAddress(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigRemPort(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigRemDomain(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigRemWidth(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigRemHeight(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigRemStatus(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigRemTime(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigRemOption(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// Works on an OsdOutputRow and has neither cmd nor arg, so it cannot stand where an input row
// handler is expected.
int outConfigRemType(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);

int cmdConfigRemSSH(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigRemRDP(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigRemRFX(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigRemVNC(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigRemWEB(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigRemEdit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigRemDelete(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigRemCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigRemOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
