#ifndef W6_TESTS_ROS_RIG_H
#define W6_TESTS_ROS_RIG_H

// A ROS master of the test's own (a free port, a temporary ROS home) and the
// simulated arm as a child process, both started and stopped by process id
// with bounded waits.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tempDir.h"
#include "waitFor.h"

namespace rosrig {

// A program run by its process id; stop() asks with SIGTERM and kills after
// the time-out.
class Child {
public:
    Child() = default;
    explicit Child(const std::vector<std::string> &argv, bool quiet = true) { start(argv, quiet); }
    ~Child() { stop(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    void start(const std::vector<std::string> &argv, bool quiet = true) {
        _pid = fork();
        if (_pid == 0) {
            if (quiet) {
                if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
            }
            std::vector<char *> args;
            for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }

    bool running() {
        if (_pid <= 0) return false;
        int status = 0;
        if (waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            _status = status;
            return false;
        }
        return true;
    }

    // True when the program ended on the signal within the time-out.
    bool stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        if (!running()) return true;
        kill(_pid, SIGTERM);
        if (waitFor([this] { return !running(); }, timeout)) return true;
        kill(_pid, SIGKILL);
        waitpid(_pid, &_status, 0);
        _pid = -1;
        return false;
    }

    pid_t pid() const { return _pid; }

private:
    pid_t _pid = -1;
    int _status = 0;
};

inline int freeTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

inline bool portAnswers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Sets the ROS environment of this process (children inherit it), then
// starts `rosmaster --core` and waits until it answers.
class Master {
public:
    Master() {
        _port = freeTcpPort();
        const std::string uri = "http://127.0.0.1:" + std::to_string(_port);
        setenv("ROS_MASTER_URI", uri.c_str(), 1);
        setenv("ROS_IP", "127.0.0.1", 1);
        setenv("ROS_HOME", _home.path().c_str(), 1);
        setenv("ROS_LOG_DIR", _home.path().c_str(), 1);
        _process.start({"rosmaster", "--core", "-p", std::to_string(_port)});
        _up = waitFor([this] { return portAnswers(_port); }, std::chrono::milliseconds(10000));
    }
    ~Master() { stop(); }
    void stop() { _process.stop(); }
    bool up() const { return _up; }
    int port() const { return _port; }

private:
    TempDir _home{"w6-ros"};  // removed after the master has stopped
    int _port = 0;
    bool _up = false;
    Child _process;
};

}  // namespace rosrig

#endif  // W6_TESTS_ROS_RIG_H
