#include "estimators/absolute_pose.h"

#include <glog/logging.h>

#include <algorithm>
#include <future>

#include "estimators/epnp.h"
#include "estimators/p3p.h"
#include "estimators/pose.h"
#include "optim/loransac.h"
#include "util/threading.h"

namespace zephal {
namespace {

typedef LORANSAC<P3PEstimator, EPnPEstimator> AbsolutePoseRANSAC;

void ScaleFocalLength(const double factor, Camera* camera) {
  for (const size_t idx : camera->FocalParamIndices()) {
    camera->Params()[idx] *= factor;
  }
}

// One focal-length hypothesis: the camera's focal length times `factor`.
AbsolutePoseRANSAC::Report AbsolutePoseTask(
    const Camera& camera, const double focal_length_factor,
    const std::vector<Eigen::Vector2d>& points2D,
    const std::vector<Eigen::Vector3d>& points3D,
    RANSACOptions ransac_options) {
  Camera scaled_camera = camera;
  ScaleFocalLength(focal_length_factor, &scaled_camera);

  std::vector<Eigen::Vector2d> points2D_normalized(points2D.size());
  for (size_t i = 0; i < points2D.size(); ++i) {
    points2D_normalized[i] = scaled_camera.PixelToNormalized(points2D[i]);
  }

  // A longer focal length shrinks the threshold on the normalised plane.
  ransac_options.max_error =
      scaled_camera.PixelThresholdToNormalized(ransac_options.max_error);
  AbsolutePoseRANSAC ransac(ransac_options);
  return ransac.Estimate(points2D_normalized, points3D);
}

}  // namespace

void AbsolutePoseOptions::Check() const {
  CHECK_GT(num_focal_length_samples, 0);
  CHECK_GT(min_focal_length_ratio, 0);
  CHECK_GT(max_focal_length_ratio, 0);
  CHECK_LT(min_focal_length_ratio, max_focal_length_ratio);
  ransac_options.Check();
}

std::vector<double> FocalLengthFactors(const AbsolutePoseOptions& options) {
  if (!options.estimate_focal_length) {
    return {1.0};
  }
  // The parameter accumulates by repeated addition, so the count follows its
  // rounding: 30 samples give 31 factors, the last within rounding of the
  // maximum ratio.
  const double min_ratio = options.min_focal_length_ratio;
  const double max_ratio = options.max_focal_length_ratio;
  const double step = 1.0 / options.num_focal_length_samples;
  std::vector<double> factors;
  factors.reserve(options.num_focal_length_samples + 1);
  for (double t = 0.0; t <= 1.0; t += step) {
    factors.push_back((t * (max_ratio - min_ratio)) * t + min_ratio);
  }
  return factors;
}

bool EstimateAbsolutePose(const AbsolutePoseOptions& options,
                          const std::vector<Eigen::Vector2d>& points2D,
                          const std::vector<Eigen::Vector3d>& points3D,
                          Eigen::Vector4d* qvec, Eigen::Vector3d* tvec,
                          Camera* camera, size_t* num_inliers,
                          std::vector<char>* inlier_mask) {
  options.Check();

  const std::vector<double> factors = FocalLengthFactors(options);
  std::vector<std::future<AbsolutePoseRANSAC::Report>> futures;
  futures.reserve(factors.size());

  *num_inliers = 0;
  inlier_mask->clear();
  double winning_factor = 0;
  Eigen::Matrix3x4d winning_model;

  {
    // The pool is stopped and joined when it goes out of scope, also when a
    // task's exception leaves through a wait below; until then the tasks
    // read the caller's camera and points, which stay unchanged.
    ThreadPool thread_pool(
        std::min(static_cast<int>(factors.size()), options.num_threads));
    for (const double factor : factors) {
      futures.push_back(thread_pool.AddTask([&, factor] {
        return AbsolutePoseTask(*camera, factor, points2D, points3D,
                                options.ransac_options);
      }));
    }

    for (size_t i = 0; i < factors.size(); ++i) {
      const AbsolutePoseRANSAC::Report report = futures[i].get();
      // Strictly more inliers: a tie keeps the smaller factor.
      if (report.succeeded && report.support.inlier_count > *num_inliers) {
        *num_inliers = report.support.inlier_count;
        winning_model = report.model;
        *inlier_mask = report.inlier_mask;
        winning_factor = factors[i];
      }
    }
  }

  if (*num_inliers == 0) {
    return false;
  }

  // A NaN pose is a failure: the camera and the pose stay as they were.
  if (!winning_model.allFinite()) {
    return false;
  }
  const Eigen::Vector4d winning_qvec =
      QuaternionFromRotationMatrix(winning_model.leftCols<3>());
  if (!winning_qvec.allFinite()) {
    return false;
  }

  if (options.estimate_focal_length) {
    ScaleFocalLength(winning_factor, camera);
  }
  *qvec = winning_qvec;
  *tvec = winning_model.col(3);
  return true;
}

}  // namespace zephal
