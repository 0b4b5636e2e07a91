// The SNMP agent task: an AgentX subagent of the system's master agent that
// serves the read-only MIB (SNMPMIB.cpp) and sends the queued traps. It runs
// until a power-off or leave request, not ending on the other stop requests
// or the switch value, so the agent answers while the board restarts its
// other tasks. Start-up does not wait for a master agent: the library keeps
// trying to reach one and pings it every second once connected, so that a
// restarted master is found again.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>
#include <net-snmp/library/large_fd_set.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <cstring>
#include <string>

#include "SNMP.h"

#include "LOG.h"
#include "MAIN.h"
#include "PLAT.h"
#include "TSK.h"
#include "UTIL.h"

namespace {

constexpr const char* AGENT_NAME = "ZEMRCPU";
constexpr const char* MIB_NAME = "KELT_MIB";
constexpr int PING_SECONDS = 1;
constexpr int PASS_MS = 5;

std::atomic<bool> agentConnected{false};

// The library's own messages go to the firmware log (its priorities are the
// system log's, 0 the most urgent).
int libraryLog(int, int, void* server, void*) {
    auto* m = static_cast<snmp_log_message*>(server);
    if (m == nullptr || m->msg == nullptr) return 0;
    int priority = m->priority < 0 ? 0 : m->priority > 7 ? 7 : m->priority;
    size_t n = strnlen(m->msg, LOG_TEXT_MAX);
    while (n > 0 && (m->msg[n - 1] == '\n' || m->msg[n - 1] == '\r')) --n;
    if (n > 0) logPrint(7 - priority, "taskSNMP: %.*s", static_cast<int>(n), m->msg);
    return 0;
}

// The subagent's session with the master: opened (the library starts its
// index registrations then) and closed (a lost or closed session).
int sessionOpened(int, int, void*, void*) {
    if (!agentConnected.exchange(true)) logPrint(2, "taskSNMP: master agent connected");
    return 0;
}
int sessionClosed(int, int, void*, void*) {
    if (agentConnected.exchange(false)) logPrint(3, "taskSNMP: master agent lost");
    return 0;
}

// The library's configuration, persistent and MIB folders under the file
// root: it reads and writes nothing of the host's own SNMP files.
void libraryFolders() {
    setenv("SNMPCONFPATH", PlatPath("/etc/snmp"), 1);
    setenv("SNMP_PERSISTENT_DIR", PlatPath("/var/lib/snmp"), 1);
    setenv("MIBDIRS", PlatPath("/usr/share/snmp/mibs"), 1);
    setenv("MIBS", "", 1);
}

void registerRows() {
    if (register_mib(MIB_NAME, snmpVariables, sizeof(variable), snmpVariablesSize, snmpOIDBase,
                     snmpOIDBaseSize) != MIB_REGISTERED_OK)
        logPrint(4, "taskSNMP: cannot register %s", MIB_NAME);
}

// The library registers each row as a subtree of its own (root and row).
void unregisterRows() {
    for (const variable& v : snmpVariables) {
        oid name[MAX_OID_LEN];
        memcpy(name, snmpOIDBase, sizeof snmpOIDBase);
        memcpy(name + snmpOIDBaseSize, v.name, v.namelen * sizeof(oid));
        unregister_mib(name, snmpOIDBaseSize + v.namelen);
    }
}

// The wait of one pass: up to PASS_MS, ended early when one of the
// library's sockets has something to read, so that a request through the
// master is answered at once rather than at the next pass. With more
// sockets than the fixed list holds it is the plain wait.
constexpr int WAIT_FDS_MAX = 32;
netsnmp_large_fd_set waitSet;

void passWait() {
    int numfds = 0;
    int block = 1;
    timeval tv{};
    NETSNMP_LARGE_FD_ZERO(&waitSet);
    snmp_select_info2(&numfds, &waitSet, &tv, &block);
    pollfd fds[WAIT_FDS_MAX];
    int n = 0;
    for (int fd = 0; fd < numfds && n <= WAIT_FDS_MAX; ++fd) {
        if (!NETSNMP_LARGE_FD_ISSET(fd, &waitSet)) continue;
        if (n == WAIT_FDS_MAX) {
            n = WAIT_FDS_MAX + 1;
            break;
        }
        fds[n++] = {fd, POLLIN, 0};
    }
    if (n == 0 || n > WAIT_FDS_MAX) {
        sleepMS(PASS_MS);
        return;
    }
    while (poll(fds, static_cast<nfds_t>(n), platRealMs(PASS_MS)) < 0 && errno == EINTR) {
        if (g_nRestart == 4 || g_nRestart == 6) return;
    }
}

}  // namespace

void* taskSNMP(void*) {
    TaskEntry& t = taskData[TASK_SNMP];
    logPrint(2, "taskSNMP: starting");
    t.state = TASK_STARTING;

    libraryFolders();
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, libraryLog, nullptr);
    snmp_enable_calllog();
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START, sessionOpened, nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, sessionClosed, nullptr);

    std::string socket;
    if (const char* given = platAgentXSocket(); given != nullptr) {
        socket = given;
    } else {
        socket = std::string("unix:") + PlatPath("/var/agentx/master").c_str();
    }
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_NO_CONNECTION_WARNINGS, 1);
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, socket.c_str());
    init_agent(AGENT_NAME);
    // Taken only between the two initialisations; without it a restarted
    // master agent is never found again.
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, PING_SECONDS);
    registerRows();
    init_snmp(AGENT_NAME);
    if (!agentConnected) logPrint(3, "taskSNMP: no master agent at %s yet", socket.c_str());

    logPrint(2, "taskSNMP: ready");
    t.ready = -1;
    netsnmp_large_fd_set_init(&waitSet, FD_SETSIZE);
    while (g_nRestart != 4 && g_nRestart != 6) {
        taskSetWaiting(TASK_SNMP);
        passWait();
        taskSetActive(TASK_SNMP);
        agent_check_and_process(0);
        snmpTrapFlush();
    }

    netsnmp_large_fd_set_cleanup(&waitSet);
    logPrint(3, "taskSNMP: stopping");
    unregisterRows();
    snmp_shutdown(AGENT_NAME);
    snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START, sessionOpened, nullptr, 1);
    snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, sessionClosed, nullptr, 1);
    snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, libraryLog, nullptr, 1);
    agentConnected = false;
    logPrint(3, "taskSNMP: stopped");
    t.state = TASK_STOPPED;
    t.ready = 0;
    return nullptr;
}

bool snmpAgentConnected() { return agentConnected; }
