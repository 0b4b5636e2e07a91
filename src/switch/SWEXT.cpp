// Extender discovery and the port-status handler, switch echoes, traps.
#include "SWEXT.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "CFG.h"
#include "ECHO.h"
#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "SNMP.h"
#include "SWBUS.h"
#include "SWPORT.h"
#include "SWUPDATE.h"
#include "SYNC.h"

uint8_t swPortStatus[SW_PORT_STATUS_SIZE];

uint32_t mibTrapInsertSlot = 0;
uint32_t mibTrapRemoveSlot = 0;
uint32_t mibTrapInvalidSlot = 0;
uint32_t mibTrapInsertExtender = 0;
uint32_t mibTrapRemoveExtender = 0;
uint32_t mibTrapSwitchFromUser = 0;
uint32_t mibTrapSwitchFromCon = 0;
uint32_t mibTrapSwitchCpu = 0;
uint32_t mibTrapSwitchCon = 0;
uint32_t mibTrapSwitchMode = 0;

namespace {

// Port flags of the port status words and the marks a status update keeps.
constexpr uint32_t SW_PS_MASK = 0x100FFFF;
constexpr uint32_t SW_PS_LINK = 0x40;
constexpr uint32_t SW_PS_MARKS = CFG_FLAG_GRID | CFG_FLAG_IO;
constexpr uint32_t SW_PS_NOTE = 0x8200;        // changes broadcast on an ordinary port
constexpr uint32_t SW_PS_NOTE_FIX = 0x67C;     // on a fixed or uni port
// Module status bits a port status keeps or sets.
constexpr uint32_t SW_PS_MOD_KEEP = MOD_CHANGED_GRID | MOD_CHANGED_IO;

// Extender flags a new record keeps: online and the kind bits 0x20000 to
// 0x100000; a fixed extender that goes keeps only its fixed bit.
constexpr uint32_t SW_EXT_NEW_KEEP = 0x001E0001;
constexpr uint32_t SW_EXT_GONE_KEEP = 0x801E0000;
constexpr uint32_t SW_EXT_FIXED_GONE = CFG_FLAG_USED | CFG_EXT_FIXED;
// Extender types that get an owner under automatic configuration.
constexpr uint32_t SW_TYPE_IPCPU = 0x920001;   // all of these: a remote (IP) computer
constexpr uint32_t SW_TYPE_OWN_CPU = 0x120001; // any of these: a computer
constexpr uint32_t SW_TYPE_OWN_CON = 0x10012;  // any of these: a console
constexpr uint32_t SW_CPU_NEW_FLAGS = CFG_FLAG_USED;
constexpr uint32_t SW_IPCPU_NEW_FLAGS = CFG_FLAG_USED | CFG_CPU_REMOTE;

// Sends trap number with its variables when its kind's gate bit is open.
int swSendTrap(uint32_t gate, int number, const SnmpTrapVar* vars, int count) {
    if (lanTrapEnabled(gate)) snmpSendTrap(number, vars, count);
    return 0;
}

void swSetName(uint8_t* field, const char* format, uint32_t id) {
    char text[32];
    snprintf(text, sizeof(text), format, static_cast<int>(id));
    cfgTextSet(field, CFG_NAME_LEN, text);
}

const char* swName(const uint8_t* field, char (&text)[CFG_NAME_LEN + 1]) {
    cfgTextGet(text, sizeof(text), field, CFG_NAME_LEN);
    return text;
}

// Step 5 of the insert: record index is the port's extender now.
int swAttachExtender(int portIndex, int index) {
    int port = portIndex + 1;
    CfgPortRecord& pr = cfgData.port[portIndex];
    CfgExtRecord& x = cfgData.ext[index - 1];
    int id = static_cast<int>(uint32_t(x.id));
    if (pr.flags & CFG_PORT_LINK2) {
        logPrint(2, "swHandleInsertExtender(): PORT=%i EXT=%i:2", port, id);
        x.port2 = static_cast<uint32_t>(port);
    } else {
        logPrint(2, "swHandleInsertExtender(): PORT=%i EXT=%i:1", port, id);
        x.port = static_cast<uint32_t>(port);
    }
    x.flags |= CFG_FLAG_USED | CFG_EXT_ONLINE;
    swDoTrapInsertExtender(x.id);
    swUpdateExtData(index - 1, 1);
    pr.ext = static_cast<uint32_t>(index);
    pr.extType = uint32_t(x.type);
    return index;
}

// The owner of a new extender under automatic configuration: a CPU record.
void swNewOwnerCpu(int ext, const char* format, uint32_t flags, const char* kind) {
    CfgExtRecord& x = cfgData.ext[ext - 1];
    int cpu = cfgGetCpuFree(&cfgData);
    uint32_t id = cfgGetAutoID(&cfgData, CFG_ID_CPU);
    // A full table, or no ID left below the limit, makes no owner.
    if (cpu == 0 || id == 0) return;
    CfgCpuRecord& c = cfgData.cpu[cpu - 1];
    memset(&c, 0, sizeof(c));
    swSetName(c.name, format, x.id);
    c.id = id;
    c.flags = flags;
    c.extCount = 1;
    c.ext[0] = static_cast<uint32_t>(ext);
    x.owner = static_cast<uint32_t>(cpu);
    cfgGetRefCpu(&cfgData, cpu);
    char name[CFG_NAME_LEN + 1];
    logPrint(2, "swHandleNewExtender(): new %s %i %s", kind, static_cast<int>(id), swName(c.name, name));
    swUpdateCpuData(cpu - 1, 1);
}

// The same for a console.
void swNewOwnerCon(int ext) {
    CfgExtRecord& x = cfgData.ext[ext - 1];
    int con = cfgGetConFree(&cfgData);
    uint32_t id = cfgGetAutoID(&cfgData, CFG_ID_CON);
    if (con == 0 || id == 0) return;
    CfgConRecord& c = cfgData.con[con - 1];
    memset(&c, 0, sizeof(c));
    swSetName(c.name, "CON_%09i", x.id);
    c.id = id;
    c.flags = CFG_FLAG_USED;
    c.extCount = 1;
    c.ext[0] = static_cast<uint32_t>(ext);
    // A new console sees no computer until it is given access, unless new
    // consoles are open.
    if (!(cfgData.sys.options & CFG_OPT_CON_OPEN)) memset(c.vLock, 0xFF, sizeof(c.vLock));
    x.owner = static_cast<uint32_t>(con);
    cfgGetRefCon(&cfgData, con);
    char name[CFG_NAME_LEN + 1];
    logPrint(2, "swHandleNewExtender(): new CON %i %s", static_cast<int>(id), swName(c.name, name));
    swUpdateConData(con - 1, 1);
}

// Sends the echo frame ESC '[' code with its u16 fields.
int swEcho(uint8_t code, std::initializer_list<uint32_t> fields) {
    uint8_t frame[16];
    int length = BIN_FRAME_PAYLOAD + 2 * static_cast<int>(fields.size());
    frame[0] = BIN_ESC;
    frame[1] = '[';
    frame[2] = code;
    putLE16(frame + BIN_FRAME_LENGTH, static_cast<uint16_t>(length));
    uint8_t* p = frame + BIN_FRAME_PAYLOAD;
    for (uint32_t v : fields) {
        putLE16(p, static_cast<uint16_t>(v));
        p += 2;
    }
    return echoAddData(frame, length);
}

// One port of a port status frame; true when an extender or a grid line
// came or went on it.
bool swPortStatusChange(int portIndex, uint32_t status, int32_t extIndex) {
    int port = portIndex + 1;
    CfgPortRecord& pr = cfgData.port[portIndex];
    const uint32_t now = status & SW_PS_MASK;
    const uint32_t old = pr.flags;
    if (now == old) return false;
    const uint32_t kept = now | (old & SW_PS_MARKS);
    const bool up = (now & SW_PS_LINK) && !(old & SW_PS_LINK);
    const bool down = (old & SW_PS_LINK) && !(now & SW_PS_LINK);

    if (up && (now & CFG_PORT_EXTENDER)) {
        pr.flags = kept;
        if (swHandleInsertExtender(portIndex, extIndex) > 0 && pr.ext != 0) {
            swUpdatePortData(portIndex, 1);
            if (cfgCpuOrConFromPort(&cfgData, port)) swConnectPort(port);
            else swPowerUpPort(port);
            return true;
        }
        // Left as it was, so that the next report tries again.
        pr.flags = old;
        return false;
    }
    if (up && (now & CFG_PORT_GRID)) {
        pr.flags = kept;
        if (swHandleInsertGridPort(portIndex)) {
            // The read of the port record brings the board's flags of that
            // moment: keep the ones this change was decided on, so that a
            // line that went again meanwhile is seen by the next report.
            pr.flags = kept;
            swUpdatePortData(portIndex, 1);
            swPowerUpPort(port);
            return true;
        }
        pr.flags = old;
        return false;
    }
    if (down && (old & CFG_PORT_EXTENDER)) {
        bool used = cfgCpuOrConFromPort(&cfgData, port) != 0;
        if (used) swDisconnectPort(port);
        swHandleRemoveExtender(portIndex);
        pr.flags = kept;
        swUpdatePortData(portIndex, 1);
        if (!used) swPowerDownPort(port, old);
        return true;
    }
    if (down && (old & CFG_PORT_GRID)) {
        pr.flags = kept;
        if (swHandleRemoveGridPort(portIndex)) {
            // As above: a line that came back during the read is an insert
            // at the next report.
            pr.flags = kept;
            swUpdatePortData(portIndex, 1);
            swPowerDownPort(port, old);
            return true;
        }
        pr.flags = old;
        return false;
    }

    // Any other change.
    pr.flags = old != 0 ? kept : now;
    const uint32_t changed = now ^ old;
    bool special = cfgPortIsFixPort(&cfgData, port) || cfgPortIsUniPort(&cfgData, port);
    if (old == 0 || (changed & (special ? SW_PS_NOTE_FIX : SW_PS_NOTE))) swUpdatePortData(portIndex, 1);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Extender discovery.
// ---------------------------------------------------------------------------
int swHandleInsertExtender(int portIndex, int extIndex) {
    int port = portIndex + 1;
    if (portIndex < 0 || portIndex >= CFG_PORT_MAX || extIndex == 0 || extIndex < -CFG_NEW_EXT_MAX ||
        extIndex > CFG_EXT_MAX) {
        logPrint(4, "swHandleInsertExtender(): PORT=%i invalid EXT index", port);
        return 0;
    }
    int slot = portIndex / 8 + 1;
    int index = extIndex;
    if (extIndex > 0) {
        // The stored record is attached only once the board's copy of it is
        // in: a record that could not be read must not come online.
        if (swGetExtenderData(slot, extIndex - 1, 1) != 1) return 0;
    } else {
        if (swGetExtenderData(slot, extIndex, 1) != 1) return 0;
        const CfgExtRecord* held = cfgExtFromIndex(&cfgData, extIndex);
        index = cfgExtFromIDAndType(&cfgData, held->id, held->type);
        if (index == 0) {
            if (!cfgGridIsActive(&cfgData) && !g_nSlaveCpu) {
                int created = swHandleNewExtender(portIndex, held);
                if (created > 0) {
                    cfgData.port[portIndex].ext = static_cast<uint32_t>(created);
                    cfgData.port[portIndex].extType = uint32_t(cfgData.ext[created - 1].type);
                }
                return created;
            }
            // On the second board only an assigned record (result 1) gives
            // the port an extender.
            if (g_nSlaveCpu)
                return swRequestInsertSyncExtender(portIndex, held) == 1 ? int(uint32_t(cfgData.port[portIndex].ext)) : 0;
            return swRequestInsertGridExtender(portIndex, held);
        }
    }
    return swAttachExtender(portIndex, index);
}

int swHandleNewExtender(int portIndex, const CfgExtRecord* record) {
    if (portIndex < 0 || portIndex >= CFG_PORT_MAX || record == nullptr) return 0;
    int ext = cfgGetExtFree(&cfgData);
    if (ext == 0) {
        logAdd(4, "swHandleNewExtender(): extender buffer full");
        return 0;
    }
    CfgExtRecord& x = cfgData.ext[ext - 1];
    memmove(&x, record, sizeof(x));
    static_assert(offsetof(CfgExtRecord, osdFlags) - offsetof(CfgExtRecord, keyboard) == sizeof(scrDefault));
    static_assert(sizeof(CfgExtRecord) - offsetof(CfgExtRecord, osdFlags) == sizeof(osdDefault));
    memcpy(&x.keyboard, scrDefault, sizeof(scrDefault));
    memcpy(&x.osdFlags, osdDefault, sizeof(osdDefault));
    const bool uni = (x.flags & CFG_EXT_UNI) != 0;
    swSetName(x.name, uni ? "UNI_%09i" : "EXT_%09i", x.id);
    // The record is in use whatever the board's copy said: a record left
    // free would be handed out again to the next new extender.
    x.flags = (uint32_t(x.flags) & SW_EXT_NEW_KEEP) | CFG_FLAG_USED;
    logPrint(2, "swHandleNewExtender(): PORT=%i EXT=%i", portIndex + 1, static_cast<int>(uint32_t(x.id)));
    swDoTrapInsertExtender(x.id);

    if ((cfgData.sys.options & CFG_OPT_AUTO_CONFIG) && !uni) {
        const uint32_t type = x.type;
        if ((type & SW_TYPE_IPCPU) == SW_TYPE_IPCPU) swNewOwnerCpu(ext, "IPC_%09i", SW_IPCPU_NEW_FLAGS, "IPCPU");
        else if (type & SW_TYPE_OWN_CPU) swNewOwnerCpu(ext, "CPU_%09i", SW_CPU_NEW_FLAGS, "CPU");
        else if (type & SW_TYPE_OWN_CON) swNewOwnerCon(ext);
    }
    swUpdateExtData(ext - 1, 1);
    return ext;
}

int swHandleRemoveExtender(int portIndex) {
    if (portIndex < 0 || portIndex >= CFG_PORT_MAX) return 0;
    const int port = portIndex + 1;
    CfgPortRecord& pr = cfgData.port[portIndex];
    const uint32_t index = pr.ext;
    if (index < 1 || index > static_cast<uint32_t>(CFG_EXT_MAX)) return 0;
    CfgExtRecord& x = cfgData.ext[index - 1];
    const int id = static_cast<int>(uint32_t(x.id));
    if (x.flags & CFG_EXT_FIXED) {
        // A fixed extender keeps its record and its port.
        logPrint(3, "swHandleRemoveExtender(): PORT=%i EXT=%i", port, id);
        swDoTrapRemoveExtender(x.id);
        x.flags = SW_EXT_FIXED_GONE;
    } else {
        if (x.port == static_cast<uint32_t>(port)) {
            logPrint(3, "swHandleRemoveExtender(): PORT=%i EXT=%i:1", port, id);
            x.port = 0;
        }
        if (x.port2 == static_cast<uint32_t>(port)) {
            logPrint(3, "swHandleRemoveExtender(): PORT=%i EXT=%i:2", port, id);
            x.port2 = 0;
        }
        if (x.port == 0 && x.port2 == 0) {
            logPrint(3, "swHandleRemoveExtender(): EXT=%i", id);
            swDoTrapRemoveExtender(x.id);
            x.flags &= SW_EXT_GONE_KEEP;
        }
        pr.ext = 0;
        if (pr.input != 0 && msSetOutputPort(port, 0) == 0) {
            pr.input = 0;
            msSetStrobe();
        }
    }
    swUpdateExtData(static_cast<int>(index) - 1, 1);
    return 0;
}

int swBinRetPortStatus(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    const uint8_t* f = rb->request.data;
    int carried = rb->request.count;
    if (carried >= BIN_FRAME_PAYLOAD && getLE16(f + BIN_FRAME_LENGTH) < carried) carried = getLE16(f + BIN_FRAME_LENGTH);
    if (carried < SW_PORT_STATUS_SIZE) {
        logPrint(4, "swBinRetPortStatus(): short frame (%i)", carried);
        return 0;
    }
    // The ports are read from the copy: the transfers of an extender insert
    // read their answers into the bus buffer that may hold this frame.
    memcpy(swPortStatus, f, sizeof(swPortStatus));
    f = swPortStatus;
    if (!mainRunning()) return 0;

    const int first = getLE16(f + 5);
    if (first < 1 || first + 7 > CFG_PORT_MAX) {
        logPrint(4, "swBinRetPortStatus(): PORT=%i invalid", first);
        return 0;
    }
    const int slot = (first - 1) / 8 + 1;
    uint32_t next = getLE32(f + 8) & ~MOD_NAK_MASK;
    if (f[7] != 0) next |= SW_MOD_REQUESTS;
    modStatusMerge(modList[slot], MOD_NAK_MASK | SW_PS_MOD_KEEP, next);

    for (int p = 0; p < 8; ++p) {
        uint32_t word = getLE32(f + 12 + 4 * p);
        int32_t ext = static_cast<int32_t>(getLE32(f + 44 + 4 * p));
        bool cameOrWent = swPortStatusChange(first - 1 + p, word, ext);
        // A grid member leaves the other ports for the next poll.
        if (cameOrWent && swGridIsMember()) break;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Switch echoes.
// ---------------------------------------------------------------------------
int swEchoSetCpuCon(uint32_t cpuId, uint32_t conId) { return swEcho('P', {cpuId, conId}); }
int swEchoSetCon(uint32_t conId, uint32_t cpuId) { return swEcho('I', {conId, cpuId}); }
int swEchoSetCpu(uint32_t cpuId, uint32_t conId) { return swEcho('M', {cpuId, conId}); }
int swEchoSetCpuConEx(uint32_t cpuId, uint32_t conId, uint32_t mode) { return swEcho('b', {cpuId, conId, mode}); }
int swEchoSetCpuConInt(uint32_t user, uint32_t fromConId, uint32_t cpuId, uint32_t conId, uint32_t mode) {
    return swEcho('c', {user, fromConId, cpuId, conId, mode});
}
int swEchoSetVCon(uint32_t realConId, uint32_t virtualConId) { return swEcho('U', {realConId, virtualConId}); }
int swEchoSetRCpu(uint32_t virtualCpuId, uint32_t realCpuId) { return swEcho('W', {virtualCpuId, realCpuId}); }
int swEchoSetLogin(uint32_t user, uint32_t conId) { return swEcho('e', {conId, user}); }

// ---------------------------------------------------------------------------
// Traps.
// ---------------------------------------------------------------------------
int swDoTrapInsertSlot(uint32_t slot) {
    mibTrapInsertSlot = slot;
    const SnmpTrapVar v[] = {{10, slot}};
    return swSendTrap(SW_TRAP_INSERT_SLOT, 10, v, 1);
}

int swDoTrapRemoveSlot(uint32_t slot) {
    mibTrapRemoveSlot = slot;
    const SnmpTrapVar v[] = {{11, slot}};
    return swSendTrap(SW_TRAP_REMOVE_SLOT, 11, v, 1);
}

int swDoTrapInvalidSlot(uint32_t slot) {
    mibTrapInvalidSlot = slot;
    const SnmpTrapVar v[] = {{12, slot}};
    return swSendTrap(SW_TRAP_INVALID_SLOT, 12, v, 1);
}

int swDoTrapInsertExtender(uint32_t id) {
    mibTrapInsertExtender = id;
    const SnmpTrapVar v[] = {{20, id}};
    return swSendTrap(SW_TRAP_INSERT_EXTENDER, 20, v, 1);
}

int swDoTrapRemoveExtender(uint32_t id) {
    mibTrapRemoveExtender = id;
    const SnmpTrapVar v[] = {{21, id}};
    return swSendTrap(SW_TRAP_REMOVE_EXTENDER, 21, v, 1);
}

int swDoTrapSwitch(uint32_t user, uint32_t fromCon, uint32_t cpu, uint32_t con, uint32_t mode) {
    mibTrapSwitchFromUser = user;
    mibTrapSwitchFromCon = fromCon;
    mibTrapSwitchCpu = cpu;
    mibTrapSwitchCon = con;
    mibTrapSwitchMode = mode;
    const SnmpTrapVar v[] = {{30, user}, {31, fromCon}, {32, cpu}, {33, con}, {34, mode}};
    return swSendTrap(SW_TRAP_SWITCH, 30, v, 5);
}
