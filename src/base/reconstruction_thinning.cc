// Point thinning per image: which 3D points to keep so that every registered
// image keeps about a fixed number of well-spread, well-observed points.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "at/lookup.h"
#include "base/projection.h"
#include "base/reconstruction.h"

namespace zephal {
namespace {

// Distinct registered images that observe a point (capped: beyond ten the
// point counts as equally well observed), and its mean reprojection error
// against the keypoints of those images. The keypoint positions come from the
// images' own 2D points: the run's keypoint lists hold only the images that
// gave features, so their positions are not image ids.
struct PointStatistics {
  int32_t num_images = 0;
  double mean_reproj_error = 0.0;
};

struct PointRecord {
  point3D_t point3D_id;
  PointStatistics statistics;
};

// Fewer images first: points seen by few images are the ones the thinning
// must keep for those images to stay connected.
bool PointStatisticsLess(const PointRecord& a, const PointRecord& b) {
  if (a.statistics.num_images != b.statistics.num_images) {
    return a.statistics.num_images < b.statistics.num_images;
  }
  return a.statistics.mean_reproj_error < b.statistics.mean_reproj_error;
}

constexpr int32_t kMaxCountedImages = 10;
constexpr double kInverseCellSize = 0.01;

typedef std::unordered_map<point3D_t, PointStatistics> PointStatisticsMap;

// The keypoint position of 2D point `point2D_idx` of an image.
const Eigen::Vector2d& KeypointPosition(const Image& image,
                                        const point2D_t point2D_idx) {
  return image.Point2D(point2D_idx).XY();
}

double ObservationKeypointError(const Image& image, const Camera& camera,
                                const Eigen::Vector2d& keypoint,
                                const Point3D& point3D) {
  const Eigen::Vector2d projection = ProjectToImage(
      point3D.XYZ(), ProjectionMatrixFromPose(image.Qvec(), image.Tvec()),
      camera);
  return (projection - keypoint).norm();
}

// The first element of the track observed by the given image.
const TrackElement* FirstElementOfImage(const Track& track,
                                        const image_t image_id) {
  for (const TrackElement& track_el : track.Elements()) {
    if (track_el.image_id == image_id) {
      return &track_el;
    }
  }
  return nullptr;
}

PointStatistics ComputePointStatistics(const Reconstruction& reconstruction,
                                       const Point3D& point3D) {
  // The first observation of each distinct image, in track order.
  std::vector<const TrackElement*> first_track_els;
  for (const TrackElement& track_el : point3D.Track().Elements()) {
    if (std::none_of(first_track_els.begin(), first_track_els.end(),
                     [&](const TrackElement* first) {
                       return first->image_id == track_el.image_id;
                     })) {
      first_track_els.push_back(&track_el);
    }
  }

  int32_t num_images = 0;
  double reproj_error_sum = 0.0;
  for (const TrackElement* track_el : first_track_els) {
    const Image& image = reconstruction.Image(track_el->image_id);
    if (!image.IsRegistered()) {
      continue;
    }
    reproj_error_sum += ObservationKeypointError(
        image, reconstruction.Camera(image.CameraId()),
        KeypointPosition(image, track_el->point2D_idx), point3D);
    num_images += 1;
  }

  PointStatistics statistics;
  statistics.num_images = std::min(num_images, kMaxCountedImages);
  statistics.mean_reproj_error = reproj_error_sum / num_images;
  return statistics;
}

PointStatisticsMap CollectPointStatistics(
    const Reconstruction& reconstruction,
    const std::unordered_set<image_t>& image_ids) {
  PointStatisticsMap statistics;
  for (const image_t image_id : image_ids) {
    for (const Point2D& point2D : reconstruction.Image(image_id).Points2D()) {
      if (point2D.HasPoint3D() && statistics.count(point2D.Point3DId()) == 0) {
        statistics.emplace(
            point2D.Point3DId(),
            ComputePointStatistics(
                reconstruction, reconstruction.Point3D(point2D.Point3DId())));
      }
    }
  }
  return statistics;
}

struct CellHash {
  size_t operator()(const std::pair<int32_t, int32_t>& cell) const {
    return std::hash<uint64_t>()(
        (static_cast<uint64_t>(static_cast<uint32_t>(cell.first)) << 32) |
        static_cast<uint32_t>(cell.second));
  }
};

void Select(Reconstruction* reconstruction, const point3D_t point3D_id,
            std::unordered_set<point3D_t>* selected) {
  selected->insert(point3D_id);
  reconstruction->Point3D(point3D_id).SetSelected(1);
}

// The best point of every occupied cell of the image's keypoints.
void SelectPointsByGrid(Reconstruction* reconstruction, const image_t image_id,
                        const PointStatisticsMap& statistics,
                        std::unordered_set<point3D_t>* selected) {
  std::unordered_map<std::pair<int32_t, int32_t>, std::vector<PointRecord>,
                     CellHash>
      cells;
  for (const Point2D& point2D : reconstruction->Image(image_id).Points2D()) {
    if (!point2D.HasPoint3D()) {
      continue;
    }
    const point3D_t point3D_id = point2D.Point3DId();
    const TrackElement* track_el = FirstElementOfImage(
        reconstruction->Point3D(point3D_id).Track(), image_id);
    const Eigen::Vector2d& keypoint = KeypointPosition(
        reconstruction->Image(image_id), track_el->point2D_idx);
    const std::pair<int32_t, int32_t> cell(
        static_cast<int32_t>(keypoint.x() * kInverseCellSize),
        static_cast<int32_t>(keypoint.y() * kInverseCellSize));
    cells[cell].push_back({point3D_id, LookupOrFatal(statistics, point3D_id)});
  }

  for (const auto& cell : cells) {
    // min_element keeps the earliest of equal records: the lowest 2D point.
    const PointRecord& best = *std::min_element(
        cell.second.begin(), cell.second.end(), PointStatisticsLess);
    Select(reconstruction, best.point3D_id, selected);
  }
}

// Tops the image up to its quota with unselected points, by ascending id.
void FillPointQuota(Reconstruction* reconstruction, const image_t image_id,
                    const int max_points_per_image,
                    const PointStatisticsMap& statistics,
                    std::unordered_set<point3D_t>* selected) {
  int num_selected = 0;
  std::vector<PointRecord> candidates;
  for (const Point2D& point2D : reconstruction->Image(image_id).Points2D()) {
    if (num_selected >= max_points_per_image) {
      return;
    }
    if (!point2D.HasPoint3D()) {
      continue;
    }
    const point3D_t point3D_id = point2D.Point3DId();
    if (selected->count(point3D_id) > 0) {
      num_selected += 1;
    } else {
      candidates.push_back({point3D_id, LookupOrFatal(statistics, point3D_id)});
    }
  }
  if (num_selected >= max_points_per_image || candidates.empty()) {
    return;
  }

  const size_t num_missing =
      std::min(candidates.size(),
               static_cast<size_t>(max_points_per_image - num_selected));
  std::partial_sort(candidates.begin(), candidates.begin() + num_missing,
                    candidates.end(),
                    [](const PointRecord& a, const PointRecord& b) {
                      if (a.point3D_id != b.point3D_id) {
                        return a.point3D_id < b.point3D_id;
                      }
                      return PointStatisticsLess(a, b);
                    });
  for (size_t i = 0; i < num_missing; ++i) {
    Select(reconstruction, candidates[i].point3D_id, selected);
  }
}

}  // namespace

bool Reconstruction::SelectPointsPerImage(
    const int max_points_per_image, std::unordered_set<point3D_t>* selected) {
  const std::unordered_set<image_t> image_ids(registered_image_ids_.begin(),
                                              registered_image_ids_.end());
  const PointStatisticsMap statistics =
      CollectPointStatistics(*this, image_ids);
  for (const image_t image_id : image_ids) {
    SelectPointsByGrid(this, image_id, statistics, selected);
  }
  for (const image_t image_id : image_ids) {
    FillPointQuota(this, image_id, max_points_per_image, statistics, selected);
  }
  return true;
}

}  // namespace zephal
