// The demonstration as the README runs it: one run of `arm_host --demo`,
// whose output and CSV file the cases below read.
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tempDir.h"

namespace {

// One record for the single run. The CSV lies inside the folder of `temp`, so the record has to
// outlive the last case that reads it. `status` stays -1 until pclose has delivered the real one.
struct DemoRun {
    TempDir temp{"w6_demo_test"};
    std::string dir;
    std::string csv;
    std::string output;
    int status = -1;
};

// Held outside the fixture because googletest builds a new fixture object for each case, while the
// run must happen once. SetUpTestSuite fills it, the cases only read it, and TearDownTestSuite
// frees it.
DemoRun *gRun = nullptr;

class HostDemo : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gRun = new DemoRun;
        ASSERT_TRUE(gRun->temp.ok());
        gRun->dir = gRun->temp.path();
        gRun->csv = gRun->dir + "/joints.csv";
        // popen in "r" mode captures standard output alone, so `2>&1` brings the error stream into
        // the same text and a failed case prints both.
        const std::string command = std::string(W6_ARM_HOST) + " --demo --data-dir " + gRun->dir +
                                    " --csv " + gRun->csv + " 2>&1";
        FILE *pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        // The bytes are not null-terminated, so the append takes exactly the `n` that fread
        // returned. A return of 0 ends the loop.
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) gRun->output.append(buffer, n);
        // Called after the output is read to its end, so the child is never stuck on a full pipe
        // while pclose waits for it. The result is a wait status, not an exit code, which is why
        // it is taken apart with WIFEXITED and WEXITSTATUS.
        gRun->status = pclose(pipe);
    }
    static void TearDownTestSuite() {
        delete gRun;
        gRun = nullptr;
    }
    // Returns a reference because the cases hand this string to regex_search, and an smatch keeps
    // iterators into the string it searched.
    const std::string &out() const { return gRun->output; }

    // The table's lines: state name and cycles.
    static std::vector<std::pair<std::string, size_t>> tableRows(const std::string &out) {
        std::vector<std::pair<std::string, size_t>> rows;
        // The search text is the end of the header line with its newline, so the first getline
        // below drops the header's rest and the next one yields the first row.
        const size_t start = out.find("largest tracking error (rad)\n");
        if (start == std::string::npos) return rows;
        std::istringstream in(out.substr(start));
        std::string line;
        std::getline(in, line);
        // Six columns: the name, the cycles, three numbers that may be negative and one that may
        // not. The name is matched lazily and may hold spaces: "teach repeat  900  -0.1  0.2  0.3
        // 0.01" gives "teach repeat" and 900.
        const std::regex row(
            R"(^(.+?)\s+(\d+)\s+(-?[0-9.]+)\s+(-?[0-9.]+)\s+(-?[0-9.]+)\s+([0-9.]+)$)");
        while (std::getline(in, line)) {
            std::smatch m;
            // The first line that is not a row ends the table, so later output is not taken for
            // rows.
            if (!std::regex_match(line, m, row)) break;
            rows.emplace_back(m[1].str(), std::stoul(m[2].str()));
        }
        return rows;
    }
};

TEST_F(HostDemo, EndsWellWithinAMinute) {
    ASSERT_TRUE(WIFEXITED(gRun->status)) << out();
    EXPECT_EQ(WEXITSTATUS(gRun->status), 0) << out();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out(), m, std::regex(R"(demo took ([0-9.]+) s)"))) << out();
    EXPECT_LT(std::stod(m[1].str()), 45.0);
}

TEST_F(HostDemo, GoesThroughEveryKindOfStateInOrder) {
    // The whole list is compared, so a missing, extra or swapped change fails. Each entry starts
    // in the state where the one before it ended.
    const std::vector<std::string> expected = {
        "passive to joint space control",
        "joint space control to save state",
        "save state to joint space control",
        "joint space control to cartesian space control",
        "cartesian space control to move joint control",
        "move joint control to joint space control",
        "joint space control to move line control",
        "move line control to joint space control",
        "joint space control to move circle control",
        "move circle control to joint space control",
        "joint space control to save state",
        "save state to joint space control",
        "joint space control to To saved position",
        "To saved position to joint space control",
        "joint space control to teach",
        "teach to joint space control",
        "joint space control to teach repeat",
        "teach repeat to joint space control",
        "joint space control to back to start",
        "back to start to joint space control",
        "joint space control to passive",
    };
    std::vector<std::string> seen;
    const std::regex change(R"(Switched from ([^\n]+))");
    for (auto it = std::sregex_iterator(out().begin(), out().end(), change);
         it != std::sregex_iterator(); ++it) {
        seen.push_back((*it)[1].str());
    }
    EXPECT_EQ(seen, expected) << out();
    // The first passive is not reached by a change, so the list above cannot show it.
    EXPECT_NE(out().find("FSM start from passive"), std::string::npos);
}

TEST_F(HostDemo, TableHasOneRowPerVisit) {
    // The case above expects 21 changes; with the passive at the start that makes 22 visits. A
    // change to that list needs a change here too.
    const auto rows = tableRows(out());
    // The first passive, every state changed to, and nothing else.
    ASSERT_EQ(rows.size(), 22u) << out();
    EXPECT_EQ(rows.front().first, "passive");
    EXPECT_EQ(rows.back().first, "passive");
    for (const auto &[name, cycles] : rows) EXPECT_GT(cycles, 0u) << name;
}

TEST_F(HostDemo, ReplayEndsWhereTheTaughtMotionEnded) {
    std::smatch m;
    // The groups take only digits and dots, so a negative number or "nan" fails here, before the
    // limits are compared.
    ASSERT_TRUE(std::regex_search(
        out(), m, std::regex(R"(teach repeat: last command ([0-9.]+) m, arm settled ([0-9.]+) m)")))
        << out();
    EXPECT_LT(std::stod(m[1].str()), 0.001);  // the replay commands the taught end
    EXPECT_LT(std::stod(m[2].str()), 0.01);   // and the arm gets there
    // The taught motion moved the arm: the teach visit is long.
    for (const auto &[name, cycles] : tableRows(out())) {
        // An exact comparison, which keeps the "teach repeat" row out.
        if (name == "teach") {
            EXPECT_GT(cycles, 500u);
        }
    }
}

TEST_F(HostDemo, WritesOneCsvRowPerCycle) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out(), m, std::regex(R"(cycles: (\d+))"))) << out();
    const size_t cycles = std::stoul(m[1].str());
    // Three counts must agree: the printed total, the sum over the table's rows and the data lines
    // of the CSV file.
    size_t tableCycles = 0;
    for (const auto &row : tableRows(out())) tableCycles += row.second;
    EXPECT_EQ(tableCycles, cycles);
    EXPECT_NE(out().find("joint trajectories (one row per cycle): " + gRun->csv),
              std::string::npos);

    std::ifstream in(gRun->csv);
    ASSERT_TRUE(in.good());
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // other column names open.
    EXPECT_EQ(line.rfind("cycle,time,state,q1_cmd", 0), 0u) << line;
    size_t rows = 0;
    while (std::getline(in, line)) {
        // cycle, time, state, six commanded and six measured joints
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 14) << line;
        // The first column counts from 0 without gaps, so it equals the number of data lines read
        // before this one.
        EXPECT_EQ(std::stoul(line.substr(0, line.find(','))), rows) << line;
        ++rows;
    }
    EXPECT_EQ(rows, cycles);
}

}  // namespace
