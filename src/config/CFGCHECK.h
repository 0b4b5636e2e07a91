// CFGCHECK: the consistency check of a configuration record, its marking
// form on the live record, the grid refresh marks and the comparisons that
// tell whether two configurations differ where a restart or a download
// depends on it.
#pragma once

struct CfgRecord;
struct CfgHeader;
struct CfgSystem;
struct CfgMatRecord;

// Repairs the record in place: references to deleted records are cleared,
// derived counts recomputed, macro steps packed, the grid laid out and the
// own matrix filled in, the built-in administrator restored. loading is
// non-zero when the record was just read from a configuration file. 0.
int cfgCheck(CfgRecord* record, int loading);

// The marking form of the check on the live record cfgData: records already
// carrying a change mark are left alone, every record it changes gets both
// change marks. The system section, the macro steps and the matrix table
// stay as they are (apart from the option bit 0x400). 0.
int cfgCheckGrid();

// Marks the live record for the grid or partner board: with all non-zero
// every port, extender, CPU, console, user and macro step (used or not) and
// every module-list row, else only the ports of the own port range. 0.
int cfgRefreshGrid(int all);

// Non-zero when the headers differ in version, system size or the record
// size of CPU, CON, EXT, USER, FKEY, PORT or MAT, else 0.
int cfgCompareHead(const CfgHeader* a, const CfgHeader* b);

// 1 when two system sections differ in what makes a board take another
// configuration (names, networks, master address, options, time server,
// directory, syslog and trap receivers, multicast address), else 0.
int cfgCompareSys(const CfgSystem* a, const CfgSystem* b);

// Given two matrix tables (24 rows each): 1 when a row's in-use bit differs,
// or a row in use differs in name or port count, else 0.
int cfgCompareMat(const CfgMatRecord* a, const CfgMatRecord* b);
