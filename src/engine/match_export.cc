/*
 * Writes the run's global pair table into the two match files of project_dir and project_number,
 * returning 0.
 */
#include "engine/match_export.h"

#include "base/pair_matrix.h"
#include "base/run_state.h"
#include "engine/match_files.h"
#include "sfm/run_parameters.h"

namespace zephal {

int ExportMatches() {
  WriteMatchFiles(project_dir, project_number, pair_matrix);
  return 0;
}

}  // namespace zephal
