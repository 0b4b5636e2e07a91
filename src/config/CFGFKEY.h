// CFGFKEY: the function-key macro steps of the configuration record and the
// favourite computers of the console and user records.
//
// A macro step is one entry of the 8192-entry macro table; its key word holds
// owner (bits 0-15), key - 1 (16-20), step - 1 (21-24), command (25-28), the
// console-owner bit (29), the delete mark of the editing copy (30) and the
// change mark (31); its params word holds P1 (high half) and P2 (low half).
// The table has no order: an entry names its owner, key and step itself.
//
// Entry numbers run 1..8192; a number outside that range yields 0 (or an
// empty text) and changes nothing. Each setter yields the word it changed.
#pragma once

#include <cstdint>

struct CfgRecord;
struct CfgConRecord;
struct CfgUserRecord;

// Owner type of a key word: a console owns the step.
constexpr uint32_t CFG_FKEY_CON = 0x20000000;
// Owner, key, step and owner type: what identifies a step.
constexpr uint32_t CFG_FKEY_STEP_MASK = 0x21FFFFFF;
// Owner, key and owner type: what identifies a macro.
constexpr uint32_t CFG_FKEY_MACRO_MASK = 0x201FFFFF;
constexpr int CFG_FKEY_KEYS = 32;
constexpr int CFG_FKEY_STEPS = 16;
constexpr int CFG_FAVOURITES = 32;
// P2 of a "Login User" step: the user logged in at the console.
constexpr uint32_t CFG_FKEY_CURRENT_USER = 0x7FFF;

// Commands of a step.
enum CfgFKeyCommand : uint32_t {
    CFG_FKEY_CONNECT = 1,
    CFG_FKEY_CONNECT_VIDEO = 2,
    CFG_FKEY_DISCONNECT = 3,
    CFG_FKEY_LOGOUT = 4,
    CFG_FKEY_ASSIGN_CPU = 5,
    CFG_FKEY_ASSIGN_CON = 6,
    CFG_FKEY_CONNECT_PRIVATE = 7,
    CFG_FKEY_PUSH = 8,
    CFG_FKEY_PUSH_VIDEO = 9,
    CFG_FKEY_GET = 10,
    CFG_FKEY_GET_VIDEO = 11,
    CFG_FKEY_LOGIN = 12,
};

// Error bits of cfgFKeyValid.
constexpr int CFG_FKEY_BAD_USER = 2;
constexpr int CFG_FKEY_BAD_CON = 4;
constexpr int CFG_FKEY_BAD_CMD = 8;
constexpr int CFG_FKEY_BAD_P1 = 16;
constexpr int CFG_FKEY_BAD_P2 = 32;
constexpr int CFG_FKEY_BAD_LOGIN = 64;

// The lowest-numbered entry of this owner type (CFG_FKEY_CON or 0), owner,
// key and step, whatever its command; 0 when none (or owner / step out of
// range).
int cfgFKeyFind(const CfgRecord* r, uint32_t type, int step, int key, int owner);
// 0 for a valid or free entry, else the error bit of the first failed test.
int cfgFKeyValid(const CfgRecord* r, int entry);

uint32_t cfgGetFKeyIndex(const CfgRecord* r, int entry);   // owner
uint32_t cfgGetFKeyKey(const CfgRecord* r, int entry);     // 1..32
uint32_t cfgGetFKeyPos(const CfgRecord* r, int entry);     // 1..16
uint32_t cfgGetFKeyCMD(const CfgRecord* r, int entry);
uint32_t cfgGetFKeyType(const CfgRecord* r, int entry);    // CFG_FKEY_CON or 0
uint32_t cfgGetFKeyP1(const CfgRecord* r, int entry);
uint32_t cfgGetFKeyP2(const CfgRecord* r, int entry);

uint32_t cfgSetFKeyIndex(CfgRecord* r, int entry, uint32_t owner);
uint32_t cfgSetFKeyKey(CfgRecord* r, int entry, uint32_t key);
uint32_t cfgSetFKeyPos(CfgRecord* r, int entry, uint32_t step);
uint32_t cfgSetFKeyCMD(CfgRecord* r, int entry, uint32_t command);
uint32_t cfgSetFKeyType(CfgRecord* r, int entry, uint32_t type);
uint32_t cfgSetFKeyP1(CfgRecord* r, int entry, uint32_t value);
uint32_t cfgSetFKeyP2(CfgRecord* r, int entry, uint32_t value);

// The text the OSD shows for an operand, written into text (size bytes,
// always terminated, never more): its length. An entry out of range or a
// command outside 1..12 leaves the text empty.
int cfgGetFKeyStrP1(const CfgRecord* r, int entry, char* text, int size);
int cfgGetFKeyStrP2(const CfgRecord* r, int entry, char* text, int size);

// Favourite slots 0..31 of a console or user record: the CPU, 0 for a null
// record or a slot out of range. A store changes only its own slot; 0.
uint32_t cfgGetConFCpu(const CfgConRecord* con, int slot);
uint32_t cfgGetUserFCpu(const CfgUserRecord* user, int slot);
int cfgSetConFCpu(CfgConRecord* con, int slot, uint32_t cpu);
int cfgSetUserFCpu(CfgUserRecord* user, int slot, uint32_t cpu);
