// SETTINGS: the field handlers and buttons of the settings pages (system,
// access, switch, network, SNMP, date and time, open a configuration, the
// matrix grid). The fields load from cfgEdit on show, redraw and Cancel;
// Okay sends the live system section (and on the grid page the matrix
// table) with only the rows the user changed applied (COMMIT.h).
#pragma once

#include <cstdint>

#include "EDIT.h"
#include "LIST.h"
#include "PAGE.h"

// Data blocks of the widgets.
constexpr int32_t setTextSize(int width) { return editTextSize(width); }
constexpr int32_t SET_OPTION_SIZE = static_cast<int32_t>(sizeof(OsdOptionState));
constexpr int32_t setListSize(int entries) { return lstSize(entries); }

// The OSD's clock image and preset: seconds, minutes, hours, day of week
// (1 Monday .. 7 Sunday), day of month, month, year of the century, each a
// two-digit BCD value. The date and time page fills the image from the clock
// when it is shown; its fields write the preset, which " Set RTC " sends.
extern uint32_t rtcTime[7];
extern uint32_t rtcPreset[7];
// Fills rtcTime and rtcPreset from the system clock.
void rtcLoad();

using SetFn = int(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);

// System, access and switch pages.
SetFn inForceBit, inConfigDevice, inConfigName, inConfigInfo, inIPMaster, inAutoID, inDisplayTimeout,
    inLogoutTimeout, inDisconnectTimeout, inShareTimeout, inConfigHSpeed, inConfigVSpeed, inConfigCSpeed,
    inConfigCountry;
// Network, SNMP and date and time pages.
SetFn inIPStatus, inIPStatus2, inIPAddress, inIPSubnet, inIPGateway, inIPAddress2, inIPSubnet2, inIPGateway2,
    inIPMulticast, inIPSyslog, inPortSyslog, inIPSnmp, inPortSnmp, inIPSnmpStatus, inIPLdap, inPortLdap,
    inIPLdapStatus, inLdapBase, inLogLevel, inSysLevel, inIPSntp, inTimezone, inSeconds, inMinutes, inHours, inDay,
    inDate, inMonth, inYear;
// Grid page.
SetFn inConfigMatStatus, inConfigMatName, inConfigMatPorts;
// Buttons.
SetFn cmdConfigSystemOkay, cmdConfigSystemCancel, cmdConfigDateTimeRtc, cmdConfigGridOkay, cmdConfigGridCancel,
    cmdConfigOpen, cmdConfigOpenSave;

// The print callbacks of the keyboard layout and time-zone choosers.
int inConfigExtCountryPrint(ScrDisplay* d, OsdInputRow* row, int index);
int inTimezonePrint(ScrDisplay* d, OsdInputRow* row, int index);

// A configuration's name and info: index -1 the running one, 0 to 8 the
// stored files.
int outConfigInfo(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);

// The date and time page's show: the clock image filled; 1 sub-page.
int setDateTimeShow(ScrDisplay* d);
