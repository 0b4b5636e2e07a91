// SYS: configuration files, the file-system marker and the operating
// system's settings files with the board commands.
#pragma once

#include <cstdint>

#include "UTIL.h"

struct CfgRecord;

struct SysHead {                 // 44 bytes, the marker file
    char marker[32];             // "Orvan Kelt FileSystem V 2.00" and its zero in bytes 0-28
    le32 restartPending;
    le32 reserved;
    le32 startFlags;             // bit 0 start with the default file, bit 1 use the active file
};
static_assert(sizeof(SysHead) == 44);
extern SysHead sysHead;
extern const char sysMarkerText[29];

// True when the marker's start flags ask for the default file.
inline bool sysStartWithDefault() { return (sysHead.startFlags & 3u) == 1u; }

int sysInit(int force);
int sysOpen(int file, CfgRecord* record);
int sysSave(int file, CfgRecord* record);
int sysWatchdog();
int sysUpdateOS(int what, int reload);
