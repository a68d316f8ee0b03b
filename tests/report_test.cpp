// Whole-program reports: the worked examples, compared byte for byte.
#include <gtest/gtest.h>

#include "test_support.h"

namespace cyclomat_test {
namespace {

TEST(Report, BlinkerAsWorkedOut) {
  ProgramResult r = runProgram({examplePath("blinker.rle")});
  EXPECT_EQ(r.out,
            "Cyclomat results:\n"
            "        cells periods\n"
            "period  count  %total  %rotor\n"
            "------  -----  ------  ------\n"
            "   2       4   80.00% 100.00%\n"
            "   1       1   20.00%\n"
            "period=2\n"
            "pop: min=3, max=3, avg=3.00 \n"
            "active cells: rotor=4, stator=1, total=5\n"
            "volatility=80.00%, strict-volatility=80.00%\n"
            "heat: min=4, max=4, avg=4.00\n"
            "temperature=80.00%, rotor-temperature=100.00%\n"
            "bounding box: 3 x 3 = 9\n"
            "rule: B3/S2 - B345678/S02345678\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace cyclomat_test
