/*
 * Gives the LAN tests a client socket for the API port, a thread that answers the API pipe, and
 * the start and stop of the API task between them. Frames built here go out through LanClient;
 * what reaches the pipe is recorded and answered by stubServe, and answer() cuts the reply stream
 * back into single replies. The stub's thread and the test share the record under a mutex and the
 * control flags as atomics. The port offset, the restart flag and the callbacks in lanBinList are
 * global to the process, so a test that changes them has to put them back.
 */
#include "net/LanPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "BIN.h"
#include "CfgFixture.h"
#include "ECHO.h"
#include "LAN.h"
#include "LanTaskState.h"
#include "Loopback.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SWREQ.h"
#include "TSK.h"
#include "UTIL.h"

using SteadyClock = std::chrono::steady_clock;

Bytes lanFrame(uint8_t server, uint8_t request, const Bytes& payload, bool withLength) {
    Bytes f{BIN_ESC, server, request};
    if (withLength) {
        // The length counts the five header bytes and goes low byte first: a payload of 4 bytes
        // gives 9, sent as 09 00. A payload above 65530 bytes would not fit the field.
        uint16_t len = static_cast<uint16_t>(5 + payload.size());
        f.push_back(static_cast<uint8_t>(len));
        f.push_back(static_cast<uint8_t>(len >> 8));
    }
    f.insert(f.end(), payload.begin(), payload.end());
    if (server == '/' || server == '\\') {
        // The CRC covers everything from ESC on but is not counted in the length field, so
        // answer() has to add its 4 bytes when it reads such a frame.
        uint32_t crc = crcGet2(f.data(), static_cast<int>(f.size()));
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    return f;
}

// Both ids go low byte first: cpuId 1001 (0x03E9) and conId 3001 (0x0BB9) give the payload E9 03
// B9 0B and a length of 9.
Bytes lanSwitchFrame(uint16_t cpuId, uint16_t conId) {
    return lanFrame('[', 'P', {static_cast<uint8_t>(cpuId), static_cast<uint8_t>(cpuId >> 8),
                               static_cast<uint8_t>(conId), static_cast<uint8_t>(conId >> 8)});
}

int lanFreePortOffset() {
    // A port the kernel hands out is free now; the offset names it as the
    // API port. The grid ports above it are not used by these tests.
    return loopbackFreePort() - LAN_PORT_API;
}

// ---------------------------------------------------------------------------
// Client.
// ---------------------------------------------------------------------------
LanClient::~LanClient() { close(); }

void LanClient::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The socket is non-blocking so that poll can bound the wait, and it stays so: send() and
// receive() count on EAGAIN instead of blocking past their deadlines.
bool LanClient::connect(int port, int timeoutMs) {
    close();
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in a = loopbackAddress(port);
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    if (r != 0 && errno != EINPROGRESS) {
        close();
        return false;
    }
    pollfd p{fd, POLLOUT, 0};
    if (r != 0 && poll(&p, 1, timeoutMs) != 1) {
        close();
        return false;
    }
    // A failed connect makes the socket writable too, so only SO_ERROR tells a connection from a
    // refusal.
    int err = 0;
    socklen_t len = sizeof(err);
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
        close();
        return false;
    }
    return true;
}

bool LanClient::send(const Bytes& bytes) {
    size_t done = 0;
    auto end = SteadyClock::now() + std::chrono::seconds(5);
    while (done < bytes.size() && SteadyClock::now() < end) {
        // One call may take only part of the bytes, hence the running offset. MSG_NOSIGNAL turns a
        // write to a closed peer into an error; otherwise SIGPIPE would end the test process.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 50);
    }
    return done == bytes.size();
}

Bytes LanClient::receive(size_t n, int timeoutMs) {
    Bytes out;
    auto end = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()).count());
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) != 1) continue;
        uint8_t buf[16384];
        // Never asks for more than is missing, so the bytes of a following frame stay in the
        // kernel for the next call. answer() depends on this.
        size_t want = n - out.size() < sizeof(buf) ? n - out.size() : sizeof(buf);
        ssize_t r = recv(fd, buf, want, 0);
        if (r == 0) break;
        if (r < 0) {
            if (errno == EAGAIN) continue;
            break;
        }
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// The size is only a ceiling of 1 MiB; normally the time runs out first, or the peer closes.
Bytes LanClient::receiveFor(int timeoutMs) { return receive(1 << 20, timeoutMs); }

// Reads in steps, as each part tells how much follows. Every step has the full timeoutMs, so a
// slow peer can stretch the call to four times that. A result shorter than its frame means that
// time ran out or the peer closed.
Bytes LanClient::answer(int timeoutMs) {
    Bytes head = receive(1, timeoutMs);
    if (head.empty() || head[0] != BIN_ESC) return head;
    Bytes code = receive(2, timeoutMs);
    head.insert(head.end(), code.begin(), code.end());
    if (head.size() < 3) return head;
    // A request of a row of fixed length 3 (an echoed '[A', say) has no
    // length field; a '/' one its CRC.
    const BinListEntry* row = binGetServer(lanBinList, head[1], head[2]);
    if (row != nullptr && row->size == 3) {
        if (head[1] == '/') {
            Bytes crc = receive(4, timeoutMs);
            head.insert(head.end(), crc.begin(), crc.end());
        }
        return head;
    }
    Bytes rest = receive(2, timeoutMs);
    head.insert(head.end(), rest.begin(), rest.end());
    if (head.size() < 5) return head;
    size_t len = static_cast<size_t>(head[3] | (head[4] << 8));
    // With a length field of 9 in a '\' frame, len becomes 13 and the last step reads 8 bytes: 4
    // of payload and 4 of CRC.
    if (head[1] == '\\' || head[1] == '/') len += 4;
    // Besides skipping an empty read, this keeps the unsigned len - 5 from wrapping when the field
    // holds less than 5.
    if (len > 5) {
        Bytes payload = receive(len - 5, timeoutMs);
        head.insert(head.end(), payload.begin(), payload.end());
    }
    return head;
}

// Data that arrives meanwhile is read and dropped, since the close shows only behind it. An error
// such as a reset counts as closed too.
bool LanClient::closedWithin(int timeoutMs) {
    auto end = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (SteadyClock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) != 1) continue;
        uint8_t buf[4096];
        ssize_t r = recv(fd, buf, sizeof(buf), 0);
        if (r == 0 || (r < 0 && errno != EAGAIN)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Switching task stand-in.
// ---------------------------------------------------------------------------
namespace {
void stubServe(BinRequestBuffer* b, void* context) {
    auto* stub = static_cast<LanSwitchStub*>(context);
    if (stub->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stub->delayMs.load()));
    const uint8_t* f = b->request.data;
    int n = b->request.count;
    {
        std::lock_guard<std::mutex> lock(stub->m);
        stub->seen.push_back({Bytes(f, f + n), b->user, b->channel});
    }
    ComData& a = b->answer;
    a.pos = 0;
    a.count = 0;
    // A request without a leading ESC gets zeros here, matches no branch below and ends in the
    // plain ACK.
    uint8_t srv = f[0] == BIN_ESC ? f[1] : 0;
    uint8_t req = f[0] == BIN_ESC ? f[2] : 0;
    if ((srv == '[' || srv == '/') && req == 'P') {
        // Accepted: echoed to the clients, then ACK.
        echoAddData(f, n);
        comFill8U(&a, BIN_ACK);
    } else if ((srv == '[' || srv == '/') && (req == 'H' || req == 'R')) {
        a.data[0] = BIN_ESC;
        a.data[1] = srv == '/' ? '\\' : ']';
        a.data[2] = req;
        // 'H' returns the bytes behind the request's header: a request of 9 bytes gives 4 and an
        // answer length of 9. A request shorter than its header gives an empty payload.
        int payload = req == 'H' ? n - 5 : 4;
        if (payload < 0) payload = 0;
        putLE16(a.data + 3, static_cast<uint16_t>(5 + payload));
        if (req == 'H') memcpy(a.data + 5, f + 5, static_cast<size_t>(payload));
        else putLE32(a.data + 5, 0x00010203);
        a.count = 5 + payload;
    } else {
        comFill8U(&a, BIN_ACK);
    }
}
}  // namespace

void LanSwitchStub::start() {
    stop = false;
    thread = std::thread([this] {
        while (!stop) {
            if (!serving) {
                // Set only by this thread and only outside pipeServeWait, which is what lets
                // pause() take it as proof that the pipe is left alone.
                paused = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            paused = false;
            if (pipeServeWait(&pdLanApiRequest, 20, stubServe, this, -1) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

void LanSwitchStub::pause() {
    serving = false;
    while (!paused && thread.joinable()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LanSwitchStub::resume() { serving = true; }

// Also run by the destructor: a std::thread destroyed while joinable ends the process. The
// joinable check makes a second call harmless.
void LanSwitchStub::halt() {
    stop = true;
    if (thread.joinable()) thread.join();
}

std::vector<LanSwitchStub::Seen> LanSwitchStub::requests() {
    std::lock_guard<std::mutex> lock(m);
    return seen;
}

// ---------------------------------------------------------------------------
// The API task in the test's process.
// ---------------------------------------------------------------------------
bool LanApiRun::start(int portOffset) {
    offset = portOffset;
    if (platSetPortOffset(offset) != 0) return false;
    port = platPort(LAN_PORT_API);
    lanTaskState();
    lanSwitchRowIdle();
    if (taskCreate(TASK_LANAPI) != 0) return false;
    // Set before the wait, so that stop() still joins the thread when the listener does not come
    // up in time.
    started = true;
    auto end = SteadyClock::now() + std::chrono::seconds(5);
    while (SteadyClock::now() < end) {
        if (taskData[TASK_LANAPI].ready != 0 && lanApiListener >= 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void LanApiRun::stop() {
    if (started) {
        // The flag goes back to 0 only after the join; cleared earlier, the task might miss it and
        // the join would hang.
        g_nRestart = 6;
        pthread_join(taskData[TASK_LANAPI].thread, nullptr);
        started = false;
    }
    g_nRestart = 0;
    lanSwitchRowStopped();
}

void lanTestConfig() {
    cfgFxFactory(&cfgData);
    cfgData.sys.traceMask = 0xFE;
    cfgData.sys.syslogMask = 0;
}

void lanProbesToStub() {
    for (uint8_t server : {'[', '/'})
        for (uint8_t request : {'H', 'R'}) binSetCallback(lanBinList, server, request, nullptr);
}

void lanProbesRestore() {
    for (uint8_t server : {'[', '/'}) {
        binSetCallback(lanBinList, server, 'H', swBinGetCon);
        binSetCallback(lanBinList, server, 'R', swBinGetCpuConMatrix);
    }
}
