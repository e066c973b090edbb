// Numbered placeholders: %10 must not be eaten by %1, every occurrence is
// filled, and a placeholder without a value is left for the reader to see.
#include "storage/SubstituteParams.h"

#include <gtest/gtest.h>

TEST(SubstituteParams, FillsEveryOccurrenceAndLeavesUnmatchedPlaceholders)
{
    EXPECT_EQ(SubstituteParams("%1 minutes, %2 seconds", {"3", "20"}), "3 minutes, 20 seconds");
    EXPECT_EQ(SubstituteParams("%1 of %1, not %3", {"a", "b"}), "a of a, not %3");
    EXPECT_EQ(SubstituteParams("100% done, %1", {}), "100% done, %1");
    EXPECT_EQ(SubstituteParams("", {"x"}), "");
}

TEST(SubstituteParams, TwoDigitPlaceholdersGoFirst)
{
    std::vector<std::string> values;
    std::string message;
    for (int k = 1; k <= 12; ++k) {
        values.push_back("v" + std::to_string(k));
        message += "%" + std::to_string(k) + (k < 12 ? "," : "");
    }
    EXPECT_EQ(SubstituteParams(message, values), "v1,v2,v3,v4,v5,v6,v7,v8,v9,v10,v11,v12");
}

TEST(SubstituteParams, EachPassWorksOnThePreviousResult)
{
    // Going from the highest number down, a value that itself reads "%1"
    // is filled in by the later pass.
    EXPECT_EQ(SubstituteParams("%2", {"one", "%1"}), "one");
    EXPECT_EQ(SubstituteParams("%1", {"%2", "two"}), "%2");
}
