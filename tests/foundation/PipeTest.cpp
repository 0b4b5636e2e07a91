// Pipe pairs and the token hand-off between a requesting and a serving thread.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <vector>

#include "BIN.h"
#include "LOG.h"
#include "PIPE.h"
#include "PLAT.h"
#include "PLOG.h"
#include "TSK.h"
#include "UTIL.h"
#include "config/CFG.h"

namespace {

using Clock = std::chrono::steady_clock;

int realMsSince(Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Reads a token "NAME(NNNNNNNN,HHHHHHHH)": the running number and the buffer
// handle, eight upper-case hex digits each; false for any other text.
bool readToken(const char* text, const char* name, uint32_t* number, uint32_t* handle) {
    size_t n = strlen(name);
    if (strncmp(text, name, n) != 0) return false;
    const char* p = text + n;
    auto hex8 = [&p](char before, uint32_t* value) {
        if (*p++ != before) return false;
        *value = 0;
        for (int i = 0; i < 8; ++i, ++p) {
            char c = *p;
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            *value = (*value << 4) | static_cast<uint32_t>(digit);
        }
        return true;
    };
    return hex8('(', number) && hex8(',', handle) && p[0] == ')' && p[1] == 0;
}

// Puts a request frame "ESC srv req" plus a tag byte into the buffer.
void putRequest(BinRequestBuffer* b, uint8_t srv, uint8_t req, uint8_t tag) {
    b->request.pos = 0;
    b->request.count = 4;
    b->request.data[0] = BIN_ESC;
    b->request.data[1] = srv;
    b->request.data[2] = req;
    b->request.data[3] = tag;
    b->answer.count = 0;
}

// The server's request table in small: '[' requests get ACK, '(' requests an
// answer frame ESC ')' req tag; every call is recorded with the tag it saw.
struct ServerLog {
    std::mutex m;
    std::vector<int> tags;
    int realDelayMs = 0;                  // time the request takes to run
    std::atomic<bool> finished{false};
};

void answerRequest(BinRequestBuffer* b, void* context) {
    auto* log = static_cast<ServerLog*>(context);
    if (log->realDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(log->realDelayMs));
    {
        std::lock_guard<std::mutex> lock(log->m);
        log->tags.push_back(b->request.data[3]);
    }
    if (b->request.data[1] == '(') {
        b->answer.data[0] = BIN_ESC;
        b->answer.data[1] = ')';
        b->answer.data[2] = b->request.data[2];
        b->answer.data[3] = b->request.data[3];
        b->answer.count = 4;
    } else {
        b->answer.data[0] = BIN_ACK;
        b->answer.count = 1;
    }
    log->finished = true;
}

// A server thread serving one request pipe in 20 ms waits.
struct ServerThread {
    PipeDescriptor* request;
    ServerLog* log;
    std::atomic<bool> stop{false};
    std::thread thread;
    ServerThread(PipeDescriptor* r, ServerLog* l) : request(r), log(l) {
        thread = std::thread([this] {
            while (!stop) pipeServeWait(request, 20, answerRequest, log, -1);
        });
    }
    ~ServerThread() {
        stop = true;
        thread.join();
    }
};

// Bytes waiting in a pipe's read end.
int pending(const PipeDescriptor* pd) {
    int n = 0;
    ioctl(pd->readFd, FIONREAD, &n);
    return n;
}


struct PipeTest : ::testing::Test {
    void SetUp() override {
        cfgData.sys.traceMask = 0xFF;
        cfgData.sys.syslogMask = 0xFF;
        logCaptureStart();
    }
    void TearDown() override {
        logCaptureStop();
        for (PipeDescriptor* pd : {&pdLanRequest, &pdLanReturn, &pdLanApiRequest, &pdLanApiReturn, &pdLanGridRequest,
                                   &pdLanGridReturn, &pdUartRequest, &pdUartReturn, &pdSyncRequest, &pdSyncReturn,
                                   &pdOsd1Request, &pdOsd1Return, &pdSwitchIntRequest, &pdSwitchIntReturn,
                                   &pdSwitchLdapRequest, &pdSwitchLdapReturn})
            pipeClose(pd);
        platClockScale(1.0);
    }
    static void openPair(PipeDescriptor* request, BinRequestBuffer* buffer) {
        ASSERT_EQ(pipeInit(request, buffer), 0);
        ASSERT_EQ(pipeInit(request->returnPipe, nullptr), 0);
        ASSERT_EQ(pipeOpen(request), 0);
        ASSERT_EQ(pipeOpen(request->returnPipe), 0);
    }
};

struct PairRow {
    PipeDescriptor* request;
    PipeDescriptor* ret;
    const char* name;
};
const PairRow kPairs[] = {
    {&pdLanRequest, &pdLanReturn, "taskLAN"},
    {&pdLanApiRequest, &pdLanApiReturn, "taskLANAPI"},
    {&pdLanGridRequest, &pdLanGridReturn, "taskLANGRID"},
    {&pdUartRequest, &pdUartReturn, "taskUART"},
    {&pdSyncRequest, &pdSyncReturn, "taskSYNC"},
    {&pdOsd1Request, &pdOsd1Return, "taskOSD1"},
    {&pdSwitchIntRequest, &pdSwitchIntReturn, "taskSWITCH"},
    {&pdSwitchLdapRequest, &pdSwitchLdapReturn, "taskSWITCH"},
};

// Every pair of the system carries a request from a requesting thread to a
// serving thread and its answer (ACK or an answer frame) back.
TEST_F(PipeTest, EveryPairHandsRequestsToItsServer) {
    static BinRequestBuffer buffer;
    for (const PairRow& row : kPairs) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.request->returnPipe, row.ret);
        openPair(row.request, &buffer);
        ServerLog log;
        ServerThread server(row.request, &log);

        putRequest(&buffer, '[', 'c', 1);
        ASSERT_EQ(pipeRequest(row.request, &buffer, 9100, TASK_UART), PIPE_DONE);
        ASSERT_EQ(buffer.answer.count, 1);
        EXPECT_EQ(buffer.answer.data[0], BIN_ACK);

        putRequest(&buffer, '(', 'B', 2);
        ASSERT_EQ(pipeRequest(row.request, &buffer, 9100, TASK_UART), PIPE_DONE);
        ASSERT_EQ(buffer.answer.count, 4);
        EXPECT_EQ(buffer.answer.data[0], BIN_ESC);
        EXPECT_EQ(buffer.answer.data[1], ')');
        EXPECT_EQ(buffer.answer.data[3], 2);
        EXPECT_EQ(log.tags, (std::vector<int>{1, 2}));
        EXPECT_EQ(row.request->postedBuffer, 0u) << "buffer taken back after the hand-off";
        EXPECT_EQ(taskData[TASK_UART].state, TASK_ACTIVE);
        pipeClose(row.request);
        pipeClose(row.ret);
    }
}

// The token on the wire, and what the requester makes of each kind of text
// that can come back: only its own token is success.
TEST_F(PipeTest, RequesterAcceptsOnlyItsOwnToken) {
    static BinRequestBuffer buffer;
    struct Row {
        const char* what;
        int reply;        // 0 token as read, 1 "ERROR", 2 stop notice, 3 token of an earlier number
        int expected;
    };
    const Row rows[] = {
        {"own token", 0, PIPE_DONE},
        {"ERROR", 1, PIPE_REFUSED},
        {"stop notice", 2, PIPE_REFUSED},
        {"older token", 3, PIPE_TIMEOUT},
    };
    openPair(&pdUartRequest, &buffer);
    uint32_t handle = pipeBufferHandle(&buffer);
    ASSERT_NE(handle, 0u);
    uint32_t lastNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        putRequest(&buffer, '[', 'c', 9);
        std::atomic<int> result{-1};
        std::thread requester([&] { result = pipeRequest(&pdUartRequest, &buffer, 300, TASK_UART); });
        char text[PIPE_TEXT_SIZE];
        auto t0 = Clock::now();
        while (pending(&pdUartRequest) == 0 && realMsSince(t0) < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(pipeRead(&pdUartRequest, text), 0);
        uint32_t number = 0, tokenHandle = 0;
        ASSERT_TRUE(readToken(text, "taskUART", &number, &tokenHandle)) << text;
        EXPECT_EQ(tokenHandle, handle);
        if (lastNumber != 0) {
            EXPECT_EQ(number, lastNumber + 1) << "running number counts every request";
        }
        EXPECT_NE(number, 0u);
        lastNumber = number;
        EXPECT_EQ(pdUartRequest.postedBuffer, handle);
        EXPECT_EQ(taskData[TASK_UART].state, TASK_WAITING);
        char reply[PIPE_TEXT_SIZE];
        if (row.reply == 0) snprintf(reply, sizeof(reply), "%s", text);
        if (row.reply == 1) snprintf(reply, sizeof(reply), "ERROR");
        if (row.reply == 2) snprintf(reply, sizeof(reply), "taskSWITCH");
        if (row.reply == 3) snprintf(reply, sizeof(reply), "taskUART(%08X,%08X)", number - 1, handle);
        ASSERT_GT(pipeWrite(&pdUartReturn, reply), 0);
        requester.join();
        EXPECT_EQ(result, row.expected);
    }
}

// A token that does not name exactly the request posted is answered "ERROR"
// and runs nothing: another buffer, an earlier running number, buffer 0, a
// malformed text or another requester's name.
TEST_F(PipeTest, ServerAnswersErrorForAnyOtherToken) {
    static BinRequestBuffer posted, other;
    openPair(&pdUartRequest, &posted);
    uint32_t postedHandle = pipeBufferHandle(&posted);
    uint32_t otherHandle = pipeBufferHandle(&other);
    ASSERT_NE(postedHandle, otherHandle);
    // A request in the middle of its hand-off: number 7 with the posted buffer.
    pdUartRequest.postedBuffer = postedHandle;
    pdUartRequest.postedNumber = 7;
    char wrongBuffer[64], olderNumber[64], noBuffer[64], good[64];
    snprintf(wrongBuffer, sizeof(wrongBuffer), "taskUART(00000007,%08X)", otherHandle);
    snprintf(olderNumber, sizeof(olderNumber), "taskUART(00000006,%08X)", postedHandle);
    snprintf(noBuffer, sizeof(noBuffer), "taskUART(00000007,00000000)");
    snprintf(good, sizeof(good), "taskUART(00000007,%08X)", postedHandle);
    const char* bad[] = {wrongBuffer, olderNumber, noBuffer, "taskUART(0000000G,00000001)", "taskLAN(00000007,00000001)x"};
    ServerLog log;
    for (const char* token : bad) {
        SCOPED_TRACE(token);
        putRequest(&posted, '[', 'c', 1);
        putRequest(&other, '[', 'c', 2);
        ASSERT_GT(pipeWrite(&pdUartRequest, token), 0);
        EXPECT_EQ(pipeServe(&pdUartRequest, answerRequest, &log), 0);
        char text[PIPE_TEXT_SIZE];
        EXPECT_EQ(pipeRead(&pdUartReturn, text), 5);
        EXPECT_STREQ(text, "ERROR");
        EXPECT_EQ(posted.answer.count, 0);
        EXPECT_EQ(other.answer.count, 0);
        EXPECT_EQ(pending(&pdUartRequest), 0) << "one token read per serve";
    }
    EXPECT_TRUE(log.tags.empty());
    // The exact token runs and comes back as it was read.
    ASSERT_GT(pipeWrite(&pdUartRequest, good), 0);
    EXPECT_EQ(pipeServe(&pdUartRequest, answerRequest, &log), 1);
    char text[PIPE_TEXT_SIZE];
    pipeRead(&pdUartReturn, text);
    EXPECT_STREQ(text, good);
    EXPECT_EQ(log.tags, std::vector<int>{1});
    // Nothing waiting: nothing answered.
    EXPECT_EQ(pipeServe(&pdUartRequest, answerRequest, &log), 0);
    EXPECT_EQ(pending(&pdUartReturn), 0);
}

// A server that stalls: the requester gives up three times. When the server
// comes back, the three late tokens are answered "ERROR" and not run, the
// request waiting behind them runs once and its requester gets its answer,
// and the next request goes through undisturbed. The 9100 ms wait runs on a
// clock fifty times as fast.
TEST_F(PipeTest, LateTokensNeverRunOrAnswerALaterRequest) {
    platClockScale(50.0);
    static BinRequestBuffer buffer;
    openPair(&pdLanApiRequest, &buffer);
    for (int tag = 1; tag <= 3; ++tag) {
        putRequest(&buffer, '[', 'c', static_cast<uint8_t>(tag));
        auto t0 = Clock::now();
        EXPECT_EQ(pipeRequest(&pdLanApiRequest, &buffer, 9100, TASK_LANAPI), PIPE_TIMEOUT);
        EXPECT_GE(realMsSince(t0), 9100 / 50 - 5);
        EXPECT_EQ(pdLanApiRequest.postedBuffer, 0u);
    }
    int tokenLen = static_cast<int>(strlen("taskLANAPI(00000001,00000001)"));
    ASSERT_EQ(pending(&pdLanApiRequest), 3 * tokenLen);

    putRequest(&buffer, '(', 'B', 4);
    std::atomic<int> result{-1};
    std::thread requester([&] { result = pipeRequest(&pdLanApiRequest, &buffer, 9100, TASK_LANAPI); });
    auto t0 = Clock::now();
    while (pending(&pdLanApiRequest) < 4 * tokenLen && realMsSince(t0) < 2000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(pending(&pdLanApiRequest), 4 * tokenLen);
    ServerLog log;
    {
        ServerThread server(&pdLanApiRequest, &log);
        requester.join();
        EXPECT_EQ(result, PIPE_DONE);
        EXPECT_EQ(buffer.answer.count, 4);
        EXPECT_EQ(buffer.answer.data[3], 4);

        putRequest(&buffer, '[', 'c', 5);
        EXPECT_EQ(pipeRequest(&pdLanApiRequest, &buffer, 9100, TASK_LANAPI), PIPE_DONE);
        EXPECT_EQ(buffer.answer.data[0], BIN_ACK);
    }
    EXPECT_EQ(log.tags, (std::vector<int>{4, 5})) << "late requests never ran";
    EXPECT_EQ(pending(&pdLanApiReturn), 0);
}

// A server that took the token just before the requester's wait ended keeps
// the buffer until it has answered; the requester does not return before and
// the answer it then finds is its own.
TEST_F(PipeTest, RequesterKeepsOffTheBufferWhileTheServerRunsIt) {
    static BinRequestBuffer buffer;
    openPair(&pdOsd1Request, &buffer);
    ServerLog log;
    log.realDelayMs = 400;
    {
        ServerThread server(&pdOsd1Request, &log);
        putRequest(&buffer, '(', 'B', 1);
        auto t0 = Clock::now();
        int result = pipeRequest(&pdOsd1Request, &buffer, 100, TASK_OSD1);
        EXPECT_TRUE(log.finished) << "the requester returned while the server still ran the request";
        EXPECT_GE(realMsSince(t0), 390);
        EXPECT_EQ(result, PIPE_DONE);
        EXPECT_EQ(buffer.answer.count, 4);
        EXPECT_EQ(buffer.answer.data[3], 1);

        log.realDelayMs = 0;
        putRequest(&buffer, '[', 'c', 2);
        EXPECT_EQ(pipeRequest(&pdOsd1Request, &buffer, 9100, TASK_OSD1), PIPE_DONE);
        EXPECT_EQ(buffer.answer.data[0], BIN_ACK);
    }
    EXPECT_EQ(log.tags, (std::vector<int>{1, 2}));
}

// The hand-off in steps leaves the requester free: post, then poll without
// blocking. A second post on the pair is refused while one is pending; the
// answer is taken once the server has given it. At the end of the wait a
// request the server is running stays pending (the poll does not block on
// it) until the server is done; one nobody took times out, its late token is
// answered "ERROR" and dropped, and the next hand-off gets its own answer.
// Giving up takes the buffer back at once.
TEST_F(PipeTest, HandOffInStepsLeavesTheRequesterFree) {
    static BinRequestBuffer buffer, other;
    openPair(&pdLanApiRequest, &buffer);
    ServerLog log;
    putRequest(&buffer, '(', 'B', 1);
    ASSERT_EQ(pipePost(&pdLanApiRequest, &buffer, 9100), PIPE_PENDING);
    EXPECT_TRUE(pipePending(&pdLanApiRequest));
    EXPECT_EQ(pipePost(&pdLanApiRequest, &other, 9100), PIPE_CLOSED);
    EXPECT_EQ(pipePoll(&pdLanApiRequest), PIPE_PENDING);
    ASSERT_EQ(pipeServe(&pdLanApiRequest, answerRequest, &log), 1);
    EXPECT_EQ(pipePoll(&pdLanApiRequest), PIPE_DONE);
    EXPECT_FALSE(pipePending(&pdLanApiRequest));
    EXPECT_EQ(buffer.answer.data[3], 1);
    EXPECT_EQ(pdLanApiRequest.postedBuffer, 0u);

    // The wait runs out while the server runs the request.
    log.realDelayMs = 300;
    log.finished = false;
    putRequest(&buffer, '(', 'B', 2);
    ASSERT_EQ(pipePost(&pdLanApiRequest, &buffer, 20), PIPE_PENDING);
    std::thread server([&] { pipeServe(&pdLanApiRequest, answerRequest, &log); });
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    int result = PIPE_PENDING;
    int longestPollMs = 0;
    while (result == PIPE_PENDING) {
        auto t0 = Clock::now();
        result = pipePoll(&pdLanApiRequest);
        longestPollMs = std::max(longestPollMs, realMsSince(t0));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(log.finished) << "settled while the server still ran the request";
    server.join();
    EXPECT_EQ(result, PIPE_DONE);
    EXPECT_EQ(buffer.answer.data[3], 2);
    EXPECT_LT(longestPollMs, 100) << "a poll blocked on the server";

    // Nobody takes it: time-out, and the late token runs nothing.
    log.realDelayMs = 0;
    putRequest(&buffer, '(', 'B', 3);
    ASSERT_EQ(pipePost(&pdLanApiRequest, &buffer, 20), PIPE_PENDING);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(pipePoll(&pdLanApiRequest), PIPE_TIMEOUT);
    EXPECT_EQ(pdLanApiRequest.postedBuffer, 0u);
    // Given up at once.
    putRequest(&buffer, '(', 'B', 4);
    ASSERT_EQ(pipePost(&pdLanApiRequest, &buffer, 9100), PIPE_PENDING);
    EXPECT_EQ(pipeGiveUp(&pdLanApiRequest), PIPE_TIMEOUT);
    EXPECT_FALSE(pipePending(&pdLanApiRequest));
    EXPECT_EQ(pipeGiveUp(&pdLanApiRequest), PIPE_CLOSED);

    putRequest(&buffer, '(', 'B', 5);
    ASSERT_EQ(pipePost(&pdLanApiRequest, &buffer, 9100), PIPE_PENDING);
    for (int i = 0; i < 3; ++i) pipeServe(&pdLanApiRequest, answerRequest, &log);
    EXPECT_EQ(pipePoll(&pdLanApiRequest), PIPE_DONE);
    EXPECT_EQ(buffer.answer.data[3], 5);
    EXPECT_EQ(log.tags, (std::vector<int>{1, 2, 5})) << "late requests never ran";
}

// A wait that spans the clock's daily wrap at midnight still ends: the start
// that lies ahead of the present counts as a new start, and the wait runs
// out its time after the wrap.
TEST_F(PipeTest, WaitAcrossMidnightEndsAfterItsTime) {
    platClockScale(1e-9);                              // moves only when advanced
    platClockSet(1797811200LL * 1000000 - 50000);      // 50 ms before a midnight UTC
    static BinRequestBuffer buffer;
    openPair(&pdLanApiRequest, &buffer);
    putRequest(&buffer, '(', 'B', 1);
    ASSERT_EQ(pipePost(&pdLanApiRequest, &buffer, 100), PIPE_PENDING);
    platClockAdvance(60 * 1000);                       // 10 ms past midnight
    EXPECT_EQ(pipePoll(&pdLanApiRequest), PIPE_PENDING);
    platClockAdvance(120 * 1000);                      // the wait's time past the wrap
    EXPECT_EQ(pipePoll(&pdLanApiRequest), PIPE_TIMEOUT);
    EXPECT_FALSE(pipePending(&pdLanApiRequest));
    EXPECT_EQ(pdLanApiRequest.postedBuffer, 0u);
}

// The switching task's stop notice wakes a waiting requester at once; a pair
// that is not open fails without waiting.
TEST_F(PipeTest, StopNoticeAndClosedPairFailAtOnce) {
    static BinRequestBuffer buffer;
    putRequest(&buffer, '[', 'c', 1);
    auto t0 = Clock::now();
    EXPECT_EQ(pipeRequest(&pdUartRequest, &buffer, 9100, TASK_UART), PIPE_CLOSED);
    EXPECT_LT(realMsSince(t0), 100);

    openPair(&pdUartRequest, &buffer);
    std::atomic<int> result{-1};
    std::thread requester([&] { result = pipeRequest(&pdUartRequest, &buffer, 9100, TASK_UART); });
    while (pending(&pdUartRequest) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t0 = Clock::now();
    pipeNotifySwitchStop();
    requester.join();
    EXPECT_EQ(result, PIPE_REFUSED);
    EXPECT_LT(realMsSince(t0), 1000);
}

// The pipe ends: text limits, terminated reads, and a select over a chain.
TEST_F(PipeTest, EndsLimitTextsAndSelectOverAChain) {
    openPair(&pdUartRequest, nullptr);
    std::string t64(64, 'a'), t65(65, 'b');
    EXPECT_EQ(pipeWrite(&pdUartRequest, t65.c_str()), 0);
    EXPECT_EQ(pipeWrite(&pdUartRequest, t64.c_str()), 64);
    char text[PIPE_TEXT_SIZE];
    memset(text, 'x', sizeof(text));
    EXPECT_EQ(pipeRead(&pdUartRequest, text), 63);
    EXPECT_EQ(text[63], 0);
    EXPECT_EQ(pipeRead(&pdUartRequest, text), 1);
    EXPECT_EQ(pipeRead(&pdUartRequest, text), 0) << "nothing waiting";

    PipeDescriptor* chain[] = {&pdOsd1Request, &pdSyncRequest, &pdUartRequest,
                               &pdLanGridRequest, &pdLanApiRequest, &pdLanRequest};
    for (int i = 0; i < 6; ++i) {
        if (chain[i] != &pdUartRequest) openPair(chain[i], nullptr);
        chain[i]->nextPipe = i < 5 ? chain[i + 1] : nullptr;
    }
    pipeClose(&pdSyncRequest);   // a closed pair is left out of the wait
    pdOsd1Request.nextPipe = &pdSyncRequest;
    pdSyncRequest.nextPipe = &pdUartRequest;
    fd_set set;
    auto t0 = Clock::now();
    EXPECT_EQ(pipeSelect(chain[0], &set, 100), 0);
    EXPECT_GE(realMsSince(t0), 95);
    pipeWrite(&pdLanGridRequest, "x");
    EXPECT_EQ(pipeSelect(chain[0], &set, 100), 1);
    for (PipeDescriptor* pd : chain) EXPECT_EQ(pipeIsReady(pd, &set), pd == &pdLanGridRequest ? 1 : 0);
    EXPECT_EQ(pipeSelect(nullptr, &set, 10), -1);
}

}  // namespace
