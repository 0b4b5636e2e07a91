// ACCESS: the three access lists of the console and user editors (full
// access, video only, no access). Each list shows the in-use CPU records of
// cfgEdit whose lock bits for the row's record (its index: the CON or user
// record number) put them into it; the letters f, v and n (by character in
// the keyboard layout) move the selected CPU into the full, video or
// no-access list and write its two lock bits into cfgEdit at once.
//
// Lock bits per CPU: CLock clear and VLock clear full access, CLock set and
// VLock clear video only, VLock set no access. The lists read the bits as
// they are stored (no rights test).
//
// The lists remember which CPUs the user moved since they were loaded, so
// that an Okay can apply just those lock bits onto the live record.
#pragma once

#include <cstdint>

#include "LIST.h"
#include "PAGE.h"
#include "UTIL.h"

struct CfgRecord;

// Data block of an access list: 512 entries.
constexpr int32_t ACC_LIST_SIZE = lstSize(512);

// The row handlers. CON page: rows 4041 to 4043; user page: rows 4031 to
// 4033 (full, video, no access).
int inConfigConCpuFullList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigConCpuVideoList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigConCpuNoList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigUserCpuFullList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigUserCpuVideoList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int inConfigUserCpuNoList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// Line print: "%05i %-16s" with the CPU's ID and name, 22 blanks for an
// empty entry.
int inConfigConCpuListPrint(ScrDisplay* d, OsdInputRow* row, int index);
int inConfigUserCpuListPrint(ScrDisplay* d, OsdInputRow* row, int index);

// CPUs moved between the lists since the lists were last loaded.
int accessMovedCount();
bool accessMoved(int cpu);
// Copies the lock bits of every moved CPU from the edited words into the
// target words (16 words each), e.g. from cfgEdit's record onto the live one.
void accessApply(const le32* fromC, const le32* fromV, le32* toC, le32* toV);
// Forgets the moves; the full-access list does so whenever it is loaded
// (events 1 and 12).
void accessClearMoved();
