// The text callbacks of the OSD pages: frame colours, start-info lines, the
// firmware date and version, the MAC address, the console and device names.
#include "TXT.h"

#include <cstdio>
#include <cstring>

#include "CFG.h"
#include "EEPROM.h"
#include "MOD.h"

namespace {

// System flags (cfgData byte 104): the board's role marks after the device
// name, in this order.
struct TxtRoleMark {
    uint32_t bit;
    const char* mark;
};
constexpr TxtRoleMark txtRoleMarks[] = {
    {0x1000000, "m"}, {0x2000000, "s"}, {0x4000000, ":1"}, {0x8000000, ":2"},
};
constexpr uint32_t TXT_GRID_MASTER = 0x10000;   // grid run-time flags (byte 785244)

// A record's name field as text (it may fill its field without an end).
void txtName(char* out, size_t size, const uint8_t* name, size_t field) {
    size_t n = strnlen(reinterpret_cast<const char*>(name), field);
    snprintf(out, size, "%.*s", static_cast<int>(n), reinterpret_cast<const char*>(name));
}

}  // namespace

int txtFrameColor(ScrDisplay* d, const OsdTextRow*, int) {
    scrSetColor(d, static_cast<int>(eepromFrame.fg), static_cast<int>(eepromFrame.bg));
    return 0;
}

int txtStartInfo(ScrDisplay* d, const OsdTextRow* row, int) {
    if (row->w5 < 0 || row->w5 > 8) return 0;
    const ScrStartLine& line = eepromStart[row->w5];
    if (line.text[0] == 0) return 0;
    if (static_cast<int>(line.colour) != d->fg) scrSetColor(d, static_cast<int>(line.colour), d->bg);
    return scrPrintCenter(d, row->row, row->column, line.text);
}

int txtCPUDate(ScrDisplay* d, const OsdTextRow* row, int) {
    ModInfo info;
    modGetInfo(&info, -1);
    return scrPrintAt(d, row->row, row->column, info.date);
}

int txtCPUVersion(ScrDisplay* d, const OsdTextRow* row, int) {
    ModInfo info;
    modGetInfo(&info, -1);
    return scrPrintAt(d, row->row, row->column, info.version);
}

int txtIPMAC(ScrDisplay* d, const OsdTextRow* row, int) {
    char text[24];
    snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", macID[0], macID[1], macID[2], macID[3], macID[4],
             macID[5]);
    return scrPrintAt(d, row->row, row->column, text);
}

int txtConName(ScrDisplay* d, const OsdTextRow* row, int) {
    char text[CFG_NAME_LEN + 8] = "CPU";
    if (d->user >= 1 && d->user <= CFG_USER_MAX) {
        char name[CFG_NAME_LEN + 1];
        txtName(name, sizeof(name), cfgData.user[d->user - 1].name, CFG_NAME_LEN);
        snprintf(text, sizeof(text), "%s@CPU", name);
    }
    return scrPrintAt(d, row->row, row->column, text);
}

int txtDeviceName(ScrDisplay* d, const OsdTextRow* row, int) {
    char text[CFG_NAME_LEN + 16];
    txtName(text, sizeof(text), cfgData.sys.device, CFG_NAME_LEN);
    uint32_t flags = cfgData.sys.flags;
    for (const TxtRoleMark& m : txtRoleMarks)
        if (flags & m.bit) strncat(text, m.mark, sizeof(text) - strlen(text) - 1);
    if (uint32_t(cfgData.grid.ownIndex) != 0)
        strncat(text, (uint32_t(cfgData.grid.own.flags) & TXT_GRID_MASTER) ? "(M)" : "(S)", sizeof(text) - strlen(text) - 1);
    return scrPrintAt(d, row->row, row->column, text);
}
