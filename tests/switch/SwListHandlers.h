// SwListHandlers: the handlers and flags of every row of swBinList as they
// were at construction, put back at destruction. A test that puts its own
// handler into a row, or enables the rows (as the switching start-up does),
// leaves the table as it found it for the tests after it. A fixture holds
// it as its first member, so that it is put back after the fixture's
// TearDown has ended any task that reads the table.
#pragma once

#include <cstdint>

#include "BIN.h"
#include "SWITCH.h"

struct SwListHandlers {
    static constexpr int kRows = 512;
    BinHandler saved[kRows] = {};
    uint32_t flags[kRows] = {};
    int rows = 0;
    SwListHandlers() {
        for (rows = 0; rows < kRows && swBinList[rows].server != 0; ++rows) {
            saved[rows] = swBinList[rows].handler;
            flags[rows] = swBinList[rows].flags;
        }
    }
    ~SwListHandlers() {
        for (int i = 0; i < rows; ++i) {
            swBinList[i].handler = saved[i];
            swBinList[i].flags = flags[i];
        }
    }
    SwListHandlers(const SwListHandlers&) = delete;
    SwListHandlers& operator=(const SwListHandlers&) = delete;
};
