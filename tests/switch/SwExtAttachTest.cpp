// The extender commands of the simulated chassis on a running matrix: an
// attached extender gets its records through the port-status handler, a
// detached one goes, and it comes back with its stored record.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace {

TEST(SwExtFirmwareTest, AttachedExtenderGetsItsRecordsThroughThePortStatus) {
    TempRoot root(false);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.startArgs(root.dir, {"--root", root.dir, "--chassis",
                                        std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf",
                                        "--time-scale", "10"}));
    ASSERT_TRUE(fw.waitFor("swHandleNewExtender(): new CON 3002 CON_090000010", 30000)) << fw.output();

    EXPECT_EQ(fw.control("extender attach 11 con"), "ok\n");
    ASSERT_TRUE(fw.waitFor("swHandleNewExtender(): new CON 3003 CON_090000011")) << fw.output();
    EXPECT_EQ(fw.control("extender attach 3 cpu 91234567"), "ok\n");
    ASSERT_TRUE(fw.waitFor("swHandleNewExtender(): new CPU 1003 CPU_091234567")) << fw.output();

    EXPECT_EQ(fw.control("extender detach 11"), "ok\n");
    ASSERT_TRUE(fw.waitFor("swHandleRemoveExtender(): EXT=90000011")) << fw.output();
    EXPECT_EQ(fw.control("extender attach 11 con"), "ok\n");
    ASSERT_TRUE(fw.waitFor("swHandleInsertExtender(): PORT=11 EXT=90000011:1")) << fw.output();
    EXPECT_EQ(countOf(fw.output(), "new CON 3004"), 0);

    for (const char* bad : {"extender detach 12", "extender attach 200 con", "extender attach 12 usb",
                            "extender attach 0 cpu", "extender"})
        EXPECT_EQ(fw.control(bad).rfind("error:", 0), 0u) << bad;
    fw.kill();
}

}  // namespace
