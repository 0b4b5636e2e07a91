// SNMP: the SNMP agent task, its MIB and the trap sender.
#pragma once

#include <cstdint>

void* taskSNMP(void*);

// The library's sub-identifier type.
using SnmpOid = unsigned long;

// The MIB root: the enterprises branch, the enterprise number (a build
// setting) and 1; every object of the MIB lies below it.
constexpr int snmpOIDBaseSize = 8;
extern const SnmpOid snmpOIDBase[snmpOIDBaseSize];
// The trap OID: the root followed by 5.
constexpr int snmpOIDTrapSize = 9;
extern const SnmpOid snmpOIDTrap[snmpOIDTrapSize];
// The branch of the trap values (".4.N.0" below the root).
constexpr SnmpOid snmpOIDTrapValues = 4;

// The rows of the MIB (the library's variable type), registered under the
// root, and the one word an integer answer points to.
struct variable;
constexpr int snmpVariablesSize = 62;
extern variable snmpVariables[snmpVariablesSize];
extern int32_t snmpLongValue;

// True while the subagent holds a session with the master agent.
bool snmpAgentConnected();

// One variable of a trap: its number N under the MIB's trap-value branch
// (".4.N.0") and its value.
struct SnmpTrapVar {
    int n;
    uint32_t value;
};

// 1 when the SNMP service runs and a trap receiver that is on takes one of
// the kind bits of mask; else 0. No side effect.
int lanTrapEnabled(uint32_t mask);
// Queues an enterprise trap (generic 6, specific number) with its variables
// for taskSNMP to send; an empty list sends nothing. Callable from any task.
void snmpSendTrap(int number, const SnmpTrapVar* vars, int count);
// Sends the queued traps; run by taskSNMP once a pass.
void snmpTrapFlush();
