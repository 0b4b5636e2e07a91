// LDAP: the directory task and its request table.
#pragma once

#include "BIN.h"

void* taskLDAP(void*);

// Request table of the directory task: '{ N' (password check by a bind),
// '} N', '{ O' (import of the directory's users and groups), '} O', all
// internal (level 99); closing row without a next table.
extern BinListEntry ldapBinList[];
