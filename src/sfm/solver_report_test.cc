#include "sfm/solver_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace zephal {
namespace {

// r = x - 3 for one parameter x.
struct OffsetResidual {
  template <typename T>
  bool operator()(const T* x, T* residual) const {
    residual[0] = x[0] - T(3);
    return true;
  }
};

TEST(SolverReport, AlignedLabelsThenCeresFullReport) {
  double x = 0;
  ceres::Problem problem;
  problem.AddResidualBlock(
      new ceres::AutoDiffCostFunction<OffsetResidual, 1, 1>(new OffsetResidual),
      nullptr, &x);
  ceres::Solver::Options options;
  options.linear_solver_type = ceres::DENSE_QR;
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);

  std::ostringstream stream;
  WriteSolverReport(summary, &stream);
  const std::string report = stream.str();
  // The initial cost is (0 - 3)² / 2 = 4.5 over one residual.
  const std::string expected_head =
      "    Residuals : 1\n"
      "   Parameters : 1\n";
  EXPECT_EQ(report.substr(0, expected_head.size()), expected_head);
  EXPECT_NE(report.find("\n Initial cost : 2.12132 [px]\n"), std::string::npos)
      << report;
  const size_t final_cost = report.find("\n   Final cost : ");
  ASSERT_NE(final_cost, std::string::npos) << report;
  EXPECT_LT(std::stod(report.substr(final_cost + 17)), 1e-6);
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
