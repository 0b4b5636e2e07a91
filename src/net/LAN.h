// LAN: the network tasks (API server, grid links), the request table of the
// LAN connections and the network address globals.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <sys/select.h>

#include "BIN.h"
#include "ECHO.h"

void* taskLAN(void*);
void* taskLANAPI(void*);
void* taskLANGRID(void*);

// Request table of the LAN connections (closing row without a next table).
// Every row starts disabled; the switching task enables them.
extern BinListEntry lanBinList[];

// Network addresses: IPv4 in one word, first octet in the low byte, 0 for
// none. ipSyslog and ipSnmp hold two addresses each.
extern std::atomic<uint32_t> ipHost;        // this board
extern std::atomic<uint32_t> ipMaster;
extern std::atomic<uint32_t> ipGrid;        // the matrix's address in a grid
extern std::atomic<uint32_t> ipGridMaster;  // the present grid master
extern std::atomic<uint32_t> ipSyslog[2];
extern std::atomic<uint32_t> ipSnmp[2];
extern std::atomic<uint32_t> ipSntp;
extern std::atomic<uint32_t> ipLdap;        // directory server, 0 while the service is off
extern std::atomic<uint32_t> ipMulticast;   // grid broadcast address
// Enabled network services, and the LAN service bits (0x20: SNMP running).
extern std::atomic<uint32_t> netServices;
extern std::atomic<uint32_t> lanStatus;

// ===========================================================================
// Connection records and the socket engine (LANSOCK), the API server and the
// request steps (LANAPI), echo and broadcast output (LANECHO).
// ===========================================================================
constexpr int LAN_API_MAX = 16;           // API connections at a time
constexpr int LAN_LISTEN_BACKLOG = LAN_API_MAX;   // connects waiting for their accept
constexpr int LAN_GRID_MAX = 24;          // grid connections (one per matrix)
constexpr int LAN_BLOCK_SIZE = 8192;      // receive and send block of a record

// Ports of the protocol (plain / TLS); platPort adds the host build's offset.
constexpr int LAN_PORT_API = 5555;
constexpr int LAN_PORT_API_TLS = 5565;
constexpr int LAN_PORT_BCAST = 5556;
constexpr int LAN_PORT_BCAST_TLS = 5566;
constexpr int LAN_PORT_GRID = 5557;
constexpr int LAN_PORT_GRID_TLS = 5567;

// Time-outs (ms): idle API and grid connections, the "Synchronize" link's
// keep-alive period and its answer wait, the hand-off waits.
constexpr int LAN_API_IDLE_MS = 60000;
constexpr int LAN_GRID_IDLE_MS = 30000;
constexpr int LAN_SYNC_IDLE_MS = 30000;
constexpr int LAN_SYNC_ANSWER_MS = 25000;
constexpr int LAN_SWITCH_WAIT_MS = 9100;
constexpr int LAN_SWITCH_LONG_WAIT_MS = 18200;

// Record kinds, as named in the log texts.
enum LanKind : uint32_t { LAN_FREE = 0, LAN_API = 1, LAN_GRID = 2, LAN_BCAST = 3, LAN_SYNC = 4 };
// Record states.
enum LanState : uint32_t {
    LAN_CONNECTING = 1,   // an outgoing connect is under way
    LAN_CLOSE = 2,        // close asked
    LAN_CLOSING = 3,      // socket is closed and the record reset next
    LAN_READING = 4,      // idle, reading frames
    LAN_REQUEST = 5,      // a frame is complete, its request step is due
    LAN_SENDING = 6,      // the send block holds bytes
    LAN_SENT = 7,         // all sent, or a refused frame had no answer
};

// Poll bits of a grid record: '*I' and '*K' frames to send to the member.
constexpr uint32_t LAN_POLL_STATUS = 0x400;
constexpr uint32_t LAN_POLL_REQUEST = 0x800;
// lanStatus: a member's client connection to the grid master is connected.
constexpr uint32_t LAN_STATUS_GRID_CONNECTED = 0x200;
// Service bits of the network settings' flags word.
constexpr uint32_t LAN_NET_API = 0x2;
constexpr uint32_t LAN_NET_SNMP = 0x20;
constexpr uint32_t LAN_NET_SYSLOG = 0x40;
constexpr uint32_t LAN_NET_SNTP = 0x80;
constexpr uint32_t LAN_NET_GRID_UDP = 0x100;
constexpr uint32_t LAN_NET_LDAP = 0x400;
// lanStatus bits of the services that are on.
constexpr uint32_t LAN_STATUS_SNMP = 0x20;
constexpr uint32_t LAN_STATUS_SYSLOG = 0x40;
constexpr uint32_t LAN_STATUS_SNTP = 0x80;
// Echo class of a grid connection.
constexpr uint32_t LAN_ECHO_CLASS_GRID = 0x20;
// Outgoing connects: the time-out of a pending connect, the pause after a
// failed one, and the access level of the "Synchronize" link.
constexpr int LAN_CONNECT_TIMEOUT_MS = 10000;
constexpr int LAN_OPEN_RETRY_MS = 2000;
constexpr int32_t LAN_SYNC_LEVEL = 10;

struct ssl_st;          // OpenSSL's session (SSL)

// Receive parser of a record.
struct LanParser {
    uint32_t protocol;     // 0 idle, 1 binary, 2 STX
    uint32_t step;         // binary: 1 server, 2 request, 3-4 length, 5 payload, 10 CRC
    int32_t remaining;     // payload bytes still expected
    uint32_t crcCount;     // CRC bytes received
    uint32_t crc;          // CRC received so far, least significant byte first
    const BinListEntry* row;
    // Bytes of a refused frame that are still to arrive and are dropped
    // unparsed; -1 drops everything up to and including the next ETX.
    int32_t skip;
};

// One network connection. A record with descriptor -1 is free (kind 0,
// state 0). Only its owning thread serves it; other threads append to its
// echo buffer under echoEchoListMutex and change its poll bits under
// swGridRequestMutex.
struct LanSocket {
    int32_t fd = -1;
    int32_t user;             // user index (0 none, 1..256), set by '[ n' and '/ n'
    int32_t level;            // access level of the connection
    uint32_t kind;            // LanKind
    uint32_t state;           // LanState, 0 when free
    sockaddr_in peer;         // peer of an accepted connection
    int32_t lastActivity;     // clockMS of the last received data, accept, connect, send start
    int32_t lastWrite;        // clockMS of the last successful send
    int32_t timeout;          // "Synchronize" answer wait (ms), 0 when none is pending
    uint32_t pollBits;        // LAN_POLL_STATUS, LAN_POLL_REQUEST
    int32_t emptyReads;       // consecutive reads that brought nothing
    int32_t rxPending;        // received bytes not yet parsed
    uint32_t rxRead;          // next byte to parse
    uint32_t rxWrite;         // end of the received bytes
    uint8_t rx[LAN_BLOCK_SIZE];
    int32_t txCount;          // bytes waiting to be sent
    uint32_t txRead;          // next byte to send
    uint32_t txWrite;         // where answers, echo and poll frames are appended
    uint8_t tx[LAN_BLOCK_SIZE];
    LanParser parser;
    // A request handed to taskSWITCH without holding up the thread: its
    // place in the line of the thread's hand-offs while it waits for the
    // pipe, and while it is with the switching task (0 none). The record
    // stays in state 5 meanwhile and reads nothing further.
    uint32_t handOff;
    BinRequestBuffer request; // the frame being collected and its answer
    EchoBuffer echo;          // this connection's echo subscription
    ssl_st* tls;              // TLS session of a TLS connection, else null
    int32_t tlsStart;         // clockMS when the accept handshake began
    int32_t tlsWant;          // LAN_TLS_WANT_*: what the session waits for
};

extern LanSocket lanApiSocket[LAN_API_MAX];
extern LanSocket lanGridSocket[LAN_GRID_MAX];
extern LanSocket lanBcastSocket;
extern LanSocket lanSyncSocket;
// Puts the master link's request ('[ R', or '( S' while only the echo is
// asked for) into the record's send block, which held nothing.
void lanSyncPoll(LanSocket* s);
// Open API and grid records, counted afresh by every reset.
extern std::atomic<int32_t> lanApiSockets;
extern std::atomic<int32_t> lanGridSockets;
// Listening socket of the grid server, -1 while closed.
extern std::atomic<int32_t> lanGridListener;
// A non-blocking listener on the platform's listen address and the port:
// 0, or the errno of the failed step (logged as fn's); the descriptor goes
// into listener and "%s(): %s=%s active" is logged with the kind.
int lanListen(const char* fn, const char* kind, int port, int backlog, std::atomic<int32_t>* listener);
// Set by the grid logic when a grid master lost the election.
extern std::atomic<int32_t> lanGridRestart;
// Listening socket of the API server, -1 while closed.
extern std::atomic<int32_t> lanApiListener;

// Log name of a record ("SOCKET=%X").
unsigned lanSocketId(const LanSocket* s);

// --- Engine (LANSOCK) -----------------------------------------------------
int lanReset(LanSocket* s);        // 0
int lanRead(LanSocket* s);         // reads and parses, only in state 4
int lanWrite(LanSocket* s);        // 0, or the errno of a failed send
int lanManage(LanSocket* s);       // 0 (1 for a record of no known kind in state 5)
// Frame parsers: 0 not complete, 1 complete, 2 refused (answer prepared).
int lanBinRequest(LanSocket* s);
int lanStxRequest(LanSocket* s);
int lanApiGetIndex(const LanSocket* s);    // 0..15, else -1
int lanGridGetIndex(const LanSocket* s);   // 0..23, else -1

// --- API server and request steps (LANAPI) --------------------------------
int lanApiStart();                 // 0 or errno
int lanApiStop();
int lanApiAccept(int listener);    // the record's index, or -1

int lanApiDoRequest(LanSocket* s);
int lanGridDoRequest(LanSocket* s);
int lanDoRequest(LanSocket* s);
// Wait in ms for handing the frame to taskSWITCH; 0: answer busy instead.
int lanCheckSwitch(const LanSocket* s, const uint8_t* frame);
// Shared with the serial control port's requests: whether taskSWITCH takes
// hand-offs (its row active or waiting); the level a client's '( a' sets
// (raised to g_nLevel, cut to 90); and what a channel does with an answer
// block: -1 send nothing (count -1), 0 answer NAK (fewer than least bytes,
// or none), 1 send it (the CRC-32 appended where its server carries one).
bool lanSwitchIdle();
int32_t lanClientLevel(int32_t asked);
int lanAnswerReady(ComData* answer, int least);
// '( a', '[ n' / '/ n', '( o'.
int lanBinSetLevel(BinRequestBuffer* request);
int lanBinSetUser(BinRequestBuffer* request);
int lanBinGetAccess(BinRequestBuffer* request);

// --- Supervisor (LAN), outgoing sockets (LANOPEN), grid server (LANGRID) --
int lanUpdateConfig();             // 0
int lanSyslogOpen();               // 0
int lanSnmpOpen();                 // 0
int lanSntpOpen();                 // 0
// One step of opening a SYNC (kind 4, to ip), BCAST (3) or GRID client (2,
// to ip) record: 0, or -1 when a socket, connect or handshake failed.
int lanOpen(LanSocket* s, uint32_t ip, uint32_t kind);
// The select sets of a record that reads or sends (pending: a TLS session
// holds decrypted bytes), and its service after the select: write, read,
// then lanManage.
void lanSelectRecord(const LanSocket* s, fd_set* readSet, fd_set* writeSet, int* maxFd, bool* pending);
void lanServeRecord(LanSocket* s, const fd_set* readSet, const fd_set* writeSet, int n);
int lanGridStart();                // 0 or errno
int lanGridStop();
int lanGridAccept(int listener);   // the record's index, or -1
// Ends the grid thread's wait in select at once: another task asked for a
// poll frame, which leaves on the thread's next pass.
void lanGridWake();

// --- Echo, grid polls and broadcast (LANECHO) -----------------------------
constexpr int LAN_TXB_SLOTS = 16;
constexpr int LAN_TXB_SIZE = 1500;   // one datagram
struct LanTXBSlot {
    uint32_t length;                 // 0: free
    uint8_t data[LAN_TXB_SIZE];
};
struct LanTXBList {
    uint32_t readIndex;
    uint32_t writeIndex;
    LanTXBSlot slot[LAN_TXB_SLOTS];
};
extern LanTXBList lanTXBList;
extern std::mutex lanTXBMutex;         // guards lanTXBList
// Guards the poll bits of the grid records and the grid master's poll state.
extern std::mutex swGridRequestMutex;

int lanDoEcho(LanSocket* s);                         // 1 when bytes were queued
int lanAddBroadcast(const uint8_t* frame, int length);  // 0 queued or nothing to do, 2 refused
int lanGridRequestSet(int start, uint32_t bits);     // index, or -1
int lanGridRequestClear(int index, uint32_t bits);   // index, or -1
int lanGridSetEcho(int index, int on);               // 1
int lanGridSocketUpdate(LanSocket* s);
// Empties the broadcast ring.
void lanClearBroadcast();

// ===========================================================================
// TLS (LANTLS): the process-wide contexts, the handshakes and the session
// reads and writes of the engine.
// ===========================================================================
struct ssl_ctx_st;      // SSL_CTX
struct ssl_method_st;   // SSL_METHOD
// Service bit of the network settings' flags word: API, grid and the
// "Synchronize" link over TLS.
constexpr uint32_t LAN_NET_TLS = 0x800;
// Bound of a handshake (ms), accepted or outgoing.
constexpr int LAN_TLS_HANDSHAKE_MS = 5000;
// What a session waits for before its next step (LanSocket::tlsWant).
constexpr int32_t LAN_TLS_WANT_NONE = 0;
constexpr int32_t LAN_TLS_WANT_READ = 1;
constexpr int32_t LAN_TLS_WANT_WRITE = 2;

// Made by taskLAN at its start, freed at its end; null when TLS is off or
// the set-up failed.
extern const ssl_method_st* sslLanServerMethod;
extern ssl_ctx_st* sslLanServerContext;
extern const ssl_method_st* sslLanClientMethod;
extern ssl_ctx_st* sslLanClientContext;

int lanSSLOpen();    // 0 when the server context is ready, else 1
int lanSSLClose();   // 0
// Client handshake on a connected socket (bounded waits): 1 done, else 0.
// On 0 the caller logs, frees the session, closes and resets the record.
int lanSSLConnect(LanSocket* s);
// The port of a listener or datagram socket: the TLS number while the
// server context exists. The port of an outgoing connection follows whether
// it will speak TLS, i.e. the client context. Both through platPort.
int lanSSLServerPort(int plainPort, int tlsPort);
int lanSSLClientPort(int plainPort, int tlsPort);
// One step of the accept handshake on an accepted (non-blocking) socket;
// the first call makes the session. who and kind name the caller in the log
// ("lanApiAccept", "API"). 1 connected, 0 not yet (wait for tlsWant), -1
// failed or out of time: the session is freed, the caller closes the
// descriptor and resets the record.
int lanSSLAccept(LanSocket* s, const char* who, const char* kind);
// Frees the record's session (before its descriptor is closed).
void lanSSLFree(LanSocket* s);
// Bytes the session holds already decrypted: read them without a select.
bool lanSSLPending(const LanSocket* s);
// recv/send of a TLS connection: >0 bytes, 0 the peer closed in order, -1
// with errno (EAGAIN: try again when tlsWant is met).
long lanSSLRead(LanSocket* s, void* data, int size);
long lanSSLWrite(LanSocket* s, const void* data, int size);
