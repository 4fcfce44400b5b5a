/*
 * Computes the epipolar lines of a point from the nine fundamental-matrix entries, picks two edge
 * crossings of such a line in a photograph, and maps keypoint pairs into the side-by-side widget.
 * Both kinds of drawn line pass through TruncatedInsideFarSquare, which clips a segment to the
 * square of half-side kFarCoordinate around the origin before truncating its ends to ints, so no
 * end overflows int.
 */
#include "gui/core/match_drawing.h"

#include <algorithm>
#include <cmath>

namespace zephal {
namespace {

// Below this a line coefficient counts as zero (double's machine epsilon,
// compared in single precision).
constexpr float kTinyCoefficient = 2.220446e-16f;
// Ends are pulled back along their line into this square before they are
// truncated to ints; far beyond any photograph or widget, so what is drawn
// does not change.
constexpr double kFarCoordinate = 1e6;

// Liang-Barsky: the part of the segment p0-p1 inside the far square.
std::optional<QLine> TruncatedInsideFarSquare(double x0, double y0, double x1,
                                              double y1) {
  // NaN or infinity would make every t below meaningless, so such a segment is dropped first.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) ||
      !std::isfinite(y1)) {
    return std::nullopt;
  }
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  double t_in = 0.0;
  double t_out = 1.0;
  // Pairs p, q for the left, right, top and bottom sides: the point at t lies inside a side while
  // t * p <= q.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 + kFarCoordinate, kFarCoordinate - x0,
                       y0 + kFarCoordinate, kFarCoordinate - y0};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0.0) {
      if (q[k] < 0.0) return std::nullopt;
      continue;
    }
    const double t = q[k] / p[k];
    // Negative p means the segment enters across that side; positive p means it leaves.
    if (p[k] < 0.0) {
      t_in = std::max(t_in, t);
    } else {
      t_out = std::min(t_out, t);
    }
  }
  if (t_in > t_out) return std::nullopt;
  const auto truncated = [](double v) { return static_cast<int>(v); };
  // An end that needs no clipping keeps its exact value.
  const double cx0 = t_in > 0.0 ? x0 + t_in * dx : x0;
  const double cy0 = t_in > 0.0 ? y0 + t_in * dy : y0;
  const double cx1 = t_out < 1.0 ? x0 + t_out * dx : x1;
  const double cy1 = t_out < 1.0 ? y0 + t_out * dy : y1;
  return QLine(truncated(cx0), truncated(cy0), truncated(cx1), truncated(cy1));
}

}  // namespace

EpipolarLine EpipolarLineInFirst(const FundamentalEntries& f, const float x2,
                                 const float y2) {
  return {f[0] * x2 + f[1] * y2 + f[2], f[3] * x2 + f[4] * y2 + f[5],
          f[6] * x2 + f[7] * y2 + f[8]};
}

EpipolarLine EpipolarLineInSecond(const FundamentalEntries& f, const float x1,
                                  const float y1) {
  return {f[0] * x1 + f[3] * y1 + f[6], f[1] * x1 + f[4] * y1 + f[7],
          f[2] * x1 + f[5] * y1 + f[8]};
}

std::optional<QLine> ClipEpipolarLine(const EpipolarLine& line, const int width,
                                      const int height) {
  const float a = line.a;
  const float b = line.b;
  const float c = line.c;
  if (!(std::fabs(a) > kTinyCoefficient && std::fabs(b) > kTinyCoefficient)) {
    return std::nullopt;
  }
  double start_x = 0.0;
  // This is the crossing of the left edge x = 0. For a = -1, b = 1, c = 50 in 200 by 150 it is
  // -50, above the photograph, so the right edge x = 199.5 is used instead, giving y = 149.5.
  double start_y = -c / b;
  if (start_y < 0.0) {
    start_x = width - 0.5;
    start_y = -(a * start_x + c) / b;
  }
  // This is the crossing of the top edge y = 0; in the same example it is 50, kept because it is
  // not negative.
  double end_x = -c / a;
  double end_y = 0.0;
  if (end_x < 0.0) {
    end_y = height - 0.5;
    end_x = -(b * end_y + c) / a;
  }
  return TruncatedInsideFarSquare(start_x, start_y, end_x, end_y);
}

MatchLayout MatchLayoutOf(const QSize widget, const QSize first,
                          const QSize second) {
  MatchLayout layout;
  layout.half_width = widget.width() / 2;
  const auto scale = [](int to, int from) {
    return from > 0 ? static_cast<double>(to) / from : 0.0;
  };
  layout.sx1 = scale(layout.half_width, first.width());
  layout.sy1 = scale(widget.height(), first.height());
  layout.sx2 = scale(layout.half_width, second.width());
  layout.sy2 = scale(widget.height(), second.height());
  return layout;
}

std::optional<QLine> MatchLineOf(const MatchLayout& layout, const float x1,
                                 const float y1, const float x2,
                                 const float y2) {
  // The right photograph starts at half_width. With half_width 400 and scales 0.1, 0.2, 0.5 and
  // 0.5, the points (1005, 1002)-(99, 3) map to (100.5, 200.4)-(449.5, 1.5), truncated to (100,
  // 200)-(449, 1).
  return TruncatedInsideFarSquare(x1 * layout.sx1, y1 * layout.sy1,
                                  x2 * layout.sx2 + layout.half_width,
                                  y2 * layout.sy2);
}

}  // namespace zephal
