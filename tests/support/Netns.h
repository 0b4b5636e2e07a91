// Work inside a named network namespace of the test (/run/netns/NAME).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

// Runs fn in a thread of its own that entered the namespace, so that the
// sockets fn makes live there; false when the namespace cannot be entered.
inline bool inNetns(const std::string& name, const std::function<void()>& fn) {
    bool entered = false;
    const std::string path = "/run/netns/" + name;
    std::thread t([&] {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        if (entered) fn();
    });
    t.join();
    return entered;
}
