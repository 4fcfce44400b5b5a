/*
 * Fills the caller's reconstruction in order: first the camera, then the images that name camera 1
 * and are registered, then the points whose tracks name both images.
 */
#ifndef ZEPHAL_FUZZ_SEED_MODEL_H_
#define ZEPHAL_FUZZ_SEED_MODEL_H_

// The small model of the seed programs: one camera, two registered images
// and two coloured points that both see.

#include <Eigen/Core>
#include <vector>

#include "base/camera.h"
#include "base/camera_models.h"
#include "base/reconstruction.h"

namespace zephal {
namespace fuzz {

inline void BuildSeedModel(Reconstruction* reconstruction) {
  Camera camera;
  camera.SetCameraId(1);
  camera.ConfigureModel(SimpleRadialCameraModel::kModelId, 120, 100, 80);
  reconstruction->AddCamera(camera);
  for (image_t image_id = 1; image_id <= 2; ++image_id) {
    Image image;
    image.SetImageId(image_id);
    image.SetName("photo " + std::to_string(image_id) + ".jpg");
    image.SetCameraId(1);
    // Image 1 gets qvec (1, 0.1, 0, 0) and tvec (1, -0.5, 1e-5); image 2 gets (1, 0.2, 0, 0) and
    // (2, -0.5, 1e-5), so the two poses differ.
    image.SetQvec(Eigen::Vector4d(1, 0.1 * image_id, 0, 0));
    image.SetTvec(Eigen::Vector3d(image_id, -0.5, 1e-5));
    image.SetPoints2D(
        std::vector<Eigen::Vector2d>{{10, 20}, {30.5, 40.25}, {50, 60}});
    reconstruction->AddImage(image);
    reconstruction->RegisterImage(image_id);
  }
  // Point idx pairs the idx-th 2D point of both images, so only the first two of each image's
  // three 2D points are observed.
  for (point2D_t idx = 0; idx < 2; ++idx) {
    Track track;
    track.AddElement(1, idx);
    track.AddElement(2, idx);
    const point3D_t point3D_id =
        reconstruction->AddPoint3D(Eigen::Vector3d(1 + idx, 2, 3), track);
    reconstruction->Point3D(point3D_id)
        .SetColour(Eigen::Vector3ub(255, 128, 0));
  }
}

}  // namespace fuzz
}  // namespace zephal

#endif  // ZEPHAL_FUZZ_SEED_MODEL_H_
