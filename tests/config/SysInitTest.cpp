// The marker file and the set-up of the configuration folder at start, on
// the simulated board logic (the factory jumper JP3 is one of its lines).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BOARD.h"
#include "CFG.h"
#include "PIO.h"
#include "SIM.h"
#include "SYS.h"
#include "SysFixtures.h"
#include "support/TestSupport.h"

namespace {

std::string fileName(int file) {
    if (file == -1) return "/home/orvan/config/config.okc";
    if (file == 0) return "/home/orvan/config/default.okc";
    char name[64];
    snprintf(name, sizeof(name), "/home/orvan/config/config%02i.okc", file);
    return name;
}

const char* const markerFile = "/home/orvan/config/orvan.txt";

class SysInitTest : public ::testing::Test {
protected:
    TempRoot root;

    void TearDown() override {
        logCaptureStop();
        spiClose(&spiPIO);
        simBoardStop();
    }

    void start(const char* chassis) {
        spiClose(&spiPIO);
        ASSERT_EQ(simLoadText(chassis), 0);
        ASSERT_EQ(simBoardInit(), 0);
        pioInit();
        cfgData.sys.traceMask = 0xFF;
        cfgData.sys.syslogMask = 0xFF;
        logCaptureStart();
    }

    // The system name of a file as it loads; "" when it does not load.
    std::string loadedName(int file) {
        static CfgRecord r;
        if (sysOpen(file, &r) != 0) return "";
        char name[CFG_NAME_LEN + 1];
        cfgTextGet(name, sizeof(name), r.sys.name, CFG_NAME_LEN);
        return name;
    }

    void saveNamed(int file, const char* name) {
        cfgInit(&cfgTemp);
        cfgTextSet(cfgTemp.sys.name, CFG_NAME_LEN, name);
        ASSERT_EQ(sysSave(file, &cfgTemp), 0);
    }

    bool markerValid() const {
        std::string m = root.read(markerFile);
        return m.size() == sizeof(SysHead) && memcmp(m.data(), sysMarkerText, sizeof(sysMarkerText)) == 0;
    }
};

// A missing or corrupt marker is rebuilt with the files that do not load
// (missing or broken); the files that load stay as they are, the module
// update files too. A valid marker changes nothing and gives its start
// flags.
TEST_F(SysInitTest, CorruptMarkerKeepsTheFilesThatLoad) {
    start("front-switch off\n");
    ASSERT_EQ(sysInit(0), 0);
    EXPECT_TRUE(markerValid());
    for (int file = -1; file <= 8; ++file) EXPECT_EQ(loadedName(file), "Standard") << file;

    saveNamed(2, "Mine");
    saveNamed(-1, "Active");
    std::vector<uint8_t> old = sysFxFile(0x10004);
    root.write(fileName(3), std::string(old.begin(), old.end()));
    root.write(fileName(5), "not a configuration");
    std::filesystem::remove(root.path(fileName(7)));
    root.write("/home/orvan/update/IO.UPD", "update");
    root.write(fileName(1) + ".tmp", "left by a save cut short");
    std::string kept2 = root.read(fileName(2));
    std::string kept3 = root.read(fileName(3));
    std::string keptActive = root.read(fileName(-1));

    std::string marker = root.read(markerFile);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "corrupt marker" : "missing marker");
        if (round == 0) {
            std::string bad = marker;
            bad[5] ^= 0x20;
            root.write(markerFile, bad);
        } else {
            std::filesystem::remove(root.path(markerFile));
        }
        logCaptureStart();
        ASSERT_EQ(sysInit(0), 0);
        EXPECT_EQ(logCount("sysInit(): creating config files"), 1);
        EXPECT_TRUE(markerValid());
        EXPECT_EQ(root.read(fileName(2)), kept2);
        EXPECT_EQ(root.read(fileName(3)), kept3);
        EXPECT_EQ(root.read(fileName(-1)), keptActive);
        EXPECT_EQ(loadedName(5), "Standard");
        EXPECT_EQ(loadedName(7), "Standard");
        EXPECT_TRUE(root.exists("/home/orvan/update/IO.UPD"));
        EXPECT_FALSE(root.exists(fileName(1) + ".tmp"));
        EXPECT_EQ(root.read("/sim/commands.log").find("rm "), std::string::npos);
    }

    // A valid marker: nothing is rewritten, its start flags are kept.
    std::string flagged = root.read(markerFile);
    flagged[40] = 1;
    root.write(markerFile, flagged);
    root.write(fileName(5), "broken again");
    logCaptureStart();
    ASSERT_EQ(sysInit(0), 0);
    EXPECT_EQ(logCount("sysInit(): creating config files"), 0);
    EXPECT_EQ(uint32_t(sysHead.startFlags), 1u);
    EXPECT_TRUE(sysStartWithDefault());
    EXPECT_EQ(root.read(fileName(5)), "broken again");
}

// The factory jumper and a factory reset (force) rebuild every file and the
// marker, and delete the module update files.
TEST_F(SysInitTest, JumperAndFactoryResetRebuildAllTen) {
    const struct { const char* what; const char* chassis; int force; } cases[] = {
        {"JP3", "jumpers JP3\n", 0}, {"force", "jumpers none\n", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start("front-switch off\n");
        ASSERT_EQ(sysInit(0), 0);
        for (int file = -1; file <= 8; ++file) saveNamed(file, "Mine");
        root.write("/home/orvan/update/IO.UPD", "update");
        std::filesystem::remove(root.path("/sim/commands.log"));

        start(c.chassis);
        ASSERT_EQ(sysInit(c.force), 0);
        EXPECT_EQ(logCount("sysInit(): factory settings (JP3)"), c.force ? 0 : 1);
        EXPECT_EQ(logCount("sysInit(): creating config files"), 1);
        for (int file = -1; file <= 8; ++file) EXPECT_EQ(loadedName(file), "Standard") << file;
        EXPECT_TRUE(markerValid());
        EXPECT_FALSE(root.exists("/home/orvan/update/IO.UPD"));
        std::string commands = root.read("/sim/commands.log");
        EXPECT_NE(commands.find("rm /home/orvan/config/*.okc\n"), std::string::npos) << commands;
        EXPECT_NE(commands.find("rm /home/orvan/update/*.UPD\n"), std::string::npos) << commands;
    }
}

}  // namespace
