// The computer selection pages: Select CPU, and the two pages of the
// extended switch (the CON list, then the CPU tree acting on the CON picked).
#include "OSD_DATA.h"

#include "BUTTON.h"
#include "EDIT.h"
#include "LIST.h"
#include "OSD_ROWS.h"
#include "SELECT.h"
#include "TREE.h"

namespace {
using namespace osdrow;

// Computed at compile time, so treeSize and the other size functions have to stay constexpr. The
// two CPU pages use the tree size; the CON page uses the plain list size, so changing a page from
// list to tree means changing this argument along with the handler.
constexpr int32_t TREE_DATA = treeSize(SEL_TREE_ENTRIES);
constexpr int32_t CON_DATA = lstSize(SEL_CON_ENTRIES);
constexpr int32_t EXT_DATA = lstSize(SEL_EXT_ENTRIES);
// The 24 here must equal the width given in every find row below, because field takes size and
// width separately and does not compare them.
constexpr int32_t FIND_DATA = editTextSize(24);

// The item number is how one handler draws a whole column: outSelectCpuConData is entered in five
// rows and gets 1 to 5. Each row is one line high, and its state is enabled from the start.
constexpr OsdOutputRow data(int id, int item, int row, int column, int width, OsdOutputFn fn) {
    return OsdOutputRow{id, OSD_O_REDRAW, OSD_ENABLED, 0, item, row, column, 1, width, nullptr, fn};
}
// State and index are neighbouring ints, so swapping them compiles. The index is 0 except in the
// find rows, where it carries the record kind.
constexpr OsdInputRow field(int id, int state, int index, int row, int column, int height, int width, int32_t size,
                            OsdInputFn fn) {
    return input(id, OSD_I_FIELD, state, index, 0, row, column, height, width, size, nullptr, fn);
}
// All buttons of these pages stand in one column below each other, so just the row varies. The
// texts are padded to the fixed width of 17, for example " Video only      ".
constexpr OsdInputRow button(int id, int type, int row, const char* s, OsdInputFn fn) {
    // The empty braces zero every member first, so the ones not assigned below, such as index, bit
    // and the data size, are 0 instead of undefined. A button needs no data of its own.
    OsdInputRow r{};
    r.id = id;
    r.type = type;
    r.state = OSD_DISABLED;
    r.row = row;
    r.column = 4;
    r.height = 1;
    r.width = 17;
    r.label = s;
    r.handler = fn;
    return r;
}

// The labels of the data columns, shared by the three pages.
const OsdTextRow osdTSelectLabels[] = {
    label(5, 32, "CON device"), label(8, 32, "CON assigned"), label(10, 32, "CPU connected"),
    label(12, 32, "Status"),    label(15, 32, "EXT list"),    label(5, 66, "CPU device"),
    label(8, 66, "CPU assigned"), label(10, 66, "CON connected"), label(12, 66, "Status"),
    label(15, 66, "EXT list"),  end<OsdTextRow>()};

// ---------------------------------------------------------------------------
// Select CPU.
// ---------------------------------------------------------------------------
const OsdTextRow osdTSelectCpu[] = {
    include(osdTFrame),
    title("Switch"),
    window(3, 1, 23, 28, "CPU Devices"),
    window(3, 31, 23, 69, "CON/CPU Data"),
    window(27, 1, 11, 99, nullptr),
    include(osdTSelectLabels),
    help(28, 23, "Video only access with keyboard & mouse disabled"),
    help(30, 23, "Full access in standard mode with video sharing enabled"),
    help(32, 23, "Full access in private mode with video sharing disabled"),
    help(34, 23, "Disconnect your CON device ..."),
    help(36, 23, "Start the CPU scanner to scan your favorites"),
    help(29, 4, "<SPACE>"),
    help(31, 4, "<ENTER>"),
    help(33, 4, "<SHIFT>+<ENTER>"),
    help(35, 4, "<BACKSPACE>"),
    end<OsdTextRow>()};

// Next and Previous use the Entry handlers, as on the other tree page, while the CON list uses the
// Item ones. Here 2007 and 2008 are in use, so the entries follow one another without a gap, each
// placed at the previous position plus text length plus 4.
const OsdMenuRow osdMSelectCpu[] = {
    fkey(2001, 18, "ID", keySortListID),          fkey(2002, 24, "Name", keySortListName),
    fkey(2003, 32, "Next", keyFindNextEntry),     fkey(2004, 40, "Previous", keyFindPreviousEntry),
    fkey(2005, 52, "Refresh", keySelectCpuRefresh), fkey(2006, 63, "Find", keyFindSetFocus),
    fkey(2007, 71, "EXT", keySelectDevExtToggle), fkey(2008, 78, "Show", keySelectCpuToggle),
    fkey(2009, 86, "Contain", keyFindCompare),    escTo(&osdPMenu),
    end<OsdMenuRow>()};

// The data columns: the CON's at column 32, the CPU's at 66; the EXT lists
// of the extended switch pages are one column narrower.
#define SELECT_DATA(extWidth)                                                                                  \
    data(3001, 1, 6, 32, 24, outSelectCpuConData), data(3002, 2, 9, 32, 24, outSelectCpuConData),             \
        data(3003, 3, 11, 32, 24, outSelectCpuConData), data(3004, 4, 13, 32, 24, outSelectCpuConData),       \
        data(3005, 5, 16, 32, extWidth, outSelectCpuConData), data(3011, 1, 6, 66, 24, outSelectCpuCpuData),  \
        data(3012, 2, 9, 66, 24, outSelectCpuCpuData), data(3013, 3, 11, 66, 24, outSelectCpuCpuData),        \
        data(3014, 4, 13, 66, 24, outSelectCpuCpuData), data(3015, 5, 16, 66, extWidth, outSelectCpuCpuData), \
        end<OsdOutputRow>()

// A width of 33 from column 32 ends at 64 and leaves one blank cell before the CPU column at 66.
// The extender rows start at the same cells as the input lists 4010 and 4011, so width and
// position have to be changed in both tables.
const OsdOutputRow osdOSelectCpu[] = {SELECT_DATA(33)};

// The tree starts selected and the find field merely enabled, so keys go to the tree first, unlike
// on the configuration pages. The first four buttons match the keys named in the help texts; the
// scanner button has no key beside it. The two extender lists start disabled.
const OsdInputRow osdISelectCpu[] = {
    field(4001, OSD_SELECTED, 0, 7, 3, 18, 24, TREE_DATA, inSelectCpu),
    field(4010, OSD_DISABLED, 0, 16, 32, 8, 33, EXT_DATA, inSelectConExt),
    field(4011, OSD_DISABLED, 0, 16, 66, 8, 33, EXT_DATA, inSelectCpuExt),
    button(4101, OSD_I_BUTTON, 28, " Video only      ", cmdSelectCpuSpace),
    button(4102, OSD_I_BUTTON, 30, " Full access     ", cmdSelectCpuEnter),
    button(4103, OSD_I_BUTTON, 32, " Private access  ", cmdSelectCpuShiftEnter),
    button(4104, OSD_I_BUTTON, 34, " Disconnect      ", cmdSelectCpuBackspace),
    button(4105, OSD_I_BUTTON, 36, " CPU Scanner     ", cmdSelectCpuScanner),
    field(4201, OSD_ENABLED, LST_CPU, 5, 3, 1, 24, FIND_DATA, inSelectCpuFind),
    end<OsdInputRow>()};

// ---------------------------------------------------------------------------
// Extended switch: the CON list.
// ---------------------------------------------------------------------------
const OsdTextRow osdTSelectCon[] = {
    include(osdTFrame),
    title("Extended Switch"),
    window(3, 1, 23, 28, "CON Devices"),
    window(3, 31, 23, 69, "CON/CPU Data"),
    window(27, 1, 6, 99, nullptr),
    include(osdTSelectLabels),
    help(28, 23, "Select the CON device for extended switching"),
    help(30, 23, "Disconnect the CON device ..."),
    help(29, 4, "<ENTER>"),
    help(31, 4, "<BACKSPACE>"),
    end<OsdTextRow>()};

// Without EXT and Show the line is shorter, so it begins at 33 to let Contain stay at 86 as on the
// other pages. Row 2100 gives Enter a target page and no handler, leading on to the CPU tree. That
// page is defined further down, which works because just its address is needed. Escape runs
// scrPopMenu instead of naming a page.
const OsdMenuRow osdMSelectCon[] = {
    fkey(2001, 33, "ID", keySortListID),          fkey(2002, 39, "Name", keySortListName),
    fkey(2003, 47, "Next", keyFindNextItem),      fkey(2004, 55, "Previous", keyFindPreviousItem),
    fkey(2005, 67, "Refresh", keySelectConRefresh), fkey(2006, 78, "Find", keyFindSetFocus),
    fkey(2009, 86, "Contain", keyFindCompare),    escBy(scrPopMenu),
    OsdMenuRow{2100, OSD_M_ENTER, OSD_ENABLED, 0, 0, nullptr, &osdPSelectCpuEx, nullptr},
    end<OsdMenuRow>()};

// One cell narrower than on Select CPU. There are no extender input lists on this page, so these
// rows are display only.
const OsdOutputRow osdOSelectCon[] = {SELECT_DATA(32)};

// The Switch button has the type OSD_I_OKAY and its own command, cmdSelectConEnter, beside the
// Enter row of the menu; keep both in mind when changing how a CON is picked. Find uses the
// general inFindItem with LST_CON, as this is a flat list and not a tree.
const OsdInputRow osdISelectCon[] = {
    field(4001, OSD_SELECTED, 0, 7, 3, 18, 24, CON_DATA, inSelectCon),
    button(4101, OSD_I_OKAY, 28, " Switch          ", cmdSelectConEnter),
    button(4102, OSD_I_BUTTON, 30, " Disconnect      ", cmdSelectConBackspace),
    field(4201, OSD_ENABLED, LST_CON, 5, 3, 1, 24, FIND_DATA, inFindItem),
    end<OsdInputRow>()};

// ---------------------------------------------------------------------------
// Extended switch: the CPU tree of the CON picked.
// ---------------------------------------------------------------------------
const OsdTextRow osdTSelectCpuEx[] = {
    include(osdTFrame),
    title("Extended Switch"),
    window(3, 1, 23, 28, "CPU Devices"),
    window(3, 31, 23, 69, "CON/CPU Data"),
    window(27, 1, 10, 99, nullptr),
    include(osdTSelectLabels),
    help(28, 23, "Video only access with keyboard & mouse disabled"),
    help(30, 23, "Full access in standard mode with video sharing enabled"),
    help(32, 23, "Full access in private mode with video sharing disabled"),
    help(34, 23, "Disconnect the CON device ..."),
    help(29, 4, "<SPACE>"),
    help(31, 4, "<ENTER>"),
    help(33, 4, "<SHIFT>+<ENTER>"),
    help(35, 4, "<BACKSPACE>"),
    end<OsdTextRow>()};

// Escape goes back to the CON list rather than to the menu, so another CON can be picked; together
// with row 2100 there, the two pages point at each other. EXT is absent and the gap is closed:
// Find at 70 is followed by Show at 78.
const OsdMenuRow osdMSelectCpuEx[] = {
    fkey(2001, 25, "ID", keySortListID),          fkey(2002, 31, "Name", keySortListName),
    fkey(2003, 39, "Next", keyFindNextEntry),     fkey(2004, 47, "Previous", keyFindPreviousEntry),
    fkey(2005, 59, "Refresh", keySelectCpuRefresh), fkey(2006, 70, "Find", keyFindSetFocus),
    fkey(2008, 78, "Show", keySelectCpuToggle),   fkey(2009, 86, "Contain", keyFindCompare),
    escTo(&osdPSelectCon),                        end<OsdMenuRow>()};

const OsdOutputRow osdOSelectCpuEx[] = {SELECT_DATA(32)};

// The tree has its own handler, but the four buttons use the same commands as Select CPU. Nothing
// in the rows tells the commands which page they were pressed on, so a change to one of them
// affects both pages.
const OsdInputRow osdISelectCpuEx[] = {
    field(4001, OSD_SELECTED, 0, 7, 3, 18, 24, TREE_DATA, inSelectCpuEx),
    button(4101, OSD_I_BUTTON, 28, " Video only      ", cmdSelectCpuSpace),
    button(4102, OSD_I_BUTTON, 30, " Full access     ", cmdSelectCpuEnter),
    button(4103, OSD_I_BUTTON, 32, " Private access  ", cmdSelectCpuShiftEnter),
    button(4104, OSD_I_BUTTON, 34, " Disconnect      ", cmdSelectCpuBackspace),
    field(4201, OSD_ENABLED, LST_CPU, 5, 3, 1, 24, FIND_DATA, inSelectCpuFind),
    end<OsdInputRow>()};

#undef SELECT_DATA

}  // namespace

// The three pages share the data labels and the output handlers, and differ in menu, input table
// and extender width. Text, menu, output and input tables must be passed in this order.
const OsdPage osdPSelectCpu = {0, 1, osdTSelectCpu, osdMSelectCpu, osdOSelectCpu, osdISelectCpu, 1, 1, nullptr};
const OsdPage osdPSelectCon = {0, 3, osdTSelectCon, osdMSelectCon, osdOSelectCon, osdISelectCon, 1, 1, nullptr};
const OsdPage osdPSelectCpuEx = {0, 3, osdTSelectCpuEx, osdMSelectCpuEx, osdOSelectCpuEx, osdISelectCpuEx, 1, 1,
                                 nullptr};
