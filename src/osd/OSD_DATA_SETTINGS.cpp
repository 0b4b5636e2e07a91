// The settings pages: open a configuration, system, access, switch, network,
// date and time, SNMP and the matrix grid. Their handlers are in
// SETTINGS.cpp.
#include <array>

#include "BUTTON.h"
#include "OSD_DATA.h"
#include "OSD_ROWS.h"
#include "SETTINGS.h"

namespace {
using namespace osdrow;

// ---------------------------------------------------------------------------
// Row builders of these pages.
// ---------------------------------------------------------------------------

// An input row one line high.
constexpr OsdInputRow input(int id, int type, int state, int index, int bit, int row, int column, int width,
                            int32_t dataSize, const char* s, OsdInputFn fn) {
    // The qualifier is needed because the function declared here hides osdrow::input in
    // unqualified lookup. Without it the call would find this eleven-parameter version and fail on
    // its twelve arguments. The extra argument is the literal 1, the height, placed between column
    // and width.
    return osdrow::input(id, type, state, index, bit, row, column, 1, width, dataSize, s, fn);
}
// A text or number field.
constexpr OsdInputRow field(int id, int row, int column, int width, OsdInputFn fn, int index = 0, int bit = 0,
                            int state = OSD_ENABLED) {
    // The width is used twice, as the columns on screen and, through setTextSize, as the size of
    // the edited text, so the two can't drift apart. Note that index and bit come after the
    // handler here, while input takes them before the row.
    return input(id, OSD_I_FIELD, state, index, bit, row, column, width, setTextSize(width), nullptr, fn);
}
// A Y/N option over one bit.
constexpr OsdInputRow option(int id, int row, int column, int bit, OsdInputFn fn, int index = 0,
                             int state = OSD_ENABLED) {
    // The width is fixed at 3 and the size is the special value SET_OPTION_SIZE instead of a text
    // length. The bit is a mask, not a bit number: 0x4 means the third bit. The index tells apart
    // several words served by the same handler, for example the two trap receivers.
    return input(id, OSD_I_FIELD, state, index, bit, row, column, 3, SET_OPTION_SIZE, nullptr, fn);
}
// Unlike a field, the data size comes from the number of list entries and not from the width, so
// both have to be given. The country chooser is 16 columns wide over 9 entries, the time zone
// chooser 8 columns over 25. Index and bit stay 0, so a chooser needs a handler of its own.
constexpr OsdInputRow chooser(int id, int row, int column, int width, int entries, OsdInputFn fn) {
    return input(id, OSD_I_FIELD, OSD_ENABLED, 0, 0, row, column, width, setListSize(entries), nullptr, fn);
}
// A button edits no data, hence the data size 0 and the bit 0. The type parameter separates plain,
// cancel and okay buttons, and index lets several buttons share one handler, as the file buttons
// of the open page do.
constexpr OsdInputRow button(int id, int type, int row, int column, int width, const char* s, OsdInputFn fn,
                             int index = 0, int state = OSD_ENABLED) {
    return input(id, type, state, index, 0, row, column, width, 0, s, fn);
}
// This is bound to cmdConfigSystemCancel, which serves the system, access, switch, network, SNMP
// and date and time pages alike. A page that needs another cancel action must call button
// directly, as the open and grid pages do. The width 8 equals the length of the caption with its
// blanks.
constexpr OsdInputRow cancelAt(int id, int row, int column) {
    return button(id, OSD_I_CANCEL, row, column, 8, " Cancel ", cmdConfigSystemCancel);
}
// The counterpart of cancelAt with the same width, so that the two buttons line up whether a page
// puts them side by side or one above the other. It is likewise bound to the shared system
// handler.
constexpr OsdInputRow okayAt(int id, int row, int column) {
    return button(id, OSD_I_OKAY, row, column, 8, "  Okay  ", cmdConfigSystemOkay);
}

// ---------------------------------------------------------------------------
// System.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfigSystem[] = {
    include(osdTFrame),
    title("Configuration"),
    window(3, 5, 28, 92, "System"),
    label(5, 8, "Device  :"),
    help(5, 37, "Host name for network environment"),
    help(6, 37, "Name of current matrix configuration"),
    label(7, 8, "Name    :"),
    label(8, 8, "Info    :"),
    label(10, 8, "Sub Matrix          :"),
    help(10, 35, "Allow hotkey control in cascaded environment"),
    label(11, 8, "Load Default        :"),
    help(11, 35, "Load always default configuration"),
    label(12, 8, "Auto Save           :"),
    help(12, 35, "Save matrix status automatically"),
    label(13, 8, "Enable COM Echo     :"),
    help(13, 35, "Echo all switch commands via COM ports"),
    label(14, 8, "Enable LAN Echo     :"),
    help(14, 35, "Echo all switch commands via LAN ports"),
    label(15, 8, "Enable Redundancy   :"),
    help(15, 35, "Enable automatic switching for redundant extenders"),
    label(16, 8, "Synchronize         :"),
    help(16, 35, "Synchronize matrix with master matrix"),
    label(17, 8, "Echo Only           :"),
    help(17, 35, "Synchronize matrix with echo only"),
    label(18, 8, "Master IP Address   :     .    .    ."),
    label(20, 8, "Enable Auto Config  :"),
    help(20, 35, "Assign new extender to a new CPU or CON unit"),
    label(21, 8, "ID Real CPU Device  :"),
    help(21, 38, "Start ID for automatic assignment of real CPU devices"),
    label(22, 8, "ID Virt. CPU Device :"),
    help(22, 38, "Start ID for automatic assignment of virtual CPU devices"),
    label(23, 8, "ID Real CON Device  :"),
    help(23, 38, "Start ID for automatic assignment of real CON devices"),
    label(24, 8, "ID Virt. CON Device :"),
    help(24, 38, "Start ID for automatic assignment of virtual CON devices"),
    label(26, 8, "Invalid IO-Boards   :"),
    help(26, 35, "Keep IO-Boards with invalid firmware online for update"),
    label(27, 8, "Enable old Echos    :"),
    help(27, 35, "Echo internal switch commands with old format"),
    label(28, 8, "Remove IO-Boards    :"),
    help(28, 35, "Remove IO-Boards while missing the secondary controller board"),
    label(29, 8, "Online Config.      :"),
    help(29, 35, "Enable online configuration mode of the Java Tool"),
    window(32, 5, 7, 77, "OSD Data CPU"),
    label(34, 8, "Horizontal mouse speed   [1/x]:"),
    label(35, 8, "Vertical mouse speed     [1/x]:"),
    label(36, 8, "Double click time         [ms]:"),
    label(37, 8, "Keyboard layout               :"),
    window(34, 85, 5, 12),
    end<OsdTextRow>()};

// Each page of this file has such a table, with ESC leading back to the configuration menu as its
// one entry. The end row has to stay last, since the page receives a bare pointer without a
// length.
const OsdMenuRow osdMConfigSystem[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

// The options edit single bits through inForceBit, which also serves the access, switch and grid
// pages. Across these four tables no mask occurs twice, and 0x400 is the only bit of the 32 left
// out, so check all of them before giving a bit to a new option. The mask 0x80000000 doesn't fit a
// positive int and therefore needs the cast. For the master address the index counts down from 3,
// so the leftmost field edits octet 3. The first row alone is OSD_SELECTED.
const OsdInputRow osdIConfigSystem[] = {
    field(4001, 5, 18, 17, inConfigDevice, 0, 0, OSD_SELECTED),
    field(4002, 7, 18, 17, inConfigName),
    field(4003, 8, 18, 65, inConfigInfo),
    option(4004, 10, 30, 0x1, inForceBit),
    option(4005, 11, 30, static_cast<int>(0x80000000u), inForceBit),
    option(4006, 12, 30, 0x4, inForceBit),
    option(4007, 13, 30, 0x100, inForceBit),
    option(4008, 14, 30, 0x200, inForceBit),
    option(4009, 15, 30, 0x80, inForceBit),
    option(4010, 16, 30, 0x2, inForceBit),
    option(4011, 17, 30, 0x40, inForceBit),
    field(4012, 18, 30, 4, inIPMaster, 3),
    field(4013, 18, 35, 4, inIPMaster, 2),
    field(4014, 18, 40, 4, inIPMaster, 1),
    field(4015, 18, 45, 4, inIPMaster, 0),
    option(4016, 20, 30, 0x8, inForceBit),
    field(4017, 21, 30, 6, inAutoID, 0),
    field(4018, 22, 30, 6, inAutoID, 1),
    field(4019, 23, 30, 6, inAutoID, 2),
    field(4020, 24, 30, 6, inAutoID, 3),
    option(4021, 26, 30, 0x4000000, inForceBit),
    option(4022, 27, 30, 0x8000000, inForceBit),
    option(4023, 28, 30, 0x800, inForceBit),
    option(4024, 29, 30, 0x1000, inForceBit),
    field(4025, 34, 40, 3, inConfigHSpeed),
    field(4026, 35, 40, 3, inConfigVSpeed),
    field(4027, 36, 40, 4, inConfigCSpeed),
    chooser(4028, 37, 40, 16, 9, inConfigCountry),
    cancelAt(4101, 35, 87),
    okayAt(4102, 37, 87),
    end<OsdInputRow>()};

// ---------------------------------------------------------------------------
// Access.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfigAccess[] = {
    include(osdTFrame),
    title("Configuration"),
    window(4, 5, 18, 92, "Access"),
    label(6, 8, "Force User Login    :"),
    help(6, 36, "Require user login to enter OSD"),
    label(7, 8, "Enable User ACL     :"),
    help(7, 36, "Enable CPU Access Control List for all users"),
    label(8, 8, "Enable CON ACL      :"),
    help(8, 36, "Enable CPU Access Control List for all CON devices"),
    label(9, 8, "OR User/CON ACL     :"),
    help(9, 36, "OR user and CON Access Control List (extend access)"),
    label(10, 8, "AND User/CON ACL    :"),
    help(10, 36, "AND user and CON Access Control List (reduce access)"),
    label(12, 8, "Enable new User     :"),
    help(12, 36, "Enable CPU access for new users"),
    label(13, 8, "Enable new CON      :"),
    help(13, 36, "Enable CPU access for new CON devices"),
    label(15, 8, "Auto Disconnect     :"),
    help(15, 36, "Disconnect CON from CPU upon opening the OSD"),
    label(16, 8, "OSD Timeout    [sec]:"),
    help(16, 36, "Specify inactivity time to quit OSD automatically"),
    label(17, 8, "Auto Logout    [min]:"),
    help(17, 36, "Specify inactivity time for automatic user logout"),
    label(19, 8, "Keep CPU            :"),
    help(19, 36, "Keep CPU connection after Auto Logout"),
    label(20, 8, "Show CPU            :"),
    help(20, 36, "Show CPU connection info on all CON units"),
    window(24, 75, 3, 22),
    end<OsdTextRow>()};

const OsdMenuRow osdMConfigAccess[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

// The masks continue the inForceBit set of the system page and don't follow the order of the rows:
// the CON option on row 8 has 0x20000, the user option above it 0x40000. The two timeouts are
// numbers and so have fields with handlers of their own. Cancel covers columns 77 to 84 and Okay
// 87 to 94, both inside the window that spans columns 75 to 96.
const OsdInputRow osdIConfigAccess[] = {
    option(4001, 6, 30, 0x10000, inForceBit, 0, OSD_SELECTED),
    option(4002, 7, 30, 0x40000, inForceBit),
    option(4003, 8, 30, 0x20000, inForceBit),
    option(4004, 9, 30, 0x2000, inForceBit),
    option(4005, 10, 30, 0x4000, inForceBit),
    option(4006, 12, 30, 0x20, inForceBit),
    option(4007, 13, 30, 0x10, inForceBit),
    option(4008, 15, 30, 0x400000, inForceBit),
    field(4009, 16, 30, 4, inDisplayTimeout),
    field(4010, 17, 30, 4, inLogoutTimeout),
    option(4011, 19, 30, 0x20000000, inForceBit),
    option(4012, 20, 30, 0x40000000, inForceBit),
    cancelAt(4101, 25, 77),
    okayAt(4102, 25, 87),
    end<OsdInputRow>()};

// ---------------------------------------------------------------------------
// Switch.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfigSwitch[] = {
    include(osdTFrame),
    title("Configuration"),
    window(4, 5, 17, 92, "Switch"),
    label(6, 7, "Enable Video Sharing :"),
    help(6, 36, "Allow shared video access to CPU"),
    label(7, 7, "Force Connect        :"),
    help(7, 36, "Enforce full KVM access to CPU, other consoles retain video"),
    label(8, 7, "Force Disconnect     :"),
    help(8, 36, "Enforce full KVM access to CPU, disconnect other consoles"),
    label(10, 7, "CPU Auto Connect     :"),
    help(10, 36, "Connect to next available CPU, requires keyboard or mouse"),
    label(11, 7, "CPU Timeout     [min]:"),
    help(11, 36, "Specify inactivity time at currently connected CPU after"),
    help(12, 36, "which CPU will be disconnected automatically"),
    label(14, 7, "Keyboard Connect     :"),
    help(14, 36, "Enable CPU control requests by keyboard activity"),
    label(15, 7, "Mouse Connect        :"),
    help(15, 36, "Enable CPU control requests by mouse activity"),
    label(16, 7, "Release Time    [sec]:"),
    help(16, 36, "Specify inactivity time to accept CPU control requests"),
    help(17, 36, "from other consoles"),
    label(19, 7, "Macro Single Step    :"),
    help(19, 36, "Execute macros in single step mode"),
    window(23, 75, 3, 22),
    end<OsdTextRow>()};

const OsdMenuRow osdMConfigSwitch[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

// CPU Auto Connect, 0x800000, is the one row listed as OSD_DISABLED; its index argument is written
// out only because the state follows it in the parameter list. The labels of this page start at
// column 7 and are one character longer than on the access page, which keeps the input column at
// 30.
const OsdInputRow osdIConfigSwitch[] = {
    option(4001, 6, 30, 0x80000, inForceBit, 0, OSD_SELECTED),
    option(4002, 7, 30, 0x100000, inForceBit),
    option(4003, 8, 30, 0x200000, inForceBit),
    option(4004, 10, 30, 0x800000, inForceBit, 0, OSD_DISABLED),
    field(4005, 11, 30, 4, inDisconnectTimeout),
    option(4006, 14, 30, 0x1000000, inForceBit),
    option(4007, 15, 30, 0x2000000, inForceBit),
    field(4008, 16, 30, 4, inShareTimeout),
    option(4009, 19, 30, 0x8000, inForceBit),
    cancelAt(4101, 24, 77),
    okayAt(4102, 24, 87),
    end<OsdInputRow>()};

// ---------------------------------------------------------------------------
// Network.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfigNetwork[] = {
    include(osdTFrame),
    title("Configuration"),
    window(4, 5, 10, 92, "Network Interface"),
    label(6, 8, "DHCP            :"),
    label(8, 8, "IP Address      :     .    .    .             .    .    ."),
    label(9, 8, "Subnet Mask     :     .    .    .             .    .    ."),
    label(10, 8, "Gateway         :     .    .    .             .    .    ."),
    label(12, 8, "Multicast       :     .    .    ."),
    help(12, 46, "Grid Multicast or Broadcast (255.255.255.255)"),
    window(15, 5, 17, 92, "Network Services"),
    label(17, 8, "API Service     :"),
    help(17, 31, "Enable API Service port (5555/5565)"),
    label(19, 8, "SSL Services    :"),
    help(19, 31, "Enable SSL for API and Grid communication"),
    label(21, 8, "Syslog        #1:"),
    help(21, 31, "Enable Syslog Server #1"),
    label(22, 8, "Syslog Server #1:     .    .    .    :"),
    label(24, 8, "Syslog        #2:"),
    help(24, 31, "Enable Syslog Server #2"),
    label(25, 8, "Syslog Server #2:     .    .    .    :"),
    label(27, 8, "LDAP            :"),
    help(27, 31, "Enable authentication with Active Directory Server"),
    label(28, 8, "LDAP TLS/SSL    :"),
    help(28, 31, "Enable Transport Layer Security for Active Directory access"),
    label(29, 8, "LDAP Server     :     .    .    .    :"),
    label(30, 8, "LDAP Base DN    :"),
    window(33, 5, 6, 77, "Log Levels"),
    label(35, 8, "Trace           : DEB       INF       NOT       WAR       ERR"),
    label(36, 8, "Syslog        #1: DEB       INF       NOT       WAR       ERR"),
    label(37, 8, "Syslog        #2: DEB       INF       NOT       WAR       ERR"),
    window(34, 85, 5, 12),
    end<OsdTextRow>()};

const OsdMenuRow osdMConfigNetwork[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

// The order is not that of the ids: the second address block, 4061 to 4073, stands right after the
// first. Each of its ids is that of its twin plus 60 and each column plus 24, so 4002 at column 26
// pairs with 4062 at column 50. For the Syslog options index is the server, but for the Syslog
// fields index is the octet and the server number travels in bit. An octet field at 26 fills
// columns 26 to 29, the label's dot is at 30 and the next field starts at 31.
const OsdInputRow osdIConfigNetwork[] = {
    option(4001, 6, 26, 0x1, inIPStatus, 0, OSD_SELECTED),
    field(4002, 8, 26, 4, inIPAddress, 3),
    field(4003, 8, 31, 4, inIPAddress, 2),
    field(4004, 8, 36, 4, inIPAddress, 1),
    field(4005, 8, 41, 4, inIPAddress, 0),
    field(4006, 9, 26, 4, inIPSubnet, 3),
    field(4007, 9, 31, 4, inIPSubnet, 2),
    field(4008, 9, 36, 4, inIPSubnet, 1),
    field(4009, 9, 41, 4, inIPSubnet, 0),
    field(4010, 10, 26, 4, inIPGateway, 3),
    field(4011, 10, 31, 4, inIPGateway, 2),
    field(4012, 10, 36, 4, inIPGateway, 1),
    field(4013, 10, 41, 4, inIPGateway, 0),
    option(4061, 6, 50, 0x1, inIPStatus2),
    field(4062, 8, 50, 4, inIPAddress2, 3),
    field(4063, 8, 55, 4, inIPAddress2, 2),
    field(4064, 8, 60, 4, inIPAddress2, 1),
    field(4065, 8, 65, 4, inIPAddress2, 0),
    field(4066, 9, 50, 4, inIPSubnet2, 3),
    field(4067, 9, 55, 4, inIPSubnet2, 2),
    field(4068, 9, 60, 4, inIPSubnet2, 1),
    field(4069, 9, 65, 4, inIPSubnet2, 0),
    field(4070, 10, 50, 4, inIPGateway2, 3),
    field(4071, 10, 55, 4, inIPGateway2, 2),
    field(4072, 10, 60, 4, inIPGateway2, 1),
    field(4073, 10, 65, 4, inIPGateway2, 0),
    field(4014, 12, 26, 4, inIPMulticast, 3),
    field(4015, 12, 31, 4, inIPMulticast, 2),
    field(4016, 12, 36, 4, inIPMulticast, 1),
    field(4017, 12, 41, 4, inIPMulticast, 0),
    option(4020, 17, 26, 0x2, inIPStatus),
    option(4021, 19, 26, 0x800, inIPStatus),
    option(4022, 21, 26, 0x40, inIPStatus, 0),
    field(4023, 22, 26, 4, inIPSyslog, 3, 0),
    field(4024, 22, 31, 4, inIPSyslog, 2, 0),
    field(4025, 22, 36, 4, inIPSyslog, 1, 0),
    field(4026, 22, 41, 4, inIPSyslog, 0, 0),
    field(4027, 22, 46, 6, inPortSyslog, 0, 0),
    option(4028, 24, 26, 0x40, inIPStatus, 1),
    field(4029, 25, 26, 4, inIPSyslog, 3, 1),
    field(4030, 25, 31, 4, inIPSyslog, 2, 1),
    field(4031, 25, 36, 4, inIPSyslog, 1, 1),
    field(4032, 25, 41, 4, inIPSyslog, 0, 1),
    field(4033, 25, 46, 6, inPortSyslog, 0, 1),
    option(4034, 27, 26, 0x400, inIPStatus),
    option(4035, 28, 26, 0x2, inIPLdapStatus),
    field(4036, 29, 26, 4, inIPLdap, 3),
    field(4037, 29, 31, 4, inIPLdap, 2),
    field(4038, 29, 36, 4, inIPLdap, 1),
    field(4039, 29, 41, 4, inIPLdap, 0),
    field(4040, 29, 46, 6, inPortLdap),
    field(4041, 30, 26, 65, inLdapBase),
    option(4042, 35, 30, 0x1, inLogLevel),
    option(4043, 35, 40, 0x2, inLogLevel),
    option(4044, 35, 50, 0x4, inLogLevel, 0, OSD_DISABLED),
    option(4045, 35, 60, 0x8, inLogLevel, 0, OSD_DISABLED),
    option(4046, 35, 70, 0x10, inLogLevel, 0, OSD_DISABLED),
    option(4047, 36, 30, 0x1, inSysLevel, 0),
    option(4048, 36, 40, 0x2, inSysLevel, 0),
    option(4049, 36, 50, 0x4, inSysLevel, 0),
    option(4050, 36, 60, 0x8, inSysLevel, 0),
    option(4051, 36, 70, 0x10, inSysLevel, 0),
    option(4052, 37, 30, 0x1, inSysLevel, 1),
    option(4053, 37, 40, 0x2, inSysLevel, 1),
    option(4054, 37, 50, 0x4, inSysLevel, 1),
    option(4055, 37, 60, 0x8, inSysLevel, 1),
    option(4056, 37, 70, 0x10, inSysLevel, 1),
    cancelAt(4101, 35, 87),
    okayAt(4102, 37, 87),
    end<OsdInputRow>()};

// ---------------------------------------------------------------------------
// SNMP: the agent switch and one column per trap receiver.
// ---------------------------------------------------------------------------
struct SnmpLine {
    // Used for the label and for the option of both receivers, so moving a line here moves all
    // three. It has to stay within rows 8 to 33, the extent of the server window.
    int row;
    // All captions are padded to 17 characters, which puts the colon at column 24 when the label
    // starts at column 8, just left of the first option column.
    const char* label;
    // A mask for inIPSnmpStatus, the same for both receivers; the receiver is told apart by the
    // index of the option row.
    int bit;
};
// The masks run from 0x2 to 0x4000 without a gap. 0x1 is missing because it belongs to the Enable
// Traps option, which osdIConfigSnmp adds itself. The jumps in the row numbers, such as 15 to 17,
// leave blank lines between groups.
constexpr SnmpLine snmpLines[] = {
    {14, "Status          :", 0x2},      {15, "Temperature     :", 0x4},    {17, "Insert Board    :", 0x8},
    {18, "Remove Board    :", 0x10},     {19, "Invalid Board   :", 0x20},   {21, "Insert Extender :", 0x40},
    {22, "Remove Extender :", 0x80},     {24, "Switch Command  :", 0x100},  {26, "Fan Tray #1     :", 0x200},
    {27, "Fan Tray #2     :", 0x400},    {29, "Power Supply #1 :", 0x800},  {30, "Power Supply #2 :", 0x1000},
    {31, "Power Supply #3 :", 0x2000},   {32, "Power Supply #4 :", 0x4000},
};
// The value is 14. The text table takes its size from it, but the input table reserves a fixed 20
// rows and 20 ids per receiver: one switch, four octets, one port and these 14 lines. A fifteenth
// line would need both numbers raised, or id 4030 would occur twice and the array would be too
// short.
constexpr int SNMP_LINES = sizeof(snmpLines) / sizeof(snmpLines[0]);

// The lambda is called on the spot and, being constexpr, builds the table at compile time. This
// allows a loop over snmpLines, which a plain braced list can't contain. Writing past the array
// would stop the compilation instead of corrupting memory.
constexpr auto osdTConfigSnmp = [] {
    // Eleven fixed rows, the 14 trap lines and the end row make 26. A row added by hand below must
    // raise the 11.
    std::array<OsdTextRow, 11 + SNMP_LINES + 1> t{};
    int n = 0;
    t[n++] = include(osdTFrame);
    t[n++] = title("Configuration");
    t[n++] = window(3, 5, 4, 92, "SNMP Agent");
    t[n++] = label(5, 8, "Enable          :");
    t[n++] = help(5, 31, "Activate the SNMP agent for GET requests and traps");
    t[n++] = window(8, 5, 26, 92, "SNMP Server");
    t[n++] = label(10, 8, "Enable Traps    :");
    t[n++] = help(10, 31, "Server #1");
    t[n++] = help(10, 61, "Server #2");
    // This label carries the dots and the port colon of receiver 1 only. Those of receiver 2 need
    // the separate label at column 60, directly behind its first octet field, which fills columns
    // 56 to 59.
    t[n++] = label(12, 8, "Server Address  :     .    .    .    :");
    t[n++] = label(12, 60, ".    .    .    :");
    // The captions are written once at column 8 and serve both receivers, whose options stand to
    // the right on the same row.
    for (const SnmpLine& l : snmpLines) t[n++] = label(l.row, 8, l.label);
    // By now n is 25, the last slot. It isn't advanced since nothing may follow the end row.
    t[n] = end<OsdTextRow>();
    return t;
}();

const OsdMenuRow osdMConfigSnmp[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

// Built at compile time like the text table and from the same snmpLines, so a caption and its two
// options can't end up on different rows or with different meanings.
constexpr auto osdIConfigSnmp = [] {
    // One agent switch, two receivers of 20 rows each, two buttons and the end row give 44.
    std::array<OsdInputRow, 1 + 2 * 20 + 2 + 1> t{};
    int n = 0;
    // The agent switch is bit 0x20 of the network status, handled by inIPStatus. The same mask
    // under inIPSnmpStatus is the Invalid Board trap, so the two handlers must not be swapped.
    t[n++] = option(4001, 5, 26, 0x20, inIPStatus, 0, OSD_SELECTED);
    for (int rec = 0; rec < 2; ++rec) {
        // Receiver 0 gets ids from 4010 and column 26, receiver 1 ids from 4030 and column 56. The
        // 20 ids of a receiver are all used, so the two ranges touch: 4029 is the last of the
        // first and 4030 the first of the second.
        int id = 4010 + 20 * rec, col = 26 + 30 * rec;
        t[n++] = option(id, 10, col, 0x1, inIPSnmpStatus, rec);
        // Screen order and octet number run against each other. For receiver 0, k = 0 gives id
        // 4011 at column 26 with octet 3, and k = 3 gives id 4014 at column 41 with octet 0. The
        // receiver goes into the bit argument, as the index is taken by the octet.
        for (int k = 0; k < 4; ++k) t[n++] = field(id + 1 + k, 12, col + 5 * k, 4, inIPSnmp, 3 - k, rec);
        // The port follows the colon of the label, at column 46 or 76. Six columns hold the five
        // digits of the largest port number, 65535, with one to spare.
        t[n++] = field(id + 5, 12, col + 20, 6, inPortSnmp, 0, rec);
        // The trap options take ids 4016 to 4029 and 4036 to 4049. Here the receiver is the index,
        // because the bit argument carries the mask.
        for (int k = 0; k < SNMP_LINES; ++k)
            t[n++] = option(id + 6 + k, snmpLines[k].row, col, snmpLines[k].bit, inIPSnmpStatus, rec);
    }
    // The agent switch and the 40 receiver rows fill slots 0 to 40, so the buttons land in 41 and
    // 42 and the end row in 43.
    t[n++] = cancelAt(4101, 36, 77);
    t[n++] = okayAt(4102, 36, 87);
    t[n] = end<OsdInputRow>();
    return t;
}();

// ---------------------------------------------------------------------------
// Date and time.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfigDateTime[] = {
    include(osdTFrame),
    title("Configuration"),
    window(4, 5, 8, 92, "Time Server"),
    label(6, 8, "SNTP Client   :"),
    help(6, 29, "Enable the synchronisation with a network time server"),
    label(8, 8, "SNTP Server   :     .    .    ."),
    label(10, 8, "Time Zone     :"),
    help(10, 34, "Select your time zone"),
    window(14, 5, 11, 92, "Real Time Clock"),
    label(16, 8, "Date    :    /   /"),
    help(16, 31, "Enter the date with format MM/DD/YY"),
    help(17, 31, "MM = month (1..12) DD = day (1..31) YY = year (0..99)"),
    label(19, 8, "Day     :"),
    help(19, 31, "Enter the day of the week"),
    help(20, 31, "1 = Monday 2 = Tuesday ... 7 = Sunday"),
    label(22, 8, "Time    :    :   :"),
    help(22, 31, "Enter the time with format hh:mm:ss"),
    help(23, 31, "hh = hours (0..23) mm = minutes (0..59) ss = seconds (0..59)"),
    end<OsdTextRow>()};

const OsdMenuRow osdMConfigDateTime[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

// The clock fields start at id 4011, leaving a gap after the time server rows, and stand in the
// order month, day, year to match the slashes of the label. Set RTC has its own handler apart from
// Okay and takes id 4101, which moves Cancel and Okay to 4102 and 4103. Code that goes by the id
// of a button can't treat this page like the others.
const OsdInputRow osdIConfigDateTime[] = {
    option(4001, 6, 24, 0x80, inIPStatus, 0, OSD_SELECTED),
    field(4002, 8, 24, 4, inIPSntp, 3),
    field(4003, 8, 29, 4, inIPSntp, 2),
    field(4004, 8, 34, 4, inIPSntp, 1),
    field(4005, 8, 39, 4, inIPSntp, 0),
    chooser(4006, 10, 24, 8, 25, inTimezone),
    field(4011, 16, 18, 3, inMonth),
    field(4012, 16, 22, 3, inDate),
    field(4013, 16, 26, 3, inYear),
    field(4014, 19, 18, 3, inDay),
    field(4015, 22, 18, 3, inHours),
    field(4016, 22, 22, 3, inMinutes),
    field(4017, 22, 26, 3, inSeconds),
    button(4101, OSD_I_BUTTON, 28, 66, 9, " Set RTC ", cmdConfigDateTimeRtc),
    cancelAt(4102, 28, 77),
    okayAt(4103, 28, 87),
    end<OsdInputRow>()};

// ---------------------------------------------------------------------------
// Open a configuration.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfigOpen[] = {include(osdTFrame),
                                     title("Configuration"),
                                     window(4, 5, 25, 92, "Open..."),
                                     label(6, 8, "Active  :"),
                                     window(31, 75, 3, 22),
                                     end<OsdTextRow>()};

const OsdMenuRow osdMConfigOpen[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

// Two lines of 64 columns for one configuration. From row 12 on the entries are spaced by exactly
// two rows, so a greater height would make them overlap.
constexpr OsdOutputRow info(int id, int row, int index) {
    return OsdOutputRow{id, OSD_O_REDRAW, 0, index, 0, row, 23, 2, 64, nullptr, outConfigInfo};
}
// Index -1 stands beside the Active label, 0 beside Default and 1 to 8 beside the files. The last
// entry covers rows 26 and 27, just above the lower edge of the window at row 28.
const OsdOutputRow osdOConfigOpen[] = {info(3001, 6, -1),  info(3002, 9, 0),   info(3003, 12, 1), info(3004, 14, 2),
                                       info(3005, 16, 3),  info(3006, 18, 4),  info(3007, 20, 5), info(3008, 22, 6),
                                       info(3009, 24, 7),  info(3010, 26, 8),  end<OsdOutputRow>()};

// The number given to cmdConfigOpen is one higher than the index of the info row beside the
// button: File #1 passes 2 while its info row has index 1. Keep this offset when adding an entry.
// Cancel and Okay are listed as OSD_DISABLED, and Cancel goes straight to scrEscape instead of a
// handler of the settings.
const OsdInputRow osdIConfigOpen[] = {
    button(4001, OSD_I_BUTTON, 9, 8, 9, " Default ", cmdConfigOpen, 1, OSD_SELECTED),
    button(4002, OSD_I_BUTTON, 12, 8, 9, " File #1 ", cmdConfigOpen, 2),
    button(4003, OSD_I_BUTTON, 14, 8, 9, " File #2 ", cmdConfigOpen, 3),
    button(4004, OSD_I_BUTTON, 16, 8, 9, " File #3 ", cmdConfigOpen, 4),
    button(4005, OSD_I_BUTTON, 18, 8, 9, " File #4 ", cmdConfigOpen, 5),
    button(4006, OSD_I_BUTTON, 20, 8, 9, " File #5 ", cmdConfigOpen, 6),
    button(4007, OSD_I_BUTTON, 22, 8, 9, " File #6 ", cmdConfigOpen, 7),
    button(4008, OSD_I_BUTTON, 24, 8, 9, " File #7 ", cmdConfigOpen, 8),
    button(4009, OSD_I_BUTTON, 26, 8, 9, " File #8 ", cmdConfigOpen, 9),
    button(4101, OSD_I_CANCEL, 32, 77, 8, " Cancel ", scrEscape, 0, OSD_DISABLED),
    button(4102, OSD_I_OKAY, 32, 87, 8, "  Okay  ", cmdConfigOpenSave, 0, OSD_DISABLED),
    end<OsdInputRow>()};

// ---------------------------------------------------------------------------
// Matrix grid: the grid switch and the 24 matrix rows.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfigGrid[] = {
    include(osdTFrame),
    title("Configuration"),
    window(4, 5, 21, 92, "Matrix Grid"),
    label(6, 13, "Enable Matrix Grid"),
    label(8, 13, "Active  Device             Ports"),
    label(8, 57, "Active  Device             Ports"),
    label(10, 11, "*"),
    label(23, 11, "* Any modification of an active grid will trigger a restart of that grid"),
    window(27, 75, 3, 22),
    end<OsdTextRow>()};

const OsdMenuRow osdMConfigGrid[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

// Compile-time construction again, here to lay out 24 identical groups of three inputs in two
// halves of twelve.
constexpr auto osdIConfigGrid = [] {
    // One grid switch, three inputs for each of the 24 matrices, two buttons and the end row give
    // 76.
    std::array<OsdInputRow, 1 + 3 * 24 + 2 + 1> t{};
    int n = 0;
    t[n++] = option(4001, 6, 8, 0x10000000, inForceBit, 0, OSD_SELECTED);
    for (int i = 0; i < 24; ++i) {
        // The first twelve matrices go to the left half, the others to the right, both on rows 10
        // to 21. For i = 13 this gives row 11, column 57 and id 4041. The last group has ids 4071
        // to 4073, well below the buttons at 4101.
        int row = 10 + i % 12, col = i < 12 ? 13 : 57, id = 4002 + 3 * i;
        // This is the top bit of the status of matrix i. It has the same mask as Load Default on
        // the system page but another handler, so the two don't meet.
        t[n++] = option(id, row, col, static_cast<int>(0x80000000u), inConfigMatStatus, i);
        // The offsets 8 and 27 place name and port count under the headings Device and Ports:
        // columns 21 and 40 on the left, 65 and 84 on the right. A change to the heading text must
        // be followed here.
        t[n++] = field(id + 1, row, col + 8, 17, inConfigMatName, i);
        t[n++] = field(id + 2, row, col + 27, 4, inConfigMatPorts, i);
    }
    // The grid has its own cancel and okay commands, so cancelAt and okayAt, which are tied to the
    // system commands, can't be used.
    t[n++] = button(4101, OSD_I_CANCEL, 28, 77, 8, " Cancel ", cmdConfigGridCancel);
    t[n++] = button(4102, OSD_I_OKAY, 28, 87, 8, "  Okay  ", cmdConfigGridOkay);
    t[n] = end<OsdInputRow>();
    return t;
}();

}  // namespace

// This is the only page of the group with an output table; the others pass nullptr there and show
// their values through the inputs alone. The tables have no length, so each must finish with its
// end row.
const OsdPage osdPConfigOpen = {0, 5, osdTConfigOpen, osdMConfigOpen, osdOConfigOpen, osdIConfigOpen, 1, 1, nullptr};
const OsdPage osdPConfigSystem = {0, 5, osdTConfigSystem, osdMConfigSystem, nullptr, osdIConfigSystem, 1, 1, nullptr};
const OsdPage osdPConfigAccess = {0, 5, osdTConfigAccess, osdMConfigAccess, nullptr, osdIConfigAccess, 1, 1, nullptr};
const OsdPage osdPConfigSwitch = {0, 5, osdTConfigSwitch, osdMConfigSwitch, nullptr, osdIConfigSwitch, 1, 1, nullptr};
const OsdPage osdPConfigNetwork = {0,       5, osdTConfigNetwork, osdMConfigNetwork, nullptr, osdIConfigNetwork,
                                   1,       1, nullptr};
// The last member is set only for this page, to setDateTimeShow; the remaining settings pages pass
// nullptr.
const OsdPage osdPConfigDateTime = {0, 5, osdTConfigDateTime, osdMConfigDateTime, nullptr, osdIConfigDateTime,
                                    1, 1, setDateTimeShow};
// Both tables are std::array objects, which don't turn into pointers by themselves as plain arrays
// do, hence data(). The pointers stay valid because the tables have static storage.
const OsdPage osdPConfigSnmp = {0, 5, osdTConfigSnmp.data(), osdMConfigSnmp, nullptr, osdIConfigSnmp.data(), 1, 1,
                                nullptr};
// Only the input table is a std::array here; the text table is a plain array and needs no data().
const OsdPage osdPConfigGrid = {0, 5, osdTConfigGrid, osdMConfigGrid, nullptr, osdIConfigGrid.data(), 1, 1, nullptr};
