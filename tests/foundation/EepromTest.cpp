// The board EEPROM driver against the simulated EEPROM file and the board
// logic's write-protect line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "../../sim/EEPROM.h"
#include "BOARD.h"
#include "CFG.h"
#include "ChassisBench.h"
#include "EEPROM.h"
#include "MAIN.h"
#include "PIO.h"
#include "PLAT.h"
#include "SIM.h"
#include "SWITCH.h"
#include "TSK.h"
#include "UTIL.h"

namespace {

constexpr uint32_t kProtect = 1u << 9;

// A header as a board of another run left it: magic, type and a serial
// number, MAC addresses of its own.
EepromHead boardHeader(uint32_t serialBcd) {
    EepromHead h = eepromDefault;
    memcpy(h.serial, "SN..", 4);
    h.serial[4] = static_cast<uint8_t>(serialBcd >> 24);
    h.serial[5] = static_cast<uint8_t>(serialBcd >> 16);
    h.serial[6] = static_cast<uint8_t>(serialBcd >> 8);
    h.serial[7] = static_cast<uint8_t>(serialBcd);
    memset(h.serial + 8, 0, 4);
    const uint8_t mac[6] = {0x02, 0x4F, 0x4B, 0x11, 0x22, 0x33};
    memcpy(h.mac1, mac, 6);
    memcpy(h.mac2, mac, 6);
    h.mac2[5] = 0x34;
    return h;
}

std::string bytesOf(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// A 65536-byte image: blank, with a header and text blocks laid in.
struct EepromImage {
    std::string bytes = std::string(65536, '\xFF');
    void head(const EepromHead& h) { bytes.replace(0, sizeof(h), bytesOf(&h, sizeof(h))); }
    void block(int n, const std::string& text) {
        std::string b = text;
        b.resize(128, '\0');
        bytes.replace(static_cast<size_t>(n) * 128, 128, b);
    }
    // Blocks 1 to 14 and 257 as the firmware initialises them.
    void defaultTexts() {
        char text[128];
        for (int n = 1; n <= 14; ++n) {
            eepromDefaultText(n, text, sizeof(text));
            block(n, text);
        }
        eepromDefaultText(257, text, sizeof(text));
        block(257, text);
    }
};

class EepromTest : public ::testing::Test {
protected:
    ChassisBench bench;
    void SetUp() override {
        memcpy(macID, eepromDefault.mac1, 6);
        memset(&eepromHead, 0, sizeof(eepromHead));
    }
    // Lays the image down before the chassis starts.
    void start(const std::string* image = nullptr) {
        if (image != nullptr) bench.root.write("/dev/eeprom0", *image);
        bench.start("matrix 48\n");
    }
    std::string block(int n, size_t len = 128) const { return bench.eeprom().substr(static_cast<size_t>(n) * 128, len); }
};

TEST_F(EepromTest, BlankEepromGetsTheDefaultHeaderAndTexts) {
    start();
    EXPECT_EQ(eepromInit(), 0);
    std::string e = bench.eeprom();
    ASSERT_EQ(e.size(), 65536u);
    EXPECT_EQ(e.substr(0, 80), bytesOf(&eepromDefault, 80));
    EXPECT_EQ(block(1), std::string("01 09 03") + std::string(120, '\0'));
    EXPECT_EQ(block(2, 9), std::string("02 Orvan") + '\0');
    EXPECT_EQ(block(6, 17), std::string("06 0B Orvan Kelt") + '\0');
    EXPECT_EQ(block(7, 24), std::string("07 0F KVM matrix switch") + '\0');
    EXPECT_EQ(block(14, 7), std::string("0E 0F ") + '\0');
    EXPECT_EQ(block(257, 21), std::string("01 02:4F:4B:04:00:00") + '\0');
    EXPECT_EQ(block(15, 4), std::string(4, '\xFF'));       // beyond the text blocks nothing is written
    EXPECT_TRUE(bench.logged("eepromInit(): initializing EEPROM"));
    EXPECT_EQ(eepromReadSerial(), 0u);
    // The device is protected again, and no write found it protected.
    EXPECT_NE(simBoardOut() & kProtect, 0u);
    EXPECT_EQ(simEepromRefusedWrites(), 0);

    // A second start finds everything in place and writes nothing.
    int writes = simEepromWrites();
    bench.clearLog();
    EXPECT_EQ(eepromInit(), 0);
    EXPECT_EQ(simEepromWrites(), writes);
    EXPECT_FALSE(bench.logged("initializing EEPROM"));
}

// A read that fails or comes back short must not stand for the board's
// identity: the serial number and MAC addresses on the device stay.
TEST_F(EepromTest, FailedOrShortHeaderReadKeepsSerialAndMac) {
    EepromHead h = boardHeader(0x00123456);
    {
        // The device ends inside the header.
        std::string shortImage = bytesOf(&h, 40);
        start(&shortImage);
        EXPECT_EQ(eepromInit(), 0);
        EXPECT_EQ(bench.eeprom(), shortImage);
        EXPECT_EQ(simEepromWrites(), 0);
        EXPECT_TRUE(bench.logged("eepromInit(): reading the header failed"));
        bench.stop();
    }
    {
        EepromImage image;
        image.head(h);
        image.defaultTexts();
        bench.root.write("/dev/eeprom0", image.bytes);
        bench.start("matrix 48\n");
        simEepromSetReadFault(true);
        EXPECT_EQ(eepromInit(), 0);
        EXPECT_EQ(simEepromWrites(), 0);
        simEepromSetReadFault(false);
        std::string e = bench.eeprom();
        EXPECT_EQ(e.substr(0, 80), bytesOf(&h, 80));
        EXPECT_EQ(eepromReadSerial(), 0x00123456u);
    }
}

TEST_F(EepromTest, HeaderRepairs) {
    // Wrong magic: the whole default header, so the serial number reads 0.
    EepromImage wrongMagic;
    EepromHead h = boardHeader(0x00000042);
    h.magic[3] = 0;
    wrongMagic.head(h);
    wrongMagic.defaultTexts();
    start(&wrongMagic.bytes);
    EXPECT_EQ(eepromReadSerial(), 0x42u);
    eepromInit();
    EXPECT_EQ(bench.eeprom().substr(0, 80), bytesOf(&eepromDefault, 80));
    EXPECT_EQ(eepromReadSerial(), 0u);
    bench.stop();

    // Another board type keeps magic, name, version, serial and MAC
    // addresses and gets the default type and module names.
    EepromImage otherType;
    h = boardHeader(0x00000042);
    memcpy(h.name, "OTHERNAM", 8);
    memcpy(h.type, "OTHERCPU", 9);
    memcpy(h.module, "MODULEX", 8);
    h.zero53[2] = 0x77;
    otherType.head(h);
    otherType.defaultTexts();
    bench.root.write("/dev/eeprom0", otherType.bytes);
    bench.start("matrix 48\n");
    eepromInit();
    EepromHead expected = h;
    memcpy(expected.type, eepromDefault.type, 9);
    memcpy(expected.module, eepromDefault.module, 8);
    memcpy(expected.logic, eepromDefault.logic, 8);
    memset(expected.zero53, 0, 7);
    EXPECT_EQ(bench.eeprom().substr(0, 80), bytesOf(&expected, 80));
    EXPECT_EQ(eepromReadSerial(), 0x42u);
}

TEST_F(EepromTest, OneMisnumberedTextBlockRewritesAllFourteen) {
    EepromImage image;
    image.head(boardHeader(0x1));
    image.defaultTexts();
    image.block(2, "02 My Company");
    image.block(3, "04 wrong number");
    image.block(257, "01 02:4F:4B:12:34:56");
    start(&image.bytes);
    eepromInit();
    EXPECT_TRUE(bench.logged("eepromInit(): initializing EEPROM"));
    EXPECT_EQ(block(2, 9), std::string("02 Orvan") + '\0');
    EXPECT_EQ(block(3, 14), std::string("03 Orvan Kelt") + '\0');
    // The MAC text began with 01 and stays.
    EXPECT_EQ(block(257, 20), "01 02:4F:4B:12:34:56");

    // An unreadable block is passed over: with the device ending after
    // block 5 the numbered blocks 1 to 5 are all that is checked.
    bench.stop();
    image.defaultTexts();
    std::string shortImage = image.bytes.substr(0, 6 * 128);
    bench.root.write("/dev/eeprom0", shortImage);
    bench.start("matrix 48\n");
    eepromInit();
    EXPECT_FALSE(bench.logged("initializing EEPROM"));
}

TEST_F(EepromTest, BlockArgumentsAndMissingDevice) {
    start();
    uint8_t buf[128];
    const struct {
        int block, length, expected;
    } cases[] = {{512, 10, 1}, {-1, 10, 1}, {0, 0, 2}, {0, 129, 2}, {511, 128, 0}, {0, 1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(eepromReadBlock(c.block, buf, c.length), c.expected) << c.block << "/" << c.length;
        EXPECT_EQ(eepromWriteBlock(c.block, buf, c.length), c.expected) << c.block << "/" << c.length;
    }
    // A device that is not there: 3 for the blocks, 1 for the OS words, and
    // the start-up goes on.
    simEepromStop();
    EXPECT_EQ(eepromReadBlock(1, buf, 128), 3);
    EXPECT_EQ(eepromWriteBlock(1, buf, 128), 3);
    EXPECT_EQ(eepromReadHead(), 3);
    EXPECT_EQ(eepromReadSerial(), 0u);
    EXPECT_EQ(eepromInit(), 0);
    EXPECT_EQ(eepromSetOSUpdate(), 1);
    EXPECT_EQ(eepromReadOSDate(), 1);
    EXPECT_TRUE(bench.logged("eepromSetOSUpdate(): /dev/eeprom0 open failed ("));
    EXPECT_TRUE(bench.logged("eepromReadOSDate(): /dev/eeprom0 open failed ("));
}

TEST_F(EepromTest, WritesAllowTheWriteLineOnlyAroundTheWrite) {
    start();
    eepromInit();
    ASSERT_NE(simBoardOut() & kProtect, 0u);
    const char text[] = "42 written";
    EXPECT_EQ(eepromInitBlock(66, text), 0);
    EXPECT_EQ(block(66, 11), std::string(text, 11));
    EXPECT_NE(simBoardOut() & kProtect, 0u);
    EXPECT_EQ(eepromWriteSerial(0x00987654), 0);
    EXPECT_EQ(eepromReadSerial(), 0x00987654u);
    EXPECT_NE(simBoardOut() & kProtect, 0u);
    EXPECT_EQ(eepromSetOSUpdate(), 0);
    EXPECT_EQ(block(0, 84).substr(80), std::string("\xF0\xCC\xBB\xAA", 4));
    EXPECT_EQ(simEepromRefusedWrites(), 0);
    // The device itself refuses a write while the line protects it.
    pioOutOn(PIO_OUT_EEPROM_WRITE);
    EXPECT_EQ(simEepromWrite(0, "x", 1), -1);
    EXPECT_EQ(simEepromRefusedWrites(), 1);
}

// Block 257 written through the driver: its MAC text updates macID and the
// header's three addresses, the second and third counting on from the first
// with the carry across its last three bytes.
TEST_F(EepromTest, MacUpdateFromTheMacText) {
    const struct {
        const char* text;
        int result;
        uint8_t mac[6];          // macID afterwards
        uint8_t last2[3];        // last three bytes of MAC 2 and MAC 3 in the header
        uint8_t last3[3];
        bool headerWritten;
    } cases[] = {
        {"01 02:4F:4B:12:34:56", 0, {0x02, 0x4F, 0x4B, 0x12, 0x34, 0x56}, {0x12, 0x34, 0x57}, {0x12, 0x34, 0x58}, true},
        {"01 024F4BA0B1C2", 0, {0x02, 0x4F, 0x4B, 0xA0, 0xB1, 0xC2}, {0xA0, 0xB1, 0xC3}, {0xA0, 0xB1, 0xC4}, true},
        {"01 024f4ba0b1c2", 0, {0x02, 0x4F, 0x4B, 0xA0, 0xB1, 0xC2}, {0xA0, 0xB1, 0xC3}, {0xA0, 0xB1, 0xC4}, true},
        // The carry runs into the fifth and fourth bytes, never into the prefix.
        {"01 02:4F:4B:12:34:FF", 0, {0x02, 0x4F, 0x4B, 0x12, 0x34, 0xFF}, {0x12, 0x35, 0x00}, {0x12, 0x35, 0x01}, true},
        {"01 02:4F:4B:12:34:FE", 0, {0x02, 0x4F, 0x4B, 0x12, 0x34, 0xFE}, {0x12, 0x34, 0xFF}, {0x12, 0x35, 0x00}, true},
        {"01 02:4F:4B:12:FF:FF", 0, {0x02, 0x4F, 0x4B, 0x12, 0xFF, 0xFF}, {0x13, 0x00, 0x00}, {0x13, 0x00, 0x01}, true},
        {"01 02:4F:4B:FF:FF:FF", 0, {0x02, 0x4F, 0x4B, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x01}, true},
        // Only the first byte matches: macID stays, the header follows macID.
        {"01 02:11:4B:12:34:56", 0, {0x02, 0x4F, 0x4B, 0x04, 0x00, 0x00}, {0x04, 0x00, 0x01}, {0x04, 0x00, 0x02}, true},
        // Another prefix, or no tag: nothing changes.
        {"01 AA:4F:4B:12:34:56", 3, {0x02, 0x4F, 0x4B, 0x04, 0x00, 0x00}, {}, {}, false},
        {"02 02:4F:4B:12:34:56", 3, {0x02, 0x4F, 0x4B, 0x04, 0x00, 0x00}, {}, {}, false},
    };
    for (const auto& c : cases) {
        EepromImage image;
        EepromHead h = boardHeader(0x00005555);
        image.head(h);
        image.defaultTexts();
        bench.root.write("/dev/eeprom0", image.bytes);
        bench.start("matrix 48\n");
        memcpy(macID, eepromDefault.mac1, 6);
        // The header in memory was never read: the update reads it first.
        memset(&eepromHead, 0, sizeof(eepromHead));
        uint8_t text[20] = {};
        memcpy(text, c.text, strnlen(c.text, sizeof(text)));
        EXPECT_EQ(eepromWriteBlock(257, text, 20), 0) << c.text;
        EXPECT_EQ(eepromUpdateMAC(), c.result) << c.text;
        EXPECT_EQ(bytesOf(macID, 6), bytesOf(c.mac, 6)) << c.text;
        std::string e = bench.eeprom();
        EepromHead after;
        memcpy(&after, e.data(), sizeof(after));
        if (c.headerWritten) {
            EXPECT_EQ(bytesOf(after.mac1, 6), bytesOf(c.mac, 6)) << c.text;
            // MAC 2 and MAC 3 keep the prefix of MAC 1.
            EXPECT_EQ(bytesOf(after.mac2, 3), bytesOf(c.mac, 3)) << c.text;
            EXPECT_EQ(bytesOf(after.mac3, 3), bytesOf(c.mac, 3)) << c.text;
            EXPECT_EQ(bytesOf(after.mac2 + 3, 3), bytesOf(c.last2, 3)) << c.text;
            EXPECT_EQ(bytesOf(after.mac3 + 3, 3), bytesOf(c.last3, 3)) << c.text;
        } else {
            EXPECT_EQ(bytesOf(&after, 80), bytesOf(&h, 80)) << c.text;
        }
        // The serial number is never touched by the MAC update.
        EXPECT_EQ(bytesOf(after.serial, 12), bytesOf(h.serial, 12)) << c.text;
        bench.stop();
    }
}

TEST_F(EepromTest, OsVersionAndDateWords) {
    EepromImage image;
    image.head(boardHeader(0));
    image.defaultTexts();
    uint8_t words[8] = {0, 0, 0, 0, 7, 150, 5, 2};        // version 2.5.150.7
    putLE32(words, 20130513);
    image.bytes.replace(84, 8, bytesOf(words, 8));
    start(&image.bytes);
    EXPECT_EQ(eepromReadOSDate(), 0);
    EXPECT_EQ(eepromOSDate, 20130513u);
    EXPECT_EQ(eepromReadOSVersion(), 0);
    EXPECT_EQ(eepromOSVersion[3], 2);
    EXPECT_EQ(eepromOSVersion[2], 5);
    EXPECT_EQ(eepromOSVersion[1], 0);                     // above 99
    EXPECT_EQ(eepromOSVersion[0], 7);
}

// taskMAIN takes the serial number from the EEPROM at start.
TEST(EepromStart, SerialNumberOfTheFixtureAtStart) {
    TempRoot root;
    EepromImage image;
    image.head(boardHeader(0x00123456));
    image.defaultTexts();
    root.write("/dev/eeprom0", image.bytes);
    platSetCommandHook([](const char*) { return 0; });
    platClockScale(20.0);
    ASSERT_EQ(simLoadText("matrix 48\n"), 0);
    ASSERT_EQ(simStart(), 0);
    settingsCurrent([](const char*) { return 0; });
    ASSERT_EQ(taskCreate(TASK_MAIN), 0);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (taskData[TASK_MAIN].ready == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(g_nSerial.load(), 123456);
    g_nRestart = 6;
    while (taskData[TASK_MAIN].state != TASK_STOPPED && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pthread_join(taskData[TASK_MAIN].thread, nullptr);
    EXPECT_EQ(root.read("/dev/eeprom0").substr(16, 8), std::string("SN..\x00\x12\x34\x56", 8));
    simStop();
    platSetCommandHook(nullptr);
    platClockScale(1.0);
    // What the run leaves behind that the tests after it start from.
    g_nRestart = 0;
    swModulSpeed = 200000;
}

}  // namespace
