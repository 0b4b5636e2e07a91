// The editors of remote access records and of the function-key macros of
// consoles and users. Their handlers are in EDITREM.cpp and EDITKEYS.cpp.
#include "OSD_DATA.h"

#include "BUTTON.h"
#include "EDIT.h"
#include "EDITREM.h"
#include "LIST.h"
#include "OSD_ROWS.h"

namespace {
using namespace osdrow;

constexpr OsdTextRow label(int row, int column, const char* s) {
    return text(OSD_T_LABEL, row, column, OSD_ALIGN_LEFT, 0, s);
}
constexpr OsdTextRow window(int row, int column, int height, int width, const char* title = nullptr) {
    return text(OSD_T_WINDOW, row, column, height, width, title);
}
constexpr OsdMenuRow fkey(int id, const char* s, OsdMenuFn fn) {
    return OsdMenuRow{id, OSD_M_F1 + (id - 2001), OSD_ENABLED, 40, 2 + (id - 2001) * 11, s, nullptr, fn};
}
constexpr OsdInputRow input(int id, int type, int state, int index, int bit, int row, int column, int height,
                            int width, int32_t dataSize, const char* s, OsdInputFn fn) {
    OsdInputRow r{};
    r.id = id;
    r.type = type;
    r.state = state;
    r.index = index;
    r.bit = bit;
    r.row = row;
    r.column = column;
    r.height = height;
    r.width = width;
    r.dataSize = dataSize;
    r.label = s;
    r.handler = fn;
    return r;
}
constexpr OsdInputRow field(int id, int row, int column, int width, OsdInputFn fn, int bit = 0) {
    return input(id, OSD_I_FIELD, OSD_DISABLED, 0, bit, row, column, 1, width, editTextSize(width), nullptr, fn);
}
constexpr OsdInputRow secret(int id, int row, int column, int width, OsdInputFn fn) {
    return input(id, OSD_I_FIELD, OSD_DISABLED, 0, 0, row, column, 1, width, editSecretSize(width), nullptr, fn);
}
constexpr OsdInputRow option(int id, int row, int column, int bit, OsdInputFn fn) {
    return input(id, OSD_I_FIELD, OSD_DISABLED, 0, bit, row, column, 1, 3, REM_OPTION_SIZE, nullptr, fn);
}
constexpr OsdInputRow button(int id, int type, int state, int row, int column, int width, const char* s,
                             OsdInputFn fn) {
    return input(id, type, state, 0, 0, row, column, 1, width, 0, s, fn);
}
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

const OsdOutputRow osdOConfigRem[] = {
    {3001, OSD_O_REDRAW, 0, 0, 0, 5, 59, 1, 4, nullptr, outConfigRemType},
    OsdOutputRow{},
};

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
// Macro keys.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfigConKeys[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigConKeys[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigUserKeys[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigUserKeys[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

}  // namespace

const OsdPage osdPConfigRem = {0, 5, osdTConfigRem, osdMConfigRem, osdOConfigRem, osdIConfigRem, 1, 1, nullptr};
const OsdPage osdPConfigConKeys = {0, 5, osdTConfigConKeys, osdMConfigConKeys, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigUserKeys = {0, 5, osdTConfigUserKeys, osdMConfigUserKeys, nullptr, nullptr, 1, 1, nullptr};
