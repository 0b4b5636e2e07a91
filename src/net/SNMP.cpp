// The SNMP agent task in its first form; it runs until a power-off or leave
// request, not ending on the switch value.
#include "SNMP.h"

#include "TSK.h"

void* taskSNMP(void*) {
    taskIdleWorker(TASK_SNMP, true);
    return nullptr;
}

bool snmpAgentConnected() { return false; }
