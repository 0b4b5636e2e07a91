// The control socket of the simulated chassis, as control clients use it:
// several clients at once, every line answered with its result or one
// "error:" line, odd lines refused without losing the connection, and help.
#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "SIM.h"
#include "TestSupport.h"

namespace {

// One connection to the control socket.
struct ControlClient {
    int fd = -1;
    explicit ControlClient(const std::string& path) {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~ControlClient() {
        if (fd >= 0) close(fd);
    }
    bool send(const std::string& bytes) const {
        return fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // The answer lines that came: complete once it ends a line and nothing
    // more comes for a short while.
    std::string answer(int timeoutMs = 3000) const {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (fd >= 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            int r = poll(&p, 1, got.empty() || got.back() != '\n' ? 50 : 100);
            if (r == 0) {
                if (!got.empty() && got.back() == '\n') break;
                continue;
            }
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    std::string ask(const std::string& line) const { return send(line + "\n") ? answer() : ""; }
};

class SimControlTest : public ::testing::Test {
protected:
    TempRoot root;
    void SetUp() override {
        ASSERT_EQ(simLoadText("matrix 48\nboard 1\n"), 0);
        ASSERT_EQ(simStart(), 0);
    }
    void TearDown() override { simStop(); }
    std::string path() const { return root.path("/sim/control"); }
};

TEST_F(SimControlTest, SeveralClientsAreServedAtOnce) {
    ControlClient first(path()), second(path()), third(path());
    ASSERT_GE(first.fd, 0);
    ASSERT_GE(third.fd, 0);
    // The first keeps its connection open without a word; the others are
    // answered meanwhile, each on its own connection.
    EXPECT_EQ(second.ask("front-switch on"), "ok\n");
    EXPECT_NE(third.ask("state").find("front switch: on"), std::string::npos);
    EXPECT_EQ(first.ask("front-switch off"), "ok\n");
    // Two lines in one write get two answers.
    ASSERT_TRUE(second.send("front-switch on\nfront-switch off\n"));
    EXPECT_EQ(second.answer(), "ok\nok\n");
}

// Every line gets its answer, and a bad line costs the connection nothing.
TEST_F(SimControlTest, EveryLineIsAnsweredAndBadLinesAreRefused) {
    ControlClient c(path());
    ASSERT_GE(c.fd, 0);
    struct Case {
        const char* name;
        std::string line;
        std::string answer;   // the answer begins with it
    } cases[] = {
        {"NUL byte", std::string("front-switch on\0 x", 18), "error: the line holds a NUL byte\n"},
        {"1023 bytes and more", "front-switch " + std::string(1100, 'x'), "error: line longer than 1023 characters\n"},
        // 512 to 1022 bytes are taken whole: the word at the end counts.
        {"long but allowed", "front-switch" + std::string(900, ' ') + "on", "ok\n"},
        {"1023 bytes", "front-switch" + std::string(1023 - 14, ' ') + "on", "ok\n"},
        {"1024 bytes", "front-switch" + std::string(1024 - 14, ' ') + "on", "error: line longer than 1023"},
        {"state with a word", "state now", "error: usage: state\n"},
        {"help with a word", "help me", "error: usage: help\n"},
        {"unknown", "wave hello", "error: unknown command wave"},
        {"many words", "board a b c d e f g h i j k l m n o p q r s t u v w x y z 1 2 3 4 5 6 7 8",
         "error: more than 32 words\n"},
        {"bad arguments", "front-switch maybe", "error: usage: front-switch on|off\n"},
        {"empty", "", "error: empty command\n"},
        {"carriage return", "front-switch off\r", "ok\n"},
    };
    for (const Case& k : cases) {
        std::string got = c.ask(k.line);
        EXPECT_EQ(got.rfind(k.answer, 0), 0u) << k.name << ": " << got;
        EXPECT_EQ(countOf(got, "\n"), 1) << k.name << ": " << got;
        // The connection goes on.
        EXPECT_EQ(c.ask("front-switch off"), "ok\n") << k.name;
    }
    EXPECT_EQ(c.ask("front-switch on"), "ok\n");
    EXPECT_NE(c.ask("state").find("front switch: on"), std::string::npos);
}

TEST_F(SimControlTest, HelpListsEveryCommandWithItsArguments) {
    ControlClient c(path());
    std::string help = c.ask("help");
    for (const char* form : {"state\n", "help\n", "front-switch on|off\n", "temperature CODE",
                             "board insert SLOT [version TEXT] [speed BAUD]\n", "board remove SLOT\n",
                             "board fault SLOT silent|nak|tail|empty|none\n", "extender attach PORT cpu|con [ID]\n",
                             "extender detach PORT\n"})
        EXPECT_NE(help.find(form), std::string::npos) << form << "\n" << help;
    // A bad line of a command names all its forms on one line.
    EXPECT_EQ(c.ask("extender"), "error: usage: extender attach PORT cpu|con [ID] | extender detach PORT\n");
}

}  // namespace
