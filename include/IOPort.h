#ifndef W6_IO_PORT_H
#define W6_IO_PORT_H

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "motorCodec.h"

// Receive mode of a byte transport.
enum BlockYN {
    YES = 0,  // blocking receive
    NO = 1    // wait with the time-out, then receive without blocking
};

// A byte transport that also exchanges batches of motor frames. Header-only,
// so that each transport's component carries it without linking the other.
class IOPort {
public:
    IOPort(BlockYN blockYN, size_t recvLength, size_t timeOutUs) {
        resetIO(blockYN, recvLength, timeOutUs);
    }
    virtual ~IOPort() = default;

    virtual size_t send(uint8_t *sendMsg, size_t sendLength) = 0;
    virtual size_t recv(uint8_t *recvMsg, size_t recvLength) = 0;
    virtual size_t recv(uint8_t *recvMsg) = 0;
    virtual bool sendRecv(std::vector<MOTOR_send> &sendVec, std::vector<MOTOR_recv> &recvVec) = 0;

    void resetIO(BlockYN blockYN, size_t recvLength, size_t timeOutUs) {
        _blockYN = blockYN;
        _recvLength = recvLength;
        _timeout.tv_sec = static_cast<time_t>(timeOutUs / 1000000);
        _timeout.tv_usec = static_cast<suseconds_t>(timeOutUs % 1000000);
        _timeoutSaved = _timeout;
    }

protected:
    BlockYN _blockYN = NO;
    size_t _recvLength = 0;
    timeval _timeout{};
    timeval _timeoutSaved{};  // the time-out as set; a wait may change _timeout
};

#endif  // W6_IO_PORT_H
