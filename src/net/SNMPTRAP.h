// SNMPTRAP: the queue through which the tasks that raise traps (taskSWITCH,
// taskINT) hand them to taskSNMP, which owns the library's session and sends
// them (snmpTrapFlush). Bounded, of fixed-size records, guarded by one lock:
// the raising side copies a record in and allocates nothing.
#pragma once

#include <cstdint>

#include "SNMP.h"

// The most variables a trap carries (the switch trap's five).
constexpr int SNMP_TRAP_VARS_MAX = 5;
// Traps held at most; one more is dropped with a log line.
constexpr int SNMP_TRAP_QUEUE_SIZE = 64;

struct SnmpTrapRecord {
    int32_t number;
    int32_t count;
    SnmpTrapVar vars[SNMP_TRAP_VARS_MAX];
};

// Appends a trap (count 1 to SNMP_TRAP_VARS_MAX): false, with a log line,
// when the queue is full.
bool snmpTrapPut(int number, const SnmpTrapVar* vars, int count);
// Takes the oldest trap: false when none is held.
bool snmpTrapTake(SnmpTrapRecord* out);
// Traps held now.
int snmpTrapQueued();
// Empties the queue.
void snmpTrapClear();
