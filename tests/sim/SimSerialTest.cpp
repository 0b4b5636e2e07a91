// The simulated far ends of the serial channels: device nodes under the
// root that open as terminals, the far end reached by the tests, and the
// driver settings kept in place of the serial driver.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "COM.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SIM.h"
#include "SerialPeer.h"
#include "TestSupport.h"

namespace {

class SimSerialTest : public ::testing::Test {
protected:
    TempRoot root;
    void TearDown() override { simSerialExit(); }
};

TEST_F(SimSerialTest, DeviceNodesAreTerminalsWithAFarEnd) {
    ASSERT_EQ(simSerialInit(), 0);
    const char* nodes[] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS5"};
    for (int i = 0; i < SIM_SERIAL_COUNT; ++i) {
        SCOPED_TRACE(nodes[i]);
        EXPECT_EQ(simSerialFind(nodes[i]), i);
        std::string path = root.path(nodes[i]);
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(isatty(fd));
        // Raw from the start: nothing written by the far end comes back.
        SerialPeer peer(i);
        ASSERT_GE(peer.fd, 0);
        peer.send({'a', '\r', 0x03});
        EXPECT_TRUE(peer.drain(50).empty());
        uint8_t buf[8] = {};
        usleep(20000);
        EXPECT_EQ(read(fd, buf, sizeof(buf)), 3);
        EXPECT_EQ(buf[1], '\r');
        ASSERT_EQ(write(fd, "ok", 2), 2);
        EXPECT_EQ(peer.receive(2), (Bytes{'o', 'k'}));
        // The channel's driver settings, kept by the simulation.
        serial_struct info{};
        EXPECT_EQ(simSerialGetInfo(fd, &info), 0);
        EXPECT_EQ(info.baud_base, SIM_SERIAL_BASE_RATE);
        close(fd);
    }
    EXPECT_EQ(simSerialFind("ttyS3"), -1);
    serial_struct info{};
    int other = open("/dev/null", O_RDWR);
    errno = 0;
    EXPECT_EQ(simSerialGetInfo(other, &info), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(other);
}

TEST_F(SimSerialTest, FarEndOutlivesTheFirmwareClosingThePort) {
    ASSERT_EQ(simSerialInit(), 0);
    comInit();
    ASSERT_EQ(comOpen(&comSyncUart, B500000), 0);
    comClose(&comSyncUart);
    SerialPeer peer(SIM_SERIAL_S5);
    peer.send({1, 2, 3});
    // The far end sees no hang-up while the port is closed, and the port
    // opens again with the same far end.
    EXPECT_TRUE(peer.drain(30).empty());
    ASSERT_EQ(comOpen(&comSyncUart, B500000), 0);
    peer.send({4});
    ASSERT_EQ(comWait(&comSyncUart, 500), 0);
    uint8_t b = 0;
    ASSERT_EQ(comGet(&comSyncUart, &b), 1);
    EXPECT_EQ(b, 4);   // bytes from before the open were flushed by it
    comClose(&comSyncUart);
}

TEST_F(SimSerialTest, CustomRateIsRecordedAndShownInTheState) {
    ASSERT_EQ(simSerialInit(), 0);
    comInit();
    ASSERT_EQ(comOpen(&comIoUart, 200000), 0);
    EXPECT_EQ(simSerialRate(SIM_SERIAL_S1), 200000);
    EXPECT_EQ(simSerialSetCount(SIM_SERIAL_S1), 1);
    SimReply reply;
    simCommand("state", &reply);
    std::string state(reply.text, reply.len);
    EXPECT_NE(state.find("serial /dev/ttyS1: /dev/pts/"), std::string::npos) << state;
    EXPECT_NE(state.find("rate 200000"), std::string::npos) << state;
    comClose(&comIoUart);

    // A new init replaces the terminals and forgets the settings.
    ASSERT_EQ(simSerialInit(), 0);
    EXPECT_EQ(simSerialSetCount(SIM_SERIAL_S1), 0);
    char target[64] = {};
    ASSERT_GT(readlink(root.path("/dev/ttyS1").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_STREQ(target, simSerialSlave(SIM_SERIAL_S1));

    simSerialExit();
    struct stat st;
    EXPECT_NE(lstat(root.path("/dev/ttyS1").c_str(), &st), 0);
    EXPECT_EQ(simSerialMaster(SIM_SERIAL_S1), -1);
}

}  // namespace
