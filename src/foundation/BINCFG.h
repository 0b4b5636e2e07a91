// BINCFG: the handlers of the configuration server '(': slices of the live
// configuration record by byte offset, the system settings, ranges of the
// record tables and of the module list, the configuration time stamp, the
// entries of the stored configuration files, the directory lists of
// computers, consoles and users ('[g' '[h' '[i') and the status ('[z').
//
// Every handler takes the request buffer, reads the frame from its received
// block and leaves an answer frame or ACK in its answer block; a refused
// request leaves the answer empty (the channel answers NAK). The record sets
// are reached under the answer key ')X', with which a board stores records
// it asked another board for, and under the plain set key.
#pragma once

#include <cstdint>

#include "BIN.h"
#include "CFG.h"
#include "SYS.h"

// Frame sizes.
constexpr int BIN_CFG_RECORD_HEAD = 9;        // ESC, server, request, length, first, count
constexpr int BIN_CFG_SLICE_HEAD = 13;        // ESC, server, request, length, offset, size
// Bytes of one slice answer: the ')A' row takes frames of up to 8189 bytes.
constexpr int BIN_CFG_SLICE_MAX = 8176;
// Position asked for by the module-list get to name this board's own record.
constexpr int16_t BIN_CFG_OWN_MODULE = -1;    // 0xFFFF on the wire
constexpr int BIN_CFG_LIST_MAX = 256;         // entries of one list answer
constexpr int BIN_CFG_LIST_ENTRY = 24;
constexpr int BIN_CFG_STATUS_LENGTH = 25;

// Role bits of the system settings' flags word, set from this board's role.
constexpr uint32_t CFG_SYS_MASTER_CPU = 0x1000000;
constexpr uint32_t CFG_SYS_SLAVE_CPU = 0x2000000;
constexpr uint32_t CFG_SYS_PRIMARY_CPU = 0x4000000;
constexpr uint32_t CFG_SYS_SECONDARY_CPU = 0x8000000;
// Service bits of the net record's flags and the records' enable bits.
constexpr uint32_t CFG_NET_SYSLOG = 0x40;
constexpr uint32_t CFG_NET_SNTP = 0x80;
constexpr uint32_t CFG_NET_LDAP = 0x400;
constexpr uint32_t CFG_SYSLOG_ON = 0x40;
constexpr uint32_t CFG_TRAP_ON = 0x1;
// Grid-master bit of this matrix's own record in the grid state.
constexpr uint32_t CFG_GRID_MASTER = 0x10000;
// Status bit of this board's module record: a configuration stamp was set.
constexpr uint32_t MOD_STAMP_SET = 0x4;

// cfgEntry, the list of stored configuration files, is kept by SYS.

// Slice of cfgData: '(A' get, '(B' set (no change marks).
int binGetCfgData(BinRequestBuffer* request);
int binSetCfgData(BinRequestBuffer* request);
// The system settings: '(C' get; ')C' and '(D' set, which also derive the
// board's role bits and the network address globals from them.
int binGetSysData(BinRequestBuffer* request);
int binSetSysData(BinRequestBuffer* request);

// Record ranges. The sets return 1 when they stored records that differed
// from the stored ones (CPU and CON: whenever they stored), else 0.
int binGetPortData(BinRequestBuffer* request);
int binSetPortData(BinRequestBuffer* request);
int binGetCpuData(BinRequestBuffer* request);
int binSetCpuData(BinRequestBuffer* request);
int binGetConData(BinRequestBuffer* request);
int binSetConData(BinRequestBuffer* request);
// First -1..-8 addresses the slots of extenders reported but not configured.
int binGetExtData(BinRequestBuffer* request);
int binSetExtData(BinRequestBuffer* request);
int binGetUserData(BinRequestBuffer* request);
int binSetUserData(BinRequestBuffer* request);
// First 0xFFFF: this board's own record (get) or the holding record (set).
int binGetModList(BinRequestBuffer* request);
int binSetModList(BinRequestBuffer* request);
int binGetFKeyData(BinRequestBuffer* request);
int binSetFKeyData(BinRequestBuffer* request);
int binGetMatData(BinRequestBuffer* request);
int binSetMatData(BinRequestBuffer* request);
int binGetRemData(BinRequestBuffer* request);
int binSetRemData(BinRequestBuffer* request);

// Fixed blocks.
int binGetTimeStamp(BinRequestBuffer* request);
int binSetTimeStamp(BinRequestBuffer* request);
int binGetCfgEntry(BinRequestBuffer* request);
int binSetCfgEntry(BinRequestBuffer* request);

// Lists of the records in use from a position on, answered under ']' (or
// '\' for a request under '/'); the computer list leaves out the computers
// the requesting user may not view.
int binGetCpuList(BinRequestBuffer* request);
int binGetConList(BinRequestBuffer* request);
int binGetUserList(BinRequestBuffer* request);
// Status of the tasks, the crosspoints, the grid, the board role, the power
// and fan units and the grid lines.
int binGetStatus(BinRequestBuffer* request);
