// The argument-count rule: which switches take the next argument as theirs.
#include <gtest/gtest.h>

#include "driver/driver.h"

namespace {

TEST(SwitchTakesArg, LettersWordsAndTheDependencyOptions) {
  struct count_case {
    const char *p; // the switch without its '-'
    int args;
  };
  const count_case cases[] = {
      {"o", 1},
      {"D", 1},
      {"x", 1},
      {"Tdata", 1},
      {"isystem", 1},
      {"specs", 1},
      {"ofile", 0},
      {"DNAME=1", 0},
      {"c", 0},
      {"Tdatax", 0},
      // The dependency file and its targets, separate as build systems write
      // them; joined, the text carries its own argument.
      {"MF", 1},
      {"MT", 1},
      {"MQ", 1},
      {"MFobj/x.d", 0},
      {"MTx.o", 0},
      {"MQx.o", 0},
      {"M", 0},
      {"MM", 0},
      {"MD", 0},
      {"MMD", 0},
      {"MG", 0},
      {"MP", 0},
      {"MFF", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_EQ(vek::switch_takes_arg(c.p), c.args);
  }
}

} // namespace
