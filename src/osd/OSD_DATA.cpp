// The page catalogue: all 44 pages of the OSD with their row tables. Pages
// whose rows belong to later work stand here in their least form: the
// desktop, the title and the ESC row, so that they show and close.
#include "OSD_DATA.h"

#include <cstring>

#include "BIN.h"
#include "BUTTON.h"
#include "CFG.h"
#include "OSD.h"
#include "TXT.h"

namespace {

// ---------------------------------------------------------------------------
// Row builders.
// ---------------------------------------------------------------------------
template <typename Row>
constexpr Row end() {
    return Row{};
}

constexpr OsdTextRow text(int type, int row, int column, int w5, int w6, const char* s) {
    OsdTextRow r{};
    r.type = type;
    r.row = row;
    r.column = column;
    r.w5 = w5;
    r.w6 = w6;
    r.data.text = s;
    return r;
}
constexpr OsdTextRow include(const OsdTextRow* table) {
    OsdTextRow r{};
    r.type = OSD_T_INCLUDE;
    r.data.table = table;
    return r;
}
constexpr OsdTextRow call(int row, int column, int w5, OsdTextFn fn) {
    OsdTextRow r{};
    r.type = OSD_T_CALL;
    r.row = row;
    r.column = column;
    r.w5 = w5;
    r.data.fn = fn;
    return r;
}
// The page title on row 1 at column 1.
constexpr OsdTextRow title(const char* s) { return text(OSD_T_TITLE, 1, 1, OSD_ALIGN_LEFT, 0, s); }

constexpr OsdMenuRow entry(int id, int row, int column, int state, const char* s, const OsdPage* target,
                           OsdMenuFn fn = nullptr) {
    return OsdMenuRow{id, OSD_M_ENTRY, state, row, column, s, target, fn};
}
// The ESC row: "ESC" at row 1, column 98.
constexpr OsdMenuRow escTo(const OsdPage* target) {
    return OsdMenuRow{2099, OSD_M_ESC, OSD_ENABLED, 1, 98, "ESC", target, nullptr};
}
constexpr OsdMenuRow escBy(OsdMenuFn fn) { return OsdMenuRow{2099, OSD_M_ESC, OSD_ENABLED, 1, 98, "ESC", nullptr, fn}; }

// ---------------------------------------------------------------------------
// Menu handlers of the remembered user and of F10.
// ---------------------------------------------------------------------------
const OsdPage* scrPushSelectCon(ScrDisplay* d, OsdMenuRow*, int) {
    d->savedUser = d->user;
    return &osdPSelectCon;
}
const OsdPage* scrPushConfig(ScrDisplay* d, OsdMenuRow*, int) {
    d->savedUser = d->user;
    return &osdPConfig;
}
const OsdPage* scrPushAssignVCpu(ScrDisplay* d, OsdMenuRow*, int) {
    d->savedUser = d->user;
    return &osdPAssignVCpu;
}
const OsdPage* scrPushAssignVCon(ScrDisplay* d, OsdMenuRow*, int) {
    d->savedUser = d->user;
    return &osdPAssignVCon;
}
const OsdPage* scrPushAssignControl(ScrDisplay* d, OsdMenuRow*, int) {
    d->savedUser = d->user;
    return &osdPAssignControl;
}
const OsdPage* scrPopMenu(ScrDisplay* d, OsdMenuRow*, int) {
    d->user = d->savedUser;
    return &osdPMenu;
}
const OsdPage* scrPopAssign(ScrDisplay* d, OsdMenuRow*, int) {
    d->user = d->savedUser;
    return &osdPAssign;
}

// F10: logs the user out, or shows the login page with the main menu behind
// Enter and Esc. No page.
const OsdPage* scrLoginLogout(ScrDisplay* d, OsdMenuRow*, int) {
    bool required = (uint32_t(cfgData.sys.options) & (0x10000 | 0x40000)) != 0;
    if (d->user != 0) {
        scrShowMessage(d, 2, "Logout ...");
        d->user = 0;
        if (!required) {
            scrRefreshPage(d);
            return nullptr;
        }
        osdMLogin[1].target = nullptr;
    } else {
        osdMLogin[1].target = &osdPMenu;
    }
    d->loginClass = 1;
    osdMLogin[0].target = &osdPMenu;
    scrClearMessage(d);
    scrShowPage(d, &osdPLogin);
    return nullptr;
}

// ---------------------------------------------------------------------------
// The desktop of every page.
// ---------------------------------------------------------------------------
const OsdTextRow osdTFrame[] = {text(OSD_T_DESKTOP, 0, 0, 0, 0, nullptr), end<OsdTextRow>()};

// ---------------------------------------------------------------------------
// Login and macro login (their fields come with the login work).
// ---------------------------------------------------------------------------
const OsdTextRow osdTLogin[] = {include(osdTFrame),
                                text(OSD_T_WINDOW, 20, 27, 9, 48, "Login"),
                                text(OSD_T_LABEL, 22, 29, OSD_ALIGN_LEFT, 0, "User"),
                                text(OSD_T_LABEL, 24, 29, OSD_ALIGN_LEFT, 0, "Password"),
                                end<OsdTextRow>()};
const OsdTextRow osdTFKeyLogin[] = {include(osdTFrame),
                                    text(OSD_T_WINDOW, 20, 27, 9, 48, "Macro Login"),
                                    text(OSD_T_LABEL, 22, 29, OSD_ALIGN_LEFT, 0, "User"),
                                    text(OSD_T_LABEL, 24, 29, OSD_ALIGN_LEFT, 0, "Password"),
                                    end<OsdTextRow>()};

// ---------------------------------------------------------------------------
// Service mode.
// ---------------------------------------------------------------------------
const OsdTextRow osdTService[] = {
    include(osdTFrame), title("System"), text(OSD_T_WINDOW, 4, 5, 8, 92, "Service Mode"),
    text(OSD_T_LABEL, 8, 51, OSD_ALIGN_CENTER, 11, "Service mode active. The system is not available."),
    end<OsdTextRow>()};

// ---------------------------------------------------------------------------
// Main menu.
// ---------------------------------------------------------------------------
const OsdTextRow osdTMenu[] = {include(osdTFrame), text(OSD_T_MENUBOX, 4, 5, 12, 20, "Menu"),
                               text(OSD_T_POINTER, 21, 51, 1, 0, nullptr), text(OSD_T_MESSAGE, 2, 0, 0, 0, nullptr),
                               end<OsdTextRow>()};
const OsdMenuRow osdMMenu[] = {
    entry(2001, 6, 6, OSD_DISABLED, " Switch           ", &osdPSelectCpu),
    entry(2002, 7, 6, OSD_DISABLED, " Macro List       ", &osdPFKeyList),
    entry(2003, 8, 6, OSD_SELECTED, " Extended Switch  ", nullptr, scrPushSelectCon),
    entry(2004, 10, 6, OSD_ENABLED, " Status           ", &osdPStatus),
    entry(2005, 11, 6, OSD_ENABLED, " Assignments      ", &osdPAssign),
    entry(2006, 12, 6, OSD_ENABLED, " Configuration    ", nullptr, scrPushConfig),
    entry(2007, 14, 6, OSD_ENABLED, " About ...        ", &osdPAbout),
    OsdMenuRow{2099, OSD_M_F10, OSD_ENABLED, 1, 91, nullptr, nullptr, scrLoginLogout},
    end<OsdMenuRow>()};
const OsdInputRow osdIMenu[] = {
    OsdInputRow{4001, OSD_I_BUTTON, OSD_ENABLED, 0, 0, 38, 81, 1, 19, 0, {" Shift+ESC = Close "}, scrClose},
    end<OsdInputRow>()};

// ---------------------------------------------------------------------------
// About.
// ---------------------------------------------------------------------------
const OsdTextRow osdTAbout[] = {include(osdTFrame),
                                title("About ..."),
                                call(4, 35, 0, txtFrameColor),
                                text(OSD_T_RECT, 4, 35, 15, 32, nullptr),
                                call(5, 51, 0, txtStartInfo),
                                call(6, 47, 0, txtCPUDate),
                                call(7, 48, 0, txtCPUVersion),
                                call(8, 43, 0, txtIPMAC),
                                call(10, 51, 1, txtStartInfo),
                                call(11, 51, 2, txtStartInfo),
                                call(12, 51, 3, txtStartInfo),
                                call(13, 51, 4, txtStartInfo),
                                call(14, 51, 5, txtStartInfo),
                                call(15, 51, 6, txtStartInfo),
                                call(16, 51, 7, txtStartInfo),
                                call(17, 51, 8, txtStartInfo),
                                end<OsdTextRow>()};
const OsdMenuRow osdMAbout[] = {escTo(&osdPMenu), end<OsdMenuRow>()};

// ---------------------------------------------------------------------------
// Status menu.
// ---------------------------------------------------------------------------
const OsdTextRow osdTStatus[] = {include(osdTFrame), text(OSD_T_MENUBOX, 4, 5, 9, 20, "Status"), end<OsdTextRow>()};
const OsdMenuRow osdMStatus[] = {entry(2001, 6, 6, OSD_SELECTED, " Network          ", &osdPStatusNetwork),
                                 entry(2002, 7, 6, OSD_ENABLED, " SNMP             ", &osdPStatusSnmp),
                                 entry(2003, 8, 6, OSD_ENABLED, " Firmware         ", &osdPStatusFirmware),
                                 entry(2011, 9, 6, OSD_ENABLED, " Temperature      ", &osdPStatusTemperature),
                                 entry(2012, 11, 6, OSD_ENABLED, " Trace            ", &osdPStatusTrace),
                                 escTo(&osdPMenu),
                                 end<OsdMenuRow>()};

// ---------------------------------------------------------------------------
// Assignments menu.
// ---------------------------------------------------------------------------
const OsdTextRow osdTAssign[] = {include(osdTFrame), text(OSD_T_MENUBOX, 4, 5, 10, 24, "Assignments"),
                                 end<OsdTextRow>()};
const OsdMenuRow osdMAssign[] = {
    entry(2001, 6, 6, OSD_DISABLED, " CON Favorites        ", &osdPAssignConFCpu),
    entry(2002, 7, 6, OSD_SELECTED, " User Favorites       ", &osdPAssignUserFCpu),
    entry(2003, 9, 6, OSD_ENABLED, " Virtual CPU Devices  ", nullptr, scrPushAssignVCpu),
    entry(2004, 10, 6, OSD_ENABLED, " Virtual CON Devices  ", nullptr, scrPushAssignVCon),
    entry(2005, 12, 6, OSD_DISABLED, " Multi-Screen Control ", nullptr, scrPushAssignControl),
    escTo(&osdPMenu),
    end<OsdMenuRow>()};

// ---------------------------------------------------------------------------
// Configuration menu.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfig[] = {include(osdTFrame), text(OSD_T_MENUBOX, 4, 5, 34, 22, "Configuration"),
                                 end<OsdTextRow>()};
const OsdMenuRow osdMConfig[] = {entry(2001, 6, 6, OSD_ENABLED, " Open...            ", &osdPConfigOpen),
                                 entry(2002, 8, 6, OSD_SELECTED, " System             ", &osdPConfigSystem),
                                 entry(2003, 9, 6, OSD_ENABLED, " Access             ", &osdPConfigAccess),
                                 entry(2004, 10, 6, OSD_ENABLED, " Switch             ", &osdPConfigSwitch),
                                 entry(2005, 11, 6, OSD_ENABLED, " Network            ", &osdPConfigNetwork),
                                 entry(2006, 12, 6, OSD_ENABLED, " Date+Time          ", &osdPConfigDateTime),
                                 entry(2007, 14, 6, OSD_ENABLED, " SNMP               ", &osdPConfigSnmp),
                                 entry(2021, 16, 6, OSD_ENABLED, " Matrix Grid        ", &osdPConfigGrid),
                                 entry(2008, 18, 6, OSD_ENABLED, " EXT Units          ", &osdPConfigExt),
                                 entry(2009, 19, 6, OSD_ENABLED, " CPU Devices        ", &osdPConfigCpu),
                                 entry(2010, 20, 6, OSD_ENABLED, " CON Devices        ", &osdPConfigCon),
                                 entry(2011, 21, 6, OSD_ENABLED, " REM Access         ", &osdPConfigRem),
                                 entry(2012, 22, 6, OSD_ENABLED, " User Data          ", &osdPConfigUser),
                                 entry(2013, 24, 6, OSD_ENABLED, " CON Macros         ", &osdPConfigConKeys),
                                 entry(2014, 25, 6, OSD_ENABLED, " User Macros        ", &osdPConfigUserKeys),
                                 entry(2015, 27, 6, OSD_ENABLED, " Save               ", nullptr, scrSave),
                                 entry(2016, 28, 6, OSD_ENABLED, " Save as...         ", &osdPConfigSaveAs),
                                 entry(2017, 30, 6, OSD_DISABLED, " Shut down IO Board ", &osdPConfigShutdownIO),
                                 entry(2018, 31, 6, OSD_DISABLED, " Restart IO Board   ", &osdPConfigRestartIO),
                                 entry(2019, 32, 6, OSD_ENABLED, " Restart CPU Board  ", &osdPConfigRestartCPU),
                                 entry(2020, 34, 6, OSD_ENABLED, " Shut down Matrix   ", &osdPConfigShutdownAll),
                                 entry(2021, 35, 6, OSD_ENABLED, " Restart Matrix     ", &osdPConfigRestartAll),
                                 entry(2022, 36, 6, OSD_ENABLED, " Factory Reset      ", &osdPConfigResetAll),
                                 escBy(scrPopMenu),
                                 end<OsdMenuRow>()};

// ---------------------------------------------------------------------------
// Pages of later work, in their least form.
// ---------------------------------------------------------------------------
const OsdTextRow osdTSelectCpu[] = {include(osdTFrame), title("Switch"), end<OsdTextRow>()};
const OsdMenuRow osdMSelectCpu[] = {escTo(&osdPMenu), end<OsdMenuRow>()};

const OsdTextRow osdTSelectCon[] = {include(osdTFrame), title("Extended Switch"), end<OsdTextRow>()};
const OsdMenuRow osdMSelectCon[] = {escBy(scrPopMenu), end<OsdMenuRow>()};

const OsdTextRow osdTSelectCpuEx[] = {include(osdTFrame), title("Extended Switch"), end<OsdTextRow>()};
const OsdMenuRow osdMSelectCpuEx[] = {escTo(&osdPSelectCon), end<OsdMenuRow>()};

const OsdTextRow osdTFKeyList[] = {include(osdTFrame), title("Macro List"), end<OsdTextRow>()};
const OsdMenuRow osdMFKeyList[] = {escTo(&osdPMenu), end<OsdMenuRow>()};

const OsdTextRow osdTStatusNetwork[] = {include(osdTFrame), title("Status"), end<OsdTextRow>()};
const OsdMenuRow osdMStatusNetwork[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

const OsdTextRow osdTStatusSnmp[] = {include(osdTFrame), title("Status"), end<OsdTextRow>()};
const OsdMenuRow osdMStatusSnmp[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

const OsdTextRow osdTStatusFirmware[] = {include(osdTFrame), title("Status"), end<OsdTextRow>()};
const OsdMenuRow osdMStatusFirmware[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

const OsdTextRow osdTStatusTemperature[] = {include(osdTFrame), title("Status"), end<OsdTextRow>()};
const OsdMenuRow osdMStatusTemperature[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

const OsdTextRow osdTStatusTrace[] = {include(osdTFrame), title("Status"), end<OsdTextRow>()};
const OsdMenuRow osdMStatusTrace[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

const OsdTextRow osdTAssignConFCpu[] = {include(osdTFrame), title("CON Favorites"), end<OsdTextRow>()};
const OsdMenuRow osdMAssignConFCpu[] = {escTo(&osdPAssign), end<OsdMenuRow>()};

const OsdTextRow osdTAssignUserFCpu[] = {include(osdTFrame), title("User Favorites"), end<OsdTextRow>()};
const OsdMenuRow osdMAssignUserFCpu[] = {escTo(&osdPAssign), end<OsdMenuRow>()};

const OsdTextRow osdTAssignVCpu[] = {include(osdTFrame), title("Virtual CPU devices"), end<OsdTextRow>()};
const OsdMenuRow osdMAssignVCpu[] = {escBy(scrPopAssign), end<OsdMenuRow>()};

const OsdTextRow osdTAssignVCon[] = {include(osdTFrame), title("Virtual CON devices"), end<OsdTextRow>()};
const OsdMenuRow osdMAssignVCon[] = {escBy(scrPopAssign), end<OsdMenuRow>()};

const OsdTextRow osdTAssignControl[] = {include(osdTFrame), title("Multi-Screen Control"), end<OsdTextRow>()};
const OsdMenuRow osdMAssignControl[] = {escBy(scrPopAssign), end<OsdMenuRow>()};

const OsdTextRow osdTConfigOpen[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigOpen[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigSystem[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigSystem[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigAccess[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigAccess[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigSwitch[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigSwitch[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigNetwork[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigNetwork[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigDateTime[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigDateTime[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigSnmp[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigSnmp[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigGrid[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigGrid[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigExt[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigExt[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigCpu[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigCpu[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigCon[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigCon[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigRem[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigRem[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigUser[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigUser[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigConKeys[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigConKeys[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigUserKeys[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigUserKeys[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigSaveAs[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigSaveAs[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigShutdownIO[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigShutdownIO[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigRestartIO[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigRestartIO[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigRestartCPU[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigRestartCPU[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigShutdownAll[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigShutdownAll[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigRestartAll[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigRestartAll[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigResetAll[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};
const OsdMenuRow osdMConfigResetAll[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

}  // namespace

// The login page's Enter row (row 0) and ESC row (row 1): both disabled and
// without text; the engine writes their targets.
OsdMenuRow osdMLogin[3] = {OsdMenuRow{2001, OSD_M_ENTER, OSD_DISABLED, 0, 0, nullptr, nullptr, nullptr},
                           OsdMenuRow{2099, OSD_M_ESC, OSD_DISABLED, 0, 0, nullptr, nullptr, nullptr},
                           OsdMenuRow{}};

const OsdPage osdPLogin = {0, 0, osdTLogin, osdMLogin, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPFKeyLogin = {0, 0, osdTFKeyLogin, nullptr, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPService = {0, 0, osdTService, nullptr, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPMenu = {0, 0, osdTMenu, osdMMenu, nullptr, osdIMenu, 1, 1, nullptr};
const OsdPage osdPAbout = {0, 0, osdTAbout, osdMAbout, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPStatus = {0, 0, osdTStatus, osdMStatus, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssign = {0, 0, osdTAssign, osdMAssign, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfig = {0, 5, osdTConfig, osdMConfig, nullptr, nullptr, 1, 1, nullptr};

const OsdPage osdPSelectCpu = {0, 1, osdTSelectCpu, osdMSelectCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPSelectCon = {0, 3, osdTSelectCon, osdMSelectCon, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPSelectCpuEx = {0, 3, osdTSelectCpuEx, osdMSelectCpuEx, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPFKeyList = {0, 1, osdTFKeyList, osdMFKeyList, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPStatusNetwork = {0, 0, osdTStatusNetwork, osdMStatusNetwork, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPStatusSnmp = {0, 0, osdTStatusSnmp, osdMStatusSnmp, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPStatusFirmware = {0, 0, osdTStatusFirmware, osdMStatusFirmware, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPStatusTemperature = {0, 0, osdTStatusTemperature, osdMStatusTemperature, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPStatusTrace = {0, 0, osdTStatusTrace, osdMStatusTrace, nullptr, nullptr, 1, 16, nullptr};
const OsdPage osdPAssignConFCpu = {0, 1, osdTAssignConFCpu, osdMAssignConFCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignUserFCpu = {0, 2, osdTAssignUserFCpu, osdMAssignUserFCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignVCpu = {0, 3, osdTAssignVCpu, osdMAssignVCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignVCon = {0, 3, osdTAssignVCon, osdMAssignVCon, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignControl = {0, 3, osdTAssignControl, osdMAssignControl, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigOpen = {0, 5, osdTConfigOpen, osdMConfigOpen, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigSystem = {0, 5, osdTConfigSystem, osdMConfigSystem, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigAccess = {0, 5, osdTConfigAccess, osdMConfigAccess, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigSwitch = {0, 5, osdTConfigSwitch, osdMConfigSwitch, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigNetwork = {0, 5, osdTConfigNetwork, osdMConfigNetwork, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigDateTime = {0, 5, osdTConfigDateTime, osdMConfigDateTime, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigSnmp = {0, 5, osdTConfigSnmp, osdMConfigSnmp, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigGrid = {0, 5, osdTConfigGrid, osdMConfigGrid, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigExt = {0, 5, osdTConfigExt, osdMConfigExt, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigCpu = {0, 5, osdTConfigCpu, osdMConfigCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigCon = {0, 5, osdTConfigCon, osdMConfigCon, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigRem = {0, 5, osdTConfigRem, osdMConfigRem, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigUser = {0, 5, osdTConfigUser, osdMConfigUser, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigConKeys = {0, 5, osdTConfigConKeys, osdMConfigConKeys, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigUserKeys = {0, 5, osdTConfigUserKeys, osdMConfigUserKeys, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigSaveAs = {0, 5, osdTConfigSaveAs, osdMConfigSaveAs, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigShutdownIO = {0, 5, osdTConfigShutdownIO, osdMConfigShutdownIO, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigRestartIO = {0, 5, osdTConfigRestartIO, osdMConfigRestartIO, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigRestartCPU = {0, 5, osdTConfigRestartCPU, osdMConfigRestartCPU, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigShutdownAll = {0, 5, osdTConfigShutdownAll, osdMConfigShutdownAll, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigRestartAll = {0, 5, osdTConfigRestartAll, osdMConfigRestartAll, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigResetAll = {0, 5, osdTConfigResetAll, osdMConfigResetAll, nullptr, nullptr, 1, 1, nullptr};

const OsdPageName osdPages[OSD_PAGES] = {
    {&osdPLogin, "osdPLogin"},
    {&osdPFKeyLogin, "osdPFKeyLogin"},
    {&osdPService, "osdPService"},
    {&osdPMenu, "osdPMenu"},
    {&osdPSelectCpu, "osdPSelectCpu"},
    {&osdPSelectCon, "osdPSelectCon"},
    {&osdPSelectCpuEx, "osdPSelectCpuEx"},
    {&osdPFKeyList, "osdPFKeyList"},
    {&osdPAbout, "osdPAbout"},
    {&osdPStatus, "osdPStatus"},
    {&osdPStatusNetwork, "osdPStatusNetwork"},
    {&osdPStatusSnmp, "osdPStatusSnmp"},
    {&osdPStatusFirmware, "osdPStatusFirmware"},
    {&osdPStatusTemperature, "osdPStatusTemperature"},
    {&osdPStatusTrace, "osdPStatusTrace"},
    {&osdPAssign, "osdPAssign"},
    {&osdPAssignConFCpu, "osdPAssignConFCpu"},
    {&osdPAssignUserFCpu, "osdPAssignUserFCpu"},
    {&osdPAssignVCpu, "osdPAssignVCpu"},
    {&osdPAssignVCon, "osdPAssignVCon"},
    {&osdPAssignControl, "osdPAssignControl"},
    {&osdPConfig, "osdPConfig"},
    {&osdPConfigOpen, "osdPConfigOpen"},
    {&osdPConfigSystem, "osdPConfigSystem"},
    {&osdPConfigAccess, "osdPConfigAccess"},
    {&osdPConfigSwitch, "osdPConfigSwitch"},
    {&osdPConfigNetwork, "osdPConfigNetwork"},
    {&osdPConfigDateTime, "osdPConfigDateTime"},
    {&osdPConfigSnmp, "osdPConfigSnmp"},
    {&osdPConfigGrid, "osdPConfigGrid"},
    {&osdPConfigExt, "osdPConfigExt"},
    {&osdPConfigCpu, "osdPConfigCpu"},
    {&osdPConfigCon, "osdPConfigCon"},
    {&osdPConfigRem, "osdPConfigRem"},
    {&osdPConfigUser, "osdPConfigUser"},
    {&osdPConfigConKeys, "osdPConfigConKeys"},
    {&osdPConfigUserKeys, "osdPConfigUserKeys"},
    {&osdPConfigSaveAs, "osdPConfigSaveAs"},
    {&osdPConfigShutdownIO, "osdPConfigShutdownIO"},
    {&osdPConfigRestartIO, "osdPConfigRestartIO"},
    {&osdPConfigRestartCPU, "osdPConfigRestartCPU"},
    {&osdPConfigShutdownAll, "osdPConfigShutdownAll"},
    {&osdPConfigRestartAll, "osdPConfigRestartAll"},
    {&osdPConfigResetAll, "osdPConfigResetAll"},
};

const OsdPage* scrSave(ScrDisplay* d, OsdMenuRow*, int) {
    // ESC '{' 'G', length 17, operation 3 (save), two words 0.
    uint8_t frame[17] = {BIN_ESC, '{', 'G', 17, 0, 3, 0, 0, 0};
    if (osd1AddRequest(frame, sizeof(frame)) == 0) scrShowMessage(d, 1, "Writing configuration...");
    return nullptr;
}
