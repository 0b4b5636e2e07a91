// Where and how the API server listens: on the address the platform names
// (the loopback address in the host build unless --listen says otherwise),
// with a queue that takes a burst of clients at once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "CfgFixture.h"
#include "LAN.h"
#include "PLAT.h"
#include "TestSupport.h"
#include "net/LanPeer.h"

namespace {

// A connect to addr:port that is not accepted yet; its descriptor, -1 when
// it is refused at once.
int connectTo(const char* addr, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, addr, &a.sin_addr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the connect has completed within the time.
bool connected(int fd, int timeoutMs) {
    if (fd < 0) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    int err = 0;
    socklen_t len = sizeof(err);
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err == 0;
}

bool reaches(const char* addr, int port) {
    int fd = connectTo(addr, port);
    bool ok = connected(fd, 2000);
    if (fd >= 0) close(fd);
    return ok;
}

std::string boundAddress(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text));
    return text;
}

struct LanListener : ::testing::Test {
    TempRoot root;
    void SetUp() override {
        cfgFxFactory(&cfgData);
        ASSERT_EQ(platSetPortOffset(lanFreePortOffset()), 0);
    }
    void TearDown() override {
        lanApiStop();
        platSetListenAddress("127.0.0.1");
        platSetPortOffset(0);
    }
};

// Twelve clients that connect at once all get through the handshake before
// the first accept; none waits in SYN retries.
TEST_F(LanListener, BurstOfClientsWaitsInTheQueue) {
    ASSERT_EQ(lanApiStart(), 0);
    std::vector<int> fds;
    for (int i = 0; i < 12; ++i) fds.push_back(connectTo("127.0.0.1", platPort(LAN_PORT_API)));
    int done = 0;
    for (int fd : fds) done += connected(fd, 500);
    EXPECT_EQ(done, 12);
    for (int fd : fds)
        if (fd >= 0) close(fd);
}

TEST_F(LanListener, ListensOnThePlatformAddress) {
    struct Case {
        const char* option;
        const char* bound;
    } cases[] = {{"127.0.0.1", "127.0.0.1"}, {"any", "0.0.0.0"}, {"127.0.0.2", "127.0.0.2"}};
    for (const Case& c : cases) {
        ASSERT_EQ(platSetListenAddress(c.option), 0) << c.option;
        ASSERT_EQ(lanApiStart(), 0) << c.option;
        EXPECT_EQ(boundAddress(lanApiListener), c.bound) << c.option;
        lanApiStop();
    }
    for (const char* bad : {"", "localhost", "1.2.3", "256.0.0.1", "any2"})
        EXPECT_EQ(platSetListenAddress(bad), 1) << bad;
}

// The binary listens on the loopback address unless --listen names another
// address or any.
TEST(LanListenFirmware, ListenOptionChoosesTheAddress) {
    struct Case {
        std::vector<std::string> options;
        bool first;    // 127.0.0.1 reaches the API
        bool second;   // 127.0.0.2 reaches it
    } cases[] = {
        {{}, true, false},
        {{"--listen", "127.0.0.2"}, false, true},
        {{"--listen", "any"}, true, true},
    };
    for (const Case& c : cases) {
        TempRoot root(false);
        int offset = lanFreePortOffset();
        std::vector<std::string> args{"--root", root.dir, "--time-scale", "10", "--port-offset", std::to_string(offset)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        FirmwareProcess fw;
        ASSERT_TRUE(fw.startArgs(root.dir, args));
        ASSERT_TRUE(fw.waitFor("lanApiStart(): API=", 20000)) << fw.output();
        EXPECT_EQ(reaches("127.0.0.1", LAN_PORT_API + offset), c.first) << testing::PrintToString(c.options);
        EXPECT_EQ(reaches("127.0.0.2", LAN_PORT_API + offset), c.second) << testing::PrintToString(c.options);
        fw.signal(SIGTERM);
        EXPECT_TRUE(fw.waitExit(10000));
    }
    TempRoot root(false);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.startArgs(root.dir, {"--root", root.dir, "--listen", "everywhere"}));
    ASSERT_TRUE(fw.waitExit(5000));
    EXPECT_EQ(fw.exitStatus, 2);
    EXPECT_NE(fw.output().find("--listen \"everywhere\" is neither an IPv4 address nor any"), std::string::npos);
}

}  // namespace
