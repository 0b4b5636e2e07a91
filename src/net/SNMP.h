// SNMP: the SNMP agent task, its MIB and the trap sender.
#pragma once

#include <cstdint>

void* taskSNMP(void*);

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
