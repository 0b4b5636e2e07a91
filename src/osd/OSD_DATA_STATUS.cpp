// The status pages: network, SNMP, firmware, temperature and trace. They
// need no login and lead back to the status menu with ESC.
#include "OSD_DATA.h"

#include "BUTTON.h"
#include "LIST.h"
#include "OSD_ROWS.h"
#include "STATUS.h"

namespace {
using namespace osdrow;

// An output row drawn on show and redraw, or on every update.
constexpr OsdOutputRow shown(int id, int index, int item, int row, int column, int width, OsdOutputFn fn) {
    // The handler gets no pointer to its data and has to find the value by index and item. By the
    // use below, index picks one of several like objects, such as a Syslog server, and item is a
    // bit mask or 0. The height is fixed at 1.
    return OsdOutputRow{id, OSD_O_REDRAW, 0, index, item, row, column, 1, width, nullptr, fn};
}
// Differs from shown only in the flag OSD_O_UPDATE. It is meant for values that change while the
// page is open; the temperature page is its only user here, so settings that stay put aren't
// redrawn each time.
constexpr OsdOutputRow updated(int id, int index, int item, int row, int column, int width, OsdOutputFn fn) {
    return OsdOutputRow{id, OSD_O_UPDATE, 0, index, item, row, column, 1, width, nullptr, fn};
}

// ---------------------------------------------------------------------------
// Network.
// ---------------------------------------------------------------------------
const OsdTextRow osdTStatusNetwork[] = {
    include(osdTFrame),
    title("Status"),
    window(3, 5, 12, 92, "Network Interface"),
    window(16, 5, 16, 92, "Network Services"),
    window(33, 5, 6, 92, "Log Levels"),
    label(5, 8, "DHCP            :"),
    label(7, 8, "IP Address      :"),
    label(8, 8, "Subnet Mask     :"),
    label(9, 8, "Gateway         :"),
    label(11, 8, "Multicast       :"),
    label(13, 8, "MAC ID          :"),
    label(18, 8, "API Service     :"),
    label(18, 31, "Enable API Service port (5555/5565)"),
    label(20, 8, "SSL Services    :"),
    label(20, 31, "Enable SSL for API and Grid communication"),
    label(22, 8, "Syslog        #1:"),
    label(22, 31, "Enable Syslog Server #1"),
    label(23, 8, "Syslog Server #1:"),
    label(25, 8, "Syslog        #2:"),
    label(25, 31, "Enable Syslog Server #2"),
    label(26, 8, "Syslog Server #2:"),
    label(28, 8, "LDAP            :"),
    label(28, 31, "Enable authentication with Active Directory Server"),
    label(29, 8, "LDAP Server     :"),
    label(30, 8, "LDAP Base DN    :"),
    label(35, 8, "Trace           : DEB       INF       NOT       WAR       ERR"),
    label(36, 8, "Syslog        #1: DEB       INF       NOT       WAR       ERR"),
    label(37, 8, "Syslog        #2: DEB       INF       NOT       WAR       ERR"),
    end<OsdTextRow>()};
// The masks and the server index equal those of the network settings page, so a changed bit has to
// be changed in both tables. The rows don't all match: the API service is on row 18 here and on
// row 17 there. The width 15 fits a full dotted address, 17 a MAC address of six pairs with
// separators, and 21 an address, a colon and a five-digit port. In the log rows item is the level,
// and index 0 or 1 selects the Syslog server.
const OsdOutputRow osdOStatusNetwork[] = {
    shown(3001, 0, 0x1, 5, 26, 15, outIPStatus),
    shown(3002, 0, 0, 7, 26, 15, outIPAddress),
    shown(3003, 0, 0, 8, 26, 15, outIPSubnet),
    shown(3004, 0, 0, 9, 26, 15, outIPGateway),
    shown(3005, 0, 0, 11, 26, 15, outIPMulticast),
    shown(3006, 0, 0, 13, 26, 17, outIPMAC),
    shown(3010, 0, 0x2, 18, 26, 15, outIPStatus),
    shown(3011, 0, 0x800, 20, 26, 15, outIPStatus),
    shown(3012, 0, 0x40, 22, 26, 15, outIPStatus),
    shown(3013, 0, 0, 23, 26, 21, outIPSyslog),
    shown(3014, 1, 0x40, 25, 26, 15, outIPStatus),
    shown(3015, 1, 0, 26, 26, 21, outIPSyslog),
    shown(3016, 0, 0x400, 28, 26, 15, outIPStatus),
    shown(3017, 0, 0, 29, 26, 19, outIPLdap),
    shown(3018, 0, 0, 30, 26, 64, outLdapBase),
    shown(3020, 0, 0x1, 35, 30, 3, outLogLevel),
    shown(3021, 0, 0x2, 35, 40, 3, outLogLevel),
    shown(3022, 0, 0x4, 35, 50, 3, outLogLevel),
    shown(3023, 0, 0x8, 35, 60, 3, outLogLevel),
    shown(3024, 0, 0x10, 35, 70, 3, outLogLevel),
    shown(3025, 0, 0x1, 36, 30, 3, outSysLevel),
    shown(3026, 0, 0x2, 36, 40, 3, outSysLevel),
    shown(3027, 0, 0x4, 36, 50, 3, outSysLevel),
    shown(3028, 0, 0x8, 36, 60, 3, outSysLevel),
    shown(3029, 0, 0x10, 36, 70, 3, outSysLevel),
    shown(3030, 1, 0x1, 37, 30, 3, outSysLevel),
    shown(3031, 1, 0x2, 37, 40, 3, outSysLevel),
    shown(3032, 1, 0x4, 37, 50, 3, outSysLevel),
    shown(3033, 1, 0x8, 37, 60, 3, outSysLevel),
    shown(3034, 1, 0x10, 37, 70, 3, outSysLevel),
    end<OsdOutputRow>()};
// ESC is the only way out listed here, and the page has no input table at all.
const OsdMenuRow osdMStatusNetwork[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

// ---------------------------------------------------------------------------
// SNMP: the agent switch, then receiver 1 at column 26 and receiver 2 at
// column 56, their trap bits alternating row by row.
// ---------------------------------------------------------------------------
const OsdTextRow osdTStatusSnmp[] = {
    include(osdTFrame),
    title("Status"),
    window(3, 5, 4, 92, "SNMP Agent"),
    window(8, 5, 26, 92, "SNMP Server"),
    label(5, 8, "Enable          :"),
    label(5, 31, "Activate the SNMP agent for GET requests and traps"),
    label(10, 8, "Enable Traps    :"),
    label(10, 31, "Server #1"),
    label(10, 61, "Server #2"),
    label(12, 8, "Server Address  :"),
    label(14, 8, "Status          :"),
    label(15, 8, "Temperature     :"),
    label(17, 8, "Insert Board    :"),
    label(18, 8, "Remove Board    :"),
    label(19, 8, "Invalid Board   :"),
    label(21, 8, "Insert Extender :"),
    label(22, 8, "Remove Extender :"),
    label(24, 8, "Switch Command  :"),
    label(26, 8, "Fan Tray #1     :"),
    label(27, 8, "Fan Tray #2     :"),
    label(29, 8, "Power Supply #1 :"),
    label(30, 8, "Power Supply #2 :"),
    label(31, 8, "Power Supply #3 :"),
    label(32, 8, "Power Supply #4 :"),
    end<OsdTextRow>()};
// One use yields two table rows, which a function returning a single row couldn't do inside a
// braced list. The second row takes id + 1, so the ids passed in must go up in steps of two:
// TRAP_ROWS(3017, 0x4, 15) gives 3017 at column 26 and 3018 at column 56, both for mask 0x4. The
// definition is removed after the table to keep its short name from reaching other code.
#define TRAP_ROWS(id, bit, row) shown(id, 0, bit, row, 26, 3, outIPSnmpStatus), shown(id + 1, 1, bit, row, 56, 3, outIPSnmpStatus)
// The first row reads bit 0x20 of the network status, whereas the same mask in the trap rows goes
// to outIPSnmpStatus and means Invalid Board. Mask 0x1 is the Enable Traps switch of each
// receiver. The trap masks and their rows have to agree with snmpLines of the settings page, as
// the two tables share no source.
const OsdOutputRow osdOStatusSnmp[] = {
    shown(3001, 0, 0x20, 5, 26, 3, outIPStatus),
    shown(3002, 0, 0x1, 10, 26, 3, outIPSnmpStatus),
    shown(3003, 1, 0x1, 10, 56, 3, outIPSnmpStatus),
    shown(3013, 0, 0, 12, 26, 15, outIPSnmp),
    shown(3014, 1, 0, 12, 56, 15, outIPSnmp),
    TRAP_ROWS(3015, 0x2, 14),
    TRAP_ROWS(3017, 0x4, 15),
    TRAP_ROWS(3019, 0x8, 17),
    TRAP_ROWS(3021, 0x10, 18),
    TRAP_ROWS(3023, 0x20, 19),
    TRAP_ROWS(3025, 0x40, 21),
    TRAP_ROWS(3027, 0x80, 22),
    TRAP_ROWS(3029, 0x100, 24),
    TRAP_ROWS(3031, 0x200, 26),
    TRAP_ROWS(3033, 0x400, 27),
    TRAP_ROWS(3035, 0x800, 29),
    TRAP_ROWS(3037, 0x1000, 30),
    TRAP_ROWS(3039, 0x2000, 31),
    TRAP_ROWS(3041, 0x4000, 32),
    end<OsdOutputRow>()};
#undef TRAP_ROWS
const OsdMenuRow osdMStatusSnmp[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

// ---------------------------------------------------------------------------
// Firmware: this board on row 8, the occupied slots in a list below.
// ---------------------------------------------------------------------------
const OsdTextRow osdTStatusFirmware[] = {include(osdTFrame), title("Status"), window(4, 5, 27, 41, "Firmware"),
                                         label(6, 7, "Slot  Firmware"), end<OsdTextRow>()};
// Starts at column 7 with width 37 like the list below, so that both line up under the one heading
// on row 6.
const OsdOutputRow osdOStatusFirmware[] = {shown(3001, 0, 0, 8, 7, 37, outStatusFirmware), end<OsdOutputRow>()};
// Written out in full because the list is 20 lines high. It fills rows 10 to 29 and ends just
// inside the window, whose lower edge is row 30. The data size is made with lstSize for 254
// entries, far more than fit on screen at once. The braces around nullptr initialize a member that
// is itself an aggregate or union.
const OsdInputRow osdIStatusFirmware[] = {
    OsdInputRow{4001, OSD_I_TICK, OSD_SELECTED, 0, 0, 10, 7, 20, 37, lstSize(254), {nullptr},
                inStatusFirmware},
    end<OsdInputRow>()};
const OsdMenuRow osdMStatusFirmware[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

// ---------------------------------------------------------------------------
// Temperature.
// ---------------------------------------------------------------------------
const OsdTextRow osdTStatusTemperature[] = {include(osdTFrame),
                                            title("Status"),
                                            window(4, 5, 10, 92, "Temperature"),
                                            label(6, 8, "Temperature 1 :"),
                                            label(8, 8, "Temperature 2 :"),
                                            label(10, 8, "Temperature 3 :"),
                                            label(12, 8, "Temperature 4 :"),
                                            label(6, 38, "Fan Preset 1  :"),
                                            label(8, 38, "Fan Preset 2  :"),
                                            label(6, 68, "Switch Status :"),
                                            end<OsdTextRow>()};
// Temperatures use index 0 to 3 and fan presets 0 and 1, each counting from zero while the labels
// count from one. Every value stands 16 columns right of its label, for example 24 for a label at
// column 8, and the last one is 8 wide as it shows a status and not a number.
const OsdOutputRow osdOStatusTemperature[] = {updated(3001, 0, 0, 6, 24, 3, outTemperature),
                                              updated(3002, 1, 0, 8, 24, 3, outTemperature),
                                              updated(3003, 2, 0, 10, 24, 3, outTemperature),
                                              updated(3004, 3, 0, 12, 24, 3, outTemperature),
                                              updated(3005, 0, 0, 6, 54, 3, outFanPreset),
                                              updated(3006, 1, 0, 8, 54, 3, outFanPreset),
                                              updated(3007, 0, 0, 6, 84, 8, outMSStatus),
                                              end<OsdOutputRow>()};
const OsdMenuRow osdMStatusTemperature[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

// ---------------------------------------------------------------------------
// Trace: 16 sub-pages of 32 records, the sub-page bar beside them.
// ---------------------------------------------------------------------------
const OsdTextRow osdTStatusTrace[] = {include(osdTFrame), title("Status"), window(3, 1, 36, 99, "Trace"),
                                      label(5, 2, "Date       Time        Message"), end<OsdTextRow>()};
// A single handler draws the whole block of 32 lines, rows 6 to 37, instead of one row per record.
// It is drawn on show and redraw only, not on every update. The block covers columns 2 to 96 and
// leaves the bar at column 98 free.
const OsdOutputRow osdOStatusTrace[] = {
    OsdOutputRow{3001, OSD_O_REDRAW, 0, 0, 0, 6, 2, 32, 95, nullptr, outOSDStatusTrace}, end<OsdOutputRow>()};
// The bar has the same first row and height as the record block and is one column wide. It is the
// page's only input and therefore starts out selected, with scrPage as its handler.
const OsdInputRow osdIStatusTrace[] = {
    OsdInputRow{4001, OSD_I_PAGEBAR, OSD_SELECTED, 0, 0, 6, 98, 32, 1, 0, {nullptr}, scrPage}, end<OsdInputRow>()};
const OsdMenuRow osdMStatusTrace[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

}  // namespace

// Network, SNMP and temperature have nothing to select and pass nullptr for the input table.
// Firmware and trace need one, for the list and for the page bar.
const OsdPage osdPStatusNetwork = {0, 0, osdTStatusNetwork, osdMStatusNetwork, osdOStatusNetwork, nullptr, 1, 1, nullptr};
const OsdPage osdPStatusSnmp = {0, 0, osdTStatusSnmp, osdMStatusSnmp, osdOStatusSnmp, nullptr, 1, 1, nullptr};
const OsdPage osdPStatusFirmware = {0,       0, osdTStatusFirmware, osdMStatusFirmware, osdOStatusFirmware,
                                    osdIStatusFirmware, 1, 1,         nullptr};
const OsdPage osdPStatusTemperature = {0,       0, osdTStatusTemperature, osdMStatusTemperature, osdOStatusTemperature,
                                       nullptr, 1, 1,                     nullptr};
// The 16 is the number of sub-pages, where the other pages have 1. With 32 records on each this
// reaches 512 records, so a change to the height of the output row also changes how many can be
// seen.
const OsdPage osdPStatusTrace = {0, 0, osdTStatusTrace, osdMStatusTrace, osdOStatusTrace, osdIStatusTrace, 1, 16, nullptr};
