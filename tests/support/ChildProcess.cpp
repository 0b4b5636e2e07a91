/*
 * Builds the environment and file actions for posix_spawn, then polls or signals the child by its
 * PID. The PID from childStart belongs to the caller, who hands it to childReap or childStop so
 * that no zombie stays behind. childStop relies on childReap for both of its waits.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

std::vector<std::string> childEnvWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        // The compare takes in the '=', so PATH=/x replaces PATH=/bin but leaves PATHS=/y alone.
        // Each extra entry must therefore hold a '='.
        for (const std::string& x : extra)
            if (strncmp(*e, x.c_str(), x.find('=') + 1) == 0) replaced = true;
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

pid_t childStart(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& outFile,
                 bool append) {
    std::vector<std::string> envText = env;
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
    // Standard error shares the open file of standard output and its offset, so neither overwrites
    // the other. It must come after the open of 1.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // posix_spawn does not search PATH. Only the path is replaced; the child still sees the bare
    // name as its argv[0].
    std::string path = args[0];
    if (path.find('/') == std::string::npos) {
        for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
            std::string p = folder + args[0];
            if (access(p.c_str(), X_OK) == 0) {
                path = p;
                break;
            }
        }
    }
    pid_t pid = -1;
    int r = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return r == 0 ? pid : -1;
}

bool childReap(pid_t pid, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as ended. A timeout
        // of 0 makes a single check.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void childStop(pid_t& pid) {
    // kill with 0 or -1 would signal the whole process group or every process it may reach.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!childReap(pid, 5000)) {
        kill(pid, SIGKILL);
        childReap(pid, 5000);
    }
    pid = -1;
}
