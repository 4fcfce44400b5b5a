/*
 * Checks EngineOutputLineOf against a table of lines. The table holds one line of each kind the
 * engine prints, some with a trailing carriage return or leading blanks, and near misses that must
 * read as kOther. Each case also states what the model count out-parameter holds after the call.
 */
#include "engine/engine_output_lines.h"

#include <gtest/gtest.h>

namespace zephal {
namespace {

using Line = EngineOutputLine;

TEST(EngineOutputLineOf, KnowsTheLinesTheEnginePrints) {
  struct Case {
    const char* line;
    Line kind;
    int model_count;  // -1: left as it was
  };
  const Case kCases[] = {
      {"Error: another engine is running on the project folder \"/p/\"",
       Line::kError, -1},
      {"Input file: /p/工程1.xml", Line::kWorkStart, -1},
      {"Reconstructions count:3", Line::kModelCount, 3},
      {"Reconstructions count: 0\r", Line::kModelCount, 0},
      {"  Photographs used: 2 of the 3 listed; 1 gave no features (see the "
       "warnings above).",
       Line::kPhotographsUsed, -1},
      {"The run failed.\r", Line::kRunFailed, -1},
      {"User Interrupt", Line::kStop, -1},
      // Near misses.
      {"Reconstructions count:", Line::kOther, -1},
      {"Reconstructions count:2x", Line::kOther, -1},
      {"Reconstructions count:99999999999", Line::kOther, -1},
      {"Reconstructions End:2", Line::kOther, -1},
      {"The run failed. Again", Line::kOther, -1},
      {"WARNING: Skipping photograph [3/3] /p/x.jpg: Error: bad", Line::kOther,
       -1},
      {"", Line::kOther, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Starting at -1 shows whether the call wrote the count. Only the two kModelCount cases expect
    // a change, so a near miss such as "Reconstructions count:2x", or a number too big for int,
    // must leave it alone.
    int count = -1;
    EXPECT_EQ(EngineOutputLineOf(c.line, &count), c.kind);
    EXPECT_EQ(count, c.model_count);
  }
}

}  // namespace
}  // namespace zephal
