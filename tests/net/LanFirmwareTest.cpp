// The firmware as a whole on the simulated chassis: its API port moved by
// --port-offset, answered by the LAN task itself and through the real
// switching task.
#include <gtest/gtest.h>

#include <string>

#include "LAN.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

// Starts the firmware on the default chassis with the given options.
bool startWith(FirmwareProcess& fw, const std::string& rootDir, const std::vector<std::string>& options) {
    std::vector<std::string> args{"--root", rootDir, "--chassis",
                                  std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf"};
    args.insert(args.end(), options.begin(), options.end());
    return fw.startArgs(rootDir, args);
}

TEST(LanFirmwareTest, ApiPortFollowsThePortOffsetAndServesRequests) {
    TempRoot root(false);
    crcInit();
    int offset = lanFreePortOffset();
    FirmwareProcess fw;
    ASSERT_TRUE(startWith(fw, root.dir, {"--time-scale", "10", "--port-offset", std::to_string(offset)}));
    ASSERT_TRUE(fw.waitFor("lanApiStart(): API=", 20000)) << fw.output();

    LanClient c;
    ASSERT_TRUE(c.connect(LAN_PORT_API + offset));
    // Answered in the LAN thread, with its CRC.
    ASSERT_TRUE(c.send(lanFrame('/', 'z', {}, false)));
    Bytes z = c.answer();
    ASSERT_EQ(z.size(), 29u) << fw.output();
    EXPECT_EQ(z[1], '\\');
    EXPECT_EQ(getLE32(z.data() + 25), crcGet2(z.data(), 25));
    // Handed to the switching task, which answers with one byte at once.
    ASSERT_TRUE(c.send(lanSwitchFrame(1001, 3001)));
    Bytes a = c.answer(5000);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(a[0] == BIN_ACK || a[0] == BIN_NAK) << int(a[0]);
    EXPECT_EQ(fw.output().find("timeout for taskSWITCH"), std::string::npos);
    fw.kill();
}

TEST(LanFirmwareTest, PortOffsetOutsideThePortRangeIsRefused) {
    for (const char* bad : {"x", "12a", "60000", "-5555"}) {
        SCOPED_TRACE(bad);
        TempRoot root(false);
        FirmwareProcess fw;
        ASSERT_TRUE(startWith(fw, root.dir, {"--port-offset", bad}));
        ASSERT_TRUE(fw.waitExit(10000));
        EXPECT_EQ(fw.exitStatus, 2);
        EXPECT_NE(fw.output().find("--port-offset"), std::string::npos);
    }
}

}  // namespace
