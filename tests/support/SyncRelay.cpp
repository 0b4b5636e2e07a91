#include "SyncRelay.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A raw pseudo-terminal: its master (non-blocking), the slave's path and a
// descriptor of the slave kept open. false when any step failed.
bool openLine(int* master, int* keeper, std::string* slave) {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return false;
    char name[128];
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof(name)) != 0) {
        close(m);
        return false;
    }
    int k = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (k < 0) {
        close(m);
        return false;
    }
    termios tio;
    if (tcgetattr(k, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(k, TCSANOW, &tio);
    }
    int flags = fcntl(m, F_GETFL);
    if (flags >= 0) fcntl(m, F_SETFL, flags | O_NONBLOCK);
    *master = m;
    *keeper = k;
    *slave = name;
    return true;
}

}  // namespace

SerialLine::SerialLine() {
    if (!openLine(&master, &keeper, &slave)) master = keeper = -1;
}

SerialLine::~SerialLine() {
    if (keeper >= 0) close(keeper);
    if (master >= 0) close(master);
}

bool SerialLine::send(const std::vector<uint8_t>& bytes) const {
    return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

int SerialLine::answer(int timeoutMs) const {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    uint8_t b;
    return read(master, &b, 1) == 1 ? b : -1;
}

SyncRelay::SyncRelay() {
    for (int i = 0; i < 2; ++i)
        if (!openLine(&master_[i], &keeper_[i], &slave_[i])) {
            stop();
            return;
        }
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

SyncRelay::~SyncRelay() { stop(); }

void SyncRelay::cut() { cut_ = true; }
void SyncRelay::join() { cut_ = false; }

void SyncRelay::writeAll(int side, const uint8_t* data, size_t n) {
    int fd = master_[side];
    size_t off = 0;
    int idle = 0;
    // A side that takes nothing for 1 s has stopped reading (an instance
    // killed or stopped): the rest is lost, as on a line whose receiver is
    // gone, and later bytes for it are tried once without waiting until it
    // takes bytes again. So the relay never holds up the other direction.
    while (off < n) {
        ssize_t w = write(fd, data + off, n - off);
        if (w > 0) {
            off += static_cast<size_t>(w);
            idle = 0;
            stalled_[side] = false;
            continue;
        }
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || idle >= (stalled_[side] ? 0 : 100)) break;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 10);
        ++idle;
    }
    if (off < n) stalled_[side] = true;
}

void SyncRelay::inject(Side to, const std::vector<uint8_t>& bytes) {
    if (master_[to] < 0 || bytes.empty()) return;
    std::lock_guard<std::mutex> lock(writeMutex_[to]);
    writeAll(to, bytes.data(), bytes.size());
}

void SyncRelay::run() {
    uint8_t buffer[4096];
    while (running_) {
        pollfd p[2] = {{master_[A], POLLIN, 0}, {master_[B], POLLIN, 0}};
        if (poll(p, 2, 10) <= 0) continue;
        for (int from = 0; from < 2; ++from) {
            if ((p[from].revents & POLLIN) == 0) continue;
            ssize_t n = read(master_[from], buffer, sizeof(buffer));
            if (n <= 0 || cut_) continue;
            int to = 1 - from;
            std::lock_guard<std::mutex> lock(writeMutex_[to]);
            writeAll(to, buffer, static_cast<size_t>(n));
            carried_[from] += static_cast<uint64_t>(n);
        }
    }
}

void SyncRelay::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    for (int i = 0; i < 2; ++i) {
        if (master_[i] >= 0) close(master_[i]);
        if (keeper_[i] >= 0) close(keeper_[i]);
        master_[i] = keeper_[i] = -1;
    }
}
