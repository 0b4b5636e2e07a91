/*
 * Makes throwaway certificates with the openssl command, finds usable ports and talks TLS to a
 * server on the loopback address. The client's connection, context and session live in one object:
 * connecting builds them in that order, sending and receiving need the session, and closing
 * releases them. The certificate files must exist before a client connects, because its context
 * loads the authority from one of them.
 */
#include "net/LanTlsPeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LAN.h"
#include "Loopback.h"

namespace {

// The braces make the redirections cover the whole command chain, not just its last command. The
// directory is put in single quotes, so its path must not contain one.
bool shell(const std::string& dir, const std::string& commands) {
    std::string line = "cd '" + dir + "' && { " + commands + "; } >/dev/null 2>&1 </dev/null";
    return std::system(line.c_str()) == 0;
}

// EC keys: made in milliseconds, where RSA keys take most of a second.
const char* const kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

// The answer holds only for the moment of the call, since the probing socket is closed again
// before returning.
bool portFree(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopbackAddress(port);
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool tlsMakeFiles(const std::string& dir) {
    std::string k = kNewKey;
    // The authority comes first because the last step signs the server's request with ca.pem and
    // ca.key.
    return shell(dir, "mkdir -p . && openssl req -x509 " + k +
                          " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Test CA' && openssl req " + k +
                          " -keyout key.pem -out server.csr -subj '/CN=127.0.0.1' && printf "
                          "'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' "
                          "> ext.cnf && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                          "-out cert.pem -days 2 -extfile ext.cnf");
}

bool tlsMakeOtherCa(const std::string& dir) {
    return shell(dir, std::string("openssl req -x509 ") + kNewKey +
                          " -keyout other.key -out other.pem -days 2 -subj '/CN=Other CA'");
}

int tlsFreePortOffset() {
    for (int i = 0; i < 50; ++i) {
        int offset = lanFreePortOffset();
        if (portFree(LAN_PORT_API_TLS + offset) && portFree(LAN_PORT_API + offset)) return offset;
    }
    return lanFreePortOffset();
}

TlsClient::~TlsClient() { close(); }

void TlsClient::close() {
    // SSL_free leaves the descriptor open, as SSL_set_fd does not hand over its ownership, so it
    // is closed separately.
    if (ssl != nullptr) SSL_free(ssl);
    if (ctx != nullptr) SSL_CTX_free(ctx);
    if (fd >= 0) ::close(fd);
    ssl = nullptr;
    ctx = nullptr;
    fd = -1;
}

bool TlsClient::connect(int port, const std::string& caFile, int timeoutMs) {
    close();
    ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr || SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) return false;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof(one));
    // 1500 ms becomes 1 s and 500000 us.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    sockaddr_in a = loopbackAddress(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return false;
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // Without this, a certificate from the authority for another name would pass too.
    SSL_set1_host(ssl, "127.0.0.1");
    return SSL_connect(ssl) == 1;
}

bool TlsClient::send(const Bytes& bytes) {
    if (ssl == nullptr) return false;
    return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

Bytes TlsClient::receive(size_t n, int timeoutMs) {
    Bytes out;
    if (ssl == nullptr) return out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        // Bytes already decrypted in the session do not wake poll, so waiting is skipped while
        // there are some.
        if (SSL_pending(ssl) == 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            // The cast truncates: 0.4 ms left gives 0, and the added 1 keeps poll from returning
            // at once.
            if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) break;
        }
        uint8_t buf[16384];
        // With n = 20000 and 16384 bytes gathered, 3616 are asked for, so the result never exceeds
        // n.
        size_t want = n - out.size() < sizeof(buf) ? n - out.size() : sizeof(buf);
        int r = SSL_read(ssl, buf, static_cast<int>(want));
        if (r > 0) {
            out.insert(out.end(), buf, buf + r);
            continue;
        }
        int e = SSL_get_error(ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) break;
    }
    return out;
}
