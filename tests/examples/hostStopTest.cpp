// The host stops cleanly on SIGINT, SIGTERM, SIGHUP and SIGQUIT: run as a
// process against the stand-in board of this test, signalled, it must end
// with exit code 0 after its last command put the arm in passive, with its
// threads ended in order and the recording of an interrupted teach written.
// A signal while it waits at start-up ends it too, and every end leaves a
// keyboard panel's terminal in line mode with echo.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <dirent.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StandinBoard.h"
#include "StandinUserProgram.h"
#include "armLayout.h"
#include "hostProcess.h"
#include "ptyStdin.h"
#include "tempDir.h"
#include "udpPeer.h"
#include "waitFor.h"

namespace {

using std::chrono::milliseconds;

constexpr float kPassiveKd = 3.0f;

std::string signalName(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
    }
    return std::to_string(sig);
}

bool jointsHeld(const std::vector<w6standin::JointCommand> &cmd) {
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        if (cmd[i].kp <= 0.0f) return false;
    }
    return true;
}

bool jointsLimp(const std::vector<w6standin::JointCommand> &cmd) {
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        if (cmd[i].kp != 0.0f) return false;
    }
    return true;
}

class HostStop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_temp.ok());
        _dir = _temp.path();
        w6standin::BoardOptions options;
        options.boardPort = 0;
        options.controllerPort = 0;
        _board = std::make_unique<w6standin::StandinBoard>(options);
        ASSERT_TRUE(_board->start());
        _board->setJointPositions({0.0, 0.8, -0.9, 0.1, 0.0, 0.0});
    }
    void TearDown() override {
        if (_board) _board->stop();
    }

    std::vector<std::string> linkArgs() const {
        return {"--board-port", std::to_string(_board->port()),
                "--own-port",   std::to_string(_board->controllerPort()),
                "--data-dir",   _dir};
    }

    // The signal, then the checks every clean stop must pass: the arm is
    // passive within 5 s, the host ends with exit code 0.
    void stopAndCheck(HostProcess &host, int sig) {
        const size_t before = _board->commands();
        host.signal(sig);
        EXPECT_TRUE(waitFor([&] { return jointsLimp(_board->lastCommand()); }, milliseconds(5000)))
            << host.output();
        int status = 0;
        ASSERT_TRUE(host.wait(milliseconds(10000), status)) << host.output();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << host.output();
        EXPECT_GT(_board->commands(), before);
        const std::vector<w6standin::JointCommand> last = _board->lastCommand();
        for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
            SCOPED_TRACE("joint " + std::to_string(i + 1));
            EXPECT_EQ(last[i].kp, 0.0f);
            EXPECT_EQ(last[i].kd, kPassiveKd);
            EXPECT_EQ(last[i].dq, 0.0f);
            EXPECT_EQ(last[i].tau, 0.0f);
        }
        const std::string out = host.output();
        // The machine's thread ends first, then the panel's two threads.
        const size_t fsmEnd = out.find("[Loop End] named: FSM");
        const size_t readEnd = out.find("[Loop End] named: CmdPanelRead");
        const size_t runEnd = out.find("[Loop End] named: CmdPanelRun");
        ASSERT_NE(fsmEnd, std::string::npos) << out;
        ASSERT_NE(readEnd, std::string::npos) << out;
        ASSERT_NE(runEnd, std::string::npos) << out;
        EXPECT_LT(fsmEnd, readEnd);
        EXPECT_LT(fsmEnd, runEnd);
        EXPECT_NE(out.find("arm_host: stopped"), std::string::npos) << out;
    }

    // The signal, then the arm passive within 5 s and exit code 0.
    void stopAndCheckExit(HostProcess &host, int sig) {
        host.signal(sig);
        EXPECT_TRUE(waitFor([&] { return jointsLimp(_board->lastCommand()); }, milliseconds(5000)));
        int status = 0;
        ASSERT_TRUE(host.wait(milliseconds(10000), status));
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    TempDir _temp{"w6_host_stop"};
    std::string _dir;
    std::unique_ptr<w6standin::StandinBoard> _board;
};

class HostStopSignal : public HostStop, public testing::WithParamInterface<int> {};

TEST_P(HostStopSignal, EndsInPassiveWithExitCodeZero) {
    const std::string script = _dir + "/keys.txt";
    std::ofstream(script) << "# joint space, then wait for the signal\n- 20\n2 1\n- 100000\n";
    std::vector<std::string> args = linkArgs();
    args.insert(args.end(), {"--panel", "script", script});
    HostProcess host(W6_ARM_HOST, args, _dir + "/out.txt");
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(waitFor([&] { return jointsHeld(_board->lastCommand()); }, milliseconds(10000)))
        << host.output();
    _board->waitForCommands(_board->commands() + 50, milliseconds(2000));
    stopAndCheck(host, GetParam());
    EXPECT_NE(host.output().find("Switched from passive to joint space control"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, HostStopSignal, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int> &signalCase) {
                             return signalName(signalCase.param);
                         });

// A key script is the operator's hand: it plays from the machine's first
// cycle, however long the link took, and the host ends once it is done.
TEST_F(HostStop, AKeyScriptPlaysOnceTheMachineRunsAndEndsTheHost) {
    _board->ignoreStatusRequests(3);  // the link comes up after 0.6 s or more
    const std::string script = _dir + "/keys.txt";
    std::ofstream(script) << "2 1\n- 100\n";  // about 0.2 s of readings
    std::vector<std::string> args = linkArgs();
    args.insert(args.end(), {"--panel", "script", script});
    HostProcess host(W6_ARM_HOST, args, _dir + "/out.txt");
    ASSERT_TRUE(host.started());
    int status = 0;
    ASSERT_TRUE(host.wait(milliseconds(20000), status)) << host.output();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << host.output();
    EXPECT_GE(_board->statusRequests(), 4u);
    EXPECT_NE(host.output().find("Switched from passive to joint space control"), std::string::npos)
        << host.output();
    EXPECT_TRUE(jointsLimp(_board->lastCommand()));  // and it ended in passive
}

// Waits at start-up that may never end: a board that does not answer, and
// standard output that nobody reads. A signal ends the host all the same.
struct StartWaitCase {
    const char *name;
    bool outputHeld;  // else: no board answers
    int sig;
};

class HostStartWait : public HostStop, public testing::WithParamInterface<StartWaitCase> {};

TEST_P(HostStartWait, EndsOnTheFirstSignal) {
    const StartWaitCase &c = GetParam();
    const std::string script = _dir + "/keys.txt";
    std::ofstream(script) << "- 100000\n";
    UdpPeer silentBoard;
    ASSERT_TRUE(silentBoard.bound());
    std::vector<std::string> args = linkArgs();
    if (!c.outputHeld) args[1] = std::to_string(silentBoard.port());
    args.insert(args.end(), {"--panel", "script", script});
    int held[2] = {-1, -1};
    if (c.outputHeld) {
        // A pipe filled to the brim: the host's first line cannot be written.
        ASSERT_EQ(pipe(held), 0);
        fcntl(held[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        while (write(held[1], block.data(), block.size()) > 0) {
        }
        fcntl(held[1], F_SETFL, 0);
    }
    HostProcess host(W6_ARM_HOST, args, _dir + "/out.txt", -1, held[1]);
    ASSERT_TRUE(host.started());
    if (c.outputHeld) {
        const std::string wchan = "/proc/" + std::to_string(host.pid()) + "/wchan";
        ASSERT_TRUE(waitFor(
            [&] {
                std::string where;
                std::ifstream(wchan) >> where;
                return where.find("pipe_write") != std::string::npos;  // blocked writing
            },
            milliseconds(10000)));
    } else {
        std::vector<uint8_t> request;
        ASSERT_TRUE(silentBoard.receive(request, 10000)) << host.output();
    }
    ASSERT_TRUE(host.catches(c.sig));
    host.signal(c.sig);
    int status = 0;
    const bool ended = host.wait(milliseconds(5000), status);
    if (c.outputHeld) {
        close(held[0]);
        close(held[1]);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (!c.outputHeld) {
        EXPECT_NE(host.output().find("arm_host: stopped before the link was up"), std::string::npos)
            << host.output();
    }
    EXPECT_EQ(_board->commands(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, HostStartWait,
                         testing::Values(StartWaitCase{"NoBoardSigint", false, SIGINT},
                                         StartWaitCase{"NoBoardSighup", false, SIGHUP},
                                         StartWaitCase{"OutputHeldSigterm", true, SIGTERM},
                                         StartWaitCase{"OutputHeldSigquit", true, SIGQUIT}),
                         [](const testing::TestParamInfo<StartWaitCase> &c) {
                             return std::string(c.param.name);
                         });

// The keyboard panel on a terminal of the test's own: whichever way the host
// ends, the terminal is left in line mode with echo.
struct KeyboardEndCase {
    const char *name;
    int sig;            // a stop signal once the arm is commanded; 0: the start fails
    const char *fault;  // a failed start: "device" (a bad serial device) or "ownPort" (taken)
    int exitCode;
};

class HostKeyboardEnd : public HostStop, public testing::WithParamInterface<KeyboardEndCase> {};

TEST_P(HostKeyboardEnd, LeavesTheTerminalInLineModeWithEcho) {
    const KeyboardEndCase &c = GetParam();
    PtyStdin pty;
    ASSERT_TRUE(pty.ok());
    UdpPeer takenPort;
    std::vector<std::string> args = {"--panel", "keyboard"};
    const std::string fault = c.fault;
    if (fault == "device") {
        args.insert(args.end(), {"--link", "serial", "--device", "/dev/null"});
    } else {
        std::vector<std::string> link = linkArgs();
        if (fault == "ownPort") link[3] = std::to_string(takenPort.port());
        args.insert(args.end(), link.begin(), link.end());
    }
    HostProcess host(W6_ARM_HOST, args, _dir + "/out.txt", pty.slaveFd());
    ASSERT_TRUE(host.started());
    if (c.sig != 0) {
        ASSERT_TRUE(_board->waitForCommands(50, milliseconds(10000))) << host.output();
        ASSERT_TRUE(pty.waitForCanonical(false, milliseconds(5000)));
        stopAndCheck(host, c.sig);
    } else {
        int status = 0;
        ASSERT_TRUE(host.wait(milliseconds(10000), status)) << host.output();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << host.output();
    }
    EXPECT_TRUE(pty.isCanonical());
    EXPECT_TRUE(pty.isEchoing());
}

INSTANTIATE_TEST_SUITE_P(Table, HostKeyboardEnd,
                         testing::Values(KeyboardEndCase{"Sigquit", SIGQUIT, "", 0},
                                         KeyboardEndCase{"Sighup", SIGHUP, "", 0},
                                         KeyboardEndCase{"Sigint", SIGINT, "", 0},
                                         KeyboardEndCase{"BadSerialDevice", 0, "device", 1},
                                         KeyboardEndCase{"OwnPortTaken", 0, "ownPort", 255}),
                         [](const testing::TestParamInfo<KeyboardEndCase> &c) {
                             return std::string(c.param.name);
                         });

TEST_F(HostStop, WritesTheRecordingOfAnInterruptedTeach) {
    const uint16_t receiverPort = freeUdpPort();
    w6standin::StandinUserProgram user(receiverPort);
    ASSERT_TRUE(user.ok());
    std::vector<std::string> args = linkArgs();
    args.insert(args.end(), {"--panel", "udp", "--receiver-port", std::to_string(receiverPort),
                             "--client-port", std::to_string(user.ownPort())});
    HostProcess host(W6_ARM_HOST, args, _dir + "/out.txt");
    ASSERT_TRUE(host.started());
    user.stream(w6standin::commandDatagram(0, 0));
    ASSERT_TRUE(waitFor([&] { return user.states() > 0; }, milliseconds(10000))) << host.output();
    user.send(w6standin::commandDatagram(2, 0));
    ASSERT_TRUE(waitFor([&] { return jointsHeld(_board->lastCommand()); }, milliseconds(10000)))
        << host.output();
    user.send(w6standin::labelDatagram(10, "onStop"));
    ASSERT_TRUE(waitFor([&] { return jointsLimp(_board->lastCommand()); }, milliseconds(10000)))
        << host.output();
    _board->waitForCommands(_board->commands() + 100, milliseconds(2000));
    const std::string recording = _dir + "/Traj_onStop.csv";
    EXPECT_FALSE(std::ifstream(recording).good()) << "written before the teach was left";

    stopAndCheck(host, SIGTERM);
    std::ifstream in(recording);
    ASSERT_TRUE(in.good()) << host.output();
    size_t lines = 0;
    std::string line, first;
    while (std::getline(in, line)) {
        if (lines == 0) first = line;
        ++lines;
    }
    EXPECT_GE(lines, 100u);
    EXPECT_EQ(first.rfind("0, ", 0), 0u) << first;
}

// Whether a thread of `pid` waits inside a write (to its terminal, here).
bool waitsInAWrite(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir) return false;
    bool writing = false;
    while (dirent *entry = readdir(dir)) {
        long call = -1;
        std::string where;
        std::ifstream(tasks + "/" + entry->d_name + "/wchan") >> where;
        std::ifstream(tasks + "/" + entry->d_name + "/syscall") >> call;
        writing = writing || (where == "wait_woken" && call == SYS_write);
    }
    closedir(dir);
    return writing;
}

// Output held with Ctrl-S on the host's own terminal: the control thread
// waits in its next line. A stop signal lets the output go on and stops.
TEST_F(HostStop, StopsWhileItsTerminalOutputIsHeld) {
    PtyStdin pty;
    ASSERT_TRUE(pty.ok());
    std::atomic<bool> draining{true};
    std::thread drain([&] {  // what a terminal shows, read and dropped
        char bytes[4096];
        pollfd in{pty.masterFd(), POLLIN, 0};
        while (draining) {
            if (poll(&in, 1, 20) == 1 && read(pty.masterFd(), bytes, sizeof bytes) <= 0) break;
        }
    });
    std::vector<std::string> args = linkArgs();
    args.insert(args.end(), {"--panel", "keyboard"});
    HostProcess host(W6_ARM_HOST, args, "", pty.slaveFd(), pty.slaveFd());
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(pty.waitForCanonical(false, milliseconds(10000)));
    ASSERT_TRUE(pty.type("2"));  // joint space
    ASSERT_TRUE(waitFor([&] { return jointsHeld(_board->lastCommand()); }, milliseconds(10000)));
    ASSERT_TRUE(pty.type("\x13"));  // Ctrl-S
    ASSERT_TRUE(pty.type("3"));     // Cartesian: the state change's line is held
    const bool held = waitFor([&] { return waitsInAWrite(host.pid()); }, milliseconds(10000));
    if (held) stopAndCheckExit(host, SIGTERM);
    draining = false;
    drain.join();
    ASSERT_TRUE(held);
}

}  // namespace

namespace {

// The demonstration has come to its Cartesian jog, in the middle of its run.
bool reachesCartesianJog(const HostProcess &host) {
    return waitFor(
        [&] {
            return host.output().find("Switched from joint space control to cartesian") !=
                   std::string::npos;
        },
        milliseconds(20000));
}

// The demonstration stops as cleanly: interrupted in the middle, it still
// ends in passive and writes its table and its CSV file.
TEST(HostDemoStop, EndsInPassiveOnSigint) {
    TempDir temp("w6_demo_stop");
    ASSERT_TRUE(temp.ok());
    const std::string dir = temp.path();
    HostProcess host(W6_ARM_HOST, {"--demo", "--data-dir", dir}, dir + "/out.txt");
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(reachesCartesianJog(host)) << host.output();
    host.signal(SIGINT);
    int status = 0;
    ASSERT_TRUE(host.wait(milliseconds(10000), status)) << host.output();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << host.output();
    const std::string out = host.output();
    EXPECT_NE(out.find("demo: stopped by a signal before its end"), std::string::npos) << out;
    // The table's last row is the passive state of the last exchange.
    const size_t cycles = out.find("\ncycles: ");
    ASSERT_NE(cycles, std::string::npos) << out;
    const size_t lastRow = out.rfind('\n', cycles - 1);
    EXPECT_EQ(out.compare(lastRow + 1, 8, "passive "), 0) << out.substr(lastRow + 1, 40);
    EXPECT_TRUE(std::ifstream(dir + "/demoJoints.csv").good());
}

}  // namespace

namespace {

// The files of the folder, none when it is empty.
std::vector<std::string> entriesOf(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Without --data-dir or --csv the demonstration's folder in the temporary
// folder is removed at its end; with --csv it stays.
TEST(HostDemoStop, RemovesItsTemporaryFolderUnlessAFileWasAsked) {
    struct Case {
        bool csvGiven;
        size_t foldersLeft;
    };
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        TempDir temp("w6_demo_tmpdir");
        ASSERT_TRUE(temp.ok());
        const std::string tmp = temp.path();
        const std::string out = tmp + ".out";
        std::vector<std::string> args{"--demo"};
        if (c.csvGiven) args.insert(args.end(), {"--csv", tmp + ".csv"});
        setenv("TMPDIR", tmp.c_str(), 1);
        HostProcess host(W6_ARM_HOST, args, out);
        unsetenv("TMPDIR");
        ASSERT_TRUE(host.started());
        // The start posture has been saved into the run's folder by then.
        ASSERT_TRUE(reachesCartesianJog(host)) << host.output();
        ASSERT_EQ(entriesOf(tmp).size(), 1u);
        host.signal(SIGINT);
        int status = 0;
        ASSERT_TRUE(host.wait(milliseconds(10000), status)) << host.output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host.output();
        EXPECT_EQ(entriesOf(tmp).size(), c.foldersLeft) << "--csv given: " << c.csvGiven;
        std::filesystem::remove(out);
        std::filesystem::remove(tmp + ".csv");
    }
}

}  // namespace
