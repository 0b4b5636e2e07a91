// The directory task: the session to the directory server, its top entry,
// the password check '{ N' and the task's loop. The import '{ O' is in
// LDAPIMPORT.cpp.
#include "LDAP.h"

#include <cstdio>
#include <cstring>
#include <ldap.h>
#include <sys/time.h>

#include "CFG.h"
#include "LAN.h"
#include "LDAPINT.h"
#include "LOG.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "TSK.h"
#include "UTIL.h"

BinListEntry ldapBinList[] = {
    {'{', 'N', 41, {.handler = ldapBinGetBind}, 99, 0},
    {'}', 'N', 25, {.handler = nullptr}, 99, 0},
    {'{', 'O', 3, {.handler = ldapBinGetLdap}, 99, 0},
    {'}', 'O', 9, {.handler = nullptr}, 99, 0},
    binEnd(),
};

LDAP* ldapSession = nullptr;
char ldapTopEntry[68] = {};
int ldapTopType = 0;

namespace {

constexpr int LDAP_NO_SERVER = 80;          // result without a server address or session
constexpr uint32_t LDAP_FLAG_TLS = 0x2;     // StartTLS
constexpr int LDAP_LIMIT_S = 2;             // network, operation and server time limits
constexpr int LDAP_WAIT_MS = 1000;          // the task's wait for a request
constexpr const char* LDAP_CA_FILE = "/etc/openldap/cacert.pem";

constexpr int LDAP_BIND_FRAME = 41;
constexpr int LDAP_BIND_ANSWER = 25;
constexpr int LDAP_BIND_USER = 9;           // u32 user number in the request
constexpr int LDAP_BIND_PASSWORD = 21;      // password (20 bytes) in the request
constexpr int LDAP_BIND_RESULT = 21;        // u32 result in the answer
constexpr int LDAP_TEXT_MAX = 100;          // UTF-8 bind name and password

constexpr uint32_t LDAP_USER_KIND = 0x80030000;     // in use, directory, group
constexpr uint32_t LDAP_LOCAL_GROUP = 0x80010000;

// A bind that failed because no server answered, not because the server
// refused the name or password.
bool ldapNoServer(int rc) { return rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT || rc == LDAP_CONNECT_ERROR; }

// The request pipe's server: the frame runs through the task's table.
void ldapServe(BinRequestBuffer* buffer, void*) { binDoRequest(ldapBinList, buffer); }

size_t fieldLength(const uint8_t* field, size_t size) { return strnlen(reinterpret_cast<const char*>(field), size); }

}  // namespace

// ---------------------------------------------------------------------------
// Users and texts.
// ---------------------------------------------------------------------------
CfgUserRecord* ldapUser(int user) {
    if (user < LDAP_USER_ADMIN || user > LDAP_USER_COUNT || user > CFG_USER_MAX) return nullptr;
    return &cfgData.user[user - 1];
}

int ldapFieldToUtf8(char* out, int size, const uint8_t* field, int fieldSize) {
    if (out == nullptr || size < 1) return 0;
    out[0] = 0;
    if (field == nullptr || fieldSize < 1) return 0;
    char text[256];
    size_t n = fieldLength(field, static_cast<size_t>(fieldSize) < sizeof(text) ? static_cast<size_t>(fieldSize)
                                                                               : sizeof(text) - 1);
    memcpy(text, field, n);
    text[n] = 0;
    return ASC2UNI(out, text, size - 1);
}

int ldapUtf8ToField(uint8_t* field, int fieldSize, int maxChars, const char* utf8, int len) {
    uint8_t fresh[256] = {};
    if (field == nullptr || fieldSize < 1 || fieldSize > static_cast<int>(sizeof(fresh))) return 0;
    if (maxChars > fieldSize - 1) maxChars = fieldSize - 1;
    if (maxChars < 0) maxChars = 0;
    char value[256];
    size_t n = utf8 == nullptr || len < 0 ? 0 : static_cast<size_t>(len);
    if (n > sizeof(value) - 1) n = sizeof(value) - 1;
    if (n > 0) memcpy(value, utf8, n);
    value[n] = 0;
    char text[256];
    int chars = UNI2ASC(text, value, maxChars);
    memcpy(fresh, text, static_cast<size_t>(chars));
    if (memcmp(field, fresh, static_cast<size_t>(fieldSize)) == 0) return 0;
    memcpy(field, fresh, static_cast<size_t>(fieldSize));
    return 1;
}

// ---------------------------------------------------------------------------
// Session.
// ---------------------------------------------------------------------------
void ldapEnd() {
    if (ldapSession != nullptr) ldap_unbind_ext_s(ldapSession, nullptr, nullptr);
    ldapSession = nullptr;
}

int ldapInit() {
    ldapEnd();
    const uint32_t ip = ipLdap.load();
    if (ip == 0) return LDAP_NO_SERVER;
    const CfgLdapRecord& settings = cfgData.sys.ldap;
    const bool tls = (uint32_t(settings.flags) & LDAP_FLAG_TLS) != 0;

    // Nothing of the host's own LDAP settings may apply to the session.
    platLdapEnvironment();
    char uri[40];
    snprintf(uri, sizeof(uri), "ldap://%s:%i", ip4str(ip), static_cast<int>(uint32_t(settings.port) & 0xFFFF));
    LDAP* ld = nullptr;
    int rc = ldap_initialize(&ld, uri);
    if (rc != LDAP_SUCCESS || ld == nullptr) {
        logPrint(4, "ldapInit(): %s", ldap_err2string(rc));
        return rc != LDAP_SUCCESS ? rc : LDAP_NO_SERVER;
    }
    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    PlatPath ca(LDAP_CA_FILE);
    ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, ca.c_str());
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    const timeval limit{LDAP_LIMIT_S, 0};
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &limit);
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &limit);
    const int serverLimit = LDAP_LIMIT_S;
    ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &serverLimit);
    // The TLS options of a session take effect only with a context of its
    // own, made after them. It fails when the CA file cannot be read; only a
    // session that is to use StartTLS needs it.
    const int client = 0;
    rc = ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &client);
    if (rc != LDAP_SUCCESS && tls) {
        logPrint(4, "ldapInit(): %s", ldap_err2string(rc));
        ldap_unbind_ext_s(ld, nullptr, nullptr);
        return rc;
    }
    ldapSession = ld;
    return 0;
}

int ldapStart() {
    if (ldapSession == nullptr) {
        int rc = ldapInit();
        if (rc != 0) return rc;
    }
    if (ldapSession == nullptr) return LDAP_NO_SERVER;
    if ((uint32_t(cfgData.sys.ldap.flags) & LDAP_FLAG_TLS) != 0 && ldap_tls_inplace(ldapSession) == 0) {
        int rc = ldap_start_tls_s(ldapSession, nullptr, nullptr);
        if (rc != LDAP_SUCCESS) {
            logPrint(4, "ldapStart(): %s", ldap_err2string(rc));
            // A session whose StartTLS failed is not used for a bind in
            // clear; the next request makes a new one.
            ldapEnd();
            return rc;
        }
    }
    return 0;
}

int ldapGetTopEntry() {
    ldapTopType = 0;
    ldapTopEntry[0] = 0;
    for (int user = LDAP_USER_ADMIN + 1; user <= LDAP_USER_COUNT; ++user) {
        const CfgUserRecord* u = ldapUser(user);
        if ((uint32_t(u->flags) & LDAP_USER_KIND) != LDAP_LOCAL_GROUP) continue;
        if ((uint32_t(u->rights) & CFG_RIGHT_LDAP) == 0 || u->fullName[0] == 0) continue;
        // At most 64 bytes of UTF-8 and the NUL.
        ldapFieldToUtf8(ldapTopEntry, 65, u->fullName, sizeof(u->fullName));
        if (strncasecmp(ldapTopEntry, "CN=", 3) == 0) ldapTopType = 1;
        else if (strncasecmp(ldapTopEntry, "OU=", 3) == 0) ldapTopType = 2;
        if (ldapTopType != 0) return ldapTopType;
        ldapTopEntry[0] = 0;
    }
    return ldapTopType;
}

// ---------------------------------------------------------------------------
// '{ N': the password of a user checked by a bind with the user's directory
// name. Result 2 the directory accepted it, 1 the directory could not be
// reached and the stored password matches, 0 otherwise.
// ---------------------------------------------------------------------------
int ldapBinGetBind(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    if (request->request.count < LDAP_BIND_FRAME) return binNAK(request);
    const uint8_t* f = request->request.data;
    ComData& a = request->answer;
    a.pos = 0;
    a.count = LDAP_BIND_ANSWER;
    memset(a.data, 0, LDAP_BIND_ANSWER);
    a.data[0] = BIN_ESC;
    a.data[1] = '}';
    a.data[2] = 'N';
    putLE16(a.data + 3, LDAP_BIND_ANSWER);
    memcpy(a.data + 5, f + 5, 16);

    uint32_t result = 0;
    const uint32_t number = getLE32(f + LDAP_BIND_USER);
    const CfgUserRecord* u =
        number <= static_cast<uint32_t>(LDAP_USER_COUNT) ? ldapUser(static_cast<int>(number)) : nullptr;
    if (u == nullptr) {
        logPrint(4, "ldapBinGetBind(): no valid session active");
        putLE32(a.data + LDAP_BIND_RESULT, result);
        return 0;
    }
    const uint8_t* password = f + LDAP_BIND_PASSWORD;
    const size_t passwordLen = fieldLength(password, CFG_NAME_LEN);
    if (u->fullName[0] != 0 && passwordLen > 0) {
        bool offline = true;
        if (ldapStart() == 0) {
            char name[LDAP_TEXT_MAX + 1];
            char secret[LDAP_TEXT_MAX + 1];
            ldapFieldToUtf8(name, sizeof(name), u->fullName, sizeof(u->fullName));
            ldapFieldToUtf8(secret, sizeof(secret), password, CFG_NAME_LEN);
            logPrint(2, "ldapBinGetBind(): bind request %s", name);
            berval cred{strlen(secret), secret};
            int rc = ldap_sasl_bind_s(ldapSession, name, LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
            memset(secret, 0, sizeof(secret));
            if (rc == LDAP_SUCCESS) {
                result = 2;
                offline = false;
            } else {
                logPrint(4, "ldapBinGetBind(): %s", ldap_err2string(rc));
                // ldap_initialize does not connect: an unreachable server
                // shows only here, and the check falls back as it does when
                // no session could be made.
                offline = ldapNoServer(rc);
            }
        }
        ldapEnd();
        if (offline) {
            const size_t storedLen = fieldLength(u->password, sizeof(u->password));
            if (storedLen == passwordLen && memcmp(u->password, password, passwordLen) == 0) result = 1;
        }
    }
    putLE32(a.data + LDAP_BIND_RESULT, result);
    return 0;
}

// ---------------------------------------------------------------------------
// The task.
// ---------------------------------------------------------------------------
void* taskLDAP(void*) {
    TaskEntry& t = taskData[TASK_LDAP];
    logPrint(2, "taskLDAP: starting");
    t.state = TASK_STARTING;
    if (ldapInit() == 0) {
        binEnableRequest(ldapBinList, '{', 'N');
        binEnableRequest(ldapBinList, '{', 'O');
        logPrint(2, "taskLDAP: ready");
        t.ready = -1;
        while (mainRunning()) {
            // Reads the token, checks it against the buffer posted with it
            // ("ERROR" otherwise), runs the buffer and writes the token back.
            if (pipeServeWait(&pdSwitchLdapRequest, LDAP_WAIT_MS, ldapServe, nullptr, TASK_LDAP) < 0)
                sleepMS(LDAP_WAIT_MS / 10);
        }
        binDisableRequest(ldapBinList, '{', 'N');
        binDisableRequest(ldapBinList, '{', 'O');
        ldapEnd();
    }
    logPrint(3, "taskLDAP: stopped");
    t.ready = 0;
    t.state = TASK_STOPPED;
    return nullptr;
}
