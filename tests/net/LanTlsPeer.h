// LanTlsPeer: what the TLS tests of the LAN connections stand on: a
// throwaway authority and server certificate in the root's
// "/home/orvan/bin/", a free port offset whose plain and TLS API ports are
// both free, and an OpenSSL client of the API port.
#pragma once

#include <string>

#include "net/LanPeer.h"

struct ssl_st;
struct ssl_ctx_st;

// Writes ca.pem (with ca.key), cert.pem and key.pem (a certificate for the
// IP name 127.0.0.1 signed by it) into dir; true when openssl made them.
bool tlsMakeFiles(const std::string& dir);
// A self-signed authority of its own (other.pem, other.key) in dir.
bool tlsMakeOtherCa(const std::string& dir);
// An offset with 5555 + offset and 5565 + offset free now.
int tlsFreePortOffset();

// An OpenSSL client of 127.0.0.1 that verifies the server against a CA file.
struct TlsClient {
    int fd = -1;
    ssl_ctx_st* ctx = nullptr;
    ssl_st* ssl = nullptr;
    ~TlsClient();
    bool connect(int port, const std::string& caFile, int timeoutMs = 5000);
    bool send(const Bytes& bytes);
    // Exactly n bytes within timeoutMs (real time); fewer when it runs out.
    Bytes receive(size_t n, int timeoutMs = 5000);
    void close();
};
