// GRIDROUTE: the grid master's crosspoint pair list, the search for a route
// over the grid lines between two ports of (possibly) different matrices, the
// release of the lines an old connection used and the sweep that frees lines
// nobody takes any more.
//
// The input fields of the port table are the lasting state of the grid's
// connections; the blocked bits and the pair list live for one operation.
#include "GRID.h"

#include <cstring>

#include "CFG.h"
#include "LOG.h"

namespace {

constexpr int SW_ROUTE_PAIRS_MAX = 8;      // a route adds at most four pairs
constexpr int SW_RELEASE_DEPTH = 24;       // lines followed by one release walk

bool portOk(int port) { return port >= 1 && port <= CFG_PORT_MAX; }
bool inputOk(int port) { return port >= 0 && port <= CFG_PORT_MAX; }
CfgPortRecord& portAt(int port) { return cfgData.port[port - 1]; }
uint32_t flagsOf(int port) { return uint32_t(portAt(port).flags); }
int inputOf(int port) { return static_cast<int>(uint32_t(portAt(port).input)); }
int farOf(int port) { return static_cast<int>(uint32_t(portAt(port).extType)); }
bool isGrid(int port) { return (flagsOf(port) & CFG_PORT_GRID) != 0; }

bool usable(const CfgMatRecord* m) { return m != nullptr && cfgMatCanConnect(m, m) != 0; }

void lowerUse(int port) {
    if (!portOk(port)) return;
    CfgPortRecord& p = portAt(port);
    if (uint32_t(p.useCount) > 0) p.useCount = uint32_t(p.useCount) - 1;
}

// The pairs of one route, in the order they are to be added, and the
// sources from which the inner levels of the search found nothing: the
// state does not change while a route is planned, and below the first level
// the excluded matrix of a level is the same for every call (the first
// level's matrix) or not used (the last level), so a search from one source
// at one level need not be repeated.
struct SwRoutePlan {
    int count = 0;
    int out[SW_ROUTE_PAIRS_MAX];
    int in[SW_ROUTE_PAIRS_MAX];
    uint32_t failed[2][(CFG_PORT_MAX + 31) / 32] = {};
    // Matrix row + 1 of every port (0 none), the first present matrix
    // whose range holds it.
    uint8_t mat[CFG_PORT_MAX];
    SwRoutePlan() {
        memset(mat, 0, sizeof(mat));
        for (int m = CFG_MAT_MAX - 1; m >= 0; --m) {
            const CfgMatRecord& r = cfgData.mat[m];
            if (!(uint32_t(r.flags) & CFG_FLAG_USED) || uint32_t(r.lastPort) == 0) continue;
            const uint32_t first = uint32_t(r.firstPort) < 1 ? 1 : uint32_t(r.firstPort);
            const uint32_t last = uint32_t(r.lastPort) > CFG_PORT_MAX ? CFG_PORT_MAX : uint32_t(r.lastPort);
            for (uint32_t p = first; p <= last; ++p) mat[p - 1] = static_cast<uint8_t>(m + 1);
        }
    }
    const CfgMatRecord* matOf(int port, uint32_t mask) const {
        if (!portOk(port) || (flagsOf(port) & mask) == 0 || mat[port - 1] == 0) return nullptr;
        return &cfgData.mat[mat[port - 1] - 1];
    }
    void push(int o, int i) {
        out[count] = o;
        in[count] = i;
        ++count;
    }
    bool hasFailed(int depth, int port) const {
        return depth >= 1 && depth <= 2 && (failed[depth - 1][(port - 1) / 32] >> ((port - 1) % 32) & 1u) != 0;
    }
    void fail(int depth, int port) {
        if (depth >= 1 && depth <= 2) failed[depth - 1][(port - 1) / 32] |= 1u << ((port - 1) % 32);
    }
};

// Finds a route from port in to port out. con: the console direction, where
// a line already carrying in is shared. The pairs are planned into plan, the
// number of matrices on the route is the result (0 none).
int swPlanLevel(SwRoutePlan& plan, int out, int in, const CfgMatRecord* excluded, int depth, bool con);

int swPlanRoute(SwRoutePlan& plan, int out, int in, const CfgMatRecord* excluded, int depth, bool con) {
    if (!portOk(out) || !portOk(in)) return 0;
    if (plan.hasFailed(depth, in)) return 0;
    const int hops = swPlanLevel(plan, out, in, excluded, depth, con);
    if (hops == 0) plan.fail(depth, in);
    return hops;
}

int swPlanLevel(SwRoutePlan& plan, int out, int in, const CfgMatRecord* excluded, int depth, bool con) {
    const CfgMatRecord* outMat = plan.matOf(out, CFG_PORT_EXTENDER | CFG_PORT_GRID);
    const CfgMatRecord* inMat = plan.matOf(in, CFG_PORT_EXTENDER | CFG_PORT_GRID);
    if (!usable(outMat) || !usable(inMat)) return 0;
    if (outMat == inMat) {
        plan.push(out, in);
        return 1;
    }
    const uint32_t kind = flagsOf(in) & CFG_PORT_KIND;
    const int first = static_cast<int>(uint32_t(inMat->firstPort));
    const int last = static_cast<int>(uint32_t(inMat->lastPort));
    // A line L of in's matrix that can carry in's signal, and whether it
    // already does (console direction only).
    auto qualifies = [&](int line, bool& shared) {
        shared = false;
        if (line == in || !portOk(line)) return false;
        const uint32_t f = flagsOf(line);
        if (!(f & CFG_PORT_GRID) || (f & CFG_PORT_KIND) != kind) return false;
        const int input = inputOf(line);
        if (!con) return input == 0 && !(f & CFG_PORT_BLOCKED);
        if (input != 0 && input != in) return false;
        if ((f & CFG_PORT_BLOCKED) && swFindGridPort(line, in) == 0) return false;
        shared = input == in;
        return true;
    };
    for (int line = first; line <= last; ++line) {
        bool shared;
        if (!qualifies(line, shared)) continue;
        const int far = farOf(line);
        if (!portOk(far) || plan.matOf(far, CFG_PORT_GRID) != outMat) continue;
        if (!shared) plan.push(line, in);
        plan.push(out, far);
        return 2;
    }
    if (depth > 1) return 0;
    for (int line = first; line <= last; ++line) {
        bool shared;
        if (!qualifies(line, shared)) continue;
        const int far = farOf(line);
        if (!portOk(far)) continue;
        const CfgMatRecord* m = plan.matOf(far, CFG_PORT_GRID);
        if (m == nullptr || m == inMat || !usable(m) || m == excluded) continue;
        const int mark = plan.count;
        const int r = swPlanRoute(plan, out, far, inMat, depth + 1, con);
        if (r <= 0) {
            plan.count = mark;
            continue;
        }
        if (!shared) plan.push(line, in);
        return r + 1;
    }
    return 0;
}

// Adds the planned pairs when all of them fit into the list, else none.
int swCommitRoute(const SwRoutePlan& plan, int hops) {
    if (hops <= 0) return 0;
    int used = 0;
    while (used < SW_GRID_PORTS_MAX && gridPorts[used].output != 0) ++used;
    int fresh = 0;
    for (int i = 0; i < plan.count; ++i) {
        bool listed = false;
        for (int row = 0; row < used && !listed; ++row) listed = gridPorts[row].output == plan.out[i];
        for (int j = 0; j < i && !listed; ++j) listed = plan.out[j] == plan.out[i];
        if (!listed) ++fresh;
    }
    if (used + fresh > SW_GRID_PORTS_MAX) return 0;
    for (int i = 0; i < plan.count; ++i) {
        const int before = inputOf(plan.out[i]);
        if (swAddGridPort(plan.out[i], plan.in[i]) < 0 || before == plan.in[i]) continue;
        // The use counts follow the new inputs within the operation, so that
        // a release later in it does not take a line a new route shares.
        lowerUse(before);
        if (portOk(plan.in[i])) portAt(plan.in[i]).useCount = uint32_t(portAt(plan.in[i]).useCount) + 1;
    }
    return hops;
}

int swSetGridPortRoute(int out, int in, CfgMatRecord* excluded, int depth, bool con) {
    SwRoutePlan plan;
    return swCommitRoute(plan, swPlanRoute(plan, out, in, excluded, depth, con));
}

// Ports a release walk has visited (no port twice, so a ring of far ends
// ends).
struct SwVisited {
    int count = 0;
    int port[SW_RELEASE_DEPTH + 1];
    bool seen(int p) const {
        for (int i = 0; i < count; ++i)
            if (port[i] == p) return true;
        return false;
    }
    bool enter(int p) {
        if (count > SW_RELEASE_DEPTH || seen(p)) return false;
        port[count++] = p;
        return true;
    }
};

// One direction's release: cpu sets the former input's use count to 0 and
// always follows its line, otherwise the count is lowered and the line
// followed only when nobody else takes it.
int swClearGridDirection(int port, bool cpu) {
    SwVisited visited;
    while (portOk(port) && inputOf(port) != 0 && visited.enter(port)) {
        const int input = inputOf(port);
        swAddGridPort(port, 0);
        if (!portOk(input)) break;
        CfgPortRecord& i = portAt(input);
        if (cpu) i.useCount = 0;
        else lowerUse(input);
        if (!isGrid(input) || (!cpu && uint32_t(i.useCount) != 0)) break;
        port = farOf(input);
    }
    return 0;
}

int swClearGridPortWalk(int from, int port, SwVisited& visited) {
    if (!portOk(port) || !visited.enter(port)) return 0;
    for (int q = 1; q <= CFG_PORT_MAX; ++q) {
        if (q == port || inputOf(q) != port) continue;
        swAddGridPort(q, 0);
        if (isGrid(q)) swClearGridPortWalk(q, farOf(q), visited);
    }
    portAt(port).useCount = 0;
    if (isGrid(port) && farOf(port) != from) swClearGridPortWalk(port, farOf(port), visited);
    const int input = inputOf(port);
    if (portOk(input)) lowerUse(input);
    swAddGridPort(port, 0);
    return 0;
}

void swEmptyGridPorts() { memset(gridPorts, 0, sizeof(gridPorts)); }

}  // namespace

int swAddGridPort(int out, int in) {
    if (!portOk(out) || !inputOk(in)) return -1;
    int row = 0;
    while (row < SW_GRID_PORTS_MAX && gridPorts[row].output != 0 && gridPorts[row].output != out) ++row;
    if (row == SW_GRID_PORTS_MAX) return -1;
    gridPorts[row].output = static_cast<uint16_t>(out);
    gridPorts[row].input = static_cast<uint16_t>(in);
    CfgPortRecord& p = portAt(out);
    if (in != 0) p.flags = uint32_t(p.flags) | CFG_PORT_BLOCKED;
    else p.flags = uint32_t(p.flags) & ~CFG_PORT_BLOCKED;
    p.input = static_cast<uint32_t>(in);
    logPrint(0, "swAddGridPort(): OUT=%i IN=%i", out, in);
    return row;
}

int swFindGridPort(int out, int in) {
    if (!portOk(out) || !inputOk(in)) return 0;
    for (int row = 0; row < SW_GRID_PORTS_MAX && gridPorts[row].output != 0; ++row) {
        if (gridPorts[row].output != out) continue;
        return gridPorts[row].input == in ? row + 1 : 0;
    }
    return 0;
}

void swClearGridPorts() { swEmptyGridPorts(); }

int swSetGridCpuPort(int out, int in, CfgMatRecord* excluded, int depth) {
    return swSetGridPortRoute(out, in, excluded, depth, false);
}

int swSetGridConPort(int out, int in, CfgMatRecord* excluded, int depth) {
    return swSetGridPortRoute(out, in, excluded, depth, true);
}

int swClearGridCpuPort(int port) { return swClearGridDirection(port, true); }

int swClearGridConPort(int port) { return swClearGridDirection(port, false); }

int swClearGridPort(int from, int port) {
    SwVisited visited;
    return swClearGridPortWalk(from, port, visited);
}

int swUpdateGridPorts(int full) {
    if (full) {
        swEmptyGridPorts();
        cfgPortUpdateUse(&cfgData);
    }
    int released = 0;
    for (int p = 1; p <= CFG_PORT_MAX; ++p) {
        const uint32_t flags = flagsOf(p);
        const int input = inputOf(p);
        if ((flags & CFG_PORT_EXTENDER) && portOk(input) && isGrid(input)) {
            const int far = farOf(input);
            if (portOk(far) && inputOf(far) == 0) {
                logPrint(2, "swUpdateGridPorts(): PORT=%i extender port", p);
                if (swAddGridPort(p, 0) >= 0) lowerUse(input);
                ++released;
                continue;
            }
        }
        if ((flags & CFG_PORT_GRID) && input != 0) {
            const int far = farOf(p);
            if (portOk(far) && uint32_t(portAt(far).useCount) == 0) {
                logPrint(2, "swUpdateGridPorts(): PORT=%i grid port", p);
                if (swAddGridPort(p, 0) >= 0) lowerUse(input);
                ++released;
            }
        }
    }
    if (full) swRequestSetGridPort(0);
    return released;
}
