// The OSD's start-up read of its texts, colours and MAC text from the board
// EEPROM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ChassisBench.h"
#include "EEPROM.h"
#include "SCR.h"

namespace {

// Each test builds an EEPROM image in memory, and start() writes it out before the bench starts. A
// test calls block() first, because later changes to the image are not written.
class ScrTest : public ::testing::Test {
protected:
    ChassisBench bench;
    // 65536 bytes give 512 blocks of 128, and a block no test fills stays 0xFF, which must read as
    // blank.
    std::string image = std::string(65536, '\xFF');
    // macID is a global that scrRead() can change, so each test begins from the built-in address.
    void SetUp() override { memcpy(macID, eepromDefault.mac1, 6); }
    void block(int n, const std::string& text) {
        std::string b = text;
        // Short text is padded with zeros and longer text cut, so replace() swaps 128 bytes for
        // 128 and later blocks keep their offsets.
        b.resize(128, '\0');
        image.replace(static_cast<size_t>(n) * 128, 128, b);
    }
    void start() {
        bench.root.write("/dev/eeprom0", image);
        bench.start("matrix 48\n");
    }
};

TEST_F(ScrTest, TaggedBlocksReplaceTheBuiltInTexts) {
    // The two digits after the tag are hexadecimal: 0C is read as 12, as 0A in block 6 is read as
    // 10.
    block(1, "01 0C 05");
    block(2, "02 ABCDEFGHIJKLMNOPQRST");        // cut at 16 characters
    block(3, "05 wrong tag");                   // stays the built-in text
    block(5, "05 Product");
    block(6, "06 0A First line of the about page, longer than 32");
    block(8, "08 0D third");
    block(9, "10 not this block");
    start();
    EXPECT_EQ(scrRead(), 0);
    EXPECT_EQ(eepromFrame.fg, 12u);
    EXPECT_EQ(eepromFrame.bg, 5u);
    EXPECT_STREQ(eepromFrame.text[0], "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(eepromFrame.text[1], "Orvan Kelt");
    EXPECT_STREQ(eepromFrame.text[2], "ORVAN");
    EXPECT_STREQ(eepromFrame.text[3], "Product");
    EXPECT_EQ(eepromStart[0].colour, 10u);
    EXPECT_STREQ(eepromStart[0].text, "First line of the about page, lo");
    EXPECT_EQ(eepromStart[1].colour, 15u);                  // block 7 blank: built in
    EXPECT_STREQ(eepromStart[1].text, "KVM matrix switch");
    EXPECT_EQ(eepromStart[2].colour, 13u);
    EXPECT_STREQ(eepromStart[2].text, "third");
    EXPECT_EQ(eepromStart[3].colour, 15u);
    EXPECT_STREQ(eepromStart[3].text, "");
}

TEST_F(ScrTest, BlankOrMissingEepromKeepsTheDefaults) {
    start();
    scrRead();
    EXPECT_EQ(eepromFrame.fg, 9u);
    EXPECT_EQ(eepromFrame.bg, 3u);
    EXPECT_STREQ(eepromFrame.text[0], "Orvan");
    EXPECT_EQ(eepromStart[0].colour, 11u);
    EXPECT_STREQ(eepromStart[0].text, "Orvan Kelt");
    // The second read runs with the bench stopped and must leave the same defaults.
    bench.stop();
    scrRead();
    EXPECT_EQ(eepromFrame.fg, 9u);
    // The length 6 is given because the address contains zero bytes, which would end a C string
    // early.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(macID), 6), std::string("\x02\x4F\x4B\x04\x00\x00", 6));
}

TEST_F(ScrTest, MacTextOverridesTheLastThreeBytesOnlyForTheOwnPrefix) {
    // Colons are optional. The last three cases fail on the third byte, the first byte and the
    // tag, so the built-in address stays.
    const struct {
        const char* text;
        const char* mac;
    } cases[] = {
        {"01 02:4F:4B:10:20:30", "\x02\x4F\x4B\x10\x20\x30"},
        {"01 024F4B102031", "\x02\x4F\x4B\x10\x20\x31"},
        {"01 02:4F:4C:10:20:30", "\x02\x4F\x4B\x04\x00\x00"},
        {"01 AA:4F:4B:10:20:30", "\x02\x4F\x4B\x04\x00\x00"},
        {"02 02:4F:4B:10:20:30", "\x02\x4F\x4B\x04\x00\x00"},
    };
    for (const auto& c : cases) {
        // Without this reset, a rejected case would still show the bytes accepted in an earlier
        // one.
        memcpy(macID, eepromDefault.mac1, 6);
        // Block 257 starts at byte 32896, and its tag is 01, not its block number.
        block(257, c.text);
        start();
        scrRead();
        EXPECT_EQ(std::string(reinterpret_cast<char*>(macID), 6), std::string(c.mac, 6)) << c.text;
        bench.stop();
    }
}

}  // namespace
