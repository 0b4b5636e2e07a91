// MSG: the POSIX message queue that carries key and mouse events from the USB
// task to the OSD task, with its poll record.
#pragma once

#include <cstdint>
#include <mqueue.h>
#include <poll.h>

constexpr int MSG_NAME_SIZE = 256;       // up to 254 characters and the terminator
constexpr int MSG_NAME_MAX = 254;

struct MsgQueue {
    mqd_t queue;                         // -1 when closed
    char name[MSG_NAME_SIZE];
    int32_t openFlags;                   // read and write, create, non-blocking
    uint32_t mode;                       // 0600
    struct mq_attr attr;                 // flags, depth, message size, count
    struct pollfd poll;                  // readable
};

// The USB task's event queue: 50 messages of 4 bytes, named by msgHidName
// (MSG_HID_NAME unless the host build is given another: queue names are
// system-wide, so each test process and firmware instance of a test takes
// its own).
constexpr char MSG_HID_NAME[] = "/msgq_hid";
constexpr int MSG_HID_MESSAGES = 50;
constexpr int MSG_HID_SIZE = 4;
extern MsgQueue msgHidData;
extern char msgHidName[MSG_NAME_SIZE];

// Results 0 success, -1 failure; every failure is logged (level 0).
int msgInit(MsgQueue* queue, const char* name, int maxMessages, int messageSize);
// Opens the queue, creating it. When the system refuses the depth asked for,
// the queue is created with the largest depth it allows (logged once).
int msgOpen(MsgQueue* queue);
// Closes and removes the queue.
int msgClose(MsgQueue* queue);
// 0 when a message can be read within timeoutMs, -1 at time-out or failure.
int msgWait(MsgQueue* queue, int timeoutMs);
// Sends without blocking, priority 0; a message longer than the queue's
// message size, or a full queue, fails.
int msgSend(MsgQueue* queue, const void* message, int length);
// Takes one message without blocking: 0 when one of the queue's message size
// came, -1 when the buffer is smaller than that or the queue is not open,
// otherwise the result of the receive (-1 for an empty queue).
int msgReceive(MsgQueue* queue, void* buffer, int length);
