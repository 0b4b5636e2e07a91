// The read-only MIB of the SNMP agent: identity and configuration texts, the
// tables of the tasks, slots, ports, extenders, CPUs and CONs, and the values
// last sent in traps. The handlers are the library's old variable interface;
// they run in taskSNMP only and read what other tasks change without locks,
// each answer being one 32-bit word or one text read at that moment.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <cstring>
#include <type_traits>

#include "SNMP.h"

#include "CFG.h"
#include "INT.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "SCR.h"
#include "SWEXT.h"
#include "SYSSETTINGS.h"
#include "TSK.h"

// The arrays declared in SNMP.h with SnmpOid are handed to the library and copied with
// sizeof(oid); if the library were built with another oid type, element sizes would differ, so the
// build stops here instead.
static_assert(std::is_same_v<SnmpOid, oid>, "SnmpOid must be the library's oid");

// The row names in snmpVariables are relative to this root: {1, 1, 0} is served as the root
// followed by .1.1.0, 11 sub-identifiers in all.
const SnmpOid snmpOIDBase[snmpOIDBaseSize] = {1, 3, 6, 1, 4, 1, ZEMRCPU_SNMP_ENTERPRISE, 1};
// Repeats the root by hand before its final 5, so a change to snmpOIDBase has to be made here as
// well.
const SnmpOid snmpOIDTrap[snmpOIDTrapSize] = {1, 3, 6, 1, 4, 1, ZEMRCPU_SNMP_ENTERPRISE, 1, 5};

// Static because the library reads the answer through the returned pointer after the handler has
// returned. The next integer answer overwrites it, so the pointer holds a given value only until
// then.
int32_t snmpLongValue;

namespace {

// Length of a table column's name (root + branch, table, entry, column) and
// of one of its instances (the row index after it).
constexpr size_t COLUMN_LEN = snmpOIDBaseSize + 4;
constexpr size_t INSTANCE_LEN = COLUMN_LEN + 1;

// Shared by the text answers and static for the same reason as snmpLongValue. It holds at most 255
// characters and the terminating zero.
char textValue[256];

// A text answer: up to its terminating zero (or the end of its field).
u_char* answerText(const void* text, size_t field, size_t* varLen) {
    // A missing text is answered as an empty string, not as a null pointer: null tells the library
    // that there is no such instance, and a walk would skip the row.
    if (text == nullptr) {
        textValue[0] = 0;
        *varLen = 0;
        return reinterpret_cast<u_char*>(textValue);
    }
    // The field size bounds the search because a text that fills its field may have no terminating
    // zero. A full field of 16 bytes gives n = 16; a field of 256 bytes or more is cut at 255 to
    // leave room for the zero.
    size_t n = strnlen(static_cast<const char*>(text), field < sizeof textValue ? field : sizeof textValue - 1);
    // The length is fixed before the copy, so a text changed by another task in between can come
    // out mixed, but no more than n bytes are copied.
    memcpy(textValue, text, n);
    textValue[n] = 0;
    *varLen = n;
    return reinterpret_cast<u_char*>(textValue);
}

// Keeps the 32 bits as they are; the type in the row decides how they are read. 0xFFFFFFFF shows
// as -1 in an INTEGER row and as 4294967295 in a GAUGE row.
u_char* answerLong(uint32_t value, size_t* varLen) {
    snmpLongValue = static_cast<int32_t>(value);
    *varLen = sizeof snmpLongValue;
    return reinterpret_cast<u_char*>(&snmpLongValue);
}

// The library hands the handlers the row with its name made full (root
// and the row's own part). A scalar answers a GET of exactly its name and a
// GETNEXT of any name before it.
bool scalarMatch(const variable* vp, oid* name, size_t* length, int exact) {
    // A name that is a mere prefix sorts first: GETNEXT of root.1.1 finds root.1.1.0, while
    // GETNEXT of root.1.1.0 compares equal, is turned down, and the library goes on to the next
    // row.
    int cmp = snmp_oid_compare(name, *length, vp->name, vp->namelen);
    if (exact) return cmp == 0;
    if (cmp >= 0) return false;
    // A GETNEXT answer must carry the name of the instance found, from which the manager continues
    // its walk. An exact match needs no rewrite, as the name is already the same.
    memcpy(name, vp->name, vp->namelen * sizeof(oid));
    *length = vp->namelen;
    return true;
}

// The row index a table column answers for the name asked, within first to
// last; -1 when there is none (the library then goes on to the next column).
// GET: exactly the column's name with an index in the table. GETNEXT: the
// first index whose instance comes after the name; the name becomes it.
long tableIndex(const variable* vp, oid* name, size_t* length, int exact, long first, long last) {
    // A table that counts from 1 is empty when its count is 0. Leaving here keeps the name
    // untouched and keeps a negative last out of the unsigned comparisons below.
    if (last < first) return -1;
    // The length is tested first, so that a name shorter than a column is not compared beyond its
    // end.
    const bool prefixed = *length >= COLUMN_LEN && snmp_oid_compare(name, COLUMN_LEN, vp->name, COLUMN_LEN) == 0;
    long index;
    if (exact) {
        // The column's own name and a name with anything after the index are not instances, so a
        // GET of them finds nothing. Past this test name[COLUMN_LEN] exists.
        if (!prefixed || *length != INSTANCE_LEN) return -1;
        // Compared as an unsigned sub-identifier before the conversion to long, so that a huge
        // index is refused and cannot turn into a negative one.
        oid asked = name[COLUMN_LEN];
        if (asked < static_cast<oid>(first) || asked > static_cast<oid>(last)) return -1;
        return static_cast<long>(asked);
    }
    if (prefixed) {
        if (*length == COLUMN_LEN) {
            // The bare column name sorts before its instances, so the walk enters the table at its
            // first row.
            index = first;
        } else {
            // Every instance after COLUMN.asked (and after anything below it)
            // has a greater index.
            oid asked = name[COLUMN_LEN];
            // Tested before 1 is added, so the sum can neither pass the end of the table nor
            // overflow. With last = 10, asked 9 gives row 10 and asked 10 ends the column.
            if (asked >= static_cast<oid>(last)) return -1;
            index = static_cast<long>(asked) + 1;
            if (index < first) index = first;
        }
    } else if (snmp_oid_compare(name, *length, vp->name, COLUMN_LEN) < 0) {
        // The name sorts before this column, as the last instance of the preceding column does
        // when a walk moves on; the answer starts with the first row.
        index = first;
    } else {
        // The name sorts after the whole column, so nothing in it can follow.
        return -1;
    }
    // The column part is written too, since the name asked may have been shorter or have belonged
    // to an earlier column. The name is changed only once a row is certain.
    memcpy(name, vp->name, COLUMN_LEN * sizeof(oid));
    name[COLUMN_LEN] = static_cast<oid>(index);
    *length = INSTANCE_LEN;
    return index;
}

// Record numbers count from 1 and lie at index n - 1. These three checks keep 0 and numbers beyond
// the table from being used as an index.
bool cpuNumber(uint32_t n) { return n >= 1 && n <= static_cast<uint32_t>(CFG_CPU_MAX); }
bool conNumber(uint32_t n) { return n >= 1 && n <= static_cast<uint32_t>(CFG_CON_MAX); }
bool extNumber(uint32_t n) { return n >= 1 && n <= static_cast<uint32_t>(CFG_EXT_MAX); }
// Turns a reference held in another record into the ID of the record it names: 3 reads
// cfgData.cpu[2].id, while 0 or a number out of range gives 0. The CON and extender forms work
// alike.
uint32_t cpuId(uint32_t n) { return cpuNumber(n) ? uint32_t(cfgData.cpu[n - 1].id) : 0; }
uint32_t conId(uint32_t n) { return conNumber(n) ? uint32_t(cfgData.con[n - 1].id) : 0; }
uint32_t extId(uint32_t n) { return extNumber(n) ? uint32_t(cfgData.ext[n - 1].id) : 0; }

// Flag bit of a CPU record; with it set, var_keltCpuEntry resolves the record's realCpu to an ID.
constexpr uint32_t CPU_VIRTUAL = 0x10000;

// ---------------------------------------------------------------------------
// Scalars.
// ---------------------------------------------------------------------------
u_char* var_keltoem(variable* vp, oid* name, size_t* length, int exact, size_t* varLen, WriteMethod** write) {
    *write = nullptr;
    // Null without a changed name lets the library try the next row on a GETNEXT; on a GET it
    // means that the instance does not exist.
    if (!scalarMatch(vp, name, length, exact)) return nullptr;
    // The case values must agree with the first number of this handler's rows in snmpVariables; a
    // magic without a case gives no answer.
    switch (vp->magic) {
        case 0: return answerText(eepromFrame.text[0], sizeof eepromFrame.text[0], varLen);
        case 4: return answerText(eepromFrame.text[1], sizeof eepromFrame.text[1], varLen);
        case 8: {
            // Read once into a local, so that the null test, the length and the copy work on the
            // same pointer.
            const char* type = mibTrapType;
            return answerText(type, type != nullptr ? strlen(type) : 0, varLen);
        }
    }
    return nullptr;
}

u_char* var_keltconf(variable* vp, oid* name, size_t* length, int exact, size_t* varLen, WriteMethod** write) {
    *write = nullptr;
    if (!scalarMatch(vp, name, length, exact)) return nullptr;
    switch (vp->magic) {
        // Read from the live configuration at each request, so a changed name shows at the next
        // GET without any refresh.
        case 0: return answerText(cfgData.sys.name, sizeof cfgData.sys.name, varLen);
        case 4: return answerText(cfgData.sys.info, sizeof cfgData.sys.info, varLen);
        case 8: return answerText(cfgData.sys.device, sizeof cfgData.sys.device, varLen);
    }
    return nullptr;
}

// The trap values in the order of their rows (.4.N.0).
uint32_t trapValue(int magic) {
    // The magic is four times the row's position among the trap values, not its number N: 8
    // belongs to the third row, .4.10.0, and 48 to the thirteenth, .4.40.0. A new row needs an
    // unused magic here and in snmpVariables.
    switch (magic) {
        case 0: return static_cast<uint32_t>(mibTrapStatus);
        case 4: return static_cast<uint32_t>(mibTrapTemp);
        case 8: return static_cast<uint32_t>(mibTrapInsertSlot);
        case 12: return static_cast<uint32_t>(mibTrapRemoveSlot);
        case 16: return static_cast<uint32_t>(mibTrapInvalidSlot);
        case 20: return static_cast<uint32_t>(mibTrapInsertExtender);
        case 24: return static_cast<uint32_t>(mibTrapRemoveExtender);
        case 28: return static_cast<uint32_t>(mibTrapSwitchFromUser);
        case 32: return static_cast<uint32_t>(mibTrapSwitchFromCon);
        case 36: return static_cast<uint32_t>(mibTrapSwitchCpu);
        case 40: return static_cast<uint32_t>(mibTrapSwitchCon);
        case 44: return static_cast<uint32_t>(mibTrapSwitchMode);
        // The two fans alternate status and speed: 48 and 52 are index 0, 56 and 60 index 1.
        case 48: return static_cast<uint32_t>(mibTrapFanStatus[0]);
        case 52: return static_cast<uint32_t>(mibTrapFanSpeed[0]);
        case 56: return static_cast<uint32_t>(mibTrapFanStatus[1]);
        case 60: return static_cast<uint32_t>(mibTrapFanSpeed[1]);
        // One magic per power status entry, 64 + 4 * index, so that 76 reads index 3.
        case 64: return static_cast<uint32_t>(mibTrapPowerStatus[0]);
        case 68: return static_cast<uint32_t>(mibTrapPowerStatus[1]);
        case 72: return static_cast<uint32_t>(mibTrapPowerStatus[2]);
        case 76: return static_cast<uint32_t>(mibTrapPowerStatus[3]);
    }
    return 0;
}

u_char* var_keltvar(variable* vp, oid* name, size_t* length, int exact, size_t* varLen, WriteMethod** write) {
    *write = nullptr;
    if (!scalarMatch(vp, name, length, exact)) return nullptr;
    return answerLong(trapValue(vp->magic), varLen);
}

// ---------------------------------------------------------------------------
// Tables.
// ---------------------------------------------------------------------------
u_char* var_keltTaskEntry(variable* vp, oid* name, size_t* length, int exact, size_t* varLen, WriteMethod** write) {
    *write = nullptr;
    // This table counts from 0: the row index is the subscript in taskData, and the last row is
    // TASK_COUNT - 1.
    long i = tableIndex(vp, name, length, exact, 0, TASK_COUNT - 1);
    if (i < 0) return nullptr;
    const TaskEntry& t = taskData[i];
    switch (vp->magic) {
        case 0: return answerLong(static_cast<uint32_t>(i), varLen);
        case 4: return answerText(t.name, t.name != nullptr ? strlen(t.name) : 0, varLen);
        // The tasks change these fields while the agent reads them, hence one load per answer.
        // Columns of a row are fetched one by one and may stem from different moments.
        case 8: return answerLong(static_cast<uint32_t>(t.state.load()), varLen);
        case 12: return answerLong(static_cast<uint32_t>(t.count.load()), varLen);
        case 16: return answerLong(static_cast<uint32_t>(t.meanBusy.load()), varLen);
    }
    return nullptr;
}

u_char* var_keltSlotEntry(variable* vp, oid* name, size_t* length, int exact, size_t* varLen, WriteMethod** write) {
    *write = nullptr;
    // The count itself is the last index because row 0 comes on top: a count of 8 gives rows 0 to
    // 8. It is read anew at each request, so the table's length follows it during a walk.
    long i = tableIndex(vp, name, length, exact, 0, g_nModulCount.load());
    if (i < 0) return nullptr;
    // Row 0 is this board; the others are the rows of this matrix's range.
    long row = i == 0 ? 0 : i + static_cast<long>(uint32_t(cfgData.grid.own.firstModul)) - 1;
    // With firstModul 9, table row 2 reads modList[10]. A row that falls outside the list is
    // marked -1 and still answers, with status 0 and an empty version, so that a walk does not
    // leave the column early.
    if (row < 0 || row >= MOD_LIST_SIZE) row = -1;
    switch (vp->magic) {
        case 0: return answerLong(static_cast<uint32_t>(i), varLen);
        case 4: return answerLong(row < 0 ? 0 : modStatusWord(modList[row]).load(), varLen);
        case 8:
            if (row < 0) return answerText(nullptr, 0, varLen);
            return answerText(modList[row].version, sizeof modList[row].version, varLen);
    }
    return nullptr;
}

u_char* var_keltPortEntry(variable* vp, oid* name, size_t* length, int exact, size_t* varLen, WriteMethod** write) {
    *write = nullptr;
    // Ports count from 1, and a port count of 0 makes the table empty.
    long i = tableIndex(vp, name, length, exact, 1, g_nPortCount.load());
    if (i < 0) return nullptr;
    // The table numbers this matrix's ports from 1, the configuration those of the whole grid:
    // with firstPort 65, row 1 is port 65, held in cfgData.port[64].
    long port = i + static_cast<long>(uint32_t(cfgData.grid.own.firstPort)) - 1;
    // Null for a port number outside the configuration; the columns other than the index then
    // answer 0.
    const CfgPortRecord* p = port >= 1 && port <= CFG_PORT_MAX ? &cfgData.port[port - 1] : nullptr;
    switch (vp->magic) {
        case 0: return answerLong(static_cast<uint32_t>(i), varLen);
        case 4: return answerLong(p != nullptr ? uint32_t(p->flags) : 0, varLen);
        case 8: return answerLong(p != nullptr ? uint32_t(p->input) : 0, varLen);
        case 12: return answerLong(p != nullptr ? uint32_t(p->ext) : 0, varLen);
        // The ID of the extender whose number the column before gives; a port with ext 0 shows ID
        // 0.
        case 16: return answerLong(p != nullptr ? extId(p->ext) : 0, varLen);
    }
    return nullptr;
}

u_char* var_keltExtenderEntry(variable* vp, oid* name, size_t* length, int exact, size_t* varLen, WriteMethod** write) {
    *write = nullptr;
    // The extender, CPU and CON tables have a fixed length: a record in range answers with what it
    // holds, whatever its flags say.
    long i = tableIndex(vp, name, length, exact, 1, CFG_EXT_MAX);
    if (i < 0) return nullptr;
    const CfgExtRecord& e = cfgData.ext[i - 1];
    switch (vp->magic) {
        case 0: return answerLong(static_cast<uint32_t>(i), varLen);
        case 4: return answerLong(e.flags, varLen);
        case 8: return answerLong(e.id, varLen);
        case 12: return answerLong(e.type, varLen);
        case 16: return answerLong(e.port, varLen);
        case 20: return answerLong(e.port2, varLen);
        case 24: return answerLong(e.owner, varLen);
        case 28:
        case 32: {
            int ext = static_cast<int>(i);
            // The CON search runs only when no CPU uses the extender, so one used by both is
            // reported as a CPU. Both columns repeat the search, which keeps their order of
            // preference the same.
            int cpu = cfgExtIsCpuUsed(&cfgData, ext);
            int con = cpu != 0 ? 0 : cfgExtIsConUsed(&cfgData, ext);
            // The kind tells a manager whether the ID in the column before is a CPU's or a CON's.
            // For an extender used only by CON 5, cpu is 0 and con is 5: this column gives 2 and
            // the other cfgData.con[4].id.
            if (vp->magic == 32) return answerLong(cpu != 0 ? 1 : con != 0 ? 2 : 0, varLen);
            return answerLong(cpu != 0 ? cpuId(cpu) : con != 0 ? conId(con) : 0, varLen);
        }
    }
    return nullptr;
}

u_char* var_keltCpuEntry(variable* vp, oid* name, size_t* length, int exact, size_t* varLen, WriteMethod** write) {
    *write = nullptr;
    long i = tableIndex(vp, name, length, exact, 1, CFG_CPU_MAX);
    if (i < 0) return nullptr;
    const CfgCpuRecord& c = cfgData.cpu[i - 1];
    switch (vp->magic) {
        case 0: return answerLong(static_cast<uint32_t>(i), varLen);
        case 4: return answerLong(c.flags, varLen);
        case 8: return answerLong(c.id, varLen);
        case 12: return answerLong(c.realCpu, varLen);
        // The ID is resolved only for a virtual CPU: flags 0x10001 with realCpu 7 give
        // cfgData.cpu[6].id, flags 0x1 give 0. The column before shows realCpu itself in either
        // case.
        case 16: return answerLong((uint32_t(c.flags) & CPU_VIRTUAL) != 0 ? cpuId(c.realCpu) : 0, varLen);
        case 20: return answerLong(c.ownerCon, varLen);
        // An ownerCon of 0 or out of range gives 0.
        case 24: return answerLong(conId(c.ownerCon), varLen);
    }
    return nullptr;
}

u_char* var_keltConEntry(variable* vp, oid* name, size_t* length, int exact, size_t* varLen, WriteMethod** write) {
    *write = nullptr;
    long i = tableIndex(vp, name, length, exact, 1, CFG_CON_MAX);
    if (i < 0) return nullptr;
    const CfgConRecord& c = cfgData.con[i - 1];
    switch (vp->magic) {
        case 0: return answerLong(static_cast<uint32_t>(i), varLen);
        case 4: return answerLong(c.flags, varLen);
        case 8: return answerLong(c.id, varLen);
        case 12: return answerLong(c.vCon, varLen);
        // Unlike the realCpu of a CPU, the vCon is resolved without a look at the flags; 0 gives
        // ID 0.
        case 16: return answerLong(conId(c.vCon), varLen);
        case 20: return answerLong(c.cpu, varLen);
        case 24: return answerLong(cpuId(c.cpu), varLen);
    }
    return nullptr;
}

// The row's type must fit what its handler returns: INT and GAUGE go with answerLong, STR with
// answerText, since the library reads the bytes by this type.
constexpr u_char INT = ASN_INTEGER;
constexpr u_char STR = ASN_OCTET_STR;
// Used for the flag and status words and the extender type, so that a set top bit does not show as
// a negative number.
constexpr u_char GAUGE = ASN_GAUGE;
// Registers the rows as read-only; the handlers likewise set their write method to null.
constexpr u_short RO = NETSNMP_OLDAPI_RONLY;

}  // namespace

// The rows, in the order of their names. The magic picks the column (or the
// scalar) inside its handler.
variable snmpVariables[snmpVariablesSize] = {
    {0, STR, RO, var_keltoem, 3, {1, 1, 0}},
    {4, STR, RO, var_keltoem, 3, {1, 2, 0}},
    {8, STR, RO, var_keltoem, 3, {1, 3, 0}},
    {0, STR, RO, var_keltconf, 3, {2, 1, 0}},
    {4, STR, RO, var_keltconf, 3, {2, 2, 0}},
    {8, STR, RO, var_keltconf, 3, {2, 3, 0}},
    {0, INT, RO, var_keltTaskEntry, 4, {3, 1, 1, 1}},
    {4, STR, RO, var_keltTaskEntry, 4, {3, 1, 1, 2}},
    {8, INT, RO, var_keltTaskEntry, 4, {3, 1, 1, 3}},
    {12, INT, RO, var_keltTaskEntry, 4, {3, 1, 1, 4}},
    {16, INT, RO, var_keltTaskEntry, 4, {3, 1, 1, 5}},
    {0, INT, RO, var_keltSlotEntry, 4, {3, 2, 1, 1}},
    {4, GAUGE, RO, var_keltSlotEntry, 4, {3, 2, 1, 2}},
    {8, STR, RO, var_keltSlotEntry, 4, {3, 2, 1, 3}},
    {0, INT, RO, var_keltPortEntry, 4, {3, 3, 1, 1}},
    {4, GAUGE, RO, var_keltPortEntry, 4, {3, 3, 1, 2}},
    {8, INT, RO, var_keltPortEntry, 4, {3, 3, 1, 3}},
    {12, INT, RO, var_keltPortEntry, 4, {3, 3, 1, 4}},
    {16, INT, RO, var_keltPortEntry, 4, {3, 3, 1, 5}},
    {0, INT, RO, var_keltExtenderEntry, 4, {3, 4, 1, 1}},
    {4, GAUGE, RO, var_keltExtenderEntry, 4, {3, 4, 1, 2}},
    {8, INT, RO, var_keltExtenderEntry, 4, {3, 4, 1, 3}},
    {12, GAUGE, RO, var_keltExtenderEntry, 4, {3, 4, 1, 4}},
    {16, INT, RO, var_keltExtenderEntry, 4, {3, 4, 1, 5}},
    {20, INT, RO, var_keltExtenderEntry, 4, {3, 4, 1, 6}},
    {24, INT, RO, var_keltExtenderEntry, 4, {3, 4, 1, 7}},
    {28, INT, RO, var_keltExtenderEntry, 4, {3, 4, 1, 8}},
    {32, INT, RO, var_keltExtenderEntry, 4, {3, 4, 1, 9}},
    {0, INT, RO, var_keltCpuEntry, 4, {3, 5, 1, 1}},
    {4, GAUGE, RO, var_keltCpuEntry, 4, {3, 5, 1, 2}},
    {8, INT, RO, var_keltCpuEntry, 4, {3, 5, 1, 3}},
    {12, INT, RO, var_keltCpuEntry, 4, {3, 5, 1, 4}},
    {16, INT, RO, var_keltCpuEntry, 4, {3, 5, 1, 5}},
    {20, INT, RO, var_keltCpuEntry, 4, {3, 5, 1, 6}},
    {24, INT, RO, var_keltCpuEntry, 4, {3, 5, 1, 7}},
    {0, INT, RO, var_keltConEntry, 4, {3, 6, 1, 1}},
    {4, GAUGE, RO, var_keltConEntry, 4, {3, 6, 1, 2}},
    {8, INT, RO, var_keltConEntry, 4, {3, 6, 1, 3}},
    {12, INT, RO, var_keltConEntry, 4, {3, 6, 1, 4}},
    {16, INT, RO, var_keltConEntry, 4, {3, 6, 1, 5}},
    {20, INT, RO, var_keltConEntry, 4, {3, 6, 1, 6}},
    {24, INT, RO, var_keltConEntry, 4, {3, 6, 1, 7}},
    {0, INT, RO, var_keltvar, 3, {4, 1, 0}},
    {4, INT, RO, var_keltvar, 3, {4, 2, 0}},
    {8, INT, RO, var_keltvar, 3, {4, 10, 0}},
    {12, INT, RO, var_keltvar, 3, {4, 11, 0}},
    {16, INT, RO, var_keltvar, 3, {4, 12, 0}},
    {20, INT, RO, var_keltvar, 3, {4, 20, 0}},
    {24, INT, RO, var_keltvar, 3, {4, 21, 0}},
    {28, INT, RO, var_keltvar, 3, {4, 30, 0}},
    {32, INT, RO, var_keltvar, 3, {4, 31, 0}},
    {36, INT, RO, var_keltvar, 3, {4, 32, 0}},
    {40, INT, RO, var_keltvar, 3, {4, 33, 0}},
    {44, INT, RO, var_keltvar, 3, {4, 34, 0}},
    {48, INT, RO, var_keltvar, 3, {4, 40, 0}},
    {52, INT, RO, var_keltvar, 3, {4, 41, 0}},
    {56, INT, RO, var_keltvar, 3, {4, 42, 0}},
    {60, INT, RO, var_keltvar, 3, {4, 43, 0}},
    {64, INT, RO, var_keltvar, 3, {4, 50, 0}},
    {68, INT, RO, var_keltvar, 3, {4, 51, 0}},
    {72, INT, RO, var_keltvar, 3, {4, 52, 0}},
    {76, INT, RO, var_keltvar, 3, {4, 53, 0}},
};
