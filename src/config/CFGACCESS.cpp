// CFG access: the access lists of consoles and users and the lock decisions
// built from them under the system options, the take-over and release rules
// between consoles, the favourite tests, the login tests of an OSD session
// and the directory names of directory users and groups.
#include <cstring>
#include <strings.h>

#include "CFG.h"
#include "CFGFKEY.h"
#include "CFGINDEX.h"
#include "LOG.h"

CfgSessionUserHook cfgSessionUser = nullptr;

namespace {

inline bool used(uint32_t flags) { return (flags & CFG_FLAG_USED) != 0; }

// An index word read from a record as an int; values no table holds become
// -1, so the range checks refuse them.
inline int recordIndex(uint32_t v) { return v <= 0xFFFF ? static_cast<int>(v) : -1; }

// Bit of CPU cpu (1..512) in a 16-word list.
int listBit(const le32* words, int cpu) {
    const uint32_t i = static_cast<uint32_t>(cpu - 1);
    return (uint32_t(words[i / 32]) >> (i % 32)) & 1u;
}

int setListBit(le32* words, int cpu, int on) {
    const uint32_t i = static_cast<uint32_t>(cpu - 1);
    const uint32_t bit = 1u << (i % 32);
    if (on) words[i / 32] |= bit;
    else words[i / 32] &= ~bit;
    return on ? 1 : 0;
}

uint32_t rightsOf(const CfgRecord* r, int user) { return userOk(user) ? uint32_t(r->user[user - 1].rights) : 0; }
int groupOf(const CfgRecord* r, int user) { return userOk(user) ? recordIndex(r->user[user - 1].groupUser) : 0; }

// The console whose lists govern: a real console assigned to a virtual one
// (vCon) uses the virtual console's lists.
int governingCon(const CfgRecord* r, int con) {
    const CfgConRecord& c = r->con[con - 1];
    if (!(c.flags & CFG_CON_VIRTUAL) && c.vCon != 0) return recordIndex(c.vCon);
    return con;
}

// The user's own lists decide when user lists are in force, the console
// allows them, or the user passes every list.
bool userDecides(const CfgRecord* r, int con, int user) {
    return (r->sys.options & CFG_OPT_USER_LOCKS) || cfgGetAllowLogin4Con(r, con) || (rightsOf(r, user) & CFG_RIGHT_BYPASS);
}

// The lock of one CPU for one user (0 none) without any fallback: the
// user's lists when they decide, with the console's lists under OR or AND;
// else the console's list.
int fullBase(const CfgRecord* r, int cpu, int con, int user) {
    if (!cpuOk(cpu)) return 1;
    const uint32_t opt = r->sys.options;
    if (user != 0 && userDecides(r, con, user)) {
        int lock = (cfgGetVLock4User(r, cpu, user) | cfgGetCLock4User(r, cpu, user)) ? 1 : 0;
        if (con != 0 && !(rightsOf(r, user) & CFG_RIGHT_BYPASS) && (opt & (CFG_OPT_LOCK_OR | CFG_OPT_LOCK_AND))) {
            const int conLock = (cfgGetVLock4VCon(r, cpu, con) | cfgGetCLock4VCon(r, cpu, con)) ? 1 : 0;
            if (opt & CFG_OPT_LOCK_AND) lock |= conLock;
            else if (lock) lock = conLock;
        }
        return lock;
    }
    if (!conOk(con)) return 1;
    if (!(opt & CFG_OPT_CON_LOCKS)) return 0;
    return (cfgGetVLock4Con(r, cpu, con) | cfgGetCLock4Con(r, cpu, con)) ? 1 : 0;
}

// A locked user falls back to its group user where its own lists decided.
bool fullUserFallback(const CfgRecord* r, int con, int user) { return user != 0 && userDecides(r, con, user); }

int videoBase(const CfgRecord* r, int cpu, int con, int user) {
    if (!cpuOk(cpu)) return 1;
    const uint32_t opt = r->sys.options;
    if (con == 0 && user != 0) return cfgGetVLock4User(r, cpu, user) ? 1 : 0;
    if (user != 0 && userDecides(r, con, user)) {
        int lock = cfgGetVLock4User(r, cpu, user) ? 1 : 0;
        if (!(rightsOf(r, user) & CFG_RIGHT_BYPASS) && (opt & (CFG_OPT_LOCK_OR | CFG_OPT_LOCK_AND))) {
            const int conLock = cfgGetVLock4VCon(r, cpu, con) ? 1 : 0;
            if (opt & CFG_OPT_LOCK_AND) lock |= conLock;
            else if (lock) lock = conLock;
        }
        return lock;
    }
    if (!conOk(con)) return 1;
    if (!(opt & CFG_OPT_CON_LOCKS)) return 0;
    return cfgGetVLock4Con(r, cpu, con) ? 1 : 0;
}

bool videoUserFallback(const CfgRecord* r, int con, int user) {
    return user != 0 && (con == 0 || userDecides(r, con, user));
}

// A locked CPU falls back to its group CPU and then to its remote CPU; a
// locked user to its group user. Every fallback is asked the same question,
// so the decision is: locked unless some CPU reachable through group and
// remote CPUs is open to some user of the group chain. The two are walked
// once each, every record at most once, so rings of references in a
// damaged record end, locked unless an open pair was found.
int lockDecision(const CfgRecord* r, int cpu, int con, int user, int (*base)(const CfgRecord*, int, int, int),
                 bool (*userFallback)(const CfgRecord*, int, int)) {
    int users[CFG_USER_MAX + 1];
    int userCount = 0;
    uint32_t userSeen[(CFG_USER_MAX + 32) / 32] = {};
    for (int u = user;;) {
        users[userCount++] = u;
        if (!userOk(u) || !userFallback(r, con, u)) break;
        userSeen[(u - 1) / 32] |= 1u << ((u - 1) % 32);
        const int g = groupOf(r, u);
        if (g == 0) break;
        if (userOk(g) && (userSeen[(g - 1) / 32] & (1u << ((g - 1) % 32)))) break;
        u = g;
    }

    int cpus[CFG_CPU_MAX];
    int cpuCount = 0;
    uint32_t cpuSeen[CFG_CPU_MAX / 32] = {};
    auto reach = [&](int c) {
        if (!cpuOk(c) || (cpuSeen[(c - 1) / 32] & (1u << ((c - 1) % 32)))) return;
        cpuSeen[(c - 1) / 32] |= 1u << ((c - 1) % 32);
        cpus[cpuCount++] = c;
    };
    reach(cpu);
    for (int i = 0; i < cpuCount; ++i) {
        const int c = cpus[i];
        for (int k = 0; k < userCount; ++k)
            if (base(r, c, con, users[k]) == 0) return 0;
        reach(recordIndex(r->cpu[c - 1].groupCpu));
        reach(recordIndex(r->cpu[c - 1].remoteCpu));
    }
    return 1;
}

// Effective priority of a console: that of the user logged in at it, else
// its own.
uint32_t priorityOf(const CfgRecord* r, int con) {
    const CfgConRecord& c = r->con[con - 1];
    const int user = recordIndex(c.user);
    return userOk(user) ? uint32_t(r->user[user - 1].priority) : uint32_t(c.priority);
}

bool sameUser(const CfgRecord* r, int a, int b) {
    const uint32_t ua = r->con[a - 1].user;
    return ua != 0 && ua == r->con[b - 1].user;
}

// The CPU whose holder counts: a CPU on a switch port or a remote session
// is held through the CPU behind it.
int cpuLookedAt(const CfgRecord* r, int cpu) {
    if (cfgCpuIsSwitchPort(r, cpu) || cfgCpuIsRemoteCfg(r, cpu)) return recordIndex(r->cpu[cpu - 1].remoteCpu);
    return cpu;
}

// Console holding the CPU with full access, 0 none.
int holderOf(const CfgRecord* r, int cpu) {
    if (!cpuOk(cpu)) return 0;
    const int h = recordIndex(r->cpu[cpu - 1].ownerCon);
    return conOk(h) ? h : 0;
}

bool showsCpu(const CfgRecord* r, int con, int cpu) {
    const CfgConRecord& c = r->con[con - 1];
    return c.cpu == static_cast<uint32_t>(cpu) || c.cpu2 == static_cast<uint32_t>(cpu);
}

// Viewed by a console while the live record does not allow video sharing.
bool viewedWithoutSharing(const CfgRecord* r, int cpu) {
    return cfgCpuVideoCount(r, cpu) != 0 && !(cfgData.sys.options & CFG_OPT_VIDEO_SHARING);
}

int sessionUser(const ScrDisplay* session) { return session && cfgSessionUser ? cfgSessionUser(session) : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Access-list bits.
// ---------------------------------------------------------------------------
int cfgGetCLock4Con(const CfgRecord* r, int cpu, int con) {
    return cpuOk(cpu) && conOk(con) ? listBit(r->con[con - 1].cLock, cpu) : 1;
}

int cfgGetVLock4Con(const CfgRecord* r, int cpu, int con) {
    return cpuOk(cpu) && conOk(con) ? listBit(r->con[con - 1].vLock, cpu) : 1;
}

int cfgGetCLock4VCon(const CfgRecord* r, int cpu, int con) {
    return conOk(con) ? cfgGetCLock4Con(r, cpu, governingCon(r, con)) : 1;
}

int cfgGetVLock4VCon(const CfgRecord* r, int cpu, int con) {
    return conOk(con) ? cfgGetVLock4Con(r, cpu, governingCon(r, con)) : 1;
}

int cfgSetCLock4Con(CfgRecord* r, int cpu, int con, int on) {
    return cpuOk(cpu) && conOk(con) ? setListBit(r->con[con - 1].cLock, cpu, on) : 1;
}

int cfgSetVLock4Con(CfgRecord* r, int cpu, int con, int on) {
    return cpuOk(cpu) && conOk(con) ? setListBit(r->con[con - 1].vLock, cpu, on) : 1;
}

int cfgGetCLock4User(const CfgRecord* r, int cpu, int user) {
    if (!cpuOk(cpu) || !userOk(user)) return 1;
    if (rightsOf(r, user) & CFG_RIGHT_BYPASS) return 0;
    return listBit(r->user[user - 1].cLock, cpu);
}

int cfgGetVLock4User(const CfgRecord* r, int cpu, int user) {
    if (!cpuOk(cpu) || !userOk(user)) return 1;
    if (rightsOf(r, user) & CFG_RIGHT_BYPASS) return 0;
    return listBit(r->user[user - 1].vLock, cpu);
}

int cfgSetCLock4User(CfgRecord* r, int cpu, int user, int on) {
    return cpuOk(cpu) && userOk(user) ? setListBit(r->user[user - 1].cLock, cpu, on) : 1;
}

int cfgSetVLock4User(CfgRecord* r, int cpu, int user, int on) {
    return cpuOk(cpu) && userOk(user) ? setListBit(r->user[user - 1].vLock, cpu, on) : 1;
}

int cfgGetAllowLogin4Con(const CfgRecord* r, int con) {
    if (!conOk(con)) return 1;
    return (r->con[con - 1].flags & CFG_CON_USER_LOCKS) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Lock decisions.
// ---------------------------------------------------------------------------
int cfgGetFullAccessLock(const CfgRecord* r, int cpu, int con, int user) {
    return lockDecision(r, cpu, con, user, fullBase, fullUserFallback);
}

int cfgGetVideoOnlyLock(const CfgRecord* r, int cpu, int con, int user) {
    return lockDecision(r, cpu, con, user, videoBase, videoUserFallback);
}

// ---------------------------------------------------------------------------
// Take-over and release.
// ---------------------------------------------------------------------------
int cfgCpuCanVideoOnly(const CfgRecord* r, int con, int cpu) {
    if (!conOk(con) || !cpuOk(cpu)) return 0;
    const CfgCpuRecord& c = r->cpu[cpu - 1];
    if (c.flags & CFG_CPU_PRIVATE) return 0;
    const int holder = holderOf(r, cpuLookedAt(r, cpu));
    if (holder != 0) {
        if (holder == con || sameUser(r, con, holder)) return 1;
        const uint32_t pn = priorityOf(r, con), ph = priorityOf(r, holder);
        if (pn != ph) return pn > ph ? 1 : 0;
    } else if (showsCpu(r, con, cpu)) {
        return 1;
    }
    if (viewedWithoutSharing(r, cpu)) return 0;
    return c.ownerCon == 0 || (cfgData.sys.options & CFG_OPT_VIDEO_SHARING) ? 1 : 0;
}

int cfgCpuCanFullAccess(const CfgRecord* r, int con, int cpu, int privateRequest) {
    if (!conOk(con) || !cpuOk(cpu)) return 0;
    const CfgCpuRecord& c = r->cpu[cpu - 1];
    const int looked = cpuLookedAt(r, cpu);
    const int holder = holderOf(r, looked);
    if (c.flags & CFG_CPU_PRIVATE) {
        // Only a private request, and only by the holder or at a console
        // where the holder's user is logged in.
        if (!privateRequest || holder == 0) return 0;
        return holder == con || sameUser(r, con, holder) ? 1 : 0;
    }
    const bool exclusive = cpuOk(looked) && (r->cpu[looked - 1].flags & CFG_CPU_EXCLUSIVE);
    if (holder != 0) {
        if (holder == con) return 1;
        if (sameUser(r, con, holder)) return exclusive ? 0 : 1;
        const uint32_t pn = priorityOf(r, con), ph = priorityOf(r, holder);
        if (pn != ph) return pn > ph ? 1 : 0;
        if (exclusive) return 0;
        // Equal priorities go on to the sharing test: that the console shows
        // the computer already counts only while nobody holds it, as in
        // cfgCpuCanVideoOnly.
    } else if (showsCpu(r, con, cpu)) {
        return 1;
    }
    if (viewedWithoutSharing(r, cpu)) return 0;
    if (c.ownerCon == 0) return 1;
    return (cfgData.sys.options & (CFG_OPT_FORCE_CONNECT | CFG_OPT_FORCE_DISCONNECT)) ? 1 : 0;
}

int cfgCpuCanPrivate(const CfgRecord* r, int cpu) {
    if (!cpuOk(cpu)) return 0;
    const CfgCpuRecord& c = r->cpu[cpu - 1];
    return used(c.flags) && (c.flags & (CFG_CPU_ALLOW_PRIVATE | CFG_CPU_FORCE_PRIVATE)) ? 1 : 0;
}

int cfgConIsReleased(const CfgRecord* r, int con, int holder, int cpu) {
    if (!conOk(con)) return 0;
    auto answer = [&](int released) {
        logPrint(0, released ? "cfgConIsReleased(): CON=%i released" : "cfgConIsReleased(): CON=%i not released",
                 static_cast<int>(cfgIDFromCon(r, holder)));
        return released;
    };
    if (!conOk(holder) || cfgConWithUsbOnly(r, holder)) return answer(1);
    if (sameUser(r, con, holder)) return 1;
    const uint32_t pn = priorityOf(r, con), ph = priorityOf(r, holder);
    if (pn != ph) return pn > ph ? 1 : 0;
    if (cpu == 0) return 1;
    if (r->sys.releaseTime == 0) return answer(1);
    const CfgConRecord& h = r->con[holder - 1];
    if (!used(h.flags)) return answer(0);
    const uint32_t e = uint32_t(h.ext[0]) & 0xFFFF;
    if (h.extCount == 0 || !extOk(e) || !(r->ext[e - 1].flags & CFG_EXT_ONLINE)) return answer(1);
    // Every link of the holder's first extender that carries the CPU must
    // have been released on its port.
    auto released = [&](int link) {
        const int p = cfgGetConPort(r, &r->ext[e - 1], link);
        return p == 0 || (r->port[p - 1].flags & CFG_PORT_RELEASE);
    };
    bool all = true;
    if (h.cpu == static_cast<uint32_t>(cpu)) all = all && released(1);
    if (h.cpu2 == static_cast<uint32_t>(cpu)) all = all && released(2);
    return answer(all ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Favourites and login.
// ---------------------------------------------------------------------------
int cfgCpuIsConFavorite(const CfgRecord* r, int cpu, int con) {
    if (!cpuOk(cpu) || !conOk(con)) return 0;
    for (int slot = 0; slot < CFG_FAVOURITES; ++slot)
        if (cfgGetConFCpu(&r->con[con - 1], slot) == static_cast<uint32_t>(cpu)) return cpu;
    return 0;
}

int cfgCpuIsUserFavorite(const CfgRecord* r, int cpu, int user) {
    if (!cpuOk(cpu) || !userOk(user)) return 0;
    for (int slot = 0; slot < CFG_FAVOURITES; ++slot)
        if (cfgGetUserFCpu(&r->user[user - 1], slot) == static_cast<uint32_t>(cpu)) return cpu;
    return 0;
}

int cfgRequestLogin(const CfgRecord*, const ScrDisplay* session) {
    if (sessionUser(session) != 0) return 0;
    return (cfgData.sys.options & (CFG_OPT_FORCE_LOGIN | CFG_OPT_USER_LOCKS)) ? 1 : 0;
}

int cfgAllowLogin(const CfgRecord*, const ScrDisplay* session) { return sessionUser(session) == 0 ? 1 : 0; }

// ---------------------------------------------------------------------------
// Directory names.
// ---------------------------------------------------------------------------
namespace {

constexpr int FULL_NAME_LEN = 36;                // fullName field
constexpr int VALUE_MAX = 2 * FULL_NAME_LEN;      // every character escaped

bool dnSpecial(char ch) { return ch != 0 && strchr(",+\"\\<>;=", ch) != nullptr; }

// Writes name as the value of a directory-name attribute: a backslash before
// each of , + " \ < > ; = and before a leading '#' or space and a trailing
// space. Returns the length.
int dnEscape(char* out, const char* name) {
    const int n = static_cast<int>(strlen(name));
    int len = 0;
    for (int i = 0; i < n; ++i) {
        const char ch = name[i];
        if (dnSpecial(ch) || (i == 0 && (ch == '#' || ch == ' ')) || (i == n - 1 && ch == ' ')) out[len++] = '\\';
        out[len++] = ch;
    }
    out[len] = 0;
    return len;
}

bool isHex(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// A full name that already is a distinguished name, such as the base entry
// of a directory group: attribute=value pairs of the standard attribute
// types, separated by ',' or '+', whose values hold no unescaped special
// character. Such a name is used as it stands.
bool isDistinguishedName(const char* s) {
    static const char* const types[] = {"CN", "L", "ST", "O", "OU", "C", "STREET", "DC", "UID"};
    for (;;) {
        while (*s == ' ') ++s;
        const char* eq = strchr(s, '=');
        if (!eq) return false;
        const size_t typeLen = static_cast<size_t>(eq - s);
        bool known = false;
        for (const char* t : types) known = known || (strlen(t) == typeLen && strncasecmp(t, s, typeLen) == 0);
        if (!known) return false;
        s = eq + 1;
        if (*s == 0 || *s == ',' || *s == '+') return false;   // empty value
        while (*s && *s != ',' && *s != '+') {
            if (*s == '\\') {
                if (dnSpecial(s[1]) || s[1] == ' ' || s[1] == '#') s += 2;
                else if (isHex(s[1]) && isHex(s[2])) s += 3;
                else return false;
                continue;
            }
            if (dnSpecial(*s)) return false;
            ++s;
        }
        if (*s == 0) return true;
        ++s;
    }
}

void append(char* text, int& len, const char* part) {
    const int n = static_cast<int>(strlen(part));
    memcpy(text + len, part, static_cast<size_t>(n) + 1);
    len += n;
}

// Length of a caller's text, which is made to end within its size.
int textLength(char* text, int size) {
    const void* end = memchr(text, 0, static_cast<size_t>(size));
    if (end) return static_cast<int>(static_cast<const char*>(end) - text);
    text[size - 1] = 0;
    return size - 1;
}

}  // namespace

int cfgGetUserLDN(const CfgRecord* r, int user, char* text, int size) {
    if (!userOk(user) || !text || size <= 0) return 0;
    int len = textLength(text, size);
    // Each record of the group chain is taken once, so a ring of groups ends.
    uint32_t seen[CFG_USER_MAX / 32] = {};
    while (userOk(user) && !(seen[(user - 1) / 32] & (1u << ((user - 1) % 32)))) {
        seen[(user - 1) / 32] |= 1u << ((user - 1) % 32);
        const CfgUserRecord& u = r->user[user - 1];
        if (!(u.rights & CFG_RIGHT_LDAP)) break;
        char name[FULL_NAME_LEN + 1];
        char value[VALUE_MAX + 1];
        cfgTextGet(name, sizeof(name), u.fullName, sizeof(u.fullName));
        const bool dn = isDistinguishedName(name);
        const int valueLen = dn ? static_cast<int>(strlen(strcpy(value, name))) : dnEscape(value, name);
        if (valueLen > 0 && valueLen + len + 4 < size) {
            if (u.flags & CFG_USER_GROUP) {
                if (len) append(text, len, ",");
                if (!dn) append(text, len, "OU=");
                append(text, len, value);
            } else if (len == 0 && u.groupUser == 0) {
                append(text, len, value);
                return len;
            } else {
                if (len) append(text, len, ",");
                if (!dn) append(text, len, "CN=");
                append(text, len, value);
            }
        }
        user = recordIndex(u.groupUser);
    }
    return len;
}

int cfgGetUserADN(const CfgRecord* r, int user, char* text, int size) {
    if (!userOk(user) || !text || size <= 0) return 0;
    int len = textLength(text, size);
    const CfgUserRecord& u = r->user[user - 1];
    if (!(u.flags & CFG_USER_DIRECTORY)) return len;
    char name[FULL_NAME_LEN + 1];
    char value[VALUE_MAX + 1];
    cfgTextGet(name, sizeof(name), u.fullName, sizeof(u.fullName));
    const int valueLen = dnEscape(value, name);
    if (valueLen == 0 || valueLen + len + 4 >= size) return len;
    if (u.flags & CFG_USER_GROUP) {
        if (len) append(text, len, ",");
        append(text, len, "OU=");
    } else {
        len = 0;
        append(text, len, "CN=");
    }
    append(text, len, value);
    return len;
}
