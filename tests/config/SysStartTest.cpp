// The switching start-up reads the entries of the stored configuration files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SYS.h"
#include "switch/SwModulFixture.h"
#include "SysFixtures.h"

namespace {

// Stores one generated configuration file, runs the switching start-up and checks the entry names:
// entry 3 from that file, entry 0 as Standard.
class SysStartTest : public SwModulFixture {};

TEST_F(SysStartTest, StartUpReadsTheEntriesOfTheStoredFiles) {
    chassis();
    std::vector<uint8_t> file = sysFxFile(0x30005);
    root.write("/home/orvan/config/config03.okc", std::string(file.begin(), file.end()));
    // Zeroed just before startUp(), so the names found afterwards can only come from it.
    memset(cfgEntry, 0, sizeof(cfgEntry));
    ASSERT_EQ(startUp(), 0);
    char name[CFG_NAME_LEN + 1];
    cfgTextGet(name, sizeof(name), cfgEntry[3].name, CFG_NAME_LEN);
    EXPECT_STREQ(name, "Fx 03.05");
    cfgTextGet(name, sizeof(name), cfgEntry[0].name, CFG_NAME_LEN);
    EXPECT_STREQ(name, "Standard");
}

}  // namespace
