/*
 * Keeps the movable principal-point entries of camera parameter blocks on their bounds as active
 * constraints across repeated Ceres solves. AddCamera stores, per camera, a raw pointer to the
 * parameter block, the caller's constant indices and each bounded entry the solve may move.
 * Between solves, HoldEntriesOnBound marks entries that sit on a bound, ApplyManifolds turns the
 * held ones into constant coordinates, and ReleaseEntriesPulledInward frees a held entry whose
 * cost falls into the interval. During a solve the callback polls ReachedBound and stops the
 * solve, so the caller can hold the entry and solve again.
 */
#include "sfm/principal_point_bound_holds.h"

#include <algorithm>

namespace zephal {
namespace {

// The step of the central difference, in pixels: far below any move of the
// principal point that matters, far above the cost's rounding.
constexpr double kSlopeStep = 1e-3;

// Asks only for the total cost, with no residuals, gradient or Jacobian; false when Ceres cannot
// evaluate the problem at the current parameter values.
bool Evaluate(ceres::Problem* problem, double* cost) {
  return problem->Evaluate(ceres::Problem::EvaluateOptions(), cost, nullptr,
                           nullptr, nullptr);
}

}  // namespace

void PrincipalPointBoundHolds::AddCamera(
    const CameraParameterBoundsOptions& bounds, Camera* camera,
    const std::vector<int>& constant_params) {
  CameraEntries entries;
  // The pointer is also the Ceres block key, and it stays valid only while the camera's parameter
  // vector is not reallocated.
  entries.params = camera->Params().data();
  entries.num_params = static_cast<int>(camera->NumParams());
  entries.constant_params = constant_params;
  const std::vector<size_t>& indices = camera->PrincipalPointParamIndices();
  for (const CameraParameterInterval& interval :
       CameraParameterIntervals(bounds, *camera)) {
    const int idx = static_cast<int>(interval.idx);
    const bool principal_point = std::find(indices.begin(), indices.end(),
                                           interval.idx) != indices.end();
    const bool constant =
        std::find(constant_params.begin(), constant_params.end(), idx) !=
        constant_params.end();
    // An entry qualifies only if it is a principal-point index, is not already constant and has a
    // non-empty interval; an interval with lower equal to upper is skipped.
    if (principal_point && !constant && interval.lower < interval.upper) {
      Entry entry;
      entry.idx = idx;
      entry.lower = interval.lower;
      entry.upper = interval.upper;
      entries.entries.push_back(entry);
    }
  }
  // Cameras without a qualifying entry are not stored, so Empty tells whether any hold can apply
  // at all.
  if (!entries.entries.empty()) {
    cameras_.push_back(std::move(entries));
  }
}

void PrincipalPointBoundHolds::ApplyManifolds(ceres::Problem* problem) const {
  for (const CameraEntries& camera : cameras_) {
    // The stored list is never modified, so an entry released since the last call drops out of
    // this manifold again.
    std::vector<int> constant_params = camera.constant_params;
    for (const Entry& entry : camera.entries) {
      if (entry.held) constant_params.push_back(entry.idx);
    }
    std::sort(constant_params.begin(), constant_params.end());
    // Held indices never repeat the caller's, because AddCamera skipped constant ones, so the
    // count reaches num_params only when every coordinate is fixed; the block is then made
    // constant instead of getting a manifold.
    if (static_cast<int>(constant_params.size()) == camera.num_params) {
      problem->SetParameterBlockConstant(camera.params);
      continue;
    }
    // A block made constant on an earlier call, when every entry was held, must become variable
    // again once an entry is released.
    if (problem->IsParameterBlockConstant(camera.params)) {
      problem->SetParameterBlockVariable(camera.params);
    }
    // A null manifold clears an earlier one, so a camera with no caller constants and no held
    // entries goes back to a plain block.
    problem->SetManifold(
        camera.params,
        constant_params.empty()
            ? nullptr
            : new ceres::SubsetManifold(camera.num_params, constant_params));
  }
}

bool PrincipalPointBoundHolds::HoldEntriesOnBound() {
  bool changed = false;
  for (CameraEntries& camera : cameras_) {
    for (Entry& entry : camera.entries) {
      // Entries already held fail OnBoundToHold, so changed reports only new holds.
      if (OnBoundToHold(camera, entry)) {
        entry.held = true;
        changed = true;
      }
    }
  }
  return changed;
}

bool PrincipalPointBoundHolds::ReleaseEntriesPulledInward(
    ceres::Problem* problem) {
  bool changed = false;
  for (CameraEntries& camera : cameras_) {
    for (Entry& entry : camera.entries) {
      // A negative slope means the cost drops when moving into the interval. A failed evaluation
      // gives 0 and keeps the entry held.
      if (entry.held && InwardSlope(problem, camera, entry) < 0) {
        entry.held = false;
        (SideOf(camera, entry) == Side::kLower ? entry.released_lower
                                               : entry.released_upper) = true;
        // SideOf still sees the bound value because InwardSlope restored it, so the recorded side
        // is the bound the entry was held on.
        changed = true;
      }
    }
  }
  return changed;
}

bool PrincipalPointBoundHolds::ReachedBound() const {
  for (const CameraEntries& camera : cameras_) {
    for (const Entry& entry : camera.entries) {
      if (OnBoundToHold(camera, entry)) return true;
    }
  }
  return false;
}

PrincipalPointBoundHolds::Side PrincipalPointBoundHolds::SideOf(
    const CameraEntries& camera, const Entry& entry) {
  // Ceres cuts a step at the bound itself, so an entry stopped there holds
  // the bound's value exactly.
  const double value = camera.params[entry.idx];
  // The comparisons also catch a value that starts outside its interval, which counts as lying on
  // that bound.
  if (value <= entry.lower) return Side::kLower;
  if (value >= entry.upper) return Side::kUpper;
  return Side::kNone;
}

bool PrincipalPointBoundHolds::OnBoundToHold(const CameraEntries& camera,
                                             const Entry& entry) {
  const Side side = SideOf(camera, entry);
  return !entry.held && side != Side::kNone && !entry.Released(side);
}

double PrincipalPointBoundHolds::InwardSlope(ceres::Problem* problem,
                                             const CameraEntries& camera,
                                             const Entry& entry) {
  // The entry is moved in place through the stored pointer because Problem::Evaluate reads the
  // current parameter values. It is restored before returning, whatever the outcome.
  double& value = camera.params[entry.idx];
  const double on_bound = value;
  const double inward = SideOf(camera, entry) == Side::kLower ? 1.0 : -1.0;
  double cost_inside = 0;
  double cost_beyond = 0;
  // Example with a lower bound of 480: inward is +1, the cost is taken at 480.001 and at 479.999,
  // and the slope is their difference divided by 0.002.
  value = on_bound + inward * kSlopeStep;
  bool evaluated = Evaluate(problem, &cost_inside);
  value = on_bound - inward * kSlopeStep;
  // The second evaluation is skipped once the first fails.
  evaluated = evaluated && Evaluate(problem, &cost_beyond);
  value = on_bound;
  return evaluated ? (cost_inside - cost_beyond) / (2 * kSlopeStep) : 0.0;
}

ceres::CallbackReturnType PrincipalPointBoundCallback::operator()(
    const ceres::IterationSummary& /*summary*/) {
  if (holds_->ReachedBound()) {
    bound_reached_ = true;
    return ceres::SOLVER_TERMINATE_SUCCESSFULLY;
  }
  return ceres::SOLVER_CONTINUE;
}

}  // namespace zephal
