// LDAPIMPORT: the directory import ('{ O') and how its result reaches the
// live configuration.
//
// The import never writes cfgData. It works on a copy of the user table that
// it takes when it starts, and marks the records it changed. The switching
// task, which handed the request over, copies those records into cfgData
// (ldapImportApply) once the hand-off came back; a hand-off that did not
// come back leaves cfgData as it was. Records handed back carry the change
// mark 0x40000000, so that the switching core sends them on.
#pragma once

#include <cstdint>

#include "config/CFG.h"

// User records the last import changed, one bit per record (bit i of word
// i / 32 for user i + 1). Cleared when an import starts and when its result
// has been applied.
extern uint32_t ldapImportChanged[CFG_USER_MAX / 32];

// Copies the records the last import changed into live and forgets them: the
// number of records written.
int ldapImportApply(CfgRecord* live);

// Import steps, run while a session is bound. Records are named by their user
// number (1 to 256); a result of 0 names none. ldapUpdateCN and ldapUpdateOU
// give 0 when the import went through, else the LDAP code of the failure.
int ldapUpdateCN();
int ldapUpdateCNUser(const char* dn);
int ldapUpdateCNGroup(const char* dn, int depth);
int ldapUpdateOU();
int ldapUpdateOUTop(const char* dn, int parent, int depth);
int ldapUpdateOUGroup(const char* dn, int parent);
int ldapUpdateOUUser(const char* dn, int parent);
