/*
 * Checks explain_fit_json by substring. Each case gives points and a degree and lists fragments
 * the JSON must contain, which fixes field names, number formatting and the order inside each
 * fragment, but not the whole document.
 */
#include "analysis/fit_explanation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ExplainedPart {
    const char* name;
    std::vector<float> x;
    std::vector<float> f;
    int m;
    std::vector<std::string> parts;  // pieces the JSON must hold
};

TEST(FitExplanation, HoldsTheReportsFloatsAndTheInversionSteps)
{
    // Worked example: for x = 0, 1, 2 the sums are n = 3, Σx = 3 and Σx² = 5, giving A; Σf = 9 and
    // Σxf = 0 + 3 + 10 = 13 give B. C[0] shows as 1.00000048 because it is carried in float. The
    // rows also cover a failure named "distinct", limits of 100 points and degree 10, and no
    // points.
    const ExplainedPart cases[] = {
        {"worked example",
         {0, 1, 2},
         {1, 3, 5},
         1,
         {"\"powers\":[[1,1,1],[0,1,2]]", "\"A\":[[3,3],[3,5]]", "\"B\":[9,13]",
          "\"C\":[1.00000048,2]", "\"A_sums\":[[[1,2,3],[0,1,3]],[[0,1,3],[0,1,5]]]",
          "\"B_sums\":[[1,4,9],[0,3,13]]", "\"inverse\":[[0.833333373,-0.5],[-0.5,0.5]]",
          "\"steps\":[{\"backward\":false,\"pivot\":0,\"rotations\":0,"
          "\"matrix\":[[1,1,0.333333343,0],[0,2,-1,1]]}",
          "{\"backward\":true,\"pivot\":1,\"rotations\":0,"
          "\"matrix\":[[1,0,0.833333373,-0.5],[0,1,-0.5,0.5]]}]",
          "\"failure\":\"\""}},
        {"two abscissas at degree 2",
         {1, 1, 2},
         {1, 2, 3},
         2,
         {"\"C\":null", "\"inverse\":null", "\"steps\":[]", "\"failure\":\"distinct\""}},
        {"too many terms",
         std::vector<float>(3, 1.0f),
         std::vector<float>(3, 1.0f),
         11,
         {"{\"too_large\":true,\"n\":3,\"m\":11,\"most_points\":100,\"most_degree\":10}"}},
        {"too many points",
         std::vector<float>(101, 1.0f),
         std::vector<float>(101, 1.0f),
         1,
         {"\"too_large\":true,\"n\":101"}},
        {"no points", {}, {}, 1, {"\"empty\":true"}},
    };
    for (const ExplainedPart& c : cases) {
        const std::string json =
            explain_fit_json(static_cast<std::int32_t>(c.x.size()), c.x.data(), c.f.data(), c.m);
        for (const std::string& part : c.parts) {
            // The message carries the case, the missing piece and the whole JSON, so a failure
            // shows what was produced.
            EXPECT_NE(json.find(part), std::string::npos) << c.name << ": " << part << "\n" << json;
        }
    }
}

TEST(FitExplanation, NonFiniteFloatsAreStrings)
{
    const std::vector<float> x = {0, 1, 2};
    // B[0] = 1 + 3e38 + 3e38 exceeds the largest float (about 3.4e38), so it overflows to
    // infinity, which must appear as the string "Infinity" rather than as a bare number.
    const std::vector<float> f = {1, 3e38f, 3e38f};
    const std::string json = explain_fit_json(3, x.data(), f.data(), 1);
    EXPECT_NE(json.find("\"B\":[\"Infinity\""), std::string::npos) << json;
}

}  // namespace
