// Speed of the frame parser and of the CRC-32 over 8192-byte frames, in
// bytes per second. The parser reads the frame from a pipe, as it reads a
// serial device: a chunk read, then the payload moved in runs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "BIN.h"
#include "COM.h"
#include "UTIL.h"

namespace {

int benchHandler(BinRequestBuffer*) { return 0; }

// A '/' row whose largest frame is 8192 bytes on the wire with its CRC.
BinListEntry benchList[] = {
    {'/', 'X', 8188, benchHandler, 0, BIN_ENABLED},
    {'[', 'X', 8192, benchHandler, 0, BIN_ENABLED},
    binEnd(),
};

int benchFrame(uint8_t server, uint8_t* out) {
    int length = server == '/' ? 8188 : 8192;
    out[0] = BIN_ESC;
    out[1] = server;
    out[2] = 'X';
    putLE16(out + 3, static_cast<uint16_t>(length));
    for (int i = 5; i < length; ++i) out[i] = static_cast<uint8_t>(i * 7);
    if (server != '/') return length;
    putLE32(out + length, crcGet2(out, length));
    return length + 4;
}

void benchParse(benchmark::State& state, uint8_t server) {
    crcInit();
    static uint8_t frame[COM_DATA_SIZE];
    static ComChannel channel;
    static BinRequestBuffer request;
    int n = benchFrame(server, frame);
    int fds[2];
    if (pipe2(fds, O_NONBLOCK) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    fcntl(fds[0], F_SETPIPE_SZ, 65536);
    memset(&channel, 0, sizeof(channel));
    channel.fd = fds[0];
    for (auto _ : state) {
        if (write(fds[1], frame, static_cast<size_t>(n)) != n) {
            state.SkipWithError("write");
            break;
        }
        uint8_t esc = 0;
        comGet(&channel, &esc);
        comClearAll(&channel);
        comFillRX(&channel, esc);
        if (binRequest(benchList, &channel, &request, 0) != 1) {
            state.SkipWithError("frame refused");
            break;
        }
        benchmark::DoNotOptimize(request.request.count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    close(fds[0]);
    close(fds[1]);
}

void BM_BinRequestCrcFrame(benchmark::State& state) { benchParse(state, '/'); }
void BM_BinRequestPlainFrame(benchmark::State& state) { benchParse(state, '['); }

void BM_Crc8192(benchmark::State& state) {
    crcInit();
    static uint8_t block[COM_DATA_SIZE];
    for (int i = 0; i < COM_DATA_SIZE; ++i) block[i] = static_cast<uint8_t>(i * 13);
    for (auto _ : state) benchmark::DoNotOptimize(crcGet2(block, COM_DATA_SIZE));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * COM_DATA_SIZE);
}

}  // namespace

BENCHMARK(BM_BinRequestCrcFrame);
BENCHMARK(BM_BinRequestPlainFrame);
BENCHMARK(BM_Crc8192);
BENCHMARK_MAIN();
