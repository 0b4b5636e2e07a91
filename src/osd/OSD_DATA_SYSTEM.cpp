// Save as and the confirmation pages of shut-down, restart and factory
// reset. All need access class 5 and lead back to the configuration menu
// with ESC.
#include "OSD_DATA.h"

#include "BUTTON.h"
#include "OSD_ROWS.h"
#include "SETTINGS.h"
#include "STATUS.h"

namespace {
using namespace osdrow;

// ---------------------------------------------------------------------------
// Save as: the running configuration on top, a button per file with the
// file's name and info beside it.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfigSaveAs[] = {include(osdTFrame), title("Configuration"),
                                       text(OSD_T_WINDOW, 4, 5, 25, 92, "Save as..."),
                                       text(OSD_T_LABEL, 6, 8, OSD_ALIGN_LEFT, 0, "Active  :"), end<OsdTextRow>()};
// Fills the row by position: state, item and sub stay empty, the block is 2 rows high and 64
// columns wide from column 23. As OSD_O_REDRAW it is drawn on show and redraw events, not on ticks
// or refreshes.
constexpr OsdOutputRow info(int id, int index, int row) {
    return OsdOutputRow{id, OSD_O_REDRAW, 0, index, 0, row, 23, 2, 64, nullptr, outConfigInfo};
}
// Index -1 is the row beside the "Active" label; 0 to 8 pair with the buttons of osdIConfigSaveAs
// by index and screen row. For example 3004 and 4003 both have index 2 and row 14, so a button and
// its info must move together.
const OsdOutputRow osdOConfigSaveAs[] = {info(3001, -1, 6),  info(3002, 0, 9),  info(3003, 1, 12), info(3004, 2, 14),
                                         info(3005, 3, 16),  info(3006, 4, 18), info(3007, 5, 20), info(3008, 6, 22),
                                         info(3009, 7, 24),  info(3010, 8, 26), end<OsdOutputRow>()};
// dataSize 0 makes the union hold the label instead of a data block, and the width of 9 is the
// length of every label passed in. The buttons share one handler, so the index is what tells it
// which file was chosen.
constexpr OsdInputRow file(int id, int index, int row, int state, const char* s) {
    return OsdInputRow{id, OSD_I_BUTTON, state, index, 0, row, 8, 1, 9, 0, {s}, cmdConfigSaveAs};
}
// Only the first button starts selected, so the focus begins there. The rows are at least 2 apart
// because the info block beside each button is 2 rows high.
const OsdInputRow osdIConfigSaveAs[] = {file(4001, 0, 9, OSD_SELECTED, " Default "),
                                        file(4002, 1, 12, OSD_ENABLED, " File #1 "),
                                        file(4003, 2, 14, OSD_ENABLED, " File #2 "),
                                        file(4004, 3, 16, OSD_ENABLED, " File #3 "),
                                        file(4005, 4, 18, OSD_ENABLED, " File #4 "),
                                        file(4006, 5, 20, OSD_ENABLED, " File #5 "),
                                        file(4007, 6, 22, OSD_ENABLED, " File #6 "),
                                        file(4008, 7, 24, OSD_ENABLED, " File #7 "),
                                        file(4009, 8, 26, OSD_ENABLED, " File #8 "),
                                        end<OsdInputRow>()};
const OsdMenuRow osdMConfigSaveAs[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

// ---------------------------------------------------------------------------
// The confirmation pages: the question in a window, Cancel (focused) and
// Okay in the button box below it. The factory-reset page is one row taller.
// ---------------------------------------------------------------------------
#define CONFIRM_TEXT(pageTitle, question)                                                                          \
    include(osdTFrame), osdrow::title("Configuration"), text(OSD_T_WINDOW, 4, 5, 8, 92, pageTitle),                \
        text(OSD_T_WINDOW, 14, 75, 3, 22, nullptr), text(OSD_T_LABEL, 8, 51, OSD_ALIGN_CENTER, 11, question), \
        end<OsdTextRow>()
#define CONFIRM_INPUT(row, okay)                                                                          \
    OsdInputRow{4101, OSD_I_OKAY, OSD_SELECTED, 0, 0, row, 77, 1, 8, 0, {" Cancel "}, scrEscape},        \
        OsdInputRow{4102, OSD_I_BUTTON, OSD_ENABLED, 0, 0, row, 87, 1, 8, 0, {"  Okay  "}, okay}, \
        end<OsdInputRow>()

// The macro supplies the end row too, so nothing may follow it in the array. The question is
// centred on column 51, the middle of the window: 5 + 92 / 2. Both windows end at column 96, as 5
// + 92 and 75 + 22 both give 97 for the first column past them.
const OsdTextRow osdTConfigShutdownIO[] = {CONFIRM_TEXT("Shut down IO Board", "Shut down your IO board ?")};
// Row 15 is the line inside the button box, whose frame starts at row 14. Cancel is the selected
// row and has type OSD_I_OKAY, while the button that acts is a plain OSD_I_BUTTON, so the focus
// does not start on the action.
const OsdInputRow osdIConfigShutdownIO[] = {CONFIRM_INPUT(15, cmdConfigShutdownIO)};
const OsdMenuRow osdMConfigShutdownIO[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigRestartIO[] = {CONFIRM_TEXT("Restart IO Board", "Restart your IO board ?")};
// The ids 4101 and 4102 repeat on each confirmation page; this works because rows are looked up by
// id only in the shown page.
const OsdInputRow osdIConfigRestartIO[] = {CONFIRM_INPUT(15, cmdConfigRestartIO)};
const OsdMenuRow osdMConfigRestartIO[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigRestartCPU[] = {CONFIRM_TEXT("Restart CPU Board", "Restart your CPU board ?")};
const OsdInputRow osdIConfigRestartCPU[] = {CONFIRM_INPUT(15, cmdConfigRestartCPU)};
const OsdMenuRow osdMConfigRestartCPU[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigShutdownAll[] = {
    CONFIRM_TEXT("Shut down Matrix", "Shut down the matrix with current configuration ?")};
// Only the command handler differs from the other confirmation pages with the box at row 14.
const OsdInputRow osdIConfigShutdownAll[] = {CONFIRM_INPUT(15, cmdConfigShutdownAll)};
const OsdMenuRow osdMConfigShutdownAll[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigRestartAll[] = {
    CONFIRM_TEXT("Restart Matrix", "Restart matrix with current configuration ?")};
const OsdInputRow osdIConfigRestartAll[] = {CONFIRM_INPUT(15, cmdConfigRestartAll)};
const OsdMenuRow osdMConfigRestartAll[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

// Written out because CONFIRM_TEXT has room for one question line. The second label on row 9 makes
// the window 9 rows high instead of 8 and moves the button box from row 14 to 15.
const OsdTextRow osdTConfigResetAll[] = {
    include(osdTFrame),
    title("Configuration"),
    text(OSD_T_WINDOW, 4, 5, 9, 92, "Factory Reset"),
    text(OSD_T_WINDOW, 15, 75, 3, 22, nullptr),
    text(OSD_T_LABEL, 8, 51, OSD_ALIGN_CENTER, 11, "Reset matrix to factory settings ?"),
    text(OSD_T_LABEL, 9, 51, OSD_ALIGN_CENTER, 11, "This will delete all configuration data !"),
    end<OsdTextRow>()};
// Row 16 follows the box, which starts one row lower here; with 15 the buttons would land on its
// frame.
const OsdInputRow osdIConfigResetAll[] = {CONFIRM_INPUT(16, cmdConfigResetAll)};
const OsdMenuRow osdMConfigResetAll[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

#undef CONFIRM_TEXT
#undef CONFIRM_INPUT

}  // namespace

// The tables go in as text, menu, output and input. A const object at namespace scope is local to
// its file unless an extern declaration comes first, so a new page that other files lead to needs
// one in an included header.
const OsdPage osdPConfigSaveAs = {0, 5, osdTConfigSaveAs, osdMConfigSaveAs, osdOConfigSaveAs, osdIConfigSaveAs, 1, 1, nullptr};
// The confirmation pages have no output rows, hence the nullptr between the menu and input tables.
const OsdPage osdPConfigShutdownIO = {0, 5, osdTConfigShutdownIO, osdMConfigShutdownIO, nullptr, osdIConfigShutdownIO, 1, 1, nullptr};
const OsdPage osdPConfigRestartIO = {0, 5, osdTConfigRestartIO, osdMConfigRestartIO, nullptr, osdIConfigRestartIO, 1, 1, nullptr};
const OsdPage osdPConfigRestartCPU = {0, 5, osdTConfigRestartCPU, osdMConfigRestartCPU, nullptr, osdIConfigRestartCPU, 1, 1, nullptr};
const OsdPage osdPConfigShutdownAll = {0, 5, osdTConfigShutdownAll, osdMConfigShutdownAll, nullptr, osdIConfigShutdownAll, 1, 1, nullptr};
const OsdPage osdPConfigRestartAll = {0, 5, osdTConfigRestartAll, osdMConfigRestartAll, nullptr, osdIConfigRestartAll, 1, 1, nullptr};
const OsdPage osdPConfigResetAll = {0, 5, osdTConfigResetAll, osdMConfigResetAll, nullptr, osdIConfigResetAll, 1, 1, nullptr};
