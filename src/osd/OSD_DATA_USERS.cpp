// The user editor (the remote access and macro key editors are in
// OSD_DATA_REM.cpp).
#include "OSD_DATA.h"

#include "ACCESS.h"
#include "CFG.h"
#include "EDITUSER.h"
#include "LIST.h"
#include "OSD_ROWS.h"

namespace {
using namespace osdrow;

// ---------------------------------------------------------------------------
// User editor.
// ---------------------------------------------------------------------------
constexpr OsdInputRow userInput(int id, int state, int bit, int row, int column, int height, int width,
                                int32_t dataSize, const char* s, OsdInputFn fn, int type = OSD_I_FIELD) {
    // Sets the index to 0 for every row and moves the type to the end, where it defaults to a
    // field; only the buttons pass another one.
    return input(id, type, state, 0, bit, row, column, height, width, dataSize, s, fn);
}
constexpr OsdInputRow userText(int id, int row, int column, int width, OsdInputFn fn) {
    // The data block is sized from the visible width, so changing the width also changes the
    // storage. The row starts disabled.
    return userInput(id, OSD_DISABLED, 0, row, column, 1, width, USER_TEXT_SIZE(width), nullptr, fn);
}
constexpr OsdInputRow userSecret(int id, int row, int column, int width) {
    // Password and repeated password share this handler, so only the id and the position tell the
    // two rows apart.
    return userInput(id, OSD_DISABLED, 0, row, column, 1, width, USER_SECRET_SIZE(width), nullptr,
                     inConfigUserPassword);
}
constexpr OsdInputRow userOption(int id, int row, int column, uint32_t bit, OsdInputFn fn) {
    // The bit is a mask, not a bit number: 0x20 is passed as it stands. The handler must be the
    // one for the word the mask belongs to, rights or status.
    return userInput(id, OSD_DISABLED, static_cast<int>(bit), row, column, 1, 3, USER_OPTION_SIZE, nullptr, fn);
}
constexpr OsdInputRow userList(int id, int state, int row, int column, int lines, int width, int entries,
                               OsdInputFn fn) {
    // The block is sized by entries, not by the visible lines: the user list shows 14 lines but
    // has room for CFG_USER_MAX.
    return userInput(id, state, 0, row, column, lines, width, USER_LIST_SIZE(entries), nullptr, fn);
}
// The find field over the user list (its index: the record kind).
constexpr OsdInputRow userFind(int id, int row, int column, int width) {
    // Starts selected, so the focus begins in the find field. The index is set afterwards because
    // userInput fixes it at 0.
    OsdInputRow r = userInput(id, OSD_SELECTED, 0, row, column, 1, width, USER_TEXT_SIZE(width), nullptr, inFindItem);
    r.index = LST_USER;
    return r;
}
constexpr OsdInputRow userButton(int id, int type, int row, const char* s, OsdInputFn fn) {
    // With dataSize 0 the union holds the label, which must be 8 characters long to fill the
    // button.
    return userInput(id, OSD_ENABLED, 0, row, 89, 1, 8, 0, s, fn, type);
}

// Label positions are tied to the fields in osdIConfigUser. In the ID/Priority label the colon
// falls on column 51 and the slash on 59, so the ID field takes columns 53 to 58 and the priority
// starts at 60.
const OsdTextRow osdTConfigUser[] = {
    include(osdTFrame),
    title("Configuration"),
    window(3, 2, 19, 28, "User List"),
    window(3, 33, 19, 66, "User Data"),
    window(23, 2, 16, 82, "CPU Access Control List"),
    window(23, 87, 16, 12),
    label(5, 35, "ID/Priority     :       /"),
    label(8, 35, "Name            :"),
    label(9, 35, "Full Name       :"),
    label(10, 35, "Password        :"),
    label(11, 35, "Repeat Password :"),
    label(13, 35, "Member of Group :"),
    label(15, 35, "Administrator   :"),
    label(16, 35, "Super User      :"),
    label(17, 35, "Power User      :"),
    label(18, 35, "SNMP User       :"),
    label(20, 35, "Auto Connect    :"),
    label(5, 86, "Group :"),
    label(6, 76, "LDAP User/Group :"),
    label(7, 76, "AD Synchronized :"),
    label(13, 76, "AD group locked :"),
    label(17, 61, "LDAP/AD Info"),
    label(25, 4, "Full access"),
    label(25, 34, "Video access"),
    label(25, 60, "No access"),
    end<OsdTextRow>()};

// The key is the type minus 2002: OSD_M_F1 + 8 is 2011, hence F9, with id 2009. None of the F-key
// rows has a target, so the handler's answer decides whether the page changes.
const OsdMenuRow osdMConfigUser[] = {
    OsdMenuRow{2001, OSD_M_F1, OSD_ENABLED, 1, 18, "ID", nullptr, keySortListID},
    OsdMenuRow{2002, OSD_M_F1 + 1, OSD_ENABLED, 1, 24, "Name", nullptr, keySortListName},
    OsdMenuRow{2003, OSD_M_F1 + 2, OSD_ENABLED, 1, 32, "Next", nullptr, keyFindNextItem},
    OsdMenuRow{2004, OSD_M_F1 + 3, OSD_ENABLED, 1, 40, "Previous", nullptr, keyFindPreviousItem},
    OsdMenuRow{2005, OSD_M_F1 + 4, OSD_ENABLED, 1, 52, "Refresh", nullptr, keyConfigUserRefresh},
    OsdMenuRow{2006, OSD_M_F1 + 5, OSD_ENABLED, 1, 63, "Find", nullptr, keyFindSetFocus},
    OsdMenuRow{2009, OSD_M_F1 + 8, OSD_ENABLED, 1, 86, "Contain", nullptr, keyFindCompare},
    escTo(&osdPConfig),
    end<OsdMenuRow>()};

// Sits below the "LDAP/AD Info" label on row 17. It is drawn on show and redraw only, so a change
// of the shown user reaches it through one of these events.
const OsdOutputRow osdOConfigUser[] = {
    OsdOutputRow{3001, OSD_O_REDRAW, 0, 0, 0, 18, 61, 3, 36, nullptr, outConfigUserADInfo},
    OsdOutputRow{}};

// At first only the user list, the buttons and the find field are usable; the data fields start
// disabled. Handlers change the states in the page's copy, so every new show starts from this
// table again. Each of the three CPU lists has room for CFG_CPU_MAX entries, so any one of them
// can hold them all. The type OSD_I_OKAY belongs to Edit, while the Okay button is a plain button.
const OsdInputRow osdIConfigUser[] = {
    userList(4001, OSD_ENABLED, 7, 4, 14, 24, CFG_USER_MAX, inConfigUserList),
    userText(4010, 5, 53, 6, inConfigUserID),
    userText(4011, 5, 60, 4, inConfigUserPrio),
    userText(4012, 8, 53, 17, inConfigUserName),
    userText(4013, 9, 53, 33, inConfigUserFullName),
    userSecret(4014, 10, 53, 17),
    userSecret(4015, 11, 53, 17),
    userList(4016, OSD_DISABLED, 13, 53, 1, 22, CFG_USER_MAX, inConfigUserGroup),
    userOption(4017, 13, 94, 0x40000, inConfigUserStatus),
    userOption(4021, 15, 53, 0x20, inConfigUserRights),
    userOption(4022, 16, 53, 0x80, inConfigUserRights),
    userOption(4023, 17, 53, 0x10, inConfigUserRights),
    userOption(4024, 18, 53, 0x200, inConfigUserRights),
    userOption(4025, 20, 53, 0x400, inConfigUserRights),
    userOption(4026, 5, 94, 0x10000, inConfigUserStatus),
    userOption(4027, 6, 94, 0x100, inConfigUserRights),
    userOption(4028, 7, 94, 0x20000, inConfigUserStatus),
    userList(4031, OSD_DISABLED, 26, 4, 12, 22, CFG_CPU_MAX, inConfigUserCpuFullList),
    userList(4032, OSD_DISABLED, 26, 34, 12, 22, CFG_CPU_MAX, inConfigUserCpuVideoList),
    userList(4033, OSD_DISABLED, 26, 60, 12, 22, CFG_CPU_MAX, inConfigUserCpuNoList),
    userButton(4101, OSD_I_BUTTON, 24, " New U. ", cmdConfigUserNew),
    userButton(4102, OSD_I_BUTTON, 25, " New G. ", cmdConfigUserNewGroup),
    userButton(4103, OSD_I_BUTTON, 27, " New LU ", cmdConfigUserLdapNew),
    userButton(4104, OSD_I_BUTTON, 28, " New LG ", cmdConfigUserLdapNewGroup),
    userButton(4105, OSD_I_OKAY, 30, "  Edit  ", cmdConfigUserEdit),
    userButton(4106, OSD_I_BUTTON, 32, " Delete ", cmdConfigUserDelete),
    userButton(4107, OSD_I_CANCEL, 35, " Cancel ", cmdConfigUserCancel),
    userButton(4108, OSD_I_BUTTON, 37, "  Okay  ", cmdConfigUserOkay),
    userFind(4201, 5, 4, 24),
    end<OsdInputRow>()};

}  // namespace

// Takes all four tables, in the order text, menu, output, input.
const OsdPage osdPConfigUser = {0, 5, osdTConfigUser, osdMConfigUser, osdOConfigUser, osdIConfigUser, 1, 1, nullptr};
