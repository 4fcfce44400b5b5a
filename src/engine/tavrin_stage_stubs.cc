// Stages not yet part of the engine: each says so and returns, so a run
// still goes through its whole sequence and ends with its final record (no
// model).

#include <iostream>

#include "engine/tavrin_stages.h"

namespace zephal {
namespace {

int NotBuilt(const char* stage) {
  std::cout << stage << ": not part of this build" << std::endl;
  return 0;
}

}  // namespace

int MatchFeatures(int /*use_kd_tree*/, int /*all_earlier_images*/) {
  return NotBuilt("Pair matching");
}

int ExportMatches() { return NotBuilt("Match export"); }

int LoadPreviousResults() { return NotBuilt("Loading the earlier run"); }

}  // namespace zephal
