// LANTLS: the TLS side of the LAN connections. taskLAN makes a server
// context (the board's certificate and key) and a client context once at its
// start; whether they exist selects the port numbers. Every TLS connection
// owns one session from its handshake to its close. Sessions run on
// non-blocking sockets: a read or write that needs the other direction, or
// more bytes, says "try again" and names what it waits for.
#include "LAN.h"

#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include "LOG.h"
#include "PLAT.h"
#include "UTIL.h"
#include "config/CFG.h"

const ssl_method_st* sslLanServerMethod = nullptr;
ssl_ctx_st* sslLanServerContext = nullptr;
const ssl_method_st* sslLanClientMethod = nullptr;
ssl_ctx_st* sslLanClientContext = nullptr;

namespace {

constexpr const char* LAN_TLS_CERT = "/home/orvan/bin/cert.pem";
constexpr const char* LAN_TLS_KEY = "/home/orvan/bin/key.pem";
// Authority the client side verifies its peers against, when present.
constexpr const char* LAN_TLS_CA = "/home/orvan/bin/ca.pem";

// Non-blocking sockets: partial writes, and a retried write may come from a
// send block whose bytes moved. An EOF without close_notify ends the
// connection as an orderly close does, like recv's 0.
void lanSSLModes(SSL_CTX* ctx) {
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
}

void lanSSLFreeContexts(bool server, bool client) {
    if (server && sslLanServerContext != nullptr) SSL_CTX_free(sslLanServerContext);
    if (server) {
        sslLanServerContext = nullptr;
        sslLanServerMethod = nullptr;
    }
    if (client && sslLanClientContext != nullptr) SSL_CTX_free(sslLanClientContext);
    if (client) {
        sslLanClientContext = nullptr;
        sslLanClientMethod = nullptr;
    }
}

// The server context with the board's certificate and key; 0 when ready.
int lanSSLOpenServer() {
    sslLanServerMethod = TLS_server_method();
    if (sslLanServerMethod == nullptr) {
        logAdd(4, "lanSSLOpen(): SSLv23_server_method() failed");
        return 1;
    }
    sslLanServerContext = SSL_CTX_new(sslLanServerMethod);
    if (sslLanServerContext == nullptr) {
        logAdd(4, "lanSSLOpen(): SSL_CTX_new() for server failed");
        return 1;
    }
    // OpenSSL 3 selects the ECDH curve itself. Its default security level
    // stays: TLS 1.0 and 1.1 are refused.
    lanSSLModes(sslLanServerContext);
    PlatPath cert(LAN_TLS_CERT);
    if (SSL_CTX_use_certificate_file(sslLanServerContext, cert, SSL_FILETYPE_PEM) < 1) {
        logAdd(4, "lanSSLOpen(): SSL_CTX_use_certificate_file() failed");
        return 1;
    }
    PlatPath key(LAN_TLS_KEY);
    if (SSL_CTX_use_PrivateKey_file(sslLanServerContext, key, SSL_FILETYPE_PEM) < 1) {
        logAdd(4, "lanSSLOpen(): SSL_CTX_use_PrivateKey_file() failed");
        return 1;
    }
    return 0;
}

void lanSSLOpenClient() {
    sslLanClientMethod = TLS_client_method();
    if (sslLanClientMethod == nullptr) {
        logAdd(4, "lanSSLOpen(): SSLv23_client_method() failed");
        return;
    }
    sslLanClientContext = SSL_CTX_new(sslLanClientMethod);
    if (sslLanClientContext == nullptr) {
        logAdd(4, "lanSSLOpen(): SSL_CTX_new() for client failed");
        return;
    }
    lanSSLModes(sslLanClientContext);
    // With an authority file the peer must prove its certificate; without
    // one peers with self-signed certificates are taken unverified.
    PlatPath ca(LAN_TLS_CA);
    if (access(ca, R_OK) == 0) {
        if (SSL_CTX_load_verify_locations(sslLanClientContext, ca, nullptr) == 1) {
            SSL_CTX_set_verify(sslLanClientContext, SSL_VERIFY_PEER, nullptr);
        } else {
            // A damaged authority file verifies nothing: no TLS client.
            logAdd(4, "lanSSLOpen(): SSL_CTX_load_verify_locations() failed");
            lanSSLFreeContexts(false, true);
        }
    }
}

// Waits (bounded, scaled clock) until the socket is ready for what the
// session wants; false when the time ran out or the wait failed.
bool lanSSLWait(int fd, bool forWrite, int& start) {
    int left = LAN_TLS_HANDSHAKE_MS - clockWaited(start);
    if (left <= 0) return false;
    pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    int n = poll(&p, 1, platRealMs(left));
    if (n < 0 && errno == EINTR) return true;
    return n > 0;
}

// The result of a failed read or write step in errno terms.
long lanSSLFailed(LanSocket* s, int r) {
    int e = SSL_get_error(s->tls, r);
    switch (e) {
        case SSL_ERROR_WANT_READ:
            s->tlsWant = LAN_TLS_WANT_READ;
            errno = EAGAIN;
            return -1;
        case SSL_ERROR_WANT_WRITE:
            s->tlsWant = LAN_TLS_WANT_WRITE;
            errno = EAGAIN;
            return -1;
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        case SSL_ERROR_SYSCALL:
            ERR_clear_error();
            if (errno == 0 || errno == EAGAIN) errno = ECONNRESET;
            return -1;
        default:
            ERR_clear_error();
            errno = ECONNRESET;
            return -1;
    }
}

}  // namespace

int lanSSLOpen() {
    sslLanServerMethod = nullptr;
    sslLanServerContext = nullptr;
    sslLanClientMethod = nullptr;
    sslLanClientContext = nullptr;
    if (!(uint32_t(cfgData.sys.net.flags) & LAN_NET_TLS)) return 1;
    int result = lanSSLOpenServer();
    if (result != 0) lanSSLFreeContexts(true, false);
    lanSSLOpenClient();
    // Without a server context every connection runs plain.
    if (result != 0) lanSSLFreeContexts(false, true);
    ERR_clear_error();
    return result;
}

int lanSSLClose() {
    lanSSLFreeContexts(true, true);
    return 0;
}

int lanSSLServerPort(int plainPort, int tlsPort) {
    return platPort(sslLanServerContext != nullptr ? tlsPort : plainPort);
}

int lanSSLClientPort(int plainPort, int tlsPort) {
    return platPort(sslLanClientContext != nullptr ? tlsPort : plainPort);
}

int lanSSLConnect(LanSocket* s) {
    if (s == nullptr || s->fd < 0 || sslLanClientContext == nullptr) return 0;
    lanSSLFree(s);
    s->tls = SSL_new(sslLanClientContext);
    if (s->tls == nullptr) return 0;
    if (SSL_set_fd(s->tls, s->fd) != 1) return 0;
    int start = clockMS();
    for (;;) {
        int r = SSL_connect(s->tls);
        if (r == 1) {
            s->tlsWant = LAN_TLS_WANT_NONE;
            return 1;
        }
        int e = r < 0 ? SSL_get_error(s->tls, r) : SSL_ERROR_SSL;
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            return 0;
        }
        if (!lanSSLWait(s->fd, e == SSL_ERROR_WANT_WRITE, start)) return 0;
    }
}

int lanSSLAccept(LanSocket* s, const char* who, const char* kind) {
    if (s->tls == nullptr) {
        s->tls = sslLanServerContext != nullptr ? SSL_new(sslLanServerContext) : nullptr;
        if (s->tls == nullptr || SSL_set_fd(s->tls, s->fd) != 1) {
            logPrint(4, "%s(): SSL_new() failed", who);
            lanSSLFree(s);
            return -1;
        }
        s->tlsStart = clockMS();
    }
    int r = SSL_accept(s->tls);
    if (r == 1) {
        s->tlsWant = LAN_TLS_WANT_NONE;
        logPrint(2, "%s(): %s SOCKET=%X SSL connected", who, kind, lanSocketId(s));
        return 1;
    }
    int e = r < 0 ? SSL_get_error(s->tls, r) : SSL_ERROR_SSL;
    bool again = e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
    if (again && clockWaited(s->tlsStart) < LAN_TLS_HANDSHAKE_MS) {
        s->tlsWant = e == SSL_ERROR_WANT_WRITE ? LAN_TLS_WANT_WRITE : LAN_TLS_WANT_READ;
        return 0;
    }
    ERR_clear_error();
    logPrint(4, "%s(): SSL_accept() failed", who);
    lanSSLFree(s);
    return -1;
}

void lanSSLFree(LanSocket* s) {
    if (s == nullptr || s->tls == nullptr) return;
    SSL_free(s->tls);
    s->tls = nullptr;
    s->tlsWant = LAN_TLS_WANT_NONE;
}

bool lanSSLPending(const LanSocket* s) { return s != nullptr && s->tls != nullptr && SSL_pending(s->tls) > 0; }

long lanSSLRead(LanSocket* s, void* data, int size) {
    s->tlsWant = LAN_TLS_WANT_NONE;
    ERR_clear_error();
    int r = SSL_read(s->tls, data, size);
    if (r > 0) return r;
    return lanSSLFailed(s, r);
}

long lanSSLWrite(LanSocket* s, const void* data, int size) {
    s->tlsWant = LAN_TLS_WANT_NONE;
    ERR_clear_error();
    int r = SSL_write(s->tls, data, size);
    if (r > 0) return r;
    // A write never ends a connection as an orderly close.
    long n = lanSSLFailed(s, r);
    if (n == 0) {
        errno = EPIPE;
        return -1;
    }
    return n;
}
