// OSD_DATA: the page catalogue. Every OSD screen is a page descriptor
// (osdP...) with its row tables (osdT text, osdM menu, osdO output, osdI
// input rows).
#pragma once

#include "PAGE.h"

extern const OsdPage osdPLogin;
extern const OsdPage osdPFKeyLogin;
extern const OsdPage osdPService;
extern const OsdPage osdPMenu;
extern const OsdPage osdPSelectCpu;
extern const OsdPage osdPSelectCon;
extern const OsdPage osdPSelectCpuEx;
extern const OsdPage osdPFKeyList;
extern const OsdPage osdPAbout;
extern const OsdPage osdPStatus;
extern const OsdPage osdPStatusNetwork;
extern const OsdPage osdPStatusSnmp;
extern const OsdPage osdPStatusFirmware;
extern const OsdPage osdPStatusTemperature;
extern const OsdPage osdPStatusTrace;
extern const OsdPage osdPAssign;
extern const OsdPage osdPAssignConFCpu;
extern const OsdPage osdPAssignUserFCpu;
extern const OsdPage osdPAssignVCpu;
extern const OsdPage osdPAssignVCon;
extern const OsdPage osdPAssignControl;
extern const OsdPage osdPConfig;
extern const OsdPage osdPConfigOpen;
extern const OsdPage osdPConfigSystem;
extern const OsdPage osdPConfigAccess;
extern const OsdPage osdPConfigSwitch;
extern const OsdPage osdPConfigNetwork;
extern const OsdPage osdPConfigDateTime;
extern const OsdPage osdPConfigSnmp;
extern const OsdPage osdPConfigGrid;
extern const OsdPage osdPConfigExt;
extern const OsdPage osdPConfigCpu;
extern const OsdPage osdPConfigCon;
extern const OsdPage osdPConfigRem;
extern const OsdPage osdPConfigUser;
extern const OsdPage osdPConfigConKeys;
extern const OsdPage osdPConfigUserKeys;
extern const OsdPage osdPConfigSaveAs;
extern const OsdPage osdPConfigShutdownIO;
extern const OsdPage osdPConfigRestartIO;
extern const OsdPage osdPConfigRestartCPU;
extern const OsdPage osdPConfigShutdownAll;
extern const OsdPage osdPConfigRestartAll;
extern const OsdPage osdPConfigResetAll;

// The login page's menu rows: row 0 the Enter row, row 1 the ESC row; the
// engine writes their targets before it shows the login page.
extern OsdMenuRow osdMLogin[3];

// Every page of the catalogue, with its name.
constexpr int OSD_PAGES = 44;
struct OsdPageName {
    const OsdPage* page;
    const char* name;
};
extern const OsdPageName osdPages[OSD_PAGES];

// " Save " of the configuration menu: appends the '{ G' save frame (17
// bytes) to the request block, shows "Writing configuration..." and answers
// no page, so the menu stays.
const OsdPage* scrSave(ScrDisplay* d, OsdMenuRow* row, int type);
