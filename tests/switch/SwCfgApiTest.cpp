// The configuration requests on their real road: the firmware as a child
// process on the simulated chassis, a control-software client on its API
// port writing record blocks, the clock and the file commands, and the
// firmware's own files, clock device and board commands under its root.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CFG.h"
#include "LAN.h"
#include "MOD.h"
#include "RecordBytes.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

Bytes blockFrame(uint8_t request, int first, int count, const Bytes& rows) {
    return lanFrame('(', request, blockPayload(first, count, rows));
}

Bytes fileFrame(uint8_t request, int file) { return lanFrame('(', request, le16Bytes(file)); }

Bytes timeFrame(std::initializer_list<uint8_t> bcd) { return lanFrame('(', 'T', Bytes(bcd)); }

const Bytes kAck{BIN_ACK};
const Bytes kNak{BIN_NAK};

// The firmware on the default chassis and a client of its API port at
// level 10.
class SwCfgApiTest : public ::testing::Test {
protected:
    TempRoot root{false};
    FirmwareProcess fw;
    int offset = 0;
    LanClient c;

    void SetUp() override {
        crcInit();
        offset = lanFreePortOffset();
        std::vector<std::string> args{"--root", root.dir, "--chassis",
                                      std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf",
                                      "--time-scale", "10", "--port-offset", std::to_string(offset)};
        ASSERT_TRUE(fw.startArgs(root.dir, args));
        ASSERT_TRUE(connectAfterStart(1)) << fw.output();
        // The fresh root's first start wrote the settings files and rebooted.
        EXPECT_EQ(countOf(commands(), "shutdown -r now\n"), 1);
    }
    // The reboots since the first start's.
    int reboots() const { return countOf(commands(), "shutdown -r now\n") - 1; }
    void TearDown() override { fw.kill(); }

    // Waits for the n-th start of the API task, then connects and asks for
    // level 10.
    bool connectAfterStart(int n) {
        if (!waitUntil([&] { return countOf(fw.output(), "lanApiStart(): API=") >= n; }, 30000)) return false;
        bool up = waitUntil([&] { return c.connect(LAN_PORT_API + offset, 500); }, 10000);
        return up && c.send(lanFrame('(', 'a', {10, 0, 0, 0}));
    }
    // A request and its answer. Busy is asked again, as a client does: the
    // API opens once the switching task is ready, and a request that comes
    // before the task's first wait in its loop finds it still starting.
    Bytes ask(const Bytes& f) {
        Bytes a;
        for (int attempt = 0; attempt < 50; ++attempt) {
            EXPECT_TRUE(c.send(f));
            a = c.answer(5000);
            if (a != Bytes{BIN_BUSY}) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return a;
    }
    // The rows of a record get ('(E', '(G', ...), without the answer head.
    Bytes rows(uint8_t request, int first, int count) {
        Bytes a = ask(lanFrame('(', request, [&] {
            Bytes p = le16Bytes(first);
            Bytes n = le16Bytes(count);
            p.insert(p.end(), n.begin(), n.end());
            return p;
        }()));
        if (a.size() < 9 || a[1] != ')' || a[2] != request) return a;
        return Bytes(a.begin() + 9, a.end());
    }
    std::string file(const std::string& rel) const { return root.read("/home/orvan/config" + rel); }
    std::string commands() const { return root.read("/sim/commands.log"); }
};

// Every record family written through its set request and read back
// through its get request holds the bytes sent.
TEST_F(SwCfgApiTest, EveryRecordFamilyIsStoredByteForByte) {
    CfgPortRecord port{};
    port.extType = 0x1234;
    port.flags = CFG_PORT_AVAILABLE;
    port.input = 7;
    CfgCpuRecord cpu{};
    cfgTextSet(cpu.name, CFG_NAME_LEN, "Render 9");
    cpu.flags = CFG_FLAG_USED;
    cpu.id = 1200;
    CfgConRecord con{};
    cfgTextSet(con.name, CFG_NAME_LEN, "Desk 21");
    con.flags = CFG_FLAG_USED;
    con.id = 3200;
    memset(con.vLock, 0x5A, sizeof(con.vLock));
    CfgExtRecord ext{};
    cfgTextSet(ext.name, CFG_NAME_LEN, "EXT 101");
    ext.flags = CFG_FLAG_USED;   // on no port: not online
    ext.id = 90000101;
    ext.type = 0x20001;
    CfgUserRecord user{};
    cfgTextSet(user.name, CFG_NAME_LEN, "Operator");
    cfgTextSet(user.password, CFG_NAME_LEN, "s3cret");
    user.flags = CFG_FLAG_USED;
    user.rights = 0x3;
    ModListEntry mod{};
    mod.kind = 0x203;
    mod.second = 9;
    mod.status = 0x1;
    snprintf(mod.version, sizeof(mod.version), "ZEMRIO   APP 1 F01.00 01.01.26");
    CfgFKeyRecord keys[3] = {};
    for (int i = 0; i < 3; ++i) {
        keys[i].key = 0x00110000u + static_cast<uint32_t>(i);
        keys[i].params = 0x00010002u * static_cast<uint32_t>(i + 1);
    }
    CfgMatRecord mat{};
    mat.flags = CFG_FLAG_USED;
    cfgTextSet(mat.name, CFG_NAME_LEN, "Hall B");
    mat.ports = 48;
    CfgRemRecord rem{};
    rem.flags = CFG_FLAG_USED;
    rem.type = 2;
    cfgTextSet(rem.name, CFG_NAME_LEN, "Remote 8");
    rem.port = 5900;

    Bytes keyRows;
    for (const CfgFKeyRecord& k : keys) {
        Bytes b = bytesOf(k);
        keyRows.insert(keyRows.end(), b.begin(), b.end());
    }
    const struct {
        const char* name;
        uint8_t set, get;
        int first, count;
        Bytes rows;
    } cases[] = {
        {"port", 'F', 'E', 39, 1, bytesOf(port)},  {"cpu", 'H', 'G', 100, 1, bytesOf(cpu)},
        {"con", 'J', 'I', 20, 1, bytesOf(con)},    {"extender", 'L', 'K', 100, 1, bytesOf(ext)},
        {"user", 'N', 'M', 10, 1, bytesOf(user)},  {"module list", 'P', 'O', 200, 1, bytesOf(mod)},
        {"macro", 'Z', 'Y', 4000, 3, keyRows},     {"matrix", 'f', 'e', 3, 1, bytesOf(mat)},
        {"remote", 'q', 'p', 7, 1, bytesOf(rem)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(ask(blockFrame(k.set, k.first, k.count, k.rows)), kAck);
        EXPECT_EQ(rows(k.get, k.first, k.count), k.rows);
        // A block outside the table is refused (-1 names the extender
        // slots of '(L' and the holding record of '(P').
        EXPECT_EQ(ask(blockFrame(k.set, k.set == 'L' ? -9 : -2, 1, k.rows)), kNak);
        EXPECT_EQ(ask(blockFrame(k.set, k.first, 0, k.rows)), kNak);
        EXPECT_EQ(rows(k.get, k.first, k.count), k.rows);
    }

    // The system section: what is sent is what is read back.
    Bytes sys = ask(lanFrame('(', 'C', {}, false));
    ASSERT_EQ(sys.size(), 665u);
    Bytes section(sys.begin() + 5, sys.end());
    CfgSystem s;
    memcpy(&s, section.data(), sizeof(s));
    cfgTextSet(s.name, CFG_NAME_LEN, "Studio 4");
    cfgTextSet(s.info, CFG_INFO_LEN, "written by the client");
    s.osdTimeout = 45;
    EXPECT_EQ(ask(lanFrame('(', 'D', bytesOf(s))), kAck);
    Bytes back = ask(lanFrame('(', 'C', {}, false));
    ASSERT_EQ(back.size(), 665u);
    EXPECT_EQ(Bytes(back.begin() + 5, back.end()), bytesOf(s));
}

// '(T' sets the clock device with the date it names; digits that are not
// BCD and dates that do not exist set nothing. '(S' answers BCD digits.
TEST_F(SwCfgApiTest, ClockIsSetFromBcdDatesThatExist) {
    EXPECT_EQ(ask(timeFrame({0x56, 0x34, 0x12, 0x04, 0x31, 0x12, 0x99})), kAck);
    EXPECT_EQ(root.read("/sim/rtc"), "2099-12-31 12:34:56\n");
    EXPECT_NE(commands().find("hwclock --hctosys"), std::string::npos);
    const struct {
        const char* name;
        Bytes frame;
    } refused[] = {
        {"seconds 1A", timeFrame({0x1A, 0x00, 0x12, 0x00, 0x01, 0x01, 0x30})},
        {"month 1F", timeFrame({0x00, 0x00, 0x12, 0x00, 0x01, 0x1F, 0x30})},
        {"year A0", timeFrame({0x00, 0x00, 0x12, 0x00, 0x01, 0x01, 0xA0})},
        {"31 February", timeFrame({0x00, 0x00, 0x12, 0x00, 0x31, 0x02, 0x24})},
        {"29 February 2023", timeFrame({0x00, 0x00, 0x12, 0x00, 0x29, 0x02, 0x23})},
        {"month 13", timeFrame({0x00, 0x00, 0x12, 0x00, 0x01, 0x13, 0x24})},
        {"hour 24", timeFrame({0x00, 0x00, 0x24, 0x00, 0x01, 0x01, 0x24})},
        {"day 0", timeFrame({0x00, 0x00, 0x12, 0x00, 0x00, 0x01, 0x24})},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ask(r.frame), kNak);
        EXPECT_EQ(root.read("/sim/rtc"), "2099-12-31 12:34:56\n");
    }
    EXPECT_EQ(ask(timeFrame({0x00, 0x00, 0x00, 0x04, 0x29, 0x02, 0x24})), kAck);   // a leap day
    EXPECT_EQ(root.read("/sim/rtc"), "2024-02-29 00:00:00\n");

    Bytes now = ask(lanFrame('(', 'S', {}, false));
    ASSERT_EQ(now.size(), 12u);
    EXPECT_EQ(Bytes(now.begin(), now.begin() + 5), (Bytes{BIN_ESC, ')', 'S', 12, 0}));
    for (size_t i = 5; i < 12; ++i) {
        EXPECT_LE(now[i] >> 4, 9) << i;
        EXPECT_LE(now[i] & 0xF, 9) << i;
    }
}

// '(V' saves where it is told; '(U' loads a file, makes it the active one
// and restarts, so that the restarted firmware runs with what was saved.
// A file that cannot be loaded answers NAK and leaves every stored file as
// it was; so does a number outside the files.
TEST_F(SwCfgApiTest, SavedFilesAreOpenedAfterARestartAndBadOnesAreRefused) {
    auto setUser = [&](const char* name) {
        CfgUserRecord user{};
        cfgTextSet(user.name, CFG_NAME_LEN, name);
        user.flags = CFG_FLAG_USED;
        return ask(blockFrame('N', 10, 1, bytesOf(user)));
    };
    auto userName = [&] {
        Bytes r = rows('M', 10, 1);
        return r.size() == sizeof(CfgUserRecord) ? std::string(reinterpret_cast<const char*>(r.data())) : "?";
    };
    ASSERT_EQ(setUser("Saved"), kAck);
    EXPECT_EQ(ask(fileFrame('V', 3)), kAck);
    ASSERT_EQ(setUser("Later"), kAck);
    EXPECT_EQ(ask(fileFrame('V', 9)), kNak);
    EXPECT_EQ(ask(fileFrame('V', -2)), kNak);

    // Files that do not load: missing, and one of a version no reader
    // knows (its header alone).
    ASSERT_EQ(unlink(root.path("/home/orvan/config/config05.okc").c_str()), 0);
    CfgHeader head{};
    head.version = 0x00990001;
    head.sysSize = sizeof(CfgSystem);
    root.write("/home/orvan/config/config04.okc", std::string(reinterpret_cast<const char*>(&head), sizeof(head)));
    const std::string active = file("/config.okc");
    ASSERT_FALSE(active.empty());
    for (int bad : {5, 4, 9, -3}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ask(fileFrame('U', bad)), kNak);
        EXPECT_EQ(file("/config.okc"), active);
    }
    EXPECT_FALSE(root.exists("/home/orvan/config/config05.okc"));
    EXPECT_EQ(file("/config04.okc").size(), sizeof(head));
    EXPECT_EQ(countOf(commands(), "shutdown"), 1);
    EXPECT_EQ(userName(), "Later");

    // File 3 becomes the active file and the firmware restarts with it.
    EXPECT_EQ(ask(fileFrame('U', 3)), kAck);
    ASSERT_TRUE(connectAfterStart(2)) << fw.output();
    EXPECT_EQ(reboots(), 1);
    // The active file holds file 3's records; the restarted firmware may
    // have saved it again after its check of the loaded record.
    EXPECT_NE(file("/config.okc").find("Saved"), std::string::npos);
    EXPECT_EQ(file("/config.okc").find("Later"), std::string::npos);
    EXPECT_EQ(userName(), "Saved");

    // The live configuration saved as the active file survives a kill.
    ASSERT_EQ(setUser("Active"), kAck);
    EXPECT_EQ(ask(fileFrame('V', -1)), kAck);
    fw.kill();
    std::vector<std::string> args{"--root", root.dir, "--chassis",
                                  std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf",
                                  "--time-scale", "10", "--port-offset", std::to_string(offset)};
    ASSERT_TRUE(fw.startArgs(root.dir, args));
    ASSERT_TRUE(connectAfterStart(1)) << fw.output();
    EXPECT_EQ(userName(), "Active");
}

// '(U' with every file number restarts the firmware, -1 with the live
// configuration; -2 powers the matrix off (the process ends).
TEST_F(SwCfgApiTest, OpenRestartsForEveryFileAndPowersOffWithMinusTwo) {
    int starts = 1;
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, -1}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ask(fileFrame('U', n)), kAck);
        ASSERT_TRUE(connectAfterStart(++starts)) << fw.output();
        EXPECT_EQ(reboots(), starts - 1);
        EXPECT_NE(fw.output().find("swBinOpenConfig(): FILE=" + std::to_string(n)), std::string::npos);
    }
    EXPECT_EQ(ask(fileFrame('U', -2)), kAck);
    ASSERT_TRUE(fw.waitExit(20000)) << fw.output();
    EXPECT_EQ(fw.exitStatus, 0);
    EXPECT_NE(commands().find("shutdown -hP now\n"), std::string::npos);
}

}  // namespace

namespace {

Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// As a new user would rename the matrix: the system section read ('(C'),
// its device name changed and written back ('(D'), then the matrix command
// "save and restart" ('{G' 2 with P1 0). The file is saved, and the restart
// writes the new host name and asks for a certificate in that name.
TEST_F(SwCfgApiTest, RenamedMatrixSavesRestartsAndWritesItsHostName) {
    Bytes s = ask(lanFrame('(', 'C', {}, false));
    ASSERT_EQ(s.size(), 5 + sizeof(CfgSystem));
    CfgSystem sys;
    memcpy(&sys, s.data() + 5, sizeof(sys));
    cfgTextSet(sys.device, sizeof(sys.device), "RENAMED_01");
    ASSERT_EQ(ask(lanFrame('(', 'D', bytesOf(sys))), kAck);
    Bytes cmd = le32(2);
    for (uint32_t p : {0u, 0u}) {
        Bytes w = le32(p);
        cmd.insert(cmd.end(), w.begin(), w.end());
    }
    EXPECT_EQ(ask(lanFrame('{', 'G', cmd)), kAck);
    ASSERT_TRUE(connectAfterStart(2)) << fw.output();
    EXPECT_EQ(reboots(), 1);
    EXPECT_NE(file("/config.okc").find("RENAMED_01"), std::string::npos);
    EXPECT_EQ(root.read("/etc/hostname"), "RENAMED_01");
    EXPECT_NE(root.read("/home/orvan/bin/certreq.cfg").find("CN = RENAMED_01\n"), std::string::npos);
    EXPECT_NE(commands().find("/home/orvan/bin/certreq.sh"), std::string::npos);
}

}  // namespace
