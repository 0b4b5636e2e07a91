// Every shipped chassis file run by the firmware binary: the matrix type in
// the log and in the control socket's state, and the restart of a chassis
// where no matrix is recognised. A faulty chassis file is refused with its
// file, line and fault.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "IOBOARD.h"
#include "SIM.h"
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
    // A second board waits for its first board's active line; with the line
    // up and no first board behind it, its download fails and it goes on.
    if (text.find("matrix 576 second") != std::string::npos) text += "partner-active on\n";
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
    // Three starts: the fresh root's first start reboots once when it has
    // written the settings files, the next one for the missing matrix.
    while (countOf(fw.output(), "taskMAIN: starting") < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(countOf(fw.output(), "taskMAIN: starting"), 3) << fw.output();
    EXPECT_TRUE(fw.running());
    EXPECT_NE(root.read("/sim/commands.log").find("shutdown -r now\n"), std::string::npos);
    fw.kill();
}

// A chassis file that is not what it says is refused: the reader names the
// file, the line and the fault.
struct ChassisFault {
    const char* name;
    std::string text;
    const char* fault;
};

TEST(ChassisFileFaults, ReaderNamesTheFileTheLineAndTheFault) {
    TempRoot root;
    const ChassisFault cases[] = {
        {"empty", "", ": holds no chassis lines"},
        {"comments only", "# nothing\n\n", ": holds no chassis lines"},
        {"no matrix", "board 1\n", ": names no matrix"},
        // Cut at 1023 bytes, its end would read as a board line.
        {"long line", "matrix 48\n# " + std::string(1021, 'x') + "board 5\n", ", line 2: longer than 1023 bytes"},
        {"unknown key", "matrix 48\ncolour red\n", ", line 2: \"colour\" is not a chassis key"},
        {"garbage", "matrix 48\nboard 1\n%%!?\n", ", line 3: \"%%!?\" is not a chassis key"},
        {"second matrix", "matrix 48\nboard 1\nmatrix 80\n", ", line 3: a second \"matrix\" line (the first is line 1)"},
        {"NUL byte", std::string("matrix 48\nboard 1\0 2\n", 20), ", line 2: holds a NUL byte"},
        {"control byte", "matrix 48\nboard\x01 1\n", ", line 2: holds the control character 0x01"},
    };
    for (const ChassisFault& c : cases) {
        std::string path = root.path("/chassis.conf");
        root.write("/chassis.conf", c.text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(simLoadFile(path.c_str()), 1) << c.name;
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("sim: chassis file " + path + c.fault), std::string::npos) << c.name << "\n" << err;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(simLoadFile(root.dir.c_str()), 1);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("sim: chassis file " + root.dir + ": is a folder"), std::string::npos) << err;
    // The lines of a good file are all there, the long comment included.
    root.write("/chassis.conf", "matrix 48  # a comment\n# " + std::string(1000, 'x') + "\nboard 1\r\nboard 2\n");
    ASSERT_EQ(simLoadFile(root.path("/chassis.conf").c_str()), 0);
    EXPECT_STREQ(simValue("matrix"), "48");
    EXPECT_EQ(simEach("board", [](const char*, void*) {}, nullptr), 2);
}

// The value faults the devices find are named with their line too; an
// extender ID that does not fit in 32 bits is refused, not cut.
TEST(ChassisFileFaults, ValueFaultsAreNamedWithTheirLine) {
    TempRoot root;
    struct Case {
        const char* text;
        int result;
        const char* fault;
    } cases[] = {
        {"board 1\nextender 1 cpu 4294967296\n", 1, "line 2: extender 1: ID \"4294967296\" is not 1 to 4294967295"},
        {"board 1\nextender 1 cpu 99999999999999999999999\n", 1, "line 2: extender 1: ID"},
        {"board 1\nextender 1 cpu 0\n", 1, "line 2: extender 1: ID \"0\""},
        {"board 1\nextender 1 cpu\nextender 1 con\n", 1, "line 3: extender 1: a second extender on the port"},
        {"board 1\n\nboard 1 speed 9600\n", 1, "line 3: board 1: speed must be 200000 or 460800"},
        {"board 1\nextender 1 cpu 4294967295\n", 0, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(simLoadText(c.text), 0) << c.text;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(simIoBoardInit(), c.result) << c.text;
        std::string err = ::testing::internal::GetCapturedStderr();
        simIoBoardStop();
        if (c.result != 0) EXPECT_NE(err.find(std::string("sim: chassis text, ") + c.fault), std::string::npos)
            << c.text << "\n" << err;
    }
}

// The binary refuses such a file at once with status 2, before the board
// starts: it does not start and restart for ever.
TEST(ChassisFileFaults, BinaryRefusesAFaultyChassisAtOnce) {
    struct Case {
        const char* name;
        const char* text;   // nullptr: the root folder itself is given
        const char* fault;
    } cases[] = {
        {"empty", "", "holds no chassis lines"},
        {"folder", nullptr, "is a folder"},
        {"extender ID", "matrix 48\nboard 1\nextender 1 cpu 4294967296\n", ", line 3: extender 1: ID"},
    };
    for (const Case& c : cases) {
        TempRoot root(false);
        std::string path = c.text != nullptr ? root.path("/chassis.conf") : root.dir;
        if (c.text != nullptr) root.write("/chassis.conf", c.text);
        FirmwareProcess fw;
        ASSERT_TRUE(fw.startArgs(root.dir, {"--root", root.dir, "--chassis", path, "--time-scale", "10"}));
        ASSERT_TRUE(fw.waitExit(10000)) << c.name;
        EXPECT_EQ(fw.exitStatus, 2) << c.name;
        std::string out = fw.output();
        EXPECT_NE(out.find(path), std::string::npos) << c.name << "\n" << out;
        EXPECT_NE(out.find(c.fault), std::string::npos) << c.name << "\n" << out;
        EXPECT_EQ(out.find("taskMAIN: starting"), std::string::npos) << c.name;
    }
}

}  // namespace
