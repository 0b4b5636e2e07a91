// CFG matrix table and grid lines: lookups in the table of the matrices of a
// grid, the test whether two matrices can be switched across, and the
// grid-line table glData derived from the live port table.
#include <cstring>
#include <mutex>

#include "CFG.h"
#include "CFGINDEX.h"

GridLine glData[CFG_PORT_MAX];

namespace {

inline bool present(const CfgMatRecord& m) { return (m.flags & CFG_FLAG_USED) != 0; }

bool knownSize(uint32_t ports) {
    static const uint32_t sizes[] = {8, 48, 80, 160, 288, 576};
    for (uint32_t s : sizes)
        if (ports == s) return true;
    return false;
}

bool holdsPort(const CfgMatRecord& m, uint32_t port) { return port >= m.firstPort && port <= m.lastPort; }

int indexFromDevice(const CfgRecord* r, const char* name) {
    if (!name) return 0;
    for (int i = 0; i < CFG_MAT_MAX; ++i) {
        char own[CFG_NAME_LEN + 1];
        cfgTextGet(own, sizeof(own), r->mat[i].name, sizeof(r->mat[i].name));
        if (strcmp(own, name) == 0) return i + 1;
    }
    return 0;
}

int indexFromPort(const CfgRecord* r, int port, uint32_t mask) {
    if (!portOk(port) || !(r->port[port - 1].flags & mask)) return 0;
    return cfgGetMatIndexFromPort(r, port);
}

// The grid-line table is rebuilt by the switching task and by the LAN tasks
// when they answer a status request; one rebuild runs at a time.
std::mutex glMutex;

void glClear(GridLine& g) { memset(&g, 0, sizeof(g)); }

int glCreate(int p) {
    if (!portOk(p)) return 0;
    GridLine& g = glData[p - 1];
    glClear(g);
    g.flags = CFG_GL_ACTIVE;
    g.port = static_cast<uint32_t>(p);
    g.matrix = static_cast<uint32_t>(cfgGetMatIndexFromPort(&cfgData, p));
    g.farPort = cfgData.port[p - 1].extType;
    g.farMatrix = static_cast<uint32_t>(cfgGetMatIndexFromPort(&cfgData, static_cast<int>(g.farPort)));
    return 1;
}

int glRemove(int p) {
    if (!portOk(p)) return 0;
    glClear(glData[p - 1]);
    return 1;
}

// Who feeds the line: the port on this side's input, followed back over one
// more line; an entry further back gives what its last refresh found.
int glInput(int p, int depth) {
    if (!portOk(p) || depth < 0 || depth > 1) return 0;
    GridLine& g = glData[p - 1];
    const uint32_t before = g.inputPort;
    g.inputPort = g.input = g.inputKind = 0;
    int fed = 0;
    const uint32_t q = cfgData.port[p - 1].input;
    if (portOk(q)) {
        const CfgPortRecord& in = cfgData.port[q - 1];
        if (!(in.flags & CFG_PORT_GRID)) {
            if (const int con = cfgConFromPort(&cfgData, static_cast<int>(q))) {
                g.input = static_cast<uint32_t>(con);
                g.inputKind = CFG_GL_FROM_CON;
            } else if (const int cpu = cfgCpuFromPort(&cfgData, static_cast<int>(q))) {
                g.input = static_cast<uint32_t>(cpu);
                g.inputKind = CFG_GL_FROM_CPU;
            } else {
                g.inputKind = CFG_GL_FROM_OTHER;
            }
            g.inputPort = q;
            fed = 1;
        } else if (portOk(uint32_t(in.extType)) && (cfgData.port[uint32_t(in.extType) - 1].flags & CFG_PORT_GRID)) {
            // The signal arrives over another line: take what feeds its far
            // end. Only a far end that is a grid line has an entry to fill.
            const int f = static_cast<int>(uint32_t(in.extType));
            glInput(f, depth + 1);
            const GridLine& e = glData[f - 1];
            g.inputKind = e.inputKind;
            g.inputPort = e.inputPort;
            g.input = e.input;
            fed = 1;
        }
        // A feeding line whose far end is no port, or no grid line, brings
        // nothing known.
    }
    if (fed) g.flags |= CFG_GL_BUSY;
    else g.flags &= ~CFG_GL_BUSY;
    if (g.inputPort != before) g.time = static_cast<uint32_t>(clockMS());
    return fed;
}

// What the line feeds: the ports of the far matrix whose input is the far
// end, followed on over one more line.
int glOutput(int p, int depth) {
    if (!portOk(p) || depth < 0 || depth > 1) return 0;
    GridLine& g = glData[p - 1];
    g.outputPort = g.output = g.outputCount = 0;
    const int far = static_cast<int>(g.farMatrix);
    if (g.farPort == 0 || !matOk(far)) return 0;
    const CfgMatRecord& m = cfgData.mat[far - 1];
    // The far matrix's range comes from a record: only ports of the table.
    const uint32_t first = m.firstPort < 1 ? 1u : uint32_t(m.firstPort);
    const uint32_t last = m.lastPort > uint32_t(CFG_PORT_MAX) ? uint32_t(CFG_PORT_MAX) : uint32_t(m.lastPort);
    const uint32_t farPort = g.farPort;
    uint32_t count = 0, outPort = 0, out = 0;
    for (uint32_t q = first; q <= last; ++q) {
        const CfgPortRecord& pr = cfgData.port[q - 1];
        if (pr.input != farPort) continue;
        if (!(pr.flags & CFG_PORT_GRID)) {
            ++count;
            outPort = q;
            const int con = cfgConFromPort(&cfgData, static_cast<int>(q));
            out = static_cast<uint32_t>(con ? con : cfgCpuFromPort(&cfgData, static_cast<int>(q)));
        } else {
            glOutput(static_cast<int>(q), depth + 1);
            const GridLine& e = glData[q - 1];
            outPort = e.outputPort;
            out = e.output;
            count += e.outputCount;
        }
    }
    if (count > 1) outPort = out = 0;
    g.outputPort = outPort;
    g.output = out;
    g.outputCount = count;
    return static_cast<int>(count);
}

void glRefresh(int p) {
    glInput(p, 0);
    glOutput(p, 0);
}

bool isGridPort(int p) { return (cfgData.port[p - 1].flags & CFG_PORT_GRID) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Matrix table.
// ---------------------------------------------------------------------------
int cfgMatIsAvailable(const CfgRecord* r, int mat) {
    if (!matOk(mat)) return 0;
    const CfgMatRecord& m = r->mat[mat - 1];
    return present(m) && knownSize(m.ports) ? 1 : 0;
}

int cfgMatIsOnLine(const CfgRecord* r, int mat) {
    if (!matOk(mat)) return 0;
    const uint32_t f = r->mat[mat - 1].flags;
    return (f & CFG_FLAG_USED) && (f & CFG_MAT_ONLINE) ? 1 : 0;
}

int cfgGetMatCount(const CfgRecord* r) {
    int n = 0;
    for (int i = 1; i <= CFG_MAT_MAX; ++i) n += cfgMatIsAvailable(r, i);
    return n;
}

const CfgMatRecord* cfgGetMatFromIndex(const CfgRecord* r, int mat) { return matOk(mat) ? &r->mat[mat - 1] : nullptr; }
CfgMatRecord* cfgGetMatFromIndex(CfgRecord* r, int mat) { return matOk(mat) ? &r->mat[mat - 1] : nullptr; }

const CfgMatRecord* cfgGetMatFromDevice(const CfgRecord* r, const char* name) {
    const int i = indexFromDevice(r, name);
    return i ? &r->mat[i - 1] : nullptr;
}

CfgMatRecord* cfgGetMatFromDevice(CfgRecord* r, const char* name) {
    const int i = indexFromDevice(r, name);
    return i ? &r->mat[i - 1] : nullptr;
}

int cfgGetMatIndexFromHost(const CfgRecord* r, uint32_t ip) {
    // Address 0 is no address: rows without a host must not answer it.
    if (ip == 0) return 0;
    for (int i = 0; i < CFG_MAT_MAX; ++i)
        if (r->mat[i].hostIp == ip) return i + 1;
    return 0;
}

const CfgMatRecord* cfgGetMatFromHost(const CfgRecord* r, uint32_t ip) {
    const int i = cfgGetMatIndexFromHost(r, ip);
    return i ? &r->mat[i - 1] : nullptr;
}

CfgMatRecord* cfgGetMatFromHost(CfgRecord* r, uint32_t ip) {
    const int i = cfgGetMatIndexFromHost(r, ip);
    return i ? &r->mat[i - 1] : nullptr;
}

const CfgMatRecord* cfgGetMatFromPort(const CfgRecord* r, int port, uint32_t mask) {
    const int i = indexFromPort(r, port, mask);
    return i ? &r->mat[i - 1] : nullptr;
}

CfgMatRecord* cfgGetMatFromPort(CfgRecord* r, int port, uint32_t mask) {
    const int i = indexFromPort(r, port, mask);
    return i ? &r->mat[i - 1] : nullptr;
}

int cfgGetMatIndexFromPort(const CfgRecord* r, int port) {
    if (!portOk(port)) return 0;
    for (int i = 0; i < CFG_MAT_MAX; ++i)
        if (present(r->mat[i]) && holdsPort(r->mat[i], static_cast<uint32_t>(port))) return i + 1;
    return 0;
}

int cfgMatCanConnect(const CfgMatRecord* a, const CfgMatRecord* b) {
    auto ready = [](const CfgMatRecord* m) {
        const uint32_t f = m->flags;
        return (f & CFG_FLAG_USED) && (f & CFG_MAT_ONLINE) && !(f & CFG_MAT_DISCONNECTED);
    };
    return a && b && ready(a) && ready(b) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Grid lines.
// ---------------------------------------------------------------------------
int cfgGLUpdate(int port) {
    std::lock_guard<std::mutex> lock(glMutex);
    if (port == 0) {
        for (int p = 1; p <= CFG_PORT_MAX; ++p) {
            const uint32_t flags = glData[p - 1].flags;
            if (isGridPort(p) && !(flags & CFG_GL_ACTIVE)) glCreate(p);
            else if (!isGridPort(p) && flags != 0) glRemove(p);
        }
        int active = 0;
        for (int p = 1; p <= CFG_PORT_MAX; ++p) {
            if (!(glData[p - 1].flags & CFG_GL_ACTIVE)) continue;
            glRefresh(p);
            ++active;
        }
        return active;
    }
    if (!portOk(port)) return 0;
    if (!isGridPort(port)) {
        glRemove(port);
        return 1;
    }
    if (glData[port - 1].port != static_cast<uint32_t>(port)) glCreate(port);
    glRefresh(port);
    return 1;
}

int cfgGLCreate(int port) {
    std::lock_guard<std::mutex> lock(glMutex);
    return glCreate(port);
}

int cfgGLRemove(int port) {
    std::lock_guard<std::mutex> lock(glMutex);
    return glRemove(port);
}

int cfgGLGetInput(int port, int depth) {
    std::lock_guard<std::mutex> lock(glMutex);
    return glInput(port, depth);
}

int cfgGLGetOutput(int port, int depth) {
    std::lock_guard<std::mutex> lock(glMutex);
    return glOutput(port, depth);
}

namespace {

// Only entries marked active describe a grid line; a busy line is one of them.
void glCount(int* active, int* busy) {
    int a = 0, b = 0;
    for (const GridLine& g : glData) {
        if (!(g.flags & CFG_GL_ACTIVE)) continue;
        ++a;
        if (g.flags & CFG_GL_BUSY) ++b;
    }
    if (active) *active = a;
    if (busy) *busy = b;
}

}  // namespace

int cfgGLGetActive() {
    std::lock_guard<std::mutex> lock(glMutex);
    int n = 0;
    glCount(&n, nullptr);
    return n;
}

int cfgGLGetBusy() {
    std::lock_guard<std::mutex> lock(glMutex);
    int n = 0;
    glCount(nullptr, &n);
    return n;
}

int cfgGLGetCounts(int* active, int* busy) {
    std::lock_guard<std::mutex> lock(glMutex);
    glCount(active, busy);
    return 0;
}
