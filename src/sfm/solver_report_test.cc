#include "sfm/solver_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace zephal {
namespace {

// r = x - offset for one parameter x.
struct OffsetResidual {
  explicit OffsetResidual(double offset) : offset(offset) {}
  template <typename T>
  bool operator()(const T* x, T* residual) const {
    residual[0] = x[0] - T(offset);
    return true;
  }
  double offset;
};

TEST(SolverReport, AlignedLabelsThenCeresFullReport) {
  double x = 0;
  ceres::Problem problem;
  for (const double offset : {3.0, -1.0}) {
    problem.AddResidualBlock(
        new ceres::AutoDiffCostFunction<OffsetResidual, 1, 1>(
            new OffsetResidual(offset)),
        nullptr, &x);
  }
  ceres::Solver::Options options;
  options.linear_solver_type = ceres::DENSE_QR;
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);

  std::ostringstream stream;
  WriteSolverReport(summary, &stream);
  const std::string report = stream.str();
  // The residuals start at -3 and 1 px: their root mean square is
  // sqrt((9 + 1) / 2) = 2.23607 px (Ceres's cost, half the sum of squares, is
  // 5). At the optimum x = 1 both are 2 px.
  const std::string expected_head =
      "    Residuals : 2\n"
      "   Parameters : 1\n";
  EXPECT_EQ(report.substr(0, expected_head.size()), expected_head);
  EXPECT_NE(report.find("\n Initial cost : 2.23607 [px]\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("\n   Final cost : 2 [px]\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("\n  Termination : Convergence\n\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find(summary.FullReport()), std::string::npos);
}

TEST(SolverReport, EmptyProblemReportsZeroCost) {
  ceres::Solver::Summary summary;
  summary.termination_type = ceres::USER_FAILURE;
  std::ostringstream stream;
  WriteSolverReport(summary, &stream);
  EXPECT_NE(stream.str().find(" Initial cost : 0 [px]\n"), std::string::npos)
      << stream.str();
  EXPECT_NE(stream.str().find("  Termination : User failure\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zephal
