/*
 * Formats a Ceres solve summary as a short block of right-aligned labels followed by Ceres's full
 * report. WriteSolverReport turns both costs into root mean square errors and names the
 * termination type. PrintSolverReport only sends the same text to standard output.
 */
#include "sfm/solver_report.h"

#include <cmath>
#include <iomanip>
#include <iostream>

namespace zephal {
namespace {

const char* TerminationText(const ceres::TerminationType termination_type) {
  switch (termination_type) {
    case ceres::CONVERGENCE:
      return "Convergence";
    case ceres::NO_CONVERGENCE:
      return "No convergence";
    case ceres::FAILURE:
      return "Failure";
    case ceres::USER_SUCCESS:
      return "User success";
    case ceres::USER_FAILURE:
      return "User failure";
    // Any termination value not listed above prints as Unknown.
    default:
      return "Unknown";
  }
}

// The root mean square of the residuals, in pixels, from Ceres's cost, which
// is half their sum of squares; 0 for a problem without residuals rather than
// NaN.
double RootMeanSquareError(const double cost, const int num_residuals) {
  if (num_residuals <= 0) {
    return 0;
  }
  // Example: a cost of 5 over 2 residuals gives sqrt(2 * 5 / 2) = sqrt(5) = 2.23607.
  return std::sqrt(2 * cost / num_residuals);
}

}  // namespace

void WriteSolverReport(const ceres::Solver::Summary& summary,
                       std::ostream* stream) {
  std::ostream& out = *stream;
  // std::setw applies to one output only, so each label sets it again; "Residuals : " is 12
  // characters long and gets 4 leading spaces.
  const auto label = [&out](const char* text) -> std::ostream& {
    return out << std::setw(16) << std::right << text;
  };
  // precision returns the stream's previous setting, which is restored at the end so the caller's
  // stream is left as it was. 6 significant digits print sqrt(5) as 2.23607.
  const std::streamsize precision = out.precision(6);
  label("Residuals : ") << summary.num_residuals_reduced << "\n";
  label("Parameters : ") << summary.num_effective_parameters_reduced << "\n";
  label("Iterations : ") << summary.num_successful_steps +
                                summary.num_unsuccessful_steps
                         << "\n";
  label("Time : ") << summary.total_time_in_seconds << " [s]\n";
  label("Initial cost : ") << RootMeanSquareError(summary.initial_cost,
                                                  summary.num_residuals_reduced)
                           << " [px]\n";
  label("Final cost : ") << RootMeanSquareError(summary.final_cost,
                                                summary.num_residuals_reduced)
                         << " [px]\n";
  label("Termination : ") << TerminationText(summary.termination_type) << "\n";
  out << "\n" << summary.FullReport() << "\n";
  out.precision(precision);
}

void PrintSolverReport(const ceres::Solver::Summary& summary) {
  WriteSolverReport(summary, &std::cout);
}

}  // namespace zephal
