// UART: the serial control port task, its request table and the short
// macro command of the port.
//
// The port is one connection with one access level: the task reads one
// frame at a time, answers the level request '( a' itself, hands every other
// permitted request to taskSWITCH and writes the answer back; while the line
// is quiet it sends the echo of accepted switching commands.
#pragma once

#include <atomic>
#include <cstdint>

#include "BIN.h"
#include "COM.h"
#include "ECHO.h"

void* taskUART(void*);

// Request table of the serial control port (closing row without a next
// table). Every row starts disabled; the serial task enables its own rows.
extern BinListEntry uartBinList[];

// Access level of the port: g_nLevel at every start of the task, changed
// only by '( a'.
extern std::atomic<int32_t> uartLevel;
// The port's request buffer and its echo buffer (flags 1 and 8 while the
// task serves the port).
extern BinRequestBuffer rbUartRequest;
extern EchoBuffer uartEcho;

// Time the line must be quiet before the echo is sent, and the wait for a
// request handed to taskSWITCH.
constexpr int UART_QUIET_MS = 500;
constexpr int UART_SWITCH_WAIT_MS = 9100;

// Enables the rows the port serves: every '[', ']', '/' and '\' row, and
// '( a', '< O', '< P', '( b', '( d', '( S', '{ G'.
void uartEnableRows();

// '( a': the port's level becomes the u32 at byte 5, raised to g_nLevel and
// cut to 90; never answered. 1.
int uartBinSetLevel(BinRequestBuffer* request);

// The steps of the task, each on the port's channel and request buffer.
// uartDoEcho sends what the echo buffer holds (kept for the next quiet
// period when the write fails). uartBinRequest and uartStxRequest read the
// frame whose first byte is in the channel's frame block, run it
// (uartDoBinRequest, uartDoStxRequest) and write the answer; the Do steps
// leave the answer in the request buffer: the busy byte 0x07 while taskSWITCH
// does not take hand-offs, NAK for a refused or failed request.
int uartDoEcho(ComChannel* channel);
int uartBinRequest(ComChannel* channel, BinRequestBuffer* request);
int uartDoBinRequest(BinRequestBuffer* request);
int uartStxRequest(ComChannel* channel, BinRequestBuffer* request);
int uartDoStxRequest(BinRequestBuffer* request);

// The short macro command: a digit 1 to 4 followed by '!' runs function-key
// macro 1 to 4. muacRequest reads on from the digit in the channel's frame
// block and builds the '[ o' request in the buffer (1), or refuses (0; NAK
// queued in the channel's answer block after 200 ms of silence).
// uartMuacRequest runs a built request and writes "In<digit> All" CR LF when
// the macro ran, else what the request answered.
int muacRequest(ComChannel* channel, BinRequestBuffer* request);
int uartMuacRequest(ComChannel* channel, BinRequestBuffer* request);
