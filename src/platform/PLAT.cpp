// Parts of the platform layer common to both builds: the file root and the
// resolved paths, the kept program arguments and the command hook.
#include "PLAT.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
char platRootDir[PATH_MAX] = "/";
}

int platPath(char* out, size_t size, const char* path) {
    if (out == nullptr || size == 0) return 1;
    out[0] = 0;
    if (path == nullptr || path[0] != '/') return 2;
    int n;
    if (strcmp(platRootDir, "/") == 0)
        n = snprintf(out, size, "%s", path);
    else
        n = snprintf(out, size, "%s%s", platRootDir, path);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = 0;
        return 3;
    }
    return 0;
}

PlatPath::PlatPath(const char* path) {
    if (platPath(s, sizeof(s), path) != 0) s[0] = 0;
}

const char* platRoot() { return platRootDir; }

int platSetRoot(const char* dir) {
    if (dir == nullptr || dir[0] == 0) return 1;
    char resolved[PATH_MAX];
    if (realpath(dir, resolved) == nullptr) return 2;
    if (strcmp(resolved, "/") == 0 && platSimulated()) return 3;
    snprintf(platRootDir, sizeof(platRootDir), "%s", resolved);
    return 0;
}
