// SELECT: the computer selection pages. The CPU tree of the console the OSD
// serves with its five switch commands, the data of the console and of the
// selected computer, the extended switch (a CON picked from the CON list,
// then the same tree and commands acting on it) and the two extender lists
// that join one extender of the console to one of the computer. The
// commands only queue '[ c' and '[ l' frames for the switching task; they
// change nothing in the configuration themselves.
#pragma once

#include <cstdint>

struct ScrDisplay;
struct OsdInputRow;
struct OsdOutputRow;

// Row ids the handlers reach each other by.
constexpr int SEL_ROW_TREE = 4001, SEL_ROW_CON_EXT = 4010, SEL_ROW_CPU_EXT = 4011, SEL_ROW_FIND = 4201;
constexpr int SEL_BUTTON_SPACE = 4101, SEL_BUTTON_ENTER = 4102, SEL_BUTTON_SHIFT_ENTER = 4103;
constexpr int SEL_BUTTON_BACKSPACE = 4104, SEL_BUTTON_SCANNER = 4105;
constexpr int SEL_OUT_CON = 3001, SEL_OUT_CPU = 3011;   // items 1 to 5 follow

// The tree holds every computer and the "Local CPU" entry.
constexpr int SEL_TREE_ENTRIES = 513;
constexpr int SEL_CON_ENTRIES = 1024;
constexpr int SEL_EXT_ENTRIES = 8;

// The switch frame's mode word.
constexpr int SEL_MODE_FULL = 0, SEL_MODE_VIDEO = 1, SEL_MODE_PRIVATE = 2, SEL_MODE_GIVE = 3;
constexpr int SEL_MODE_LINK2 = 0x10;

// Appends one 15-byte '[ c' frame (the user and the console's own CON
// filled from the display context) to the OSD request block: 0 queued.
int selQueueSwitch(ScrDisplay* d, int cpu, int con, int mode);
// The last CPU of the logged-in user (user +284), 0 none.
int scrGetUserCpu(ScrDisplay* d);

// CPU tree of the Select CPU page and its find field and line.
int inSelectCpu(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inSelectCpuFind(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inSelectCpuPrint(ScrDisplay* d, OsdInputRow* row, int index);
// The data of the CON (index a CON record) and of the CPU (a CPU record).
int outSelectCpuConData(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outSelectCpuCpuData(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
// The five command buttons (index the CPU record, 0 the "Local CPU" entry).
int cmdSelectCpuSpace(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdSelectCpuEnter(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdSelectCpuShiftEnter(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdSelectCpuBackspace(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdSelectCpuScanner(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);

// Extended switch: the CON list with its Switch and Disconnect buttons, and
// the CPU tree acting on the CON picked there.
int inSelectCon(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inSelectConPrint(ScrDisplay* d, OsdInputRow* row, int index);
int cmdSelectConEnter(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdSelectConBackspace(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inSelectCpuEx(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);

// The extender lists of the Select CPU page (eight slots each) and the
// '[ l' frame builders: 1 when a frame was queued, else 0 (with a message).
int inSelectConExt(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inSelectCpuExt(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inSelectConExtPrint(ScrDisplay* d, OsdInputRow* row, int index);
int inSelectCpuExtPrint(ScrDisplay* d, OsdInputRow* row, int index);
int inConnectConCpuExt(ScrDisplay* d, int con, int conSlot, int cpu, int cpuSlot);
int inDisconnectConCpuExt(ScrDisplay* d, int con, int conSlot, int cpu);
