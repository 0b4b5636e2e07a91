// EDITKEYS: the macro key editors of consoles and users. An owner, a key
// (F1 to F16, Shift+F1 to Shift+F16) and a step (1 to 16) name one macro
// step; Edit gives it a command and up to two parameters in cfgEdit, and
// every confirmed step leaves as one '( Z' frame in the OSD request buffer.
#pragma once

#include <cstdint>

#include "CFG.h"
#include "LIST.h"

struct ScrDisplay;
struct OsdInputRow;
struct OsdOutputRow;

constexpr int32_t KEYS_CON_LIST_SIZE = lstSize(CFG_CON_MAX);
constexpr int32_t KEYS_USER_LIST_SIZE = lstSize(CFG_USER_MAX);
constexpr int32_t KEYS_KEY_SIZE = lstSize(32);
constexpr int32_t KEYS_MACRO_SIZE = lstSize(16);
constexpr int32_t KEYS_CMD_SIZE = lstSize(14);
constexpr int32_t KEYS_PARAM_SIZE = lstSize(CFG_CON_MAX + 1);
constexpr int KEYS_FRAME = 17;

// The command texts by command (0 to 12).
extern const char* const fkeyCMD[13];

int inConfigConKeysList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigUserKeysList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigKeysKeyList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigConKeysMacroList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigUserKeysMacroList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigKeysMacroListPrint(ScrDisplay* d, OsdInputRow* row, int index);
int inConfigKeysCMDList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigKeysP1List(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigKeysP2List(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int outConfigKeysP1(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outConfigKeysP2(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outConfigKeysI1(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outConfigKeysI2(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int cmdConfigConKeysEdit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigUserKeysEdit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigKeysDelete(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigKeysCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigKeysOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
