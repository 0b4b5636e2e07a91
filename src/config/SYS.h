// SYS: configuration files, the file-system marker and the operating
// system's settings files with the board commands.
#pragma once

#include <cstdint>
#include <cstdio>

#include "CFG.h"
#include "SYSOS.h"
#include "UTIL.h"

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

// The list of stored configuration files: entry 0 the default file, 1..8
// the numbered files; each a copy of the system section's flags, name and
// info (record bytes 104..195).
struct CfgEntry {                   // 92 bytes
    le32 flags;                     // 0x40000000: just rewritten
    uint8_t name[CFG_NAME_LEN];
    uint8_t info[CFG_INFO_LEN];
};
static_assert(sizeof(CfgEntry) == 92);
constexpr int CFG_ENTRY_COUNT = 9;
extern CfgEntry cfgEntry[CFG_ENTRY_COUNT];

// Header templates of the file versions the readers know (the first 80 bytes
// of the 01.xx headers, 92 of the 03.00 to 03.05 headers); cfgHead (CFG.h)
// is the one of the current version.
extern const CfgHeader cfgHead_0100, cfgHead_0101, cfgHead_0102, cfgHead_0103, cfgHead_0104, cfgHead_0105;
extern const CfgHeader cfgHead_0300, cfgHead_0301, cfgHead_0302, cfgHead_0303, cfgHead_0304, cfgHead_0305;

// Reader error codes; the first failed test of a file ends the reading.
// Besides the size tests, a section's code also stands for a count larger
// than its table, an index outside it and a file that ends inside it.
constexpr int SYS_ERR_SYS_SIZE = 1;      // header short or system size differs
constexpr int SYS_ERR_SYS_DATA = 2;      // system section not read or converted
constexpr int SYS_ERR_CPU = 4;
constexpr int SYS_ERR_CON = 8;
constexpr int SYS_ERR_EXT = 16;
constexpr int SYS_ERR_USER = 32;
constexpr int SYS_ERR_FKEY = 64;
constexpr int SYS_ERR_MAT_REM = 128;     // matrix or remote section, or bytes after it
// sysOpen: a version word that no reader handles.
constexpr int SYS_ERR_FORMAT = 256;

// sysSave: the new file could not be written completely (the old one stays).
constexpr int SYS_SAVE_WRITE_FAILED = 3;

// Checks the marker file; rebuilds the folder with factory files for the
// jumper JP3 or a non-zero force, and only the marker and the files that do
// not load when the marker is missing or wrong. 0.
int sysInit(int force);
// 0 loaded, 1 invalid file number (record untouched), 2 file not opened,
// a reader code or SYS_ERR_FORMAT (each: factory settings loaded).
int sysOpen(int file, CfgRecord* record);
// 0 written, 1 invalid file number, 2 file not opened, 3 write failed. The
// file is replaced whole or not at all. Changes the record it writes (its
// header and the packed macro table): callers hand it cfgTemp.
int sysSave(int file, CfgRecord* record);

// The record in the current format on an open stream; 0, non-zero when a
// write failed.
int sysWriteConfig(FILE* stream, CfgRecord* record);
// The rest of a file after its version word; 0 or a reader code.
int sysReadConfig(FILE* stream, CfgRecord* record);
int sysReadConfig_0100(FILE* stream, CfgRecord* record);
int sysReadConfig_0101(FILE* stream, CfgRecord* record);
int sysReadConfig_0102(FILE* stream, CfgRecord* record);
int sysReadConfig_0103(FILE* stream, CfgRecord* record);
int sysReadConfig_0104(FILE* stream, CfgRecord* record);
int sysReadConfig_0105(FILE* stream, CfgRecord* record);
int sysReadConfig_0300(FILE* stream, CfgRecord* record);
int sysReadConfig_0301(FILE* stream, CfgRecord* record);
int sysReadConfig_0302(FILE* stream, CfgRecord* record);
int sysReadConfig_0303(FILE* stream, CfgRecord* record);
int sysReadConfig_0304(FILE* stream, CfgRecord* record);
int sysReadConfig_0305(FILE* stream, CfgRecord* record);
// The system section of a file of the version, size bytes as its header
// gave; 1 read, 0 not read.
int sysReadSysConfig(FILE* stream, CfgRecord* record, uint32_t version, int size);
// Macro entries of files older than 03.02 to the current layout. 0.
int sysConvertFKey(CfgRecord* record);
// Fills cfgEntry from the default and the numbered files; 0, or 2 for each
// file that did not open.
int sysReadCfgEntry();
int sysFactorySettings(CfgRecord* record);
// Automatic save tick of the live record (not called by the system). 0.
int sysUpdate();

int sysWatchdog();
