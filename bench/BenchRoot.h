// A benchmark's own file root: a new folder under /tmp that the platform
// layer works under, log lines dropped, removed again at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PLAT.h"
#include "PLOG.h"

namespace bench {

inline void quietLog(int, const char*) {}

struct BenchRoot {
    std::string dir;
    BenchRoot() {
        char tmpl[] = "/tmp/zemrbench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) abort();
        dir = tmpl;
        platSetRoot(dir.c_str());
        platSetLogHook(quietLog);
    }
    ~BenchRoot() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;
};

}  // namespace bench
