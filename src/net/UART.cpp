// UART: the serial control port task and its request table.
//
// The rows are those of the LAN table less '( k', with the levels of the
// serial port. Only the rows uartEnableRows names are ever enabled here, so
// only they can pass the access check. The answer keys of the record sets
// (')C', ')M', ...) store what they carry like the plain set keys, so each
// stands at the level of its set key.
#include "UART.h"

#include <cstring>
#include <mutex>
#include <termios.h>

#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "PIPE.h"
#include "STX.h"
#include "TSK.h"

// Serves the serial port. taskUART polls it: a quiet period sends the pending echo, and a byte
// that begins a binary or STX frame starts one request, carried through to its answer before the
// next poll. The frame is read into rbUartRequest, checked against uartLevel and handed through
// pdUartRequest to taskSWITCH, except where a handler of the table serves it on the spot. The
// answer comes back in the same buffer and leaves through the channel's transmit block. The echo
// buffer is shared with other tasks, so it is touched under echoEchoListMutex once it is
// registered.
std::atomic<int32_t> uartLevel{0};
BinRequestBuffer rbUartRequest;
EchoBuffer uartEcho;

// '( a' is the one row with a handler; the others hold nullptr and are served by taskSWITCH once
// they pass the check. The table is handed on as a bare pointer without a row count, so binEnd()
// must stay the last row.
BinListEntry uartBinList[] = {
    {'(', 'A', 13, nullptr, 0, 0},
    {'(', 'B', 8189, nullptr, 99, 0},
    {'(', 'C', 3, nullptr, 0, 0},
    {'(', 'D', 665, nullptr, 10, 0},
    {'(', 'E', 9, nullptr, 0, 0},
    {'(', 'F', 8189, nullptr, 10, 0},
    {'(', 'G', 9, nullptr, 0, 0},
    {'(', 'H', 8121, nullptr, 10, 0},
    {'(', 'I', 9, nullptr, 0, 0},
    {'(', 'J', 7913, nullptr, 10, 0},
    {'(', 'K', 9, nullptr, 0, 0},
    {'(', 'L', 8169, nullptr, 10, 0},
    {'(', 'M', 9, nullptr, 0, 0},
    {'(', 'N', 8017, nullptr, 10, 0},
    {'(', 'O', 9, nullptr, 0, 0},
    {'(', 'P', 8149, nullptr, 99, 0},
    {'(', 'Q', 3, nullptr, 0, 0},
    {'(', 'R', 29, nullptr, 99, 0},
    {'(', 'S', 3, nullptr, 0, 0},
    {'(', 'T', 12, nullptr, 10, 0},
    {'(', 'U', 7, nullptr, 1, 0},
    {'(', 'V', 7, nullptr, 1, 0},
    {'(', 'W', 3, nullptr, 0, 0},
    {'(', 'X', 833, nullptr, 99, 0},
    {'(', 'Y', 9, nullptr, 0, 0},
    {'(', 'Z', 8185, nullptr, 10, 0},
    {'(', 'a', 9, uartBinSetLevel, 0, 0},
    {'(', 'b', 3, nullptr, 10, 0},
    {'(', 'c', 257, nullptr, 10, 0},
    {'(', 'd', 37, nullptr, 10, 0},
    {'(', 'e', 9, nullptr, 0, 0},
    {'(', 'f', 1449, nullptr, 10, 0},
    {'(', 'g', 665, nullptr, 10, 0},
    {'(', 'h', 1449, nullptr, 10, 0},
    {'(', 'i', 3, nullptr, 0, 0},
    {'(', 'j', 3, nullptr, 0, 0},
    {'(', 'l', 13, nullptr, 0, 0},
    {'(', 'm', 13, nullptr, 0, 0},
    {'(', 'n', 109, nullptr, 0, 0},
    {'(', 'o', 37, nullptr, 10, 0},
    {'(', 'p', 9, nullptr, 0, 0},
    {'(', 'q', 8073, nullptr, 10, 0},
    {'(', 'r', 8, nullptr, 99, 0},
    {'(', 's', 40, nullptr, 99, 0},
    {')', 'A', 8189, nullptr, 99, 0},
    {')', 'C', 665, nullptr, 10, 0},
    {')', 'E', 8189, nullptr, 10, 0},
    {')', 'G', 8121, nullptr, 10, 0},
    {')', 'I', 7913, nullptr, 10, 0},
    {')', 'K', 8169, nullptr, 10, 0},
    {')', 'M', 8017, nullptr, 10, 0},
    {')', 'O', 8149, nullptr, 99, 0},
    {')', 'Q', 29, nullptr, 99, 0},
    {')', 'S', 12, nullptr, 0, 0},
    {')', 'W', 833, nullptr, 99, 0},
    {')', 'Y', 8185, nullptr, 10, 0},
    {')', 'b', 257, nullptr, 10, 0},
    {')', 'd', 9, nullptr, 10, 0},
    {')', 'e', 1449, nullptr, 10, 0},
    {')', 'i', 4088, nullptr, 0, 0},
    {')', 'j', 8184, nullptr, 0, 0},
    {')', 'o', 9, nullptr, 10, 0},
    {'<', 'A', 8, nullptr, 0, 0},
    {'<', 'B', 8, nullptr, 10, 0},
    {'<', 'C', 8192, nullptr, 10, 0},
    {'<', 'D', 8, nullptr, 10, 0},
    {'<', 'E', 8, nullptr, 10, 0},
    {'<', 'F', 8, nullptr, 0, 0},
    {'<', 'G', 8, nullptr, 0, 0},
    {'<', 'H', 8, nullptr, 0, 0},
    {'<', 'I', 136, nullptr, 10, 0},
    {'<', 'J', 136, nullptr, 10, 0},
    {'<', 'K', 8, nullptr, 10, 0},
    {'<', 'L', 8192, nullptr, 10, 0},
    {'<', 'M', 6, nullptr, 10, 0},
    {'<', 'N', 6, nullptr, 10, 0},
    {'<', 'O', 8, nullptr, 10, 0},
    {'<', 'P', 12, nullptr, 10, 0},
    {'<', 'Q', 7, nullptr, 99, 0},
    {'<', 'R', 35, nullptr, 99, 0},
    {'<', 'S', 136, nullptr, 10, 0},
    {'<', 'T', 16, nullptr, 10, 0},
    {'<', 'U', 6, nullptr, 10, 0},
    {'<', 'W', 12, nullptr, 99, 0},
    {'<', 'V', 8076, nullptr, 99, 0},
    {'>', 'A', 40, nullptr, 0, 0},
    {'>', 'F', 16, nullptr, 0, 0},
    {'>', 'G', 8184, nullptr, 0, 0},
    {'>', 'H', 136, nullptr, 0, 0},
    {'>', 'K', 8192, nullptr, 0, 0},
    {'>', 'N', 6154, nullptr, 0, 0},
    {'>', 'O', 12, nullptr, 0, 0},
    {'>', 'Q', 8, nullptr, 99, 0},
    {'>', 'R', 35, nullptr, 99, 0},
    {'>', 'T', 8192, nullptr, 10, 0},
    {'>', 'U', 22, nullptr, 0, 0},
    {'>', 'W', 8076, nullptr, 99, 0},
    {'[', 'A', 3, nullptr, 1, 0},
    {'[', 'B', 7, nullptr, 0, 0},
    {'[', 'C', 9, nullptr, 1, 0},
    {'[', 'D', 4071, nullptr, 0, 0},
    {'[', 'E', 8135, nullptr, 1, 0},
    {'[', 'F', 9, nullptr, 1, 0},
    {'[', 'G', 8135, nullptr, 1, 0},
    {'[', 'H', 7, nullptr, 0, 0},
    {'[', 'I', 9, nullptr, 1, 0},
    {'[', 'J', 2055, nullptr, 0, 0},
    {'[', 'K', 4103, nullptr, 1, 0},
    {'[', 'L', 7, nullptr, 0, 0},
    {'[', 'M', 9, nullptr, 1, 0},
    {'[', 'N', 1031, nullptr, 0, 0},
    {'[', 'O', 2055, nullptr, 1, 0},
    {'[', 'P', 9, nullptr, 1, 0},
    {'[', 'Q', 4103, nullptr, 1, 0},
    {'[', 'R', 3, nullptr, 0, 0},
    {'[', 'S', 6153, nullptr, 1, 0},
    {'[', 'T', 7, nullptr, 0, 0},
    {'[', 'U', 9, nullptr, 1, 0},
    {'[', 'V', 7, nullptr, 0, 0},
    {'[', 'W', 9, nullptr, 1, 0},
    {'[', 'X', 2055, nullptr, 0, 0},
    {'[', 'Y', 4103, nullptr, 1, 0},
    {'[', 'Z', 1031, nullptr, 0, 0},
    {'[', 'a', 2055, nullptr, 1, 0},
    {'[', 'b', 11, nullptr, 1, 0},
    {'[', 'c', 15, nullptr, 1, 0},
    {'[', 'd', 7, nullptr, 0, 0},
    {'[', 'e', 9, nullptr, 1, 0},
    {'[', 'f', 9, nullptr, 1, 0},
    {'[', 'g', 7, nullptr, 1, 0},
    {'[', 'h', 7, nullptr, 1, 0},
    {'[', 'i', 7, nullptr, 1, 0},
    {'[', 'j', 13, nullptr, 1, 0},
    {'[', 'k', 7, nullptr, 99, 0},
    {'[', 'l', 13, nullptr, 1, 0},
    {'[', 'm', 7, nullptr, 0, 0},
    {'[', 'n', 7, nullptr, 0, 0},
    {'[', 'o', 13, nullptr, 0, 0},
    {'[', 'p', 7, nullptr, 0, 0},
    {'[', 'q', 9, nullptr, 1, 0},
    {'[', 'r', 11, nullptr, 1, 0},
    {'[', 'z', 3, nullptr, 0, 0},
    {']', 'B', 9, nullptr, 0, 0},
    {']', 'D', 8135, nullptr, 0, 0},
    {']', 'H', 9, nullptr, 0, 0},
    {']', 'J', 4103, nullptr, 0, 0},
    {']', 'L', 9, nullptr, 0, 0},
    {']', 'N', 2055, nullptr, 0, 0},
    {']', 'R', 6153, nullptr, 0, 0},
    {']', 'T', 9, nullptr, 0, 0},
    {']', 'V', 9, nullptr, 0, 0},
    {']', 'X', 4103, nullptr, 0, 0},
    {']', 'Z', 2055, nullptr, 0, 0},
    {']', 'd', 9, nullptr, 0, 0},
    {']', 'g', 6153, nullptr, 1, 0},
    {']', 'h', 6153, nullptr, 1, 0},
    {']', 'i', 6153, nullptr, 1, 0},
    {']', 'm', 9, nullptr, 0, 0},
    {']', 'p', 9, nullptr, 0, 0},
    {']', 'z', 25, nullptr, 0, 0},
    {'{', 'A', 7, nullptr, 99, 0},
    {'{', 'B', 3, nullptr, 99, 0},
    {'{', 'C', 3, nullptr, 99, 0},
    {'{', 'D', 3, nullptr, 99, 0},
    {'{', 'E', 37, nullptr, 99, 0},
    {'{', 'F', 13, nullptr, 99, 0},
    {'{', 'G', 17, nullptr, 10, 0},
    {'{', 'H', 89, nullptr, 99, 0},
    {'{', 'I', 23, nullptr, 99, 0},
    {'{', 'J', 22, nullptr, 99, 0},
    {'{', 'K', 13, nullptr, 99, 0},
    {'{', 'L', 3, nullptr, 99, 0},
    {'{', 'M', 3, nullptr, 99, 0},
    {'{', 'N', 41, nullptr, 99, 0},
    {'{', 'O', 3, nullptr, 99, 0},
    {'{', 'P', 9, nullptr, 99, 0},
    {'}', 'B', 8186, nullptr, 99, 0},
    {'}', 'D', 76, nullptr, 99, 0},
    {'}', 'I', 23, nullptr, 99, 0},
    {'}', 'J', 22, nullptr, 99, 0},
    {'}', 'K', 13, nullptr, 10, 0},
    {'}', 'N', 25, nullptr, 99, 0},
    {'}', 'O', 9, nullptr, 99, 0},
    {'*', 'A', 8191, nullptr, 0, 0},
    {'*', 'B', 85, nullptr, 0, 0},
    {'*', 'C', 97, nullptr, 0, 0},
    {'*', 'D', 17, nullptr, 0, 0},
    {'*', 'E', 137, nullptr, 0, 0},
    {'*', 'F', 8153, nullptr, 0, 0},
    {'*', 'G', 13, nullptr, 0, 0},
    {'*', 'H', 8153, nullptr, 0, 0},
    {'*', 'I', 13, nullptr, 0, 0},
    {'*', 'J', 4096, nullptr, 0, 0},
    {'*', 'K', 13, nullptr, 0, 0},
    {'*', 'L', 8192, nullptr, 0, 0},
    {'*', 'M', 13, nullptr, 0, 0},
    {'*', 'N', 13, nullptr, 0, 0},
    {'*', 'O', 17, nullptr, 0, 0},
    {'*', 'P', 13, nullptr, 0, 0},
    {'*', 'Q', 13, nullptr, 0, 0},
    {'*', 'R', 263, nullptr, 0, 0},
    {'*', 'S', 17, nullptr, 0, 0},
    {'*', 'T', 11, nullptr, 0, 0},
    {'*', 'U', 13, nullptr, 0, 0},
    {'*', 'V', 95, nullptr, 0, 0},
    {'*', 'W', 9, nullptr, 0, 0},
    {'*', 'X', 17, nullptr, 0, 0},
    {'*', 'Y', 9, nullptr, 0, 0},
    {'*', 'Z', 13, nullptr, 0, 0},
    {'*', 'a', 109, nullptr, 0, 0},
    {'*', 'b', 13, nullptr, 0, 0},
    {'*', 'c', 41, nullptr, 0, 0},
    {'*', 'd', 25, nullptr, 0, 0},
    {'*', 'e', 9, nullptr, 0, 0},
    {'/', 'A', 3, nullptr, 1, 0},
    {'/', 'B', 7, nullptr, 0, 0},
    {'/', 'C', 9, nullptr, 1, 0},
    {'/', 'D', 4071, nullptr, 0, 0},
    {'/', 'E', 8135, nullptr, 1, 0},
    {'/', 'F', 9, nullptr, 1, 0},
    {'/', 'G', 8135, nullptr, 1, 0},
    {'/', 'H', 7, nullptr, 0, 0},
    {'/', 'I', 9, nullptr, 1, 0},
    {'/', 'J', 2055, nullptr, 0, 0},
    {'/', 'K', 4103, nullptr, 1, 0},
    {'/', 'L', 7, nullptr, 0, 0},
    {'/', 'M', 9, nullptr, 1, 0},
    {'/', 'N', 1031, nullptr, 0, 0},
    {'/', 'O', 2055, nullptr, 1, 0},
    {'/', 'P', 9, nullptr, 1, 0},
    {'/', 'Q', 2055, nullptr, 1, 0},
    {'/', 'R', 3, nullptr, 0, 0},
    {'/', 'S', 6153, nullptr, 1, 0},
    {'/', 'T', 7, nullptr, 0, 0},
    {'/', 'U', 9, nullptr, 1, 0},
    {'/', 'V', 7, nullptr, 0, 0},
    {'/', 'W', 9, nullptr, 1, 0},
    {'/', 'X', 2055, nullptr, 0, 0},
    {'/', 'Y', 4103, nullptr, 1, 0},
    {'/', 'Z', 1031, nullptr, 0, 0},
    {'/', 'a', 2055, nullptr, 1, 0},
    {'/', 'b', 11, nullptr, 1, 0},
    {'/', 'c', 15, nullptr, 1, 0},
    {'/', 'd', 7, nullptr, 0, 0},
    {'/', 'e', 9, nullptr, 1, 0},
    {'/', 'f', 9, nullptr, 1, 0},
    {'/', 'g', 7, nullptr, 1, 0},
    {'/', 'h', 7, nullptr, 1, 0},
    {'/', 'i', 7, nullptr, 1, 0},
    {'/', 'j', 13, nullptr, 1, 0},
    {'/', 'k', 7, nullptr, 99, 0},
    {'/', 'l', 13, nullptr, 1, 0},
    {'/', 'm', 7, nullptr, 0, 0},
    {'/', 'n', 7, nullptr, 0, 0},
    {'/', 'o', 13, nullptr, 0, 0},
    {'/', 'p', 7, nullptr, 0, 0},
    {'/', 'q', 9, nullptr, 1, 0},
    {'/', 'r', 11, nullptr, 1, 0},
    {'/', 'z', 3, nullptr, 0, 0},
    {'\\', 'B', 9, nullptr, 0, 0},
    {'\\', 'D', 8135, nullptr, 0, 0},
    {'\\', 'H', 9, nullptr, 0, 0},
    {'\\', 'J', 4103, nullptr, 0, 0},
    {'\\', 'L', 9, nullptr, 0, 0},
    {'\\', 'N', 2055, nullptr, 0, 0},
    {'\\', 'R', 6153, nullptr, 0, 0},
    {'\\', 'T', 9, nullptr, 0, 0},
    {'\\', 'V', 9, nullptr, 0, 0},
    {'\\', 'X', 4103, nullptr, 0, 0},
    {'\\', 'Z', 2055, nullptr, 0, 0},
    {'\\', 'd', 9, nullptr, 0, 0},
    {'\\', 'g', 6153, nullptr, 1, 0},
    {'\\', 'h', 6153, nullptr, 1, 0},
    {'\\', 'i', 6153, nullptr, 1, 0},
    {'\\', 'm', 9, nullptr, 0, 0},
    {'\\', 'p', 9, nullptr, 0, 0},
    {'\\', 'z', 25, nullptr, 0, 0},
    binEnd(),
};


namespace {

// Least bytes a '( a' frame must hold before its 32-bit payload is read; the same 9 stands in the
// row of '( a'.
constexpr int UART_LEVEL_FRAME = 9;
constexpr uint32_t UART_CHANNEL_NONE = 0xFFFFFFFFu;   // word 2: no LAN connection

// Drops whatever answer the buffer holds, a count of -1 included, so the status byte goes out
// alone and not behind the rest of a rejected answer.
void uartAnswerByte(BinRequestBuffer* rb, uint8_t byte) {
    rb->answer.pos = 0;
    rb->answer.count = 0;
    comFill8U(&rb->answer, byte);
}

// taskSWITCH takes no hand-off while a stop is asked or while its row is
// neither active nor waiting: the port answers busy at once.
bool uartSwitchBusy() { return !mainRunning() || !lanSwitchIdle(); }

// The request in the buffer handed to taskSWITCH and waited for; the
// answer left in the buffer as the port sends it (count -1: nothing).
// refusedLog is logged at refusedLevel when another text than the token
// comes back.
void uartHandOff(BinRequestBuffer* rb, int crc, int refusedLevel, const char* refusedLog) {
    // The buffer itself is handed over and taskSWITCH writes its answer into it, so nothing here
    // touches rb until the call returns. Any result but PIPE_DONE ends in the NAK at the bottom.
    int r = pipeRequest(&pdUartRequest, rb, UART_SWITCH_WAIT_MS, TASK_UART);
    if (r == PIPE_DONE) {
        ComData& a = rb->answer;
        // A binary answer goes through lanAnswerReady, and 0 from it turns the answer into a NAK.
        // An STX answer stays as it was left: a count of 12 is sent as 12 bytes, 0 becomes a
        // one-byte NAK, and -1 is kept so that uartSend adds nothing.
        if (crc) {
            if (lanAnswerReady(&a, 1) == 0) uartAnswerByte(rb, BIN_NAK);
        } else if (a.count == 0) {
            uartAnswerByte(rb, BIN_NAK);
        }
        return;
    }
    // Only a refusal is logged here; the other failures, such as a wait that ran out, give the
    // peer the same NAK without a line from this function.
    if (r == PIPE_REFUSED) logAdd(refusedLevel, refusedLog);
    uartAnswerByte(rb, BIN_NAK);
}

// A binary or STX request taken up: an empty answer, no user, no channel;
// 0 when there is none or the switching task is busy (answered BUSY).
int uartOpenRequest(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.pos = 0;
    rb->answer.count = 0;
    // The one request buffer is used again for each frame, so user and channel are set anew and
    // nothing of the previous request reaches taskSWITCH.
    rb->user = 0;
    rb->channel = UART_CHANNEL_NONE;
    // This comes before any handler or access check, so even '( a', which needs nothing from
    // taskSWITCH, is answered BUSY while that task is occupied or a stop is asked.
    if (uartSwitchBusy()) {
        uartAnswerByte(rb, BIN_BUSY);
        return 0;
    }
    return 1;
}

// The request's answer into the channel's answer block, written when it
// holds bytes (what the frame reader left there goes with it).
void uartSend(ComChannel* channel, const BinRequestBuffer* rb) {
    const ComData& a = rb->answer;
    // Counts of 0 and -1 both skip the copy. After '( a', which sets -1, the port therefore writes
    // only what the frame reader left in tx, and nothing at all when that is empty.
    if (a.count > 0) comPutTX(channel, a.data, a.count);
    if (channel->tx.count > 0) comWriteTX(channel);
}

}  // namespace

// Enables four whole groups and seven single rows. Levels alone open nothing: '( b' and '( c' both
// stand at level 10, yet only '( b' is enabled. It must run before the first frame is served, or
// the access check would turn these requests away.
void uartEnableRows() {
    for (int server : {'[', ']', '/', '\\'}) binEnableRequest(uartBinList, server, BIN_ALL);
    static const char rows[][2] = {{'(', 'a'}, {'<', 'O'}, {'<', 'P'}, {'(', 'b'}, {'(', 'd'}, {'(', 'S'}, {'{', 'G'}};
    for (const auto& r : rows) binEnableRequest(uartBinList, r[0], r[1]);
}

// Handler of the '( a' row: sets the level that later binary and STX requests are checked against.
// It returns 1 for a malformed frame too, which leaves the level as it was and still gets no
// answer.
int uartBinSetLevel(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    // Never answered.
    rb->answer.pos = 0;
    // -1 and not 0: a count of 0 stands for an answer that is missing, while -1 means that none is
    // to be sent.
    rb->answer.count = -1;
    const uint8_t* f = rb->request.data;
    // The length is tested first, so the server, request and payload bytes are looked at only when
    // the frame is long enough to hold them.
    if (rb->request.count < UART_LEVEL_FRAME || f[BIN_FRAME_SERVER] != '(' || f[BIN_FRAME_REQUEST] != 'a') return 1;
    // The payload is a signed little-endian number: 0A 00 00 00 gives 10, FF FF FF FF gives -1. It
    // is not the level itself; lanClientLevel turns it into the level that is stored.
    uartLevel = lanClientLevel(static_cast<int32_t>(getLE32(f + BIN_FRAME_PAYLOAD)));
    return 1;
}

// ---------------------------------------------------------------------------
// Echo.
// ---------------------------------------------------------------------------
int uartDoEcho(ComChannel* channel) {
    if (channel == nullptr) return 0;
    // Held over the write to the port as well, because data, readPos and count must not change
    // between choosing the bytes and booking them as sent.
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    EchoBuffer& e = uartEcho;
    if (e.count == 0) return 0;
    int n = static_cast<int>(e.count);
    // One call sends at most one block; a longer echo goes on in the next quiet period, so that
    // requests are polled for in between.
    if (n > COM_DATA_SIZE) n = COM_DATA_SIZE;
    // Unread input stays; the frame and answer blocks carry nothing now.
    comClearRX(channel);
    comClearTX(channel);
    // comPutTX gives 0 on success. If the block does not take the bytes, nothing is flushed and
    // sent is 0, so the echo stays whole.
    int sent = comPutTX(channel, e.data + e.readPos, n) == 0 ? comFlushTX(channel) : 0;
    // Bytes that did not leave are still in the echo buffer. Left in tx as well, they would go out
    // with the next answer and then once more as echo.
    comClearTX(channel);
    // What did not leave is kept for the next quiet period. A write that
    // stalled part way has sent its first bytes: only the rest is kept, so
    // the peer never gets a part of the echo twice.
    if (sent <= 0) return 0;
    // With 300 bytes held from readPos 0 and 120 sent, count becomes 180 and readPos 120, and the
    // next call starts at data + 120. The two must move together, since count is the number of
    // bytes from readPos on.
    e.count -= static_cast<uint32_t>(sent);
    e.readPos += static_cast<uint32_t>(sent);
    // Cleared only once it is empty; clearing earlier would lose the part still to be sent.
    if (e.count == 0) echoClearData(&e, 0);
    return sent;
}

// ---------------------------------------------------------------------------
// Binary and STX requests.
// ---------------------------------------------------------------------------
int uartDoBinRequest(BinRequestBuffer* rb) {
    // On 0 the buffer already holds BUSY, unless rb was null, so there is nothing to add.
    if (!uartOpenRequest(rb)) return 0;
    // Handlers run before the access check and the hand-off. A nonzero result means the request is
    // finished, with its answer, or the -1 for none, already in rb.
    if (binDoRequest(uartBinList, rb)) return 1;
    // uartLevel is read at each request, so a level set by one '( a' frame counts from the next
    // frame on.
    if (!binCheckRequest(uartBinList, rb->request.data, uartLevel)) {
        uartAnswerByte(rb, BIN_NAK);
        return 0;
    }
    uartHandOff(rb, 1, 4, "uartDoBinRequest(): invalid response");
    return 1;
}

int uartBinRequest(ComChannel* channel, BinRequestBuffer* rb) {
    if (channel == nullptr || rb == nullptr) return 0;
    // On 0 there is no request to serve, but binRequest may have put a reply into tx, and that
    // still has to be written.
    if (!binRequest(uartBinList, channel, rb, 1)) {
        logAdd(4, "uartBinRequest(): binRequest failed");
        if (channel->tx.count > 0) comWriteTX(channel);
        return 0;
    }
    // The result is not needed: a refused request has its BUSY or NAK in rb, and uartSend must
    // send that just like a full answer.
    uartDoBinRequest(rb);
    uartSend(channel, rb);
    return 1;
}

int uartDoStxRequest(BinRequestBuffer* rb) {
    if (!uartOpenRequest(rb)) return 0;
    // Unlike the binary check this one is not given uartBinList, so the rows enabled there have no
    // say over STX requests; only the frame and the level count.
    if (!stxCheckRequest(rb->request.data, uartLevel)) {
        uartAnswerByte(rb, BIN_NAK);
        return 0;
    }
    // The 0 keeps lanAnswerReady away from the answer, so the STX text goes out just as taskSWITCH
    // left it.
    uartHandOff(rb, 0, 3, "uartDoBinRequest(): delayed response");
    return 1;
}

int uartStxRequest(ComChannel* channel, BinRequestBuffer* rb) {
    if (channel == nullptr || rb == nullptr) return 0;
    // Same path as a failed binary frame, but without a log line here: what stxRequest left in tx
    // is written and rb is not served.
    if (!stxRequest(channel, rb, 1)) {
        if (channel->tx.count > 0) comWriteTX(channel);
        return 0;
    }
    uartDoStxRequest(rb);
    uartSend(channel, rb);
    return 1;
}

// ---------------------------------------------------------------------------
// The task.
// ---------------------------------------------------------------------------
namespace {

// The frame that begins with this byte, read and served; other bytes are
// dropped.
void uartServeByte(uint8_t byte) {
    // 0 is a byte that begins no frame, 1 begins a binary one, and any other value is taken as
    // STX.
    int kind = binIsBinOrStx(byte);
    if (kind == 0) return;
    // The first byte was already taken from the port by comGet. It is put back into the emptied
    // receive block so that the frame reader sees the frame from its start; clearing after the
    // fill would lose it.
    comClearAll(&comExtUart);
    comFillRX(&comExtUart, byte);
    if (kind == 1) uartBinRequest(&comExtUart, &rbUartRequest);
    else uartStxRequest(&comExtUart, &rbUartRequest);
}

}  // namespace

// Runs the port from start to stop. If the port does not open, the loop is skipped, ready is never
// raised, and the task still closes its pipes and reports itself stopped.
void* taskUART(void*) {
    TaskEntry& self = taskData[TASK_UART];
    logAdd(2, "taskUART: starting");
    self.state = TASK_STARTING;
    memset(&rbUartRequest, 0, sizeof(rbUartRequest));
    comClearRX(&comExtUart);
    comClearTX(&comExtUart);
    uartEnableRows();
    // Each start of the task falls back to the configured g_nLevel, so a level gained through '(
    // a' does not outlive it.
    uartLevel = g_nLevel.load();
    // The pipes are set up before the port opens, so the first frame read already finds
    // pdUartRequest ready for the hand-off.
    pipeInit(&pdUartRequest, nullptr);
    pipeInit(&pdUartReturn, nullptr);
    pipeOpen(&pdUartRequest);
    pipeOpen(&pdUartReturn);
    bool open = comOpen(&comExtUart, B115200) == 0;
    if (open) {
        // Registered only once the port is open, and removed after it closes, so a port that
        // failed to open never gets an echo buffer it could not drain.
        echoAddBuffer(&uartEcho);
        {
            std::lock_guard<std::mutex> lock(echoEchoListMutex);
            // Echo on, serial class; suspended as echoAddBuffer found it.
            uartEcho.flags = (uartEcho.flags & ECHO_SUSPENDED) | ECHO_ON | ECHO_CLASS_COM;
        }
        logAdd(2, "taskUART: ready");
        // Raised last, when pipes, rows, level, port and echo are all in place; it goes back to 0
        // on the way out.
        self.ready = -1;
        while (mainRunning()) {
            // The task is marked waiting just for the poll and active for everything after it,
            // serving and echo included.
            taskSetWaiting(TASK_UART);
            int quiet = binPoll(&comExtUart, UART_QUIET_MS);
            taskSetActive(TASK_UART);
            // A stop may have been asked during the poll; testing again keeps a frame from being
            // started then.
            if (!mainRunning()) break;
            uint8_t byte;
            // comGet runs only when the poll reported input, and byte is used only if comGet gave
            // exactly one. Echo goes out solely on this branch, between frames, so it cannot cut
            // into a request or its answer.
            if (quiet != 0 || comGet(&comExtUart, &byte) != 1) {
                uartDoEcho(&comExtUart);
                continue;
            }
            uartServeByte(byte);
        }
        comClose(&comExtUart);
        echoRemoveBuffer(&uartEcho);
    }
    // Outside the branch on purpose: the pipes were opened whether or not the port was.
    pipeClose(&pdUartRequest);
    pipeClose(&pdUartReturn);
    logAdd(3, "taskUART: stopped");
    self.state = TASK_STOPPED;
    self.ready = 0;
    return nullptr;
}
