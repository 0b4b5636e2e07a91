// The page catalogue: the table of all 44 pages and the pages of the main
// menu, login, service mode, about and the three sub-menus. The other
// pages stand in OSD_DATA_<GROUP>.cpp by the menu they belong to.
#include "OSD_DATA.h"

#include <cstring>

#include "BIN.h"
#include "BUTTON.h"
#include "CFG.h"
#include "OSD.h"
#include "TXT.h"
#include "OSD_ROWS.h"

namespace {

using namespace osdrow;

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





































}  // namespace

const OsdTextRow osdTFrame[] = {osdrow::text(OSD_T_DESKTOP, 0, 0, 0, 0, nullptr), osdrow::end<OsdTextRow>()};

const OsdPage* scrPopMenu(ScrDisplay* d, OsdMenuRow*, int) {
    d->user = d->savedUser;
    return &osdPMenu;
}
const OsdPage* scrPopAssign(ScrDisplay* d, OsdMenuRow*, int) {
    d->user = d->savedUser;
    return &osdPAssign;
}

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
