// The assignment pages of the switching group: the macro list, the CON and
// user favourites, the virtual CPU and CON devices and the multi-screen
// control. Their handlers are in ASSIGN.cpp.
#include "ASSIGN.h"
#include "BUTTON.h"
#include "LIST.h"
#include "OSD_DATA.h"
#include "OSD_ROWS.h"
#include "SELECT.h"
#include "SETTINGS.h"

namespace {
using namespace osdrow;

// Fixes the shape of a push button: one line, eight cells, size 0, index and item 0. Captions in
// the tables below are therefore padded to exactly eight characters, as in "  Okay  "; a longer
// one would not match the width given here.
constexpr OsdInputRow button(int id, int type, int state, int row, int column, const char* s, OsdInputFn fn) {
    return input(id, type, state, 0, 0, row, column, 1, 8, 0, s, fn);
}
// The search field sits at row 5, column 4, above the left list that starts at row 7. The index
// tells the shared handler inFindItem which kind of list to search, so it has to match the list of
// the page that uses it.
constexpr OsdInputRow find(int index) {
    return input(LST_ROW_FIND, OSD_I_FIELD, OSD_ENABLED, index, 0, 5, 4, 1, 24, setTextSize(24), nullptr, inFindItem);
}
// Fills OsdOutputRow by position, so a change in the order of its members must be repeated here.
// The index and item reach the row unchanged and let one draw function serve several rows.
constexpr OsdOutputRow output(int id, int type, int index, int item, int row, int column, int height, int width,
                              OsdOutputFn fn) {
    return OsdOutputRow{id, type, 1, index, item, row, column, height, width, nullptr, fn};
}

// ---------------------------------------------------------------------------
// Macro list.
// ---------------------------------------------------------------------------
const OsdTextRow osdTFKeyList[] = {include(osdTFrame), title("Macro List"), window(3, 1, 35, 99, "Key    Macro"),
                                   end<OsdTextRow>()};

// The page descriptor carries a pointer to each table but no row count, so the end row is what
// stops a walk through the table. Keep it last.
const OsdMenuRow osdMFKeyList[] = {escTo(&osdPMenu), end<OsdMenuRow>()};

// The list covers rows 5 to 36 and columns 2 to 98, which is just inside the window of rows 3 to
// 37 and columns 1 to 99. Resize both together.
const OsdInputRow osdIFKeyList[] = {
    input(4001, OSD_I_FIELD, OSD_SELECTED, 0, 0, 5, 2, 32, 97, ASSIGN_FKEY_LIST_SIZE, nullptr, inFKeyList),
    end<OsdInputRow>()};

// ---------------------------------------------------------------------------
// Favourites.
// ---------------------------------------------------------------------------
#define FAV_TEXT(NAME, TITLE, OWNER, LIST)                                                                  \
    const OsdTextRow NAME[] = {include(osdTFrame),                                                         \
                               title(TITLE),                                                               \
                               window(3, 2, 23, 28, "CPU Devices"),                                        \
                               window(3, 33, 23, 66, "Favorites/CPU Data"),                                \
                               window(28, 77, 3, 22),                                                      \
                               label(5, 34, OWNER),                                                        \
                               label(8, 34, LIST),                                                         \
                               label(5, 65, "CPU device"),                                                 \
                               label(8, 65, "CPU assigned"),                                               \
                               label(10, 65, "CON connected"),                                             \
                               label(12, 65, "Status"),                                                    \
                               label(15, 65, "EXT list"),                                                  \
                               end<OsdTextRow>()}

// Both favourites pages share one layout and differ only in the title and the two captions on the
// left. A label moved in FAV_TEXT moves on both pages, and the rows of FAV_OUT have to follow it.
FAV_TEXT(osdTAssignConFCpu, "CON Favorites", "CON Device", "CON Favorites");
FAV_TEXT(osdTAssignUserFCpu, "User Favorites", "User", "User Favorites");

// The key row shared by the four list pages. REFRESH is a handler, while ESC is a complete menu
// row, so a page can leave either to a fixed page or through a function.
#define LIST_MENU(NAME, REFRESH, ESC)                                                                       \
    const OsdMenuRow NAME[] = {fkey(2001, 33, "ID", keySortListID),                                        \
                               fkey(2002, 39, "Name", keySortListName),                                    \
                               fkey(2003, 47, "Next", keyFindNextItem),                                    \
                               fkey(2004, 55, "Previous", keyFindPreviousItem),                            \
                               fkey(2005, 67, "Refresh", REFRESH),                                         \
                               fkey(2006, 78, "Find", keyFindSetFocus),                                    \
                               fkey(2009, 86, "Contain", keyFindCompare),                                  \
                               ESC,                                                                        \
                               end<OsdMenuRow>()}

// The favourites pages draw their CPU data with the Select CPU outputs and use that page's refresh
// key too. ESC leads to a fixed page here.
LIST_MENU(osdMAssignConFCpu, keySelectCpuRefresh, escTo(&osdPAssign));
LIST_MENU(osdMAssignUserFCpu, keySelectCpuRefresh, escTo(&osdPAssign));
// ESC goes through scrPopAssign here, so the page to return to is decided when the key is pressed
// and not by this table.
LIST_MENU(osdMAssignVCpu, keyConfigCpuRefresh, escBy(scrPopAssign));
LIST_MENU(osdMAssignVCon, keyConfigConRefresh, escBy(scrPopAssign));

// The CON or user output, and the CPU data of the selected CPU (drawn by
// the Select CPU page's data outputs).
#define FAV_OUT(NAME, OWNER_FN, OWNER_ITEM, LAST_WIDTH)                                                     \
    const OsdOutputRow NAME[] = {output(3001, OSD_O_REDRAW, 0, OWNER_ITEM, 6, 35, 1, 24, OWNER_FN),        \
                                 output(3011, OSD_O_REDRAW, 0, 1, 6, 66, 1, 24, outSelectCpuCpuData),          \
                                 output(3012, OSD_O_REDRAW, 0, 2, 9, 66, 1, 24, outSelectCpuCpuData),          \
                                 output(3013, OSD_O_REDRAW, 0, 3, 11, 66, 1, 24, outSelectCpuCpuData),         \
                                 output(3014, OSD_O_REDRAW, 0, 4, 13, 66, 1, 24, outSelectCpuCpuData),         \
                                 output(3015, OSD_O_REDRAW, 0, 5, 16, 66, 1, LAST_WIDTH, outSelectCpuCpuData), \
                                 end<OsdOutputRow>()}

// Each output stands one line below its label, such as "CPU device" at row 5 and its value at row
// 6. Items 1 to 5 choose the value that outSelectCpuCpuData draws. The last row starts at column
// 66 and is 32 cells wide, so it ends at column 97, next to the window edge at 98.
FAV_OUT(osdOAssignConFCpu, outSelectCpuConData, 1, 32);
FAV_OUT(osdOAssignUserFCpu, outUserName, 0, 30);

// The left list 4001 has the focus at the start and takes the page's free handler; 4002 holds the
// favourites and has the same size constant as the macro list. The two sizes are separate, so a
// change to one list state must not be carried over to the other.
#define FAV_IN(NAME, FREE, USED, CANCEL, OKAY)                                                              \
    const OsdInputRow NAME[] = {                                                                           \
        input(4001, OSD_I_FIELD, OSD_SELECTED, 0, 0, 7, 4, 18, 24, ASSIGN_CPU_LIST_SIZE, nullptr, FREE),   \
        input(4002, OSD_I_FIELD, OSD_ENABLED, 0, 0, 9, 34, 16, 27, ASSIGN_FKEY_LIST_SIZE, nullptr, USED),  \
        button(4101, OSD_I_BUTTON, OSD_ENABLED, 29, 79, " Cancel ", CANCEL),                               \
        button(4102, OSD_I_OKAY, OSD_ENABLED, 29, 89, "  Okay  ", OKAY),                                   \
        find(1),                                                                                           \
        end<OsdInputRow>()}

FAV_IN(osdIAssignConFCpu, inAssignConFCpuFree, inAssignConFCpuUsed, cmdAssignConFCpuCancel, cmdAssignConFCpuOkay);
FAV_IN(osdIAssignUserFCpu, inAssignUserFCpuFree, inAssignUserFCpuUsed, cmdAssignUserFCpuCancel,
       cmdAssignUserFCpuOkay);

// ---------------------------------------------------------------------------
// Virtual devices.
// ---------------------------------------------------------------------------
#define V_TEXT(NAME, TITLE, LEFT, RIGHT)                                                                    \
    const OsdTextRow NAME[] = {include(osdTFrame),         title(TITLE),                                   \
                               window(3, 2, 29, 51, LEFT), window(3, 56, 29, 28, RIGHT),                   \
                               window(22, 87, 10, 12),     end<OsdTextRow>()}

// The left window is the wide one, with 51 columns against 28. It holds the virtual devices on the
// CPU page but the real devices on the CON page, so the captions are swapped between these two
// lines.
V_TEXT(osdTAssignVCpu, "Virtual CPU devices", "Virtual Devices", "Real Devices");
V_TEXT(osdTAssignVCon, "Virtual CON devices", "Real Devices", "Virtual Devices");

// The page opens for browsing: the left list, Edit, Delete and the search field are usable, while
// the right list, Cancel and Okay start disabled. The row type does not follow the caption: Edit
// is the OSD_I_OKAY row and the button labelled Okay is a plain OSD_I_BUTTON.
#define V_IN(NAME, SIZE, USED, FREE, EDIT, DELETE, CANCEL, OKAY, KIND)                                       \
    const OsdInputRow NAME[] = {input(4001, OSD_I_FIELD, OSD_SELECTED, 0, 0, 7, 4, 24, 47, SIZE, nullptr, USED), \
                                input(4002, OSD_I_FIELD, OSD_DISABLED, 0, 0, 7, 58, 24, 24, SIZE, nullptr, FREE), \
                                button(4101, OSD_I_OKAY, OSD_ENABLED, 23, 89, "  Edit  ", EDIT),           \
                                button(4102, OSD_I_BUTTON, OSD_ENABLED, 25, 89, " Delete ", DELETE),       \
                                button(4103, OSD_I_CANCEL, OSD_DISABLED, 28, 89, " Cancel ", CANCEL),      \
                                button(4104, OSD_I_BUTTON, OSD_DISABLED, 30, 89, "  Okay  ", OKAY),        \
                                find(KIND),                                                                \
                                end<OsdInputRow>()}

// SIZE applies to both lists of a page, and KIND goes to the search field. Both must name the same
// device kind as the handlers, here CPU and on the next table CON.
V_IN(osdIAssignVCpu, ASSIGN_CPU_LIST_SIZE, inAssignVCpuUsed, inAssignVCpuFree, cmdAssignVCpuEdit, cmdAssignVCpuDelete,
     cmdAssignVCpuCancel, cmdAssignVCpuOkay, LST_CPU);
V_IN(osdIAssignVCon, ASSIGN_CON_LIST_SIZE, inAssignVConUsed, inAssignVConFree, cmdAssignVConEdit, cmdAssignVConDelete,
     cmdAssignVConCancel, cmdAssignVConOkay, LST_CON);

// ---------------------------------------------------------------------------
// Multi-screen control.
// ---------------------------------------------------------------------------
const OsdTextRow osdTAssignControl[] = {
    include(osdTFrame),
    title("Multi-Screen Control"),
    window(3, 4, 7, 94, "Arrangement + Switching"),
    window(34, 75, 3, 22),
    label(5, 7, "Screens  :"),
    label(7, 7, "Manual   :"),
    help(5, 27, "One row with four screens or two rows with two screens each"),
    help(7, 27, "Reduce switching to manual switching with hotkeys"),
    help(8, 27, "Disable automatic switching with mouse for multihead CPUs"),
    end<OsdTextRow>()};

const OsdMenuRow osdMAssignControl[] = {escBy(scrPopAssign), end<OsdMenuRow>()};

// One box per screen, with the screen number 1 to 4 as index. Boxes are 22 wide and start every 24
// columns, so screen 3 begins at 4 + 2 * 24 = 52. The input rows of a screen lie inside its box,
// 11 columns to the right of its left edge.
const OsdOutputRow osdOAssignControl[] = {
    output(3001, OSD_O_REDRAW, 1, 0, 17, 4, 9, 22, outAssignControlDisplay),
    output(3002, OSD_O_REDRAW, 2, 0, 17, 28, 9, 22, outAssignControlDisplay),
    output(3003, OSD_O_REDRAW, 3, 0, 17, 52, 9, 22, outAssignControlDisplay),
    output(3004, OSD_O_REDRAW, 4, 0, 17, 76, 9, 22, outAssignControlDisplay),
    end<OsdOutputRow>()};

// Masks for the item of the two option rows of a screen. Both rows share inAssignControlStatus,
// which can tell them apart only by this item and the id.
constexpr uint32_t MS_ENABLED = 0x400000, MS_CONTROL = 0x800000;

constexpr OsdInputRow screenRow(int n, int k, int column) {
    // Screen 2, row 3 gives 4000 + 20 + 3 = 4023. The ids stay unique while n is below 10; n = 10
    // with k = 1 would give 4101, the id of the Cancel button.
    int id = 4000 + 10 * n + k;
    switch (k) {
        case 1:
            return input(id, OSD_I_FIELD, OSD_ENABLED, n, MS_ENABLED, 21, column, 1, 3, ASSIGN_OPTION_SIZE, nullptr,
                         inAssignControlStatus);
        case 2:
            return input(id, OSD_I_FIELD, OSD_ENABLED, n, MS_CONTROL, 22, column, 1, 3, ASSIGN_OPTION_SIZE, nullptr,
                         inAssignControlStatus);
        case 3:
            return input(id, OSD_I_FIELD, OSD_ENABLED, n, 0, 23, column, 1, 10, ASSIGN_CHOOSER_SIZE, nullptr,
                         inAssignControlOwner);
        default:
            // Five cells up to the blank before "sec": four digits and the
            // cursor cell, so a time typed above the limit can be cut to it.
            return input(id, OSD_I_FIELD, OSD_ENABLED, n, 0, 24, column, 1, 5, setTextSize(5), nullptr,
                         inAssignControlFrame);
    }
}

// A function can return only one row, so this macro puts the four rows of a screen into the
// initializer list, separated by commas.
#define MS_SCREEN(N, COLUMN) screenRow(N, 1, COLUMN), screenRow(N, 2, COLUMN), screenRow(N, 3, COLUMN), screenRow(N, 4, COLUMN)

// The first two rows apply to the whole page and have index 0, the screen rows 1 to 4. The mask
// 0x80000000 exceeds a 32-bit int, so the cast turns it into a negative number with the same bit
// set; test it with &, not with > 0.
const OsdInputRow osdIAssignControl[] = {
    input(4001, OSD_I_FIELD, OSD_SELECTED, 0, 0, 5, 18, 1, 7, ASSIGN_CHOOSER_SIZE, nullptr, inAssignControlDisplay),
    input(4002, OSD_I_FIELD, OSD_ENABLED, 0, static_cast<int>(0x80000000u), 7, 18, 1, 3, ASSIGN_OPTION_SIZE, nullptr,
          inAssignControlManual),
    MS_SCREEN(1, 15),
    MS_SCREEN(2, 39),
    MS_SCREEN(3, 63),
    MS_SCREEN(4, 87),
    button(4101, OSD_I_CANCEL, OSD_ENABLED, 35, 77, " Cancel ", cmdAssignControlCancel),
    button(4102, OSD_I_OKAY, OSD_ENABLED, 35, 87, "  Okay  ", cmdAssignControlOkay),
    end<OsdInputRow>()};

}  // namespace

// A const object at namespace scope is local to its file by default in C++. The extern declaration
// in OSD_DATA.h makes this one visible elsewhere, so that include must stay. The null pointer
// stands in the place of the output table, which this page lacks.
const OsdPage osdPFKeyList = {0, 1, osdTFKeyList, osdMFKeyList, nullptr, osdIFKeyList, 1, 1, nullptr};
const OsdPage osdPAssignConFCpu = {0, 1, osdTAssignConFCpu, osdMAssignConFCpu, osdOAssignConFCpu, osdIAssignConFCpu,
                                   1, 1, nullptr};
const OsdPage osdPAssignUserFCpu = {0, 2, osdTAssignUserFCpu, osdMAssignUserFCpu, osdOAssignUserFCpu,
                                    osdIAssignUserFCpu, 1, 1, nullptr};
const OsdPage osdPAssignVCpu = {0, 3, osdTAssignVCpu, osdMAssignVCpu, nullptr, osdIAssignVCpu, 1, 1, nullptr};
const OsdPage osdPAssignVCon = {0, 3, osdTAssignVCon, osdMAssignVCon, nullptr, osdIAssignVCon, 1, 1, nullptr};
// The tables are passed in the order text, menu, output, input. They live in the unnamed
// namespace, so other files reach them only through these descriptors.
const OsdPage osdPAssignControl = {0, 3, osdTAssignControl, osdMAssignControl, osdOAssignControl, osdIAssignControl,
                                   1, 1, nullptr};
