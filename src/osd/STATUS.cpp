// STATUS: the read-only status pages and the pages of the configuration menu
// that act on the matrix as a whole (save as, shut down, restart, factory
// reset).
#include "STATUS.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "BIN.h"
#include "BUTTON.h"
#include "CFG.h"
#include "EEPROM.h"
#include "KEY.h"
#include "LIST.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "OSD.h"
#include "PAGE.h"
#include "SYS.h"

namespace {

// Colour scheme shared by the plain values on these pages.
constexpr int VALUE_SCHEME = 34;

// System flags (104) of the second board of a 576-port pair and of a
// secondary board: they run on the fourth network record.
constexpr uint32_t SYS_SECOND_BOARD = 0x2000000, SYS_SECONDARY = 0x8000000;

// The status flags, address, mask and gateway rows all fetch their record here, so they describe
// the same network record. The choice is made again on each call and follows a change of the
// system flags.
const CfgNetRecord& runningNet() {
    uint32_t flags = cfgData.sys.flags;
    return (flags & (SYS_SECOND_BOARD | SYS_SECONDARY)) != 0 ? cfgData.sys.netActive2 : cfgData.sys.netActive;
}

void printValue(ScrDisplay* d, const OsdOutputRow* row, const char* text) {
    scrSelectColor(d, VALUE_SCHEME);
    scrPrintAt(d, row->row, row->column, text);
}

void printYesNo(ScrDisplay* d, const OsdOutputRow* row, bool set) { printValue(d, row, set ? "YES" : "NO"); }

// Four octet words, the one at the highest offset first.
void printAddress(ScrDisplay* d, const OsdOutputRow* row, const le32* ip) {
    char text[24];
    snprintf(text, sizeof(text), "%03i.%03i.%03i.%03i", int(ip[3]), int(ip[2]), int(ip[1]), int(ip[0]));
    printValue(d, row, text);
}

// Guards the rows that index the syslog and trap records; with another index their handlers draw
// nothing and return 0.
bool recordIndex(const OsdOutputRow* row) { return row->index == 0 || row->index == 1; }

}  // namespace

// ---------------------------------------------------------------------------
// Network and SNMP.
// ---------------------------------------------------------------------------
int outIPStatus(ScrDisplay* d, OsdOutputRow* row, int, int) {
    // The row's item is a flag mask for the running network record, except 0x40, which is looked
    // up in the syslog record chosen by the row's index.
    uint32_t item = static_cast<uint32_t>(row->item);
    if (item == 0x40) {
        if (!recordIndex(row)) return 0;
        printYesNo(d, row, (uint32_t(cfgData.sys.syslog[row->index].flags) & 0x40) != 0);
    } else {
        printYesNo(d, row, (uint32_t(runningNet().flags) & item) != 0);
    }
    return 0;
}

int outIPAddress(ScrDisplay* d, OsdOutputRow* row, int, int) {
    printAddress(d, row, runningNet().ip);
    return 0;
}

int outIPSubnet(ScrDisplay* d, OsdOutputRow* row, int, int) {
    printAddress(d, row, runningNet().mask);
    return 0;
}

int outIPGateway(ScrDisplay* d, OsdOutputRow* row, int, int) {
    printAddress(d, row, runningNet().gateway);
    return 0;
}

int outIPMulticast(ScrDisplay* d, OsdOutputRow* row, int, int) {
    printAddress(d, row, cfgData.sys.multicastIp);
    return 0;
}

int outIPMAC(ScrDisplay* d, OsdOutputRow* row, int, int) {
    char text[24];
    snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", macID[0], macID[1], macID[2], macID[3], macID[4],
             macID[5]);
    printValue(d, row, text);
    return 0;
}

// The address is padded as in printAddress but the port is not, so port 514 follows the colon as
// "514".
int outIPSyslog(ScrDisplay* d, OsdOutputRow* row, int, int) {
    if (!recordIndex(row)) return 0;
    const CfgSyslogRecord& s = cfgData.sys.syslog[row->index];
    char text[40];
    snprintf(text, sizeof(text), "%03i.%03i.%03i.%03i:%i", int(s.ip[3]), int(s.ip[2]), int(s.ip[1]), int(s.ip[0]),
             int(s.port));
    printValue(d, row, text);
    return 0;
}

int outIPLdap(ScrDisplay* d, OsdOutputRow* row, int, int) {
    const CfgLdapRecord& l = cfgData.sys.ldap;
    char text[40];
    snprintf(text, sizeof(text), "%03i.%03i.%03i.%03i:%03i", int(l.ip[3]), int(l.ip[2]), int(l.ip[1]), int(l.ip[0]),
             int(l.port));
    printValue(d, row, text);
    return 0;
}

int outLdapBase(ScrDisplay* d, OsdOutputRow* row, int, int) {
    // The stored text may fill its 68 bytes without a terminator.
    char text[sizeof(cfgData.sys.ldap.baseDn) + 1];
    memcpy(text, cfgData.sys.ldap.baseDn, sizeof(cfgData.sys.ldap.baseDn));
    text[sizeof(text) - 1] = 0;
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}

// One handler serves all trace level rows: the row's item is the mask to test. With a trace mask
// of 6, an item of 4 gives YES and an item of 1 gives NO.
int outLogLevel(ScrDisplay* d, OsdOutputRow* row, int, int) {
    printYesNo(d, row, (uint32_t(cfgData.sys.traceMask) & uint32_t(row->item)) != 0);
    return 0;
}

// Works like outLogLevel, but on the level mask of one syslog record, so the row needs both an
// index and an item.
int outSysLevel(ScrDisplay* d, OsdOutputRow* row, int, int) {
    if (!recordIndex(row)) return 0;
    printYesNo(d, row, (uint32_t(cfgData.sys.syslog[row->index].levels) & uint32_t(row->item)) != 0);
    return 0;
}

int outIPSnmpStatus(ScrDisplay* d, OsdOutputRow* row, int, int) {
    if (!recordIndex(row)) return 0;
    printYesNo(d, row, (uint32_t(cfgData.sys.trap[row->index].flags) & uint32_t(row->item)) != 0);
    return 0;
}

int outIPSnmp(ScrDisplay* d, OsdOutputRow* row, int, int) {
    if (!recordIndex(row)) return 0;
    printAddress(d, row, cfgData.sys.trap[row->index].ip);
    return 0;
}

// ---------------------------------------------------------------------------
// Firmware.
// ---------------------------------------------------------------------------
namespace {

// Status bits that alone do not make a slot occupied.
constexpr uint32_t FIRMWARE_IGNORED = 0x04000000 | 0x10000000;
// Highest slot in the list and also its capacity. Slot 0 is not part of it; outStatusFirmware
// draws that one on its own line.
constexpr int FIRMWARE_SLOTS = 254;

// A module's version text, at most 30 characters.
void versionText(char* out, size_t size, const ModListEntry& m) {
    // The copy gets its own terminator because the version field may be filled to its last byte.
    // Padding to 30 columns lets a short version wipe a longer one drawn before.
    char v[MOD_VERSION_LEN + 1];
    memcpy(v, m.version, MOD_VERSION_LEN);
    v[MOD_VERSION_LEN] = 0;
    snprintf(out, size, "%-30s", v);
}

// Returns null when the row's data block cannot hold all 254 entries. firmwareBuild writes entries
// without checking the capacity again, so it must only get a list that passed here.
OsdListState* firmwareList(OsdInputRow* row) {
    return row->dataSize >= lstSize(FIRMWARE_SLOTS) ? static_cast<OsdListState*>(row->data) : nullptr;
}

// Rebuilds the slot list: the header cleared, the mark following the
// selection and no scroll-bar column, the print callback, then every slot 1
// to 254 in ascending order with a status bit other than the ignored ones.
// The list is rebuilt on every update of the page, so the selection stays
// on its slot (and the view where it was) while the slot is listed; a fresh
// list starts at its first entry.
void firmwareBuild(OsdInputRow* row, OsdListState* l, bool fresh) {
    uint16_t* e = lstEntries(l);
    // The selection is remembered as a slot number, since indexes shift when modules come or go.
    // With slots 3, 7, 9 listed and 9 selected, the loss of slot 3 moves the selection from index
    // 2 to 1. This must be read before the memset clears selected and count. If the slot is gone,
    // the selection falls back to index 0.
    int oldSlot = !fresh && l->selected < l->count ? e[l->selected] & LST_RECORD : -1;
    uint32_t top = fresh ? 0 : l->top;
    memset(l, 0, sizeof(*l));
    l->flags = LST_MARK | LST_NO_BAR;
    l->print = inStatusFirmwarePrint;
    for (int slot = 1; slot <= FIRMWARE_SLOTS; ++slot) {
        uint32_t status = modStatusWord(modList[slot]).load(std::memory_order_relaxed);
        // A status of 0x04000000 alone is skipped, while 0x04000001 is listed.
        if ((status & ~FIRMWARE_IGNORED) == 0) continue;
        if (slot == oldSlot) l->selected = l->count;
        e[l->count++] = static_cast<uint16_t>(slot);
    }
    // The test matters for an empty list, where selected is 0 and there is no entry to mark.
    if (l->selected < l->count) e[l->selected] |= LST_MARKED;
    int h = row->height > 0 ? row->height : 1;
    // First the view is pulled back from beyond the end, then moved to contain the selection. With
    // 20 entries and height 8, top 15 becomes 12; a selection of 5 then makes it 5. With top 10
    // and selection 19, the last step gives 12. Comparing count with the height before subtracting
    // keeps the unsigned result from wrapping in a short list.
    if (top + uint32_t(h) > l->count) top = l->count > uint32_t(h) ? l->count - uint32_t(h) : 0;
    if (l->selected < top) top = l->selected;
    if (l->selected >= top + uint32_t(h)) top = l->selected - uint32_t(h) + 1;
    l->top = top;
}

}  // namespace

// Draws slot 0 at fixed columns, taking only the screen line from the row. The version starts five
// columns after the number, the same spacing as in the list lines.
int outStatusFirmware(ScrDisplay* d, OsdOutputRow* row, int event, int) {
    if (event != OSD_EV_SHOW && event != OSD_EV_TICK && event != OSD_EV_REDRAW) return 0;
    char text[40];
    versionText(text, sizeof(text), modList[0]);
    scrSelectColor(d, 12);
    scrPrintAt(d, row->row, 8, "000");
    scrSelectColor(d, VALUE_SCHEME);
    scrPrintAt(d, row->row, 13, text);
    return 1;
}

// Print callback for one entry, called with its list index. The screen line is the index less top,
// so with top 12 entry 14 goes on the third line; entries outside the view are dropped.
int inStatusFirmwarePrint(ScrDisplay* d, OsdInputRow* row, int i) {
    OsdListState* l = firmwareList(row);
    if (l == nullptr || i < 0 || uint32_t(i) >= l->count) return 0;
    int slot = lstEntries(l)[i] & LST_RECORD;
    int line = i - int(l->top);
    if (slot == 0 || line < 0 || line >= (row->height > 0 ? row->height : 1)) return 0;
    bool marked = (lstEntries(l)[i] & LST_MARKED) != 0;
    // The cursor colour 21 needs the focus and wins over the mark. Without focus the marked entry
    // is still told apart by 24.
    int scheme;
    if (row->state == OSD_DISABLED)
        scheme = marked ? 24 : 25;
    else if (d->inFocus == row)
        scheme = uint32_t(i) == l->selected ? 21 : marked ? 24 : 23;
    else
        scheme = marked ? 24 : 23;
    char version[40], text[64];
    versionText(version, sizeof(version), modList[slot]);
    snprintf(text, sizeof(text), " %03i  %s ", slot, version);
    scrSelectColor(d, scheme);
    scrPrintAt(d, row->row + line, row->column, text);
    return 0;
}

// Rebuilds the list on show, tick and cancel before inListView handles the event, so the view
// works on current slots. Only show starts afresh; tick and cancel keep the selection and scroll
// position. Keys and other events go straight to inListView with the list as last built.
int inStatusFirmware(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    OsdListState* l = firmwareList(row);
    if (l == nullptr) return 0;
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_CANCEL) {
        firmwareBuild(row, l, event == OSD_EV_SHOW);
        // Lines no entry takes any more are cleared before the view draws.
        scrSelectColor(d, 23);
        scrFillRect(d, row->row, row->column, row->height > 0 ? row->height : 1, row->width);
    }
    return inListView(d, row, event, value, cmd, arg);
}

// ---------------------------------------------------------------------------
// Temperature.
// ---------------------------------------------------------------------------
int outTemperature(ScrDisplay* d, OsdOutputRow* row, int, int) {
    // Only the four indexes 0 to 3 are shown; another index leaves the line untouched.
    if (row->index < 0 || row->index > 3) return 0;
    char text[16];
    snprintf(text, sizeof(text), "%03i", int(msTempMax[row->index]));
    printValue(d, row, text);
    return 0;
}

int outFanPreset(ScrDisplay* d, OsdOutputRow* row, int, int) {
    if (row->index < 0 || row->index > 1) return 0;
    char text[16];
    // Converts a preset of 0 to 15 into percent, rounded down: 15 gives 100 and 7 gives 46.
    // Multiplying before dividing keeps the fraction from being lost early.
    snprintf(text, sizeof(text), "%03i", int(intPreset[row->index].load(std::memory_order_relaxed) * 100 / 15));
    printValue(d, row, text);
    return 0;
}

int outMSStatus(ScrDisplay* d, OsdOutputRow* row, int, int) {
    if ((msStatus & 0x2) != 0) {
        scrSelectColor(d, 36);
        scrPrintAt(d, row->row, row->column, "Disabled");
    } else {
        // The trailing blank makes the word as long as "Disabled", so no letter of it stays on the
        // screen.
        printValue(d, row, "Enabled ");
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Trace.
// ---------------------------------------------------------------------------
int outOSDStatusTrace(ScrDisplay* d, OsdOutputRow* row, int, int subPage) {
    constexpr int LINES_MAX = LOG_RING_SIZE;
    // A row of height 0 still shows one line, and the height may not exceed the ring, since the
    // copy buffer holds just that many records.
    int height = row->height > 0 ? row->height : 1;
    if (height > LINES_MAX) height = LINES_MAX;
    if (subPage < 1) subPage = 1;
    // Other tasks write the ring meanwhile: the records of the sub-page are
    // copied under its lock, each one whole and all from one write index.
    static LogRecord lines[LINES_MAX];
    {
        // The lock covers the copying alone; formatting and drawing run after its release, so the
        // log writers are not held up by the display.
        std::lock_guard<std::mutex> lock(logMutex);
        int w = static_cast<int>(logHead.nextSlot);
        for (int i = 0; i < height; ++i) {
            // Counts back from the write index, so the record just before nextSlot comes first and
            // later lines are older. With height 20, sub-page 2 and nextSlot 5, the first line
            // gives 5 - 0 - 21 = -16. The remainder keeps the minus sign in C++, hence the ring
            // size is added once below.
            int r = (w - i - (height * (subPage - 1) + 1)) % LOG_RING_SIZE;
            if (r < 0) r += LOG_RING_SIZE;
            lines[i] = logFile[r];
        }
    }
    static const int levelColour[8] = {3, 12, 9, 13, 11, 11, 11, 11};
    char text[80];
    for (int i = 0; i < height; ++i) {
        const LogRecord& rec = lines[i];
        int at = row->row + i;
        scrSetColor(d, 15, 5);
        // Date and time are packed as one digit per four bits, so hex output gives the readable
        // form: a time of 0x12345600 prints as "12:34:56.00".
        snprintf(text, sizeof(text), "%04X/%02X/%02X", (rec.date >> 16) & 0xFFFF, (rec.date >> 8) & 0xFF,
                 rec.date & 0xFF);
        scrPrintAt(d, at, row->column, text);
        snprintf(text, sizeof(text), "%02X:%02X:%02X.%02X", (rec.time >> 24) & 0xFF, (rec.time >> 16) & 0xFF,
                 (rec.time >> 8) & 0xFF, rec.time & 0xFF);
        // The offsets follow from the text widths: 10 characters of date and a blank lead to 11,
        // 11 characters of time and a blank lead to 23.
        scrPrintAt(d, at, row->column + 11, text);
        // Both the colour table and the name lookup are indexed by the level; a level above 7
        // prints no name and the message still follows.
        if (rec.level <= 7) {
            scrSetColor(d, levelColour[rec.level], 5);
            scrPrintAt(d, at, row->column + 23, logMSGID[rec.level]);
        }
        // The record's text may fill its field without a terminator, so it is copied and closed
        // before "%s" reads it. The padding to 62 columns wipes a longer message from the last
        // drawing.
        char message[sizeof(rec.text) + 1];
        memcpy(message, rec.text, sizeof(rec.text));
        message[sizeof(rec.text)] = 0;
        snprintf(text, sizeof(text), "%-62s", message);
        scrPrintAt(d, at, row->column + 27, text);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Save as and the confirmation pages.
// ---------------------------------------------------------------------------
namespace {

// The '{ G' matrix command: ESC '{' 'G', length 17, operation, argument, 0.
int addMatrixCommand(uint32_t operation, uint32_t argument) {
    // Five lead bytes and three little-endian words make 5 + 3 * 4 = 17 bytes, the length given in
    // the frame. Saving to file 3 puts operation 4 at offset 5 and argument 3 at offset 9. The
    // result is that of osd1AddRequest, where cmdConfigSaveAs takes 0 as accepted.
    uint8_t frame[17] = {BIN_ESC, '{', 'G', 17, 0};
    putLE32(frame + 5, operation);
    putLE32(frame + 9, argument);
    putLE32(frame + 13, 0);
    return osd1AddRequest(frame, sizeof(frame));
}

// True for either Enter key with a zero second byte. The null test must come before the command
// bytes are read.
bool enterKey(int event, const uint8_t* cmd) {
    return event == OSD_EV_KEY && cmd != nullptr && (cmd[0] & OSD_CMD_CODE) == 4 && cmd[1] == 0 &&
           (cmd[2] == KEY_ENTER || cmd[2] == KEY_PAD_ENTER);
}

// What every Okay button of a confirmation page shares: a key goes to the
// common Okay (which sends event 11 to every row), event 11 shows the
// message and acts; the rest is drawing.
template <typename Act>
int confirmOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, const char* message,
                Act act) {
    if (event == OSD_EV_KEY) return scrOkay(d, row, event, value, cmd, arg);
    if (event != OSD_EV_OKAY) return cmdButton(d, row, event, value, cmd, arg);
    // The message goes up before the action, so that it is on the screen when a restart or
    // shutdown begins.
    scrShowMessage(d, 2, message);
    act();
    return 0;
}

// Each request carries one operation. Its argument depends on it: for a restart it tells this
// board from the whole matrix, while for save as it is the file index.
constexpr uint32_t OP_FACTORY_RESET = 1, OP_RESTART = 2, OP_SAVE_AS = 4, OP_SHUT_DOWN = 8;
constexpr uint32_t ARG_THIS_BOARD = 0, ARG_MATRIX = 255;

}  // namespace

// Acts on Enter at once instead of going through the common Okay. The row's index, 0 to 8, names
// the target file, and the message appears only if the request was accepted.
int cmdConfigSaveAs(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return cmdButton(d, row, event, value, cmd, arg);
    if (!enterKey(event, cmd) || row->index < 0 || row->index > 8) return 0;
    if (addMatrixCommand(OP_SAVE_AS, static_cast<uint32_t>(row->index)) == 0)
        scrShowMessage(d, 1, "Writing configuration...");
    return 0;
}

// The IO board buttons queue no matrix command. They only set g_nRestart, 4 for shutdown and 1 for
// restart, and leave the action to the code that watches it.
int cmdConfigShutdownIO(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return confirmOkay(d, row, event, value, cmd, arg, "Shutting down IO board...", [] { g_nRestart = 4; });
}

int cmdConfigRestartIO(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return confirmOkay(d, row, event, value, cmd, arg, "Restarting IO board...", [] { g_nRestart = 1; });
}

// Sends the same operation as cmdConfigRestartAll; the argument alone limits it to this board, so
// mixing up the two constants would restart the whole matrix.
int cmdConfigRestartCPU(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return confirmOkay(d, row, event, value, cmd, arg, "Restarting CPU board...",
                       [] { addMatrixCommand(OP_RESTART, ARG_THIS_BOARD); });
}

int cmdConfigShutdownAll(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return confirmOkay(d, row, event, value, cmd, arg, "Shutting down matrix...",
                       [] { addMatrixCommand(OP_SHUT_DOWN, ARG_MATRIX); });
}

int cmdConfigRestartAll(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return confirmOkay(d, row, event, value, cmd, arg, "Restarting matrix...",
                       [] { addMatrixCommand(OP_RESTART, ARG_MATRIX); });
}

// Addresses the whole matrix like the shutdown and restart buttons above, so the reset is not
// limited to the board that shows the page.
int cmdConfigResetAll(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return confirmOkay(d, row, event, value, cmd, arg, "Reset matrix to factory settings...",
                       [] { addMatrixCommand(OP_FACTORY_RESET, ARG_MATRIX); });
}
