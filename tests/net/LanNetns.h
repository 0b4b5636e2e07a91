// LanNetns: network namespaces for the LAN tests: a hub with a bridge and
// members, each with a veth renamed "bond0", the address 10.77.0.(2+i)/24
// and a default route. Names are unique per process and call, so tests
// run in parallel; everything is deleted at the end.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "../support/Netns.h"

struct LanNetns {
    std::string prefix;
    int count = 0;
    bool ok = false;
    std::string why;

    static bool run(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

    std::string hub() const { return prefix + "h"; }
    // Member i; -1 names the hub, which has no "bond0".
    std::string name(int i) const { return i < 0 ? hub() : prefix + std::to_string(i); }
    static std::string address(int i) { return word("10.77.0.", 2 + i); }

    // A word and a number ("p3"), formatted: g++ 12 at -O3 sees a false
    // overlap in the string operators joining a literal to a number.
    static std::string word(const char* head, long v, const char* tail = "") {
        char text[64];
        snprintf(text, sizeof(text), "%s%ld%s", head, v, tail);
        return text;
    }

    // Builds the hub and n members; false (with why) when namespaces cannot
    // be made here.
    bool up(int n) {
        static std::atomic<int> serial{0};
        prefix = word("zl", static_cast<long>(getpid()), "x") + word("", serial++, "n");
        count = 0;
        if (!run("ip netns add " + hub())) {
            why = "cannot create network namespaces here (ip netns add failed)";
            return false;
        }
        count = -1;   // the hub exists
        bool good = run("ip -n " + hub() + " link add br0 type bridge") && run("ip -n " + hub() + " link set br0 up");
        for (int i = 0; i < n && good; ++i) {
            std::string ns = name(i), peer = word("p", i), veth = word("v", i);
            good = run("ip netns add " + ns);
            if (!good) break;
            count = i + 1;
            good = run("ip -n " + ns + " link set lo up") &&
                   run("ip -n " + ns + " link add " + veth + " type veth peer name " + peer + " netns " + hub()) &&
                   run("ip -n " + ns + " link set " + veth + " name bond0") &&
                   run("ip -n " + ns + " addr add " + address(i) + "/24 dev bond0") &&
                   run("ip -n " + ns + " link set bond0 up") &&
                   run("ip -n " + ns + " route add default via 10.77.0.1 dev bond0 onlink") &&
                   run("ip -n " + hub() + " link set " + peer + " master br0") &&
                   run("ip -n " + hub() + " link set " + peer + " up");
        }
        if (!good) why = "cannot build the namespaces' links here";
        if (good) waitForwarding(n);
        ok = good;
        return good;
    }
    // A bridge port forwards only once the kernel has seen its link come up,
    // which it does a moment later (later still on a loaded host); a
    // datagram sent before is lost. Waits until all n ports forward.
    void waitForwarding(int n) const {
        for (int tries = 0; tries < 250; ++tries) {
            if (forwardingPorts() >= n) return;
            usleep(20000);
        }
    }
    int forwardingPorts() const {
        FILE* p = popen(("bridge -n " + hub() + " link show 2>/dev/null").c_str(), "r");
        if (p == nullptr) return 0;
        int ports = 0;
        char line[512];
        while (fgets(line, sizeof(line), p) != nullptr)
            if (strstr(line, "state forwarding") != nullptr) ++ports;
        pclose(p);
        return ports;
    }
    void down() {
        if (count == 0) return;
        for (int i = 0; i < count; ++i) run("ip netns del " + name(i));
        run("ip netns del " + hub());
        count = 0;
    }
    ~LanNetns() { down(); }

    // Runs fn in a thread of its own inside member i (sockets it makes stay
    // in that namespace); false when the namespace cannot be entered.
    bool in(int i, const std::function<void()>& fn) const { return inNetns(name(i), fn); }
};
