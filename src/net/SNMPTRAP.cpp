// The trap side of the SNMP agent: the gate of the trap kinds, the queue
// from the raising tasks to taskSNMP and the sending.
//
// The trap senders run in taskSWITCH and taskINT, while the library's
// session with the master agent belongs to taskSNMP, and the library is not
// safe to call from several threads at once. So snmpSendTrap only copies the trap into the
// queue, and taskSNMP sends what is queued once a pass (snmpTrapFlush). A
// trap that meets no master agent, at either end, is dropped with a log
// line: the library would take it and send it nowhere.
#include "SNMPTRAP.h"

#include <cstring>
#include <mutex>
#include <type_traits>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include "CFG.h"
#include "LAN.h"
#include "LOG.h"

namespace {

// The on bit of a trap receiver.
constexpr uint32_t SNMP_TRAP_RECEIVER_ON = 0x1;
// Generic trap type of an enterprise-specific trap.
constexpr int SNMP_TRAP_ENTERPRISE = 6;
static_assert(std::is_same_v<SnmpOid, oid>, "the MIB's sub-identifiers are the library's");

struct SnmpTrapQueue {
    std::mutex mutex;
    SnmpTrapRecord record[SNMP_TRAP_QUEUE_SIZE];
    int first = 0;   // oldest record
    int count = 0;
};
SnmpTrapQueue snmpTrapQueue;

// Sends one trap through the library's session.
void snmpTrapSend(const SnmpTrapRecord& t) {
    netsnmp_variable_list* list = nullptr;
    oid name[MAX_OID_LEN];
    const size_t base = static_cast<size_t>(snmpOIDBaseSize);
    memcpy(name, snmpOIDBase, base * sizeof(oid));
    for (int i = 0; i < t.count; ++i) {
        // The root, the trap-value branch, N, 0.
        name[base] = snmpOIDTrapValues;
        name[base + 1] = static_cast<oid>(t.vars[i].n);
        name[base + 2] = 0;
        // An INTEGER of 4 bytes: the value's 32 bits as they stand.
        long value = static_cast<int32_t>(t.vars[i].value);
        if (snmp_varlist_add_variable(&list, name, base + 3, ASN_INTEGER, &value, sizeof(value)) == nullptr) {
            logPrint(4, "snmpTrapFlush(): trap %i not built", static_cast<int>(t.number));
            snmp_free_varbind(list);
            return;
        }
    }
    netsnmp_send_traps(SNMP_TRAP_ENTERPRISE, t.number, snmpOIDTrap, static_cast<int>(snmpOIDTrapSize), list,
                       nullptr, 0);
    snmp_free_varbind(list);
}

}  // namespace

int lanTrapEnabled(uint32_t mask) {
    if ((lanStatus.load() & LAN_STATUS_SNMP) == 0) return 0;
    for (const CfgTrapRecord& t : cfgData.sys.trap) {
        const uint32_t f = t.flags;
        if ((f & SNMP_TRAP_RECEIVER_ON) && (f & mask)) return 1;
    }
    return 0;
}

void snmpSendTrap(int number, const SnmpTrapVar* vars, int count) {
    if (vars == nullptr || count <= 0) return;
    if (count > SNMP_TRAP_VARS_MAX) {
        logPrint(4, "snmpSendTrap(): trap %i has %i variables", number, count);
        return;
    }
    if (!snmpAgentConnected()) {
        logPrint(3, "snmpSendTrap(): no master agent, trap %i dropped", number);
        return;
    }
    snmpTrapPut(number, vars, count);
}

void snmpTrapFlush() {
    SnmpTrapRecord t;
    while (snmpTrapTake(&t)) {
        // The session may have gone since the trap was queued.
        if (!snmpAgentConnected()) {
            logPrint(3, "snmpSendTrap(): no master agent, trap %i dropped", static_cast<int>(t.number));
            continue;
        }
        snmpTrapSend(t);
    }
}

bool snmpTrapPut(int number, const SnmpTrapVar* vars, int count) {
    if (vars == nullptr || count <= 0 || count > SNMP_TRAP_VARS_MAX) return false;
    SnmpTrapQueue& q = snmpTrapQueue;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.count < SNMP_TRAP_QUEUE_SIZE) {
            SnmpTrapRecord& r = q.record[(q.first + q.count) % SNMP_TRAP_QUEUE_SIZE];
            r.number = number;
            r.count = count;
            memcpy(r.vars, vars, static_cast<size_t>(count) * sizeof(SnmpTrapVar));
            ++q.count;
            return true;
        }
    }
    // Logged outside the lock: the log takes its own.
    logPrint(4, "snmpSendTrap(): queue full, trap %i dropped", number);
    return false;
}

bool snmpTrapTake(SnmpTrapRecord* out) {
    SnmpTrapQueue& q = snmpTrapQueue;
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.count == 0) return false;
    *out = q.record[q.first];
    q.first = (q.first + 1) % SNMP_TRAP_QUEUE_SIZE;
    --q.count;
    return true;
}

int snmpTrapQueued() {
    std::lock_guard<std::mutex> lock(snmpTrapQueue.mutex);
    return snmpTrapQueue.count;
}

void snmpTrapClear() {
    std::lock_guard<std::mutex> lock(snmpTrapQueue.mutex);
    snmpTrapQueue.first = 0;
    snmpTrapQueue.count = 0;
}
