// Configuration files from outside, fuzzed: each input is stored as a
// numbered configuration file and loaded through sysOpen (version word,
// header, every section, the conversions and the consistency check), then
// its entry is read as the start-up reads the list of stored files.
//
// Control software can replace any file of the folder, so every byte of a
// file is outside input.
//
// With ZEMRCPU_FUZZ_SEEDS=DIR the target writes its seed corpus instead: a
// file of every version the firmware has written, with full and with
// minimal content (the fixture generator of the tests), and ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CFG.h"
#include "PLAT.h"
#include "PLOG.h"
#include "SYS.h"

// The generator is the tests' own, built into this target as it stands.
#include "../tests/config/SysFixtures.cpp"

namespace {

std::string rootDir;
std::string filePath;

void quiet(int, const char*) {}

void removeRoot() {
    std::error_code ec;
    if (!rootDir.empty()) std::filesystem::remove_all(rootDir, ec);
}

bool writeBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

void writeSeeds(const char* dir) {
    std::filesystem::create_directories(dir);
    for (uint32_t version : sysFxVersions()) {
        for (bool minimal : {false, true}) {
            std::vector<uint8_t> file = sysFxFile(version, minimal);
            std::string name = std::string(dir) + "/v" + sysFxVersionText(version) + (minimal ? "-minimal" : "-full");
            if (!writeBytes(name, file.data(), file.size())) exit(1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = getenv("ZEMRCPU_FUZZ_SEEDS")) {
        writeSeeds(seeds);
        exit(0);
    }
    char tmpl[] = "/tmp/zemrfuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) abort();
    rootDir = tmpl;
    atexit(removeRoot);
    platSetRoot(rootDir.c_str());
    platSetLogHook(quiet);
    // The live record's masks are zero: nothing is logged.
    cfgData.sys.traceMask = 0;
    cfgData.sys.syslogMask = 0;
    std::filesystem::create_directories(rootDir + "/home/orvan/config");
    filePath = PlatPath("/home/orvan/config/config01.okc").c_str();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!writeBytes(filePath, data, size)) abort();
    int result = sysOpen(1, &cfgTemp);
    // A file that loads ends with the template header, but for the count of
    // macro steps the consistency check kept (at most the table's size).
    if (result == 0) {
        CfgHeader want = cfgHead;
        uint32_t steps = cfgTemp.head.fkey.recCount;
        if (steps > static_cast<uint32_t>(CFG_FKEY_MAX)) abort();
        want.fkey.recCount = steps;
        if (memcmp(&cfgTemp.head, &want, sizeof(want)) != 0) abort();
    }
    sysReadCfgEntry();
    return 0;
}
