#ifndef ZEPHAL_GUI_CORE_MATCH_DRAWING_H_
#define ZEPHAL_GUI_CORE_MATCH_DRAWING_H_

// The geometry of the match view: two photographs side by side, each
// stretched to half the widget's width and its full height, the lines of
// the matches between them, and the epipolar line of a match in each
// photograph. All in pixels; x counts columns from the left, y rows from
// the top.

#include <QLine>
#include <QSize>
#include <optional>

#include "gui/core/match_files.h"

namespace zephal {

// a x + b y + c = 0.
struct EpipolarLine {
  float a = 0;
  float b = 0;
  float c = 0;
};

// The line in the first photograph on which the match of the point (x2, y2)
// of the second lies: Fᵀ (x2, y2, 1).
EpipolarLine EpipolarLineInFirst(const FundamentalEntries& f, float x2,
                                 float y2);
// The line in the second photograph for the point (x1, y1) of the first:
// F (x1, y1, 1).
EpipolarLine EpipolarLineInSecond(const FundamentalEntries& f, float x1,
                                  float y1);

// The piece of the line to draw in a photograph of the given size: from its
// crossing of the left edge (x = 0), or of the right edge (x = w - 0.5)
// when the left crossing lies above the photograph, to its crossing of the
// top edge (y = 0), or of the bottom edge (y = h - 0.5) when the top
// crossing lies left of it. Nothing for a line that is (nearly) vertical or
// horizontal, or whose ends lie so far out that they do not fit pixel
// coordinates. Ends are truncated to whole pixels.
std::optional<QLine> ClipEpipolarLine(const EpipolarLine& line, int width,
                                      int height);

// How the two photographs fill a widget: the left one at (0, 0) scaled to
// (half, height), the right one at (half, 0) likewise, half = width / 2.
struct MatchLayout {
  int half_width = 0;
  double sx1 = 0;
  double sy1 = 0;
  double sx2 = 0;
  double sy2 = 0;
};
// An empty photograph gives the scales 0.
MatchLayout MatchLayoutOf(QSize widget, QSize first, QSize second);

// The widget line from keypoint (x1, y1) of the left photograph to (x2, y2)
// of the right one, ends truncated to whole pixels; nothing when an end is
// not a finite coordinate that fits a pixel.
std::optional<QLine> MatchLineOf(const MatchLayout& layout, float x1, float y1,
                                 float x2, float y2);

}  // namespace zephal

#endif  // ZEPHAL_GUI_CORE_MATCH_DRAWING_H_
