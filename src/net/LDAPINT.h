// LDAPINT: what the directory task's session side offers its import.
#pragma once

#include <cstdint>

#include "BIN.h"

struct ldap;
struct CfgUserRecord;

// The session handle, null when there is none. A request that binds ends
// the session (ldapEnd); the next request makes a new one.
extern struct ldap* ldapSession;

// Top entry of the import (UTF-8) and its kind: 1 a group ("CN="), 2 an
// organisational unit ("OU="), 0 none.
extern char ldapTopEntry[68];
extern int ldapTopType;

// A fresh session to the configured server (one still open is ended first):
// 0, an LDAP result code, or 80 without a server address. It does not
// connect: an unreachable server shows at the first operation.
int ldapInit();
// A session ready for a bind (StartTLS when configured): 0 when ready, else
// the failure's code (80 without a server address); a session whose StartTLS
// failed is ended.
int ldapStart();
// Unbinds and forgets the session.
void ldapEnd();
// Finds the top entry among the user records; result ldapTopType.
int ldapGetTopEntry();

// Users are numbered as everywhere in the configuration: 1 to 256, user n
// in cfgData.user[n - 1], user 1 the built-in administrator, which is never
// a directory record (the top entry and the directory records are looked for
// among users 2 to 256; the group user field holds such a number, 0 none).
constexpr int LDAP_USER_ADMIN = 1;
constexpr int LDAP_USER_COUNT = 256;
// The record of user n, nullptr for a number outside 1 to 256.
CfgUserRecord* ldapUser(int user);

// The text of a configuration field (one byte per character, up to its NUL
// or the field's end) in UTF-8 into out, at most size - 1 bytes and the NUL
// (a character is never cut in two): the bytes written.
int ldapFieldToUtf8(char* out, int size, const uint8_t* field, int fieldSize);
// A UTF-8 value of len bytes (not terminated) into a field of fieldSize
// bytes: at most maxChars characters (and fieldSize - 1), the rest of the
// field zero. 1 when the field changed, else 0.
int ldapUtf8ToField(uint8_t* field, int fieldSize, int maxChars, const char* utf8, int len);

// Handlers of '{ N' (password check) and '{ O' (import).
int ldapBinGetBind(BinRequestBuffer* request);
int ldapBinGetLdap(BinRequestBuffer* request);
