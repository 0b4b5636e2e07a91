// MOD: the module list, one row per slot, row 0 this CPU board, and the
// 64-slot sets of the slots in use and in error.
#pragma once

#include <cstdint>

struct ModListEntry {          // 44 bytes
    uint32_t kind;             // 258 for this CPU board
    uint32_t second;           // second identification word
    uint32_t status;           // status flags
    char version[32];          // 30 characters, zero-padded
};
static_assert(sizeof(ModListEntry) == 44);

constexpr int MOD_LIST_SIZE = 255;
extern ModListEntry modList[MOD_LIST_SIZE];
extern ModListEntry modTemp[MOD_LIST_SIZE];
extern ModListEntry modMyData;
extern ModListEntry modTmpData;
extern char modOSVersion[32];
extern uint32_t modStatus[2];  // slots in use
extern uint32_t modError[2];   // slots in error

int modInit();
// Reads the 30-character version text of "/home/orvan/bin/<name>.UPD"
// (skipping its first 5 bytes); 30, or 0 when the file is missing.
int modGetVersion(const char* name, char* text);
int modGetOSVersion(char* text);
