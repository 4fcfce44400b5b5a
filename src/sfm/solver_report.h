#ifndef ZEPHAL_SFM_SOLVER_REPORT_H_
#define ZEPHAL_SFM_SOLVER_REPORT_H_

#include <ceres/ceres.h>

#include <ostream>

namespace zephal {

// Writes the outcome of a solve to standard output: residual and parameter
// counts, iterations, time, initial and final cost as root mean square
// reprojection error in pixels and the termination, each label right-aligned
// in 16 characters; then an empty line and Ceres's full report.
void PrintSolverReport(const ceres::Solver::Summary& summary);

// The same, to any stream.
void WriteSolverReport(const ceres::Solver::Summary& summary,
                       std::ostream* stream);

}  // namespace zephal

#endif  // ZEPHAL_SFM_SOLVER_REPORT_H_
