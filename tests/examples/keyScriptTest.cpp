/*
 * Feeds readKeyScript scripts from memory and checks the steps it fills in, or the error text when
 * it returns false. A step line holds a key and a count of readings, and a dash stands for no key.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keyScript.h"

TEST(KeyScript, ReadsStepsSkippingCommentsAndBlanks) {
    // The comments and the blank line add no step, so "q 400", spaces trimmed, lands at index 2.
    std::istringstream in("# jog joint 1\n- 50\n\n2 1\n  q 400  \n# back\n1 1\n");
    std::vector<KeyScriptStep> steps;
    std::string error;
    ASSERT_TRUE(readKeyScript(in, steps, error)) << error;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].key, "");
    EXPECT_EQ(steps[0].readings, 50u);
    EXPECT_EQ(steps[2].key, "q");
    EXPECT_EQ(steps[2].readings, 400u);
}

TEST(KeyScript, RefusesLinesThatAreNotSteps) {
    for (const char *bad : {"q\n", "q 0\n", "q -3\n", "q 12x\n", "q 1 2\n"}) {
        // The valid first line shows that the error counts lines.
        std::istringstream in(std::string("- 1\n") + bad);
        std::vector<KeyScriptStep> steps;
        std::string error;
        EXPECT_FALSE(readKeyScript(in, steps, error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

// A step queues its readings one by one: counts beyond the bound, in one step
// or summed over the script, are refused by line before anything is queued.
TEST(KeyScript, RefusesMoreReadingsThanTheBound) {
    const std::string most = std::to_string(kMaxKeyScriptReadings);
    // Either half fits alone but two exceed the bound, even or odd: for 10, 6 + 6 = 12.
    const std::string half = std::to_string(kMaxKeyScriptReadings / 2 + 1);
    struct Case {
        std::string text;
        const char *line;
    };
    for (const Case &c :
         {Case{"2 99999999999999999999\n", "line 1"}, Case{"2 20000000\n", "line 1"},
          Case{"- 1\nq " + std::to_string(kMaxKeyScriptReadings + 1) + "\n", "line 2"},
          Case{"q " + half + "\n# half\nw " + half + "\n", "line 3"}}) {
        std::istringstream in(c.text);
        std::vector<KeyScriptStep> steps;
        std::string error;
        EXPECT_FALSE(readKeyScript(in, steps, error)) << c.text;
        EXPECT_NE(error.find(std::string(c.line) + ": the script would hold more than " + most),
                  std::string::npos)
            << error;
    }
    // The bound is inclusive.
    std::istringstream in("q " + most + "\n");
    std::vector<KeyScriptStep> steps;
    std::string error;
    ASSERT_TRUE(readKeyScript(in, steps, error)) << error;
    EXPECT_EQ(steps[0].readings, kMaxKeyScriptReadings);
}
