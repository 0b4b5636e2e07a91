// TCP on 127.0.0.1 for the tests and the benchmarks: a listener, and a port
// the kernel hands out. Header only: the benchmarks use it too.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The address 127.0.0.1:port.
inline sockaddr_in loopbackAddress(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A listener on 127.0.0.1:port with address reuse (port 0: one the kernel
// hands out); -1 when the port cannot be bound. boundPort receives the port
// it listens on.
inline int loopbackListener(int port, int backlog, int* boundPort = nullptr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = loopbackAddress(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    if (boundPort != nullptr) {
        socklen_t len = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        *boundPort = ntohs(a.sin_port);
    }
    return fd;
}

// A port the kernel hands out now (free at that moment); 0 when none.
inline int loopbackFreePort() {
    int port = 0;
    int fd = loopbackListener(0, 1, &port);
    if (fd >= 0) close(fd);
    return port;
}
