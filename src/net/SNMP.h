// SNMP: the SNMP agent task.
#pragma once

void* taskSNMP(void*);
