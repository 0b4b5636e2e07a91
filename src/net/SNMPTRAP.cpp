// The trap queue of the SNMP agent in its first form: nothing is queued or
// sent yet.
#include "SNMP.h"

int lanTrapEnabled(uint32_t) { return 0; }
void snmpSendTrap(int, const SnmpTrapVar*, int) {}
void snmpTrapFlush() {}
