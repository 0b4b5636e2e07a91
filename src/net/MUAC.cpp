// The short macro command of the serial control port: a digit 1 to 4
// followed by '!' runs function-key macro 1 to 4 of user 1 as a '[ o'
// request, and "In<digit> All" CR LF tells that it ran.
//
// The request names user 1 (byte 7) as the macro's owner and no console
// (bytes 9 to 12 are 0): the port stands at no console, so the console on
// which the macro runs is none, and the steps switch the consoles they name
// themselves; a step that means "the console it runs on" switches nothing.
#include "UART.h"

#include "LOG.h"

namespace {

constexpr int MUAC_FRAME = 13;
constexpr uint8_t MUAC_OWNER_USER = 1;

}  // namespace

int muacRequest(ComChannel* channel, BinRequestBuffer* rb) {
    if (channel == nullptr || rb == nullptr || channel->rx.count < 1) return 0;
    int lastByte = clockMS();
    for (;;) {
        uint8_t byte;
        if (binNextByte(channel, lastByte, &byte) == 0) {
            logAdd(4, "muacRequest(): timeout");
            comFillTX(channel, BIN_NAK);
            return 0;
        }
        if (comFillRX(channel, byte) != 0) {
            logAdd(4, "muacRequest(): buffer overflow");
            return 0;
        }
        uint8_t digit = channel->rx.data[0];
        if (byte != '!' || digit < '1' || digit > '4') {
            logAdd(4, "muacRequest(): unknown request");
            return 0;
        }
        uint8_t* f = rb->request.data;
        for (int i = 0; i < MUAC_FRAME; ++i) f[i] = 0;
        f[0] = BIN_ESC;
        f[BIN_FRAME_SERVER] = '[';
        f[BIN_FRAME_REQUEST] = 'o';
        putLE16(f + BIN_FRAME_LENGTH, MUAC_FRAME);
        putLE16(f + BIN_FRAME_PAYLOAD, static_cast<uint16_t>(digit - '0'));
        f[7] = MUAC_OWNER_USER;
        rb->request.pos = 0;
        rb->request.count = MUAC_FRAME;
        return 1;
    }
}

int uartMuacRequest(ComChannel* channel, BinRequestBuffer* rb) {
    if (channel == nullptr || rb == nullptr) return 0;
    int built = muacRequest(channel, rb);
    if (built) {
        uartDoBinRequest(rb);
        ComData& a = rb->answer;
        if (a.count == 1 && a.data[0] == BIN_ACK) {
            const uint8_t text[] = {'I', 'n', static_cast<uint8_t>('0' + rb->request.data[BIN_FRAME_PAYLOAD]),
                                    ' ', 'A', 'l', 'l', '\r', '\n'};
            comPutTX(channel, text, sizeof(text));
        } else if (a.count > 0) {
            comPutTX(channel, a.data, a.count);
        }
    }
    if (channel->tx.count > 0) comWriteTX(channel);
    return built;
}
