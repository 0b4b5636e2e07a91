// LDAPINT: what the directory task's session side offers its import.
#pragma once

#include <cstdint>

#include "BIN.h"

struct ldap;

// The session handle, null when there is none. A request that binds ends
// the session (ldapEnd); the next request makes a new one.
extern struct ldap* ldapSession;

// Top entry of the import (UTF-8) and its kind: 1 a group ("CN="), 2 an
// organisational unit ("OU="), 0 none.
extern char ldapTopEntry[68];
extern int ldapTopType;

// A fresh session to the configured server: 0, an LDAP result code, or 80
// without a server address.
int ldapInit();
// A session ready for a bind (StartTLS when configured): 0 when ready.
int ldapStart();
// Unbinds and forgets the session.
void ldapEnd();
// Finds the top entry among the user records; result ldapTopType.
int ldapGetTopEntry();

// Handlers of '{ N' (password check) and '{ O' (import).
int ldapBinGetBind(BinRequestBuffer* request);
int ldapBinGetLdap(BinRequestBuffer* request);
