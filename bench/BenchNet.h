// What the network benchmarks share: a loopback client, whole sends and
// receives, a bare TCP peer that answers each message with one byte (the
// floor an API round trip is held against) and the median of samples.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../tests/support/Loopback.h"

namespace bench {

inline int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline bool sendAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t r = send(fd, data, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        data += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

inline bool receiveAll(int fd, uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t r = recv(fd, data, n, 0);
        if (r <= 0) return false;
        data += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

inline int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in a = loopbackAddress(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A port the kernel hands out now (free at that moment).
inline int freePort() { return loopbackFreePort(); }

// A bare TCP peer that answers each message of `size` bytes with one byte.
struct PingPongServer {
    int listener = -1;
    int port = 0;
    size_t size = 9;
    std::thread thread;

    bool start(size_t messageSize) {
        size = messageSize;
        listener = loopbackListener(0, 1, &port);
        if (listener < 0) return false;
        thread = std::thread([this] {
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            std::vector<uint8_t> in(size);
            const uint8_t ack = 0x06;
            while (receiveAll(fd, in.data(), in.size()) && sendAll(fd, &ack, 1)) {
            }
            close(fd);
        });
        return true;
    }
    void halt() {
        if (thread.joinable()) thread.join();
        if (listener >= 0) close(listener);
        listener = -1;
    }
};

// One message to the bare peer and its byte back, in nanoseconds; -1 on a
// failure.
inline int64_t pingPong(int fd, const uint8_t* message, size_t n) {
    uint8_t answer = 0;
    int64_t t0 = nowNs();
    if (!sendAll(fd, message, n) || !receiveAll(fd, &answer, 1)) return -1;
    return nowNs() - t0;
}

inline double medianOf(std::vector<int64_t> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return static_cast<double>(v[v.size() / 2]);
}

inline double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace bench
