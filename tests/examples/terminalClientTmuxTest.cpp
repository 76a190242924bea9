// As a person would: the stand-in board, a controller host with the command
// receiver and the terminal client run in windows of a private tmux server;
// the test types keys and a posture into the client's window and reads the
// windows' screens to see the arm move. Every wait is bounded; the programs
// are ended by their process ids and the server is killed, whatever happens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ArmDynKineModel.h"
#include "tempDir.h"
#include "udpPeer.h"

using namespace std::chrono_literals;

namespace {

// Single quotes for sh.
std::string shellQuoted(const std::string &text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A tmux server of the test's own, on a socket in a scratch directory.
class TmuxServer {
public:
    TmuxServer() { _socket = _dir.file("server"); }
    ~TmuxServer() {
        endPrograms();
        tmux("kill-server");
    }
    TmuxServer(const TmuxServer &) = delete;
    TmuxServer &operator=(const TmuxServer &) = delete;

    // Runs one tmux command; its exit status, its output in `out`.
    int tmux(const std::string &args, std::string *out = nullptr) const {
        const std::string command =
            "tmux -f /dev/null -S " + shellQuoted(_socket) + " " + args + " 2>&1";
        FILE *pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return -1;
        std::string text;
        std::array<char, 4096> buf;
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) text.append(buf.data(), n);
        const int status = pclose(pipe);
        if (out != nullptr) *out = text;
        return status;
    }

    // The first window starts the server; a window stays readable after its
    // program has ended.
    bool start(const std::string &window, const std::string &command) {
        const std::string run = shellQuoted("exec " + command);
        bool ok;
        if (!_started) {
            ok = tmux("new-session -d -s w6 -x 200 -y 60 -n " + window + " " + run) == 0;
            ok = ok && tmux("set-window-option -g remain-on-exit on") == 0;
            _started = ok;
        } else {
            ok = tmux("new-window -d -t w6 -n " + window + " " + run) == 0;
        }
        std::string pid;
        if (ok && tmux("display-message -p -t w6:" + window + " '#{pane_pid}'", &pid) == 0)
            _pids.push_back(static_cast<pid_t>(std::atol(pid.c_str())));
        return ok;
    }

    std::string screen(const std::string &window) const {
        std::string out;
        tmux("capture-pane -p -J -S -3000 -t w6:" + window, &out);
        return out;
    }
    bool type(const std::string &window, const std::string &text) const {
        return tmux("send-keys -t w6:" + window + " -l " + shellQuoted(text)) == 0;
    }
    bool pressEnter(const std::string &window) const {
        return tmux("send-keys -t w6:" + window + " Enter") == 0;
    }

    // Polls a window's screen every 50 ms until `what` shows; false after the time-out.
    bool waitForText(const std::string &window, const std::string &what,
                     std::chrono::milliseconds timeout = 10000ms) const {
        return waitForScreen(
            window, [&](const std::string &s) { return s.find(what) != std::string::npos; },
            timeout);
    }
    bool waitForScreen(const std::string &window,
                       const std::function<bool(const std::string &)> &cond,
                       std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!cond(screen(window))) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // SIGTERM to every program started, last first, then SIGKILL to any
    // that has not gone within two seconds.
    void endPrograms() {
        for (auto it = _pids.rbegin(); it != _pids.rend(); ++it) {
            if (*it > 0) kill(*it, SIGTERM);
        }
        const auto end = std::chrono::steady_clock::now() + 2s;
        for (pid_t pid : _pids) {
            while (pid > 0 && kill(pid, 0) == 0 && !exited(pid) &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(10ms);
            if (pid > 0 && kill(pid, 0) == 0 && !exited(pid)) kill(pid, SIGKILL);
        }
        _pids.clear();
    }

private:
    // A program that has ended stays a zombie of the server until it reaps it.
    bool exited(pid_t pid) const {
        std::string dead;
        tmux("list-panes -a -F '#{pane_pid} #{pane_dead}'", &dead);
        return dead.find(std::to_string(pid) + " 1") != std::string::npos;
    }

    TempDir _dir{"w6_tmux"};
    std::string _socket;
    bool _started = false;
    std::vector<pid_t> _pids;
};

// The joints of the board's last "[BOARD] joints:" line, empty when none.
std::vector<double> lastPrintedJoints(const std::string &screen) {
    const std::string tag = "[BOARD] joints:";
    const size_t at = screen.rfind(tag);
    std::vector<double> q;
    if (at == std::string::npos) return q;
    std::istringstream line(
        screen.substr(at + tag.size(), screen.find('\n', at) - at - tag.size()));
    double v;
    while (line >> v) q.push_back(v);
    return q;
}

}  // namespace

TEST(TerminalClientTmux, KeysAndAPostureTypedAtTheClientMoveTheArm) {
    ASSERT_EQ(std::system("tmux -V >/dev/null 2>&1"), 0)
        << "tmux is needed (scripts/install_deps.sh)";
    const Vec6 startQ = (Vec6() << 0.1, 1.2, -1.0, 0.2, 0.3, 0.4).finished();
    const Vec6 goalQ = startQ + (Vec6() << 0.15, -0.1, 0.1, 0.1, -0.1, 0.15).finished();
    W6DynKineModel model(Vec3(0.1, 0.0, 0.0), 0.0, Vec3::Zero(), Mat3::Zero());
    const Vec6 goal = homoToPosture(model.forwardKinematics(goalQ, 6));

    const uint16_t boardPort = freeUdpPort(), ownPort = freeUdpPort(), receiverPort = freeUdpPort(),
                   clientPort = freeUdpPort();
    std::ostringstream joints;
    for (int i = 0; i < 6; ++i) joints << (i ? "," : "") << startQ[i];
    TmuxServer tmux;
    ASSERT_TRUE(tmux.start("board", std::string(W6_STANDIN_BOARD) + " --quiet --port " +
                                        std::to_string(boardPort) + " --controller-port " +
                                        std::to_string(ownPort) + " --joints " + joints.str() +
                                        ",0 --print-joints 100"));
    ASSERT_TRUE(tmux.waitForText("board", "[BOARD] joints:")) << tmux.screen("board");
    ASSERT_TRUE(tmux.start("host", std::string(W6_ARM_HOST) + " --panel udp --board-port " +
                                       std::to_string(boardPort) + " --own-port " +
                                       std::to_string(ownPort) + " --receiver-port " +
                                       std::to_string(receiverPort) + " --client-port " +
                                       std::to_string(clientPort)));
    ASSERT_TRUE(tmux.waitForText("host", "FSM start from passive")) << tmux.screen("host");
    ASSERT_TRUE(tmux.start("client", std::string(W6_TERMINAL_CLIENT) + " --receiver-port " +
                                         std::to_string(receiverPort) + " --own-port " +
                                         std::to_string(clientPort)));
    ASSERT_TRUE(tmux.waitForText("client", "Ctrl-C: quit")) << tmux.screen("client");

    // "2": joint-space control.
    tmux.type("client", "2");
    ASSERT_TRUE(tmux.waitForText("host", "Switched from passive to joint space control"))
        << tmux.screen("host");

    // q held: joint 1 turns. The client sends the state number until a
    // reading brings no key, and the receiver reads a state before a value:
    // the key 2 is let go first, as a person's finger leaves it.
    std::this_thread::sleep_for(300ms);
    const double before = lastPrintedJoints(tmux.screen("board")).at(0);
    // A held key reaches the client as a run of repeats, each well within
    // one reading's wait of the last: a run is typed at once, so that a slow
    // tmux call cannot turn a held key into taps.
    bool jogged = false;
    const auto jogEnd = std::chrono::steady_clock::now() + 15s;
    while (!jogged && std::chrono::steady_clock::now() < jogEnd) {
        tmux.type("client", std::string(10, 'q'));
        const std::vector<double> q = lastPrintedJoints(tmux.screen("board"));
        jogged = !q.empty() && q[0] > before + 0.01;
    }
    EXPECT_TRUE(jogged) << tmux.screen("host") << tmux.screen("client") << tmux.screen("board");

    // "4" and the goal posture at the client's prompt: the arm goes there.
    std::this_thread::sleep_for(300ms);  // the jog's key released
    tmux.type("client", "4");
    ASSERT_TRUE(tmux.waitForText("client", "roll pitch yaw x y z")) << tmux.screen("client");
    std::ostringstream row;
    row << std::setprecision(17);
    for (int i = 0; i < 6; ++i) row << (i ? " " : "") << goal[i];
    tmux.type("client", row.str());
    tmux.pressEnter("client");
    tmux.pressEnter("client");
    EXPECT_TRUE(tmux.waitForText("host", "Switched from move joint control to joint space control",
                                 20000ms))
        << tmux.screen("host");
    EXPECT_NE(tmux.screen("host").find("[State] Reached Goal State: "), std::string::npos);
    const bool atGoal = tmux.waitForScreen(
        "board",
        [&](const std::string &s) {
            const std::vector<double> q = lastPrintedJoints(s);
            if (q.size() < 6) return false;
            for (int i = 0; i < 6; ++i) {
                if (std::fabs(q[static_cast<size_t>(i)] - goalQ[i]) > 0.02) return false;
            }
            return true;
        },
        5000ms);
    EXPECT_TRUE(atGoal) << tmux.screen("board");
}
