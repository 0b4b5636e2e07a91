// Speed of the API server over TLS on loopback, with the stand-in for the
// switching task that answers every request ACK at once (as LanBench.cpp):
//   BM_TlsRoundTrip: the median round trip of a '[ P' request and its ACK
//     over TLS, beside the same request on the plain port; the plain median
//     is taken first by the same server started without TLS. Counters: both
//     medians in microseconds and their ratio (TLS / plain).
//   BM_TlsHandshakes: complete TLS 1.3 handshakes per second with the API
//     task (connect, handshake with verification, close), one at a time.
// The certificate files are made with the openssl command in a folder of
// their own under /tmp, which is the root of the run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <openssl/ssl.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "BIN.h"
#include "BenchLanApi.h"
#include "BenchNet.h"
#include "ECHO.h"
#include "LAN.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "TSK.h"
#include "UTIL.h"
#include "config/CFG.h"

namespace {

using bench::receiveAll;
using bench::sendAll;

const uint8_t kSwitchFrame[9] = {BIN_ESC, '[', 'P', 9, 0, 0xE9, 0x03, 0xB9, 0x0B};

// A root of its own with the board's certificate files.
std::string tlsRoot() {
    static std::string root;
    if (!root.empty()) return root;
    char dir[] = "/tmp/zemrcpu-tlsbench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return "";
    std::string bin = std::string(dir) + "/home/orvan/bin";
    const char* k = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::string cmd = "mkdir -p '" + bin + "' && cd '" + bin + "' && { openssl req -x509 " + k +
                      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Bench CA' && openssl req " + k +
                      " -keyout key.pem -out server.csr -subj '/CN=127.0.0.1' && printf "
                      "'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' "
                      "> ext.cnf && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                      "-out cert.pem -days 2 -extfile ext.cnf; } >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || platSetRoot(dir) != 0) return "";
    root = dir;
    return root;
}

// The API task (with or without its TLS contexts) and its stand-in.
struct TlsBenchServer {
    int port = 0;
    bench::LanApiStandIn api;

    bool start(bool tls) {
        // As the firmware's main has it: a write to a closed peer is an error,
        // not the end of the process.
        signal(SIGPIPE, SIG_IGN);
        if (tlsRoot().empty()) return false;
        if (platSetPortOffset(bench::freePort() - (tls ? LAN_PORT_API_TLS : LAN_PORT_API)) != 0) return false;
        bench::lanBenchConfig(tls);
        if (lanSSLOpen() != (tls ? 0 : 1)) return false;
        port = lanSSLServerPort(LAN_PORT_API, LAN_PORT_API_TLS);
        return api.start();
    }
    void halt() {
        api.halt();
        lanSSLClose();
    }
};

// A TLS client of the API port that verifies the board's certificate.
struct BenchTlsClient {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    int fd = -1;
    explicit BenchTlsClient(SSL_CTX* c) : ctx(c) {}
    bool connect(int port) {
        fd = bench::connectTo(port);
        if (fd < 0) return false;
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        SSL_set1_host(ssl, "127.0.0.1");
        return SSL_connect(ssl) == 1;
    }
    bool trip() {
        uint8_t answer = 0;
        return SSL_write(ssl, kSwitchFrame, sizeof(kSwitchFrame)) == sizeof(kSwitchFrame) &&
               SSL_read(ssl, &answer, 1) == 1 && answer == BIN_ACK;
    }
    void close() {
        if (ssl != nullptr) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
        ssl = nullptr;
        fd = -1;
    }
    ~BenchTlsClient() { close(); }
};

SSL_CTX* clientContext() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    std::string ca = tlsRoot() + "/home/orvan/bin/ca.pem";
    SSL_CTX_load_verify_locations(ctx, ca.c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    return ctx;
}

// The plain median of n trips through the same server without TLS.
double plainMedianUs(int n) {
    TlsBenchServer server;
    if (!server.start(false)) return -1;
    int fd = bench::connectTo(server.port);
    std::vector<int64_t> ns;
    uint8_t answer = 0;
    for (int i = 0; i < n; ++i) {
        int64_t t0 = bench::nowNs();
        if (!sendAll(fd, kSwitchFrame, sizeof(kSwitchFrame)) || !receiveAll(fd, &answer, 1)) break;
        ns.push_back(bench::nowNs() - t0);
    }
    close(fd);
    server.halt();
    return ns.empty() ? -1 : bench::medianOf(ns) / 1000.0;
}

void BM_TlsRoundTrip(benchmark::State& state) {
    double plain = plainMedianUs(5000);
    TlsBenchServer server;
    SSL_CTX* ctx = clientContext();
    BenchTlsClient client(ctx);
    if (plain <= 0 || !server.start(true) || !client.connect(server.port)) {
        state.SkipWithError("server start");
        client.close();
        server.halt();
        SSL_CTX_free(ctx);
        return;
    }
    std::vector<int64_t> ns;
    ns.reserve(1 << 16);
    for (auto _ : state) {
        int64_t t0 = bench::nowNs();
        if (!client.trip()) {
            state.SkipWithError("TLS round trip failed");
            break;
        }
        ns.push_back(bench::nowNs() - t0);
    }
    double tls = bench::medianOf(ns) / 1000.0;
    state.counters["tls_median_us"] = tls;
    state.counters["plain_median_us"] = plain;
    state.counters["ratio"] = tls / plain;
    client.close();
    server.halt();
    SSL_CTX_free(ctx);
}
BENCHMARK(BM_TlsRoundTrip)->UseRealTime()->MinTime(2.0);

void BM_TlsHandshakes(benchmark::State& state) {
    TlsBenchServer server;
    SSL_CTX* ctx = clientContext();
    if (!server.start(true)) {
        state.SkipWithError("server start");
        server.halt();
        SSL_CTX_free(ctx);
        return;
    }
    int64_t done = 0;
    for (auto _ : state) {
        BenchTlsClient client(ctx);
        if (!client.connect(server.port)) {
            state.SkipWithError("handshake failed");
            break;
        }
        ++done;
    }
    state.counters["handshakes_per_s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
    server.halt();
    SSL_CTX_free(ctx);
}
BENCHMARK(BM_TlsHandshakes)->UseRealTime()->MinTime(2.0);

}  // namespace
