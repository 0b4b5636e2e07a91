// Grid start on firmware instances in network namespaces: the members come
// up under their own roots, each with its own address on "bond0", and are
// reached from the hub.
#include <gtest/gtest.h>

#include <unistd.h>

#include "GridMembers.h"
#include "LAN.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

TEST(GridStartTest, MembersStartInTheirNamespacesAndAnswerFromTheHub) {
    GridMembers grid;
    if (!grid.up()) GTEST_SKIP() << grid.why;
    ASSERT_TRUE(grid.startAll());
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(grid.fw(i).waitFor("lanApiStart(): API=" + GridMembers::address(i) + " active"))
            << grid.outputs();
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        LanClient c;
        c.fd = grid.connect(i, LAN_PORT_API);
        ASSERT_GE(c.fd, 0) << grid.outputs();
        ASSERT_TRUE(c.send(lanFrame('/', 'z', {}, false)));
        Bytes z = c.answer();
        ASSERT_EQ(z.size(), 29u) << grid.output(i);
        EXPECT_EQ(z[1], '\\');
        EXPECT_NE(grid.control(i, "state").find("output"), std::string::npos);
    }
}

}  // namespace
