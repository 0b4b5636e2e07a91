// Configuration files: the readers of every version against files built by
// the fixture generator and the hand-checked hex fixtures, the writer and
// the atomic save, broken files, the entry list and the marker file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstddef>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CFG.h"
#include "CFGCHECK.h"
#include "SYS.h"
#include "SysFixtures.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string text(const uint8_t* field, int size) {
    char out[128];
    cfgTextGet(out, sizeof(out), field, size);
    return out;
}

std::string fileName(int file) {
    if (file == -1) return "/home/orvan/config/config.okc";
    if (file == 0) return "/home/orvan/config/default.okc";
    char name[64];
    snprintf(name, sizeof(name), "/home/orvan/config/config%02i.okc", file);
    return name;
}

using Reader = int (*)(FILE*, CfgRecord*);
Reader readerOf(uint32_t version) {
    switch (version & 0xFFFFFFu) {
    case 0x10000: return sysReadConfig_0100;
    case 0x10001: return sysReadConfig_0101;
    case 0x10002: return sysReadConfig_0102;
    case 0x10003: return sysReadConfig_0103;
    case 0x10004: return sysReadConfig_0104;
    case 0x10005: return sysReadConfig_0105;
    case 0x30000: return sysReadConfig_0300;
    case 0x30001: return sysReadConfig_0301;
    case 0x30002: return sysReadConfig_0302;
    case 0x30003: return sysReadConfig_0303;
    case 0x30004: return sysReadConfig_0304;
    case 0x30005: return sysReadConfig_0305;
    case 0x30006: return sysReadConfig;
    default: return nullptr;
    }
}

// A file through its version's reader alone, as a load begins it (cleared
// record, both masks 252, version word read) and with the macro conversion
// of the older versions; no consistency check.
int readBytes(const Bytes& file, CfgRecord* r) {
    memset(r, 0, sizeof(*r));
    r->sys.traceMask = 252;
    r->sys.syslogMask = 252;
    FILE* f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "r");
    if (f == nullptr) return -1;
    int code = -1;
    if (fread(&r->head.version, 1, 4, f) == 4) {
        Reader reader = readerOf(r->head.version);
        if (reader != nullptr) {
            code = reader(f, r);
            if ((uint32_t(r->head.version) & 0xFFFFFFu) < 0x30002) sysConvertFKey(r);
        }
    }
    fclose(f);
    return code;
}

// Every table full: records in use with distinct contents, extenders fixed
// on ports 1..2032 and free beyond, every macro step used.
void fullRecord(CfgRecord* r) {
    cfgInit(r);
    cfgTextSet(r->sys.name, CFG_NAME_LEN, "Full");
    for (int i = 0; i < CFG_CPU_MAX; ++i) {
        snprintf(reinterpret_cast<char*>(r->cpu[i].name), CFG_NAME_LEN, "CPU_%04i", i);
        r->cpu[i].flags = CFG_FLAG_USED;
        r->cpu[i].id = 1001 + i;
    }
    for (int i = 0; i < CFG_CON_MAX; ++i) {
        snprintf(reinterpret_cast<char*>(r->con[i].name), CFG_NAME_LEN, "CON_%04i", i);
        r->con[i].flags = CFG_FLAG_USED;
        r->con[i].id = 3001 + i;
        r->con[i].favourites[15] = i;
    }
    for (int i = 0; i < CFG_EXT_MAX; ++i) {
        snprintf(reinterpret_cast<char*>(r->ext[i].name), CFG_NAME_LEN, "EXT_%04i", i);
        bool fixed = i < CFG_PORT_MAX;
        r->ext[i].flags = CFG_FLAG_USED | (fixed ? CFG_EXT_FIXED : 0);
        r->ext[i].port = fixed ? i + 1 : 0;
        r->ext[i].id = 90000001 + i;
        r->ext[i].type = (i & 1) ? 0x2 : 0x1;
        r->ext[i].osdTime = i;
    }
    for (int i = 0; i < CFG_USER_MAX; ++i) {
        snprintf(reinterpret_cast<char*>(r->user[i].name), CFG_NAME_LEN, "user%03i", i);
        r->user[i].flags = CFG_FLAG_USED;
        r->user[i].guid[15] = static_cast<uint8_t>(i);
    }
    for (int i = 0; i < CFG_FKEY_MAX; ++i) {
        r->fkey[i].key = 0x00100000u | static_cast<uint32_t>(i + 1);
        r->fkey[i].params = static_cast<uint32_t>(i);
    }
    for (int i = 0; i < CFG_MAT_MAX; ++i) {
        r->mat[i].flags = CFG_FLAG_USED;
        snprintf(reinterpret_cast<char*>(r->mat[i].name), CFG_NAME_LEN, "MAT_%02i", i);
    }
    for (int i = 0; i < CFG_REM_MAX; ++i) {
        r->rem[i].flags = CFG_FLAG_USED;
        r->rem[i].port = 3389 + i;
    }
}

class SysFileTest : public ::testing::Test {
protected:
    TempRoot root;

    void SetUp() override {
        std::filesystem::create_directories(root.path("/home/orvan/config"));
        cfgData.sys.traceMask = 0xFF;     // every level reaches the log
        cfgData.sys.syslogMask = 0xFF;
        logCaptureStart();
    }
    void TearDown() override { logCaptureStop(); }

    void writeFile(int file, const Bytes& bytes) const {
        root.write(fileName(file), std::string(bytes.begin(), bytes.end()));
    }
    Bytes readFile(int file) const {
        std::string s = root.read(fileName(file));
        return Bytes(s.begin(), s.end());
    }
    // The record a load gives when it falls back on the factory settings.
    static const CfgRecord& factory() {
        static CfgRecord f;
        cfgInit(&f);
        cfgCheck(&f, 1);
        f.sys.options = (uint32_t(f.sys.options) & 0x7FFFFFFFu) | ((uint32_t(sysHead.startFlags) & 1u) << 31);
        return f;
    }
};

// What a save and a load do to a record besides storing it: the header is
// the template, extender flags and ports as the reader keeps them, the port
// rows of fixed extenders, the packed macro table, no run-time tail, and the
// consistency check, the start flag and the cleared save state of every load.
void asLoaded(CfgRecord* r) {
    r->head = cfgHead;
    auto clearUnused = [](auto& table) {
        for (auto& rec : table)
            if (!(uint32_t(rec.flags) & CFG_FLAG_USED)) memset(&rec, 0, sizeof(rec));
    };
    clearUnused(r->cpu);
    clearUnused(r->con);
    clearUnused(r->user);
    clearUnused(r->rem);
    for (auto& m : r->mat)
        if (!(uint32_t(m.flags) & CFG_FLAG_USED) && m.name[0] == 0) memset(&m, 0, sizeof(m));
    memset(r->port, 0, sizeof(r->port));
    memset(&r->grid, 0, sizeof(r->grid));
    for (int i = 0; i < CFG_EXT_MAX; ++i) {
        CfgExtRecord& e = r->ext[i];
        if (!(uint32_t(e.flags) & CFG_FLAG_USED)) {
            memset(&e, 0, sizeof(e));
            continue;
        }
        e.flags = uint32_t(e.flags) & 0x801f0000u;
        uint32_t p = e.port;
        if ((uint32_t(e.flags) & CFG_EXT_FIXED) && p >= 1 && p <= 2032) {
            r->port[p - 1].ext = i + 1;
            r->port[p - 1].extType = uint32_t(e.type);
        } else {
            e.port = 0;
            e.port2 = 0;
        }
    }
    int n = 0;
    for (int i = 0; i < CFG_FKEY_MAX; ++i)
        if (cfgFKeyUsed(r->fkey[i])) r->fkey[n++] = r->fkey[i];
    for (int i = n; i < CFG_FKEY_MAX; ++i) r->fkey[i] = CfgFKeyRecord{};
    cfgCheck(r, 1);
    r->sys.options = (uint32_t(r->sys.options) & 0x7FFFFFFFu) | ((uint32_t(sysHead.startFlags) & 1u) << 31);
    r->grid.savePending = 0;
    r->grid.saveCountdown = 0;
}

// Offset of the first byte in which two records differ, -1 when equal.
long firstDiff(const CfgRecord& a, const CfgRecord& b) {
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(&a);
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(&b);
    for (size_t i = 0; i < sizeof(CfgRecord); ++i)
        if (pa[i] != pb[i]) return static_cast<long>(i);
    return -1;
}

// --- Save and load -------------------------------------------------------

// A full record (every table full) and a sparse one with records that hold
// only change marks come back as saved; the sparse one's file holds only
// the records and macro steps in use, the steps packed in their order.
TEST_F(SysFileTest, SaveThenLoadGivesBackTheCheckedRecord) {
    static CfgRecord saved, loaded;
    fullRecord(&cfgTemp);
    ASSERT_EQ(sysSave(-1, &cfgTemp), 0);
    EXPECT_EQ(uint32_t(cfgTemp.sys.flags) & 1u, 1u);
    saved = cfgTemp;
    asLoaded(&saved);
    ASSERT_EQ(sysOpen(-1, &loaded), 0);
    EXPECT_EQ(firstDiff(loaded, saved), -1);
    EXPECT_EQ(loaded.port[2031].ext, 2032u);

    cfgInit(&cfgTemp);
    cfgTemp.cpu[3].flags = CFG_FLAG_USED;
    cfgTemp.cpu[4].flags = CFG_FLAG_IO;                  // change marks only
    // Entries 1, 5 and 9 in use: "Disconnect" steps of keys 1 to 3 of the
    // administrator, which the check after the load keeps.
    cfgTemp.fkey[0].key = 0x06000001;
    cfgTemp.fkey[4].key = 0x06010001;
    cfgTemp.fkey[8].key = 0x06020001;
    cfgTemp.fkey[2].key = CFG_FKEY_MARK;                 // marks only
    cfgTemp.fkey[6].key = 0x40000000;
    cfgTextSet(cfgTemp.mat[2].name, CFG_NAME_LEN, "NAMED");   // named, not in use: saved
    cfgTemp.mat[5].ports = 16;                           // neither: not saved
    cfgTemp.rem[9].flags = CFG_FLAG_USED;
    saved = cfgTemp;
    ASSERT_EQ(sysSave(4, &cfgTemp), 0);
    saved.sys.flags = uint32_t(saved.sys.flags) | 1u;   // saved
    asLoaded(&saved);
    ASSERT_EQ(sysOpen(4, &loaded), 0);
    EXPECT_EQ(firstDiff(loaded, saved), -1);
    Bytes file = readFile(4);
    EXPECT_EQ(get32(file, 16), 1u);                      // CPU count
    EXPECT_EQ(get32(file, 64), 3u);                      // macro count
    EXPECT_EQ(get32(file, 88), 1u);                      // matrix count
    EXPECT_EQ(get32(file, 100), 1u);                     // remote count
    EXPECT_EQ(loaded.fkey[0].key, 0x06000001u);
    EXPECT_EQ(loaded.fkey[1].key, 0x06010001u);
    EXPECT_EQ(loaded.fkey[2].key, 0x06020001u);
    EXPECT_EQ(loaded.fkey[3].key, 0u);
    EXPECT_EQ(file.size(), 104u + 660 + 108 + 312 + 3 * 8 + 64 + 148);
    // The save of a numbered file updates its entry, marked as rewritten.
    EXPECT_EQ(text(cfgEntry[4].name, CFG_NAME_LEN), "Standard");
    EXPECT_EQ(uint32_t(cfgEntry[4].flags), (uint32_t(cfgTemp.sys.flags) | CFG_FLAG_IO));
}

// The active file's save copies the load-default option into the start
// flags and clears the save state; a load sets the option from them.
TEST_F(SysFileTest, ActiveSaveAndLoadCarryTheStartFlag) {
    static CfgRecord loaded;
    cfgInit(&cfgTemp);
    cfgTemp.sys.options = uint32_t(cfgTemp.sys.options) | 0x80000000u;
    cfgTemp.grid.savePending = 1;
    cfgTemp.grid.saveCountdown = 600;
    sysHead.startFlags = 2;
    ASSERT_EQ(sysSave(-1, &cfgTemp), 0);
    EXPECT_EQ(uint32_t(sysHead.startFlags), 3u);
    EXPECT_EQ(uint32_t(cfgTemp.grid.savePending), 0u);
    EXPECT_EQ(uint32_t(cfgTemp.grid.saveCountdown), 0u);
    sysHead.startFlags = 0;
    ASSERT_EQ(sysOpen(-1, &loaded), 0);
    EXPECT_EQ(uint32_t(loaded.sys.options) & 0x80000000u, 0u);
    EXPECT_EQ(logCount("sysSave(-1): writing config /home/orvan/config/config.okc done"), 1);
}

// Every failure of a save gives a non-zero result and its log line, and the
// old file stays as it was: the new file cannot be opened, its rename fails
// or its writing fails (a file size limit in a child process).
TEST_F(SysFileTest, FailedSavesKeepTheOldFile) {
    cfgInit(&cfgTemp);
    cfgTextSet(cfgTemp.sys.name, CFG_NAME_LEN, "Old");
    ASSERT_EQ(sysSave(1, &cfgTemp), 0);
    ASSERT_EQ(sysSave(2, &cfgTemp), 0);
    Bytes old = readFile(1);
    CfgEntry entry = cfgEntry[1];

    cfgTextSet(cfgTemp.sys.name, CFG_NAME_LEN, "New");
    std::filesystem::create_directories(root.path(fileName(1) + ".tmp"));
    EXPECT_EQ(sysSave(1, &cfgTemp), 2);
    EXPECT_EQ(logCount("sysSave(1): file open failed"), 1);
    std::filesystem::remove(root.path(fileName(1) + ".tmp"));

    // A folder with something in it cannot be replaced by a file.
    std::filesystem::remove(root.path(fileName(3)));
    root.write(fileName(3) + "/keep", "x");
    EXPECT_EQ(sysSave(3, &cfgTemp), SYS_SAVE_WRITE_FAILED);
    EXPECT_EQ(logCount("sysSave(3): file write failed"), 1);
    EXPECT_FALSE(root.exists(fileName(3) + ".tmp"));
    EXPECT_TRUE(root.exists(fileName(3) + "/keep"));

    fullRecord(&cfgTemp);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        logCaptureStop();
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(sysSave(1, &cfgTemp));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), SYS_SAVE_WRITE_FAILED);
    EXPECT_EQ(readFile(1), old);
    EXPECT_FALSE(root.exists(fileName(1) + ".tmp"));
    EXPECT_EQ(memcmp(&cfgEntry[1], &entry, sizeof(entry)), 0);
}

// Kill trial: a child saving two configurations in turn is killed at random
// moments; after each kill the file loads whole as one of them.
TEST_F(SysFileTest, KilledSaveLeavesTheOldOrTheNewFile) {
    static CfgRecord a, b, loaded;
    for (CfgRecord* r : {&a, &b}) {
        cfgInit(r);
        for (int i = 0; i < 40; ++i) {
            r->cpu[i].flags = CFG_FLAG_USED;
            r->con[i].flags = CFG_FLAG_USED;
            r->user[i].flags = CFG_FLAG_USED;
        }
    }
    cfgTextSet(a.sys.name, CFG_NAME_LEN, "Alpha");
    cfgTextSet(b.sys.name, CFG_NAME_LEN, "Bravo");
    static CfgRecord expectA, expectB;
    cfgTemp = a;
    ASSERT_EQ(sysSave(-1, &cfgTemp), 0);
    ASSERT_EQ(sysOpen(-1, &expectA), 0);
    auto start = std::chrono::steady_clock::now();
    cfgTemp = b;
    ASSERT_EQ(sysSave(-1, &cfgTemp), 0);
    int64_t saveUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                         .count();
    ASSERT_EQ(sysOpen(-1, &expectB), 0);
    logCaptureStop();
    // The thousand loads and the children's saves log nothing to the output.
    fflush(stderr);
    int savedErr = dup(2);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    close(devNull);
    struct Restore {
        int fd;
        ~Restore() {
            fflush(stderr);
            dup2(fd, 2);
            close(fd);
        }
    } restore{savedErr};

    unsigned seed = 12345;
    int64_t span = 3 * saveUs + 1000;
    int midSave = 0, changed = 0;
    bool holdsA = false;          // the file holds B
    for (int kill = 0; kill < 1000; ++kill) {
        // The child saves the other configuration first, then both in turn.
        const CfgRecord* first = holdsA ? &b : &a;
        const CfgRecord* second = holdsA ? &a : &b;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int n = 0;; ++n) {
                cfgTemp = (n & 1) ? *second : *first;
                sysSave(-1, &cfgTemp);
            }
        }
        usleep(static_cast<useconds_t>(rand_r(&seed) % span));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        midSave += root.exists(fileName(-1) + ".tmp");
        ASSERT_EQ(sysOpen(-1, &loaded), 0) << "kill " << kill;
        bool isA = memcmp(&loaded, &expectA, sizeof(CfgRecord)) == 0;
        bool isB = memcmp(&loaded, &expectB, sizeof(CfgRecord)) == 0;
        ASSERT_TRUE(isA || isB) << "kill " << kill;
        changed += isA != holdsA;
        holdsA = isA;
    }
    // Kills came inside saves and after completed ones.
    EXPECT_GT(midSave, 0);
    EXPECT_GT(changed, 0);
    RecordProperty("killed_inside_a_save", midSave);
}

// --- Old versions --------------------------------------------------------

// Every version's file through its reader alone: the system section
// conversion, the records in the start of their slots, the extender
// post-processing and OSD defaults, the macro keys and the keyboard block.
TEST_F(SysFileTest, EveryOldVersionLoadsAndConverts) {
    static CfgRecord r;
    for (uint32_t v : sysFxVersions()) {
        SCOPED_TRACE(sysFxVersionText(v));
        Bytes file = sysFxFile(v);
        ASSERT_EQ(readBytes(file, &r), 0);
        const CfgSystem& s = r.sys;
        bool v01 = v < 0x30000;
        bool upTo0103 = v <= 0x10003;
        bool oldSys = v <= 0x30000;
        bool hasSntpOld = v == 0x10005 || v == 0x30000;
        EXPECT_EQ(text(s.name, CFG_NAME_LEN), "Fx " + sysFxVersionText(v));
        EXPECT_EQ(text(s.device, CFG_NAME_LEN), "MATRIX_FX");
        EXPECT_EQ(uint32_t(s.firstVConId), 4001u);
        // Old echoes up to 01.04, not in 01.05 and later.
        EXPECT_EQ(uint32_t(s.options), 0x14u | (v <= 0x10004 ? 0x8000000u : 0u));
        EXPECT_EQ(uint32_t(s.net.flags), 0x40u | (v == 0x10000 ? 0x102u : 0u));
        EXPECT_EQ(uint32_t(s.traceMask), upTo0103 ? 252u : 0x3Cu);
        EXPECT_EQ(uint32_t(s.syslogMask), upTo0103 ? 252u : 0x1F0u);
        for (int i = 0; i < 8; ++i) {
            uint32_t want = v <= 0x10002 ? uint32_t(scrDefault[i]) : v == 0x10003 ? 21u + i : 11u + i;
            EXPECT_EQ(uint32_t(s.keyMouse[i]), want) << i;
        }
        bool sntp = hasSntpOld || !oldSys;
        EXPECT_EQ(uint32_t(s.sntp.flags), sntp ? 0x80u : 0u);
        EXPECT_EQ(uint32_t(s.sntp.ip[0]), sntp ? 70u : 0u);
        EXPECT_EQ(int32_t(s.sntp.zone), sntp ? -2 : 0);
        EXPECT_EQ(uint32_t(s.syslog[0].port), 514u);
        EXPECT_EQ(uint32_t(s.syslog[0].flags), upTo0103 ? 0u : 0x40u);
        EXPECT_EQ(uint32_t(s.syslog[0].ip[0]), upTo0103 ? 0u : 50u);
        if (oldSys) {
            EXPECT_EQ(uint32_t(s.syslog[0].levels), upTo0103 ? 252u : 0x1F0u);
            EXPECT_EQ(uint32_t(s.syslog[1].facility), 136u);
            EXPECT_EQ(uint32_t(s.trap[0].flags), upTo0103 ? 0u : 1u);
            EXPECT_EQ(uint32_t(s.trap[0].ip[0]), upTo0103 ? 0u : 60u);
            EXPECT_EQ(uint32_t(s.ldap.port), 389u);
        } else {
            EXPECT_EQ(uint32_t(s.ldap.port), 636u);
        }
        for (int i = 0; i < 4; ++i) {
            uint32_t want = v >= 0x30003 ? (i == 3 ? 239u : 1u) : 255u;
            EXPECT_EQ(uint32_t(s.multicastIp[i]), want) << i;
        }
        // The old word at 276 has no place in the record.
        const uint8_t* sysBytes = reinterpret_cast<const uint8_t*>(&s);
        static const uint8_t pattern[4] = {0x5A, 0x5A, 0x5A, 0x5A};
        EXPECT_EQ(std::search(sysBytes, sysBytes + sizeof(s), pattern, pattern + 4), sysBytes + sizeof(s));

        EXPECT_EQ(text(r.cpu[0].name, CFG_NAME_LEN), "CPU_A");
        EXPECT_EQ(uint32_t(r.cpu[5].id), 1006u);
        EXPECT_EQ(uint32_t(r.cpu[1].flags), 0u);
        size_t conSize = v <= 0x10001 ? 240 : v <= 0x10003 ? 272 : 304;
        const uint8_t* con = reinterpret_cast<const uint8_t*>(&r.con[2]);
        EXPECT_EQ(con[conSize - 1], 0x77);
        EXPECT_EQ(uint32_t(r.con[2].id), 3003u);
        for (size_t i = conSize; i < sizeof(CfgConRecord); ++i) ASSERT_EQ(con[i], 0) << i;
        EXPECT_EQ(text(r.user[4].name, CFG_NAME_LEN), "bob");
        EXPECT_EQ(uint32_t(r.user[4].rights), 1u);

        // Extenders: the fixed one names its port row; the other loses its
        // port, and before 03.03 keeps its second link and only the in-use,
        // fixed and uni bits.
        bool oldExt = v <= 0x30002;
        EXPECT_EQ(uint32_t(r.ext[0].flags), 0x80010000u);
        EXPECT_EQ(uint32_t(r.ext[0].port), 7u);
        EXPECT_EQ(uint32_t(r.ext[0].port2), 8u);
        EXPECT_EQ(uint32_t(r.port[6].ext), 1u);
        EXPECT_EQ(uint32_t(r.port[6].extType), 1u);
        EXPECT_EQ(uint32_t(r.port[6].flags), oldExt ? CFG_FLAG_IO : 0u);
        EXPECT_EQ(uint32_t(r.ext[3].flags), oldExt ? 0x80000000u : 0x80080000u);
        EXPECT_EQ(uint32_t(r.ext[3].port), 0u);
        EXPECT_EQ(uint32_t(r.ext[3].port2), oldExt ? 10u : 0u);
        EXPECT_EQ(uint32_t(r.port[8].ext), 0u);
        for (int e : {0, 3}) {
            if (upTo0103)
                EXPECT_EQ(memcmp(&r.ext[e].osdFlags, osdDefault, sizeof(osdDefault)), 0);
            else
                EXPECT_EQ(uint32_t(r.ext[e].osdFlags), 0x1234u);
        }

        bool macros = v >= 0x10003;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(uint32_t(r.fkey[i].key), macros ? SYS_FX_FKEY_NEW[i] : 0u) << i;
            EXPECT_EQ(uint32_t(r.fkey[i].params), macros ? SYS_FX_FKEY_PARAMS[i] : 0u) << i;
        }
        EXPECT_EQ(uint32_t(r.fkey[3].key), 0u);
        bool matrices = !v01;
        EXPECT_EQ(text(r.mat[1].name, CFG_NAME_LEN), matrices ? "MAT_2" : "");
        EXPECT_EQ(uint32_t(r.mat[3].flags), matrices ? CFG_FLAG_USED : 0u);
        EXPECT_EQ(uint32_t(r.rem[7].port), v == CFG_VERSION ? 3389u : 0u);

        // The same file through sysOpen.
        logCaptureStart();
        writeFile(5, file);
        EXPECT_EQ(sysOpen(5, &r), 0);
        EXPECT_EQ(text(r.sys.name, CFG_NAME_LEN), "Fx " + sysFxVersionText(v));
        EXPECT_EQ(memcmp(&r.head, &cfgHead, sizeof(cfgHead)), 0);
        EXPECT_EQ(logCount("sysReadConfig(): reading config version " + sysFxVersionText(v)),
                      v == CFG_VERSION ? 0 : 1);
    }
}

// The top byte of the version word is not looked at.
TEST_F(SysFileTest, TopByteOfTheVersionIsIgnored) {
    static CfgRecord r;
    for (uint32_t v : {0x30006u, 0x10004u}) {
        Bytes file = sysFxFile(v);
        file[3] = 0xAB;
        ASSERT_EQ(readBytes(file, &r), 0) << std::hex << v;
        EXPECT_EQ(text(r.sys.name, CFG_NAME_LEN), "Fx " + sysFxVersionText(v));
    }
}

// A current file may carry shorter records: each fills the start of its
// slot and the rest stays zero.
TEST_F(SysFileTest, ShorterCurrentRecordsFillTheStartOfTheirSlot) {
    static CfgRecord r;
    Bytes file = sysFxFile(CFG_VERSION);
    put32(file, 8, 100);
    // The two CPU entries at 764 lose their last 4 bytes.
    file.erase(file.begin() + 764 + 108 + 104, file.begin() + 764 + 108 + 108);
    file.erase(file.begin() + 764 + 104, file.begin() + 764 + 108);
    r.cpu[5].reserved96[1] = 0xFFFFFFFF;
    ASSERT_EQ(readBytes(file, &r), 0);
    EXPECT_EQ(text(r.cpu[5].name, CFG_NAME_LEN), "CPU_F");
    EXPECT_EQ(uint32_t(r.cpu[5].reserved96[1]), 0u);
    EXPECT_EQ(text(r.user[4].name, CFG_NAME_LEN), "bob");
    EXPECT_EQ(uint32_t(r.rem[7].port), 3389u);
}

// The hex fixtures, one per version family, are the generator's minimal
// files byte for byte and load.
TEST_F(SysFileTest, HexFixturesMatchTheGeneratorAndLoad) {
    static CfgRecord r;
    const struct { const char* file; uint32_t version; size_t size; } cases[] = {
        {"v0103.hex", 0x10003, 788}, {"v0302.hex", 0x30002, 1232}, {"v0306.hex", 0x30006, 1292}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(std::string(ZEMRCPU_SOURCE_DIR) + "/tests/config/fixtures/" + c.file);
        std::stringstream ss;
        ss << in.rdbuf();
        Bytes hex;
        ASSERT_TRUE(sysFxParseHex(ss.str(), &hex));
        EXPECT_EQ(hex.size(), c.size);
        EXPECT_EQ(hex, sysFxFile(c.version, true));
        ASSERT_EQ(readBytes(hex, &r), 0);
        EXPECT_EQ(text(r.sys.name, CFG_NAME_LEN), "Hex");
        EXPECT_EQ(text(r.cpu[1].name, CFG_NAME_LEN), "C1");
        EXPECT_EQ(text(r.user[0].name, CFG_NAME_LEN), "admin");
        EXPECT_EQ(uint32_t(r.port[2].ext), 1u);
        EXPECT_EQ(uint32_t(r.fkey[0].key), 0x20200001u);
        EXPECT_EQ(uint32_t(r.fkey[0].params), 0x00020003u);
        if (c.version == 0x10003) EXPECT_EQ(uint32_t(r.sys.keyMouse[7]), 28u);
        writeFile(6, hex);
        EXPECT_EQ(sysOpen(6, &r), 0);
    }
}

// --- Broken files --------------------------------------------------------

struct Broken {
    const char* what;
    int code;
    Bytes (*make)();
};

// Offsets in the generator's full current file: CPU section at 764 (two
// entries of 108), CON at 980 (one of 308), extenders at 1288 (two of 100),
// users at 1488 (two of 312), macros at 2112 (three of 8), matrices at 2136
// (two of 64), remotes at 2264 (one of 148); 2412 bytes.
Bytes current() { return sysFxFile(CFG_VERSION); }
Bytes patched(size_t at, uint32_t v) {
    Bytes b = current();
    put32(b, at, v);
    return b;
}
Bytes cut(size_t size) {
    Bytes b = current();
    b.resize(size);
    return b;
}

const Broken brokenFiles[] = {
    {"empty file", SYS_ERR_FORMAT, [] { return Bytes{}; }},
    {"unknown version", SYS_ERR_FORMAT, [] { return patched(0, 0x00040000); }},
    {"header cut short", SYS_ERR_SYS_SIZE, [] { return cut(60); }},
    {"system size 600", SYS_ERR_SYS_SIZE, [] { return patched(4, 600); }},
    {"ends in the system section", SYS_ERR_SYS_DATA, [] { return cut(500); }},
    {"CPU size 108", SYS_ERR_CPU, [] { return patched(8, 108); }},
    {"CPU size negative", SYS_ERR_CPU, [] { return patched(8, 0xFFFFFFFC); }},
    {"CPU count above the table", SYS_ERR_CPU, [] { return patched(16, 513); }},
    {"CPU index outside the table", SYS_ERR_CPU, [] { return patched(764, 512); }},
    {"ends in the CPU section", SYS_ERR_CPU, [] { return cut(900); }},
    {"CON size 305", SYS_ERR_CON, [] { return patched(20, 305); }},
    {"extender count above the table", SYS_ERR_EXT, [] { return patched(40, 2049); }},
    {"user index outside the table", SYS_ERR_USER, [] { return patched(1488, 256); }},
    {"macro size 9", SYS_ERR_FKEY, [] { return patched(56, 9); }},
    {"macro count above the table", SYS_ERR_FKEY, [] { return patched(64, 8193); }},
    {"ends in the macro section", SYS_ERR_FKEY, [] { return cut(2120); }},
    {"matrix index outside the table", SYS_ERR_MAT_REM, [] { return patched(2136, 24); }},
    {"remote size 145", SYS_ERR_MAT_REM, [] { return patched(92, 145); }},
    {"bytes after the remote section", SYS_ERR_MAT_REM, [] {
         Bytes b = current();
         b.push_back(0);
         return b;
     }},
    {"record image of earlier builds", SYS_ERR_MAT_REM, [] {
         static CfgRecord image;
         cfgInit(&image);
         const uint8_t* p = reinterpret_cast<const uint8_t*>(&image);
         return Bytes(p, p + offsetof(CfgRecord, port));
     }},
    {"01.04 CPU size 100", SYS_ERR_CPU, [] {
         Bytes b = sysFxFile(0x10004);
         put32(b, 8, 100);
         return b;
     }},
    {"01.03 ends in the keyboard block", SYS_ERR_SYS_DATA, [] {
         Bytes b = sysFxFile(0x10003);
         b.resize(b.size() - 4);
         return b;
     }},
};

// Each broken file ends its load with its code and the log lines, gives the
// factory settings and stays stored as it was.
TEST_F(SysFileTest, BrokenFilesGiveTheirCodeAndFactorySettings) {
    static CfgRecord r;
    for (const Broken& c : brokenFiles) {
        SCOPED_TRACE(c.what);
        logCaptureStart();
        Bytes file = c.make();
        writeFile(7, file);
        memset(&r, 0xEE, sizeof(r));
        EXPECT_EQ(sysOpen(7, &r), c.code);
        const char* line = c.code == SYS_ERR_FORMAT ? "sysOpen(): unknown file format" : "sysOpen(): invalid configuration";
        EXPECT_EQ(logCount(line), 1);
        EXPECT_EQ(logCount("sysOpen(): using factory settings"), 1);
        EXPECT_EQ(memcmp(&r, &factory(), sizeof(r)), 0);
        EXPECT_EQ(readFile(7), file);
    }
    // A number outside -1..8 leaves the record; a missing file gives the
    // factory settings and 2.
    memset(&r, 0xEE, sizeof(r));
    EXPECT_EQ(sysOpen(9, &r), 1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&r)[100], 0xEE);
    EXPECT_EQ(logCount("sysOpen(9): invalid file number"), 1);
    EXPECT_EQ(sysOpen(8, &r), 2);
    EXPECT_EQ(memcmp(&r, &factory(), sizeof(r)), 0);
    EXPECT_EQ(sysSave(-2, &cfgTemp), 1);
    EXPECT_EQ(logCount("sysSave(-2): invalid file number"), 1);
}

// --- Entries -------------------------------------------------------------

TEST_F(SysFileTest, EntriesComeFromTheFilesOfEveryVersion) {
    for (int file = 0; file <= 8; ++file) {
        memset(&cfgEntry[file], 0, sizeof(CfgEntry));
        cfgTextSet(cfgEntry[file].name, CFG_NAME_LEN, "Before");
    }
    writeFile(0, sysFxFile(0x10001));
    writeFile(1, sysFxFile(0x30004));
    writeFile(2, sysFxFile(CFG_VERSION));
    writeFile(3, patched(0, 0x00050000));
    writeFile(4, Bytes{6, 0, 3, 0, 1});
    // Files 5 to 8 are missing.
    EXPECT_EQ(sysReadCfgEntry(), 8);
    EXPECT_EQ(text(cfgEntry[0].name, CFG_NAME_LEN), "Fx 01.01");
    EXPECT_EQ(text(cfgEntry[0].info, CFG_INFO_LEN), "Fixture file");
    EXPECT_EQ(uint32_t(cfgEntry[0].flags), 1u);
    EXPECT_EQ(text(cfgEntry[1].name, CFG_NAME_LEN), "Fx 03.04");
    EXPECT_EQ(text(cfgEntry[2].name, CFG_NAME_LEN), "Fx 03.06");
    for (int file : {3, 4}) {
        EXPECT_EQ(text(cfgEntry[file].name, CFG_NAME_LEN), "Standard") << file;
        EXPECT_EQ(text(cfgEntry[file].info, CFG_INFO_LEN), "Factory settings") << file;
        EXPECT_EQ(uint32_t(cfgEntry[file].flags), 0u) << file;
    }
    EXPECT_EQ(text(cfgEntry[5].name, CFG_NAME_LEN), "Before");
    EXPECT_EQ(logCount("sysReadCfgEntry(): file open failed file #8"), 1);
    EXPECT_EQ(logCount("sysReadCfgEntry(): unknown file format file #3"), 1);
}

// The automatic save counts down and saves the live record when it ends.
TEST_F(SysFileTest, AutomaticSaveTickSavesWhenTheCountdownEnds) {
    cfgInit(&cfgData);
    cfgTextSet(cfgData.sys.name, CFG_NAME_LEN, "Auto");
    cfgData.sys.options = uint32_t(cfgData.sys.options) | CFG_OPT_AUTO_SAVE;
    cfgData.grid.savePending = 1;
    cfgData.grid.saveCountdown = 2;
    EXPECT_EQ(sysUpdate(), 0);
    EXPECT_FALSE(root.exists(fileName(-1)));
    EXPECT_EQ(sysUpdate(), 0);
    ASSERT_TRUE(root.exists(fileName(-1)));
    static CfgRecord r;
    ASSERT_EQ(sysOpen(-1, &r), 0);
    EXPECT_EQ(text(r.sys.name, CFG_NAME_LEN), "Auto");
}

}  // namespace
