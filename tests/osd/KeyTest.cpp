// The OSD's keys and mouse: the layouts' key tables, the keypad tables, key
// handling and navigation on a shown page, the mouse with its click timing
// on the injected clock, and the shared buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "BUTTON.h"
#include "CFG.h"
#include "KEY.h"
#include "OSD_DATA.h"
#include "PAGE.h"
#include "PLAT.h"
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

// ---------------------------------------------------------------------------
// Keys and the mouse on shown pages (no screen: drawing is quietly skipped).
// ---------------------------------------------------------------------------
constexpr int64_t NOON_US = (static_cast<int64_t>(1767225600) + 12 * 3600) * 1000000;

struct RowEvent {
    int id, event, usage;
    bool operator==(const RowEvent&) const = default;
};
std::vector<RowEvent> rowLog;
int fieldAnswer = 0;   // what the fields answer to a key
int fkeyCalls = 0;

// A field that records its events: scans go on (1), keys get fieldAnswer,
// mouse buttons are not used.
int testField(ScrDisplay*, OsdInputRow* row, int event, int, uint8_t* cmd, int) {
    rowLog.push_back({row->id, event, cmd != nullptr ? cmd[2] : -1});
    if (event == OSD_EV_KEY) return fieldAnswer;
    if (event == OSD_EV_PRESS || event == OSD_EV_RELEASE) return 0;
    return 1;
}
// A button that records Enter.
int testButton(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event == OSD_EV_KEY) {
        rowLog.push_back({row->id, event, cmd != nullptr ? cmd[2] : -1});
        return cmd != nullptr && cmd[1] == 0 && cmd[2] == KEY_ENTER ? 1 : 0;
    }
    return cmdButton(d, row, event, value, cmd, arg);
}
const OsdPage* testFKey(ScrDisplay*, OsdMenuRow*, int) {
    ++fkeyCalls;
    return nullptr;
}

const OsdPage kEnterPage = {0, 0, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr};
const OsdPage kEscPage = {0, 0, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr};
const OsdPage kUserPage = {0, 2, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr};   // any logged-in user
const OsdPage kAdminPage = {0, 4, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr};  // rights 0xA0

OsdInputRow field(int id, int state, int row, int column, int type = OSD_I_FIELD) {
    return OsdInputRow{id, type, state, 0, 0, row, column, 1, 16, 0, {nullptr}, testField};
}
OsdInputRow button(int id, int type, int state, int row, int column, const char* label, OsdInputFn fn, int index = 0) {
    return OsdInputRow{id, type, state, index, 0, row, column, 1, 8, 0, {label}, fn};
}
OsdMenuRow menu(int id, int type, int state, const OsdPage* target, OsdMenuFn fn = nullptr) {
    return OsdMenuRow{id, type, state, 1, 90, nullptr, target, fn};
}

// Fields in two columns, 4003 disabled.
const OsdInputRow kFocusInputs[] = {
    field(4001, OSD_ENABLED, 5, 10),  field(4002, OSD_ENABLED, 6, 10), field(4003, OSD_DISABLED, 7, 10),
    field(4004, OSD_ENABLED, 5, 40),  field(4005, OSD_ENABLED, 8, 10), field(4006, OSD_ENABLED, 9, 40),
    OsdInputRow{},
};
const OsdMenuRow kFocusMenu[] = {
    menu(2001, OSD_M_ENTER, OSD_ENABLED, &kEnterPage),
    menu(2002, OSD_M_F1, OSD_ENABLED, &kUserPage),
    menu(2003, OSD_M_F1 + 1, OSD_ENABLED, nullptr, testFKey),
    menu(2004, OSD_M_F1 + 2, OSD_ENABLED, &kAdminPage),
    menu(2099, OSD_M_ESC, OSD_ENABLED, &kEscPage),
    OsdMenuRow{},
};
const OsdPage kFocusPage = {0, 0, nullptr, kFocusMenu, nullptr, kFocusInputs, 1, 3, nullptr};

// A field with an Okay and a Cancel button.
const OsdInputRow kOkayInputs[] = {
    field(4001, OSD_SELECTED, 5, 10),
    button(4101, OSD_I_OKAY, OSD_ENABLED, 20, 10, " OK ", scrOkay, 7),
    button(4102, OSD_I_CANCEL, OSD_ENABLED, 20, 20, " Cancel ", scrCancel, 8),
    OsdInputRow{},
};
const OsdMenuRow kOkayMenu[] = {
    menu(2001, OSD_M_ENTER, OSD_ENABLED, &kEnterPage),
    menu(2099, OSD_M_ESC, OSD_ENABLED, &kEscPage),
    OsdMenuRow{},
};
const OsdPage kOkayPage = {0, 0, nullptr, kOkayMenu, nullptr, kOkayInputs, 1, 1, nullptr};

// A sub-page bar of five cells at row 10, column 100, and a field.
const OsdInputRow kBarInputs[] = {
    OsdInputRow{4001, OSD_I_PAGEBAR, OSD_SELECTED, 0, 0, 10, 100, 5, 1, 0, {nullptr}, scrPage},
    field(4002, OSD_ENABLED, 5, 10),
    OsdInputRow{},
};
const OsdPage kBarPage = {0, 0, nullptr, nullptr, nullptr, kBarInputs, 1, 4, nullptr};

// A button at row 10, columns 10 to 17.
const OsdInputRow kButtonInputs[] = {
    field(4001, OSD_SELECTED, 5, 10),
    button(4101, OSD_I_BUTTON, OSD_ENABLED, 10, 10, " Press ", testButton),
    OsdInputRow{},
};
const OsdPage kButtonPage = {0, 0, nullptr, nullptr, nullptr, kButtonInputs, 1, 1, nullptr};

class KeyPageTest : public ::testing::Test {
protected:
    ScrDisplay d{};
    void SetUp() override {
        cfgInit(&cfgData);
        platClockSet(NOON_US);
        platClockScale(0.01);   // the clock stands still but for the test's own steps
        d.keyMouse = cfgData.sys.keyMouse;   // double-click 200 ms, shifts 4 and 5
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        rowLog.clear();
        fieldAnswer = 0;
        fkeyCalls = 0;
    }
    void TearDown() override {
        scrShowPage(&d, nullptr);
        platClockScale(1.0);
    }
    void show(const OsdPage* page) {
        ASSERT_EQ(scrShowPage(&d, page), 0);
        rowLog.clear();
    }
    int key(int mod, int usage) {
        uint8_t c[4] = {4, static_cast<uint8_t>(mod), static_cast<uint8_t>(usage), 0};
        return scrHandleKey(&d, c);
    }
    int focused() const { return d.inFocus != nullptr ? d.inFocus->id : 0; }
    int selected() const { return d.menuSelected != nullptr ? d.menuSelected->id : 0; }
    void focus(int id) {
        scrFocusInput(&d, scrGetInputOnID(&d, id));
        ASSERT_EQ(focused(), id);
        rowLog.clear();
    }
    // Moves the pointer to a cell (shifts 4 and 5 of the factory settings).
    void pointTo(int row, int column) {
        scrHandleMouse(&d, static_cast<int>(d.mouse.buttons), (column << 4) - d.mouse.x, (row << 5) - d.mouse.y);
        ASSERT_EQ(d.cursor.row, row);
        ASSERT_EQ(d.cursor.column, column);
    }
    int press() { return scrHandleMouse(&d, 1, 0, 0); }
    int release() { return scrHandleMouse(&d, 0, 0, 0); }
    static void advance(int ms) { platClockAdvance(static_cast<int64_t>(ms) * 1000); }
};

TEST_F(KeyPageTest, TabShiftTabAndArrowsMoveTheFocusInTheirOrder) {
    struct Case {
        int from, mod, usage, to;
    };
    const Case cases[] = {
        {4001, 0, KEY_TAB, 4002},    {4002, 0, KEY_TAB, 4004},    // 4003 disabled
        {4006, 0, KEY_TAB, 4001},                                 // wraps
        {4001, 0x02, KEY_TAB, 4006}, {4004, 0x20, KEY_TAB, 4002}, // Shift+Tab wraps, skips
        {4002, 0x22, KEY_TAB, 4001}, {4002, 0x01, KEY_TAB, 4002}, // Ctrl+Tab: nothing
        {4001, 0, KEY_DOWN, 4002},   {4002, 0, KEY_DOWN, 4005},   // same column, 4003 skipped
        {4005, 0, KEY_DOWN, 4001},   {4004, 0, KEY_DOWN, 4006},   // wraps; the other column
        {4006, 0, KEY_DOWN, 4004},   {4002, 0, KEY_UP, 4001},
        {4005, 0, KEY_UP, 4002},     {4001, 0, KEY_UP, 4005},     // wraps from the last row
        {4004, 0, KEY_UP, 4006},     {4001, 0, KEY_LEFT, 4001},
    };
    show(&kFocusPage);
    for (const Case& c : cases) {
        focus(c.from);
        EXPECT_EQ(key(c.mod, c.usage), 0);
        EXPECT_EQ(focused(), c.to) << "from " << c.from << " mod " << c.mod << " usage " << c.usage;
        EXPECT_EQ(d.page, &kFocusPage);
    }
    // The focused row got the key first; a move gives event 4 to both rows.
    focus(4001);
    key(0, KEY_TAB);
    EXPECT_EQ(rowLog, (std::vector<RowEvent>{{4001, OSD_EV_KEY, KEY_TAB}, {4001, OSD_EV_FOCUS, -1},
                                             {4002, OSD_EV_FOCUS, -1}}));
    EXPECT_EQ(scrGetInputOnID(&d, 4001)->state, OSD_ENABLED);
    EXPECT_EQ(scrGetInputOnID(&d, 4002)->state, OSD_SELECTED);
    // With no other enabled row there is nowhere to go.
    for (int id : {4002, 4004, 4005, 4006}) scrGetInputOnID(&d, id)->state = OSD_DISABLED;
    focus(4001);
    key(0, KEY_TAB);
    key(0x02, KEY_TAB);
    EXPECT_EQ(focused(), 4001);
}

TEST_F(KeyPageTest, KeyAnswersOfTheFocusedRowAreActedOn) {
    struct Case {
        int answer, usage;
        const OsdPage* page;   // shown afterwards
        int refreshes, redraws;
    };
    const Case cases[] = {
        {0, KEY_ENTER, &kEnterPage, 0, 0},   // not used: Enter goes to the Enter row's page
        {0, KEY_ESC, &kEscPage, 0, 0},
        {1, KEY_ENTER, &kFocusPage, 0, 0},   // used: nothing more
        {9, KEY_ESC, &kFocusPage, 0, 0},     // not in the table: used
        {4, 'a', &kEnterPage, 0, 0},
        {5, 'a', &kEscPage, 0, 0},
        {6, 'a', &kFocusPage, 6, 0},         // event 3 to every input row
        {7, 'a', &kFocusPage, 0, 6},         // scrUpdatePage(6)
        {8, 'a', nullptr, 0, 0},             // the OSD closes
    };
    for (const Case& c : cases) {
        show(&kFocusPage);
        focus(4002);
        fieldAnswer = c.answer;
        EXPECT_EQ(key(0, c.usage), c.answer);
        EXPECT_EQ(d.page, c.page) << "answer " << c.answer;
        int refreshes = 0, redraws = 0;
        for (const RowEvent& e : rowLog) {
            refreshes += e.event == OSD_EV_REFRESH;
            redraws += e.event == OSD_EV_REDRAW;
        }
        EXPECT_EQ(refreshes, c.refreshes) << "answer " << c.answer;
        EXPECT_EQ(redraws, c.redraws) << "answer " << c.answer;
        if (c.answer == 7) EXPECT_EQ(rowLog.back(), (RowEvent{4002, OSD_EV_FOCUS, -1}));
    }
    // Answers 4 and 5 do not test the row's state; Enter and Esc do.
    fieldAnswer = 0;
    show(&kFocusPage);
    focus(4002);
    d.menuEnter->state = OSD_DISABLED;
    d.menuEsc->state = OSD_DISABLED;
    EXPECT_EQ(key(0, KEY_ENTER), 0);
    EXPECT_EQ(key(0, KEY_ESC), 0);
    EXPECT_EQ(d.page, &kFocusPage);
    fieldAnswer = 4;
    key(0, 'a');
    EXPECT_EQ(d.page, &kEnterPage);
}

TEST_F(KeyPageTest, EnterAndEscInAFieldGoToOkayAndCancel) {
    show(&kOkayPage);
    ASSERT_EQ(focused(), 4001);
    // Enter: the focus moves to Okay, which runs the Okay scan (its index as
    // the argument) and clears the edited flag.
    scrFlags(&d).fetch_or(SCR_EDITED);
    EXPECT_EQ(key(0, KEY_ENTER), 1);
    EXPECT_EQ(focused(), 4101);
    EXPECT_NE(std::find(rowLog.begin(), rowLog.end(), RowEvent{4001, OSD_EV_OKAY, -1}), rowLog.end());
    EXPECT_EQ(scrFlags(&d).load() & SCR_EDITED, 0u);
    EXPECT_EQ(d.page, &kOkayPage);
    // Esc on the Okay button: the focus moves to Cancel, which reloads cfgEdit.
    cfgEdit.sys.keyMouse[3] = 99u;
    rowLog.clear();
    EXPECT_EQ(key(0, KEY_ESC), 1);
    EXPECT_EQ(focused(), 4102);
    EXPECT_EQ(uint32_t(cfgEdit.sys.keyMouse[3]), 20u);
    EXPECT_NE(std::find(rowLog.begin(), rowLog.end(), RowEvent{4001, OSD_EV_CANCEL, -1}), rowLog.end());
    // With Okay and Cancel disabled, Enter reaches the field, which does not
    // use it, and then the Enter row; Esc on Okay reaches the ESC row.
    show(&kOkayPage);
    scrGetInputOnID(&d, 4101)->state = OSD_DISABLED;
    scrGetInputOnID(&d, 4102)->state = OSD_DISABLED;
    key(0, KEY_ENTER);
    EXPECT_EQ(d.page, &kEnterPage);
    show(&kOkayPage);
    scrGetInputOnID(&d, 4102)->state = OSD_DISABLED;
    focus(4101);
    key(0, KEY_ESC);
    EXPECT_EQ(d.page, &kEscPage);
}

TEST_F(KeyPageTest, SubPageKeysAndTheSubPageBar) {
    struct Case {
        const OsdPage* page;
        int from, usage, to, answer;
    };
    const Case cases[] = {
        // The engine's keys on a page of 3 sub-pages (no row uses them).
        {&kFocusPage, 2, KEY_HOME, 1, 0}, {&kFocusPage, 2, KEY_PGUP, 1, 0}, {&kFocusPage, 1, KEY_PGUP, 1, 0},
        {&kFocusPage, 1, KEY_END, 3, 0},  {&kFocusPage, 2, KEY_PGDN, 3, 0}, {&kFocusPage, 3, KEY_PGDN, 3, 0},
        // The bar of a page of 4 sub-pages: its keys, Up and Down too.
        {&kBarPage, 3, KEY_HOME, 1, 7},   {&kBarPage, 3, KEY_UP, 2, 7},     {&kBarPage, 3, KEY_PGUP, 2, 7},
        {&kBarPage, 1, KEY_UP, 1, 0},     {&kBarPage, 1, KEY_END, 4, 7},    {&kBarPage, 2, KEY_DOWN, 3, 7},
        {&kBarPage, 4, KEY_PGDN, 4, 0},   {&kBarPage, 2, KEY_TAB, 2, 0},
    };
    for (const Case& c : cases) {
        show(c.page);
        d.pageCopy.subPage = c.from;
        EXPECT_EQ(key(0, c.usage), c.answer) << "from " << c.from << " usage " << c.usage;
        EXPECT_EQ(d.pageCopy.subPage, c.to) << "from " << c.from << " usage " << c.usage;
        bool left = std::find_if(rowLog.begin(), rowLog.end(), [](const RowEvent& e) {
                        return e.event == OSD_EV_LEAVE;
                    }) != rowLog.end();
        EXPECT_EQ(left, c.to != c.from);   // rows leave the sub-page before it changes
    }
    // A click on the bar's cells: top Home, second PgUp, second-last PgDn,
    // last End, the middle nothing.
    const int cells[][3] = {{10, 3, 1}, {11, 3, 2}, {13, 2, 3}, {14, 2, 4}, {12, 2, 2}};
    for (const auto& c : cells) {
        show(&kBarPage);
        d.pageCopy.subPage = c[1];
        pointTo(c[0], 100);
        press();
        release();
        EXPECT_EQ(d.pageCopy.subPage, c[2]) << "cell row " << c[0];
    }
}

TEST_F(KeyPageTest, MenuArrowsSkipDisabledRowsAndTheKeypadFollowsNumLock) {
    show(&osdPMenu);
    ASSERT_EQ(selected(), 2003);   // " Extended Switch "; 2001 and 2002 disabled
    ASSERT_EQ(focused(), 0);
    struct Step {
        int usage, selected;
    };
    const Step steps[] = {
        {KEY_DOWN, 2004}, {KEY_DOWN, 2005}, {KEY_UP, 2004}, {KEY_UP, 2003},
        {KEY_UP, 2007},                      // wraps past the disabled rows
        {KEY_DOWN, 2003},                    // and back
        {0x60, 2007},                        // keypad 8 with NumLock off: Up
        {0x5A, 2003},                        // keypad 2: Down
        {KEY_NUMLOCK, 2003}, {0x60, 2003},   // NumLock on: keypad 8 is no arrow
        {KEY_NUMLOCK, 2003}, {0x5A, 2004},
    };
    for (const Step& s : steps) {
        key(0, s.usage);
        EXPECT_EQ(selected(), s.selected) << "usage " << std::hex << s.usage;
    }
    EXPECT_EQ(scrGetMenu(&d, 2003)->state, OSD_ENABLED);
    EXPECT_EQ(scrGetMenu(&d, 2004)->state, OSD_SELECTED);
    EXPECT_EQ(scrGetMenu(&d, 2001)->state, OSD_DISABLED);
    // Enter opens " Status ", Esc returns, Esc again closes the OSD.
    key(0, KEY_PAD_ENTER);
    EXPECT_EQ(d.page, &osdPStatus);
    key(0, KEY_ESC);
    EXPECT_EQ(d.page, &osdPMenu);
    key(0, KEY_ESC);
    EXPECT_EQ(d.page, nullptr);
    // With the display off no key acts.
    scrFlags(&d).store(0);
    EXPECT_EQ(key(0, KEY_NUMLOCK), 0);
    EXPECT_EQ(d.numLock, 0);
}

TEST_F(KeyPageTest, KeypadKeysReachAFieldAsTheTableForNumLockGives) {
    struct Case {
        int numLock, usage, reaches;
    };
    const Case cases[] = {
        {0, 0x60, KEY_UP}, {0, 0x59, KEY_END}, {0, 0x62, KEY_INSERT}, {0, 0x63, KEY_DELETE}, {0, 0x5D, -1},
        {1, 0x60, 0x60},   {1, 0x62, 0x62},    {1, 0x63, -1},         {1, 0x04, 0x04},
    };
    show(&kOkayPage);
    fieldAnswer = 1;
    for (const Case& c : cases) {
        d.numLock = c.numLock;
        rowLog.clear();
        key(0, c.usage);
        if (c.reaches < 0) {
            EXPECT_TRUE(rowLog.empty()) << "usage " << std::hex << c.usage;
        } else {
            ASSERT_EQ(rowLog.size(), 1u) << "usage " << std::hex << c.usage;
            EXPECT_EQ(rowLog[0], (RowEvent{4001, OSD_EV_KEY, c.reaches})) << "usage " << std::hex << c.usage;
        }
    }
    // NumLock on: keypad 8 types the layout's '8'.
    EXPECT_EQ(scrKeyCode(&d, 0, 0x60), '8');
    d.numLock = 0;
    key(0, KEY_NUMLOCK);
    EXPECT_EQ(d.numLock, 1);
    key(0x02, KEY_NUMLOCK);   // with a modifier it is an ordinary key
    EXPECT_EQ(d.numLock, 1);
}

TEST_F(KeyPageTest, FunctionKeyPagesGoThroughTheAccessTest) {
    struct Case {
        int usage, user;
        uint32_t rights;
        const OsdPage* page;
        int fkeyCalls;
    };
    const Case cases[] = {
        {KEY_F1, 0, 0, &osdPLogin, 0},              // any logged-in user: nobody is
        {KEY_F1, 1, 0, &kUserPage, 0},
        {KEY_F1 + 2, 1, 0x10, &osdPLogin, 0},       // rights 0xA0 needed
        {KEY_F1 + 2, 1, 0x20, &kAdminPage, 0},
        {KEY_F1 + 1, 0, 0, &kFocusPage, 1},         // a handler without a page only runs
        {KEY_F12, 0, 0, &kFocusPage, 0},            // no row
        {KEY_F1, 0x01, 0, &kFocusPage, 0},          // Ctrl+F1 (the user field is the modifier here)
    };
    for (const Case& c : cases) {
        cfgData.user[0].rights = c.rights;
        show(&kFocusPage);
        fkeyCalls = 0;
        bool ctrl = c.user == 0x01 && c.usage == KEY_F1 && c.page == &kFocusPage;
        d.user = ctrl ? 0 : c.user;
        key(ctrl ? 0x01 : 0, c.usage);
        EXPECT_EQ(d.page, c.page) << "usage " << std::hex << c.usage << " user " << c.user;
        EXPECT_EQ(fkeyCalls, c.fkeyCalls);
        if (c.page == &osdPLogin) {
            EXPECT_EQ(osdMLogin[0].target, c.usage == KEY_F1 ? &kUserPage : &kAdminPage);
            EXPECT_EQ(osdMLogin[1].target, &kFocusPage);
        }
    }
}

TEST_F(KeyPageTest, RightClickActsAsEsc) {
    show(&osdPMenu);
    key(0, KEY_DOWN);
    key(0, KEY_ENTER);
    ASSERT_EQ(d.page, &osdPStatus);
    EXPECT_EQ(scrHandleMouse(&d, 2, 0, 0), 0);
    EXPECT_EQ(d.page, &osdPMenu);
    scrHandleMouse(&d, 0, 0, 0);
    scrHandleMouse(&d, 2, 0, 0);
    EXPECT_EQ(d.page, nullptr);
    // Held, or with the left button, it is no new right press.
    show(&osdPStatus);
    scrHandleMouse(&d, 2, 0, 0);
    EXPECT_EQ(d.page, &osdPStatus);
    scrHandleMouse(&d, 3, 0, 0);
    EXPECT_EQ(d.page, &osdPStatus);
}

TEST_F(KeyPageTest, AClickPressesAButtonAndASlowOneFocusesIt) {
    struct Case {
        int holdMs;     // between press and release
        bool pressed;   // the button got Enter
    };
    const Case cases[] = {{0, true}, {150, true}, {199, true}, {200, false}, {1500, false}};
    for (const Case& c : cases) {
        show(&kButtonPage);
        ASSERT_EQ(focused(), 4001);
        pointTo(0, 0);
        rowLog.clear();
        pointTo(10, 17);
        // The focused row hears of the move to another cell.
        EXPECT_NE(std::find(rowLog.begin(), rowLog.end(), RowEvent{4001, OSD_EV_MOVE, -1}), rowLog.end());
        advance(1000);
        press();
        EXPECT_EQ(focused(), 4101);   // the press focuses it
        advance(c.holdMs);
        release();
        EXPECT_EQ(d.clickState, c.pressed ? 1 : 0) << c.holdMs;
        bool pressed = std::find(rowLog.begin(), rowLog.end(), RowEvent{4101, OSD_EV_KEY, KEY_ENTER}) != rowLog.end();
        EXPECT_EQ(pressed, c.pressed) << c.holdMs;
        EXPECT_EQ(focused(), 4101);
    }
    // Beside the button (column 18) nothing is focused.
    show(&kButtonPage);
    pointTo(10, 18);
    press();
    release();
    EXPECT_EQ(focused(), 4001);
    // The main menu's close button closes the OSD on a click.
    show(&osdPMenu);
    pointTo(38, 90);
    press();
    EXPECT_EQ(release(), OSD_KEY_CLOSE);
    EXPECT_EQ(d.page, nullptr);
}

TEST_F(KeyPageTest, DoubleClickCountsOnTheInjectedClock) {
    struct Case {
        int hold, gap;    // press to release, release to the second press (ms)
        int state;        // click state after the second press
    };
    const Case cases[] = {{50, 100, 2}, {50, 199, 2}, {50, 200, 0}, {250, 50, 0}, {0, 0, 2}};
    show(&osdPStatus);
    pointTo(30, 60);   // on no row
    for (const Case& c : cases) {
        advance(5000);
        press();
        EXPECT_EQ(d.clickState, 0);
        advance(c.hold);
        release();
        EXPECT_EQ(d.clickState, c.hold < 200 ? 1 : 0);
        advance(c.gap);
        press();
        EXPECT_EQ(d.clickState, c.state) << "hold " << c.hold << " gap " << c.gap;
        EXPECT_EQ(d.mouse.leftInterval, c.gap);
        release();
    }
    // The double-click time is a setting, in hundredths of a second.
    cfgData.sys.keyMouse[3] = 50u;
    advance(5000);
    press();
    advance(400);
    release();
    advance(400);
    press();
    EXPECT_EQ(d.clickState, 2);
    release();
}

TEST_F(KeyPageTest, TheMousePointerMovesWithinTheWindowAndClicksMenuEntries) {
    show(&osdPMenu);
    scrHandleMouse(&d, 0, -1000, -1000);
    EXPECT_EQ(d.mouse.x, 0);
    EXPECT_EQ(d.mouse.y, 0);
    scrHandleMouse(&d, 0, 100000, 100000);
    EXPECT_EQ(d.cursor.row, SCR_ROWS - 1);
    EXPECT_EQ(d.cursor.column, SCR_COLUMNS - 1);
    EXPECT_EQ(d.mouse.x, (SCR_COLUMNS - 1) << 4);
    scrHandleMouse(&d, 0, -1, 0);   // the limit is the last cell's first unit
    EXPECT_EQ(d.cursor.column, SCR_COLUMNS - 2);
    pointTo(0, 0);
    scrHandleMouse(&d, 0, 15, 31);   // within the same cell
    EXPECT_EQ(d.cursor.column, 0);
    EXPECT_EQ(d.cursor.row, 0);
    scrHandleMouse(&d, 0, 1, 1);
    EXPECT_EQ(d.cursor.column, 1);
    EXPECT_EQ(d.cursor.row, 1);
    // A press on a disabled entry does nothing; on " Assignments " (row 11,
    // columns 6 to 23) it selects the entry, and the click enters it.
    pointTo(6, 8);
    press();
    release();
    EXPECT_EQ(selected(), 2003);
    pointTo(11, 23);
    advance(1000);
    press();
    EXPECT_EQ(selected(), 2005);
    EXPECT_EQ(d.page, &osdPMenu);
    release();
    EXPECT_EQ(d.page, &osdPAssign);
    // A slow click only selects.
    show(&osdPMenu);
    pointTo(10, 6);
    advance(1000);
    press();
    advance(500);
    release();
    EXPECT_EQ(selected(), 2004);
    EXPECT_EQ(d.page, &osdPMenu);
}

TEST_F(KeyPageTest, ButtonsAnswerTheirKeys) {
    struct Case {
        OsdInputFn fn;
        int event, mod, usage, answer;
    };
    const Case cases[] = {
        {scrEscape, OSD_EV_KEY, 0, KEY_ENTER, 5}, {scrEscape, OSD_EV_KEY, 0, KEY_ESC, 5},
        {scrEscape, OSD_EV_KEY, 0, 'a', 0},       {scrEscape, OSD_EV_KEY, 0x02, KEY_ENTER, 0},
        {scrClose, OSD_EV_KEY, 0, KEY_PAD_ENTER, 8}, {scrClose, OSD_EV_KEY, 0, KEY_ESC, 8},
        {scrClose, OSD_EV_KEY, 0, KEY_TAB, 0},    {scrOkay, OSD_EV_KEY, 0, KEY_ESC, 0},
        {scrOkay, OSD_EV_OKAY, 0, 0, 1},          {scrCancel, OSD_EV_CANCEL, 0, 0, 1},
        {cmdButton, OSD_EV_KEY, 0, KEY_ENTER, 0}, {cmdButton, OSD_EV_SHOW, 0, 0, 0},
        {cmdButton, OSD_EV_OKAY, 0, 0, 1},        {cmdButton, OSD_EV_CANCEL, 0, 0, 1},
        {cmdButton, OSD_EV_TICK, 0, 0, 0},
    };
    show(&kFocusPage);
    OsdInputRow row = button(4101, OSD_I_BUTTON, OSD_ENABLED, 10, 10, " B ", nullptr);
    for (const Case& c : cases) {
        uint8_t cmd[4] = {4, static_cast<uint8_t>(c.mod), static_cast<uint8_t>(c.usage), 0};
        scrFlags(&d).fetch_or(SCR_EDITED);
        EXPECT_EQ(c.fn(&d, &row, c.event, 1, cmd, 0), c.answer) << "event " << c.event << " usage " << c.usage;
        if (c.fn == scrEscape && c.answer == 5) EXPECT_EQ(scrFlags(&d).load() & SCR_EDITED, 0u);
    }
    // An Escape button leads to the ESC row's page.
    fieldAnswer = 0;
    OsdInputRow* f = scrGetInputOnID(&d, 4002);
    f->handler = scrEscape;
    focus(4002);
    key(0, KEY_ENTER);
    EXPECT_EQ(d.page, &kEscPage);
}

}  // namespace
