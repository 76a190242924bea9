#ifndef W6_HOST_PROCESS_H
#define W6_HOST_PROCESS_H

// The host as a separate process, for the tests that run it as its users
// do: started with its standard output in a file, stopped by a signal,
// waited for with a bound.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class HostProcess {
public:
    // Starts `program` with `args`; its standard output and error go to `outFile`
    // (or to `outFd` when given), its standard input is /dev/null (or `inFd`,
    // such as a terminal's slave end).
    HostProcess(const std::string &program, const std::vector<std::string> &args,
                const std::string &outFile, int inFd = -1, int outFd = -1)
        : _outFile(outFile) {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        _pid = fork();
        if (_pid == 0) {
            std::vector<char *> argv;
            for (std::string &a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            if (inFd >= 0) {
                dup2(inFd, STDIN_FILENO);
            } else {
                freopen("/dev/null", "r", stdin);
            }
            if (outFd >= 0) {
                dup2(outFd, STDOUT_FILENO);
            } else {
                freopen(outFile.c_str(), "w", stdout);
            }
            dup2(fileno(stdout), fileno(stderr));
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~HostProcess() {
        if (_pid > 0 && !_reaped) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
    }
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    bool started() const { return _pid > 0; }
    pid_t pid() const { return _pid; }
    // Whether the process has a handler of its own for `sig` (it has set it up).
    bool catches(int sig) const {
        std::ifstream status("/proc/" + std::to_string(_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) == 0) {
                const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                return (mask >> (sig - 1)) & 1ULL;
            }
        }
        return false;
    }
    void signal(int sig) const { kill(_pid, sig); }
    // The exit status once the process has ended; false after the time-out.
    bool wait(std::chrono::milliseconds timeout, int &status) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const pid_t r = waitpid(_pid, &status, WNOHANG);
            if (r == _pid) {
                _reaped = true;
                return true;
            }
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string output() const {
        std::ifstream in(_outFile);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string _outFile;
    pid_t _pid = -1;
    bool _reaped = false;
};

#endif  // W6_HOST_PROCESS_H
