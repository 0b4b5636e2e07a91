// The I/O-board requests, the matrix command and the EEPROM callbacks of
// the STX clients.
#include "SWIOREQ.h"

#include <cstring>

#include "CFG.h"
#include "ECHO.h"
#include "EEPROM.h"
#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIO.h"
#include "STX.h"
#include "SWBUS.h"
#include "SWCFG.h"
#include "SWFKEY.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "SYNC.h"
#include "SYS.h"
#include "TSK.h"
#include "UTIL.h"
#include "myCOM.h"

BinRequestBuffer swBinRetRequestData;

namespace {

constexpr int SW_REQUEST_HEAD = 10;      // '}B' head before the queued frames
constexpr int SW_CMD_FRAME = 17;
constexpr int SW_LOG_FRAME = 89;
constexpr int SW_LOG_TEXT = 64;
constexpr int SW_BUSY_FRAME = 13;
constexpr int SW_BIND_FRAME = 41;
constexpr int SW_BIND_ANSWER = 25;
constexpr int SW_FKEY_FRAME = 13;
constexpr int SW_ALL = 255;
constexpr int SW_STX_HEAD = 5;           // STX, code, a byte, two block nibbles

int swAck(BinRequestBuffer* request) { return comFill8U(&request->answer, BIN_ACK); }

int swAnswer(BinRequestBuffer* request, bool done) { return done ? swAck(request) : binNAK(request); }

// ---------------------------------------------------------------------------
// '{G'
// ---------------------------------------------------------------------------

// The matrix command to the boards P1 names: a slot, every board (255) or
// none (0, counts as done). grid: the frame also goes into the grid echo.
bool swCmdSend(uint32_t cmd, uint32_t p1, uint32_t p2, int grid) {
    if (p1 == 0) return true;
    return swUpdateCMD(cmd, p1, p2, static_cast<int>(p1), grid) == 1;
}

// The live record saved as the active file.
bool swCmdSave() {
    memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));
    return sysSave(-1, &cfgTemp) == 0;
}

bool swCmdHere(uint32_t p1) { return p1 == 0 || p1 == SW_ALL; }

// The frame of commands 3 and 4 for the grid and the partner board.
void swCmdEcho(const BinRequestBuffer* request) {
    if (swGridIsMaster()) echoAddGridEcho(request->request.data, SW_CMD_FRAME, 1);
    if (g_nMasterCpu != 0) swSyncAddEcho(request->request.data, SW_CMD_FRAME);
}

// Commands 2 and 8: save, send, and the stop request for this board.
bool swCmdSaveAndStop(uint32_t cmd, uint32_t p1, uint32_t p2, int stop) {
    if (!swCmdHere(p1)) return swCmdSend(cmd, p1, p2, 0);
    bool saved = swCmdSave();
    int grid = p1 == SW_ALL && p2 == 0 && swGridIsMaster() ? 1 : 0;
    bool sent = swCmdSend(cmd, p1, p2, grid);
    g_nRestart = stop;
    return saved && sent;
}

bool swCmdServiceMode(uint32_t p1, uint32_t p2) {
    if (swCmdHere(p1)) {
        if (p2 != 0) {
            modMyStatusSet(SW_STATUS_SERVICE);
            logAdd(2, "swBinSetCMD(): service mode on");
        } else {
            modMyStatusClear(SW_STATUS_SERVICE);
            logAdd(2, "swBinSetCMD(): service mode off");
        }
        modCopyMyStatus();
    }
    return swCmdSend(6, p1, p2, 0);
}

bool swCmdRun(BinRequestBuffer* request, uint32_t cmd, uint32_t p1, uint32_t p2) {
    switch (cmd) {
        case 1: {
            bool sent = swCmdSend(cmd, p1, p2, 0);
            if (swCmdHere(p1)) g_nRestart = 2;
            return sent;
        }
        case 2:
            return swCmdSaveAndStop(cmd, p1, p2, 1);
        case 3:
            swCmdEcho(request);
            return swCmdSave();
        case 4: {
            swCmdEcho(request);
            // The live record is what is saved, as by command 3; the file
            // entries the boards show follow, but the answer is the save's.
            memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));
            if (sysSave(static_cast<int32_t>(p1), &cfgTemp) != 0) return false;
            swUpdateCfgEntry();
            return true;
        }
        case 5: {
            if (sysOpen(static_cast<int32_t>(p1), &cfgTemp) != 0) return false;
            if (sysSave(-1, &cfgTemp) != 0) return false;
            swCfgForgetBoardStamps();
            if (swGridIsMaster()) echoAddGridEcho(request->request.data, SW_CMD_FRAME, 1);
            bool sent = swUpdateCMD(2, SW_ALL, 0, SW_ALL, 0) == 1;
            g_nRestart = 1;
            return sent;
        }
        case 6:
            return swCmdServiceMode(p1, p2);
        case 7:
            return swCmdSend(cmd, p1, p2, 0);
        case 8:
            return swCmdSaveAndStop(cmd, p1, p2, 4);
        case 9:
        case 10: {
            const uint32_t first = cfgData.grid.own.firstModul, last = cfgData.grid.own.lastModul;
            if (p1 < first || p1 > last || p1 == 0 || p2 < 1 || p2 > 8) return false;
            return swUpdateCMD(cmd, p1, p2, static_cast<int>(p1), 0) == 1;
        }
        case 11: {
            bool marked = true;
            if (swCmdHere(p1)) marked = eepromSetOSUpdate() == 0;
            bool sent = swCmdSend(cmd, p1, p2, 0);
            return marked && sent;
        }
        default:
            return false;
    }
}

// The second board of a pair: what it does itself, and what goes to the
// first board while the partner link is up. true when handled here.
bool swCmdSecondBoard(BinRequestBuffer* request, uint32_t cmd, uint32_t p1, bool* done) {
    if (cmd == 2 && p1 == 0) {
        *done = true;
        if (!swCmdSave()) logAdd(4, "swBinSetCMD(): saving the configuration failed");
        g_nRestart = 1;
        return true;
    }
    if (cmd == 11 && p1 == 0) {
        *done = true;
        if (eepromSetOSUpdate() != 0) logAdd(4, "swBinSetCMD(): marking the update failed");
        return true;
    }
    if (pioMSActive() != 0 && pioMSReady() != 0 && syncEchoStatus == 0) {
        *done = swDoSyncMasterRequest(request) == 0;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// STX
// ---------------------------------------------------------------------------

int swStxBlock(const BinRequestBuffer* request) {
    const uint8_t* f = request->request.data;
    return (f[3] & 0xF) | ((f[4] & 0xF) << 4);
}

int swStxRead(BinRequestBuffer* request, int block) {
    if (request->request.count < SW_STX_HEAD) return stxNAK(request);
    char text[EEPROM_BLOCK_SIZE + 1];
    if (eepromReadBlock(block, text, EEPROM_BLOCK_SIZE) != 0) return stxNAK(request);
    text[EEPROM_BLOCK_SIZE] = 0;
    ComData& a = request->answer;
    comFill8U(&a, BIN_STX);
    comFill8U(&a, request->request.data[1]);
    comFillData(&a, text, static_cast<int>(strnlen(text, EEPROM_BLOCK_SIZE)));
    comFill8U(&a, BIN_ETX);
    return 0;
}

// The text from byte 5 up to the ETX, ended by a NUL in place of the ETX,
// into the block. The ETX is put back afterwards, so that a frame sent on
// still ends where the boards' receivers look for its end. true when
// written.
bool swStxWrite(BinRequestBuffer* request, int block) {
    ComData& in = request->request;
    if (in.count < SW_STX_HEAD + 1 || in.data[in.count - 1] != BIN_ETX) return false;
    in.data[in.count - 1] = 0;
    int r = eepromWriteBlock(block, in.data + SW_STX_HEAD, in.count - SW_STX_HEAD);
    in.data[in.count - 1] = BIN_ETX;
    return r == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// '}B'
// ---------------------------------------------------------------------------
int swBinRetRequest(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    const ComData& in = request->request;
    if (in.count < SW_REQUEST_HEAD) return 0;
    const int slot = static_cast<int16_t>(getLE16(in.data + 5));
    const int total = getLE16(in.data + 7);
    // Frames end within the bytes received and the buffer; one that would
    // reach past them is not run, nor is anything behind it.
    const int end = total < in.count - SW_REQUEST_HEAD ? total : in.count - SW_REQUEST_HEAD;
    int pos = 0;
    while (pos < total) {
        const uint8_t* f = in.data + SW_REQUEST_HEAD + pos;
        const int left = end - pos;
        BinListEntry* row = left >= 3 && f[0] == BIN_ESC ? binGetServer(swBinList, f[1], f[2]) : nullptr;
        if (left >= 3 && row == nullptr) {
            logAdd(4, "swBinRetRequest(): unknown request");
            break;
        }
        int length = row == nullptr ? 0 : row->size == 3 ? 3 : left >= 5 ? getLE16(f + 3) : 0;
        // A batch inside a batch would overwrite the buffer it runs from.
        if (row == nullptr || length < 3 || (row->size != 3 && length < 5) || length > left || length > row->size ||
            length > COM_DATA_SIZE || (f[1] == '}' && f[2] == 'B')) {
            logPrint(4, "swBinRetRequest(): SLOT=%i invalid request at %i of %i bytes", slot, pos, total);
            break;
        }
        memset(&swBinRetRequestData, 0, sizeof(swBinRetRequestData));
        memcpy(swBinRetRequestData.request.data, f, static_cast<size_t>(length));
        swBinRetRequestData.request.count = length;
        binDoRequest(swBinList, &swBinRetRequestData);
        pos += length;
    }
    if (g_nRestart == 0) swAckRequest(slot);
    return 0;
}

// ---------------------------------------------------------------------------
// '{F'
// ---------------------------------------------------------------------------
int swBinSetFKey(BinRequestBuffer* request) {
    if (request == nullptr || request->request.count < SW_FKEY_FRAME) return 0;
    if (g_nSlaveCpu != 0) {
        swDoSyncMasterRequest(request);
        return 0;
    }
    const uint8_t* f = request->request.data;
    const uint32_t con = getLE32(f + 5);
    if (con > CFG_CON_MAX) return 0;
    swHandleFKey(getLE32(f + 9), static_cast<int>(con));
    return 0;
}

// ---------------------------------------------------------------------------
// '{G'
// ---------------------------------------------------------------------------
int swBinSetCMD(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    if (request->request.count < SW_CMD_FRAME) return binNAK(request);
    const uint8_t* f = request->request.data;
    const uint32_t cmd = getLE32(f + 5), p1 = getLE32(f + 9), p2 = getLE32(f + 13);
    logPrint(2, "swBinSetCMD(): CMD=%i P1=%i P2=%i", static_cast<int>(cmd), static_cast<int>(p1),
             static_cast<int>(p2));
    bool done = false;
    if (g_nSlaveCpu == 0 || !swCmdSecondBoard(request, cmd, p1, &done)) done = swCmdRun(request, cmd, p1, p2);
    // A hand-off to the first board may have left its answer in the block.
    request->answer.pos = 0;
    request->answer.count = 0;
    if (!done) logAdd(4, "swBinSetCMD(): request failed");
    return swAnswer(request, done);
}

// ---------------------------------------------------------------------------
// '{H'
// ---------------------------------------------------------------------------
int swBinSetLogFile(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    if (request->request.count < SW_LOG_FRAME) return binNAK(request);
    const uint8_t* f = request->request.data;
    char text[SW_LOG_TEXT + 1];
    memcpy(text, f + 25, SW_LOG_TEXT);
    text[SW_LOG_TEXT] = 0;
    logSyslog(static_cast<int>(getLE32(f + 5)), static_cast<int>(getLE32(f + 13)), getLE32(f + 17), getLE32(f + 21),
              text);
    return swAck(request);
}

// ---------------------------------------------------------------------------
// '{K' and '}K': the board's time is capped, and so is the wait for it.
// ---------------------------------------------------------------------------
namespace {

int swBusyTime(const uint8_t* f) {
    const uint32_t time = getLE32(f + 9);
    return time > static_cast<uint32_t>(SW_BUSY_MAX_TIME) ? SW_BUSY_MAX_TIME : static_cast<int>(time);
}

}  // namespace

int swBinGetBusy(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    if (request->request.count < SW_BUSY_FRAME) return binNAK(request);
    const uint8_t* f = request->request.data;
    const int slot = static_cast<int>(getLE32(f + 5));
    const int time = swBusyTime(f);
    logPrint(2, "swBinGetBusy(): SLOT=%i taskSWITCH is busy", slot);
    const int32_t state = taskData[TASK_SWITCH].state.exchange(TASK_BUSY);
    const bool acked = swRetBusy(slot, time) == 1;
    logPrint(2, "swBinGetBusy(): SLOT=%i taskSWITCH busy done", slot);
    taskData[TASK_SWITCH].state = state;
    return swAnswer(request, acked);
}

int swBinRetBusy(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    if (request->request.count < SW_BUSY_FRAME) return binNAK(request);
    uint8_t* f = request->request.data;
    const int slot = static_cast<int>(getLE32(f + 5));
    const int time = swBusyTime(f);
    // The board is told the time this board waits.
    putLE32(f + 9, static_cast<uint32_t>(time));
    logPrint(2, "swBinRetBusy(): SLOT=%i taskSWITCH is busy", slot);
    const int32_t state = taskData[TASK_SWITCH].state.exchange(TASK_BUSY);
    swUpdateRequest(request, time * 10, slot);
    request->answer.pos = 0;
    request->answer.count = 0;
    logPrint(2, "swBinRetBusy(): SLOT=%i taskSWITCH busy done", slot);
    taskData[TASK_SWITCH].state = state;
    return swAck(request);
}

// ---------------------------------------------------------------------------
// '{N'
// ---------------------------------------------------------------------------
namespace {

BinRequestBuffer swBindRequest;

}  // namespace

int swBinGetBind(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    if (request->request.count < SW_BIND_FRAME) return binNAK(request);
    const uint8_t* f = request->request.data;
    const uint32_t wordA = getLE32(f + 5), user = getLE32(f + 9), slot = getLE32(f + 13), wordB = getLE32(f + 17);

    memset(&swBindRequest, 0, sizeof(swBindRequest));
    memcpy(swBindRequest.request.data, f, SW_BIND_FRAME);
    swBindRequest.request.count = SW_BIND_FRAME;
    swBindRequest.user = request->user;
    swBindRequest.channel = request->channel;
    uint32_t result = 0;
    if (swUpdateLdapRequest(&swBindRequest, SW_BIND_WAIT_MS) == 1) {
        const ComData& a = swBindRequest.answer;
        if (a.count == SW_BIND_ANSWER && a.data[0] == BIN_ESC && getLE16(a.data + 3) == SW_BIND_ANSWER &&
            memcmp(a.data + 5, f + 5, 16) == 0)
            result = getLE32(a.data + 21);
    }

    if (result == 2 && user >= 1 && user <= CFG_USER_MAX) {
        const uint8_t* text = f + 21;
        const size_t len = strnlen(reinterpret_cast<const char*>(text), CFG_NAME_LEN);
        CfgUserRecord& record = cfgData.user[user - 1];
        if (len == CFG_NAME_LEN) {
            // The field holds 19 characters: a longer password stored cut
            // would let its first 19 characters log in.
            logPrint(3, "swBinGetBind(): USER=%u password too long, not stored", user);
        } else if (memcmp(record.password, text, len + 1) != 0) {
            memset(record.password, 0, sizeof(record.password));
            memcpy(record.password, text, len);
            swUpdateUserData(static_cast<int>(user) - 1, 1);
        }
    }
    swRetBind(static_cast<int>(slot), wordA, user, wordB, result);
    return swAck(request);
}

// ---------------------------------------------------------------------------
// STX
// ---------------------------------------------------------------------------
int swStxGetEEProm(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    if (request->request.count < SW_STX_HEAD) return stxNAK(request);
    int block = swStxBlock(request);
    if (block < 1) return stxNAK(request);
    return swStxRead(request, block);
}

int swStxSetEEProm(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    if (request->request.count < SW_STX_HEAD + 1) return stxNAK(request);
    int block = swStxBlock(request);
    if (block < 1 || !swStxWrite(request, block)) return stxNAK(request);
    // The frame goes on as it came, with its ETX; the boards' answer does not
    // change this one.
    swUpdateRequest(request, SW_EEPROM_SEND_MS, SW_ALL);
    request->answer.pos = 0;
    request->answer.count = 0;
    return comFill8U(&request->answer, BIN_ACK);
}

int swStxGetEEPromP(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    if (request->request.count < SW_STX_HEAD) return stxNAK(request);
    return swStxRead(request, 256 + swStxBlock(request));
}

int swStxSetEEPromP(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    if (request->request.count < SW_STX_HEAD + 1 || pioJP1() == 0) return stxNAK(request);
    if (!swStxWrite(request, 256 + swStxBlock(request))) return stxNAK(request);
    return comFill8U(&request->answer, BIN_ACK);
}
