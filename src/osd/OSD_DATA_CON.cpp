// The CON editor page. Its handlers are in EDITCON.cpp, the access lists in
// ACCESS.cpp.
#include "ACCESS.h"
#include "BUTTON.h"
#include "EDITCON.h"
#include "LIST.h"
#include "OSD_DATA.h"
#include "OSD_ROWS.h"

namespace {
using namespace osdrow;


// A text field of the editor. It starts disabled, and its state size is derived from the visible
// width, so a wider field gets a larger state by itself.
constexpr OsdInputRow field(int id, int row, int column, int width, OsdInputFn fn) {
    return input(id, OSD_I_FIELD, OSD_DISABLED, 0, 0, row, column, 1, width, editTextSize(width), nullptr, fn);
}
// All option rows share inConfigConStatus and differ in the bit mask passed as item, so each row
// needs a mask of its own.
constexpr OsdInputRow option(int id, int row, int column, int bit) {
    return input(id, OSD_I_FIELD, OSD_DISABLED, 0, bit, row, column, 1, 3,
                 static_cast<int32_t>(sizeof(OsdOptionState)), nullptr, inConfigConStatus);
}
// Here bit is no mask but a plain selector: the two CPU colour rows pass 0 and 1 to one handler.
// The state size follows from the number of entries.
constexpr OsdInputRow chooser(int id, int row, int column, int width, int entries, int bit, OsdInputFn fn) {
    return input(id, OSD_I_FIELD, OSD_DISABLED, 0, bit, row, column, 1, width, lstSize(entries), nullptr, fn);
}
// The state is a parameter because the device list is usable from the start while the others begin
// disabled. Lines is the visible height, entries the capacity.
constexpr OsdInputRow list(int id, int state, int row, int column, int lines, int width, int entries,
                           OsdInputFn fn) {
    return input(id, OSD_I_FIELD, state, 0, 0, row, column, lines, width, lstSize(entries), nullptr, fn);
}
// Buttons share column 89 and start disabled, New and Edit included.
constexpr OsdInputRow button(int id, int type, int row, const char* s, OsdInputFn fn) {
    return input(id, type, OSD_DISABLED, 0, 0, row, 89, 1, 8, 0, s, fn);
}

// The first label starts at column 34 and puts its slash at column 57, between the ID field (51 to
// 56) and the priority field at 58. "on" fills columns 57 and 58 between the colour choosers in
// the same way, so keep the blanks.
const OsdTextRow osdTConfigCon[] = {
    include(osdTFrame),
    title("Configuration"),
    window(3, 2, 21, 28, "CON Devices"),
    window(3, 33, 21, 66, "CON Data"),
    window(25, 2, 14, 82, "CPU Access Control List"),
    window(25, 87, 14, 12),
    label(5, 34, "ID/Priority    :       /"),
    label(6, 34, "Name           :"),
    label(7, 34, "Show Macro List:"),
    label(8, 34, "Allow User ACL :"),
    label(9, 34, "Force Login    :"),
    label(10, 34, "LOS Frame      :"),
    label(11, 34, "Disable OSD    :"),
    label(12, 34, "CPU Colors     :       on"),
    label(5, 77, "Virtual Device :"),
    label(6, 77, "Allow CPU Scan :"),
    label(7, 77, "Force CPU Scan :"),
    label(8, 77, "Scan Time [sec]:"),
    label(9, 77, "Port Mode      :"),
    label(10, 77, "Redundancy Off :"),
    label(11, 77, "Reference      :"),
    label(12, 77, "Fix Color      :"),
    label(14, 34, "EXT available"),
    label(14, 67, "EXT assigned"),
    label(27, 4, "Full access"),
    label(27, 34, "Video access"),
    label(27, 60, "No access"),
    end<OsdTextRow>(),
};

// The first six keys sit 15 columns further left than on the assignment list pages.
const OsdMenuRow osdMConfigCon[] = {
    fkey(2001, 18, "ID", keySortListID),
    fkey(2002, 24, "Name", keySortListName),
    fkey(2003, 32, "Next", keyFindNextItem),
    fkey(2004, 40, "Previous", keyFindPreviousItem),
    fkey(2005, 52, "Refresh", keyConfigConRefresh),
    fkey(2006, 63, "Find", keyFindSetFocus),
    fkey(2009, 86, "Contain", keyFindCompare),
    escTo(&osdPConfig),
    end<OsdMenuRow>(),
};

// Rows run down the left column, then the right, so ids are not ascending: 4024 follows 4011. At
// the start only the device list and the search field, which has the focus, are not disabled. The
// assigned EXT list shows 8 lines for 8 entries and so fits without scrolling.
const OsdInputRow osdIConfigCon[] = {
    list(4001, OSD_ENABLED, 7, 4, 16, 24, 1024, inConfigConList),
    field(4011, 5, 51, 6, inConfigConID),
    field(4024, 5, 58, 4, inConfigConPrio),
    field(4012, 6, 51, 17, inConfigConName),
    option(4013, 7, 51, 0x4000000),
    option(4014, 8, 51, 0x20000),
    option(4015, 9, 51, 0x40000),
    option(4016, 10, 51, 0x80000),
    option(4017, 11, 51, 0x8000000),
    chooser(4026, 12, 51, 6, 17, 0, inConfigConCpuColor),
    chooser(4027, 12, 59, 6, 17, 1, inConfigConCpuColor),
    option(4025, 5, 94, 0x10000),
    option(4018, 6, 94, 0x100000),
    option(4019, 7, 94, 0x200000),
    field(4020, 8, 94, 3, inConfigConScanTime),
    option(4021, 9, 94, 0x1000000),
    option(4022, 10, 94, 0x2000000),
    option(4023, 11, 94, 0x8000),
    chooser(4028, 12, 94, 3, 8, 0, inConfigConFixColor),
    list(4031, OSD_DISABLED, 15, 34, 8, 31, 2048, inConfigConExtFreeList),
    list(4032, OSD_DISABLED, 15, 67, 8, 31, 8, inConfigConExtUsedList),
    list(4041, OSD_DISABLED, 28, 4, 10, 22, 512, inConfigConCpuFullList),
    list(4042, OSD_DISABLED, 28, 34, 10, 22, 512, inConfigConCpuVideoList),
    list(4043, OSD_DISABLED, 28, 60, 10, 22, 512, inConfigConCpuNoList),
    button(4101, OSD_I_BUTTON, 26, " New R. ", cmdConfigConReal),
    button(4102, OSD_I_BUTTON, 28, " New V. ", cmdConfigConVirtual),
    button(4103, OSD_I_OKAY, 30, "  Edit  ", cmdConfigConEdit),
    button(4104, OSD_I_BUTTON, 32, " Delete ", cmdConfigConDelete),
    button(4105, OSD_I_CANCEL, 35, " Cancel ", cmdConfigConCancel),
    button(4106, OSD_I_BUTTON, 37, "  Okay  ", cmdConfigConOkay),
    input(4201, OSD_I_FIELD, OSD_SELECTED, LST_CON, 0, 5, 4, 1, 24, editTextSize(24), nullptr, inFindItem),
    end<OsdInputRow>(),
};

}  // namespace

// The extern declaration in OSD_DATA.h gives this const object external linkage. The null pointer
// is the output table: this page has only text, menu and input rows.
const OsdPage osdPConfigCon = {0, 5, osdTConfigCon, osdMConfigCon, nullptr, osdIConfigCon, 1, 1, nullptr};
