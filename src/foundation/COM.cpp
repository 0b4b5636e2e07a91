// The buffered serial channels: open and rates, input, output.
#include "COM.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include "PLAT.h"
#include "PSERIAL.h"

// Closed until comInit names them: a channel that is only zeroed would take
// descriptor 0 for its open device.
ComChannel comExtUart{.path = {}, .fd = -1};
ComChannel comIoUart{.path = {}, .fd = -1};
ComChannel comIntUart{.path = {}, .fd = -1};
ComChannel comSyncUart{.path = {}, .fd = -1};

namespace {

// Speed bits of the driver flags and the value that selects the custom
// divisor for the 38400 alias speed.
constexpr int COM_SPD_MASK = 0x1030;
// Both are Linux serial driver flags. The mask is cleared before this value is set, so no other
// speed alias remains mixed in.
constexpr int COM_SPD_CUST = 0x0030;
constexpr int COM_WRITE_STEP_MS = 100;
constexpr int COM_WRITE_IDLE_MS = 1000;

// Wipes the whole channel, including its buffers, and marks it closed without closing a
// descriptor, so it must not be used on an open channel. A path that is too long is cut but still
// terminated.
void comName(ComChannel* channel, const char* path) {
    memset(channel, 0, sizeof(*channel));
    snprintf(channel->path, sizeof(channel->path), "%s", path);
    channel->fd = -1;
}

void comEmpty(ComData* block) {
    block->pos = 0;
    block->count = 0;
    memset(block->data, 0, sizeof(block->data));
}

// A terminal speed constant: the classic codes 1..15 (B50..B38400) or the
// codes of 57600 to 4000000.
bool comIsSpeedCode(uint32_t rate) {
    // The numbers overlap with real rates: a value of 1 to 15 is taken as a speed code, not as
    // baud.
    return (rate >= 1 && rate <= 15) || (rate >= B57600 && rate <= B4000000);
}

// Reads a new chunk into the raw block when it holds nothing unread. A read
// error counts as no bytes. The number of unread bytes afterwards.
int comRefill(ComChannel* channel) {
    // Unread bytes are never overwritten; a new read happens only once the block is used up, so
    // pos can restart at 0.
    if (channel->raw.count > 0) return channel->raw.count;
    channel->pos = 0;
    channel->raw.count = 0;
    ssize_t n = read(channel->fd, channel->raw.data, COM_DATA_SIZE);
    if (n > 0) channel->raw.count = static_cast<int32_t>(n);
    return channel->raw.count;
}

// 1 when the descriptor becomes readable (or writable) within ms.
int comSelect(int fd, int ms, bool write) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    int real = platRealMs(ms);
    // The wait is split into seconds and microseconds: 2500 ms become 2 s and 500000 µs. An error
    // or interruption counts as a timeout, since the result is 1 only for a ready descriptor.
    timeval tv{real / 1000, static_cast<suseconds_t>((real % 1000) * 1000)};
    int r = select(fd + 1, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv);
    return r > 0 ? 1 : 0;
}

int comPut(ComData* block, const void* bytes, int n) {
    // Bytes that do not all fit are refused with 2 and the block stays as it was; there is no
    // partial append.
    if (n < 0 || block->count < 0 || block->count + n > COM_DATA_SIZE) return 2;
    if (n == 0) return 0;
    if (bytes == nullptr) return 2;
    memcpy(block->data + block->count, bytes, static_cast<size_t>(n));
    block->count += n;
    return 0;
}

int comFlush(ComChannel* channel, const ComData* block) {
    if (channel == nullptr || channel->fd < 0 || block->count <= 0) return 0;
    int count = block->count > COM_DATA_SIZE ? COM_DATA_SIZE : block->count;
    int sent = 0, idle = 0;
    // The device is non-blocking, so a write may take only part of the block; the loop continues
    // from sent until all is out, the device fails or it stays full too long.
    while (sent < count) {
        ssize_t n = write(channel->fd, block->data + sent, static_cast<size_t>(count - sent));
        if (n > 0) {
            sent += static_cast<int>(n);
            idle = 0;
            continue;
        }
        // A device error (not a full buffer) will not clear by waiting.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        // Each fruitless wait adds 100 ms and any progress resets the sum. The limit is exceeded
        // at 1100, so a blocked device is given up after eleven such waits in a row. The caller
        // sees this as a short count.
        if (idle > COM_WRITE_IDLE_MS) break;
        if (!comSelect(channel->fd, COM_WRITE_STEP_MS, true)) idle += COM_WRITE_STEP_MS;
    }
    return sent;
}

int comWrite(ComChannel* channel, const ComData* block) {
    if (channel == nullptr || block->count <= 0) return 1;
    // Gives 0 when everything went out and 2 otherwise, which includes a closed channel. The block
    // is not emptied, so its content remains after sending.
    return comFlush(channel, block) == block->count ? 0 : 2;
}

}  // namespace

// Must run before comOpen, which returns 3 for a channel without a path.
int comInit() {
    comName(&comExtUart, "/dev/ttyS0");
    comName(&comIoUart, "/dev/ttyS1");
    comName(&comIntUart, "/dev/ttyS2");
    comName(&comSyncUart, "/dev/ttyS5");
    return 0;
}

int comSetBaudrate(ComChannel* channel, uint32_t rate) {
    if (channel == nullptr || channel->fd < 0) return 3;
    if (rate == 0) return 0;
    // Given as a speed code because the divisor path may not reach it: with a base rate of 115200
    // the rounded divisor would be 0.
    if (rate == 460800) rate = B460800;
    speed_t speed;
    if (comIsSpeedCode(rate)) {
        speed = static_cast<speed_t>(rate);
    } else {
        // A rate in baud: the driver divides its base rate by the custom
        // divisor (rounded to the nearest) while the speed is 38400.
        if (platSerialGetInfo(channel->fd, &channel->serial) != 0) return 3;
        channel->serial.flags &= ~COM_SPD_MASK;
        channel->serial.flags |= COM_SPD_CUST;
        // With a base rate of 115200 and rate 9600 this is (115200 + 4800) / 9600, cut to 12.
        // Adding half the rate turns the truncating division into rounding.
        channel->serial.custom_divisor =
            static_cast<int>((static_cast<uint32_t>(channel->serial.baud_base) + rate / 2) / rate);
        if (platSerialSetInfo(channel->fd, &channel->serial) != 0) return 3;
        speed = B38400;
    }
    cfsetispeed(&channel->tio, speed);
    cfsetospeed(&channel->tio, speed);
    // The settings in tio were read by comOpen, so only the speed differs from what the device
    // already uses.
    return tcsetattr(channel->fd, TCSANOW, &channel->tio) == 0 ? 0 : 3;
}

int comOpen(ComChannel* channel, uint32_t rate) {
    if (channel == nullptr) return 3;
    if (channel->fd >= 0) {
        // A channel already open keeps its descriptor and is only given the new rate. In both
        // cases the pending bytes are then dropped, so the caller starts with an empty line.
        if (rate != channel->rate) comSetBaudrate(channel, rate);
    } else {
        PlatPath path(channel->path);
        if (path.s[0] == 0) return 3;
        // O_NOCTTY keeps the port from becoming the controlling terminal, O_NONBLOCK keeps read
        // and write from waiting, and O_CLOEXEC keeps child programs from inheriting the port.
        int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return 3;
        channel->fd = fd;
        if (tcgetattr(fd, &channel->tio) == 0) {
            cfmakeraw(&channel->tio);
            channel->tio.c_oflag = 0;
            channel->tio.c_lflag = 0;
            // VMIN and VTIME 0 among them: a read returns at once with
            // whatever is there.
            memset(channel->tio.c_cc, 0, sizeof(channel->tio.c_cc));
            tcsetattr(fd, TCSANOW, &channel->tio);
        }
        if (rate != 0) comSetBaudrate(channel, rate);
    }
    channel->rate = rate;
    comClearBuffer(channel->fd);
    comClearTD(channel);
    return 0;
}

int comClose(ComChannel* channel) {
    if (channel == nullptr) return 3;
    if (channel->fd >= 0) {
        // Output the driver has not sent yet is discarded, so data that matters must have left
        // before closing. Closing a closed channel is harmless and returns 0.
        comClearBuffer(channel->fd);
        close(channel->fd);
        channel->fd = -1;
    }
    comClearTX(channel);
    return 0;
}

void comClearAll(ComChannel* channel) {
    if (channel == nullptr) return;
    int unread = channel->raw.count;
    // Unread raw bytes survive this call and move to the front because pos returns to 0: with pos
    // 10 and 5 unread, bytes 10 to 14 land at 0 to 4. The ranges may overlap, hence memmove.
    if (unread > 0 && channel->pos > 0 && channel->pos + static_cast<uint32_t>(unread) <= COM_DATA_SIZE)
        memmove(channel->raw.data, channel->raw.data + channel->pos, static_cast<size_t>(unread));
    channel->pos = 0;
    comClearRX(channel);
    comClearTX(channel);
}

void comClearTD(ComChannel* channel) {
    if (channel == nullptr) return;
    // Unlike comClearAll, this drops the unread raw bytes too.
    channel->pos = 0;
    comEmpty(&channel->raw);
}

void comClearRX(ComChannel* channel) {
    if (channel != nullptr) comEmpty(&channel->rx);
}

void comClearTX(ComChannel* channel) {
    if (channel != nullptr) comEmpty(&channel->tx);
}

void comClearBuffer(int fd) {
    // Empties the kernel's queues in both directions; the channel's own blocks are not touched.
    if (fd >= 0) tcflush(fd, TCIOFLUSH);
}

int comWait(ComChannel* channel, int timeoutMs) {
    if (channel == nullptr || channel->fd < 0) return 3;
    // Bytes already held in the raw block count at once, as select would not report them.
    if (comRefill(channel) > 0) return 0;
    if (timeoutMs <= 0) return 3;
    if (!comSelect(channel->fd, timeoutMs, false)) return 3;
    // A result of 1 means the descriptor became readable but gave no bytes, as after a hang-up or
    // read error, while 3 stands for a timeout or a closed channel.
    return comRefill(channel) > 0 ? 0 : 1;
}

int comGet(ComChannel* channel, uint8_t* byte) {
    if (channel == nullptr || channel->fd < 0 || byte == nullptr) return 0;
    if (comRefill(channel) <= 0) return 0;
    *byte = channel->raw.data[channel->pos++];
    channel->raw.count--;
    return 1;
}

int comGetData(ComChannel* channel, ComData* target, int wanted) {
    if (channel == nullptr || channel->fd < 0 || target == nullptr || wanted <= 0) return 0;
    int unread = comRefill(channel);
    // Takes at most what one refill holds and does not wait for the rest: with 3 bytes unread and
    // 10 wanted, 3 are returned.
    int n = unread < wanted ? unread : wanted;
    if (n <= 0) return 0;
    // The room in the target is checked before anything is taken, so after -1 the bytes are still
    // unread.
    if (target->count < 0 || target->count + n > COM_DATA_SIZE) return -1;
    memcpy(target->data + target->count, channel->raw.data + channel->pos, static_cast<size_t>(n));
    target->count += n;
    channel->pos += static_cast<uint32_t>(n);
    channel->raw.count -= n;
    return n;
}

int comFillRX(ComChannel* channel, uint8_t byte) { return channel ? comPut(&channel->rx, &byte, 1) : 2; }
int comFillTX(ComChannel* channel, uint8_t byte) { return channel ? comPut(&channel->tx, &byte, 1) : 2; }
int comPutRX(ComChannel* channel, const void* bytes, int n) { return channel ? comPut(&channel->rx, bytes, n) : 2; }
int comPutTX(ComChannel* channel, const void* bytes, int n) { return channel ? comPut(&channel->tx, bytes, n) : 2; }

int comWriteTX(ComChannel* channel) { return channel ? comWrite(channel, &channel->tx) : 1; }
int comWriteRX(ComChannel* channel) { return channel ? comWrite(channel, &channel->rx) : 1; }

int comWriteText(ComChannel* channel, const char* text) {
    if (channel == nullptr || text == nullptr || text[0] == 0) return 1;
    // The scan stops at the block size, so longer text is cut there.
    size_t len = strnlen(text, COM_DATA_SIZE);
    return comWriteData(channel, text, static_cast<int>(len));
}

int comWriteData(ComChannel* channel, const void* bytes, int n) {
    if (channel == nullptr || bytes == nullptr || n <= 0) return 1;
    if (n > COM_DATA_SIZE) n = COM_DATA_SIZE;
    // Bytes collected earlier in the tx block are discarded, and bytes must not point into that
    // block, which is zeroed here. Being empty, it has room for the clipped n.
    comClearTX(channel);
    comPut(&channel->tx, bytes, n);
    return comWriteTX(channel);
}

// Unlike comWriteTX, this returns the number of bytes sent, so a caller can see how far a short
// write got.
int comFlushTX(ComChannel* channel) { return channel ? comFlush(channel, &channel->tx) : 0; }
int comFlushRX(ComChannel* channel) { return channel ? comFlush(channel, &channel->rx) : 0; }
