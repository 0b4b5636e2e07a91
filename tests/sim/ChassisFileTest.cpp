// Every shipped chassis file run by the firmware binary: the matrix type in
// the log and in the control socket's state, and the restart of a chassis
// where no matrix is recognised.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace {

std::string shipped(const std::string& name) {
    std::ifstream f(std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/" + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct ChassisCase {
    const char* file;
    const char* log;
    const char* state;
};

void PrintTo(const ChassisCase& c, std::ostream* os) { *os << c.file; }

class ChassisFile : public ::testing::TestWithParam<ChassisCase> {};

TEST_P(ChassisFile, RunsWithItsMatrixType) {
    const ChassisCase& c = GetParam();
    std::string text = shipped(c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    TempRoot root(false);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, text));
    ASSERT_TRUE(fw.waitFor("taskMAIN: ready")) << fw.output();
    EXPECT_GE(countOf(fw.output(), c.log), 1) << fw.output();
    std::string state = fw.control("state");
    EXPECT_NE(state.find(c.state), std::string::npos) << state;
    fw.signal(SIGTERM);
    EXPECT_TRUE(fw.waitExit(5000));
}

INSTANTIATE_TEST_SUITE_P(
    ChassisShipped, ChassisFile,
    ::testing::Values(ChassisCase{"default.conf", "msGetType(): 48 port matrix\n", "matrix type: 3 (48)\n"},
                      ChassisCase{"matrix-8.conf", "msGetType(): 8c port matrix", "matrix type: 1 (8)\n"},
                      ChassisCase{"matrix-48c.conf", "msGetType(): 48c port matrix", "matrix type: 2 (48c)\n"},
                      ChassisCase{"matrix-80c.conf", "msGetType(): 80c port matrix", "matrix type: 4 (80c)\n"},
                      ChassisCase{"matrix-80.conf", "msGetType(): 80 port matrix", "matrix type: 5 (80)\n"},
                      ChassisCase{"matrix-160.conf", "msGetType(): 160 port matrix", "matrix type: 6 (160)\n"},
                      ChassisCase{"matrix-288.conf", "msGetType(): 288 port matrix", "matrix type: 7 (288)\n"},
                      ChassisCase{"matrix-576s.conf", "msGetType(): 576 port matrix (s)", "matrix type: 8 (576s)\n"},
                      ChassisCase{"matrix-576.conf", "msGetType(): 576 port matrix\n", "matrix type: 9 (576)\n"},
                      ChassisCase{"matrix-576-second.conf", "msGetType(): 576 port matrix\n",
                                  "matrix type: 9 (576)\n"}),
    [](const ::testing::TestParamInfo<ChassisCase>& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// Neither the 8-port pin nor chips: the board restarts, the reboot is
// recorded and the process starts again.
TEST(ChassisNoMatrix, RestartsTheCpu) {
    TempRoot root(false);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, shipped("matrix-none.conf")));
    ASSERT_TRUE(fw.waitFor("taskMAIN: restarting cpu")) << fw.output();
    EXPECT_NE(fw.output().find("msGetType(): matrix chip missing or not recognized"), std::string::npos);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (countOf(fw.output(), "taskMAIN: starting") < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(countOf(fw.output(), "taskMAIN: starting"), 2) << fw.output();
    EXPECT_TRUE(fw.running());
    EXPECT_NE(root.read("/sim/commands.log").find("shutdown -r now\n"), std::string::npos);
    fw.kill();
}

}  // namespace
