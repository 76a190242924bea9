// The labelled table: its text format, the reading rules, line changes, the
// atomic save and the labels the format cannot hold.
#include "CSVTool.h"
#include "mathTypes.h"
#include "stdoutToStderr.h"
#include "tempDir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

// The process-ending errors print on standard output; death tests match
// standard error, so the dying child sends one into the other.
#define STDOUT_TO_STDERR() (std::cout.flush(), dup2(STDERR_FILENO, STDOUT_FILENO))

class CSVToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.ok());
        dir = temp.path();
        path = dir + "/table.csv";
    }

    // Reads the text as a table and writes it back: the canonical form of
    // what was read.
    std::string reread(const std::string &text) {
        writeText(path, text);
        CSVTool table(path, READ_WRITE);
        EXPECT_TRUE(table.saveFile());
        return readText(path);
    }

    TempDir temp{"w6_csv"};
    std::string dir;
    std::string path;
};

TEST_F(CSVToolTest, WritesLabelThenEveryValueFollowedByCommaAndBlank) {
    struct Case {
        std::string label;
        std::vector<double> values;
        std::string line;
    };
    const Case cases[] = {
        {"P", {0.5, -2}, "P, 0.500000, -2.000000, \n"},
        {"empty", {}, "empty, \n"},
        {"round", {0.1234567, -1.5707963}, "round, 0.123457, -1.570796, \n"},
        {"negzero", {-0.0000001}, "negzero, -0.000000, \n"},
        {"big", {1234567.25}, "big, 1234567.250000, \n"},
        {"nonfinite", {INFINITY, -INFINITY}, "nonfinite, inf, -inf, \n"},
        {"my pose", {1}, "my pose, 1.000000, \n"},
    };
    CSVTool table(path, CREATE);
    std::string expected;
    for (const Case &c : cases) {
        std::vector<double> values = c.values;
        table.modifyLine(c.label, values, true);
        expected += c.line;
    }
    ASSERT_TRUE(table.saveFile());
    EXPECT_EQ(readText(path), expected);
}

TEST_F(CSVToolTest, ReadingRules) {
    struct Case {
        const char *what;
        std::string text;
        std::string canonical;
    };
    const Case cases[] = {
        {"last line without line feed", "a, 1, \nb, 2", "a, 1.000000, \nb, 2.000000, \n"},
        {"final line feed adds no line", "a, 1, \n", "a, 1.000000, \n"},
        {"label alone, with and without comma", "a\nb, \nc,", "a, \nb, \nc, \n"},
        {"final comma opens no field", "a,1,2,\nb,1,2",
         "a, 1.000000, 2.000000, \nb, 1.000000, 2.000000, \n"},
        {"blanks removed everywhere", "my pose , 1 . 5 ,- 2", "mypose, 1.500000, -2.000000, \n"},
        {"tabs and carriage returns stay in labels", "a\tb,1\nc\r", "a\tb, 1.000000, \nc\r, \n"},
        {"empty line is the empty label", "a,1\n\nb,2\n", "a, 1.000000, \n, \nb, 2.000000, \n"},
        {"one-character first line", "x\nlonger, 3\nz, 4\n",
         "x, \nlonger, 3.000000, \nz, 4.000000, \n"},
        {"number read from the field's start", "a,1.5abc,2e-1,\t7",
         "a, 1.500000, 0.200000, 7.000000, \n"},
        {"carriage return after the final comma", "a, 1, \r\nb, 2, \r\n",
         "a, 1.000000, \nb, 2.000000, \n"},
        {"non-finite values", "a, inf, -inf, nan", "a, inf, -inf, nan, \n"},
        {"empty file", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(reread(c.text), c.canonical) << c.what;
    }
}

TEST_F(CSVToolTest, RoundTripKeepsOrderAndRoundsToSixDigits) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-4.0, 4.0);
    std::vector<std::vector<double>> rows;
    {
        CSVTool table(path, CREATE);
        for (int i = 0; i < 50; ++i) {
            std::vector<double> v(1 + i % 23);
            for (double &x : v) x = value(rng);
            rows.push_back(v);
            table.modifyLine(std::to_string(49 - i), v, true);
        }
        ASSERT_TRUE(table.saveFile());
    }
    const std::string first = readText(path);
    CSVTool table(path, READ_WRITE);
    for (int i = 0; i < 50; ++i) {
        Eigen::Matrix<double, 1, 1> x;
        ASSERT_TRUE(table.getLineDirect(std::to_string(49 - i), x));
        EXPECT_NEAR(x(0), rows[i][0], 5e-7);
        EXPECT_DOUBLE_EQ(x(0), std::round(rows[i][0] * 1e6) / 1e6);
    }
    // A second write of what was read is byte for byte the first one.
    ASSERT_TRUE(table.saveFile());
    EXPECT_EQ(readText(path), first);
}

// The standard fixed-point conversion with six digits is the reference for
// every value: random bit patterns (every magnitude, subnormals, NaNs of
// either sign), values near a rounding tie, and the extremes.
TEST_F(CSVToolTest, ValuesAreWrittenAsTheStandardFixedPointConversion) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> near(-10.0, 10.0);
    std::vector<double> values = {0.0,        -0.0,     5e-7,
                                  -5e-7,      2.5e-7,   0.1234565,
                                  -1.0000005, 1e300,    -1.7976931348623157e308,
                                  4.9e-324,   NAN,      -NAN,
                                  INFINITY,   -INFINITY};
    for (int k = 0; k < 3000; ++k) {
        const uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        values.push_back(std::round(near(rng) * 1e6) / 1e6 + 5e-7);
    }
    std::string expected = "v, ";
    char number[400];
    for (double v : values) {
        std::snprintf(number, sizeof number, "%.6f", v);
        expected += std::string(number) + ", ";
    }
    expected += "\n";
    CSVTool table(path, CREATE);
    table.modifyLine("v", values, true);
    ASSERT_TRUE(table.saveFile());
    EXPECT_EQ(readText(path), expected);
}

TEST_F(CSVToolTest, NegativeZeroReadsBackNegative) {
    {
        CSVTool table(path, CREATE);
        std::vector<double> v{-0.0000001};
        table.modifyLine("z", v, true);
        table.saveFile();
    }
    CSVTool table(path, READ_WRITE);
    Eigen::Matrix<double, 1, 1> x;
    ASSERT_TRUE(table.getLineDirect("z", x));
    EXPECT_EQ(x(0), 0.0);
    EXPECT_TRUE(std::signbit(x(0)));
}

TEST_F(CSVToolTest, ReplaceKeepsPlaceAppendGoesLast) {
    CSVTool table(path, CREATE);
    std::vector<double> one{1}, two{2}, three{3, 3};
    table.modifyLine("a", one, true);
    table.modifyLine("b", two, true);
    testing::internal::CaptureStdout();
    table.modifyLine("a", three, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[WARNING] CSVLine::changeValue, the size changed\n");
    testing::internal::CaptureStdout();
    table.modifyLine("b", one, true);  // same count: no warning
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    table.modifyLine("c", two, true);
    ASSERT_TRUE(table.saveFile());
    EXPECT_EQ(readText(path), "a, 3.000000, 3.000000, \nb, 1.000000, \nc, 2.000000, \n");
}

TEST_F(CSVToolTest, SavedPostureRowByRow) {
    CSVTool table(path, CREATE);
    Vec6 q;
    q << 0.1, 0.2, -0.3, 0.4, 0.5, -0.6;
    HomoMat T;
    T << 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1;
    table.modifyLineDirect("home", true, q, T);
    ASSERT_TRUE(table.saveFile());
    EXPECT_EQ(
        readText(path),
        "home, 0.100000, 0.200000, -0.300000, 0.400000, 0.500000, -0.600000, 1.000000, 2.000000, "
        "3.000000, 4.000000, 5.000000, 6.000000, 7.000000, 8.000000, 9.000000, 10.000000, "
        "11.000000, 12.000000, 0.000000, 0.000000, 0.000000, 1.000000, \n");

    CSVTool back(path, READ_WRITE);
    Vec6 q2 = Vec6::Zero();
    HomoMat T2 = HomoMat::Zero();
    ASSERT_TRUE(back.getLineDirect("home", q2, T2));
    EXPECT_EQ(q2, q);
    EXPECT_EQ(T2, T);
    // More values than the objects take: the rest is ignored.
    Vec6 onlyQ = Vec6::Zero();
    ASSERT_TRUE(back.getLineDirect("home", onlyQ));
    EXPECT_EQ(onlyQ, q);
}

TEST_F(CSVToolTest, GetLineDirectRefusesMissingAndShortLines) {
    writeText(path, "short, 1, 2, 3\n");
    CSVTool table(path, READ_WRITE);
    Vec6 a = Vec6::Constant(9), b = Vec6::Constant(9);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(table.getLineDirect("nothere", a));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] No such label: nothere\n");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(table.getLineDirect("short", a, b));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] CSVTool::getLineDirect, the label short holds 3 values but 12 are needed\n");
    EXPECT_EQ(a, Vec6::Constant(9));
    EXPECT_EQ(b, Vec6::Constant(9));
}

TEST_F(CSVToolTest, CreateEmptiesAnExistingFileAtOnce) {
    writeText(path, "old, 1\n");
    CSVTool table(path, CREATE);
    EXPECT_EQ(readText(path), "");
}

// readFile replaces the table with what the stream can give: the file again
// once a save has reopened it, nothing while the stream is left failed by the
// previous read, and nothing (with a message) when the file is not open.
TEST_F(CSVToolTest, ReadFileRereadsOnlyAReopenedFile) {
    Eigen::Matrix<double, 1, 1> x;
    writeText(path, "a, 1\n");
    CSVTool table(path, READ_WRITE);
    std::vector<double> v{2};
    table.modifyLine("b", v, true);
    ASSERT_TRUE(table.saveFile());
    writeText(path, "c, 3\n");  // changed behind the table's back
    testing::internal::CaptureStdout();
    table.readFile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(table.getLineDirect("c", x));
    EXPECT_EQ(x(0), 3.0);

    // The read left the stream failed: a second read finds nothing.
    table.readFile();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(table.getLineDirect("c", x));
    testing::internal::GetCapturedStdout();

    const std::string nowhere = dir + "/missing/table.csv";
    CSVTool unopened(nowhere, CREATE);
    testing::internal::CaptureStdout();
    unopened.readFile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] CSVTool::readFile, file: " + nowhere + " has not been opened!\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(unopened.getLineDirect("a", x));
    testing::internal::GetCapturedStdout();
}

TEST_F(CSVToolTest, ConfigurationErrorsEndTheProcess) {
    struct Case {
        const char *what;
        std::string text;  // empty: no file at all
        std::string message;
    };
    const Case cases[] = {
        {"missing file", "", "\\[ERROR\\] CSVTool open file: .*/table.csv failed!"},
        {"repeated label", "a, 1\nb, 2\na, 3\n",
         "\\[ERROR\\] CSVTool::readFile, the label a is repeated"},
        {"two empty lines", "\n\n", "\\[ERROR\\] CSVTool::readFile, the label  is repeated"},
        {"value that is no number", "a, 1, x\n",
         "\\[ERROR\\] CSVTool::readFile, the label a has a value"},
        {"empty value field", "a, 1, , 2\n",
         "\\[ERROR\\] CSVTool::readFile, the label a has a value"},
    };
    for (const Case &c : cases) {
        std::remove(path.c_str());
        if (!c.text.empty()) writeText(path, c.text);
        EXPECT_EXIT(
            {
                STDOUT_TO_STDERR();
                CSVTool table(path, READ_WRITE);
            },
            ::testing::ExitedWithCode(255), c.message)
            << c.what;
    }
}

TEST_F(CSVToolTest, ModifyingAMissingLabelWithoutAddNewEndsTheProcess) {
    CSVTool table(path, CREATE);
    std::vector<double> v{1};
    EXPECT_EXIT(
        {
            STDOUT_TO_STDERR();
            table.modifyLine("ghost", v, false);
        },
        ::testing::ExitedWithCode(255),
        "\\[ERROR\\] CSVTool::modifyLine, label ghostdoes not exist");
}

// Folder and file modes bind only an unprivileged user: a child of a test
// run as root takes the nobody account first.
void dropRoot() {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
}

// Every name in the folder, sorted.
std::vector<std::string> folderEntries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(CSVToolTest, FailedSaveReportsAndLeavesTheOldFileWhole) {
    {
        CSVTool table(path, CREATE);
        std::vector<double> v{1, 2};
        table.modifyLine("kept", v, true);
        ASSERT_TRUE(table.saveFile());
    }
    const std::string before = readText(path);
    const std::string error = "\\[ERROR\\] CSVTool::saveFile, cannot save " + path + ": ";

    // The write of the new table fails half way (the file size limit).
    EXPECT_EXIT(
        {
            stdoutToStderr();
            CSVTool table(path, READ_WRITE);
            std::vector<double> v(1000, 3.0);  // some 10 kB, above the limit
            table.modifyLine("new", v, true);
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small;
            small.rlim_cur = small.rlim_max = 4096;  // room for the error line
            setrlimit(RLIMIT_FSIZE, &small);
            exit(table.saveFile() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), error + "File too large");
    EXPECT_EQ(readText(path), before);
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"table.csv"})
        << "temporary file left behind";

    // Neither the folder nor the table takes the new table.
    EXPECT_EXIT(
        {
            stdoutToStderr();
            CSVTool table(path, READ_WRITE);
            std::vector<double> v{3};
            table.modifyLine("new", v, true);
            chmod(path.c_str(), 0444);
            chmod(dir.c_str(), 0555);
            dropRoot();
            exit(table.saveFile() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), error + "Permission denied");
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    EXPECT_EQ(readText(path), before);
}

TEST_F(CSVToolTest, ReadOnlyFolderWithAWritableTableSavesInPlace) {
    writeText(path, "a, 1.000000, \nlonger label, 1, 2, 3, 4, 5\n");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    EXPECT_EXIT(
        {
            stdoutToStderr();
            dropRoot();
            CSVTool table(path, READ_WRITE);
            std::vector<double> v{2};
            table.modifyLine("b", v, true);
            if (!table.saveFile()) exit(1);
            // Still usable afterwards, and a shorter table leaves no old tail.
            table.modifyLine("b", v, true);
            exit(table.saveFile() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    EXPECT_EQ(readText(path),
              "a, 1.000000, \nlongerlabel, 1.000000, 2.000000, 3.000000, 4.000000, 5.000000, \n"
              "b, 2.000000, \n");
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"table.csv"});
}

TEST_F(CSVToolTest, APlantedLinkBesideTheTableIsNotFollowed) {
    writeText(path, "a, 1.000000, \n");
    const std::string victim = dir + "/victim";
    writeText(victim, "not a table\n");
    // The name a save once used for its temporary file, and one of the new kind.
    const std::string planted[] = {path + ".tmp", path + ".tmp.00000000"};
    for (const std::string &link : planted) ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    {
        CSVTool table(path, READ_WRITE);
        std::vector<double> v{2};
        table.modifyLine("b", v, true);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(table.saveFile());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_EQ(readText(victim), "not a table\n");
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the table was replaced by a link";
    EXPECT_EQ(readText(path), "a, 1.000000, \nb, 2.000000, \n");
    for (const std::string &link : planted) {
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(folderEntries(dir).size(), 4u) << "temporary file left behind";
}

TEST_F(CSVToolTest, SaveKeepsTheModeOfTheTable) {
    writeText(path, "a, 1\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    {
        CSVTool table(path, READ_WRITE);
        std::vector<double> v{2};
        table.modifyLine("b", v, true);
        ASSERT_TRUE(table.saveFile());
        // Still usable after the save: a further line and save.
        table.modifyLine("c", v, true);
        ASSERT_TRUE(table.saveFile());
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readText(path), "a, 1.000000, \nb, 2.000000, \nc, 2.000000, \n");
}

// A link planted at the table's own name (in a folder others can write to,
// pointing at a file of someone else's) is replaced by the saved table; the
// file it points to is never written, nor its owner or mode copied.
TEST_F(CSVToolTest, ALinkAtTheTableIsReplacedNotFollowed) {
    const std::string victim = dir + "/victim";
    writeText(victim, "a, 1\n");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const std::string link = dir + "/Traj_demo.csv";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    const CSVOpenMode modes[] = {READ_WRITE, EMPTY};
    for (CSVOpenMode mode : modes) {
        SCOPED_TRACE(mode);
        unlink(link.c_str());
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        {
            CSVTool table(link, mode);
            std::vector<double> v{2};
            table.modifyLine("b", v, true);
            ASSERT_TRUE(table.saveFile());
            table.modifyLine("c", v, true);
            ASSERT_TRUE(table.saveFile());
        }
        EXPECT_EQ(readText(victim), "a, 1\n");
        struct stat st {};
        ASSERT_EQ(stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was followed";
        const std::string first = mode == READ_WRITE ? "a, 1.000000, \n" : "";
        EXPECT_EQ(readText(link), first + "b, 2.000000, \nc, 2.000000, \n");
    }
}

// A save in the background writes what saveFile writes, the table as it
// stood at the call; later saves land after earlier ones, and the table's
// end waits for the last one.
TEST_F(CSVToolTest, SavesInTheBackgroundWriteTheTableAsItStoodInOrder) {
    std::string expected;
    {
        CSVTool table(path, EMPTY);
        for (int k = 0; k < 200; ++k) {
            std::vector<double> v{0.5 * k, -1.0 / (k + 1), 1e6 + k};
            table.modifyLine("p" + std::to_string(k), v, true);
            table.saveFileInBackground();
        }
        std::vector<double> changed{7};
        table.modifyLine("p3", changed, true);  // changes only the next save
        table.waitForSaves();
        ASSERT_TRUE(table.saveFile());
        expected = readText(path);
        ASSERT_NE(expected.find("p3, 7.000000, \n"), std::string::npos);
        std::vector<double> last{1};
        table.modifyLine("last", last, true);
        table.saveFileInBackground();
        expected += "last, 1.000000, \n";
    }
    EXPECT_EQ(readText(path), expected);
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"table.csv"});

    // The same text as saveFile writes.
    CSVTool again(path, READ_WRITE);
    again.saveFileInBackground();
    again.waitForSaves();
    EXPECT_EQ(readText(path), expected);
}

TEST_F(CSVToolTest, LabelsTheFormatCannotHoldAreRefused) {
    struct Case {
        std::string label;
        std::string message;
    };
    const Case cases[] = {
        {"a,b",
         "[ERROR] CSVTool::modifyLine, label a,b holds a comma or a line break and is refused\n"},
        {"two\nlines",
         "[ERROR] CSVTool::modifyLine, label two\\nlines holds a comma or a line break and is "
         "refused\n"},
        {",",
         "[ERROR] CSVTool::modifyLine, label , holds a comma or a line break and is refused\n"},
    };
    CSVTool table(path, CREATE);
    std::vector<double> v{1};
    table.modifyLine("ok", v, true);
    ASSERT_TRUE(table.saveFile());
    const std::string before = readText(path);
    for (const Case &c : cases) {
        std::vector<double> w{5, 6};
        testing::internal::CaptureStdout();
        table.modifyLine(c.label, w, true);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        testing::internal::CaptureStdout();
        table.modifyLineDirect(c.label, false, Vec6::Zero().eval());  // refused, no exit
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    ASSERT_TRUE(table.saveFile());
    EXPECT_EQ(readText(path), before);
    // Blanks are still taken (and dropped on reading), as are carriage returns.
    std::vector<double> w{2};
    table.modifyLine("my pose", w, true);
    ASSERT_TRUE(table.saveFile());
    CSVTool back(path, READ_WRITE);
    Eigen::Matrix<double, 1, 1> x;
    EXPECT_TRUE(back.getLineDirect("mypose", x));
    EXPECT_EQ(x(0), 2.0);
}

TEST_F(CSVToolTest, ALabelThatReadsBackAsAnotherIsRefused) {
    writeText(path, "ab, 1\nmy pose, 2\n");  // read back as ab and mypose
    CSVTool table(path, READ_WRITE);
    struct Case {
        std::string label;
        std::string other;
    };
    const Case cases[] = {{"a b", "ab"}, {" ab ", "ab"}, {"m y p o s e", "mypose"}};
    for (const Case &c : cases) {
        std::vector<double> v{9};
        testing::internal::CaptureStdout();
        table.modifyLine(c.label, v, true);
        std::string blankFree = c.label;
        blankFree.erase(std::remove(blankFree.begin(), blankFree.end(), ' '), blankFree.end());
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[ERROR] CSVTool::modifyLine, label " + c.label + " reads back as " + blankFree +
                      ", the same as the label " + c.other + ", and is refused\n");
    }
    // A label added with blanks clashes with later ones just the same.
    std::vector<double> v{3};
    table.modifyLine("new one", v, true);
    testing::internal::CaptureStdout();
    table.modifyLine("newone", v, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] CSVTool::modifyLine, label newone reads back as newone, the same as the "
              "label new one, "
              "and is refused\n");
    // Its own label still changes its values.
    std::vector<double> w{4};
    table.modifyLine("new one", w, true);

    ASSERT_TRUE(table.saveFile());
    EXPECT_EQ(readText(path), "ab, 1.000000, \nmypose, 2.000000, \nnew one, 4.000000, \n");
    CSVTool back(path, READ_WRITE);  // would end the process on a repeated label
    Eigen::Matrix<double, 1, 1> x;
    EXPECT_TRUE(back.getLineDirect("newone", x));
    EXPECT_EQ(x(0), 4.0);
}

}  // namespace
