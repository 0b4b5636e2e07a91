// Two firmware instances, each in a network namespace of its own with its
// "bond0": the follower has "Synchronize" set and the other's address as
// master. It keeps its link to the master's API port, carries out the
// switching the master echoes, reconnects after the master restarts and
// logs nothing per pass while the master is down.
#include <gtest/gtest.h>

#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CfgFixture.h"
#include "LAN.h"
#include "LanNetns.h"
#include "PLAT.h"
#include "SYS.h"
#include "TestSupport.h"
#include "config/CFG.h"
#include "net/LanPeer.h"

namespace {

constexpr int SYNC_SCALE = 10;

// The crosspoint lines of the simulated chassis's state.
std::string crosspoints(const FirmwareProcess& fw) {
    std::string state = fw.control("state"), lines;
    size_t at = 0;
    while ((at = state.find("output ", at)) != std::string::npos) {
        size_t end = state.find('\n', at);
        lines += state.substr(at, end - at + 1);
        at = end;
    }
    return lines;
}

struct LanSyncTest : ::testing::Test {
    LanNetns net;
    TempRoot followerRoot{true};   // the process root: its settings are written here
    TempRoot masterRoot{false};
    FirmwareProcess master, follower;
    int offset = 0;

    void SetUp() override {
        if (!net.up(2)) GTEST_SKIP() << net.why;
        crcInit();
        offset = lanFreePortOffset();
    }
    void TearDown() override {
        master.kill();
        follower.kill();
    }
    // The settings: the master echoes its switching to its API clients,
    // the follower has "Synchronize" to 10.77.0.2, the master.
    void writeSettings(uint32_t followerOptions) {
        static CfgRecord rec;
        cfgFxFactory(&rec);
        rec.sys.options = uint32_t(rec.sys.options) | CFG_OPT_LAN_ECHO;
        masterRoot.write("/home/orvan/config/.keep", "");
        platSetRoot(masterRoot.dir.c_str());
        ASSERT_EQ(sysSave(-1, &rec), 0);
        cfgFxFactory(&rec);
        rec.sys.options = uint32_t(rec.sys.options) | CFG_OPT_SYNCHRONIZE | followerOptions;
        const uint32_t ip[4] = {2, 0, 77, 10};
        for (int i = 0; i < 4; ++i) rec.sys.masterIp[i] = ip[i];
        followerRoot.write("/home/orvan/config/.keep", "");
        platSetRoot(followerRoot.dir.c_str());
        ASSERT_EQ(sysSave(-1, &rec), 0);
    }
    bool start(FirmwareProcess& fw, int ns, const std::string& rootDir) {
        fw.launcher = {"ip", "netns", "exec", net.name(ns)};
        return fw.startArgs(rootDir, {"--root", rootDir, "--chassis",
                                      std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf",
                                      "--time-scale", std::to_string(SYNC_SCALE), "--port-offset",
                                      std::to_string(offset), "--listen", "any"});
    }
};

TEST_F(LanSyncTest, FollowerCarriesOutTheMastersSwitchingAndReconnects) {
    writeSettings(0);
    ASSERT_TRUE(start(master, 0, masterRoot.dir));
    ASSERT_TRUE(master.waitFor("lanApiStart(): API=10.77.0.2 active")) << master.output();
    ASSERT_TRUE(start(follower, 1, followerRoot.dir));
    // Its address comes from its "bond0", and its link reaches the master.
    ASSERT_TRUE(follower.waitFor("lanApiStart(): API=10.77.0.3 active")) << follower.output();
    ASSERT_TRUE(master.waitFor("HOST=10.77.0.3 connected")) << master.output() << follower.output();
    ASSERT_TRUE(follower.waitFor("taskSWITCH: ready")) << follower.output();

    // A switching request on the master's API is carried out on both.
    LanClient c;
    ASSERT_TRUE(net.in(0, [&] { c.connect(LAN_PORT_API + offset); }));
    ASSERT_GE(c.fd, 0);
    std::string before = crosspoints(follower);
    ASSERT_TRUE(c.send(lanSwitchFrame(1001, 3001)));
    Bytes a = c.answer(5000);
    ASSERT_EQ(a.size(), 1u) << master.output();
    ASSERT_EQ(a[0], BIN_ACK) << master.output();
    ASSERT_TRUE(waitUntil([&] { return crosspoints(master) != before; }, 10000)) << master.output();
    EXPECT_TRUE(waitUntil([&] { return crosspoints(follower) == crosspoints(master); }, 10000))
        << crosspoints(follower) << "\n--- master:\n" << crosspoints(master) << follower.output();
    c.close();

    // The master goes away: while it is down the follower's log stays quiet,
    // then it connects again to the restarted master.
    master.kill();
    ASSERT_TRUE(follower.waitFor("error 111 from connect()", 20000)) << follower.output();
    size_t down = follower.output().size();
    // 3 s of real time are 30 s of the follower's clock: 1000 passes.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::string quiet = follower.output().substr(down);
    EXPECT_LE(countOf(quiet, "\n"), 3) << quiet;
    ASSERT_TRUE(start(master, 0, masterRoot.dir));
    ASSERT_TRUE(master.waitFor("HOST=10.77.0.3 connected", 30000)) << master.output() << follower.output();
}

TEST_F(LanSyncTest, EchoOnlyKeepAliveIsTheStatusRequest) {
    writeSettings(CFG_OPT_ECHO_ONLY);
    // A stand-in master on 10.77.0.2: the first bytes of the link.
    int listener = -1;
    ASSERT_TRUE(net.in(0, [&] {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(LAN_PORT_API + offset));
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 2) != 0) {
            close(listener);
            listener = -1;
        }
    }));
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(start(follower, 1, followerRoot.dir));
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1) << follower.output();
    LanClient link;
    link.fd = accept(listener, nullptr, nullptr);
    ASSERT_GE(link.fd, 0);
    Bytes first = link.receive(3, 5000);
    ASSERT_EQ(first.size(), 3u) << follower.output();
    EXPECT_EQ(first[0], BIN_ESC);
    EXPECT_EQ(first[1], '(');
    EXPECT_EQ(first[2], 'S');
    close(listener);
}

}  // namespace
