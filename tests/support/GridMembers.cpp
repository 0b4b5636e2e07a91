// The grid of firmware instances in network namespaces (GridMembers.h).
#include "GridMembers.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "CfgFixture.h"
#include "Netns.h"
#include "UTIL.h"
#include "PLAT.h"
#include "SYS.h"
#include "config/CFG.h"

namespace {

// up() ORs this bit into each member's options word, so the other options the factory record sets
// stay as they are.
constexpr uint32_t GRID_OPTION = 0x10000000;

// True only when the command exits with 0. out is filled on failure too, which is how up() gets
// the script's message into why.
bool shell(const std::string& cmd, std::string* out = nullptr) {
    std::string line = cmd + " 2>&1";
    FILE* p = popen(line.c_str(), "r");
    if (p == nullptr) return false;
    char buf[256];
    std::string text;
    while (fgets(buf, sizeof(buf), p)) text += buf;
    // The loop above reads to end of file first, so the command cannot block on a full pipe;
    // pclose then waits for its exit status.
    int rc = pclose(p);
    if (out) *out = text;
    return rc == 0;
}

// A file that cannot be opened gives empty text, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// field must hold CFG_NAME_LEN bytes. Longer text is cut to CFG_NAME_LEN - 1, so a closing zero
// remains.
void putName(uint8_t* field, const std::string& text) {
    memset(field, 0, CFG_NAME_LEN);
    memcpy(field, text.data(), std::min(text.size(), static_cast<size_t>(CFG_NAME_LEN - 1)));
}

// The chassis text of member i: an extender line without an ID gets one of
// its own matrix (90000000 + 10000 * i + PORT), as extenders of different
// matrices never share an ID; the simulated chassis would give the same
// ID to the extenders on the same port of every member.
std::string withMemberIds(const std::string& text, int i) {
    std::istringstream in(text);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, port, kind, id;
        words >> key >> port >> kind >> id;
        // Digits only, so that stol below has a number to convert; lines that fail the test pass
        // through unchanged.
        const bool number = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
        if (key == "extender" && number && !kind.empty() && id.empty()) {
            char own[24];
            // Member 2, port 5 gives 90020005. The ranges of two members stay apart as long as
            // ports are below 10000.
            snprintf(own, sizeof(own), " %ld", 90000000L + 10000L * i + std::stol(port));
            line += own;
        }
        out << line << '\n';
    }
    return out.str();
}

std::string matName(int i) {
    char text[16];
    snprintf(text, sizeof(text), "MAT_%02d", i);
    return text;
}

}  // namespace

std::string GridMembers::script() { return std::string(ZEMRCPU_SOURCE_DIR) + "/tests/support/gridnet"; }

std::string GridMembers::address(int i) { return "10.77.0." + std::to_string(i + 1); }

// Member 1 gives 0x02004D0A: from the low byte up 10, 77, 0, 2. Index 0 gives the hub's 10.77.0.1.
uint32_t GridMembers::addressWord(int i) { return 0x00004D0Au | static_cast<uint32_t>(i + 1) << 24; }

std::string GridMembers::ns(int i) const { return i == 0 ? name + "-hub" : name + "-" + std::to_string(i); }

bool GridMembers::up(const GridMemberOptions& opts) {
    static std::atomic<int> serial{0};
    options = opts;
    if (options.records == 0) options.records = options.members;
    char prefix[32];
    // The PID keeps test processes running side by side apart, the serial keeps apart several
    // grids of one process.
    snprintf(prefix, sizeof(prefix), "gm%dx%d", static_cast<int>(getpid()), serial++);
    name = prefix;
    state = std::make_unique<TempRoot>(false);
    shell(script() + " sweep");
    std::string out;
    // Set before the script runs, so that down() also clears away what a failed "up" may have left
    // half made.
    isUp = true;
    if (!shell(script() + " up " + name + " " + std::to_string(options.members), &out)) {
        why = "cannot make the grid's network namespaces here: " + out;
        return false;
    }
    if (options.chassis.empty())
        options.chassis = readFile(std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf");

    // Every member's configuration file, written through the firmware's own
    // writer under the member's root.
    crcInit();
    // The platform root is one setting for the whole process; it is put back after the loop,
    // whether or not the saves worked.
    const std::string before = platRoot();
    // One record shared by all calls, set up anew for each member, so up() must not run in two
    // threads at once.
    static CfgRecord rec;
    bool good = true;
    for (int i = 1; i <= options.members && good; ++i) {
        // roots and fws grow together, so index i - 1 means the same member in both. After a
        // failed save they hold fewer entries than options.members.
        roots.push_back(std::make_unique<TempRoot>(false));
        fws.push_back(std::make_unique<FirmwareProcess>());
        cfgFxFactory(&rec, options.ports);
        putName(rec.sys.name, options.configName);
        putName(rec.sys.device, matName(i));
        rec.sys.options = uint32_t(rec.sys.options) | GRID_OPTION;
        for (int k = 0; k < 4; ++k) rec.sys.multicastIp[k] = 255;
        for (int m = 1; m <= options.records; ++m) {
            // The records split the grid's port numbers without gaps: with 48 ports, record 1
            // takes 1..48 and record 2 takes 49..96.
            CfgMatRecord* mat = cfgFxMatrix(&rec, m, options.ports, (m - 1) * options.ports + 1, m * options.ports,
                                            CFG_FLAG_USED);
            putName(mat->name, matName(m));
        }
        if (options.edit) options.edit(i, &rec);
        roots.back()->write("/home/orvan/config/.keep", "");
        // sysSave is given no path, so the root must point at this member before the call.
        platSetRoot(roots.back()->dir.c_str());
        good = sysSave(-1, &rec) == 0;
    }
    platSetRoot(before.c_str());
    if (!good) why = "cannot write a member's configuration file";
    return good;
}

bool GridMembers::start(int i, const std::vector<std::string>& extra) {
    FirmwareProcess& f = fw(i);
    f.kill();
    f.launcher = {"env", "GRIDNET_DIR=" + state->dir, script(), "run", name, std::to_string(i)};
    const size_t at = static_cast<size_t>(i - 1);
    const bool own = at < options.memberChassis.size() && !options.memberChassis[at].empty();
    // A member's own text is used as it stands; only the shared text goes through withMemberIds.
    const std::string chassis = own ? options.memberChassis[at] : withMemberIds(options.chassis, i);
    // Members may be started in any order, so the list grows up to this one. The count starts
    // again at 0 because a restart may bring another chassis.
    if (boards.size() <= at) boards.resize(at + 1, 0);
    boards[at] = 0;
    std::istringstream lines(chassis);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("board ", 0) == 0) ++boards[at];
    return f.start(root(i), chassis, options.timeScale, extra);
}

// Judges by the whole output so far, comparing counts of log lines, so it depends on the exact
// wording of the firmware's messages.
bool GridMembers::settled(int i) const {
    const std::string out = output(i);
    std::set<int> active;
    const std::string arrived = "swHandleInsertModul(): SLOT=";
    for (size_t at = out.find(arrived); at != std::string::npos; at = out.find(arrived, at + 1)) {
        int slot = 0, end = 0;
        // sscanf returns 1 once the slot number is read, even if "active" does not follow; only
        // %n, reached after that word, moves end off 0. The set counts a slot reported twice once.
        if (sscanf(out.c_str() + at + arrived.size(), "%d active%n", &slot, &end) == 1 && end > 0) active.insert(slot);
    }
    const size_t at = static_cast<size_t>(i - 1);
    // A member that start() has not yet reached has no board count and is never settled.
    if (at >= boards.size() || static_cast<int>(active.size()) < boards[at]) return false;
    if (countOf(out, "swHandleInsertModul(): taskSWITCH is ready") <
        countOf(out, "swHandleInsertModul(): taskSWITCH is busy"))
        return false;
    // Each request asked (its first line) is done or given up.
    struct Sender {
        // These texts run up to "EXT=" or "PORT=", so the "request done" line of the same function
        // is not counted as a new request.
        const char* asked;
        const char* done;
        const char* timeout;
    };
    static const Sender senders[] = {
        {"swRequestInsertGridExtender(): EXT=", "swRequestInsertGridExtender(): request done", "(MAT_INSERTEXT)"},
        {"swRequestPowerGridPort(): PORT=", "swRequestPowerGridPort(): request done", "(MAT_POWERPORT)"},
        {"swRequestConnectGridPort(): PORT=", "swRequestConnectGridPort(): request done", "(MAT_CONNECTPORT)"},
    };
    // With 3 asked, 2 done and no time-out one request is still open; a time-out line for it makes
    // 3 against 3 and closes it.
    for (const Sender& s : senders)
        if (countOf(out, s.asked) >
            countOf(out, s.done) + countOf(out, std::string("swDoGridRequest(): timeout ") + s.timeout))
            return false;
    return true;
}

bool GridMembers::waitSettled(std::initializer_list<int> members, int timeoutMs) const {
    // Each pass checks the members from the first again, so success means all were found settled
    // within one pass, under one common time limit.
    return waitUntil(
        [&] {
            for (int i : members)
                if (!settled(i)) return false;
            return true;
        },
        timeoutMs);
}

// Stops at the first member that fails; those already started run on until kill() or down().
bool GridMembers::startAll(const std::vector<std::string>& extra) {
    for (int i = 1; i <= options.members; ++i)
        if (!start(i, extra)) return false;
    return true;
}

void GridMembers::kill(int i) { fw(i).kill(); }

// Processes go before the namespaces they run in. A second call, such as the destructor's, skips
// the script since isUp is false, and output() still works afterwards.
void GridMembers::down() {
    for (auto& f : fws) f->kill();
    if (isUp && !name.empty()) shell("env GRIDNET_DIR=" + state->dir + " " + script() + " down " + name);
    isUp = false;
}

std::string GridMembers::control(int i, const std::string& line) const {
    return controlCommand(root(i) + "/sim/control", line);
}

std::string GridMembers::output(int i) const { return fws[static_cast<size_t>(i - 1)]->output(); }

bool GridMembers::in(int i, const std::function<void()>& fn) const { return inNetns(ns(i), fn); }

int GridMembers::connect(int i, int port, int timeoutMs) const {
    int fd = -1;
    // A socket belongs to the namespace it was made in, so the caller can use fd from its own
    // thread. inNetns joins its thread, which makes the captured references valid throughout.
    inHub([&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address(i).c_str(), &a.sin_addr);
        // The member may not listen yet: refused connects are tried again.
        while (std::chrono::steady_clock::now() < end) {
            // Each try takes a new socket, because one whose connect failed cannot be relied on
            // for another.
            int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (s < 0) return;
            if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
                fd = s;
                return;
            }
            close(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    return fd;
}

int GridMembers::udp(int port) const {
    int fd = -1;
    inHub([&] {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) return;
        int on = 1;
        // Without SO_BROADCAST the kernel refuses to send to a broadcast address. The zeroed
        // address below binds to all interfaces, and the caller closes the socket.
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            close(s);
            return;
        }
        fd = s;
    });
    return fd;
}

std::vector<uint8_t> GridMembers::gridFrame(char code, uint32_t source, uint32_t destination,
                                            const std::vector<uint8_t>& payload) {
    // The 13 header bytes are ESC, '*', code, length (2), source (4) and destination (4). The
    // length counts the header too, low byte first: 3 payload bytes give 16, stored as 0x10 0x00.
    std::vector<uint8_t> f(13 + payload.size());
    f[0] = 0x1B;
    f[1] = '*';
    f[2] = static_cast<uint8_t>(code);
    f[3] = static_cast<uint8_t>(f.size());
    f[4] = static_cast<uint8_t>(f.size() >> 8);
    for (int i = 0; i < 4; ++i) {
        // Low byte first, so a word from addressWord goes out with its first octet first: 10, 77,
        // 0, 2 for member 1.
        f[static_cast<size_t>(5 + i)] = static_cast<uint8_t>(source >> (8 * i));
        f[static_cast<size_t>(9 + i)] = static_cast<uint8_t>(destination >> (8 * i));
    }
    std::copy(payload.begin(), payload.end(), f.begin() + 13);
    return f;
}

bool GridMembers::sendTo(int fd, uint32_t ip, int port, const std::vector<uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    memcpy(&to.sin_addr.s_addr, &ip, 4);   // first octet in the low byte: network order in memory
    to.sin_port = htons(static_cast<uint16_t>(port));
    // True means the kernel took the whole datagram, not that the member received it.
    return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
           static_cast<ssize_t>(bytes.size());
}

std::vector<uint8_t> GridMembers::receiveFrom(int fd, int timeoutMs, uint32_t* from) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return {};
    // A datagram longer than 9000 bytes is cut to that size. An empty one looks like a time-out,
    // except that from is set.
    std::vector<uint8_t> buf(9000);
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    ssize_t n = recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return {};
    buf.resize(static_cast<size_t>(n));
    if (from) memcpy(from, &a.sin_addr.s_addr, 4);
    return buf;
}

bool GridMembers::waitAll(const std::string& text, int timeoutMs) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int i = 1; i <= options.members; ++i) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        // All members share one deadline. When it has passed, the rest still get 1 ms each, so a
        // member whose text is already there can pass.
        if (!fws[static_cast<size_t>(i - 1)]->waitFor(text, left > 0 ? left : 1)) return false;
    }
    return true;
}

std::string GridMembers::outputs() const {
    std::string all;
    // Counts fws rather than options.members, so it also works after up() stopped early.
    for (int i = 1; i <= static_cast<int>(fws.size()); ++i) all += "\n--- member " + std::to_string(i) + ":\n" + output(i);
    return all;
}
