// The table's modes for recordings: an empty table that leaves its file alone
// until it is saved, a read that reports a bad file instead of ending the
// process, positional access, and the answer of a refused line change.
#include "CSVTool.h"
#include "tempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Opened in binary so that line ends compare byte for byte. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string readText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class CSVToolModesTest : public testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test writes without its
    // folder.
    void SetUp() override { ASSERT_TRUE(_dir.ok()); }
    std::string path(const std::string &name) const { return _dir.file(name); }
    TempDir _dir{"w6_csvmodes"};
};

TEST_F(CSVToolModesTest, EmptyTableLeavesTheOldFileUntilSaved) {
    const std::string file = path("Traj_a.csv");
    writeText(file, "0, 1.000000, \n");
    {
        CSVTool table(file, EMPTY);
        EXPECT_EQ(readText(file), "0, 1.000000, \n");
        std::vector<double> v{2.0, 3.0};
        EXPECT_TRUE(table.modifyLine("0", v, true));
        EXPECT_TRUE(table.modifyLine("1", v, true));
        // Both changes live only in memory so far, so the file still holds its old single line.
        EXPECT_EQ(readText(file), "0, 1.000000, \n");
        EXPECT_TRUE(table.saveFile());
        EXPECT_EQ(readText(file), "0, 2.000000, 3.000000, \n1, 2.000000, 3.000000, \n");
    }
    // Destroyed without a save: a table on a missing file creates nothing.
    { CSVTool table(path("none.csv"), EMPTY); }
    // Asks for the file's existence directly, since readText would return an empty string for a
    // missing file as well as for an empty one.
    EXPECT_NE(access(path("none.csv").c_str(), F_OK), 0);
}

TEST_F(CSVToolModesTest, ReportingReadSurvivesABadFile) {
    struct Case {
        const char *name;
        const char *text;  // null: no file
        const char *message;
    };
    const Case cases[] = {
        {"missing", nullptr, "[ERROR] CSVTool open file: "},
        {"repeated", "0, 1, \n1, 2, \n0, 3, \n",
         "[ERROR] CSVTool::readFile, the label 0 is repeated"},
        {"not a number", "0, 1, \n1, x, \n",
         "[ERROR] CSVTool::readFile, the label 1 has a value that is not a number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(std::string(c.name) + ".csv");
        if (c.text) writeText(file, c.text);
        CaptureStdout();
        // The constructor does the reading, so the capture has to start before it to catch the
        // message.
        CSVTool table(file, READ_REPORT);
        const std::string out = GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_TRUE(table.failed());
        // Nothing of a bad file is kept, not even the lines before the fault: in the repeated case
        // "0, 1" is well formed and comes first, yet place 0 is empty.
        EXPECT_EQ(table.lineAt(0), nullptr);
        // The missing case has a null text, which must not be compared with a string.
        if (c.text) {
            EXPECT_EQ(readText(file), c.text);  // left as it was
        }
    }
}

TEST_F(CSVToolModesTest, ReportingReadOfAGoodFileIsTheUsualRead) {
    const std::string file = path("good.csv");
    // The labels stand in reverse alphabetical order, so the places checked below follow the file
    // and not a sorting.
    writeText(file, "b, 1, 2, \na, 3, \n");
    CSVTool table(file, READ_REPORT);
    EXPECT_FALSE(table.failed());
    // Fatal checks, because the lines below dereference these pointers.
    ASSERT_NE(table.lineAt(0), nullptr);
    ASSERT_NE(table.lineAt(1), nullptr);
    EXPECT_EQ(table.lineAt(0)->label, "b");
    EXPECT_EQ(table.lineAt(0)->values, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(table.lineAt(1)->label, "a");
    EXPECT_EQ(table.lineAt(2), nullptr);
}

TEST_F(CSVToolModesTest, ReadWriteStillEndsTheProcessOnARepeatedLabel) {
    const std::string file = path("repeated.csv");
    writeText(file, "0, 1, \n0, 2, \n");
    // The block runs in a child process. Its standard output is flushed and then sent to standard
    // error, the only stream the death test matches.
    EXPECT_EXIT(
        {
            std::cout.flush();
            dup2(STDERR_FILENO, STDOUT_FILENO);
            CSVTool table(file, READ_WRITE);
        },
        testing::ExitedWithCode(255), "the label 0 is repeated");
}

TEST_F(CSVToolModesTest, ModifyLineAnswersWhetherTheLineWasStored) {
    CSVTool table(path("t.csv"), CREATE);
    std::vector<double> v{1.0};
    CaptureStdout();
    EXPECT_TRUE(table.modifyLine("a", v, true));   // appended
    EXPECT_TRUE(table.modifyLine("a", v, false));  // replaced
    EXPECT_FALSE(table.modifyLine("a,b", v, true));
    EXPECT_FALSE(table.modifyLine("a\nb", v, true));
    GetCapturedStdout();
    // Four calls leave one line: "a" was appended and then replaced at place 0, and the two
    // refused labels took no place.
    EXPECT_EQ(table.lineAt(1), nullptr);
}

}  // namespace
