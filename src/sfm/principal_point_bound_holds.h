#ifndef ZEPHAL_SFM_PRINCIPAL_POINT_BOUND_HOLDS_H_
#define ZEPHAL_SFM_PRINCIPAL_POINT_BOUND_HOLDS_H_

// Ceres keeps a bounded entry inside its interval by cutting each step at
// the bound, while the rest of the step still moves the poses, points and
// focal length as if the entry had gone beyond it. A principal point that
// the photographs pull beyond its bound therefore makes every step a poor
// one: the trust region shrinks, and the solve creeps on for many times
// the iterations of a held entry, often to its limit, and may stop on the
// function tolerance short of its optimum (bench/principal-point.sh
// measures it on real photographs; bench/README.md). These holds treat the
// bound as an active constraint instead: an entry that reaches its bound,
// or starts on it, is held there, so the solve is the one of a held entry,
// and released once the others have settled and the cost falls inward.

#include <ceres/ceres.h>

#include <vector>

#include "base/camera.h"
#include "sfm/camera_parameter_bounds.h"

namespace zephal {

class PrincipalPointBoundHolds {
 public:
  // Adds the camera's principal-point entries that the solve may move
  // (those not in `constant_params`) and that have a bound. The camera's
  // parameter block must stay where it is while the holds live.
  void AddCamera(const CameraParameterBoundsOptions& bounds, Camera* camera,
                 const std::vector<int>& constant_params);

  bool Empty() const { return cameras_.empty(); }

  // Gives each camera's block the manifold of its constant entries, the held
  // ones included (the whole block constant when every entry is).
  void ApplyManifolds(ceres::Problem* problem) const;

  // Holds each entry that sits on a bound it was not released from.
  // Whether any entry changed.
  bool HoldEntriesOnBound();

  // Releases each held entry whose cost falls inward from its bound, which
  // then never holds it again in this solve (so a solve cannot go round
  // between holding and releasing it). The sign tells only once the other
  // parameters have settled with the entry held, so this follows a solve.
  // Whether any entry changed.
  bool ReleaseEntriesPulledInward(ceres::Problem* problem);

  // Whether a free entry sits on a bound it was not released from: one that
  // got there during a solve. Its value must be current (Ceres's
  // update_state_every_iteration).
  bool ReachedBound() const;

 private:
  enum class Side { kNone, kLower, kUpper };
  struct Entry {
    int idx = 0;
    double lower = 0;
    double upper = 0;
    bool held = false;
    bool released_lower = false;
    bool released_upper = false;

    bool Released(const Side side) const {
      return side == Side::kLower ? released_lower : released_upper;
    }
  };
  struct CameraEntries {
    double* params = nullptr;
    int num_params = 0;
    std::vector<int> constant_params;
    std::vector<Entry> entries;
  };

  // The bound the entry sits on, if any.
  static Side SideOf(const CameraEntries& camera, const Entry& entry);
  // Whether the entry is free and sits on a bound it was not released from.
  static bool OnBoundToHold(const CameraEntries& camera, const Entry& entry);
  // The cost's change per unit step into the interval from the entry's
  // bound, by a central difference; 0 when Ceres cannot evaluate it.
  static double InwardSlope(ceres::Problem* problem,
                            const CameraEntries& camera, const Entry& entry);

  std::vector<CameraEntries> cameras_;
};

// Ends a solve once a free entry reaches a bound it was not released from,
// so that the solve can start again with the entry held.
class PrincipalPointBoundCallback : public ceres::IterationCallback {
 public:
  explicit PrincipalPointBoundCallback(const PrincipalPointBoundHolds* holds)
      : holds_(holds) {}

  ceres::CallbackReturnType operator()(
      const ceres::IterationSummary& summary) override;

  bool BoundReached() const { return bound_reached_; }
  void Reset() { bound_reached_ = false; }

 private:
  const PrincipalPointBoundHolds* holds_;
  bool bound_reached_ = false;
};

}  // namespace zephal

#endif  // ZEPHAL_SFM_PRINCIPAL_POINT_BOUND_HOLDS_H_
