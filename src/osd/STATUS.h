// STATUS: the handlers of the status pages (network, SNMP, firmware,
// temperature, trace) and of the save-as and confirmation pages of the
// configuration menu. Output handlers have the output-row signature and
// input handlers the input-row signature of PAGE.h.
#pragma once

#include <cstdint>

struct ScrDisplay;
struct OsdOutputRow;
struct OsdInputRow;

// ---------------------------------------------------------------------------
// Network and SNMP status. Values in scheme 34 at the row's cell.
// ---------------------------------------------------------------------------
// "YES"/"NO": item 0x40 tests syslog record index, every other item the
// flags of the running network record.
int outIPStatus(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outIPAddress(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outIPSubnet(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outIPGateway(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outIPMulticast(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outIPMAC(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outIPSyslog(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outIPLdap(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outLdapBase(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outLogLevel(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outSysLevel(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outIPSnmpStatus(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outIPSnmp(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);

// ---------------------------------------------------------------------------
// Firmware status: this board's line and the list of occupied slots.
// ---------------------------------------------------------------------------
int outStatusFirmware(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
// The slot list: a list view (its state in the row's data block of
// lstSize(254) bytes) of the occupied slots.
int inStatusFirmware(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// One line of the list: entry i of the row's list.
int inStatusFirmwarePrint(ScrDisplay* d, OsdInputRow* row, int i);

// ---------------------------------------------------------------------------
// Temperature status (drawn on every update).
// ---------------------------------------------------------------------------
int outTemperature(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outFanPreset(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int outMSStatus(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);

// ---------------------------------------------------------------------------
// Trace status: 32 log records per sub-page, newest first.
// ---------------------------------------------------------------------------
int outOSDStatusTrace(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);

// ---------------------------------------------------------------------------
// Save as and the confirmation pages.
// ---------------------------------------------------------------------------
// Enter on a file button: '{ G' operation 4 with the button's index.
int cmdConfigSaveAs(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
// The Okay buttons of the confirmation pages.
int cmdConfigShutdownIO(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigRestartIO(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigRestartCPU(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigShutdownAll(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigRestartAll(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
int cmdConfigResetAll(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);
