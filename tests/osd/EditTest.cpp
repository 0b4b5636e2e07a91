// The text and password editors: key sequences on a small page of a text
// field, a password field and a row behind them, the scans that must pass
// the password row, and the colours and the mask on the simulated video
// console.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BUTTON.h"
#include "CFG.h"
#include "EDIT.h"
#include "KEY.h"
#include "OsdTestSupport.h"
#include "PAGE.h"
#include "PLAT.h"
#include "SCR.h"
#include "TestSupport.h"
#include "VIDEO.h"

namespace {

constexpr int KEY_BS = 0x2A;
constexpr int SHIFT = 0x02, RSHIFT = 0x20, CTRL = 0x01, ALTGR = 0x40;

// The values the rows load on show, redraw and Cancel.
std::string textValue, secretValue;
std::vector<int> behindEvents;   // events the row behind the fields got

int inTestText(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event == OSD_EV_SHOW || event == OSD_EV_REDRAW || event == OSD_EV_CANCEL)
        editPut(row, textValue.c_str(), textValue.size());
    return editText(d, row, event, value, cmd, arg);
}
int inTestSecret(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event == OSD_EV_SHOW || event == OSD_EV_REDRAW || event == OSD_EV_CANCEL)
        editPut(row, secretValue.c_str(), secretValue.size());
    return editSecret(d, row, event, value, cmd, arg);
}
int inBehind(ScrDisplay*, OsdInputRow*, int event, int, uint8_t*, int) {
    behindEvents.push_back(event);
    return 1;
}

const OsdInputRow kEditInputs[] = {
    OsdInputRow{4001, OSD_I_FIELD, OSD_SELECTED, 0, 0, 5, 10, 1, 17, editTextSize(17), {nullptr}, inTestText},
    OsdInputRow{4002, OSD_I_FIELD, OSD_ENABLED, 0, 0, 6, 10, 1, 17, editSecretSize(17), {nullptr}, inTestSecret},
    OsdInputRow{4003, OSD_I_FIELD, OSD_DISABLED, 0, 0, 7, 10, 1, 33, editTextSize(33), {nullptr}, inTestText},
    OsdInputRow{4004, OSD_I_FIELD, OSD_ENABLED, 0, 0, 8, 10, 1, 4, 0, {nullptr}, inBehind},
    OsdInputRow{4101, OSD_I_CANCEL, OSD_ENABLED, 0, 0, 10, 10, 1, 8, 0, {" Cancel "}, scrCancel},
    OsdInputRow{},
};
const OsdPage kEditPage = {0, 0, nullptr, nullptr, nullptr, kEditInputs, 1, 1, nullptr};

struct Key {
    int mod, usage;
};

class EditTest : public ::testing::Test {
protected:
    ScrDisplay d{};
    void SetUp() override {
        cfgInit(&cfgData);   // German DE: 'z' on 0x1C, AltGr+E the euro sign
        d.keyMouse = cfgData.sys.keyMouse;
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        textValue.clear();
        secretValue.clear();
        behindEvents.clear();
    }
    void TearDown() override { scrShowPage(&d, nullptr); }
    void show() { ASSERT_EQ(scrShowPage(&d, &kEditPage), 0); }
    OsdInputRow* row(int id) { return scrGetInputOnID(&d, id); }
    OsdEditState* state(int id) { return editState(row(id)); }
    const char* text(int id) { return reinterpret_cast<const char*>(state(id) + 1); }
    const char* mask(int id) { return text(id) + row(id)->width + 1; }
    // A key to the row's editor as the engine gives it: the answer.
    int key(int id, Key k) {
        uint8_t cmd[4] = {4, static_cast<uint8_t>(k.mod), static_cast<uint8_t>(k.usage), 0};
        return row(id)->handler(&d, row(id), OSD_EV_KEY, 1, cmd, 0);
    }
    std::string value(int id) {
        char out[80];
        editGet(row(id), out, sizeof(out));
        return out;
    }
};

// Key sequences on the 17-wide text and password fields: the answer of the
// last key, the value, the cursor and the marks afterwards.
TEST_F(EditTest, KeySequencesEditTheFieldAsTheTableSays) {
    struct Case {
        const char* what;
        int id;
        const char* loaded;
        std::vector<Key> keys;
        int lastAnswer;
        const char* value;
        int cursor;
        bool changed;
    };
    const Key a{0, 0x04}, x{0, 0x1B}, home{0, KEY_HOME}, end{0, KEY_END}, left{0, KEY_LEFT}, right{0, KEY_RIGHT};
    const Key bs{0, KEY_BS}, del{0, KEY_DELETE};
    std::vector<Key> sixteen(16, a), seventeen(17, a);
    const Case cases[] = {
        {"16 characters fit", 4001, "", sixteen, 1, "aaaaaaaaaaaaaaaa", 16, true},
        {"the 17th is not used", 4001, "", seventeen, 0, "aaaaaaaaaaaaaaaa", 16, true},
        {"overwrite on the second of five", 4001, "abcde", {home, right, x}, 1, "axcde", 2, true},
        {"typing at the end grows the text", 4001, "abc", {x}, 1, "abcx", 4, true},
        {"Backspace at 0", 4001, "abc", {home, bs}, 1, "abc", 0, false},
        {"Delete at the end", 4001, "abc", {del}, 1, "abc", 3, false},
        {"Right at the end stays", 4001, "abc", {right}, 1, "abc", 3, false},
        {"Left, End, Home", 4001, "abc", {left, left, end, home}, 1, "abc", 0, false},
        {"Backspace in the middle", 4001, "abcde", {home, right, right, bs}, 1, "acde", 1, true},
        {"Backspace at the end", 4001, "abcde", {bs, bs}, 1, "abc", 3, true},
        {"Delete in the middle", 4001, "abcde", {home, right, del}, 1, "acde", 1, true},
        {"Ctrl+A types nothing", 4001, "abc", {{CTRL, 0x04}}, 0, "abc", 3, false},
        {"Shift+A", 4001, "", {{SHIFT, 0x04}}, 1, "A", 1, true},
        {"right Shift with Ctrl", 4001, "", {{RSHIFT | CTRL, 0x04}}, 1, "A", 1, true},
        {"QWERTZ", 4001, "", {{0, 0x1C}, {0, 0x1D}, {SHIFT, 0x1C}}, 1, "zyZ", 3, true},
        {"AltGr+Q and AltGr+E", 4001, "", {{ALTGR, 0x14}, {ALTGR, 0x08}}, 1, "@\x80", 2, true},
        {"Shift+sharp s", 4001, "", {{SHIFT, 0x2D}}, 1, "?", 1, true},
        {"Shift+Backspace edits nothing", 4001, "abc", {{SHIFT, KEY_BS}}, 0, "abc", 3, false},
        {"Enter is the engine's", 4001, "abc", {{0, KEY_ENTER}}, 0, "abc", 3, false},
        {"Esc, Tab, Up, F1 are the engine's", 4001, "ab", {{0, KEY_ESC}, {0, KEY_TAB}, {0, KEY_UP}, {0, KEY_F1}}, 0,
         "ab", 2, false},
        {"a value cut to the width takes no character", 4001, "abcdefghijklmnopqrstu", {x}, 0, "abcdefghijklmnopq",
         17, false},
        {"Backspace shortens a cut value", 4001, "abcdefghijklmnopqrstu", {bs}, 1, "abcdefghijklmnop", 16, true},
        {"password: typing", 4002, "abc", {x}, 1, "abcx", 4, true},
        {"password: Backspace", 4002, "abc", {bs}, 1, "ab", 2, true},
        {"password: Delete in the middle", 4002, "abc", {home, del}, 1, "bc", 0, true},
        {"password: 16 characters", 4002, "", seventeen, 0, "aaaaaaaaaaaaaaaa", 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        textValue = secretValue = c.loaded;
        show();
        scrFlags(&d).fetch_and(~SCR_EDITED);
        int answer = -1;
        for (const Key& k : c.keys) answer = key(c.id, k);
        EXPECT_EQ(answer, c.lastAnswer);
        EXPECT_EQ(value(c.id), c.value);
        OsdEditState* st = state(c.id);
        EXPECT_EQ(st->length, static_cast<int>(strlen(c.value)));
        EXPECT_EQ(st->cursor, c.cursor);
        EXPECT_EQ(editChanged(row(c.id)), c.changed);
        // The text field marks the page as edited; the password field never.
        EXPECT_EQ((scrFlags(&d).load() & SCR_EDITED) != 0, c.changed && c.id == 4001);
        // The buffer holds width characters, blanks behind the value, then
        // its terminator; the mask a '*' for each character.
        int width = row(c.id)->width;
        std::string buffer(text(c.id));
        EXPECT_EQ(buffer, std::string(c.value) + std::string(static_cast<size_t>(width) - strlen(c.value), ' '));
        if (c.id == 4002)
            EXPECT_EQ(std::string(mask(c.id)),
                      std::string(strlen(c.value), '*') + std::string(static_cast<size_t>(width) - strlen(c.value), ' '));
    }
}

// Show, redraw and Cancel load the value with the cursor at its end and
// take the changed mark back only on show and Cancel; the page reads and
// resets it.
TEST_F(EditTest, LoadsPutTheCursorAtTheEndAndTheChangedMarkLastsUntilShowOrCancel) {
    textValue = "name";
    show();
    EXPECT_EQ(state(4001)->cursor, 4);
    EXPECT_EQ(state(4001)->row, 5);
    EXPECT_EQ(state(4001)->col, 10);
    EXPECT_EQ(state(4001)->size, 18);
    EXPECT_EQ(state(4001)->text, text(4001));
    key(4001, {0, KEY_HOME});
    key(4001, {SHIFT, 0x16});   // 'S' over 'n'
    EXPECT_EQ(value(4001), "Same");
    EXPECT_TRUE(editChanged(row(4001)));
    EXPECT_FALSE(editChanged(row(4002)));
    row(4001)->handler(&d, row(4001), OSD_EV_REDRAW, 1, nullptr, 0);
    EXPECT_EQ(state(4001)->cursor, 4);
    EXPECT_EQ(value(4001), "name") << "the row loads its value again on redraw";
    EXPECT_TRUE(editChanged(row(4001))) << "a redraw took the change back";
    editClearChanged(row(4001));
    EXPECT_FALSE(editChanged(row(4001)));
    key(4001, {0, KEY_BS});
    EXPECT_TRUE(editChanged(row(4001)));
    scrUpdateInput(&d, d.inFirst, OSD_EV_CANCEL, 0);
    EXPECT_FALSE(editChanged(row(4001)));
    EXPECT_EQ(value(4001), "name");
    EXPECT_EQ(state(4001)->cursor, 4);
    // A key without the key code, or none at all, is ignored.
    uint8_t mouse[4] = {6, 1, 0, 0};
    EXPECT_EQ(row(4001)->handler(&d, row(4001), OSD_EV_KEY, 1, mouse, 0), 0);
    EXPECT_EQ(row(4001)->handler(&d, row(4001), OSD_EV_KEY, 1, nullptr, 0), 0);
    // A 33-wide field takes 32 characters.
    for (int i = 0; i < 40; ++i) key(4003, {0, 0x04});
    EXPECT_EQ(value(4003).size(), 32u);
}

// Every scan of the engine reaches the row behind the password field: the
// editors answer 1 to show, tick, refresh, redraw and Cancel.
TEST_F(EditTest, ScansPassThePasswordRow) {
    secretValue = "pw";
    show();
    EXPECT_EQ(behindEvents, std::vector<int>{OSD_EV_SHOW});
    for (int event : {OSD_EV_TICK, OSD_EV_REFRESH, OSD_EV_REDRAW, OSD_EV_CANCEL})
        scrUpdateInput(&d, d.inFirst, event, 0);
    // The engine's tick scan skips plain fields; the others reach the row.
    scrUpdatePage(&d, OSD_EV_REFRESH);
    EXPECT_EQ(behindEvents, (std::vector<int>{OSD_EV_SHOW, OSD_EV_REFRESH, OSD_EV_REDRAW, OSD_EV_CANCEL,
                                              OSD_EV_REFRESH}));
    // Esc on the field goes to Cancel, whose scan reloads every row.
    behindEvents.clear();
    uint8_t esc[4] = {4, 0, KEY_ESC, 0};
    scrFocusInput(&d, row(4002));
    key(4002, {0, 0x04});
    EXPECT_EQ(value(4002), "pwa");
    scrHandleKey(&d, esc);
    EXPECT_EQ(d.inFocus, row(4101));
    EXPECT_EQ(behindEvents, std::vector<int>{OSD_EV_CANCEL});
    EXPECT_EQ(value(4002), "pw");
}

// ---------------------------------------------------------------------------
// On the screen.
// ---------------------------------------------------------------------------
class EditScreenTest : public EditTest {
protected:
    TempRoot root;
    void SetUp() override {
        osdTestScreenSetUp();
        EditTest::SetUp();
        osdTestScreenStart(&d);
    }
    void TearDown() override {
        EditTest::TearDown();
        scrClean(&d);
        osdTestScreenTearDown();
    }
    static SimVideoCell cell(int row, int column) { return osdCell(row, column); }
    static std::string cells(int row, int column, int n) { return osdCells(row, column, n); }
    // Colours of a scheme (scrIntColors).
    static void expectScheme(int row, int column, int scheme) {
        SimVideoCell c = cell(row, column);
        EXPECT_EQ(c.fg, scrIntColors[scheme].fg) << "row " << row << " column " << column << " scheme " << scheme;
        EXPECT_EQ(c.bg, scrIntColors[scheme].bg) << "row " << row << " column " << column << " scheme " << scheme;
    }
};

TEST_F(EditScreenTest, FieldsShowTheirColoursTheCursorCellAndTheMask) {
    textValue = "abc";
    secretValue = "xyz";
    show();
    ASSERT_TRUE(simVideoSettle(5000));
    // Focused text field: the text in 31, the cursor cell behind it in 33.
    EXPECT_EQ(cells(5, 10, 17), "abc              ");
    expectScheme(5, 10, 31);
    expectScheme(5, 12, 31);
    expectScheme(5, 13, 33);
    expectScheme(5, 14, 31);
    // The password field shows the mask in 30; the disabled field 32.
    EXPECT_EQ(cells(6, 10, 17), "***              ");
    expectScheme(6, 10, 30);
    expectScheme(7, 10, 32);
    int r = 0, c = 0;
    bool visible = false;
    simVideoCursor(&r, &c, &visible);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(c, 13);
    EXPECT_TRUE(visible);
    // Focus to the password field: the text field goes back to 30.
    scrFocusInput(&d, row(4002));
    key(4002, {0, 0x04});
    key(4002, {0, KEY_HOME});
    ASSERT_TRUE(simVideoSettle(5000));
    EXPECT_EQ(cells(6, 10, 5), "**** ");
    EXPECT_EQ(std::string(text(4002), 4), "xyza");
    expectScheme(5, 10, 30);
    expectScheme(6, 10, 33);
    expectScheme(6, 11, 31);
    expectScheme(6, 14, 31);
    simVideoCursor(&r, &c, &visible);
    EXPECT_EQ(r, 6);
    EXPECT_EQ(c, 10);
    key(4002, {0, KEY_DELETE});
    ASSERT_TRUE(simVideoSettle(5000));
    EXPECT_EQ(cells(6, 10, 5), "***  ");
}

}  // namespace
