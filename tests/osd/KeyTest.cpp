// The OSD's keys and mouse: the layouts' key tables, the keypad tables, key
// handling and navigation on a shown page, the mouse with its click timing
// on the injected clock, and the shared buttons.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "CFG.h"
#include "KEY.h"
#include "SCR.h"

namespace {

// ---------------------------------------------------------------------------
// scrKeyCode and the key tables.
// ---------------------------------------------------------------------------
struct KeyCodeCase {
    int layout, column, usage, character;
};

class KeyCodeTest : public ::testing::Test {
protected:
    ScrDisplay d{};
    le32 keyMouse[8];
    void SetUp() override {
        memcpy(keyMouse, scrDefault, sizeof(keyMouse));
        d.keyMouse = keyMouse;
    }
    int code(int layout, int column, int usage) {
        keyMouse[0] = static_cast<uint32_t>(layout);
        return scrKeyCode(&d, column, usage);
    }
};

TEST_F(KeyCodeTest, EachLayoutGivesItsPlainShiftedAndAltGrCharacters) {
    const KeyCodeCase cases[] = {
        // US: QWERTY, the apostrophe coded 0xB9.
        {0, 0, 0x14, 'q'}, {0, 1, 0x14, 'Q'}, {0, 2, 0x14, '@'}, {0, 0, 0x35, '`'}, {0, 1, 0x35, '~'},
        {0, 0, 0x34, 0xB9}, {0, 1, 0x1F, '@'}, {0, 0, 0x1C, 'y'}, {0, 2, 0x04, 0},
        // GB 166 and 168: the apostrophe on 0x34 plain, the pound sign on Shift+3.
        {7, 0, 0x34, 0xB9}, {7, 1, 0x34, '@'}, {7, 1, 0x20, 0xA3}, {7, 2, 0x21, 0x80}, {7, 0, 0x31, '\\'},
        {3, 0, 0x34, 0xB9}, {3, 0, 0x31, '#'}, {3, 1, 0x32, '~'},
        // German DE: QWERTZ, sharp s, umlauts, the euro sign, the ISO key.
        {1, 0, 0x1C, 'z'}, {1, 1, 0x1D, 'Y'}, {1, 0, 0x2D, 0xDF}, {1, 1, 0x2D, '?'}, {1, 2, 0x2D, '\\'},
        {1, 0, 0x2F, 0xFC}, {1, 1, 0x2F, 0xDC}, {1, 2, 0x08, 0x80}, {1, 0, 0x64, '<'}, {1, 1, 0x64, '>'},
        {1, 2, 0x64, '|'}, {1, 1, 0x31, 0xB9}, {1, 1, 0x32, 0xB9}, {1, 2, 0x14, '@'},
        // German and French CH: the same keys, the accented letters swapped.
        {4, 0, 0x2F, 0xFC}, {4, 1, 0x2F, 0xE8}, {6, 0, 0x2F, 0xE8}, {6, 1, 0x2F, 0xFC}, {4, 0, 0x2D, 0xB9},
        {6, 2, 0x1F, '@'}, {4, 0, 0x1C, 'z'},
        // French FR and BE: AZERTY, digits shifted.
        {5, 0, 0x14, 'a'}, {5, 0, 0x04, 'q'}, {5, 0, 0x1E, '&'}, {5, 1, 0x1E, '1'}, {5, 0, 0x21, 0xB9},
        {5, 2, 0x27, '@'}, {5, 0, 0x33, 'm'}, {2, 0, 0x14, 'a'}, {2, 2, 0x1F, '@'}, {2, 0, 0x23, 0xA7},
        // Russian: Windows-1251.
        {8, 0, 0x14, 0xE9}, {8, 1, 0x14, 0xC9}, {8, 0, 0x38, '.'}, {8, 1, 0x38, ','}, {8, 1, 0x20, 0xB9},
        {8, 0, 0x35, 0xB8}, {8, 2, 0x14, 0},
        // Keypad, space, unknown usage and column.
        {1, 0, 0x60, '8'}, {8, 0, 0x63, ','}, {0, 0, 0x53, 0}, {5, 0, 0x2C, ' '}, {5, 1, 0x2C, 0},
        {0, 0, 0x28, 0}, {0, 3, 0x14, 0}, {0, -1, 0x14, 0},
        // A layout not in the list gives nothing.
        {9, 0, 0x14, 0}, {9, 0, 0x60, 0}, {0x55, 1, 0x04, 0},
    };
    for (const KeyCodeCase& c : cases)
        EXPECT_EQ(code(c.layout, c.column, c.usage), c.character)
            << "layout " << c.layout << " column " << c.column << " usage " << std::hex << c.usage;
    // Only the low byte of word 0 names the layout.
    EXPECT_EQ(code(0x101, 0, 0x1C), 'z');
}

TEST_F(KeyCodeTest, TablesShareKeypadAndSpaceAndNeverUseThePlainApostrophe) {
    std::set<int> codes;
    int layouts = 0;
    for (const LngLayout* l = lngList; l->keys != nullptr; ++l, ++layouts) {
        codes.insert(l->code);
        EXPECT_EQ(strlen(l->name), 16u) << l->name;
        int rows = 0;
        std::set<int> usages;
        for (const LngKey* k = l->keys; k->usage != 0; ++k, ++rows) {
            EXPECT_TRUE(usages.insert(k->usage).second) << l->name << " usage " << k->usage;
            for (int ch : {k->plain, k->shifted, k->altGr}) {
                EXPECT_NE(ch, 0x27) << l->name << " usage " << k->usage;
                EXPECT_GE(ch, 0);
                EXPECT_LE(ch, 0xFF);
            }
            if (k->usage == 0x2C) EXPECT_TRUE(k->plain == ' ' && k->shifted == 0 && k->altGr == 0);
        }
        EXPECT_GE(rows, 64) << l->name;
        EXPECT_LE(rows, 66) << l->name;
        keyMouse[0] = static_cast<uint32_t>(l->code);
        const char pad[] = "123456789";
        for (int i = 0; i < 9; ++i) EXPECT_EQ(scrKeyCode(&d, 0, 0x59 + i), pad[i]) << l->name;
        EXPECT_EQ(scrKeyCode(&d, 0, 0x62), '0');
        EXPECT_EQ(scrKeyCode(&d, 0, 0x63), ',');
        EXPECT_EQ(scrKeyCode(&d, 0, 0x54), '/');
        EXPECT_EQ(scrKeyCode(&d, 0, 0x55), '*');
        EXPECT_EQ(scrKeyCode(&d, 0, 0x56), '-');
        EXPECT_EQ(scrKeyCode(&d, 0, 0x57), '+');
        EXPECT_TRUE(usages.count(0x53)) << l->name;
    }
    EXPECT_EQ(layouts, LNG_LAYOUTS);
    EXPECT_EQ(codes, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(KeyPadTest, KeypadTablesGiveNavigationWithNumLockOffAndTheKeypadOtherwise) {
    const int off[KEY_PAD_KEYS] = {0x4D, 0x51, 0x4E, 0x50, 0, 0x4F, 0x4A, 0x52, 0x4B, 0x49, 0x4C};
    for (int i = 0; i < KEY_PAD_KEYS; ++i) {
        EXPECT_EQ(padKey[i], off[i]) << i;
        EXPECT_EQ(numKey[i], i < 10 ? 0x59 + i : 0) << i;
    }
}

}  // namespace
