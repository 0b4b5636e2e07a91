// CFGCHECK: the consistency check of a configuration record.
#pragma once

struct CfgRecord;
struct CfgSystem;

// Repairs the record in place; loading is non-zero when it was just read
// from a configuration file. Gives the own matrix of the grid state its
// values for a board outside a grid. 0.
int cfgCheck(CfgRecord* record, int loading);

// 1 when two system sections differ in what makes a board take another
// configuration (names, networks, master address, options, time server,
// directory, syslog and trap receivers, multicast address), else 0.
int cfgCompareSys(const CfgSystem* a, const CfgSystem* b);
