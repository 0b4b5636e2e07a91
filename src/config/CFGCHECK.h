// CFGCHECK: the consistency check of a configuration record.
#pragma once

struct CfgRecord;

// Repairs the record in place; loading is non-zero when it was just read
// from a configuration file. Gives the own matrix of the grid state its
// values for a board outside a grid. 0.
int cfgCheck(CfgRecord* record, int loading);
