#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keyScript.h"

TEST(KeyScript, ReadsStepsSkippingCommentsAndBlanks) {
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
        std::istringstream in(std::string("- 1\n") + bad);
        std::vector<KeyScriptStep> steps;
        std::string error;
        EXPECT_FALSE(readKeyScript(in, steps, error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}
