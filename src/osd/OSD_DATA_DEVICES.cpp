// The editors of extenders and computers. Their handlers are in
// EDITDEV.cpp; the console editor is in OSD_DATA_CON.cpp.
#include "BUTTON.h"
#include "CFG.h"
#include "EDITDEV.h"
#include "OSD_DATA.h"
#include "OSD_ROWS.h"

namespace {
using namespace osdrow;

// ---------------------------------------------------------------------------
// Row builders of these pages.
// ---------------------------------------------------------------------------
// The input row with the index last, zero on most rows.
constexpr OsdInputRow input(int id, int type, int state, int bit, int row, int column, int height, int width,
                            int32_t dataSize, const char* s, OsdInputFn fn, int index = 0) {
    // The index moves from last place to fourth, ahead of bit. Both travel as int, so swapping
    // them here would still compile and each row would hand its handler the wrong value. The call
    // is qualified because the local input hides the one from osdrow.
    return osdrow::input(id, type, state, index, bit, row, column, height, width, dataSize, s, fn);
}
// One-line text entry that starts disabled. The width serves twice, as the cells on screen and as
// the argument of edTextSize, so widening a field also adjusts its data size. The name field with
// width 17 gets edTextSize(17).
constexpr OsdInputRow field(int id, int row, int column, int width, OsdInputFn fn) {
    return input(id, OSD_I_FIELD, OSD_DISABLED, 0, row, column, 1, width, edTextSize(width), nullptr, fn);
}
// Three-cell switch for a single flag. Rows of one group share a handler and differ in bit, so the
// mask is what tells the handler which flag to work on. It is unsigned so that 0x80000000u can be
// passed as written.
constexpr OsdInputRow option(int id, int row, int column, uint32_t bit, OsdInputFn fn) {
    // The cast keeps the bit pattern but not the value: 0x80000000u reaches the row as a negative
    // int. Use it as a mask; comparing it with zero or shifting it right as a signed number gives
    // wrong results.
    return input(id, OSD_I_FIELD, OSD_DISABLED, static_cast<int>(bit), row, column, 1, 3, ED_OPTION_SIZE, nullptr, fn);
}
// A list folded into one screen row. The entries argument affects the data size alone, so the
// group chooser with CFG_CPU_MAX entries still takes up one line. Raise entries together with the
// number of choices.
constexpr OsdInputRow chooser(int id, int row, int column, int width, int entries, OsdInputFn fn) {
    return input(id, OSD_I_FIELD, OSD_DISABLED, 0, row, column, 1, width, lstSize(entries), nullptr, fn);
}
// Sized by entries like chooser, but with several rows visible. The height is independent of the
// entries: the extender list shows 17 rows while its data is sized for CFG_EXT_MAX. The state
// comes last so that a list starts disabled unless the row says otherwise.
constexpr OsdInputRow list(int id, int row, int column, int height, int width, int entries, OsdInputFn fn,
                           int state = OSD_DISABLED) {
    return input(id, OSD_I_FIELD, state, 0, row, column, height, width, lstSize(entries), nullptr, fn);
}
// Buttons carry no data, hence the size 0. Their texts are padded with blanks to exactly the given
// width, as in the eight characters of "  Edit  "; change text and width together.
constexpr OsdInputRow button(int id, int type, int row, int column, int width, const char* s, OsdInputFn fn,
                             int state = OSD_DISABLED) {
    return input(id, type, state, 0, row, column, 1, width, 0, s, fn);
}
// The record kind rides in the index slot, which lets inFindItem serve both pages. The row starts
// selected, so it holds the focus when the page opens, and its width matches that of the device
// list two rows below: 28 for extenders, 24 for computers.
constexpr OsdInputRow find(int width, int kind) {
    return input(4201, OSD_I_FIELD, OSD_SELECTED, 0, 5, 4, 1, width, edTextSize(width), nullptr, inFindItem, kind);
}

// ---------------------------------------------------------------------------
// Extenders.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfigExt[] = {
    include(osdTFrame),
    title("Configuration"),
    window(3, 2, 22, 32, "EXT Units"),
    window(3, 37, 22, 62, "EXT Data"),
    window(26, 2, 13, 82, "EXT Type"),
    window(26, 87, 13, 12),
    label(5, 39, "ID    :"),
    label(6, 39, "Name  :"),
    label(8, 39, "Fixed :       Port 1/2 :      /"),
    label(5, 71, "CPU/CON assigned"),
    label(8, 78, "Universal :"),
    label(10, 39, "General OSD Data"),
    label(11, 39, "Horizontal mouse speed   [1/x]:"),
    label(12, 39, "Vertical mouse speed     [1/x]:"),
    label(13, 39, "Double click time         [ms]:"),
    label(14, 39, "Keyboard layout               :"),
    label(15, 39, "Video mode                    :"),
    label(17, 39, "Extender OSD Data"),
    label(18, 39, "Enable CPU selection          :"),
    label(19, 39, "Enable connection info        :"),
    label(20, 39, "Update connection info        :"),
    label(21, 39, "Display time             [sec]:"),
    label(22, 39, "Horizontal position           :"),
    label(23, 39, "Vertical position             :"),
    label(28, 4, "Input Signals              C#1   C#2"),
    label(30, 4, "DVI/VGA-CPU (video ..)"),
    label(31, 4, "HID-CON (keyb., mouse..)  "),
    label(32, 4, "Audio (analog, digital)"),
    label(33, 4, "RS232 (serial ..)"),
    label(34, 4, "USB-CON (embedded)"),
    label(35, 4, "USB-CON (standalone)"),
    label(36, 4, "Universal-CON"),
    label(37, 4, "Cascade-CON"),
    label(28, 45, "Output Signals             C#1   C#2"),
    label(30, 45, "DVI/VGA-CON (video ..)"),
    label(31, 45, "HID-CPU (keyb., mouse..)  "),
    label(32, 45, "Audio (analog, digital)"),
    label(33, 45, "RS232 (serial ..)"),
    label(34, 45, "USB-CPU (embedded)"),
    label(35, 45, "USB-CPU (standalone)"),
    label(36, 45, "Universal-CPU"),
    label(37, 45, "Cascade-CPU"),
    end<OsdTextRow>()};

// Each second argument is the previous one plus the length of the previous text plus 4: ID at 18
// puts Name at 24, and Name puts Next at 32. The jump from 63 to 86 leaves room for 2007 and 2008,
// which have no entry here.
const OsdMenuRow osdMConfigExt[] = {
    fkey(2001, 18, "ID", keySortListID),          fkey(2002, 24, "Name", keySortListName),
    fkey(2003, 32, "Next", keyFindNextItem),      fkey(2004, 40, "Previous", keyFindPreviousItem),
    fkey(2005, 52, "Refresh", keyConfigExtRefresh), fkey(2006, 63, "Find", keyFindSetFocus),
    fkey(2009, 86, "Compare", keyFindCompare),    escTo(&osdPConfig),
    end<OsdMenuRow>()};

// Display only, placed directly under the label "CPU/CON assigned"; no input row covers this spot.
// The value-initialised row closes the table and has to stay last.
const OsdOutputRow osdOConfigExt[] = {
    OsdOutputRow{3001, OSD_O_REDRAW, OSD_ENABLED, 0, 0, 6, 71, 1, 26, nullptr, outConfigExtCpuCon},
    OsdOutputRow{}};

// The 32 type rows: input bits at columns 31 and 37, output bits at 72 and
// 78, channel 1 then channel 2 of each screen row.
constexpr OsdInputRow typeRow(int id) {
    // The id alone decides the side: 4031 to 4046 are inputs, 4051 to 4066 outputs. Renumbering
    // the rows means changing both bases here as well.
    bool out = id >= 4051;
    int k = id - (out ? 4051 : 4031);
    int line = k / 2, channel = k % 2;
    // One 32-bit mask in four bytes: input channel 1, input channel 2, output channel 1, output
    // channel 2, from the lowest up. Id 4036 gives 4 << 8 = 0x400. The last id, 4066, reaches
    // 0x80000000, which is why the shift starts from an unsigned 1.
    uint32_t bit = (1u << line) << (channel * 8) << (out ? 16 : 0);
    int column = out ? (channel != 0 ? 78 : 72) : (channel != 0 ? 37 : 31);
    return option(id, 30 + line, column, bit, inConfigExtType);
}

// Writes out sixteen consecutive rows, since an array initialiser cannot loop. The base must be
// 4031 or 4051, because typeRow measures from those two ids.
#define ED_TYPE_ROWS(base)                                                                                        \
    typeRow(base), typeRow(base + 1), typeRow(base + 2), typeRow(base + 3), typeRow(base + 4), typeRow(base + 5), \
        typeRow(base + 6), typeRow(base + 7), typeRow(base + 8), typeRow(base + 9), typeRow(base + 10),           \
        typeRow(base + 11), typeRow(base + 12), typeRow(base + 13), typeRow(base + 14), typeRow(base + 15)

// A bit has meaning only together with its handler: 0x10000 is the fixed port flag in row 4013 and
// also the mask of type row 4051. The OSD switches are listed by screen row, so 4073 comes before
// 4071. Edit has the type OSD_I_OKAY, while the button labelled Okay is an ordinary OSD_I_BUTTON.
const OsdInputRow osdIConfigExt[] = {
    list(4001, 7, 4, 17, 28, CFG_EXT_MAX, inConfigExtList, OSD_ENABLED),
    field(4011, 5, 47, 10, inConfigExtID),
    field(4012, 6, 47, 17, inConfigExtName),
    option(4013, 8, 47, 0x10000, inConfigExtFixPort),
    field(4014, 8, 64, 5, inConfigExtPort),
    field(4015, 8, 70, 5, inConfigExtSPort),
    option(4016, 8, 90, 0x20000, inConfigExtUniPort),
    field(4021, 11, 71, 3, inConfigExtHSpeed),
    field(4022, 12, 71, 3, inConfigExtVSpeed),
    field(4023, 13, 71, 4, inConfigExtCSpeed),
    chooser(4024, 14, 71, 16, 9, inConfigExtCountry),
    chooser(4025, 15, 71, 16, 9, inConfigExtVideo),
    option(4073, 18, 71, 0x2, inConfigExtOsdStatus),
    option(4071, 19, 71, 0x80000000u, inConfigExtOsdStatus),
    option(4072, 20, 71, 0x1, inConfigExtOsdStatus),
    field(4074, 21, 71, 4, inConfigExtOsdTimeout),
    field(4075, 22, 71, 4, inConfigExtOsdCol),
    field(4076, 23, 71, 4, inConfigExtOsdRow),
    ED_TYPE_ROWS(4031),
    ED_TYPE_ROWS(4051),
    button(4101, OSD_I_BUTTON, 27, 89, 8, "  New   ", cmdConfigExtNew),
    button(4102, OSD_I_OKAY, 29, 89, 8, "  Edit  ", cmdConfigExtEdit),
    button(4103, OSD_I_BUTTON, 31, 89, 8, " Delete ", cmdConfigExtDelete),
    button(4104, OSD_I_CANCEL, 35, 89, 8, " Cancel ", cmdConfigExtCancel),
    button(4105, OSD_I_BUTTON, 37, 89, 8, "  Okay  ", cmdConfigExtOkay),
    find(28, LST_EXT),
    end<OsdInputRow>()};

#undef ED_TYPE_ROWS

// ---------------------------------------------------------------------------
// Computers.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfigCpu[] = {
    include(osdTFrame),
    title("Configuration"),
    window(3, 2, 26, 28, "CPU Devices"),
    window(3, 33, 26, 66, "CPU Data"),
    window(30, 2, 5, 97),
    label(5, 34, "ID              :"),
    label(7, 34, "Name            :"),
    label(9, 34, "Member of Group :"),
    label(10, 34, "Member of Switch:"),
    label(11, 34, "Remote CPU      :"),
    label(12, 34, "CPU assigned    :"),
    label(14, 34, "Allow Private   :"),
    label(15, 34, "Force Private   :"),
    label(16, 34, "FIX Color       :"),
    label(17, 34, "Reference       :"),
    label(14, 67, "2 Step Access    :"),
    label(15, 67, "Exclusive Access :"),
    label(17, 67, "CPU Colors    :       on"),
    label(5, 86, "Group :"),
    label(6, 85, "Switch :"),
    label(7, 78, "Remote Access :"),
    label(8, 77, "Virtual Device :"),
    label(19, 34, "EXT available"),
    label(19, 67, "EXT assigned"),
    end<OsdTextRow>()};

// Same ids, places and handlers as on the extender page except for Refresh, which must rebuild
// this page's own data and so has its own handler.
const OsdMenuRow osdMConfigCpu[] = {
    fkey(2001, 18, "ID", keySortListID),          fkey(2002, 24, "Name", keySortListName),
    fkey(2003, 32, "Next", keyFindNextItem),      fkey(2004, 40, "Previous", keyFindPreviousItem),
    fkey(2005, 52, "Refresh", keyConfigCpuRefresh), fkey(2006, 63, "Find", keyFindSetFocus),
    fkey(2009, 86, "Compare", keyFindCompare),    escTo(&osdPConfig),
    end<OsdMenuRow>()};

const OsdOutputRow osdOConfigCpu[] = {
    OsdOutputRow{3001, OSD_O_REDRAW, OSD_ENABLED, 0, 0, 12, 52, 1, 22, nullptr, outConfigCpuRCpu},
    OsdOutputRow{}};

// The flags handled by inConfigCpuStatus each use a different mask, so a new one needs a free bit.
// The two colour rows use the bit slot as a plain number, 0 and 1, and call input directly because
// chooser fixes that slot at 0. The free extender list is sized for CFG_EXT_MAX entries, the
// assigned list for 8, which its eight rows show without scrolling.
const OsdInputRow osdIConfigCpu[] = {
    list(4001, 7, 4, 21, 24, CFG_CPU_MAX, inConfigCpuList, OSD_ENABLED),
    field(4011, 5, 52, 6, inConfigCpuID),
    field(4012, 7, 52, 17, inConfigCpuName),
    chooser(4013, 9, 52, 22, CFG_CPU_MAX, inConfigCpuGroup),
    chooser(4014, 10, 52, 22, CFG_CPU_MAX, inConfigCpuSwitch),
    chooser(4015, 10, 76, 6, 8, inConfigCpuSwitchPort),
    chooser(4016, 11, 52, 22, CFG_CPU_MAX, inConfigCpuRemote),
    chooser(4017, 11, 76, 16, CFG_REM_MAX + 1, inConfigCpuRemoteCfg),
    option(4021, 14, 52, 0x20000, inConfigCpuStatus),
    option(4022, 15, 52, 0x40000, inConfigCpuStatus),
    chooser(4023, 16, 52, 3, 8, inConfigCpuFixColor),
    option(4024, 17, 52, 0x8000, inConfigCpuStatus),
    option(4025, 14, 86, 0x400000, inConfigCpuStatus),
    option(4026, 15, 86, 0x1000000, inConfigCpuStatus),
    option(4031, 5, 94, 0x100000, inConfigCpuStatus),
    option(4032, 6, 94, 0x200000, inConfigCpuStatus),
    option(4033, 7, 94, 0x800000, inConfigCpuStatus),
    option(4034, 8, 94, 0x10000, inConfigCpuStatus),
    input(4041, OSD_I_FIELD, OSD_DISABLED, 0, 17, 83, 1, 6, lstSize(17), nullptr, inConfigCpuCpuColor),
    input(4042, OSD_I_FIELD, OSD_DISABLED, 1, 17, 91, 1, 6, lstSize(17), nullptr, inConfigCpuCpuColor),
    list(4051, 20, 34, 8, 31, CFG_EXT_MAX, inConfigCpuExtFreeList),
    list(4052, 20, 67, 8, 31, 8, inConfigCpuExtUsedList),
    button(4101, OSD_I_BUTTON, 31, 4, 8, " New R. ", cmdConfigCpuReal),
    button(4102, OSD_I_BUTTON, 31, 14, 8, " New V. ", cmdConfigCpuVirtual),
    button(4103, OSD_I_BUTTON, 31, 24, 8, " New G. ", cmdConfigCpuGroup),
    button(4104, OSD_I_BUTTON, 31, 34, 8, " New S. ", cmdConfigCpuSwitch),
    button(4105, OSD_I_BUTTON, 31, 44, 9, " New SP. ", cmdConfigCpuSwitchPort),
    button(4106, OSD_I_BUTTON, 31, 55, 9, " New IPC ", cmdConfigCpuRemote),
    button(4107, OSD_I_BUTTON, 31, 66, 9, " New SES ", cmdConfigCpuRemoteCfg),
    button(4111, OSD_I_OKAY, 33, 4, 8, "  Edit  ", cmdConfigCpuEdit),
    button(4112, OSD_I_BUTTON, 33, 14, 8, " Delete ", cmdConfigCpuDelete),
    button(4113, OSD_I_CANCEL, 33, 79, 8, " Cancel ", cmdConfigCpuCancel),
    button(4114, OSD_I_BUTTON, 33, 89, 8, "  Okay  ", cmdConfigCpuOkay),
    find(24, LST_CPU),
    end<OsdInputRow>()};

}  // namespace

// A page ties its tables together in the order text, menu, output, input. The tables are private
// to this file, so the page is the way in from outside. Being const, it needs an extern
// declaration ahead of it to be linked from other files.
const OsdPage osdPConfigExt = {0, 5, osdTConfigExt, osdMConfigExt, osdOConfigExt, osdIConfigExt, 1, 1, nullptr};
const OsdPage osdPConfigCpu = {0, 5, osdTConfigCpu, osdMConfigCpu, osdOConfigCpu, osdIConfigCpu, 1, 1, nullptr};
