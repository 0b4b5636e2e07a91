// CFG lookups: records by ID, index, port and GUID, the predicates and counts
// of CPUs, consoles and ports, the internal tests and the connection checks.
// Every value read from a record is range-checked before it indexes a table.
#include <cstring>

#include "CFG.h"
#include "CFGINDEX.h"
#include "LOG.h"
#include "MAIN.h"

namespace {

// These accessors subtract 1 without a check, so the caller must have proved i in range: an index
// of 0 would wrap to 4294967295.
inline const CfgCpuRecord& cpuAt(const CfgRecord* r, uint32_t i) { return r->cpu[i - 1]; }
inline const CfgConRecord& conAt(const CfgRecord* r, uint32_t i) { return r->con[i - 1]; }
inline const CfgExtRecord& extAt(const CfgRecord* r, uint32_t i) { return r->ext[i - 1]; }
inline const CfgPortRecord& portAt(const CfgRecord* r, uint32_t i) { return r->port[i - 1]; }

inline bool used(uint32_t flags) { return (flags & CFG_FLAG_USED) != 0; }
// A console's ext word packs two numbers: the low half is its own extender, the high half what
// that extender is paired with. 0x00070003 splits into 3 and 7. A CPU's ext word is used whole.
inline uint32_t low(uint32_t slot) { return slot & 0xFFFF; }
inline uint32_t high(uint32_t slot) { return slot >> 16; }

// A CPU chain (virtual -> real, switch port -> switch) is at most as long as
// the table; a longer one is a ring in a damaged record.
constexpr int CPU_CHAIN_MAX = CFG_CPU_MAX;

// Because the parameter is unsigned, an int index of -1 arrives as 4294967295 and fails the range
// check. Callers holding an int can therefore pass it unchecked.
bool cpuUsed(const CfgRecord* r, uint32_t cpu) { return cpuOk(cpu) && used(cpuAt(r, cpu).flags); }
bool conUsed(const CfgRecord* r, uint32_t con) { return conOk(con) && used(conAt(r, con).flags); }

// A switch or remote CPU with remoteCpu set: a switch port or a remote
// configuration, whose signal comes from remoteCpu.
bool hasParent(const CfgCpuRecord& c) {
    // remoteCpu counts as a parent only under one of the two kind bits. It is tested for non-zero,
    // not for range, so whoever follows it must still check it.
    return (c.flags & (CFG_CPU_SWITCH | CFG_CPU_REMOTE)) && c.remoteCpu != 0;
}

// A port is fed when it is 1..2032 and its input is non-zero.
bool portFed(const CfgRecord* r, uint32_t port) { return portOk(port) && portAt(r, port).input != 0; }

// The port's extender index when the port carries one, else 0.
uint32_t portExt(const CfgRecord* r, int port) {
    // A port's ext word counts only while CFG_PORT_EXTENDER is set. An index beyond the extender
    // table is turned into 0, so callers may index with any non-zero result.
    if (!portOk(port)) return 0;
    const CfgPortRecord& p = portAt(r, port);
    if (!(p.flags & CFG_PORT_EXTENDER)) return 0;
    uint32_t e = p.ext;
    return extOk(e) ? e : 0;
}

// ext must be a checked, non-zero index, since 0 would match a slot that holds 0.
bool listsCpuExt(const CfgCpuRecord& c, uint32_t ext) {
    for (int i = 0; i < 8; ++i)
        if (c.ext[i] == ext) return true;
    return false;
}

bool listsConExt(const CfgConRecord& c, uint32_t ext) {
    for (int i = 0; i < 8; ++i)
        if (low(c.ext[i]) == ext) return true;
    return false;
}

// Follows a virtual CPU to its real CPU, as far as the chain goes.
int resolveVirtual(const CfgRecord* r, int cpu) {
    // cfgCpuIsVirtual also tests range and use, so cpuAt is reached only with a valid index. The
    // step limit ends a ring. If CPU 5 is virtual with realCpu 9 and 9 is not virtual, the result
    // is 9; with realCpu 0 it is 0. The result is in range but may be a record not in use.
    for (int n = 0; n < CPU_CHAIN_MAX && cfgCpuIsVirtual(r, cpu); ++n) cpu = static_cast<int>(uint32_t(cpuAt(r, cpu).realCpu));
    return cpuOk(cpu) ? cpu : 0;
}

// The CPU record whose connection is checked for a CPU: its realCpu or
// remoteCpu when that one is real, the CPU itself when it is neither virtual
// nor a switch port nor a remote configuration; null otherwise.
const CfgCpuRecord* checkedCpu(const CfgRecord* r, uint32_t cpu) {
    // Only one step is followed, unlike resolveVirtual: a target that is itself virtual, a group
    // or a child record is refused by cfgCpuIsReal. The virtual bit is tested first, so realCpu
    // takes precedence over remoteCpu when both could apply.
    if (!cpuOk(cpu)) return nullptr;
    const CfgCpuRecord& c = cpuAt(r, cpu);
    uint32_t target = cpu;
    if (c.flags & CFG_CPU_VIRTUAL) {
        target = c.realCpu;
        if (!cfgCpuIsReal(r, static_cast<int>(target))) return nullptr;
    } else if (hasParent(c)) {
        target = c.remoteCpu;
        if (!cfgCpuIsReal(r, static_cast<int>(target))) return nullptr;
    }
    if (!cpuUsed(r, target)) return nullptr;
    return &cpuAt(r, target);
}

// Redundancy for the connection checks: the console's own redundancy, unless
// the matrix follows a master with echo only over the LAN.
bool checkRedundant(const CfgRecord* r, uint32_t con) {
    // All three options must be set together for redundancy to be ignored; with two of them the
    // console's own setting still decides.
    constexpr uint32_t follow = CFG_OPT_SYNCHRONIZE | CFG_OPT_ECHO_ONLY | CFG_OPT_LAN_ECHO;
    if ((r->sys.options & follow) == follow) return false;
    return conOk(con) && cfgConWithRedundancy(r, static_cast<int>(con));
}

// Both ends belong to the range: with ports 145 to 288, port 288 is inside and 289 is not.
bool inOwnRange(const CfgRecord* r, uint32_t port) {
    return port >= r->grid.own.firstPort && port <= r->grid.own.lastPort;
}

// Number of links of an extender whose port is available, and of those the
// ones that are fed.
void availableLinks(const CfgRecord* r, uint32_t ext, int* avail, int* fed) {
    *avail = 0;
    // fed may be null when the caller needs just the available links. Both counts are cleared
    // before the index test, so an extender out of range reports 0 links instead of leaving the
    // outputs unset.
    if (fed) *fed = 0;
    if (!extOk(ext)) return;
    const uint32_t ports[2] = {extAt(r, ext).port, extAt(r, ext).port2};
    for (uint32_t p : ports) {
        // Feeding is looked at only on available ports, which keeps fed at or below avail. The
        // online checks rely on this: avail greater than fed means a usable link carries no
        // signal.
        if (!cfgPortIsAvailable(r, static_cast<int>(p))) continue;
        ++*avail;
        if (fed && portFed(r, p)) ++*fed;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Extender and port basics.
// ---------------------------------------------------------------------------
int cfgExtIsOnline(CfgRecord* r, int ext) {
    // The record is not const because a positive answer is stored in its flags. The result is 0 or
    // 1, so callers can add the results up to count online extenders.
    if (!extOk(ext)) return 0;
    CfgExtRecord& e = r->ext[ext - 1];
    if (!used(e.flags)) return 0;
    // An extender without its online bit is accepted as soon as one of its ports is known, and the
    // bit is then set. From then on the bit alone is enough, even if both ports go back to 0; this
    // function does not clear it.
    if (!(e.flags & CFG_EXT_ONLINE) && e.port == 0 && e.port2 == 0) return 0;
    e.flags |= CFG_EXT_ONLINE;
    return 1;
}

int cfgExtIsFixPort(const CfgRecord* r, int ext) { return extOk(ext) && (extAt(r, ext).flags & CFG_EXT_FIXED) ? 1 : 0; }
int cfgExtIsUniPort(const CfgRecord* r, int ext) { return extOk(ext) && (extAt(r, ext).flags & CFG_EXT_UNI) ? 1 : 0; }

int cfgExtIsUsbPort(const CfgRecord* r, int ext) {
    // The USB type bit makes a USB port only on a fixed extender. cfgExtIsFixPort has also checked
    // the range, so extAt may follow it.
    return cfgExtIsFixPort(r, ext) && (extAt(r, ext).type & CFG_TYPE_USB) ? 1 : 0;
}

int cfgExtIsMatPort(const CfgRecord* r, int ext) {
    return cfgExtIsFixPort(r, ext) && (extAt(r, ext).type & 0x800080u) ? 1 : 0;
}

int cfgExtWithDvi(const CfgRecord* r, int ext) {
    if (!extOk(ext) || !used(extAt(r, ext).flags)) return 0;
    // One bit of either mask is enough; together they form 0x130013.
    return (extAt(r, ext).type & (0x120001u | 0x10012u)) ? 1 : 0;
}

int cfgExtWithLocalKVM(const CfgRecord* r, int ext) {
    if (!extOk(ext)) return 0;
    const CfgExtRecord& e = extAt(r, ext);
    // The mark sits on the port records, so both links are looked up. A link that has no port
    // holds 0, which fails portOk.
    uint32_t p1 = e.port, p2 = e.port2;
    if (portOk(p1) && (portAt(r, p1).flags & CFG_PORT_LOCAL_KVM)) return 1;
    if (portOk(p2) && (portAt(r, p2).flags & CFG_PORT_LOCAL_KVM)) return 1;
    return 0;
}

// The extender leads to its owner, and the owner's slot that lists the extender gives the paired
// number. If several slots list it, the last one wins. The high half is returned as stored, so the
// caller must check its range.
int cfgCpuFromConExt(const CfgRecord* r, int ext) {
    if (!extOk(ext)) return 0;
    uint32_t owner = extAt(r, ext).owner;
    if (!conOk(owner)) return 0;
    const CfgConRecord& c = conAt(r, owner);
    int linked = 0;
    for (int i = 0; i < 8; ++i)
        if (low(c.ext[i]) == static_cast<uint32_t>(ext)) linked = static_cast<int>(high(c.ext[i]));
    return linked;
}

// For a grid port, extType holds the port at the far end of the line, and the input of that far
// port is where the signal enters. If port 10 is a grid port with extType 200 and port 200 has
// input 205, the answer is 205 unless 205 is a grid port too; then the walk goes on from 205. A
// port that is no grid port is returned unchanged, with or without an extender.
int cfgGetExtPortFromGridPort(const CfgRecord* r, int port, int depth) {
    for (;; ++depth) {
        // Starting from depth 0 this allows 24 passes (0 to 23), so a ring of grid lines ends with
        // 0. A caller passing a higher depth shortens the walk.
        if (depth > 23 || !portOk(port)) return 0;
        const CfgPortRecord& p = portAt(r, port);
        if (!(p.flags & CFG_PORT_GRID)) return port;
        uint32_t far = p.extType;
        if (!portOk(far)) return 0;
        uint32_t in = portAt(r, far).input;
        if (in == 0) return 0;
        if (!portOk(in)) return 0;
        if (!(portAt(r, in).flags & CFG_PORT_GRID)) return static_cast<int>(in);
        port = static_cast<int>(in);
    }
}

int cfgGetConCpu(const CfgRecord* r, int con) {
    if (!conOk(con)) return 0;
    const CfgConRecord& c = conAt(r, con);
    // The second CPU is used only when the first is 0. The number is returned as stored, so
    // callers check its range before indexing with it.
    return static_cast<int>(c.cpu != 0 ? uint32_t(c.cpu) : uint32_t(c.cpu2));
}

// ---------------------------------------------------------------------------
// Lookups by ID, index and GUID.
// ---------------------------------------------------------------------------
int cfgCpuFromID(const CfgRecord* r, uint32_t id) {
    // An ID left in a record that is not in use is passed over. With duplicates the lowest index
    // wins.
    for (int i = 0; i < CFG_CPU_MAX; ++i)
        if (used(r->cpu[i].flags) && r->cpu[i].id == id) return i + 1;
    return 0;
}

int cfgConFromID(const CfgRecord* r, uint32_t id) {
    for (int i = 0; i < CFG_CON_MAX; ++i)
        if (used(r->con[i].flags) && r->con[i].id == id) return i + 1;
    return 0;
}

uint32_t cfgIDFromCpu(const CfgRecord* r, int cpu) { return cpuUsed(r, cpu) ? uint32_t(cpuAt(r, cpu).id) : 0; }
uint32_t cfgIDFromCon(const CfgRecord* r, int con) { return conUsed(r, con) ? uint32_t(conAt(r, con).id) : 0; }

// Unlike the CPU and console lookups, this one compares the ID whatever the record's flags say.
int cfgExtFromID(const CfgRecord* r, uint32_t id) {
    for (int i = 0; i < CFG_EXT_MAX; ++i)
        if (r->ext[i].id == id) return i + 1;
    return 0;
}

int cfgExtFromIDAndType(const CfgRecord* r, uint32_t id, uint32_t typeMask) {
    int e = cfgExtFromID(r, id);
    if (e == 0) return 0;
    // The test runs on the masked type, so typeMask has to contain the console or the CPU bit. A
    // mask with neither rejects every extender. The TYPE value in the log line is this mask, not
    // the type stored in the record.
    uint32_t t = extAt(r, e).type & typeMask;
    if (!(t & CFG_TYPE_CON) && !(t & CFG_TYPE_CPU)) {
        logPrint(4, "cfgExtFromIDAndType(): invalid extender EXT=%i TYPE=%08X", static_cast<int>(id), typeMask);
        return 0;
    }
    return e;
}

// Positive numbers address the record's table, negative ones the separate cfgNewExtender list: -1
// is its element 0 and -3 its element 2. Index 0 belongs to neither and yields null.
CfgExtRecord* cfgExtFromIndex(CfgRecord* r, int index) {
    if (extOk(index)) return &r->ext[index - 1];
    if (index >= -CFG_NEW_EXT_MAX && index <= -1) return &cfgNewExtender[-index - 1];
    return nullptr;
}

int cfgUserFromGUID(const CfgRecord* r, const uint8_t* guid) {
    if (!r || !guid) return 0;
    // A record without a directory GUID holds 16 zero bytes: the zero GUID
    // names nobody, not the first such record (the administrator).
    static const uint8_t none[sizeof(r->user[0].guid)] = {};
    if (memcmp(guid, none, sizeof(none)) == 0) return 0;
    for (int i = 0; i < CFG_USER_MAX; ++i)
        if (memcmp(r->user[i].guid, guid, sizeof(r->user[i].guid)) == 0) return i + 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Lookups by port.
// ---------------------------------------------------------------------------
int cfgCpuFromPort(const CfgRecord* r, int port) {
    // The extender's type decides which table its owner number refers to, so it is tested before
    // the owner is used. The link must also hold in the other direction: an owner that does not
    // list the extender in one of its slots is not reported.
    uint32_t e = portExt(r, port);
    if (!e || !(extAt(r, e).type & CFG_TYPE_CPU)) return 0;
    uint32_t owner = extAt(r, e).owner;
    if (!cpuOk(owner) || !listsCpuExt(cpuAt(r, owner), e)) return 0;
    return static_cast<int>(owner);
}

// The same two-way test as cfgCpuFromPort, against the low halves of the console's slots. A
// non-zero result also proves that the port and its extender index are in range, which several
// callers below depend on.
int cfgConFromPort(const CfgRecord* r, int port) {
    uint32_t e = portExt(r, port);
    if (!e || !(extAt(r, e).type & CFG_TYPE_CON)) return 0;
    uint32_t owner = extAt(r, e).owner;
    if (!conOk(owner) || !listsConExt(conAt(r, owner), e)) return 0;
    return static_cast<int>(owner);
}

// The result does not tell which table it belongs to: CPU 5 and console 5 both come back as 5. A
// caller that needs to know must ask for one kind itself.
int cfgCpuOrConFromPort(const CfgRecord* r, int port) {
    int cpu = cfgCpuFromPort(r, port);
    return cpu ? cpu : cfgConFromPort(r, port);
}

uint32_t cfgConIDFromPort(const CfgRecord* r, int port) {
    int con = cfgConFromPort(r, port);
    return con ? uint32_t(conAt(r, con).id) : 0;
}

// A real console assigned to a virtual one is reported as the virtual one. With vCon 0, or a vCon
// that is not a virtual console in use, the real console is returned. A port without a console
// gives 0, because cfgConIsReal refuses index 0.
int cfgVConFromPort(const CfgRecord* r, int port) {
    int con = cfgConFromPort(r, port);
    if (!cfgConIsReal(r, con)) return 0;
    int v = static_cast<int>(uint32_t(conAt(r, con).vCon));
    return cfgConIsVirtual(r, v) ? v : con;
}

int cfgCpuFromOsdPort(const CfgRecord* r, int port) {
    int con = cfgConFromPort(r, port);
    if (!con) return 0;
    const CfgConRecord& c = conAt(r, con);
    // The link mark of the port picks the connection: a second-link port shows cpu2, the others
    // cpu. There is no fallback from one to the other, unlike in cfgGetConCpu.
    return static_cast<int>((portAt(r, port).flags & CFG_PORT_LINK2) ? uint32_t(c.cpu2) : uint32_t(c.cpu));
}

int cfgPortWithCpuConnection(const CfgRecord* r, int port) { return cfgCpuFromOsdPort(r, port); }

int cfgPortWithExtender(const CfgRecord* r, int port) {
    if (!portOk(port)) return 0;
    // A grid port answers -1, which is also non-zero; callers that want an extender index must
    // test for a value above 0.
    if (portAt(r, port).flags & CFG_PORT_GRID) return -1;
    return static_cast<int>(portExt(r, port));
}

int cfgPortWithLocalCpu(const CfgRecord* r, int port) {
    uint32_t e = portExt(r, port);
    return e && (extAt(r, e).type & CFG_TYPE_LOCAL_CPU) ? static_cast<int>(e) : 0;
}

int cfgPortWithLocalKVM(const CfgRecord* r, int port) {
    return portOk(port) && (portAt(r, port).flags & CFG_PORT_LOCAL_KVM) ? 1 : 0;
}

// link 0 asks for the first port of the extender, any other value for the second.
int cfgPortFromExtenderID(const CfgRecord* r, uint32_t extId, int link) {
    int e = cfgExtFromID(r, extId);
    if (!e) return 0;
    uint32_t own = link ? uint32_t(extAt(r, e).port2) : uint32_t(extAt(r, e).port);
    // The extender's own port entry is accepted only if that port points back to the extender.
    // Otherwise the entry may be outdated or empty, and the whole port table is searched for a
    // port that carries the extender on the wanted link.
    if (portOk(own) && portAt(r, own).ext == static_cast<uint32_t>(e)) return static_cast<int>(own);
    const uint32_t want = link ? CFG_PORT_LINK2 : 0;
    for (int p = 1; p <= CFG_PORT_MAX; ++p) {
        const CfgPortRecord& q = portAt(r, p);
        if ((q.flags & CFG_PORT_EXTENDER) && q.ext == static_cast<uint32_t>(e) && (q.flags & CFG_PORT_LINK2) == want)
            return p;
    }
    return 0;
}

// The extender port whose signal the port outputs. A signal may cross grid
// lines; the walk follows at most 24 of them, so a ring of lines ends it.
int cfgPortOutput(const CfgRecord* r, int port) {
    // Suppose port 10 has input 20, port 20 is a grid port with extType 300, and port 300 has
    // input 310. One line is crossed, and the answer is 310 if that port carries an extender, else
    // 0.
    constexpr int maxLines = 24;
    for (int lines = 0;; ++lines) {
        if (!portOk(port)) return 0;
        uint32_t q = portAt(r, port).input;
        if (!portOk(q)) return 0;
        const CfgPortRecord& src = portAt(r, q);
        // A grid port whose far end is out of range cannot be followed; it falls through to the
        // extender test below like an ordinary source.
        if ((src.flags & CFG_PORT_GRID) && portOk(uint32_t(src.extType))) {
            // The limit is tested just before another line is crossed, so 24 crossings succeed and
            // a 25th yields 0.
            if (lines == maxLines) return 0;
            port = static_cast<int>(uint32_t(src.extType));
            continue;
        }
        return (src.flags & CFG_PORT_EXTENDER) ? static_cast<int>(q) : 0;
    }
}

// Answers whether the console port is really fed by the extender its slot is paired with. The
// source is the port's input, traced back over grid lines if necessary, and is then compared with
// the paired extender.
int cfgPortWithExtConnection(const CfgRecord* r, int port) {
    int con = cfgConFromPort(r, port);
    if (!con) return 0;
    int q = static_cast<int>(uint32_t(portAt(r, port).input));
    if (!portOk(q)) return 0;
    if (portAt(r, q).flags & CFG_PORT_GRID) {
        q = cfgGetExtPortFromGridPort(r, q, 0);
        if (!portOk(q)) return 0;
    }
    uint32_t e = portAt(r, port).ext;
    if (!extOk(e)) return 0;
    const CfgConRecord& c = conAt(r, con);
    for (int i = 0; i < 8; ++i) {
        // The first slot that lists the port's extender decides; later slots are not tried. A high
        // half that is no extender index means there is no pairing to confirm, hence 0.
        if (low(c.ext[i]) != e) continue;
        uint32_t l = high(c.ext[i]);
        if (!extOk(l)) return 0;
        // The feed belongs to the pair when it comes from the computer that
        // owns the paired extender, or from a port of that extender itself
        // (an extender without an owner). A port without an owned computer
        // is no match for a paired extender without an owner.
        const CfgExtRecord& x = extAt(r, l);
        const int cpu = cfgCpuFromPort(r, q);
        if (cpu != 0 && static_cast<uint32_t>(cpu) == uint32_t(x.owner)) return 1;
        const uint32_t feed = static_cast<uint32_t>(q);
        if (feed == uint32_t(x.port) || feed == uint32_t(x.port2)) return 1;
        // As a last resort the source port itself may name the paired extender, even though
        // neither of the extender's two port entries names that port.
        return portExt(r, q) == l ? 1 : 0;
    }
    return 0;
}

// This needs a local KVM port, the system option and a console that has not opted out. It does not
// look for an extender with two links, as cfgConWithRedundancy does.
int cfgPortWithRedundancy(const CfgRecord* r, int port) {
    if (!cfgPortWithLocalKVM(r, port)) return 0;
    int con = cfgConFromPort(r, port);
    if (!con || !(r->sys.options & CFG_OPT_REDUNDANCY)) return 0;
    return (conAt(r, con).flags & CFG_CON_NO_REDUNDANCY) ? 0 : 1;
}

// Counts the other consoles that use the same source, so 0 means this console has it alone. The
// number paired with the port's extender comes first; only if it is 0 is the console's CPU taken.
int cfgPortSharing(const CfgRecord* r, int port) {
    int con = cfgConFromPort(r, port);
    if (!con) return 0;
    uint32_t v = static_cast<uint32_t>(cfgCpuFromConExt(r, static_cast<int>(uint32_t(portAt(r, port).ext))));
    if (v == 0) v = static_cast<uint32_t>(cfgGetConCpu(r, con));
    // Beyond protecting the range, this keeps v non-zero. Otherwise all consoles without a CPU and
    // all slots without a pairing would match.
    if (!cpuOk(v)) return 0;
    int count = 0;
    for (int k = 1; k <= CFG_CON_MAX; ++k) {
        if (k == con || !cfgConIsAvailable(r, k)) continue;
        const CfgConRecord& c = conAt(r, k);
        bool shares = static_cast<uint32_t>(cfgGetConCpu(r, k)) == v;
        // The loop stops at the first match, so a console is counted once however many of its
        // slots hold v.
        for (int i = 0; i < 8 && !shares; ++i) shares = high(c.ext[i]) == v;
        if (shares) ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Port predicates.
// ---------------------------------------------------------------------------
int cfgPortIsAvailable(const CfgRecord* r, int port) {
    return portOk(port) && (portAt(r, port).flags & CFG_PORT_AVAILABLE) ? 1 : 0;
}

// The port's ext word is used here without asking for CFG_PORT_EXTENDER, as in the next two
// predicates. cfgPortIsMatPort goes through portExt and does require that mark.
int cfgPortIsFixPort(const CfgRecord* r, int port) {
    return portOk(port) ? cfgExtIsFixPort(r, static_cast<int>(uint32_t(portAt(r, port).ext))) : 0;
}

int cfgPortIsUniPort(const CfgRecord* r, int port) {
    return portOk(port) ? cfgExtIsUniPort(r, static_cast<int>(uint32_t(portAt(r, port).ext))) : 0;
}

int cfgPortIsUsbPort(const CfgRecord* r, int port) {
    return portOk(port) ? cfgExtIsUsbPort(r, static_cast<int>(uint32_t(portAt(r, port).ext))) : 0;
}

int cfgPortIsMatPort(const CfgRecord* r, int port) {
    uint32_t e = portExt(r, port);
    return e ? cfgExtIsMatPort(r, static_cast<int>(e)) : 0;
}

int cfgPortIsPrimPort(const CfgRecord* r, int port) {
    if (!portOk(port)) return 0;
    uint32_t e = portAt(r, port).ext;
    // The primary port is the one the extender names as its first link; the port named in port2
    // gives 0.
    return extOk(e) && extAt(r, e).port == static_cast<uint32_t>(port) ? 1 : 0;
}

int cfgConIsFirstPort(const CfgRecord* r, int port) {
    uint32_t e = portExt(r, port);
    if (!e) return 0;
    int con = cfgConFromPort(r, port);
    // The question is whether the port's extender sits in slot 0 of its console. Either link of
    // that extender can therefore answer 1.
    return con && low(conAt(r, con).ext[0]) == e ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Resolution of CPUs.
// ---------------------------------------------------------------------------
int cfgCpuFromCpu(const CfgRecord* r, int cpu) {
    if (!cpuUsed(r, cpu)) return 0;
    const CfgCpuRecord& c = cpuAt(r, cpu);
    uint32_t target = cpu;
    if (c.flags & CFG_CPU_VIRTUAL) target = c.realCpu;
    else if (hasParent(c)) target = c.remoteCpu;
    return cpuOk(target) ? static_cast<int>(target) : 0;
}

// Yields the n-th member of a group, switch or remote CPU, counting from 1, or 0 when there is
// none. Callers can walk the members by raising n until 0 comes back. A CPU of no such kind is its
// own single member.
int cfgCpuFromGroup(const CfgRecord* r, int cpu, int n, int mode) {
    if (!cpuUsed(r, cpu)) return 0;
    const CfgCpuRecord& c = cpuAt(r, cpu);
    const uint32_t kinds = CFG_CPU_GROUP | CFG_CPU_SWITCH | CFG_CPU_REMOTE;
    if (!(c.flags & kinds)) return n == 1 ? cpu : 0;

    if (c.flags & CFG_CPU_GROUP) {
        int counted = 0;
        for (int i = 1; i <= CFG_CPU_MAX; ++i) {
            const CfgCpuRecord& m = cpuAt(r, i);
            if (m.groupCpu != static_cast<uint32_t>(cpu)) continue;
            // The first n - 1 members are skipped without a test of mode; from the n-th on, the
            // first that fits is returned. With members 4, 7 and 9 and n = 2, a 7 that does not
            // fit gives 9, and n = 3 gives 9 again.
            if (++counted < n) continue;
            bool fits;
            // Mode 0 wants an internal member without a console, 2 any internal one, 3 accepts
            // every member, and other values want a member without a console wherever it is.
            switch (mode) {
            case 0:  fits = cfgCpuIsInternal(r, i) && m.ownerCon == 0; break;
            case 2:  fits = cfgCpuIsInternal(r, i) != 0; break;
            case 3:  fits = true; break;
            default: fits = m.ownerCon == 0; break;
            }
            if (fits) return i;
        }
        return 0;
    }

    // A record with a parent is itself a switch port or remote configuration, so it has no members
    // to search and stands for itself.
    if (c.remoteCpu != 0) return n == 1 ? cpu : 0;
    // With switchPort set, a remote CPU stands for itself, while a switch without the remote bit
    // yields 0.
    if (c.switchPort != 0) return n == 1 && (c.flags & CFG_CPU_REMOTE) ? cpu : 0;
    int counted = 0;
    for (int i = 1; i <= CFG_CPU_MAX; ++i) {
        const CfgCpuRecord& m = cpuAt(r, i);
        if (m.remoteCpu != static_cast<uint32_t>(cpu)) continue;
        if (++counted < n) continue;
        // Here just mode 0 requires a member without a console; the other modes, including 1, take
        // the first from the n-th on.
        if (mode != 0 || m.ownerCon == 0) return i;
    }
    return 0;
}

int cfgIsCpuFromCon(const CfgRecord* r, int con0, int cpu) {
    // con0 counts from 0, unlike the console numbers elsewhere in these lookups: 0 is console 1.
    // cpu still counts from 1.
    if (con0 < 0 || con0 >= CFG_CON_MAX || !cpuOk(cpu)) return 0;
    const CfgConRecord& c = r->con[con0];
    const uint32_t want = static_cast<uint32_t>(cpu);
    if (c.cpu == want || c.cpu2 == want) return 1;
    const uint32_t shown[2] = {c.cpu, c.cpu2};
    // A console showing a switch port or remote configuration also counts as using its parent, so
    // asking for the switch itself gives 1.
    for (uint32_t s : shown)
        if (cpuOk(s) && (cpuAt(r, s).flags & (CFG_CPU_SWITCH | CFG_CPU_REMOTE)) && cpuAt(r, s).remoteCpu == want)
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// CPU predicates and counts.
// ---------------------------------------------------------------------------
int cfgCpuIsReal(const CfgRecord* r, int cpu) {
    if (!cpuUsed(r, cpu)) return 0;
    const CfgCpuRecord& c = cpuAt(r, cpu);
    // A switch or remote CPU without a parent still counts as real; what rules a record out is
    // being virtual, a group or a child of another CPU.
    return !(c.flags & (CFG_CPU_VIRTUAL | CFG_CPU_GROUP)) && !hasParent(c) ? 1 : 0;
}

int cfgCpuIsVirtual(const CfgRecord* r, int cpu) { return cpuUsed(r, cpu) && (cpuAt(r, cpu).flags & CFG_CPU_VIRTUAL) ? 1 : 0; }
int cfgCpuIsGroup(const CfgRecord* r, int cpu) { return cpuUsed(r, cpu) && (cpuAt(r, cpu).flags & CFG_CPU_GROUP) ? 1 : 0; }
int cfgCpuIsSwitch(const CfgRecord* r, int cpu) { return cpuUsed(r, cpu) && (cpuAt(r, cpu).flags & CFG_CPU_SWITCH) ? 1 : 0; }
int cfgCpuIsRemote(const CfgRecord* r, int cpu) { return cpuUsed(r, cpu) && (cpuAt(r, cpu).flags & CFG_CPU_REMOTE) ? 1 : 0; }

// Stricter than hasParent: the parent must be a valid index, not merely non-zero. The kind test
// comes first because it also proves cpu in range before cpuAt reads the record.
int cfgCpuIsSwitchPort(const CfgRecord* r, int cpu) {
    return cfgCpuIsSwitch(r, cpu) && cpuOk(uint32_t(cpuAt(r, cpu).remoteCpu)) ? 1 : 0;
}

int cfgCpuIsRemoteCfg(const CfgRecord* r, int cpu) {
    return cfgCpuIsRemote(r, cpu) && cpuOk(uint32_t(cpuAt(r, cpu).remoteCpu)) ? 1 : 0;
}

int cfgCpuAllowPrivate(const CfgRecord* r, int cpu) {
    return cpuUsed(r, cpu) && (cpuAt(r, cpu).flags & CFG_CPU_ALLOW_PRIVATE) ? 1 : 0;
}

int cfgCpuForcePrivate(const CfgRecord* r, int cpu) {
    return cpuUsed(r, cpu) && (cpuAt(r, cpu).flags & CFG_CPU_FORCE_PRIVATE) ? 1 : 0;
}

int cfgCpuIsAvailable(const CfgRecord* r, int cpu) {
    // Only parents are followed here. A virtual CPU counts as available without a look at its
    // realCpu, and a group needs no extenders of its own. A ring of parents uses up the limit and
    // yields 0.
    for (int n = 0; n < CPU_CHAIN_MAX; ++n) {
        if (!cpuUsed(r, cpu)) return 0;
        const CfgCpuRecord& c = cpuAt(r, cpu);
        if (hasParent(c)) {
            cpu = static_cast<int>(uint32_t(c.remoteCpu));
            continue;
        }
        if (c.flags & CFG_CPU_VIRTUAL) return 1;
        if (c.extCount != 0) return 1;
        return (c.flags & CFG_CPU_GROUP) ? 1 : 0;
    }
    return 0;
}

namespace {

// Goes down to the CPU that has the extenders, then sets or clears the online bit of every record
// on the way back, so a whole chain is refreshed by one call. The result is the number of online
// extenders.
int cpuOnline(CfgRecord* r, int cpu, int depth) {
    // In a ring the depth limit returns 0, which travels back up and clears the online bits on the
    // way.
    if (depth >= CPU_CHAIN_MAX || !cpuUsed(r, cpu)) return 0;
    CfgCpuRecord& c = r->cpu[cpu - 1];
    int n = 0;
    if (hasParent(c)) {
        n = cpuOnline(r, static_cast<int>(uint32_t(c.remoteCpu)), depth + 1);
    } else if (c.flags & CFG_CPU_VIRTUAL) {
        n = cpuOnline(r, static_cast<int>(uint32_t(c.realCpu)), depth + 1);
    } else {
        for (int i = 0; i < 8; ++i) n += cfgExtIsOnline(r, static_cast<int>(uint32_t(c.ext[i])));
        // A group gets one extra count, so a group in use that is reached here is online even
        // without extenders.
        if (c.flags & CFG_CPU_GROUP) ++n;
    }
    if (n) c.flags |= CFG_CPU_ONLINE;
    else c.flags &= ~CFG_CPU_ONLINE;
    return n;
}

}  // namespace

// This changes the record as well as answering: CPU and extender online bits are updated. The
// answer is a count and can exceed 1.
int cfgCpuIsOnline(CfgRecord* r, int cpu) { return cpuOnline(r, cpu, 0); }

int cfgCpuVirtualCount(const CfgRecord* r, int cpu) {
    if (!cpuOk(cpu)) return 0;
    int n = 0;
    for (int i = 1; i <= CFG_CPU_MAX; ++i)
        if (cfgCpuIsVirtual(r, i) && cpuAt(r, i).realCpu == static_cast<uint32_t>(cpu)) ++n;
    return n;
}

int cfgCpuIDValid(const CfgRecord* r, int cpu, uint32_t id) {
    if (!cpuOk(cpu)) return 1;
    // The CPU's own record is left out, so keeping its present ID is valid. Free records do not
    // block an ID.
    for (int i = 1; i <= CFG_CPU_MAX; ++i)
        if (i != cpu && used(cpuAt(r, i).flags) && cpuAt(r, i).id == id) return 0;
    return 1;
}

int cfgCpuVideoCount(const CfgRecord* r, int cpu) {
    if (!cpuUsed(r, cpu)) return 0;
    const uint32_t want = static_cast<uint32_t>(cpu);
    int n = 0;
    for (int k = 1; k <= CFG_CON_MAX; ++k) {
        if (!cfgConIsReal(r, k)) continue;
        const CfgConRecord& c = conAt(r, k);
        // A direct match counts the console once, even if both its connections show this CPU.
        // Through children each connection counts: a console showing two ports of switch 9 adds 2
        // to switch 9.
        if (c.cpu == want || c.cpu2 == want) {
            ++n;
            continue;
        }
        const uint32_t shown[2] = {c.cpu, c.cpu2};
        for (uint32_t s : shown)
            if (cpuOk(s) && (cpuAt(r, s).flags & (CFG_CPU_SWITCH | CFG_CPU_REMOTE)) && cpuAt(r, s).remoteCpu == want) ++n;
    }
    return n;
}

int cfgCpuDviCount(const CfgRecord* r, int cpu) {
    if (!cpuOk(cpu)) return 0;
    // A virtual CPU is judged by the extenders of its real CPU. The result must be tested again,
    // since a realCpu out of range resolves to 0.
    cpu = resolveVirtual(r, cpu);
    if (!cpu) return 0;
    int n = 0;
    for (int i = 0; i < 8; ++i) n += cfgExtWithDvi(r, static_cast<int>(uint32_t(cpuAt(r, cpu).ext[i])));
    return n;
}

int cfgCpuWithUsb(const CfgRecord* r, int cpu) {
    if (!cpuOk(cpu)) return 0;
    cpu = resolveVirtual(r, cpu);
    if (!cpu) return 0;
    for (int i = 0; i < 8; ++i) {
        uint32_t e = cpuAt(r, cpu).ext[i];
        if (extOk(e) && (extAt(r, e).type & CFG_TYPE_USB)) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Console predicates and counts.
// ---------------------------------------------------------------------------
int cfgConIsReal(const CfgRecord* r, int con) { return conUsed(r, con) && !(conAt(r, con).flags & CFG_CON_VIRTUAL) ? 1 : 0; }
int cfgConIsVirtual(const CfgRecord* r, int con) { return conUsed(r, con) && (conAt(r, con).flags & CFG_CON_VIRTUAL) ? 1 : 0; }
// Virtual consoles are excluded through cfgConIsReal, so the consoles counted by cfgPortSharing
// are real ones with extenders.
int cfgConIsAvailable(const CfgRecord* r, int con) { return cfgConIsReal(r, con) && conAt(r, con).extCount != 0 ? 1 : 0; }

// Like the CPU counterpart this writes to the record: the online bit follows the count just made.
// Only the console's own extenders are asked, not the ones they are paired with.
int cfgConIsOnline(CfgRecord* r, int con) {
    if (!conUsed(r, con)) return 0;
    CfgConRecord& c = r->con[con - 1];
    int n = 0;
    for (int i = 0; i < 8; ++i) n += cfgExtIsOnline(r, static_cast<int>(low(c.ext[i])));
    if (n) c.flags |= CFG_CON_ONLINE;
    else c.flags &= ~CFG_CON_ONLINE;
    return n;
}

// con is the console that others name in vCon; it is checked for range only, and the real consoles
// pointing at it are counted.
int cfgConRealCount(const CfgRecord* r, int con) {
    if (!conOk(con)) return 0;
    int n = 0;
    for (int k = 1; k <= CFG_CON_MAX; ++k)
        if (cfgConIsReal(r, k) && conAt(r, k).vCon == static_cast<uint32_t>(con)) ++n;
    return n;
}

int cfgConIDValid(const CfgRecord* r, int con, uint32_t id) {
    if (!conOk(con)) return 1;
    for (int k = 1; k <= CFG_CON_MAX; ++k)
        if (k != con && used(conAt(r, k).flags) && conAt(r, k).id == id) return 0;
    return 1;
}

int cfgConIsOsdEnabled(const CfgRecord* r, int con) {
    return conOk(con) && !(conAt(r, con).flags & CFG_CON_OSD_DISABLED) ? 1 : 0;
}

int cfgConWithUsb(const CfgRecord* r, int con) {
    if (!conOk(con)) return 0;
    for (int i = 0; i < 8; ++i) {
        uint32_t e = low(conAt(r, con).ext[i]);
        if (extOk(e) && (extAt(r, e).type & CFG_TYPE_USB)) return 1;
    }
    return 0;
}

int cfgConWithUsbOnly(const CfgRecord* r, int con) {
    if (!conOk(con)) return 0;
    // At least one valid extender is required; without this count a console with empty slots would
    // pass as USB only.
    int valid = 0;
    for (int i = 0; i < 8; ++i) {
        uint32_t e = low(conAt(r, con).ext[i]);
        if (!extOk(e)) continue;
        ++valid;
        if (!(extAt(r, e).type & CFG_TYPE_USB)) return 0;
    }
    return valid ? 1 : 0;
}

int cfgConWithMultiControl(const CfgRecord* r, int con) {
    return conOk(con) && (conAt(r, con).flags & CFG_CON_MULTI_CONTROL) ? 1 : 0;
}

int cfgConWithRedundancy(const CfgRecord* r, int con) {
    if (!cfgConIsReal(r, con) || !(r->sys.options & CFG_OPT_REDUNDANCY)) return 0;
    const CfgConRecord& c = conAt(r, con);
    if (c.flags & CFG_CON_NO_REDUNDANCY) return 0;
    // The option and the console's setting are not enough: at least one of its extenders must have
    // two links.
    for (int i = 0; i < 8; ++i) {
        uint32_t e = low(c.ext[i]);
        if (extOk(e) && (extAt(r, e).flags & CFG_EXT_TWO_LINKS)) return 1;
    }
    return 0;
}

int cfgConWithExtConnection(const CfgRecord* r, int con) {
    if (!cfgConIsReal(r, con)) return 0;
    for (int i = 0; i < 8; ++i)
        if (extOk(high(conAt(r, con).ext[i]))) return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Internal and grid tests.
// ---------------------------------------------------------------------------
int cfgCpuIsInternal(const CfgRecord* r, int cpu) {
    // A CPU not in use, or index 0, counts as internal. cfgCpuConIsInternal depends on this when
    // it passes an owner of 0, meaning no console.
    if (!cpuUsed(r, cpu)) return 1;
    for (int n = 0; n < CPU_CHAIN_MAX && cfgCpuIsVirtual(r, cpu); ++n) {
        cpu = static_cast<int>(uint32_t(cpuAt(r, cpu).realCpu));
        if (!cpuUsed(r, cpu)) return 1;
    }
    for (int i = 0; i < 8; ++i) {
        uint32_t e = cpuAt(r, cpu).ext[i];
        if (!extOk(e)) continue;
        uint32_t p = extAt(r, e).port;
        // One extender on a port outside the own range makes the CPU external. Only the first link
        // is examined, and an extender without a port there does not count against it.
        if (portOk(p) && !inOwnRange(r, p)) return 0;
    }
    return 1;
}

int cfgConIsInternal(const CfgRecord* r, int con) {
    if (!conUsed(r, con)) return 1;
    for (int i = 0; i < 8; ++i) {
        uint32_t e = low(conAt(r, con).ext[i]);
        if (!extOk(e)) continue;
        uint32_t p = extAt(r, e).port;
        if (portOk(p) && !inOwnRange(r, p)) return 0;
    }
    return 1;
}

int cfgCpuConIsInternal(const CfgRecord* r, int cpu, int con) {
    // Each side is tested together with its current partner: the CPU with its owner, the console
    // with its CPU. A change of connection affects those partners too. An index out of range adds
    // no condition.
    int result = 1;
    if (cpuOk(cpu))
        result &= cfgCpuIsInternal(r, cpu) & cfgConIsInternal(r, static_cast<int>(uint32_t(cpuAt(r, cpu).ownerCon)));
    if (conOk(con))
        result &= cfgConIsInternal(r, con) & cfgCpuIsInternal(r, static_cast<int>(uint32_t(conAt(r, con).cpu)));
    if (!result) return 0;
    // Even an all-internal pair needs one of two states: neither a grid index nor a slave CPU, or
    // g_nRestart set. The grid index comes from the global cfgData, not from r.
    if (cfgData.grid.ownIndex == 0 && g_nSlaveCpu == 0) return 1;
    return g_nRestart != 0 ? 1 : 0;
}

// The record passed in is ignored; the answer describes the global cfgData and is 0 while
// g_nRestart is set.
int cfgGridIsActive(const CfgRecord*) { return cfgData.grid.ownIndex != 0 && g_nRestart == 0 ? 1 : 0; }

// ---------------------------------------------------------------------------
// Connection state.
// ---------------------------------------------------------------------------
namespace {

// Turns link counts into 0 for none, 1 for partly and 2 for fully connected; b is the second path
// and counts only with redundancy. With extCount 2, a = 1 and b = 2 give 2 if redundant, else 1.
// Testing for zero first keeps a record without extenders at 0, although its count would match.
int level(int a, int b, uint32_t extCount, bool redundant) {
    if (a == 0 && b == 0) return 0;
    if (extCount == static_cast<uint32_t>(a) || (redundant && extCount == static_cast<uint32_t>(b))) return 2;
    return 1;
}

}  // namespace

int cfgCpuCheckConnection(const CfgRecord* r, const CfgCpuRecord* cpu) {
    if (!cpu || cpu->ownerCon == 0) return 0;
    const bool redundant = checkRedundant(r, cpu->ownerCon);
    int a = 0, b = 0;
    for (int i = 0; i < 8; ++i) {
        uint32_t e = cpu->ext[i];
        if (!extOk(e)) continue;
        const bool fed1 = portFed(r, extAt(r, e).port);
        const bool fed2 = portFed(r, extAt(r, e).port2);
        // Without redundancy an extender counts once when either link is fed. With it, a local KVM
        // extender counts each link on its own path, while another fed extender serves both paths.
        // Thus either path alone can reach extCount.
        if (!redundant) {
            if (fed1 || fed2) ++a;
        } else if (cfgExtWithLocalKVM(r, static_cast<int>(e))) {
            if (fed1) ++a;
            if (fed2) ++b;
        } else if (fed1 || fed2) {
            ++a;
            ++b;
        }
    }
    return level(a, b, cpu->extCount, redundant);
}

int cfgConCheckConnection(const CfgRecord* r, const CfgConRecord* con) {
    if (!con) return 0;
    // Only a record pointer is passed in, so the console's index is found again through its ID.
    const bool redundant = checkRedundant(r, static_cast<uint32_t>(cfgConFromID(r, con->id)));
    int a = 0, b = 0;
    for (int i = 0; i < 8; ++i) {
        uint32_t e = low(con->ext[i]);
        if (!extOk(e)) continue;
        const uint32_t p1 = extAt(r, e).port, p2 = extAt(r, e).port2;
        if (!redundant) {
            // The first connection decides if it is set and has a port; the second link is looked
            // at only otherwise. A first port without a signal is therefore not made up for by a
            // fed second one.
            if (con->cpu != 0 && portOk(p1)) {
                if (portFed(r, p1)) ++a;
            } else if (con->cpu2 != 0 && portOk(p2)) {
                if (portFed(r, p2)) ++a;
            }
        } else if (cfgExtWithLocalKVM(r, static_cast<int>(e))) {
            if (portFed(r, p1)) ++a;
            if (portFed(r, p2)) ++b;
        } else if (portFed(r, p1)) {
            ++a;
            ++b;
        }
    }
    return level(a, b, con->extCount, redundant);
}

// Asks whether available links are left unused: 2 means nothing is missing, 1 that a redundant
// link is missing, 0 that an extender has no feed at all. Slot i of the CPU is compared with slot
// i of the console.
int cfgCpuCheckOnlineConnection(const CfgRecord* r, const CfgCpuRecord* cpu, const CfgConRecord* con) {
    if (!cpu || !con) return 2;
    const bool redundant = checkRedundant(r, cpu->ownerCon);
    int answer = 2;
    for (int i = 0; i < 8; ++i) {
        uint32_t e = cpu->ext[i];
        if (!extOk(e)) continue;
        // A slot with a pairing of its own is left out, since its signal need not come from the
        // extender in the same slot of this CPU.
        if (high(con->ext[i]) != 0) continue;
        int n, u, m;
        availableLinks(r, e, &n, &u);
        availableLinks(r, low(con->ext[i]), &m, nullptr);
        // A link is missing only when both ends have more available links than are fed. With n =
        // 2, m = 2 and u = 1 the answer drops to 1 if redundant and stays 2 if not. With m = 0 the
        // far end is unavailable, and the slot does not count.
        if (n > u && m > u) {
            if (u == 0) return 0;
            if (u == 1 && redundant) answer = 1;
        }
    }
    return answer;
}

int cfgConCheckOnlineConnection(const CfgRecord* r, const CfgConRecord* con, const CfgCpuRecord* cpu) {
    if (!cpu || !con) return 2;
    const bool redundant = checkRedundant(r, static_cast<uint32_t>(cfgConFromID(r, con->id)));
    int answer = 2;
    for (int i = 0; i < 8; ++i) {
        uint32_t e = low(con->ext[i]);
        if (!extOk(e)) continue;
        int n, u, m;
        availableLinks(r, e, &n, &u);
        // cpu->ext[i] needs no check here: availableLinks gives 0 for an index out of range, and
        // the slot is then ignored.
        availableLinks(r, cpu->ext[i], &m, nullptr);
        if (n > u && m > u) {
            if (u == 0) {
                // An unfed USB extender is tolerated: it leaves the answer as it is, while another
                // unfed extender ends the check with 0.
                if (!cfgExtIsUsbPort(r, static_cast<int>(e))) return 0;
            } else if (u == 1 && redundant) {
                answer = 1;
            }
        }
    }
    return answer;
}

int cfgCpuIsConnected(const CfgRecord* r, int cpu, int online) {
    const CfgCpuRecord* c = checkedCpu(r, static_cast<uint32_t>(cpu));
    if (!c) return 0;
    uint32_t owner = c->ownerCon;
    // The online check needs a console record to compare with. Without a valid owner the plain
    // check runs instead, and it returns 0 for an owner of 0.
    if (online && conOk(owner)) return cfgCpuCheckOnlineConnection(r, c, &conAt(r, owner));
    return cfgCpuCheckConnection(r, c);
}

int cfgConIsConnected(const CfgRecord* r, int con, int online) {
    if (!conUsed(r, con)) return 0;
    const CfgConRecord& c = conAt(r, con);
    uint32_t shown = c.cpu != 0 ? uint32_t(c.cpu) : uint32_t(c.cpu2);
    // If the console shows no CPU, or one that checkedCpu cannot resolve, there is no counterpart
    // to compare, and the plain check answers even when online is asked for.
    const CfgCpuRecord* cpu = cpuOk(shown) ? checkedCpu(r, shown) : nullptr;
    if (online && cpu) return cfgConCheckOnlineConnection(r, &c, cpu);
    return cfgConCheckConnection(r, &c);
}

int cfgCpuConIsConnected(const CfgRecord* r, int cpu, int con, int online) {
    int a = cfgCpuIsConnected(r, cpu, online);
    int b = cfgConIsConnected(r, con, online);
    // Full connection must hold from both sides. One side at 2 and the other at 0 gives 1, and 0
    // needs both to be 0.
    if (a == 2 && b == 2) return 2;
    return a || b ? 1 : 0;
}
