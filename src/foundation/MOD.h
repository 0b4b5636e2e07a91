// MOD: the module list, one row per slot, row 0 this CPU board, and the
// 64-slot sets of the slots in use and in error; the count of refused
// transfers per slot, the version-text helpers and the table of module
// kinds with their update files.
#pragma once

#include <atomic>
#include <cstdint>

struct ModListEntry {          // 44 bytes
    uint32_t kind;             // 258 for this CPU board
    uint32_t second;           // second identification word
    uint32_t status;           // status flags
    char version[32];          // 30 characters, zero-padded
};
static_assert(sizeof(ModListEntry) == 44);

// Status flags of this module (the other bits belong to the I/O-board code).
constexpr uint32_t MOD_NAK_MASK = 0x000F0000;     // refused transfers, 0 to 8
constexpr int MOD_NAK_SHIFT = 16;
constexpr int MOD_NAK_LIMIT = 8;
constexpr uint32_t MOD_NO_ANSWER = 1u << 26;      // no answer at insertion: stays off
constexpr uint32_t MOD_CHANGED_GRID = 1u << 28;   // still to be sent to the grid / partner
constexpr uint32_t MOD_CHANGED_IO = 1u << 29;     // still to be sent to the I/O boards

constexpr int MOD_LIST_SIZE = 255;
constexpr int MOD_VERSION_LEN = 30;
extern ModListEntry modList[MOD_LIST_SIZE];
extern ModListEntry modTemp[MOD_LIST_SIZE];
// The own module's status word, in modMyData and in row 0 of modList, is
// changed by the main task (bit 3) and by the switching task and its
// handlers (start, stop, stamp): those changes and their readers in other
// tasks go through modStatusWord (or the modMyStatus functions below).
extern ModListEntry modMyData;
extern ModListEntry modTmpData;
extern char modOSVersion[32];
extern uint32_t modStatus[2];  // slots in use
extern uint32_t modError[2];   // slots in error
static_assert(alignof(ModListEntry) >= std::atomic_ref<uint32_t>::required_alignment);
inline std::atomic_ref<uint32_t> modStatusWord(ModListEntry& row) { return std::atomic_ref<uint32_t>(row.status); }
// Replaces a row's status word by bits and the bits under keep of what it
// holds, in one step against the other tasks' changes: the new word.
uint32_t modStatusMerge(ModListEntry& row, uint32_t keep, uint32_t bits);

// One kind of module with its own update file.
struct ModFileEntry {
    const char* name;          // matched anywhere in a module's version text
    const char* file;          // the module name followed by ".UPD"
    int32_t ports;             // 1, 2 or 8
};
constexpr int modFileCount = 91;
extern const ModFileEntry modFile[modFileCount];

// A version text split into its fields.
struct ModInfo {
    const char* name;          // positions 0-8
    const char* image;         // 9-12
    const char* field;         // 13-14
    const char* version;       // 15-21
    const char* date;          // 22-29
    char text[32];
};

int modInit();
// Reads the 30-character version text of "/home/orvan/bin/<name>.UPD"
// (skipping its first 5 bytes); 30, or 0 when the file is missing.
int modGetVersion(const char* name, char* text);
// 0, or the failing EEPROM read's result (the text is then left as it is).
int modGetOSVersion(char* text);
// Slot 0 to 254 a row of modList, -1 modMyData, -2 modTmpData. 1, or 0
// without a record.
int modGetInfo(ModInfo* info, int slot);

// Slots outside this board's range change nothing and give 0.
int modGetNakCount(int slot);
int modSetNakCount(int slot);
int modClearNakCount(int slot);
int modUpdateStatusBit();
uint32_t modSetStatusBit(int slot);
uint32_t modClearStatusBit(int slot);
uint32_t modGetStatusBit(int slot);
uint32_t modSetErrorBit(int slot);
uint32_t modClearErrorBit(int slot);
uint32_t modGetErrorBit(int slot);
uint32_t modReady(int slot);
// Ors bits into the status of count rows, each row in one atomic step (row 0
// is written by taskMAIN's copy at the same time).
int modUpdate(ModListEntry* rows, int count, uint32_t bits);
int modReload(ModListEntry* rows, int count);

// This board's own status word (modMyData.status) is changed by taskMAIN
// (bit 3, every 500 ms) and by taskSWITCH (the stamp and start-up bits) at
// the same time: every change goes through these, each one atomic step, so
// that no bit is lost. Set and clear give the new word.
uint32_t modMyStatus();
uint32_t modMyStatusSet(uint32_t bits);
uint32_t modMyStatusClear(uint32_t bits);
void modMyStatusStore(uint32_t value);
// Copies this board's own record into row 0 of modList: the status word as
// one reading of it, stored in one step that keeps row 0's change marks
// (bits 28 and 29: still to be sent), which only the record broadcasts
// clear. modCopyMyData also copies kind, second word and version text,
// which change only while the board starts.
void modCopyMyStatus();
void modCopyMyData();

int modVersionValid(const char* text);
int modVersionCompare(const char* oldText, const char* newText, int nameOnly);
int modVersionChecksum(const char* name, const char* version);
int modVersionUpdate(const char* text);
int modGetFileName(char* file, const char* text);
int modGetPortCount(const char* text);
int modGetSecondaryPort(const char* text);
int modGetLocalKVM(const char* text);
