// The editors of remote access records and of the function-key macros of
// consoles and users. Their handlers are in EDITREM.cpp and EDITKEYS.cpp.
#include "OSD_DATA.h"

#include "BUTTON.h"
#include "EDIT.h"
#include "EDITKEYS.h"
#include "EDITREM.h"
#include "LIST.h"
#include "OSD_ROWS.h"

namespace {
using namespace osdrow;

// Key and place both follow from the id, so ids must start at 2001 and the function key codes must
// be consecutive. Id 2006 gives OSD_M_F1 + 5 and column 2 + 5 * 11 = 57. This version hides the
// osdrow one, which takes the column as an argument.
constexpr OsdMenuRow fkey(int id, const char* s, OsdMenuFn fn) {
    return OsdMenuRow{id, OSD_M_F1 + (id - 2001), OSD_ENABLED, 40, 2 + (id - 2001) * 11, s, nullptr, fn};
}
// Text entry that starts disabled, with its data size taken from the width. The optional bit comes
// last because just the four address parts need it to tell themselves apart.
constexpr OsdInputRow field(int id, int row, int column, int width, OsdInputFn fn, int bit = 0) {
    return input(id, OSD_I_FIELD, OSD_DISABLED, 0, bit, row, column, 1, width, editTextSize(width), nullptr, fn);
}
// Differs from field in the size function alone; the row type is the same OSD_I_FIELD. Nothing in
// the row marks the entry as hidden, so showing or masking the text is up to the handler.
constexpr OsdInputRow secret(int id, int row, int column, int width, OsdInputFn fn) {
    return input(id, OSD_I_FIELD, OSD_DISABLED, 0, 0, row, column, 1, width, editSecretSize(width), nullptr, fn);
}
// Three-cell switch for the flag in bit. The handler decides which word the flag belongs to, so
// equal masks under different handlers do not clash.
constexpr OsdInputRow option(int id, int row, int column, int bit, OsdInputFn fn) {
    return input(id, OSD_I_FIELD, OSD_DISABLED, 0, bit, row, column, 1, 3, REM_OPTION_SIZE, nullptr, fn);
}
constexpr OsdInputRow button(int id, int type, int state, int row, int column, int width, const char* s,
                             OsdInputFn fn) {
    return input(id, type, state, 0, 0, row, column, 1, width, 0, s, fn);
}
// The index carries the record kind to the shared inFindItem. The width 24 appears twice, for the
// screen and for the data size; keep the two equal, and equal to the owner list below it.
constexpr OsdInputRow find(int index) {
    return input(4201, OSD_I_FIELD, OSD_SELECTED, index, 0, 5, 4, 1, 24, editTextSize(24), nullptr, inFindItem);
}

// ---------------------------------------------------------------------------
// Remote access records.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfigRem[] = {
    include(osdTFrame),
    title("Configuration"),
    window(3, 2, 19, 28, "REM List"),
    window(3, 33, 19, 66, "REM Data"),
    window(23, 2, 3, 97),
    label(5, 34, "ID/Type         :       /"),
    label(7, 34, "Name            :"),
    label(9, 34, "User Name       :"),
    label(10, 34, "Password        :"),
    label(11, 34, "Repeat Password :"),
    label(13, 34, "IP Address      :     .    .    .    :"),
    label(14, 34, "Domain          :"),
    label(16, 34, "Desktop Size W*H:      *"),
    label(18, 34, "Auto Start      :"),
    label(19, 34, "Auto Close      :     after      min"),
    label(20, 34, "Auto Login      :"),
    label(18, 76, "Full Screen     :"),
    label(19, 76, "Audio enabled   :"),
    end<OsdTextRow>(),
};

// Ids 2007 and 2008 are left out, and since places come from the ids, two slots stay blank: Find
// is at column 57 and Contain at 90. Closing up the ids would move Contain to another key.
const OsdMenuRow osdMConfigRem[] = {
    fkey(2001, "ID", keySortListID),
    fkey(2002, "Name", keySortListName),
    fkey(2003, "Next", keyFindNextItem),
    fkey(2004, "Previous", keyFindPreviousItem),
    fkey(2005, "Refresh", keyConfigRemRefresh),
    fkey(2006, "Find", keyFindSetFocus),
    fkey(2009, "Contain", keyFindCompare),
    escTo(&osdPConfig),
    end<OsdMenuRow>(),
};

// Fills the four cells right after the slash of the label "ID/Type", which falls on column 58. The
// type is displayed here and has no input row, so it cannot be typed over.
const OsdOutputRow osdOConfigRem[] = {
    {3001, OSD_O_REDRAW, 0, 0, 0, 5, 59, 1, 4, nullptr, outConfigRemType},
    OsdOutputRow{},
};

// The address parts are numbered from the right: the leftmost field passes 3 and the one before
// the port passes 0. Both password rows share a handler and differ just in id and screen row, so
// the handler needs the id to know the repeat from the first entry. Rows 4031 and 4041 both use
// 0x1, but one is a status flag and the other an option flag.
const OsdInputRow osdIConfigRem[] = {
    input(4001, OSD_I_FIELD, OSD_ENABLED, 0, 0, 7, 4, 14, 24, REM_LIST_SIZE, nullptr, inConfigRemList),
    field(4011, 5, 52, 6, inConfigRemID),
    field(4012, 7, 52, 17, inConfigRemName),
    field(4013, 9, 52, 17, inConfigRemUser),
    secret(4014, 10, 52, 17, inConfigRemPassword),
    secret(4015, 11, 52, 17, inConfigRemPassword),
    field(4021, 13, 52, 4, inConfigRemAddress, 3),
    field(4022, 13, 57, 4, inConfigRemAddress, 2),
    field(4023, 13, 62, 4, inConfigRemAddress, 1),
    field(4024, 13, 67, 4, inConfigRemAddress, 0),
    field(4025, 13, 72, 6, inConfigRemPort),
    field(4026, 14, 52, 33, inConfigRemDomain),
    field(4027, 16, 52, 5, inConfigRemWidth),
    field(4028, 16, 58, 5, inConfigRemHeight),
    option(4031, 18, 52, 0x1, inConfigRemStatus),
    option(4032, 19, 52, 0x2, inConfigRemStatus),
    field(4033, 19, 62, 4, inConfigRemTime),
    option(4034, 20, 52, 0x4, inConfigRemStatus),
    option(4041, 18, 94, 0x1, inConfigRemOption),
    option(4042, 19, 94, 0x2, inConfigRemOption),
    button(4101, OSD_I_BUTTON, OSD_DISABLED, 24, 4, 9, " New SSH ", cmdConfigRemSSH),
    button(4102, OSD_I_BUTTON, OSD_DISABLED, 24, 15, 9, " New RDP ", cmdConfigRemRDP),
    button(4103, OSD_I_BUTTON, OSD_DISABLED, 24, 26, 9, " New RFX ", cmdConfigRemRFX),
    button(4104, OSD_I_BUTTON, OSD_DISABLED, 24, 37, 9, " New VNC ", cmdConfigRemVNC),
    button(4105, OSD_I_BUTTON, OSD_DISABLED, 24, 48, 9, " New WEB ", cmdConfigRemWEB),
    button(4111, OSD_I_OKAY, OSD_DISABLED, 24, 59, 8, "  Edit  ", cmdConfigRemEdit),
    button(4112, OSD_I_BUTTON, OSD_DISABLED, 24, 69, 8, " Delete ", cmdConfigRemDelete),
    button(4113, OSD_I_CANCEL, OSD_DISABLED, 24, 79, 8, " Cancel ", cmdConfigRemCancel),
    button(4114, OSD_I_BUTTON, OSD_DISABLED, 24, 89, 8, "  Okay  ", cmdConfigRemOkay),
    find(LST_REM),
    end<OsdInputRow>(),
};

// ---------------------------------------------------------------------------
// Macro keys. The two pages differ in the owner list, the macro list, Edit,
// the window titles, the refresh key and the find field's record kind.
// ---------------------------------------------------------------------------
#define KEYS_TEXT(owners, macros)                                                                              \
    {                                                                                                          \
        include(osdTFrame), title("Configuration"), window(3, 2, 21, 28, owners), window(3, 33, 21, 66, macros), \
            window(25, 2, 14, 82, "Macro Data"), window(25, 87, 14, 12), label(5, 35, "Key:"),                 \
            label(6, 52, "Parameter #1"), label(6, 75, "Parameter #2"), label(27, 4, "Function"),             \
            label(30, 4, "Parameter #1"), label(33, 4, "Parameter #2"), end<OsdTextRow>(),                    \
    }
// The macro yields a complete brace initialiser, so the array takes its length from it and always
// includes the end row. Labels at rows 30 and 33 leave the rows below them free for the parameter
// values drawn by the output table.
const OsdTextRow osdTConfigConKeys[] = KEYS_TEXT("CON devices", "CON Macros");
// Just the two window titles are passed in; a label moved inside the macro moves on both pages,
// and the shared output rows must then move too.
const OsdTextRow osdTConfigUserKeys[] = KEYS_TEXT("User List", "User Macros");
#undef KEYS_TEXT

// Builds entry i, from 0 to 6, out of three parallel arrays. An entry added or moved in one must
// be added or moved in all of them, and the callers must list the new index as well, since they
// name each entry one by one.
constexpr OsdMenuRow keysMenu(OsdMenuFn refresh, int i) {
    // The place depends on the id, not on i: the last entry has i = 6 but id 2009, so it lands on
    // column 2 + 8 * 11 = 90 instead of 68.
    constexpr int ids[] = {2001, 2002, 2003, 2004, 2005, 2006, 2009};
    // The arrays vanish on return, yet the row may keep the text pointer, because string literals
    // live as long as the program.
    constexpr const char* texts[] = {"ID", "Name", "Next", "Previous", "Refresh", "Find", "Contain"};
    // Not constexpr like its neighbours, since refresh is a parameter. It must stay fifth, level
    // with id 2005 and the text "Refresh".
    OsdMenuFn fns[] = {keySortListID, keySortListName, keyFindNextItem, keyFindPreviousItem, refresh,
                       keyFindSetFocus, keyFindCompare};
    // The index is not checked. An i above 6 would read past the arrays, which the compiler is
    // certain to reject just where the call has to be a constant expression.
    return fkey(ids[i], texts[i], fns[i]);
}
const OsdMenuRow osdMConfigConKeys[] = {
    keysMenu(keyConfigConRefresh, 0), keysMenu(keyConfigConRefresh, 1), keysMenu(keyConfigConRefresh, 2),
    keysMenu(keyConfigConRefresh, 3), keysMenu(keyConfigConRefresh, 4), keysMenu(keyConfigConRefresh, 5),
    keysMenu(keyConfigConRefresh, 6), escTo(&osdPConfig),            end<OsdMenuRow>(),
};
// The refresh handler is repeated in each call, though it ends up in the entry with index 4 alone;
// the other calls ignore it.
const OsdMenuRow osdMConfigUserKeys[] = {
    keysMenu(keyConfigUserRefresh, 0), keysMenu(keyConfigUserRefresh, 1), keysMenu(keyConfigUserRefresh, 2),
    keysMenu(keyConfigUserRefresh, 3), keysMenu(keyConfigUserRefresh, 4), keysMenu(keyConfigUserRefresh, 5),
    keysMenu(keyConfigUserRefresh, 6), escTo(&osdPConfig),             end<OsdMenuRow>(),
};

// Used by both macro pages. The first two rows show the parameter values under their labels at the
// left; the other two sit at row 27, directly above the parameter lists at columns 35 and 60, and
// have the same width as those lists.
const OsdOutputRow osdOConfigKeys[] = {
    {3001, OSD_O_REDRAW, 0, 0, 0, 31, 4, 1, 22, nullptr, outConfigKeysP1},
    {3002, OSD_O_REDRAW, 0, 0, 0, 34, 4, 1, 22, nullptr, outConfigKeysP2},
    {3003, OSD_O_REDRAW, 0, 0, 0, 27, 35, 1, 22, nullptr, outConfigKeysI1},
    {3004, OSD_O_REDRAW, 0, 0, 0, 27, 60, 1, 22, nullptr, outConfigKeysI2},
    OsdOutputRow{},
};

// The owner list, the key chooser and the macro list start enabled, so a macro can be looked up at
// once; the function and parameter lists and the buttons start disabled. Delete, Cancel and Okay
// are identical on both pages, so their handlers cannot learn from the row whether a console or a
// user owns the macro. Arguments must not contain bare commas, or the preprocessor would split
// them.
#define KEYS_INPUT(listSize, list, macro, editFn, kind)                                                          \
    {                                                                                                            \
        input(4001, OSD_I_FIELD, OSD_ENABLED, 0, 0, 7, 4, 15, 24, listSize, nullptr, list),                       \
            input(4011, OSD_I_FIELD, OSD_ENABLED, 0, 0, 5, 40, 1, 11, KEYS_KEY_SIZE, nullptr, inConfigKeysKeyList), \
            input(4012, OSD_I_FIELD, OSD_ENABLED, 0, 0, 7, 35, 16, 62, KEYS_MACRO_SIZE, nullptr, macro),         \
            input(4021, OSD_I_FIELD, OSD_DISABLED, 0, 0, 28, 4, 1, 22, KEYS_CMD_SIZE, nullptr, inConfigKeysCMDList), \
            input(4022, OSD_I_FIELD, OSD_DISABLED, 0, 0, 28, 35, 10, 22, KEYS_PARAM_SIZE, nullptr,               \
                  inConfigKeysP1List),                                                                           \
            input(4023, OSD_I_FIELD, OSD_DISABLED, 0, 0, 28, 60, 10, 22, KEYS_PARAM_SIZE, nullptr,               \
                  inConfigKeysP2List),                                                                           \
            button(4101, OSD_I_OKAY, OSD_DISABLED, 26, 89, 8, "  Edit  ", editFn),                                \
            button(4102, OSD_I_BUTTON, OSD_DISABLED, 28, 89, 8, " Delete ", cmdConfigKeysDelete),                 \
            button(4103, OSD_I_CANCEL, OSD_DISABLED, 35, 89, 8, " Cancel ", cmdConfigKeysCancel),                 \
            button(4104, OSD_I_BUTTON, OSD_DISABLED, 37, 89, 8, "  Okay  ", cmdConfigKeysOkay), find(kind),      \
            end<OsdInputRow>(),                                                                                  \
    }
// List size, list handler and record kind must all name the same sort of owner. Mixing them would
// compile, but the list's data would then be sized for the other kind or Find would search the
// wrong records.
const OsdInputRow osdIConfigConKeys[] =
    KEYS_INPUT(KEYS_CON_LIST_SIZE, inConfigConKeysList, inConfigConKeysMacroList, cmdConfigConKeysEdit, LST_CON);
const OsdInputRow osdIConfigUserKeys[] = KEYS_INPUT(KEYS_USER_LIST_SIZE, inConfigUserKeysList,
                                                    inConfigUserKeysMacroList, cmdConfigUserKeysEdit, LST_USER);
#undef KEYS_INPUT

}  // namespace

// Joins the tables in the order text, menu, output, input. The addresses are kept, not copies, so
// the tables have to live as long as the page, which their namespace scope ensures.
const OsdPage osdPConfigRem = {0, 5, osdTConfigRem, osdMConfigRem, osdOConfigRem, osdIConfigRem, 1, 1, nullptr};
// Shares osdOConfigKeys with the user page, so a change to those output rows shows on both. The
// text, menu and input tables are separate arrays built from common macros and keysMenu.
const OsdPage osdPConfigConKeys = {0,       5, osdTConfigConKeys, osdMConfigConKeys, osdOConfigKeys, osdIConfigConKeys,
                                   1,       1, nullptr};
const OsdPage osdPConfigUserKeys = {0,       5, osdTConfigUserKeys, osdMConfigUserKeys, osdOConfigKeys, osdIConfigUserKeys,
                                    1,       1, nullptr};
