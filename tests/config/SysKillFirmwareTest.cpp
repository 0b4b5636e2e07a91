// Kill trial of the real firmware: a control-software client changes a user
// record ('(N') and saves the live configuration ('(V') as the active file
// and as a numbered file in a loop, while the firmware, run as a child
// process on the simulated chassis, is killed with SIGKILL and started again
// on the same root. After each kill every stored file loads (never factory
// settings) and holds a user name whose save the client had asked for, and
// the restarted firmware loads its files without a reader error.
#include <gtest/gtest.h>

#include <cstdio>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CFG.h"
#include "LAN.h"
#include "SYS.h"
#include "RecordBytes.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

const Bytes kAck{BIN_ACK};
constexpr int USER_ROW = 10;
constexpr int FILE_LAST = 8;
constexpr const char* ACTIVE_TMP = "/home/orvan/config/config.okc.tmp";

// '(N' with one user row at USER_ROW carrying name.
Bytes userFrame(const std::string& name) {
    CfgUserRecord user{};
    cfgTextSet(user.name, CFG_NAME_LEN, name.c_str());
    user.flags = CFG_FLAG_USED;
    return lanFrame('(', 'N', blockPayload(USER_ROW, 1, bytesOf(user)));
}

std::string userName(const CfgRecord& r) {
    char out[CFG_NAME_LEN + 1];
    cfgTextGet(out, sizeof(out), r.user[USER_ROW].name, CFG_NAME_LEN);
    return out;
}

// What a file may hold after a kill: the name of its last acknowledged save,
// or of the save under way (asked for, its answer not received).
struct FileExpect {
    std::string acked;
    std::string pending;
    bool hasPending = false;
    bool holds(const std::string& name) const { return name == acked || (hasPending && name == pending); }
    std::string text() const { return "'" + acked + "'" + (hasPending ? " or '" + pending + "'" : ""); }
};

// Where a kill comes.
enum class KillAt {
    Anywhere,   // a random moment of the client's loop
    InSave,     // once the active file's new form is being written
    StartUp,    // a random moment of the start, before the API answers
};

class SysKillFirmwareTest : public ::testing::Test {
protected:
    TempRoot root;   // also the root of this process's sysOpen
    FirmwareProcess fw;
    int offset = 0;
    std::vector<std::string> args;

    void SetUp() override {
        crcInit();
        offset = lanFreePortOffset();
        args = {"--root", root.dir, "--chassis", std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf",
                "--time-scale", "10", "--port-offset", std::to_string(offset)};
    }
    void TearDown() override { fw.kill(); }

    // Waits for the API task of the started firmware, then connects and asks
    // for level 10.
    bool connect(LanClient& c) {
        if (!waitUntil([&] { return countOf(fw.output(), "lanApiStart(): API=") >= 1; }, 60000)) return false;
        if (!waitUntil([&] { return c.connect(LAN_PORT_API + offset, 500); }, 20000)) return false;
        return c.send(lanFrame('(', 'a', {10, 0, 0, 0}));
    }
    // The start loaded every file without a reader error.
    void expectCleanStart() const {
        std::string out = fw.output();
        for (const char* error : {"factory settings", "invalid configuration", "unknown file format", "file open failed"})
            EXPECT_EQ(countOf(out, error), 0) << error << "\n" << out;
    }
};

// The files themselves are loaded by this process after each kill: the
// restarted firmware takes the I/O boards' copy of the configuration when
// they keep one, which would hide a file lost to factory settings from a
// client. Its log shows how its own loads went.
TEST_F(SysKillFirmwareTest, KilledFirmwareRestartsWithTheSavedFiles) {
    constexpr int KILLS = 32;
    static CfgRecord loaded;
    FileExpect expect[FILE_LAST + 2];   // [0] the active file, [n] file n
    unsigned seed = 4711;
    int midSave = 0, startUpKills = 0, cycles = 0;
    int64_t startUs = 0;               // how long the last start took
    auto begin = std::chrono::steady_clock::now();
    auto since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t).count();
    };

    for (int kill = 0; kill < KILLS; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        // The first start makes the files; later ones are killed in turn
        // anywhere in the loop, inside a save of the active file, and
        // during the start itself.
        KillAt at = kill % 4 == 2 ? KillAt::InSave : kill % 4 == 3 ? KillAt::StartUp : KillAt::Anywhere;
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(fw.startArgs(root.dir, args));

        if (at == KillAt::StartUp) {
            std::this_thread::sleep_for(std::chrono::microseconds(rand_r(&seed) % (startUs + 1)));
            fw.signal(SIGKILL);
            ++startUpKills;
        } else {
            LanClient c;
            ASSERT_TRUE(connect(c)) << fw.output();
            startUs = since(started);
            expectCleanStart();

            // The client changes the user and saves it in a loop until the
            // kill ends the firmware under it: then the connection closes
            // without an answer. Any answer but ACK fails.
            std::atomic<bool> killed{false}, clientDone{false};
            auto delay = std::chrono::microseconds(rand_r(&seed) % 400000);
            std::thread killer([&] {
                if (at == KillAt::InSave) {
                    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (access(root.path(ACTIVE_TMP).c_str(), F_OK) != 0 && !clientDone &&
                           std::chrono::steady_clock::now() < end)
                        std::this_thread::yield();
                } else {
                    std::this_thread::sleep_for(delay);
                }
                fw.signal(SIGKILL);
                killed = true;
            });
            auto acked = [&](const Bytes& frame) {
                Bytes a = c.send(frame) ? c.answer(10000) : Bytes{};
                if (!a.empty() && a != kAck && !killed) ADD_FAILURE() << "request " << frame[2] << " not acknowledged";
                return a == kAck;
            };
            for (int n = 0;; ++n) {
                // Formatted, not concatenated: g++ 12 at -O3 sees a false
                // overlap in the string operators here.
                char text[32];
                snprintf(text, sizeof(text), "K%d-%d", kill, n);
                const std::string name = text;
                if (!acked(userFrame(name))) break;
                bool saved = true;
                for (int file : {-1, 1 + n % FILE_LAST}) {
                    FileExpect& e = expect[file == -1 ? 0 : file];
                    e.pending = name;
                    e.hasPending = true;
                    if (!acked(lanFrame('(', 'V', le16Bytes(file)))) {
                        saved = false;
                        break;
                    }
                    e.acked = name;
                    e.hasPending = false;
                }
                if (!saved) break;
                ++cycles;
            }
            clientDone = true;
            killer.join();
        }
        ASSERT_TRUE(fw.waitExit(20000));
        ASSERT_EQ(fw.exitSignal, SIGKILL) << fw.output();

        // Every stored file loads whole and holds what its saves wrote.
        midSave += root.exists(ACTIVE_TMP);
        for (int file = -1; file <= FILE_LAST; ++file) {
            SCOPED_TRACE("file " + std::to_string(file));
            ASSERT_EQ(sysOpen(file, &loaded), 0);
            if (file == 0) continue;   // the default file is never saved here
            FileExpect& e = expect[file == -1 ? 0 : file];
            std::string name = userName(loaded);
            EXPECT_TRUE(e.holds(name)) << "holds '" << name << "', expected " << e.text();
            // A save cut short by the kill may have been completed or not:
            // the file tells which.
            e.acked = name;
            e.hasPending = false;
        }
    }
    // The last start loads what the last kill left.
    ASSERT_TRUE(fw.startArgs(root.dir, args));
    LanClient c;
    ASSERT_TRUE(connect(c)) << fw.output();
    expectCleanStart();

    EXPECT_GT(midSave, 0);
    EXPECT_GT(cycles, KILLS);
    RecordProperty("kills", KILLS);
    RecordProperty("kills_during_start", startUpKills);
    RecordProperty("kills_inside_a_save", midSave);
    RecordProperty("save_cycles", cycles);
    RecordProperty("seconds", static_cast<int>(since(begin) / 1000000));
}

}  // namespace
