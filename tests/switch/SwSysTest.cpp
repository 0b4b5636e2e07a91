// The system server as control software meets it: the whole firmware runs
// in this process on the simulated chassis (time 20 times as fast, board
// commands only recorded), and clients on loopback send '<' requests to its
// API port, which the switching task serves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "../../sim/IOBOARD.h"
#include "BIN.h"
#include "EEPROM.h"
#include "LAN.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PLAT.h"
#include "SIM.h"
#include "SPI.h"
#include "SWITCH.h"
#include "SWSYS.h"
#include "TSK.h"
#include "FirmwareRun.h"
#include "SwFirmwareFixture.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

const std::string kChassis = std::string(testChassis48) + "version ZEMRPXP  PLD 1 F01.02 17.12.26\n";

Bytes u16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes text(const std::string& s, bool nul = true) {
    Bytes b(s.begin(), s.end());
    if (nul) b.push_back(0);
    return b;
}
std::string textAt(const Bytes& f, size_t at) {
    std::string s;
    for (size_t i = at; i < f.size() && f[i] != 0; ++i) s += static_cast<char>(f[i]);
    return s;
}

const Bytes kAck{BIN_ACK}, kNak{BIN_NAK};

// The firmware in this process with the given chassis, board commands
// recorded; a client at level 10.
class SwSysTest : public SwFirmwareTest {
protected:
    void SetUp() override { start(kChassis); }
    void start(const std::string& chassis) {
        clearCommands();
        startFirmware(chassis, recordCommand);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(c.send(lanFrame('(', 'a', {10, 0, 0, 0})));   // never answered
    }

    Bytes ask(LanClient& client, uint8_t request, const Bytes& payload, int timeoutMs = 8000) {
        EXPECT_TRUE(client.send(lanFrame('<', request, payload)));
        return client.answer(timeoutMs);
    }
    Bytes ask(uint8_t request, const Bytes& payload, int timeoutMs = 8000) { return ask(c, request, payload, timeoutMs); }
    Bytes open(LanClient& client, const std::string& name, int mode) {
        return ask(client, 'J', cat(cat({0}, u16(mode)), text(name)));
    }
    Bytes open(const std::string& name, int mode) { return open(c, name, mode); }
    Bytes write(LanClient& client, const Bytes& data) {
        return ask(client, 'L', cat(cat({0}, u16(static_cast<int>(data.size()))), data));
    }
    Bytes read(int count) { return ask('K', cat({0}, u16(count))); }

    // Frames '<' request the board in the slot took since its log was
    // cleared, and how many of them came by the broadcast line.
    static int framesSeen(int slot, uint8_t request, int* broadcast = nullptr) {
        int n = 0, b = 0;
        for (int i = 0; i < simIoBoardFrameCount(slot) && i < SIM_IO_FRAME_LOG; ++i) {
            SimIoFrame f;
            if (!simIoBoardFrame(slot, i, &f) || f.server != '<' || f.request != request) continue;
            ++n;
            b += f.broadcast;
        }
        if (broadcast != nullptr) *broadcast = b;
        return n;
    }
    static void clearFrames() {
        for (int slot = 1; slot <= 3; ++slot) simIoBoardClearFrames(slot);
    }
};

// ---------------------------------------------------------------------------
// The ID table.
// ---------------------------------------------------------------------------
TEST_F(SwSysTest, VersionNameAndSerialFollowTheId) {
    char myVersion[31] = {};
    memcpy(myVersion, modMyData.version, 30);
    const struct {
        const char* name;
        Bytes id;
        std::string version;   // empty: NAK
    } cases[] = {
        {"this firmware", {0, 0, 0}, myVersion},
        {"board logic", {0, 6, 7}, "ZEMRPXP  PLD 1 F01.02 17.12.26"},
        {"index 1 refused", {0, 1, 0}, ""},
        {"index 7 refused", {0, 7, 0}, ""},
        {"board in slot 2", {2, 0, 0}, "ZIO8DVIA SYS 1 F01.00 01.01.26"},
        {"slot 255 is invalid", {255, 0, 0}, ""},
        {"slot outside the range", {40, 0, 0}, ""},
        // The chassis units answer through taskINT.
        {"cooling unit 1", {0, 3, 0}, "COOLING UNIT F01.00 01.01.26"},
        {"power unit", {0, 5, 0}, "POWER UNIT F01.00 01.01.26"},
    };
    ASSERT_TRUE(waitUntil([] { return taskData[TASK_INT].ready != 0; }, 30000));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes a = ask('A', k.id, 15000);
        if (k.version.empty()) {
            EXPECT_EQ(a, kNak);
            continue;
        }
        ASSERT_EQ(a.size(), 38u);
        EXPECT_EQ(Bytes(a.begin(), a.begin() + 8), cat({BIN_ESC, '>', 'A', 38, 0}, k.id));
        EXPECT_EQ(std::string(a.begin() + 8, a.end()).c_str(), k.version);
    }
    EXPECT_EQ(logCount("swBinGetVersion(): ID=255.0.0 invalid slot"), 1);
    EXPECT_EQ(logCount("swBinGetVersion(): ID=0.1.0 failed"), 1);

    // The operating system's text while it is empty, and once it is there.
    char os[32];
    memcpy(os, modOSVersion, sizeof(os));
    modOSVersion[0] = 0;
    EXPECT_EQ(ask('A', {0, 10, 0}), kNak);
    snprintf(modOSVersion, sizeof(modOSVersion), "%s", "LINUX 4.4 OS 1 F02.00 01.01.26");
    Bytes a = ask('A', {0, 10, 0});
    ASSERT_EQ(a.size(), 38u);
    EXPECT_EQ(textAt(a, 8), "LINUX 4.4 OS 1 F02.00 01.01.26");
    memcpy(modOSVersion, os, sizeof(os));

    // '<G': the matrix type here, the board's name there.
    Bytes g = ask('G', {0, 1, 0});
    ASSERT_GE(g.size(), 9u);
    EXPECT_EQ(g[1], '>');
    EXPECT_EQ(g.size(), 9 + strlen(mibTrapType));
    EXPECT_EQ(textAt(g, 8), mibTrapType);
    EXPECT_EQ(ask('G', {0, 2, 0}), kNak);
    g = ask('G', {1, 0, 0});
    EXPECT_EQ(textAt(g, 8), "ZIO8DVIA");
    EXPECT_EQ(ask('G', {255, 0, 0}), kNak);

    // '<O': the header's serial number here, the board's there.
    Bytes o = ask('O', {0, 0, 0});
    ASSERT_EQ(o.size(), 12u);
    EXPECT_EQ(getLE32(o.data() + 8), eepromReadSerial());
    EXPECT_EQ(ask('O', {0, 1, 0}), kNak);
    o = ask('O', {3, 0, 0});
    ASSERT_EQ(o.size(), 12u);
    EXPECT_EQ(getLE32(o.data() + 8), 0x10003u);
}

// '<B' '<C' '<D' for this board's firmware used to answer ACK with nothing
// done; the boards get theirs.
TEST_F(SwSysTest, UpdatesGoToTheBoardsAndAreRefusedForThisBoard) {
    Bytes block = cat({0, 0, 0}, Bytes(200, 0x5A));
    EXPECT_EQ(ask('B', {0, 0, 0}), kNak);
    EXPECT_EQ(ask('C', block), kNak);
    EXPECT_EQ(ask('D', {0, 0, 0}), kNak);
    EXPECT_EQ(logCount("swBinSetUpdateOpen(): ID=0.0.0 failed"), 1);
    EXPECT_EQ(logCount("swBinSetUpdateWrite(): ID=0.0.0 ADR=5A5A5A5A failed"), 1);
    EXPECT_EQ(logCount("swBinSetUpdateClose(): ID=0.0.0 failed"), 1);
    EXPECT_EQ(ask('B', {0, 2, 0}), kNak);
    EXPECT_EQ(ask('B', {9, 0, 0}), kNak);

    clearFrames();
    EXPECT_EQ(ask('B', {2, 0, 0}), kAck);
    block[0] = 2;
    EXPECT_EQ(ask('C', block), kAck);
    EXPECT_EQ(ask('D', {255, 0, 0}), kAck);
    EXPECT_EQ(framesSeen(2, 'B'), 1);
    EXPECT_EQ(framesSeen(1, 'B'), 0);
    EXPECT_EQ(framesSeen(2, 'C'), 1);
    for (int slot = 1; slot <= 3; ++slot) {
        int broadcast = 0;
        EXPECT_EQ(framesSeen(slot, 'D', &broadcast), 1) << slot;
        EXPECT_EQ(broadcast, 1) << slot;
    }
    EXPECT_NE(taskData[TASK_SWITCH].state, TASK_BUSY);

    // '<T' reads back from a board of the range only.
    Bytes t = ask('T', {1, 4, 0, 0x00, 0x10, 0, 0, 0, 1, 0, 0});
    ASSERT_EQ(t.size(), 16u);
    EXPECT_EQ(t[1], '>');
    EXPECT_EQ(getLE32(t.data() + 8), 0x1000u);
    EXPECT_EQ(ask('T', {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kNak);
}

TEST_F(SwSysTest, EepromAndOsdBlocksWithoutTheJumper) {
    // Block 2 holds a start text of the OSD: both forms of '<H'.
    Bytes lg = ask('H', cat({0}, u16(2)));
    ASSERT_GE(lg.size(), 12u);
    EXPECT_EQ(Bytes(lg.begin(), lg.begin() + 8), (Bytes{BIN_ESC, '>', 'H', static_cast<uint8_t>(lg.size()), 0, 0, 2, 0}));
    EXPECT_EQ(textAt(lg, 8).substr(0, 3), "02 ");
    EXPECT_EQ(lg.back(), 0);
    Bytes sh = ask('H', u16(2));
    ASSERT_EQ(sh.size(), lg.size() - 1);
    EXPECT_EQ(sh[5], 2);
    EXPECT_EQ(textAt(sh, 7), textAt(lg, 8));
    for (int block : {0, 512}) {
        EXPECT_EQ(ask('H', cat({0}, u16(block))), kNak) << block;
        EXPECT_EQ(ask('H', u16(block)), kNak) << block;
    }

    // A text written, and one whose NUL is missing ends at the frame's end.
    EXPECT_EQ(ask('I', cat(cat({0}, u16(20)), text("14 written"))), kAck);
    EXPECT_EQ(textAt(ask('H', u16(20)), 7), "14 written");
    EXPECT_EQ(ask('I', cat(cat({0}, u16(20)), text("14 open", false))), kAck);
    EXPECT_EQ(textAt(ask('H', u16(20)), 7), "14 open");
    EXPECT_EQ(ask('I', cat(cat({0}, u16(20)), text(std::string(128, 'x')))), kNak);
    EXPECT_EQ(ask('I', cat(cat({0}, u16(300)), text("2C no jumper"))), kNak);
    EXPECT_EQ(logCount("swBinSetEEProm(): request denied"), 1);
    EXPECT_EQ(ask('I', cat(cat({0}, u16(512)), text("x"))), kNak);

    // The board's own copy: written to slot 1, read back from it.
    EXPECT_EQ(ask('I', cat(cat({1}, u16(3)), text("03 board"))), kAck);
    EXPECT_EQ(textAt(ask('H', cat({1}, u16(3))), 8), "03 board");

    // OSD blocks 1 to 14 on this board only.
    EXPECT_EQ(ask('S', cat(cat({0}, u16(4)), text("04 OSD"))), kAck);
    EXPECT_EQ(textAt(ask('H', u16(4)), 7), "04 OSD");
    EXPECT_EQ(ask('S', cat(cat({0}, u16(0)), text("00"))), kNak);
    EXPECT_EQ(ask('S', cat(cat({0}, u16(15)), text("0F"))), kNak);
    EXPECT_EQ(ask('S', cat(cat({1}, u16(4)), text("04"))), kNak);

    // The serial number needs the jumper.
    EXPECT_EQ(ask('P', {0, 0, 0, 0x78, 0x56, 0x34, 0x12}), kNak);
    EXPECT_EQ(logCount("swBinSetSerial(): request denied"), 1);
}

TEST_F(SwSysTest, SerialAndHighBlocksWithTheJumper) {
    TearDown();
    start(kChassis + "jumpers JP1\n");
    EXPECT_EQ(ask('P', {0, 0, 0, 0x78, 0x56, 0x34, 0x12}), kAck);
    EXPECT_EQ(g_nSerial, 12345678);
    Bytes o = ask('O', {0, 0, 0});
    ASSERT_EQ(o.size(), 12u);
    EXPECT_EQ(getLE32(o.data() + 8), 0x12345678u);
    EXPECT_EQ(ask('P', {0, 1, 0, 1, 0, 0, 0}), kNak);
    // A board's serial number.
    EXPECT_EQ(ask('P', {2, 0, 0, 0x21, 0x43, 0, 0}), kAck);
    o = ask('O', {2, 0, 0});
    ASSERT_EQ(o.size(), 12u);
    EXPECT_EQ(getLE32(o.data() + 8), 0x4321u);
    EXPECT_EQ(ask('I', cat(cat({0}, u16(300)), text("2C jumper set"))), kAck);
    EXPECT_EQ(textAt(ask('H', u16(300)), 7), "2C jumper set");
}

// ---------------------------------------------------------------------------
// File transfer.
// ---------------------------------------------------------------------------
TEST_F(SwSysTest, MegabyteFileWrittenInBlocksReadsBackEqual) {
    Bytes data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 131) ^ (i >> 9));
    ASSERT_EQ(open("update/big.bin", 4), kAck);
    for (size_t at = 0; at < data.size(); at += 8184) {
        size_t n = std::min<size_t>(8184, data.size() - at);
        ASSERT_EQ(write(c, Bytes(data.begin() + at, data.begin() + at + n)), kAck) << at;
    }
    EXPECT_EQ(ask('M', {0}), kAck);
    EXPECT_EQ(ask('M', {0}), kNak);
    EXPECT_EQ(root.read("/home/orvan/update/big.bin").size(), data.size());

    ASSERT_EQ(open("update/big.bin", 3), kAck);
    Bytes back;
    for (;;) {
        Bytes k = read(8184);
        ASSERT_GE(k.size(), 8u);
        ASSERT_EQ(Bytes(k.begin(), k.begin() + 3), (Bytes{BIN_ESC, '>', 'K'}));
        size_t n = getLE16(k.data() + 6);
        ASSERT_EQ(k.size(), 8 + n);
        if (n == 0) break;
        back.insert(back.end(), k.begin() + 8, k.end());
    }
    EXPECT_TRUE(back == data);
    EXPECT_EQ(read(100).size(), 8u);   // still at the end: n 0
    EXPECT_EQ(read(9000), kNak);
    EXPECT_EQ(write(c, {1, 2, 3}), kNak);   // open for reading
    EXPECT_EQ(ask('M', {0}), kAck);
    EXPECT_EQ(read(10), kNak);
}

TEST_F(SwSysTest, WriteCountMustMatchTheFrame) {
    ASSERT_EQ(open("config/notes.txt", 4), kAck);
    // 8 bytes claimed, 3 carried: refused and nothing written.
    EXPECT_EQ(ask('L', cat(cat({0}, u16(8)), {'a', 'b', 'c'})), kNak);
    EXPECT_EQ(ask('L', cat(cat({0}, u16(9000)), Bytes(8184, 'x'))), kNak);
    EXPECT_EQ(write(c, text("abc", false)), kAck);
    EXPECT_EQ(ask('M', {0}), kAck);
    EXPECT_EQ(root.read("/home/orvan/config/notes.txt"), "abc");
    EXPECT_EQ(write(c, {1}), kNak);   // nothing open
}

// The same requests with a board's slot go to that board's file.
TEST_F(SwSysTest, FileTransferWithABoard) {
    EXPECT_EQ(ask('J', cat(cat({2}, u16(4)), text("update/io.bin"))), kAck);
    EXPECT_EQ(ask('L', cat(cat({2}, u16(3)), {'a', 'b', 'c'})), kAck);
    EXPECT_EQ(ask('M', {2}), kAck);
    EXPECT_EQ(ask('J', cat(cat({2}, u16(3)), text("update/io.bin"))), kAck);
    Bytes k = ask('K', cat({2}, u16(100)));
    ASSERT_EQ(k.size(), 11u);
    EXPECT_EQ(k[5], 2);
    EXPECT_EQ(Bytes(k.begin() + 8, k.end()), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(ask('K', cat({255}, u16(100))), kNak);
    EXPECT_EQ(ask('J', cat(cat({77}, u16(3)), text("x"))), kNak);
    EXPECT_EQ(logCount("swBinSetFileOpen(): x invalid slot 77"), 1);
    // This board's transfer is not touched by the board's.
    EXPECT_EQ(ask('M', {0}), kNak);
}

TEST_F(SwSysTest, SecondClientsOpenClosesTheFirstClientsFile) {
    LanClient other;
    ASSERT_TRUE(other.connect(platPort(LAN_PORT_API)));
    ASSERT_TRUE(other.send(lanFrame('(', 'a', {10, 0, 0, 0})));
    root.write("/home/orvan/update/b.bin", "bee");
    ASSERT_EQ(open("update/a.bin", 4), kAck);
    ASSERT_EQ(write(c, text("first", false)), kAck);
    ASSERT_EQ(open(other, "update/b.bin", 3), kAck);
    EXPECT_EQ(write(c, text("more", false)), kNak);
    EXPECT_EQ(root.read("/home/orvan/update/a.bin"), "first");
    Bytes k = read(10);   // the one open file is the other client's
    EXPECT_EQ(textAt(k, 8), "bee");
}

// Names are resolved: nothing outside the home folder, and never the TLS
// private key, can be read or written; configuration and marker files can.
TEST_F(SwSysTest, NamesStayInTheHomeFolderAndAwayFromTheKey) {
    root.write("/outside/secret.txt", "secret");
    root.write("/home/orvan/bin/key.pem", "PRIVATE KEY");
    ASSERT_EQ(symlink(root.path("/outside").c_str(), root.path("/home/orvan/out").c_str()), 0);
    ASSERT_EQ(symlink(root.path("/outside/secret.txt").c_str(), root.path("/home/orvan/update/s.txt").c_str()), 0);
    ASSERT_EQ(symlink(root.path("/home/orvan/bin").c_str(), root.path("/home/orvan/b").c_str()), 0);
    // A hard link to the key is refused by its identity, for writing too,
    // before anything of the key is emptied.
    ASSERT_EQ(link(root.path("/home/orvan/bin/key.pem").c_str(), root.path("/home/orvan/update/k.bin").c_str()), 0);
    const struct {
        const char* name;
        int mode;
    } refused[] = {
        {"../../outside/secret.txt", 3}, {"update/../../../outside/x", 4}, {"..", 3},
        {"out/secret.txt", 3},           {"out/new.txt", 4},               {"update/s.txt", 3},
        {"update/s.txt", 4},             {"bin/key.pem", 3},               {"bin/key.pem", 4},
        {"./bin//key.pem", 3},           {"b/key.pem", 3},                 {"update/", 4},
        {"", 3},                         {"update", 3},                    {"config/orvan.txt", 5},
        {"update/k.bin", 3},             {"update/k.bin", 4},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.name) + " mode " + std::to_string(r.mode));
        EXPECT_EQ(open(r.name, r.mode), kNak);
        EXPECT_EQ(read(100), kNak);
    }
    EXPECT_EQ(root.read("/outside/secret.txt"), "secret");
    EXPECT_EQ(root.read("/home/orvan/bin/key.pem"), "PRIVATE KEY");
    EXPECT_FALSE(root.exists("/outside/new.txt"));

    // The files control software works with stay open to it.
    ASSERT_EQ(open("config/orvan.txt", 3), kAck);
    EXPECT_EQ(Bytes(read(8000)).size(), 8 + root.read("/home/orvan/config/orvan.txt").size());
    ASSERT_EQ(open("config/orvan.txt", 4), kAck);
    ASSERT_EQ(write(c, text("marker", false)), kAck);
    ASSERT_EQ(open("config/config.okc", 3), kAck);
    EXPECT_GT(read(8184).size(), 8u);
    ASSERT_EQ(ask('M', {0}), kAck);
    EXPECT_EQ(root.read("/home/orvan/config/orvan.txt"), "marker");
    ASSERT_EQ(open("update/x.bin", 4), kAck);
    EXPECT_TRUE(root.exists("/home/orvan/update/x.bin"));
    // A name whose NUL is missing ends at the frame's end.
    ASSERT_EQ(ask('J', cat(cat({0}, u16(4)), text("update/y", false))), kAck);
    EXPECT_TRUE(root.exists("/home/orvan/update/y"));
}

TEST_F(SwSysTest, UpdateListingAndFileSystemSpace) {
    for (int i = 0; i < 300; ++i) root.write("/home/orvan/update/file" + std::to_string(1000 + i) + ".UPD.long", "x");
    mkdir(root.path("/home/orvan/update/folder").c_str(), 0755);
    Bytes n = ask('N', {0});
    ASSERT_EQ(n.size(), 6154u);
    EXPECT_EQ(getLE32(n.data() + 6), 256u);
    for (int i = 0; i < 256; ++i) {
        std::string name(reinterpret_cast<const char*>(n.data() + 10 + 24 * i), 20);
        EXPECT_EQ(name.substr(0, 4), "file") << i;
        EXPECT_EQ(name.substr(16), std::string(4, '\0')) << i;
        EXPECT_EQ(getLE32(n.data() + 10 + 24 * i + 20), 0u);
    }
    Bytes nb = ask('N', {1});
    ASSERT_EQ(nb.size(), 34u);
    EXPECT_EQ(textAt(nb, 10), "ZIO8DVIA.UPD");
    EXPECT_EQ(ask('N', {255}), kNak);

    Bytes u = ask('U', {0});
    struct statvfs fs;
    ASSERT_EQ(statvfs(root.dir.c_str(), &fs), 0);
    ASSERT_EQ(u.size(), 22u);
    EXPECT_EQ(getLE32(u.data() + 6), fs.f_frsize);
    EXPECT_EQ(getLE32(u.data() + 10), static_cast<uint32_t>(fs.f_blocks));
    // The free count moves with other writers on the machine.
    EXPECT_NEAR(static_cast<double>(getLE32(u.data() + 14)), static_cast<double>(fs.f_bfree), fs.f_blocks / 100.0);
    EXPECT_EQ(getLE32(u.data() + 18), getLE32(u.data() + 10) - getLE32(u.data() + 14));
    Bytes ub = ask('U', {2});
    ASSERT_EQ(ub.size(), 22u);
    EXPECT_EQ(ub[5], 2);
    EXPECT_EQ(getLE32(ub.data() + 10), 4096u);
}

// ---------------------------------------------------------------------------
// Reset.
// ---------------------------------------------------------------------------
TEST_F(SwSysTest, ResetGoesToTheBoardsOrRestartsTheMatrix) {
    clearFrames();
    EXPECT_EQ(ask('E', {2, 3, 0}), kAck);
    EXPECT_EQ(framesSeen(2, 'E'), 1);
    EXPECT_EQ(framesSeen(1, 'E') + framesSeen(3, 'E'), 0);
    clearFrames();
    EXPECT_EQ(ask('E', {2, 0, 0}), kAck);
    for (int slot = 1; slot <= 3; ++slot) {
        int broadcast = 0;
        EXPECT_EQ(framesSeen(slot, 'E', &broadcast), 1) << slot;
        EXPECT_EQ(broadcast, 1) << slot;
    }
    EXPECT_EQ(ask('E', {0, 1, 0}), kNak);
    EXPECT_EQ(ask('E', {255, 0, 0}), kNak);
    EXPECT_EQ(g_nRestart, 0);

    // This board: the configuration saved, command 2 to every board, and
    // the restart, which the main task carries out as a reboot.
    std::string saved = root.path("/home/orvan/config/config.okc");
    unlink(saved.c_str());
    clearFrames();
    // The answer races the stop of the API task, which the restart begins.
    Bytes a = ask('E', {0, 0, 0});
    EXPECT_TRUE(a == kAck || a.empty());
    EXPECT_EQ(g_nRestart, 1);
    EXPECT_TRUE(root.exists("/home/orvan/config/config.okc"));
    for (int slot = 1; slot <= 3; ++slot) {
        bool command = false;
        for (int i = 0; i < simIoBoardFrameCount(slot); ++i) {
            SimIoFrame f;
            if (simIoBoardFrame(slot, i, &f) && f.server == '{' && f.request == 'G' && f.broadcast) command = true;
        }
        EXPECT_TRUE(command) << slot;
        EXPECT_TRUE(waitUntil([slot] { return simIoBoardPower(slot) == SIM_IO_STARTING; }, 5000)) << slot;
    }
    EXPECT_TRUE(waitUntil([] {
        for (auto& c : recordedCommands())
            if (c.find("shutdown -r") != std::string::npos) return true;
        return false;
    }));
    EXPECT_TRUE(waitUntil([] { return taskData[TASK_MAIN].state == TASK_STOPPED; }));
}

// ---------------------------------------------------------------------------
// Name resolution on its own.
// ---------------------------------------------------------------------------
TEST(SwSysPathTest, NamesResolveUnderTheHomeFolder) {
    TempRoot root;
    root.write("/home/orvan/config/a.txt", "a");
    char out[512];
    ASSERT_EQ(swSysFilePath("config/a.txt", out, sizeof(out)), 0);
    char real[512];
    ASSERT_NE(realpath(root.path("/home/orvan/config/a.txt").c_str(), real), nullptr);
    EXPECT_STREQ(out, real);
    EXPECT_EQ(swSysFilePath("config/missing/a.txt", out, sizeof(out)), -1);
    EXPECT_EQ(swSysFilePath("config/..", out, sizeof(out)), -1);
    EXPECT_EQ(swSysFilePath(std::string(600, 'a').c_str(), out, sizeof(out)), -1);
}

}  // namespace
