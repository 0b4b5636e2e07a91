// Stand-in for the grid frames' pieces the start and supervision use (the
// grid-state word, the member's wait, the row enabling, where a frame came
// from, the download), until those are built.
#pragma once

#include <cstdint>

struct BinRequestBuffer;
struct CfgRecord;
struct ModListEntry;

constexpr uint32_t MAT_GETMASTER = 0x2;
constexpr uint32_t MAT_CONNECT = 0x4;
constexpr uint32_t MAT_RESET = 0x1000;
constexpr uint32_t SW_GRID_POLL_STATUS = 0x400;
constexpr uint32_t SW_GRID_POLL_REQUEST = 0x800;

uint32_t swGridState();
void swGridStateSet(uint32_t bits);
void swGridStateClear(uint32_t bits);
int swDoGridRequest(uint32_t bit, int timeoutMs);
void swGridEnableRows(const char* requests);
void swGridEnableRunning();
uint32_t swGridFrameOrigin(const BinRequestBuffer* request);
int swGridFrameConnection(const BinRequestBuffer* request);
int swGridSourceValid(const BinRequestBuffer* request);

int swBinGetGridMaster(BinRequestBuffer* request);
int swBinSetGridMaster(BinRequestBuffer* request);
int swBinSetGridSocket(BinRequestBuffer* request);
int swBinGetGridInfo(BinRequestBuffer* request);
int swBinSetGridBusy(BinRequestBuffer* request);

extern CfgRecord* cfgPointer;
extern ModListEntry* modPointer;
int swRequestGetGridConfig();
int swRequestGetGridModule();
