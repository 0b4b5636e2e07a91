// MSG: the message queue wrapper.
#include "MSG.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "LOG.h"
#include "PLAT.h"

// The event queue starts closed: descriptor -1 makes wait, send and receive return -1 until
// msgInit and msgOpen have run.
MsgQueue msgHidData = {static_cast<mqd_t>(-1), {}, 0, 0, {}, {-1, 0, 0}};
char msgHidName[MSG_NAME_SIZE] = "/msgq_hid";
static_assert(sizeof(MSG_HID_NAME) <= MSG_NAME_SIZE);

namespace {
bool msgIsOpen(const MsgQueue* queue) { return queue->queue != static_cast<mqd_t>(-1); }

// Errors by which the system refuses a queue of the depth asked for.
bool msgDepthRefused(int err) { return err == EINVAL || err == EMFILE || err == ENOMEM; }

// Creates the queue with depth messages, only when it does not exist yet, and
// removes it again: 0 when the system allows that depth, else the error.
int msgProbeDepth(const MsgQueue* queue, long depth) {
    // The depth is changed in a copy, so queue->attr keeps the depth asked for. O_EXCL with
    // O_CREAT makes the open fail with EEXIST when the name exists, so the unlink below removes
    // only a queue that this probe created.
    mq_attr attr = queue->attr;
    attr.mq_maxmsg = depth;
    mqd_t q = mq_open(queue->name, (queue->openFlags | O_EXCL), static_cast<mode_t>(queue->mode), &attr);
    if (q == static_cast<mqd_t>(-1)) return errno;
    mq_close(q);
    mq_unlink(queue->name);
    return 0;
}

// The largest depth below refused that the system allows, 0 when none does
// (or the queue appeared meanwhile and an ordinary open should be tried).
long msgLargestDepth(const MsgQueue* queue, long refused) {
    // Halving search: good is 0 or a depth that opened, bad a depth that was refused. Asked for 50
    // with a limit of 10, it tries 25 and 12 (refused), 6, 9 and 10 (good), then 11 (refused), and
    // returns 10.
    long good = 0, bad = refused;
    while (bad - good > 1) {
        long mid = good + (bad - good) / 2;
        int err = msgProbeDepth(queue, mid);
        if (err == 0) good = mid;
        else if (msgDepthRefused(err)) bad = mid;
        else break;
    }
    return good;
}
}  // namespace

// Only fills the record and touches no system queue. It must not run on an open queue, since the
// memset drops the descriptor without closing it.
int msgInit(MsgQueue* queue, const char* name, int maxMessages, int messageSize) {
    if (queue == nullptr || name == nullptr) return -1;
    if (strlen(name) > static_cast<size_t>(MSG_NAME_MAX)) {
        logPrint(0, "%s(): %.40s... name too long", __func__, name);
        return -1;
    }
    memset(queue, 0, sizeof(*queue));
    // The memset leaves 0, which msgIsOpen would take for an open descriptor.
    queue->queue = static_cast<mqd_t>(-1);
    strcpy(queue->name, name);
    queue->openFlags = O_RDWR | O_CREAT | O_NONBLOCK;
    queue->mode = 0600;
    queue->attr.mq_flags = O_NONBLOCK;
    queue->attr.mq_maxmsg = maxMessages;
    queue->attr.mq_msgsize = messageSize;
    queue->attr.mq_curmsgs = 0;
    queue->poll.fd = -1;
    return 0;
}

int msgOpen(MsgQueue* queue) {
    if (queue == nullptr) return -1;
    if (msgIsOpen(queue)) return 0;
    mq_attr attr = queue->attr;
    mqd_t q = mq_open(queue->name, queue->openFlags, static_cast<mode_t>(queue->mode), &attr);
    if (q == static_cast<mqd_t>(-1) && msgDepthRefused(errno) && attr.mq_maxmsg > 1) {
        int err = errno;
        long asked = attr.mq_maxmsg;
        long depth = msgLargestDepth(queue, asked);
        if (depth > 0) {
            attr.mq_maxmsg = depth;
            q = mq_open(queue->name, queue->openFlags, static_cast<mode_t>(queue->mode), &attr);
            if (q != static_cast<mqd_t>(-1))
                logPrint(3, "%s(): %s refused %li messages, opened with %li", __func__, queue->name, asked, depth);
        } else {
            // A different refusal (such as the message size): report that one.
            errno = err;
        }
    }
    if (q == static_cast<mqd_t>(-1)) {
        logPrint(0, "%s(): Opening %s failed (%s)", __func__, queue->name, strerror(errno));
        return -1;
    }
    queue->queue = q;
    // An existing queue keeps its own depth and message size: work with those.
    mq_attr actual;
    // From here msgSend and msgReceive check lengths against the real message size. A later reopen
    // without msgInit also asks for this depth, not the first one.
    if (mq_getattr(q, &actual) == 0) queue->attr = actual;
    queue->poll.fd = static_cast<int>(q);
    queue->poll.events = POLLIN;
    queue->poll.revents = 0;
    logPrint(0, "%s(): %s opened", __func__, queue->name);
    return 0;
}

int msgClose(MsgQueue* queue) {
    if (queue == nullptr) return -1;
    if (!msgIsOpen(queue)) {
        logPrint(0, "%s(): Closing %s failed (%s)", __func__, queue->name, "not open");
        return -1;
    }
    int result = 0;
    if (mq_close(queue->queue) != 0) {
        logPrint(0, "%s(): Closing %s failed (%s)", __func__, queue->name, strerror(errno));
        result = -1;
    }
    // Marked closed even when mq_close failed, so the record can be opened again and the name is
    // still removed.
    queue->queue = static_cast<mqd_t>(-1);
    queue->poll.fd = -1;
    if (mq_unlink(queue->name) != 0 && errno != ENOENT) {
        logPrint(0, "%s(): Closing %s failed (%s)", __func__, queue->name, strerror(errno));
        result = -1;
    }
    if (result == 0) logPrint(0, "%s(): %s closed", __func__, queue->name);
    return result;
}

int msgWait(MsgQueue* queue, int timeoutMs) {
    if (queue == nullptr || !msgIsOpen(queue)) return -1;
    queue->poll.revents = 0;
    // A timeout of 0 or less looks once without waiting. A signal that interrupts poll gives -1 as
    // well and is logged as a failure.
    int n = poll(&queue->poll, 1, timeoutMs > 0 ? platRealMs(timeoutMs) : 0);
    if (n < 0) {
        logPrint(0, "%s(): %s failed (%s)", __func__, queue->name, strerror(errno));
        return -1;
    }
    return (n > 0 && (queue->poll.revents & POLLIN)) ? 0 : -1;
}

int msgSend(MsgQueue* queue, const void* message, int length) {
    if (queue == nullptr || !msgIsOpen(queue) || message == nullptr) return -1;
    if (length < 0 || length > queue->attr.mq_msgsize) {
        logPrint(0, "%s(): %s failed (%s)", __func__, queue->name, "message too long");
        return -1;
    }
    // O_NONBLOCK makes a full queue fail at once with EAGAIN: the message is not queued and the
    // sender is not held up.
    if (mq_send(queue->queue, static_cast<const char*>(message), static_cast<size_t>(length), 0) != 0) {
        logPrint(0, "%s(): %s failed (%s)", __func__, queue->name, strerror(errno));
        return -1;
    }
    return 0;
}

int msgReceive(MsgQueue* queue, void* buffer, int length) {
    if (queue == nullptr || buffer == nullptr || !msgIsOpen(queue)) return -1;
    if (length < queue->attr.mq_msgsize) return -1;
    ssize_t n = mq_receive(queue->queue, static_cast<char*>(buffer), static_cast<size_t>(length), nullptr);
    // An empty queue arrives here as EAGAIN and is logged; msgWait finds out without a log line.
    if (n < 0) {
        logPrint(0, "%s(): %s failed (%s)", __func__, queue->name, strerror(errno));
        return -1;
    }
    // With 4-byte messages, 4 bytes received give 0 and 2 bytes give 2, so a positive result is
    // the length of a short message.
    return n == queue->attr.mq_msgsize ? 0 : static_cast<int>(n);
}
