// EDITUSER: the field handlers, lists and buttons of the user editor. The
// page browses the user records of cfgEdit, creates local and directory
// users and groups, edits and deletes them. Okay sends the live record of
// cfgData with only the rows the user changed (and the access-list moves
// made) applied, as one '( N' frame.
#pragma once

#include <cstdint>

#include "EDIT.h"
#include "LIST.h"
#include "PAGE.h"

// Data blocks of the rows.
constexpr int32_t USER_TEXT_SIZE(int width) { return editTextSize(width); }
constexpr int32_t USER_SECRET_SIZE(int width) { return editSecretSize(width); }
constexpr int32_t USER_OPTION_SIZE = static_cast<int32_t>(sizeof(OsdOptionState));
constexpr int32_t USER_LIST_SIZE(int entries) { return lstSize(entries); }

using UserFn = int(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);

// Lists, fields and choosers.
UserFn inConfigUserList, inConfigUserID, inConfigUserPrio, inConfigUserName, inConfigUserFullName,
    inConfigUserPassword, inConfigUserGroup, inConfigUserStatus, inConfigUserRights;
// Buttons.
UserFn cmdConfigUserNew, cmdConfigUserNewGroup, cmdConfigUserLdapNew, cmdConfigUserLdapNewGroup, cmdConfigUserEdit,
    cmdConfigUserDelete, cmdConfigUserCancel, cmdConfigUserOkay;

// The directory name of the shown record on up to three lines.
int outConfigUserADInfo(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
