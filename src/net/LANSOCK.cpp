// LANSOCK: the connection records of the LAN tasks and the one engine that
// serves them: reading and cutting the bytes into binary (ESC) and STX
// frames, sending, the state machine with its time-outs, and closing.
//
// Only one frame per connection is in work at a time: bytes that arrive
// behind a complete frame wait in the record until its answer has left.
#include "LAN.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "PLAT.h"
#include "STX.h"
#include "TSK.h"
#include "config/CFG.h"

LanSocket lanApiSocket[LAN_API_MAX];
LanSocket lanGridSocket[LAN_GRID_MAX];
LanSocket lanBcastSocket;
LanSocket lanSyncSocket;
std::atomic<int32_t> lanApiSockets{0};
std::atomic<int32_t> lanGridSockets{0};
std::atomic<int32_t> lanGridRestart{0};

void lanSyncPoll(LanSocket* s) {
    bool echoOnly = (uint32_t(cfgData.sys.options) & CFG_OPT_ECHO_ONLY) != 0;
    s->tx[0] = BIN_ESC;
    s->tx[1] = echoOnly ? '(' : '[';
    s->tx[2] = echoOnly ? 'S' : 'R';
    s->txRead = 0;
    s->txWrite = 3;
    s->txCount = 3;
}

namespace {

// Consecutive empty reads after which a connection is given up.
constexpr int LAN_EMPTY_READS_MAX = 11;
// The grid state word's bit of the grid master.
constexpr uint32_t LAN_GRID_MASTER = 0x10000;
constexpr uint32_t LAN_MULTICAST_ALL = 0xFFFFFFFF;

bool lanIsGridMaster() { return (uint32_t(cfgData.grid.own.flags) & LAN_GRID_MASTER) != 0; }

uint32_t lanPeerAddress(const LanSocket* s) {
    return getLE32(reinterpret_cast<const uint8_t*>(&s->peer.sin_addr.s_addr));
}

// The connections of the table the record belongs to, counted by the
// thread that owns that table (each LAN thread changes only its own).
void lanCount(const LanSocket* r) {
    int n = 0;
    if (r >= lanApiSocket && r < lanApiSocket + LAN_API_MAX) {
        for (const LanSocket& s : lanApiSocket) n += s.fd != -1;
        lanApiSockets = n;
    } else if (r >= lanGridSocket && r < lanGridSocket + LAN_GRID_MAX) {
        for (const LanSocket& s : lanGridSocket) n += s.fd != -1;
        lanGridSockets = n;
    }
}

// Drops the unparsed received bytes and starts the block afresh.
void lanClearReceive(LanSocket* s) {
    s->rxPending = 0;
    s->rxRead = 0;
    s->rxWrite = 0;
}

uint8_t lanTake(LanSocket* s) {
    uint8_t b = s->rx[s->rxRead++];
    --s->rxPending;
    return b;
}

// Drops received bytes of a refused frame, as many as are there.
void lanSkip(LanSocket* s) {
    LanParser& p = s->parser;
    if (p.skip > 0) {
        int n = s->rxPending < p.skip ? s->rxPending : p.skip;
        s->rxRead += static_cast<uint32_t>(n);
        s->rxPending -= n;
        p.skip -= n;
        return;
    }
    while (s->rxPending > 0) {
        if (lanTake(s) == BIN_ETX) {
            p.skip = 0;
            return;
        }
    }
}

void lanStartFrame(LanSocket* s, uint8_t first, uint32_t protocol) {
    memset(&s->request, 0, sizeof(s->request));
    LanParser& p = s->parser;
    p.protocol = protocol;
    p.step = 1;
    p.remaining = 0;
    p.crcCount = 0;
    p.crc = 0;
    p.row = nullptr;
    s->request.request.data[0] = first;
    s->request.request.count = 1;
}

// A refused frame: NAK in the answer block, the parser back to idle.
int lanRefuse(LanSocket* s, int32_t skip) {
    ComData& a = s->request.answer;
    a.pos = 0;
    a.count = 0;
    comFill8U(&a, BIN_NAK);
    s->parser.step = 0;
    s->parser.skip = skip;
    return 2;
}

int lanComplete(LanSocket* s) {
    s->parser.step = 0;
    s->request.request.pos = 0;
    return 1;
}

// The binary frame's payload is in: its size against the row, then the CRC.
int lanPayloadDone(LanSocket* s) {
    LanParser& p = s->parser;
    bool withCrc = binServerWithCRC(p.row) != 0;
    if (s->request.request.count > p.row->size) {
        logAdd(4, "lanBinRequest(): illegal size");
        // Its CRC is still on the way and must not be read as a frame.
        return lanRefuse(s, withCrc ? 4 : 0);
    }
    if (withCrc) {
        p.step = 10;
        p.crcCount = 0;
        p.crc = 0;
        return 0;
    }
    return lanComplete(s);
}

// The parse of what has arrived: up to one complete or refused frame.
void lanParse(LanSocket* s) {
    LanParser& p = s->parser;
    while (s->rxPending > 0 && s->state == LAN_READING) {
        if (p.protocol == 0) {
            if (p.skip != 0) {
                lanSkip(s);
                continue;
            }
            uint8_t b = lanTake(s);
            if (b == BIN_BUSY && s->rxPending == 0) {
                // The peer's busy answer.
                if (s->kind == LAN_GRID) {
                    s->state = LAN_SENDING;
                    lanGridSocketUpdate(s);
                }
                s->state = LAN_READING;
                s->timeout = 0;
            } else if (b == BIN_ESC) {
                lanStartFrame(s, b, 1);
            } else if (b == BIN_STX) {
                lanStartFrame(s, b, 2);
            }
            continue;
        }
        int r = p.protocol == 1 ? lanBinRequest(s) : lanStxRequest(s);
        if (r == 0) break;
        p.protocol = 0;
        s->timeout = 0;
        if (r == 1) {
            s->state = LAN_REQUEST;
            break;
        }
        ComData& a = s->request.answer;
        int n = a.count;
        if (n > 0 && s->txCount + n <= LAN_BLOCK_SIZE) {
            memcpy(s->tx + s->txWrite, a.data, static_cast<size_t>(n));
            s->txWrite += static_cast<uint32_t>(n);
            s->txCount += n;
        }
        s->state = s->txCount > 0 ? LAN_SENDING : LAN_SENT;
        break;
    }
}

void lanCloseSocket(LanSocket* s) {
    logPrint(3, "lanManage(): SOCKET=%X closing socket", lanSocketId(s));
    if (s->kind == LAN_BCAST && ipMulticast.load() != LAN_MULTICAST_ALL && s->fd >= 0) {
        ip_mreq m{};
        putLE32(reinterpret_cast<uint8_t*>(&m.imr_multiaddr.s_addr), ipMulticast.load());
        m.imr_interface.s_addr = htonl(INADDR_ANY);
        setsockopt(s->fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &m, sizeof(m));
    }
    lanSSLFree(s);
    if (s->fd >= 0) close(s->fd);
    lanReset(s);
}

// The time-outs and closing conditions of a record in states 4 to 6.
void lanWatch(LanSocket* s) {
    int now = clockMS();
    if (s->lastActivity > now) s->lastActivity = now;
    int idle = now - s->lastActivity;
    switch (s->kind) {
        case LAN_API:
            if (idle >= LAN_API_IDLE_MS) {
                logPrint(3, "lanManage(): API SOCKET=%X timeout", lanSocketId(s));
                s->state = LAN_CLOSE;
            } else if (taskData[TASK_SWITCH].ready == 0) {
                logPrint(3, "lanManage(): API SOCKET=%X taskSWITCH not ready", lanSocketId(s));
                s->state = LAN_CLOSE;
            }
            break;
        case LAN_GRID:
            if (idle >= LAN_GRID_IDLE_MS) {
                logPrint(3, "lanManage(): GRID SOCKET=%X %s timeout", lanSocketId(s), ip4str(lanPeerAddress(s)));
                s->state = LAN_CLOSE;
                const LanSocket* twin = nullptr;
                if (lanIsGridMaster()) {
                    for (const LanSocket& o : lanGridSocket)
                        if (&o != s && o.fd != -1 && o.state >= LAN_READING && lanPeerAddress(&o) == lanPeerAddress(s))
                            twin = &o;
                }
                if (twin != nullptr)
                    logPrint(3, "lanManage(): GRID SOCKET=%X %s multiple connections", lanSocketId(twin),
                             ip4str(lanPeerAddress(twin)));
                else
                    lanGridSocketUpdate(s);
            } else {
                if ((lanStatus.load() & LAN_STATUS_GRID_CONNECTED) && ipGridMaster.load() == 0) {
                    logPrint(3, "lanManage(): GRID SOCKET=%X disconnecting grid master", lanSocketId(s));
                    s->state = LAN_CLOSE;
                    lanGridSocketUpdate(s);
                }
                if (lanGridRestart.load() && s->state == LAN_READING) {
                    logPrint(3, "lanManage(): GRID SOCKET=%X dsiconnecting grid slave", lanSocketId(s));
                    s->state = LAN_CLOSE;
                    lanGridSocketUpdate(s);
                }
            }
            break;
        case LAN_SYNC:
            if (s->timeout != 0) {
                if (idle >= s->timeout) {
                    logPrint(4, "lanManage(): SYNC SOCKET=%X timeout master", lanSocketId(s));
                    s->state = LAN_CLOSE;
                }
            } else if (idle >= LAN_SYNC_IDLE_MS && s->state == LAN_READING && s->txCount == 0) {
                // The keep-alive request; its answer is awaited.
                lanSyncPoll(s);
                s->state = LAN_SENDING;
                s->timeout = LAN_SYNC_ANSWER_MS;
            }
            break;
        default:
            break;
    }
}

}  // namespace

unsigned lanSocketId(const LanSocket* s) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(s)); }

int lanApiGetIndex(const LanSocket* s) {
    if (s < lanApiSocket || s >= lanApiSocket + LAN_API_MAX) return -1;
    return static_cast<int>(s - lanApiSocket);
}

int lanGridGetIndex(const LanSocket* s) {
    if (s < lanGridSocket || s >= lanGridSocket + LAN_GRID_MAX) return -1;
    return static_cast<int>(s - lanGridSocket);
}

int lanReset(LanSocket* s) {
    if (s == nullptr) return 0;
    logPrint(0, "lanReset(): SOCKET=%X", lanSocketId(s));
    // Out of the echo list first: other threads append to a listed buffer.
    echoRemoveBuffer(&s->echo);
    // Normally freed before the close already; never left behind.
    lanSSLFree(s);
    memset(static_cast<void*>(s), 0, sizeof(*s));
    s->fd = -1;
    echoClearData(&s->echo, 1);
    if (s == &lanGridSocket[0] && !lanIsGridMaster()) {
        // A member that loses its connection to the master forgets it.
        ipGridMaster = 0;
        swGridMasterIndex = 0;
        swGridStatus = 6;
        lanStatus &= ~LAN_STATUS_GRID_CONNECTED;
    }
    if (s == &lanBcastSocket) lanClearBroadcast();
    lanCount(s);
    return 0;
}

int lanRead(LanSocket* s) {
    if (s == nullptr || s->state != LAN_READING) return 0;
    if (s->rxPending == 0) {
        lanClearReceive(s);
        ssize_t n;
        // Every verdict below reads the errno of this very call.
        errno = 0;
        if (s->kind == LAN_BCAST) {
            // The sender is kept: a grid frame's source must be where it came from.
            sockaddr_in from{};
            socklen_t fromLength = sizeof(from);
            n = recvfrom(s->fd, s->rx, LAN_BLOCK_SIZE, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n > 0) s->peer = from;
        }
        else if (s->tls != nullptr)
            // A read that brought only TLS records of its own (a session
            // ticket, a key update) says EAGAIN: no empty read.
            n = lanSSLRead(s, s->rx, LAN_BLOCK_SIZE);
        else
            n = recv(s->fd, s->rx, LAN_BLOCK_SIZE, 0);
        int err = n < 0 ? errno : 0;
        if (n > 0) {
            s->rxWrite = static_cast<uint32_t>(n);
            s->rxPending = static_cast<int32_t>(n);
        } else if (n == 0) {
            if (s->kind != LAN_BCAST) {
                // The peer closed the connection in order.
                s->state = LAN_CLOSE;
                if (s->kind == LAN_GRID) lanGridSocketUpdate(s);
            }
            // An empty datagram carries nothing and is no error.
            return 0;
        } else {
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return 0;   // nothing there yet
            bool fatal = err == EINPROGRESS || err == ECONNRESET || err == EPIPE;
            if (!fatal) logPrint(4, "lanRead(): SOCKET=%X error %i from recv()", lanSocketId(s), err);
            if (fatal || ++s->emptyReads >= LAN_EMPTY_READS_MAX) {
                if (!fatal) logPrint(4, "lanRead(): SOCKET=%X error %i reading 0 bytes", lanSocketId(s), err);
                s->state = LAN_CLOSE;
                if (s->kind == LAN_GRID) lanGridSocketUpdate(s);
            }
            return 0;
        }
    }
    s->lastActivity = clockMS();
    s->emptyReads = 0;
    lanParse(s);
    return 0;
}

int lanBinRequest(LanSocket* s) {
    LanParser& p = s->parser;
    ComData& f = s->request.request;
    while (s->rxPending > 0) {
        switch (p.step) {
            case 1: {
                uint8_t b = lanTake(s);
                if (binIsServer(lanBinList, b) == nullptr) {
                    logAdd(4, "lanBinRequest(): unknown server");
                    return lanRefuse(s, 0);
                }
                f.data[f.count++] = b;
                p.step = 2;
                break;
            }
            case 2: {
                uint8_t b = lanTake(s);
                const BinListEntry* row = binGetServer(lanBinList, f.data[BIN_FRAME_SERVER], b);
                if (row == nullptr) {
                    logAdd(4, "lanBinRequest(): unknown request");
                    return lanRefuse(s, 0);
                }
                f.data[f.count++] = b;
                p.row = row;
                if (row->size == 3) {
                    if (binServerWithCRC(row)) {
                        p.step = 10;
                        p.crcCount = 0;
                        p.crc = 0;
                        break;
                    }
                    return lanComplete(s);
                }
                p.step = 3;
                break;
            }
            case 3:
                f.data[f.count++] = lanTake(s);
                p.step = 4;
                break;
            case 4: {
                f.data[f.count++] = lanTake(s);
                int length = getLE16(f.data + BIN_FRAME_LENGTH);
                if (length <= BIN_FRAME_PAYLOAD) {
                    logAdd(4, "lanBinRequest(): illegal size");
                    return lanRefuse(s, 0);
                }
                if (length > COM_DATA_SIZE) {
                    // More than any row allows and the block holds: the rest
                    // of the frame (and its CRC) is dropped as it arrives, so
                    // that its payload is never taken for frames.
                    logAdd(4, "lanBinRequest(): RX buffer full");
                    int rest = length - BIN_FRAME_PAYLOAD + (binServerWithCRC(p.row) ? 4 : 0);
                    return lanRefuse(s, rest);
                }
                p.remaining = length - BIN_FRAME_PAYLOAD;
                p.step = 5;
                break;
            }
            case 5: {
                int n = s->rxPending < p.remaining ? s->rxPending : p.remaining;
                memcpy(f.data + f.count, s->rx + s->rxRead, static_cast<size_t>(n));
                f.count += n;
                s->rxRead += static_cast<uint32_t>(n);
                s->rxPending -= n;
                p.remaining -= n;
                if (p.remaining == 0) {
                    int r = lanPayloadDone(s);
                    if (r != 0) return r;
                }
                break;
            }
            case 10: {
                p.crc |= static_cast<uint32_t>(lanTake(s)) << (8 * p.crcCount);
                if (++p.crcCount < 4) break;
                if (crcCheck(&f, p.crc) != CRC_MATCH) {
                    logAdd(4, "lanBinRequest(): CRC32 invalid");
                    return lanRefuse(s, 0);
                }
                return lanComplete(s);
            }
            default:
                return lanRefuse(s, 0);
        }
    }
    return 0;
}

int lanStxRequest(LanSocket* s) {
    ComData& f = s->request.request;
    while (s->rxPending > 0) {
        uint8_t b = lanTake(s);
        f.data[f.count++] = b;
        if (b == BIN_ETX) return lanComplete(s);
        if (f.count >= COM_DATA_SIZE) {
            // The whole frame, STX and ETX included, must fit into the
            // block; the rest of an over-long one is dropped up to its ETX.
            logAdd(4, "lanStxRequest(): buffer overflow");
            ComData& a = s->request.answer;
            a.pos = 0;
            a.count = 0;
            stxNAK(&s->request);
            s->parser.step = 0;
            s->parser.skip = -1;
            return 2;
        }
    }
    return 0;
}

int lanWrite(LanSocket* s) {
    if (s == nullptr) return 0;
    if (s->txCount <= 0) {
        s->txCount = 0;
        s->txRead = 0;
        s->txWrite = 0;
        s->state = LAN_SENT;
        return 0;
    }
    if (s->kind != LAN_GRID) s->lastActivity = clockMS();
    ssize_t n;
    errno = 0;
    if (s->kind == LAN_BCAST) {
        if (s->txCount < 13) {
            // Nothing that names a target (a NAK to a malformed datagram).
            n = s->txCount;
        } else {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            memcpy(&to.sin_addr.s_addr, s->tx + s->txRead + 9, 4);
            to.sin_port = htons(static_cast<uint16_t>(platPort(LAN_PORT_BCAST)));
            n = sendto(s->fd, s->tx + s->txRead, static_cast<size_t>(s->txCount), MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&to), sizeof(to));
        }
    } else if (s->tls != nullptr) {
        // Partial writes are on: what went is counted like send's result.
        n = lanSSLWrite(s, s->tx + s->txRead, s->txCount);
    } else {
        n = send(s->fd, s->tx + s->txRead, static_cast<size_t>(s->txCount), MSG_NOSIGNAL);
    }
    if (n < 0) {
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return 0;   // try again when writable
        if (err != 0 && err != ECONNRESET && err != EPIPE)
            logPrint(4, "lanWrite(): SOCKET=%X error %i from send()", lanSocketId(s), err);
        s->state = LAN_CLOSE;
        if (s->kind == LAN_GRID) lanGridSocketUpdate(s);
        return err;
    }
    s->lastWrite = clockMS();
    s->txCount -= static_cast<int32_t>(n);
    if (s->txCount <= 0) {
        s->txCount = 0;
        s->txRead = 0;
        s->txWrite = 0;
        s->state = LAN_SENT;
    } else {
        s->txRead += static_cast<uint32_t>(n);
    }
    return 0;
}

int lanManage(LanSocket* s) {
    if (s == nullptr) return 0;
    for (;;) {
        if (s->state == LAN_REQUEST) {
            switch (s->kind) {
                case LAN_API: lanApiDoRequest(s); break;
                case LAN_GRID: lanGridDoRequest(s); break;
                case LAN_BCAST: lanDoRequest(s); break;
                case LAN_SYNC:
                    // What the master matrix sends is carried out without
                    // being echoed again.
                    echoLock();
                    lanDoRequest(s);
                    echoUnlock();
                    break;
                default: return 1;
            }
            // Still with taskSWITCH, or waiting for its turn: the record
            // keeps its request and reads nothing further, and it is not
            // closed under the switching task.
            if (s->state == LAN_REQUEST && s->handOff != 0) return 0;
            if (s->state == LAN_REQUEST) s->state = s->txCount != 0 ? LAN_SENDING : LAN_SENT;
        }
        if (s->state >= LAN_READING && s->state <= LAN_SENDING) lanWatch(s);
        if (s->state == LAN_SENT) {
            s->state = LAN_READING;
            if (s->rxPending > 0) {
                if (s->rxRead != 0) {
                    memmove(s->rx, s->rx + s->rxRead, static_cast<size_t>(s->rxPending));
                    s->rxRead = 0;
                    s->rxWrite = static_cast<uint32_t>(s->rxPending);
                }
                logPrint(0, "lanManage(): SOCKET=%X reading next request", lanSocketId(s));
                lanRead(s);
            }
        }
        if (s->state == LAN_CLOSE) {
            lanClearReceive(s);
            s->state = LAN_CLOSING;
        }
        if (s->state == LAN_CLOSING) lanCloseSocket(s);
        if (s->state != LAN_REQUEST) return 0;
    }
}

int lanListen(const char* fn, const char* kind, int port, int backlog, std::atomic<int32_t>* listener) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        int err = errno;
        logPrint(4, "%s(): socket() failed (%i)", fn, err);
        return err;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = platListenAddress();
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= FD_SETSIZE || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        int err = fd >= FD_SETSIZE ? EMFILE : errno;
        logPrint(4, "%s(): bind() failed (%i)", fn, err);
        close(fd);
        return err;
    }
    if (listen(fd, backlog) != 0) {
        int err = errno;
        logPrint(4, "%s(): listen() failed (%i)", fn, err);
        close(fd);
        return err;
    }
    *listener = fd;
    logPrint(2, "%s(): %s=%s active", fn, kind, ip4str(ipHost.load()));
    return 0;
}
