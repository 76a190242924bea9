/*
 * Checks parseHostOptions, which turns a list of arguments into a HostOptions or refuses it with
 * an error text. Two tables drive most of it: one of lists that must parse, with the link, panel
 * and one detail expected, and one of lists that must be refused, with a piece of the message
 * expected. Plain cases beside them cover ports, flags and a pair of ports whose validity depends
 * on the panel. The parser is called directly, with no host process started.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostOptions.h"

namespace {

struct GoodCase {
    std::vector<std::string> args;
    // Both are compared in each case, so a row that names neither option pins the defaults.
    HostLink link;
    HostPanel panel;
    std::string detail;  // the script file, else the board address or the device
};

class HostOptionsGood : public testing::TestWithParam<GoodCase> {};

TEST_P(HostOptionsGood, Parses) {
    const GoodCase &c = GetParam();
    HostOptions o;
    std::string error;
    ASSERT_TRUE(parseHostOptions(c.args, o, error)) << error;
    EXPECT_EQ(o.link, c.link);
    EXPECT_EQ(o.panel, c.panel);
    // The script panel is asked first because its row also has the default udp link, and there
    // `detail` is the file, not the address. With the ros link and another panel nothing more is
    // compared, so that row leaves `detail` empty.
    if (o.panel == HostPanel::Script) {
        EXPECT_EQ(o.scriptFile, c.detail);
    } else if (o.link == HostLink::Udp) {
        EXPECT_EQ(o.boardAddress, c.detail);
    } else if (o.link == HostLink::Serial) {
        EXPECT_EQ(o.device, c.detail);
    }
}

// The empty list pins the defaults: udp link, keyboard panel, board at 127.0.0.1. The row with
// only `--link serial` pins the default device.
INSTANTIATE_TEST_SUITE_P(
    Table, HostOptionsGood,
    testing::Values(
        GoodCase{{}, HostLink::Udp, HostPanel::Keyboard, "127.0.0.1"},
        GoodCase{{"--link", "udp", "--board", "192.168.1.10"},
                 HostLink::Udp,
                 HostPanel::Keyboard,
                 "192.168.1.10"},
        GoodCase{{"--link", "serial", "--device", "/dev/ttyS3", "--panel", "udp"},
                 HostLink::Serial,
                 HostPanel::Udp,
                 "/dev/ttyS3"},
        GoodCase{{"--link", "serial"}, HostLink::Serial, HostPanel::Keyboard, "/dev/ttyUSB0"},
        GoodCase{{"--link", "ros", "--panel", "keyboard"}, HostLink::Ros, HostPanel::Keyboard, ""},
        GoodCase{{"--panel", "script", "keys.txt"}, HostLink::Udp, HostPanel::Script, "keys.txt"}));

TEST(HostOptions, PortsAndFlags) {
    // The same object goes through every call below, so each parse must also clear what the one
    // before it left.
    HostOptions o;
    std::string error;
    ASSERT_TRUE(parseHostOptions({"--board-port", "9000", "--own-port", "9001", "--panel", "udp",
                                  "--receiver-port", "9002", "--client-port", "9003"},
                                 o, error))
        << error;
    EXPECT_EQ(o.boardPort, 9000u);
    EXPECT_EQ(o.ownPort, 9001u);
    EXPECT_EQ(o.receiverPort, 9002u);
    EXPECT_EQ(o.clientPort, 9003u);
    ASSERT_TRUE(parseHostOptions({"--demo"}, o, error));
    EXPECT_TRUE(o.demo);
    EXPECT_TRUE(o.csvFile.empty());
    // The flag tells a chosen link from the default one: it is false here, yet true below for
    // `--link udp`, which names the default itself.
    EXPECT_FALSE(o.linkGiven);
    ASSERT_TRUE(
        parseHostOptions({"--demo", "--csv", "/tmp/run.csv", "--data-dir", "/tmp/d"}, o, error))
        << error;
    EXPECT_EQ(o.csvFile, "/tmp/run.csv");
    EXPECT_EQ(o.dataDir, "/tmp/d");
    EXPECT_TRUE(o.dataDirGiven);
    ASSERT_TRUE(parseHostOptions({"--link", "udp"}, o, error));
    EXPECT_TRUE(o.linkGiven);
    // The parse before set "/tmp/d"; getting "." back shows that a value does not carry over to
    // the next call.
    EXPECT_EQ(o.dataDir, ".");
    ASSERT_TRUE(parseHostOptions({"--help"}, o, error));
    EXPECT_TRUE(o.help);
}

struct BadCase {
    std::vector<std::string> args;
    // Only a part, so the wording around it may change without touching the table.
    std::string message;  // part of the error
};

class HostOptionsBad : public testing::TestWithParam<BadCase> {};

TEST_P(HostOptionsBad, IsRefusedWithAReason) {
    HostOptions o;
    std::string error;
    // Not an ASSERT, so the message is checked even if the list was accepted. An empty error fails
    // the next line, as no expected piece is found in it.
    EXPECT_FALSE(parseHostOptions(GetParam().args, o, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// The port rows try both sides of the range 1 to 65535 and a number with a letter behind it. The
// address rows show that 999 is too large for a part and that a host name is not accepted. The
// last row gives only the client port 8081 and still expects a clash, so it relies on 8081 being
// the receiver's default.
INSTANTIATE_TEST_SUITE_P(
    Table, HostOptionsBad,
    testing::Values(BadCase{{"--bogus"}, "unknown option '--bogus'"},
                    BadCase{{"--link"}, "needs an argument"},
                    BadCase{{"--link", "can"}, "unknown link 'can'"},
                    BadCase{{"--panel", "script"}, "needs a script file"},
                    BadCase{{"--panel", "mouse"}, "unknown panel 'mouse'"},
                    BadCase{{"--board-port", "0"}, "is not a port"},
                    BadCase{{"--own-port", "70000"}, "is not a port"},
                    BadCase{{"--receiver-port", "12x"}, "is not a port"},
                    BadCase{{"--device", "/dev/ttyS0"}, "--device goes with --link serial"},
                    BadCase{{"--link", "ros", "--board", "10.0.0.2"}, "go with --link udp"},
                    BadCase{{"--demo", "--link", "serial"}, "--demo runs its own"},
                    BadCase{{"--csv", "run.csv"}, "--csv goes with --demo"},
                    BadCase{{"--demo", "--panel", "udp"}, "--demo brings its own user program"},
                    BadCase{{"--data-dir"}, "needs an argument"},
                    BadCase{{"--board", "999.1.1.1"}, "'999.1.1.1' is not an IPv4 address"},
                    BadCase{{"--board", "board.local"}, "is not an IPv4 address"},
                    BadCase{{"--panel", "udp", "--client-port", "9000", "--receiver-port", "9000"},
                            "--receiver-port and --client-port must differ (both 9000)"},
                    BadCase{{"--panel", "udp", "--client-port", "8081"}, "must differ"}));

// The same ports are fine where no udp panel uses them.
TEST(HostOptions, EqualPanelPortsWithoutTheUdpPanel) {
    // The table refuses this same pair of ports when `--panel udp` is added. Here the panel is the
    // default keyboard, so the pair must pass.
    HostOptions o;
    std::string error;
    EXPECT_TRUE(parseHostOptions({"--client-port", "9000", "--receiver-port", "9000"}, o, error))
        << error;
}

}  // namespace
