// The directory import ('{ O'): the members of a group or the tree below an
// organisational unit become user and group records.
//
// The import works on a copy of the user table (see LDAPIMPORT.h): it marks
// every directory record as not yet seen, renews the records of the entries
// it finds and, when every search went through, clears the records still
// marked. A search that fails (server gone, time limit) ends the import
// there: the marks are taken off again and nothing is cleared, so a passing
// fault never deletes users.
#include "LDAPIMPORT.h"

#include <cstring>
#include <ldap.h>

#include "LDAPINT.h"
#include "LOG.h"
#include "myCOM.h"
#include "UTIL.h"

uint32_t ldapImportChanged[CFG_USER_MAX / 32];

namespace {

constexpr uint32_t LDAP_USED = CFG_FLAG_USED;            // 0x80000000
constexpr uint32_t LDAP_CHANGED = CFG_FLAG_IO;           // 0x40000000
constexpr uint32_t LDAP_UNSEEN = 0x20000000;             // not yet seen in this import
constexpr uint32_t LDAP_KEEP_GROUP = 0x40000;
constexpr uint32_t LDAP_DIRECTORY = CFG_USER_DIRECTORY;  // 0x20000
constexpr uint32_t LDAP_GROUP = CFG_USER_GROUP;          // 0x10000
constexpr uint32_t LDAP_KIND = LDAP_USED | LDAP_DIRECTORY | LDAP_GROUP;

constexpr int LDAP_GUID_SIZE = 16;
constexpr int LDAP_NAME_CHARS = 16;       // written into the 20-byte name
constexpr int LDAP_FULL_CHARS = 32;       // written into the 36-byte full name
// UTF-8 texts taken from the directory are cut to this many bytes; the
// longest text kept (32 characters) needs at most 64.
constexpr int LDAP_VALUE_SIZE = 256;
// Longest DN followed (a member, a unit); a longer one is passed over, as a
// DN cut short would name another entry.
constexpr int LDAP_DN_SIZE = 1024;
// Bind name and password in UTF-8 (up to 100 bytes each).
constexpr int LDAP_BIND_SIZE = 101;
// Base DN (68 bytes) in UTF-8.
constexpr int LDAP_BASE_SIZE = 2 * 68 + 1;
// The top entry's filter: every value byte may become three.
constexpr int LDAP_FILTER_SIZE = 3 * 68 + 3;
// Levels followed up a group chain or down a tree; deeper ones end there.
constexpr int LDAP_DEPTH_MAX = 32;

// Entries below an organisational unit: its groups and its sub-units.
constexpr const char* LDAP_TREE_FILTER = "(|(objectClass=group)(objectClass=organizationalUnit))";

const char* ldapDNSelect[] = {"distinguishedName", nullptr};
const char* ldapOUSelect[] = {"objectGUID", "ou", nullptr};
const char* ldapCNSelect[] = {"objectGUID", "cn", nullptr};
const char* ldapMemberSelect[] = {"member", nullptr};
const char* ldapUserSelect[] = {"objectGUID", "displayName", "sAMAccountName", nullptr};

// The import's working copy and its state; taskLDAP alone uses them while an
// import runs.
struct LdapImport {
    CfgRecord work;                              // user table (and settings) worked on
    CfgUserRecord before[CFG_USER_MAX];          // the user table as taken
    int error;                                   // first failed search, 0 none
};
LdapImport ldapImport;

// The working copy's record of user n (1 to 256, numbered as ldapUser
// numbers the live ones).
CfgUserRecord& ldapWork(int user) { return ldapImport.work.user[user - 1]; }

// --- Directory access -------------------------------------------------------

// One search. A failure logs "<step>(): <error>" and, unless the entry asked
// for does not exist, ends the import. Result: the answer (to be freed with
// ldap_msgfree) or null.
LDAPMessage* ldapSearch(const char* step, const char* base, int scope, const char* filter, const char** attrs) {
    if (ldapImport.error != 0 || ldapSession == nullptr) return nullptr;
    LDAPMessage* answer = nullptr;
    int rc = ldap_search_ext_s(ldapSession, base, scope, filter, const_cast<char**>(attrs), 0, nullptr, nullptr,
                               nullptr, LDAP_NO_LIMIT, &answer);
    if (rc == LDAP_SUCCESS) return answer;
    if (answer != nullptr) ldap_msgfree(answer);
    logPrint(4, "%s(): %s", step, ldap_err2string(rc));
    // A member or unit that is gone is an answer of the directory, not a
    // fault: its record is cleared at the end like any other not seen.
    if (rc != LDAP_NO_SUCH_OBJECT) ldapImport.error = rc;
    return nullptr;
}

// The first value of attr in entry (UTF-8), cut to size - 1 bytes and
// terminated: its length, or 0 when there is none.
int ldapValue(LDAPMessage* entry, const char* attr, char* out, int size) {
    out[0] = 0;
    berval** values = ldap_get_values_len(ldapSession, entry, attr);
    if (values == nullptr) return 0;
    int n = 0;
    if (values[0] != nullptr) {
        n = values[0]->bv_len < static_cast<ber_len_t>(size - 1) ? static_cast<int>(values[0]->bv_len) : size - 1;
        memcpy(out, values[0]->bv_val, static_cast<size_t>(n));
        out[n] = 0;
        n = static_cast<int>(strlen(out));
    }
    ldap_value_free_len(values);
    return n;
}

// The first value of objectGUID: true when it holds the 16 bytes.
bool ldapGuid(LDAPMessage* entry, uint8_t* guid) {
    berval** values = ldap_get_values_len(ldapSession, entry, "objectGUID");
    if (values == nullptr) return false;
    bool ok = values[0] != nullptr && values[0]->bv_len >= static_cast<ber_len_t>(LDAP_GUID_SIZE);
    if (ok) memcpy(guid, values[0]->bv_val, LDAP_GUID_SIZE);
    ldap_value_free_len(values);
    return ok;
}

// Runs each non-empty value of attr (asked for by its name: a request for
// distinguishedName also brings its subtypes, such as a group's members).
template <typename F>
void ldapEachValue(LDAPMessage* entry, const char* attr, F&& each) {
    berval** values = ldap_get_values_len(ldapSession, entry, attr);
    if (values == nullptr) return;
    char dn[LDAP_DN_SIZE];
    for (int i = 0; values[i] != nullptr && ldapImport.error == 0; ++i) {
        ber_len_t len = values[i]->bv_len;
        if (len == 0) continue;
        if (len >= sizeof(dn)) {
            logPrint(3, "ldapUpdate(): %s value of %lu bytes passed over", attr, static_cast<unsigned long>(len));
            continue;
        }
        memcpy(dn, values[i]->bv_val, len);
        dn[len] = 0;
        if (strlen(dn) != len) continue;
        each(static_cast<const char*>(dn));
    }
    ldap_value_free_len(values);
}

// The name after the first comma of a DN that is not escaped, or null.
const char* ldapParentDN(const char* dn) {
    for (const char* p = dn; *p; ++p) {
        if (*p == '\\') {
            if (p[1] == 0) return nullptr;
            ++p;
        } else if (*p == ',') {
            return p + 1;
        }
    }
    return nullptr;
}

// "(" the top entry's attribute "=" its value escaped ")": a value holding
// "*", "(", ")" or "\" matches only itself.
void ldapTopFilter(char* filter, const char* top) {
    const char* eq = strchr(top, '=');
    int n = 0;
    filter[n++] = '(';
    size_t head = eq != nullptr ? static_cast<size_t>(eq - top + 1) : 0;
    memcpy(filter + n, top, head);
    n += static_cast<int>(head);
    static const char hex[] = "0123456789abcdef";
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(top + head); *p; ++p) {
        if (*p == '*' || *p == '(' || *p == ')' || *p == '\\') {
            filter[n++] = '\\';
            filter[n++] = hex[*p >> 4];
            filter[n++] = hex[*p & 0xF];
        } else {
            filter[n++] = static_cast<char>(*p);
        }
    }
    filter[n++] = ')';
    filter[n] = 0;
}

// --- Records ----------------------------------------------------------------

// Writes a directory text (UTF-8) into a field as up to chars characters:
// true when the field changed.
bool ldapSetText(uint8_t* field, int size, const char* utf8, int chars) {
    return ldapUtf8ToField(field, size, chars, utf8, static_cast<int>(strlen(utf8))) != 0;
}

void ldapSetGroupUser(CfgUserRecord& r, int group) {
    if (static_cast<int>(uint32_t(r.groupUser)) == group) return;
    r.groupUser = static_cast<uint32_t>(group);
    r.flags = uint32_t(r.flags) | LDAP_CHANGED;
}

// The record of a directory entry: the one with its GUID, else a fresh one;
// 0 when none is free. User 1, the administrator, is never a directory
// record.
int ldapRecord(const uint8_t* guid, uint32_t kind, const char* name, const char* fullName) {
    int user = cfgUserFromGUID(&ldapImport.work, guid);
    if (user == LDAP_USER_ADMIN) return 0;
    if (user == 0) {
        user = cfgGetUserFree(&ldapImport.work);
        if (user == 0 || cfgUserInit(&ldapImport.work, user) == nullptr) return 0;
    }
    CfgUserRecord& r = ldapWork(user);
    uint32_t flags = (uint32_t(r.flags) & ~(LDAP_UNSEEN | LDAP_GROUP)) | kind;
    r.flags = flags;
    bool changed = ldapSetText(r.name, CFG_NAME_LEN, name, LDAP_NAME_CHARS);
    changed |= ldapSetText(r.fullName, sizeof(r.fullName), fullName, LDAP_FULL_CHARS);
    if (memcmp(r.guid, guid, LDAP_GUID_SIZE) != 0) {
        memcpy(r.guid, guid, LDAP_GUID_SIZE);
        changed = true;
    }
    if (changed) r.flags = uint32_t(r.flags) | LDAP_CHANGED;
    return user;
}

// Marks every directory record (users 2 to 256) as not yet seen.
void ldapMarkAll() {
    for (int user = LDAP_USER_ADMIN + 1; user <= LDAP_USER_COUNT; ++user) {
        CfgUserRecord& r = ldapWork(user);
        if (uint32_t(r.flags) & LDAP_DIRECTORY) r.flags = uint32_t(r.flags) | LDAP_UNSEEN;
    }
}

// The end of an import: a record still marked is gone from the directory and
// is cleared, unless a search failed; then only the marks are taken off.
void ldapClearMarked() {
    for (int user = LDAP_USER_ADMIN + 1; user <= LDAP_USER_COUNT; ++user) {
        CfgUserRecord& r = ldapWork(user);
        if (!(uint32_t(r.flags) & LDAP_UNSEEN)) continue;
        if (ldapImport.error != 0) {
            r.flags = uint32_t(r.flags) & ~LDAP_UNSEEN;
        } else {
            memset(&r, 0, sizeof(r));
            r.flags = LDAP_CHANGED;
        }
    }
}

// A user entry below a group (parent < 0: its group chain follows the DN).
int ldapUpdateUser(const char* step, const char* dn, int parent) {
    if (dn == nullptr || dn[0] == 0) return 80;
    LDAPMessage* answer = ldapSearch(step, dn, LDAP_SCOPE_BASE, nullptr, ldapUserSelect);
    if (answer == nullptr) return ldapImport.error;
    LDAPMessage* entry = ldap_first_entry(ldapSession, answer);
    uint8_t guid[LDAP_GUID_SIZE];
    char display[LDAP_VALUE_SIZE], account[LDAP_VALUE_SIZE];
    int user = 0;
    if (entry != nullptr && ldapGuid(entry, guid) && ldapValue(entry, "displayName", display, sizeof(display)) > 0 &&
        ldapValue(entry, "sAMAccountName", account, sizeof(account)) > 0)
        user = ldapRecord(guid, LDAP_USED | LDAP_DIRECTORY, account, display);
    ldap_msgfree(answer);
    if (user == 0 || (uint32_t(ldapWork(user).flags) & LDAP_KEEP_GROUP)) return 0;
    if (parent >= 0) {
        ldapSetGroupUser(ldapWork(user), parent);
    } else if (const char* up = ldapParentDN(dn)) {
        int group = ldapUpdateCNGroup(up, 1);
        // A chain whose search failed says nothing about the group.
        if (ldapImport.error == 0) ldapSetGroupUser(ldapWork(user), group);
    }
    return 0;
}

// The changes of the import: every record whose bytes differ from the table
// as taken (the import's own mark aside) is handed back with the change mark.
void ldapCollectChanges() {
    memset(ldapImportChanged, 0, sizeof(ldapImportChanged));
    for (int user = LDAP_USER_ADMIN; user <= LDAP_USER_COUNT; ++user) {
        CfgUserRecord now = ldapWork(user);
        CfgUserRecord was = ldapImport.before[user - 1];
        now.flags = uint32_t(now.flags) & ~(LDAP_UNSEEN | LDAP_CHANGED);
        was.flags = uint32_t(was.flags) & ~(LDAP_UNSEEN | LDAP_CHANGED);
        if (memcmp(&now, &was, sizeof(now)) == 0) continue;
        ldapWork(user).flags = uint32_t(ldapWork(user).flags) | LDAP_CHANGED;
        ldapImportChanged[(user - 1) / 32] |= 1u << ((user - 1) % 32);
    }
}

// Binds the session with a local record's directory name and password.
bool ldapBindAs(const CfgUserRecord& r) {
    char name[LDAP_BIND_SIZE], password[LDAP_BIND_SIZE];
    ldapFieldToUtf8(name, sizeof(name), r.fullName, sizeof(r.fullName));
    ldapFieldToUtf8(password, sizeof(password), r.password, sizeof(r.password));
    berval credential{static_cast<ber_len_t>(strlen(password)), password};
    int rc = ldap_sasl_bind_s(ldapSession, name, LDAP_SASL_SIMPLE, &credential, nullptr, nullptr, nullptr);
    memset(password, 0, sizeof(password));
    if (rc == LDAP_SUCCESS) return true;
    logPrint(4, "ldapBinGetLdap(): %s", ldap_err2string(rc));
    return false;
}

// The import's first search: the top entry below the base DN, from the
// import's working record, with the error of an earlier import forgotten.
LDAPMessage* ldapTopSearch(const char* step, const char** attrs) {
    char base[LDAP_BASE_SIZE], filter[LDAP_FILTER_SIZE];
    ldapFieldToUtf8(base, sizeof(base), ldapImport.work.sys.ldap.baseDn, sizeof(ldapImport.work.sys.ldap.baseDn));
    ldapTopFilter(filter, ldapTopEntry);
    ldapImport.error = 0;
    return ldapSearch(step, base, LDAP_SCOPE_SUBTREE, filter, attrs);
}

}  // namespace

// ---------------------------------------------------------------------------
// Import of a group's members.
// ---------------------------------------------------------------------------
int ldapUpdateCN() {
    LDAPMessage* answer = ldapTopSearch("ldapUpdateCN", ldapMemberSelect);
    if (answer == nullptr) return ldapImport.error != 0 ? ldapImport.error : LDAP_NO_SUCH_OBJECT;
    if (ldap_count_entries(ldapSession, answer) > 0) {
        ldapMarkAll();
        for (LDAPMessage* e = ldap_first_entry(ldapSession, answer); e != nullptr && ldapImport.error == 0;
             e = ldap_next_entry(ldapSession, e))
            ldapEachValue(e, "member", [](const char* dn) { ldapUpdateCNUser(dn); });
        ldapClearMarked();
    }
    ldap_msgfree(answer);
    return ldapImport.error;
}

int ldapUpdateCNUser(const char* dn) { return ldapUpdateUser("ldapUpdateCNUser", dn, -1); }

int ldapUpdateCNGroup(const char* dn, int depth) {
    if (dn == nullptr || strncmp(dn, "OU=", 3) != 0 || depth > LDAP_DEPTH_MAX) return 0;
    LDAPMessage* answer = ldapSearch("ldapUpdateCNGroup", dn, LDAP_SCOPE_BASE, nullptr, ldapOUSelect);
    if (answer == nullptr) return 0;
    LDAPMessage* entry = ldap_first_entry(ldapSession, answer);
    uint8_t guid[LDAP_GUID_SIZE];
    char ou[LDAP_VALUE_SIZE];
    int group = 0;
    if (entry != nullptr && ldapGuid(entry, guid) && ldapValue(entry, "ou", ou, sizeof(ou)) > 0)
        group = ldapRecord(guid, LDAP_KIND, ou, ou);
    ldap_msgfree(answer);
    if (group == 0) return 0;
    if (const char* up = ldapParentDN(dn)) {
        int parent = ldapUpdateCNGroup(up, depth + 1);
        if (ldapImport.error == 0) ldapSetGroupUser(ldapWork(group), parent);
    }
    return group;
}

// ---------------------------------------------------------------------------
// Import of an organisational unit's tree.
// ---------------------------------------------------------------------------
int ldapUpdateOU() {
    LDAPMessage* answer = ldapTopSearch("ldapUpdateOU", ldapDNSelect);
    if (answer == nullptr) return ldapImport.error != 0 ? ldapImport.error : LDAP_NO_SUCH_OBJECT;
    LDAPMessage* entry = ldap_first_entry(ldapSession, answer);
    if (entry != nullptr) {
        ldapMarkAll();
        ldapEachValue(entry, "distinguishedName", [](const char* dn) { ldapUpdateOUTop(dn, 0, 0); });
        ldapClearMarked();
    }
    ldap_msgfree(answer);
    return ldapImport.error;
}

int ldapUpdateOUTop(const char* dn, int parent, int depth) {
    if (dn == nullptr || dn[0] == 0 || depth > LDAP_DEPTH_MAX) return 0;
    if (depth != 0) {
        LDAPMessage* answer = ldapSearch("ldapUpdateOUTop", dn, LDAP_SCOPE_BASE, LDAP_TREE_FILTER, ldapOUSelect);
        if (answer == nullptr) return 0;
        LDAPMessage* entry = ldap_first_entry(ldapSession, answer);
        uint8_t guid[LDAP_GUID_SIZE];
        char ou[LDAP_VALUE_SIZE];
        if (entry != nullptr && ldapGuid(entry, guid) && ldapValue(entry, "ou", ou, sizeof(ou)) > 0) {
            if (int unit = ldapRecord(guid, LDAP_KIND, ou, ou)) {
                ldapSetGroupUser(ldapWork(unit), parent);
                parent = unit;
            }
        }
        ldap_msgfree(answer);
    }
    LDAPMessage* answer = ldapSearch("ldapUpdateOUTop", dn, LDAP_SCOPE_ONELEVEL, LDAP_TREE_FILTER, ldapDNSelect);
    if (answer == nullptr) return 0;
    for (LDAPMessage* e = ldap_first_entry(ldapSession, answer); e != nullptr && ldapImport.error == 0;
         e = ldap_next_entry(ldapSession, e))
        ldapEachValue(e, "distinguishedName", [&](const char* value) {
            if (strCompare(value, "CN=") != nullptr) ldapUpdateOUGroup(value, parent);
            else if (strCompare(value, "OU=") != nullptr) ldapUpdateOUTop(value, parent, depth + 1);
        });
    ldap_msgfree(answer);
    return 0;
}

int ldapUpdateOUGroup(const char* dn, int parent) {
    if (dn == nullptr || dn[0] == 0) return 0;
    LDAPMessage* answer = ldapSearch("ldapUpdateOUGroup", dn, LDAP_SCOPE_BASE, nullptr, ldapCNSelect);
    if (answer == nullptr) return 0;
    LDAPMessage* entry = ldap_first_entry(ldapSession, answer);
    uint8_t guid[LDAP_GUID_SIZE];
    char cn[LDAP_VALUE_SIZE];
    int members = parent;
    if (entry != nullptr && ldapGuid(entry, guid) && ldapValue(entry, "cn", cn, sizeof(cn)) > 0) {
        members = ldapRecord(guid, LDAP_KIND, cn, cn);
        if (members != 0) ldapSetGroupUser(ldapWork(members), parent);
    }
    ldap_msgfree(answer);
    answer = ldapSearch("ldapUpdateOUGroup", dn, LDAP_SCOPE_BASE, nullptr, ldapMemberSelect);
    if (answer == nullptr) return 0;
    if (LDAPMessage* e = ldap_first_entry(ldapSession, answer))
        ldapEachValue(e, "member", [&](const char* member) { ldapUpdateOUUser(member, members); });
    ldap_msgfree(answer);
    return members;
}

int ldapUpdateOUUser(const char* dn, int parent) {
    return ldapUpdateUser("ldapUpdateCNUser", dn, parent < 0 ? 0 : parent);
}

// ---------------------------------------------------------------------------
// '{ O' and the hand-back.
// ---------------------------------------------------------------------------
int ldapBinGetLdap(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    ComData& a = request->answer;
    a.pos = 0;
    a.count = 0;
    comFill8U(&a, BIN_ESC);
    comFill8U(&a, '}');
    comFill8U(&a, 'O');
    comFill16U(&a, 9);
    comFill32U(&a, 0);

    memset(ldapImportChanged, 0, sizeof(ldapImportChanged));
    if (ldapGetTopEntry() == 0) return 0;
    // The copy the import works on; cfgData itself is only read here, while
    // the switching task waits for the hand-off.
    memcpy(&ldapImport.work.sys, &cfgData.sys, sizeof(cfgData.sys));
    memcpy(ldapImport.work.user, cfgData.user, sizeof(cfgData.user));
    memcpy(ldapImport.before, cfgData.user, sizeof(cfgData.user));
    ldapImport.error = 0;

    for (int user = LDAP_USER_ADMIN; user <= LDAP_USER_COUNT; ++user) {
        const CfgUserRecord& r = ldapWork(user);
        if ((uint32_t(r.flags) & LDAP_KIND) != LDAP_USED || !(uint32_t(r.rights) & CFG_RIGHT_LDAP)) continue;
        if (cfgTextLen(r.fullName, sizeof(r.fullName)) == 0 || cfgTextLen(r.password, sizeof(r.password)) == 0)
            continue;
        if (ldapStart() != 0) break;
        bool done = false;
        if (ldapBindAs(r)) {
            int rc = ldapTopType == 1 ? ldapUpdateCN() : ldapUpdateOU();
            done = rc == 0;
        }
        ldapEnd();
        if (done) break;
    }
    ldapCollectChanges();
    return 0;
}

int ldapImportApply(CfgRecord* live) {
    if (live == nullptr) return 0;
    int n = 0;
    for (int user = LDAP_USER_ADMIN; user <= LDAP_USER_COUNT; ++user) {
        if (!(ldapImportChanged[(user - 1) / 32] & (1u << ((user - 1) % 32)))) continue;
        live->user[user - 1] = ldapWork(user);
        ++n;
    }
    memset(ldapImportChanged, 0, sizeof(ldapImportChanged));
    return n;
}
