// Every test starts with the request tables as the process starts them:
// tests enable rows and put handlers of their own into the tables, and the
// next test, in whatever order it runs, must not find them there. The rows
// are taken when the test program starts and put back after each test.
#include <gtest/gtest.h>

#include <vector>

#include "BIN.h"
#include "LAN.h"
#include "LDAP.h"
#include "STX.h"
#include "SWITCH.h"
#include "SYNC.h"
#include "UART.h"

namespace {

class RestoreTables : public ::testing::EmptyTestEventListener {
    struct Saved {
        BinListEntry* table;
        std::vector<BinListEntry> rows;   // the closing row included
    };
    std::vector<Saved> tables;
    std::vector<StxListEntry> stxRows;

    void OnTestProgramStart(const ::testing::UnitTest&) override {
        for (BinListEntry* t : {binList, swBinList, lanBinList, uartBinList, syncBinList, ldapBinList}) {
            Saved s{t, {}};
            const BinListEntry* row = t;
            while (row->server != 0) s.rows.push_back(*row++);
            s.rows.push_back(*row);
            tables.push_back(s);
        }
        stxRows.assign(stxList, stxList + stxSize);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (const Saved& s : tables)
            for (size_t i = 0; i < s.rows.size(); ++i) s.table[i] = s.rows[i];
        for (int i = 0; i < stxSize; ++i) stxList[i] = stxRows[static_cast<size_t>(i)];
    }
};

[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RestoreTables);
    return true;
}();

}  // namespace
