// The macro list page driven directly with the console's port: which key
// runs which macro word, the lines with their marks and the cut of a long
// macro.
#include "AssignPageFixture.h"

namespace {

constexpr int CONSOLE_PORT = 5, OWN_CON = 3;

class FKeyListTest : public AssignPageFixture {
protected:
    void SetUp() override {
        AssignPageFixture::SetUp();
        addCon(OWN_CON, 3001, "Desk");
        plug(OWN_CON, CONSOLE_PORT, 1);
        d.conPort = CONSOLE_PORT;
        // User 1 has a macro only for F2: disconnect the console's CON.
        step(0, assignKeyWord(1, 2, false), 0, 3, 0);
    }
    void step(int entry, uint32_t word, int stepNo, int command, uint32_t params) {
        cfgData.fkey[entry].key = word | static_cast<uint32_t>(stepNo) << 21 | static_cast<uint32_t>(command) << 25;
        cfgData.fkey[entry].params = params;
    }
};

TEST_F(FKeyListTest, EachKeyRunsTheUsersMacroElseTheConsolesAndClosesTheOsd) {
    const struct {
        int usage, modifiers;
        uint32_t word;      // 0: the key is not taken
    } cases[] = {
        {0x3B, 0, assignKeyWord(1, 2, false)},          // F2: the user's own macro
        {0x3C, 0, assignKeyWord(OWN_CON, 3, true)},     // F3: the console's
        {0x68, 0, assignKeyWord(OWN_CON, 13, true)},    // F13
        {0x68, 0x02, assignKeyWord(OWN_CON, 29, true)}, // Shift+F13
        {0x3A, 0x20, assignKeyWord(OWN_CON, 17, true)}, // right Shift+F1
        {KEY_ENTER, 0, assignKeyWord(OWN_CON, 1, true)},// the selected line
        {0x3A, 0x01, 0},                                // Ctrl+F1
        {KEY_ENTER, 0x02, 0},                           // Shift+Enter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.usage << "/" << c.modifiers);
        show(&osdPFKeyList);
        int answer = key(c.usage, c.modifiers);
        auto f = frames();
        if (c.word == 0) {
            EXPECT_TRUE(f.empty());
            EXPECT_NE(answer, 8);
        } else {
            ASSERT_EQ(f.size(), 1u);
            EXPECT_EQ(f[0][1], '{');
            EXPECT_EQ(f[0][2], 'F');
            EXPECT_EQ(u16(f[0], 3), 13u);
            EXPECT_EQ(u32(f[0], 5), static_cast<uint32_t>(OWN_CON));
            EXPECT_EQ(u32(f[0], 9), c.word);
            EXPECT_EQ(answer, 8);
            EXPECT_EQ(d.page, nullptr);   // closed
        }
        rbOsd1Request.request.count = 0;
    }
    // Without a user every key runs the console's macro.
    d.user = 0;
    show(&osdPFKeyList);
    key(0x3B);
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(u32(frames()[0], 9), assignKeyWord(OWN_CON, 2, true));
}

TEST_F(FKeyListTest, LinesShowTheStepsWithSingleCellMarksAndALongMacroIsCut) {
    addCpu(1, 1001, "Server");
    // The console's F4: sixteen steps, far more than two lines hold.
    for (int s = 0; s < 16; ++s) step(1 + s, assignKeyWord(OWN_CON, 4, true), s, 1, 0u << 16 | 1u);
    show(&osdPFKeyList);
    settle();
    // F2 (the user's macro, row 7): no marks.
    EXPECT_EQ(cells(7, 2, 15), "  F02  DC(Desk)");
    // F3 (the console's, row 9): the two marks, one cell each.
    EXPECT_EQ(cell(9, 2), 0x2022u);
    EXPECT_EQ(cell(9, 7), 0x2022u);
    EXPECT_EQ(cells(9, 3, 3), " F0");
    EXPECT_EQ(cells(9, 8, 5), "     ");
    // F4 (rows 11 and 12): the steps fill the first line, go on in the
    // second at column 9 and stop there; F5's label below stays whole.
    EXPECT_EQ(cells(11, 9, 16), "CF(Desk,Server) ");
    EXPECT_EQ(cells(12, 9, 15), "CF(Desk,Server)");
    std::string second = cells(12, 9, 90);
    EXPECT_EQ(second.find("CF("), 0u);
    EXPECT_EQ(cells(13, 3, 4), " F05");
    EXPECT_EQ(cell(13, 2), 0x2022u);
    // Shift lines carry the shift mark.
    for (int i = 0; i < 16; ++i) key(KEY_DOWN);
    key(KEY_PGDN);
    settle();
    OsdListState* l = list(4001);
    ASSERT_GE(l->top, 1u);
    ASSERT_LE(l->top, 16u);
    int y = 5 + 2 * (16 - static_cast<int>(l->top));
    EXPECT_EQ(cell(y, 3), 0x2191u);
    EXPECT_EQ(cells(y, 4, 3), "F01");
}

}  // namespace
