// The LAN connections over TLS: the contexts from the board's certificate
// and key, the API server's handshakes against real OpenSSL peers (the
// openssl command and a client of the test), the session reads and writes
// of the engine, and the client handshake against a server of the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "CfgFixture.h"
#include "ECHO.h"
#include "LAN.h"
#include "MAIN.h"
#include "PLAT.h"
#include "SWREQ.h"
#include "TSK.h"
#include "Loopback.h"
#include "TestSupport.h"
#include "net/LanPeer.h"
#include "net/LanTlsPeer.h"
#include "MOD.h"
#include "SIM.h"
#include "switch/SwConnectFixture.h"

namespace {

constexpr int64_t NOON_US = (static_cast<int64_t>(1767225600) + 12 * 3600) * 1000000;
const char* const kBin = "/home/orvan/bin";

Bytes readBack(uint8_t tag) { return lanFrame('[', 'H', {tag, 0}); }
Bytes readBackAnswer(uint8_t tag) { return lanFrame(']', 'H', {tag, 0}); }

// The certificate files in the root and the TLS bit set; the contexts are
// made as taskLAN makes them at its start.
void tlsSetUpRoot(const TempRoot& root) {
    root.write(std::string(kBin) + "/.keep", "");
    ASSERT_TRUE(tlsMakeFiles(root.path(kBin)));
    cfgData.sys.net.flags = uint32_t(cfgData.sys.net.flags) | LAN_NET_TLS | LAN_NET_API;
}

// Runs a child with its input closed and its output in a file; waits for it
// and stops it by its PID when it does not end in time.
struct Child {
    pid_t pid = -1;
    int status = -1;
    bool start(const std::vector<std::string>& args, const std::string& outFile) {
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return true;
    }
    bool wait(int timeoutMs) {
        bool ended = waitUntil([this] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
        return ended;
    }
    ~Child() {
        if (pid > 0) wait(0);
    }
};

// The API task of the test process with the TLS contexts made, on ports
// whose plain and TLS numbers are free, served by the stand-in of the
// switching task.
struct LanTlsTest : ::testing::Test {
    TempRoot root;
    LanSwitchStub stub;
    LanApiRun api;
    int offset = 0;

    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        platClockSet(NOON_US);
        platClockScale(1.0);
        lanTestConfig();
        g_nLevel = 1;
        logCaptureStart();
        lanProbesToStub();
        tlsSetUpRoot(root);
    }
    void TearDown() override {
        stopApi();
        lanSSLClose();
        logCaptureStop();
        lanProbesRestore();
        platClockScale(1.0);
    }
    // taskLAN's start: the contexts, then the API task.
    void startApi() {
        lanSSLOpen();
        offset = tlsFreePortOffset();
        ASSERT_TRUE(api.start(offset));
        stub.start();
    }
    void stopApi() {
        stub.halt();
        api.stop();
    }
    int tlsPort() const { return LAN_PORT_API_TLS + offset; }
    std::string ca() const { return root.path(std::string(kBin) + "/ca.pem"); }
};

// The openssl command completes its handshake on the TLS API port with
// TLS 1.2 and 1.3, verifying the board's certificate by its IP name; TLS 1.1
// is refused, as OpenSSL's default security level has it.
TEST_F(LanTlsTest, OpensslClientCompletesTheHandshakeOnTheTlsPort) {
    startApi();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* version;
        bool completes;
        const char* protocol;
    } cases[] = {{"-tls1_2", true, "TLSv1.2"}, {"-tls1_3", true, "TLSv1.3"}, {"-tls1_1", false, "TLSv1.1"}};
    int connected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string out = root.path(std::string("/s_client") + c.version + ".txt");
        Child child;
        ASSERT_TRUE(child.start({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(tlsPort()), c.version,
                                 "-CAfile", ca(), "-verify_return_error", "-verify_ip", "127.0.0.1"},
                                out));
        ASSERT_TRUE(child.wait(15000)) << "openssl did not end";
        std::string text = root.read(out.substr(root.dir.size()));
        bool ok = WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0;
        EXPECT_EQ(ok, c.completes) << text;
        EXPECT_EQ(text.find(std::string("New, ") + c.protocol) != std::string::npos, c.completes) << text;
        if (c.completes) {
            EXPECT_NE(text.find("Verify return code: 0 (ok)"), std::string::npos) << text;
            ++connected;
            EXPECT_TRUE(waitUntil([&] { return logCount("SSL connected") == connected; }, 5000));
        }
    }
    EXPECT_TRUE(waitUntil([] { return logCount("lanApiAccept(): SSL_accept() failed") == 1; }, 5000));
}

// A connector that sends no handshake holds up nobody: a TLS client is
// served meanwhile, and the silent one is dropped when the bound runs out.
TEST_F(LanTlsTest, SilentConnectorDoesNotDelayOthersAndIsDroppedAtItsDeadline) {
    startApi();
    ASSERT_FALSE(HasFatalFailure());
    LanClient silent;
    ASSERT_TRUE(silent.connect(tlsPort()));
    ASSERT_TRUE(waitUntil([] { return logCount("lanApiAccept(): API SOCKET=") == 1; }, 5000));
    auto begin = std::chrono::steady_clock::now();
    TlsClient c;
    ASSERT_TRUE(c.connect(tlsPort(), ca()));
    ASSERT_TRUE(c.send(readBack(0x42)));
    EXPECT_EQ(c.receive(7), readBackAnswer(0x42));
    auto served = std::chrono::steady_clock::now() - begin;
    // Still within the silent one's bound: nothing waited for it.
    EXPECT_EQ(logCount("SSL_accept() failed"), 0);
    EXPECT_LT(served, std::chrono::milliseconds(LAN_TLS_HANDSHAKE_MS));
    EXPECT_TRUE(silent.closedWithin(LAN_TLS_HANDSHAKE_MS + 10000));
    EXPECT_EQ(logCount("lanApiAccept(): SSL_accept() failed"), 1);
    // The client is served on after the drop.
    ASSERT_TRUE(c.send(readBack(0x43)));
    EXPECT_EQ(c.receive(7), readBackAnswer(0x43));
}

// A TLS record larger than the receive block: the rest waits in the
// session, not in the socket, and is read without the socket waking the
// select. Every frame of it is answered.
TEST_F(LanTlsTest, BytesHeldInTheSessionAreReadWithoutNewInput) {
    startApi();
    ASSERT_FALSE(HasFatalFailure());
    TlsClient c;
    ASSERT_TRUE(c.connect(tlsPort(), ca()));
    constexpr int kFrames = 1600;   // 11200 bytes in one record
    Bytes all, expect;
    for (int i = 0; i < kFrames; ++i) {
        Bytes f = readBack(static_cast<uint8_t>(i));
        Bytes a = readBackAnswer(static_cast<uint8_t>(i));
        all.insert(all.end(), f.begin(), f.end());
        expect.insert(expect.end(), a.begin(), a.end());
    }
    ASSERT_GT(all.size(), static_cast<size_t>(LAN_BLOCK_SIZE));
    ASSERT_TRUE(c.send(all));
    Bytes got = c.receive(expect.size(), 20000);
    EXPECT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);
}

// TLS on but the key missing: the named step is logged, no context is
// left, and the API serves plain on 5555.
TEST_F(LanTlsTest, MissingKeyLeavesBothContextsNullAndThePlainPortServes) {
    ASSERT_EQ(unlink(root.path(std::string(kBin) + "/key.pem").c_str()), 0);
    startApi();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(logCount("lanSSLOpen(): SSL_CTX_use_PrivateKey_file() failed"), 1);
    EXPECT_EQ(sslLanServerContext, nullptr);
    EXPECT_EQ(sslLanClientContext, nullptr);
    EXPECT_EQ(lanSSLClientPort(LAN_PORT_API, LAN_PORT_API_TLS), LAN_PORT_API + offset);
    LanClient plain;
    ASSERT_TRUE(plain.connect(LAN_PORT_API + offset));
    ASSERT_TRUE(plain.send(readBack(7)));
    EXPECT_EQ(plain.answer(), readBackAnswer(7));
    LanClient tls;
    EXPECT_FALSE(tls.connect(tlsPort(), 500));
}

// ---------------------------------------------------------------------------
// The client side: a record of the engine connects to a TLS server of the
// test, as the outgoing connections do.
// ---------------------------------------------------------------------------
struct TlsServer {
    int listener = -1;
    int port = 0;
    SSL_CTX* ctx = nullptr;
    std::thread thread;
    std::atomic<bool> handshook{false};

    // Serves one connection with the certificate and key; body runs after
    // the handshake.
    bool start(const std::string& cert, const std::string& key, std::function<void(SSL*)> body) {
        ctx = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1)
            return false;
        listener = loopbackListener(0, 1, &port);
        if (listener < 0) return false;
        thread = std::thread([this, body] {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return;
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            timeval tv{10, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            SSL* ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                handshook = true;
                body(ssl);
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            close(fd);
        });
        return true;
    }
    ~TlsServer() {
        if (thread.joinable()) thread.join();
        if (listener >= 0) close(listener);
        if (ctx != nullptr) SSL_CTX_free(ctx);
    }
};

struct LanTlsClientTest : ::testing::Test {
    TempRoot root;
    LanSocket* s = new LanSocket();

    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        cfgFxFactory(&cfgData);
        logCaptureStart();
        echoInit();
        crcInit();
        binEnableRequest(lanBinList, BIN_ALL, BIN_ALL);
        lanReset(s);
        tlsSetUpRoot(root);
    }
    void TearDown() override {
        if (s->fd >= 0) close(s->fd);
        lanReset(s);
        delete s;
        lanSSLClose();
        logCaptureStop();
    }
    std::string file(const char* name) const { return root.path(std::string(kBin) + "/" + name); }
    // A connected record in state 4, as lanOpen leaves it before the
    // handshake.
    void connectRecord(int port) {
        s->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        s->kind = LAN_SYNC;
        s->state = LAN_READING;
        sockaddr_in a = loopbackAddress(port);
        int r = ::connect(s->fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ASSERT_TRUE(r == 0 || errno == EINPROGRESS);
        pollfd p{s->fd, POLLOUT, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
    }
    // Waits until the record's socket (or its session) has something for
    // what it waits for.
    bool ready(int ms) {
        if (lanSSLPending(s)) return true;
        pollfd p{s->fd, static_cast<short>(s->tlsWant == LAN_TLS_WANT_WRITE || s->state == LAN_SENDING ? POLLOUT : POLLIN),
                 0};
        return poll(&p, 1, ms) == 1;
    }
};

// The client context verifies the server against the authority file when
// there is one, and takes any server without it.
TEST_F(LanTlsClientTest, PeerIsVerifiedAgainstTheCaFileWhenPresent) {
    ASSERT_TRUE(tlsMakeOtherCa(file("")));
    struct Case {
        const char* name;
        const char* ca;   // copied to ca.pem, or none
        int result;
    } cases[] = {{"the signing authority", "ca.pem", 1}, {"no authority file", nullptr, 1},
                 {"another authority", "other.pem", 0}};
    std::string signing = root.read(std::string(kBin) + "/ca.pem");
    std::string other = root.read(std::string(kBin) + "/other.pem");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(file("ca.pem").c_str());
        if (c.ca != nullptr)
            root.write(std::string(kBin) + "/ca.pem", std::string(c.ca) == "ca.pem" ? signing : other);
        ASSERT_EQ(lanSSLOpen(), 0);
        ASSERT_NE(sslLanClientContext, nullptr);
        EXPECT_EQ(lanSSLClientPort(LAN_PORT_API, LAN_PORT_API_TLS), platPort(LAN_PORT_API_TLS));
        TlsServer server;
        ASSERT_TRUE(server.start(file("cert.pem"), file("key.pem"), [](SSL*) {}));
        connectRecord(server.port);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(lanSSLConnect(s), c.result);
        lanSSLFree(s);
        close(s->fd);
        s->fd = -1;
        lanReset(s);
        lanSSLClose();
    }
}

// A silent server: the client handshake's waits are bounded.
TEST_F(LanTlsClientTest, ClientHandshakeWithASilentServerEndsAtItsBound) {
    ASSERT_EQ(lanSSLOpen(), 0);
    int port = 0;
    int listener = loopbackListener(0, 1, &port);
    ASSERT_GE(listener, 0);
    // Time ten times as fast: the bound passes in a tenth of its real time.
    platClockScale(10.0);
    connectRecord(port);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(lanSSLConnect(s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(LAN_TLS_HANDSHAKE_MS));
    platClockScale(1.0);
    close(listener);
}

// After a TLS 1.3 handshake the server's session tickets arrive first:
// reading them brings no bytes and is no empty read; the frame behind them
// is read and completes.
TEST_F(LanTlsClientTest, SessionTicketsAreNoEmptyReads) {
    ASSERT_EQ(lanSSLOpen(), 0);
    TlsServer server;
    ASSERT_TRUE(server.start(file("cert.pem"), file("key.pem"), [](SSL* ssl) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Bytes f = readBack(5);
        SSL_write(ssl, f.data(), static_cast<int>(f.size()));
        uint8_t b;
        SSL_read(ssl, &b, 1);   // until the client closes
    }));
    connectRecord(server.port);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(lanSSLConnect(s), 1);
    EXPECT_STREQ(SSL_get_version(s->tls), "TLSv1.3");
    int reads = 0;
    while (s->state == LAN_READING && reads < 50 && ready(3000)) {
        lanRead(s);
        ++reads;
        EXPECT_EQ(s->emptyReads, 0);
    }
    EXPECT_GT(reads, 1) << "the tickets came with the frame";
    ASSERT_EQ(s->state, LAN_REQUEST);
    EXPECT_EQ(Bytes(s->request.request.data, s->request.request.data + s->request.request.count), readBack(5));
    lanSSLFree(s);
    close(s->fd);
    s->fd = -1;
}

// A peer that does not read: the session's write says "try again" and the
// record keeps sending; once the peer reads, every byte arrives in order,
// partial writes counted like send's.
TEST_F(LanTlsClientTest, WritesThatMustWaitAreTriedAgainAndArriveWhole) {
    ASSERT_EQ(lanSSLOpen(), 0);
    std::atomic<bool> read{false};
    std::atomic<long> received{0};
    std::atomic<bool> inOrder{true};
    TlsServer server;
    ASSERT_TRUE(server.start(file("cert.pem"), file("key.pem"), [&](SSL* ssl) {
        while (!read) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        uint8_t buf[16384];
        for (;;) {
            int r = SSL_read(ssl, buf, sizeof(buf));
            if (r <= 0) break;
            for (int i = 0; i < r; ++i)
                if (buf[i] != static_cast<uint8_t>((received + i) % 251)) inOrder = false;
            received += r;
        }
    }));
    connectRecord(server.port);
    ASSERT_FALSE(HasFatalFailure());
    int small = 4096;
    setsockopt(s->fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    ASSERT_EQ(lanSSLConnect(s), 1);
    long queued = 0;
    bool waited = false;
    auto refill = [&] {
        for (int i = 0; i < LAN_BLOCK_SIZE; ++i) s->tx[i] = static_cast<uint8_t>((queued + i) % 251);
        queued += LAN_BLOCK_SIZE;
        s->txRead = 0;
        s->txWrite = LAN_BLOCK_SIZE;
        s->txCount = LAN_BLOCK_SIZE;
        s->state = LAN_SENDING;
    };
    // Until the socket is full and the session must wait.
    while (!waited && queued < 64L * 1024 * 1024) {
        if (s->txCount == 0) refill();
        lanWrite(s);
        ASSERT_NE(s->state, static_cast<uint32_t>(LAN_CLOSE));
        waited = s->tlsWant == LAN_TLS_WANT_WRITE;
    }
    ASSERT_TRUE(waited);
    read = true;
    while (s->txCount > 0 && ready(5000)) {
        lanWrite(s);
        ASSERT_NE(s->state, static_cast<uint32_t>(LAN_CLOSE));
    }
    EXPECT_EQ(s->txCount, 0);
    EXPECT_EQ(s->state, static_cast<uint32_t>(LAN_SENT));
    lanSSLFree(s);
    close(s->fd);
    s->fd = -1;
    server.thread.join();
    EXPECT_EQ(received.load(), queued);
    EXPECT_TRUE(inOrder.load());
}

// ---------------------------------------------------------------------------
// The matrix switched over TLS: the API task and the switching task of the
// test process on the simulated chassis.
// ---------------------------------------------------------------------------
class LanTlsSwitchTest : public SwConnectFixture {
protected:
    bool api = false, switching = false;
    TlsClient client;
    int offset = 0;
    int cpu = 0, con = 0;

    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        swStartTaskBoard("matrix 48\nboard 1\nboard 2\nextender 1 cpu\nextender 9 con\n");
        if (HasFatalFailure()) return;
        log = new LogCapture();
        tlsSetUpRoot(root);
        ASSERT_FALSE(HasFatalFailure());
        // As taskLAN does before it starts the API task.
        ASSERT_EQ(lanSSLOpen(), 0);
        offset = tlsFreePortOffset();
        ASSERT_EQ(platSetPortOffset(offset), 0);
        binEnableRequest(lanBinList, BIN_ALL, BIN_ALL);
        ASSERT_EQ(taskCreate(TASK_LANAPI), 0);
        api = true;
        ASSERT_TRUE(waitUntil([] { return taskData[TASK_LANAPI].ready != 0; }));
        ASSERT_EQ(taskCreate(TASK_SWITCH), 0);
        switching = true;
        ASSERT_TRUE(waitUntil(
            [this] { return swTestPortsNamed(&cpu, &con, 1) && taskData[TASK_SWITCH].ready != 0 && lanApiListener >= 0; }));
    }
    void TearDown() override {
        client.close();
        if (switching || api) g_nRestart = 6;
        if (switching) pthread_join(taskData[TASK_SWITCH].thread, nullptr);
        if (api) pthread_join(taskData[TASK_LANAPI].thread, nullptr);
        lanSSLClose();
        tearDownTaskBoard();
    }
};

TEST_F(LanTlsSwitchTest, ClientOnOpensslSwitchesTheMatrix) {
    ASSERT_TRUE(client.connect(LAN_PORT_API_TLS + offset, root.path(std::string(kBin) + "/ca.pem")));
    // The level of a control client ('( a', never answered), then the switch.
    ASSERT_TRUE(client.send({BIN_ESC, '(', 'a', 9, 0, 10, 0, 0, 0}));
    auto id = [](int v) { return static_cast<uint16_t>(v); };
    ASSERT_TRUE(client.send(lanSwitchFrame(id(cfgIDFromCpu(&cfgData, cpu)), id(cfgIDFromCon(&cfgData, con)))));
    EXPECT_EQ(client.receive(1, 10000), Bytes{BIN_ACK});
    EXPECT_TRUE(waitUntil([] { return input(9) == 1; }, 10000)) << "console port 9 shows port " << input(9);
}

}  // namespace
