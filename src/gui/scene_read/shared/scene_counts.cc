#include "gui/scene_read/shared/scene_counts.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace zephal {
namespace {

// A keyword longer than any this counts is one it does not count.
constexpr int kLongestKeyword = 6;
// Index values past this are held as this: far past any model's arrays.
constexpr int64_t kLargestIndex = int64_t{1} << 50;
// A face of more corners than this is cut by a tessellator.
constexpr int kCornersCutDirectly = 4;

// What a corner's numbers ("v", "v/t", "v//n", "v/t/n") name, in order.
constexpr const char* kCornerParts[] = {"vertex", "texture coordinate",
                                        "normal"};

// Counts what the lines of an OBJ model hold, fed its bytes in order, without
// holding a line: a model's line may be as long as the model.
class ObjCounter {
 public:
  // Takes the next `size` bytes; false once the model is found at fault.
  bool Take(const char* bytes, size_t size) {
    for (size_t at = 0; at < size && counts_.fault.empty(); ++at) {
      TakeByte(bytes[at]);
    }
    return counts_.fault.empty();
  }

  ObjCounts Finish() {
    TakeByte('\n');
    for (int part = 0; part < 3 && counts_.fault.empty(); ++part) {
      if (largest_[part] > Held(part)) {
        Fault(part, largest_[part], Held(part));
      }
    }
    return counts_;
  }

 private:
  // The line's start, its keyword, a face's corners, a comment after them,
  // and the rest of a line not counted further.
  enum class Line { kStart, kKeyword, kCorners, kCornersNoted, kRest };

  void TakeByte(char c) {
    if (continued_) {
      // A backslash at a line's end joins the next line to it.
      continued_ = false;
      if (c == '\n') return;
      if (c == '\r') {
        continued_ = true;
        return;
      }
    }
    if (c == '\\') {
      continued_ = true;
      c = ' ';
    }
    if (c == '\n') {
      EndLine();
      return;
    }
    const bool space = c == ' ' || c == '\t' || c == '\r';
    switch (line_) {
      case Line::kStart:
        if (space) return;
        line_ = Line::kKeyword;
        keyword_.clear();
        [[fallthrough]];
      case Line::kKeyword:
        if (!space) {
          if (keyword_.size() <= kLongestKeyword) keyword_.push_back(c);
          return;
        }
        EndKeyword();
        return;
      case Line::kCorners:
        TakeCornerByte(c, space);
        return;
      case Line::kCornersNoted:
      case Line::kRest:
        return;
    }
  }

  void EndKeyword() {
    line_ = Line::kRest;
    if (keyword_ == "v") {
      ++counts_.vertices;
    } else if (keyword_ == "vt") {
      ++counts_.texture_coordinates;
    } else if (keyword_ == "vn") {
      ++counts_.normals;
    } else if (keyword_ == "o" || keyword_ == "g" || keyword_ == "s" ||
               keyword_ == "usemtl") {
      ++counts_.objects;
    } else if (keyword_ == "f" || keyword_ == "l" || keyword_ == "p") {
      line_ = Line::kCorners;
      corners_ = 0;
      in_corner_ = false;
    }
  }

  void TakeCornerByte(char c, bool space) {
    if (space) {
      EndCorner();
      return;
    }
    if (c == '#') {
      EndCorner();
      line_ = Line::kCornersNoted;
      return;
    }
    if (!in_corner_) {
      in_corner_ = true;
      part_ = 0;
      StartPart();
    }
    if (c == '/') {
      EndPart();
      if (part_ < 2) ++part_;
      StartPart();
    } else if (c == '-' && !digits_ && !negative_) {
      negative_ = true;
    } else if (c >= '0' && c <= '9') {
      digits_ = true;
      value_ = std::min(value_ * 10 + (c - '0'), kLargestIndex);
    }
  }

  void StartPart() {
    value_ = 0;
    digits_ = false;
    negative_ = false;
  }

  // Checks the number of the corner's part just read, when it has one.
  void EndPart() {
    if (!digits_) return;
    if (value_ == 0) {
      Fault(part_, 0, Held(part_));
    } else if (negative_) {
      // Counted back from the last one declared so far.
      if (value_ > Held(part_)) Fault(part_, -value_, Held(part_));
    } else {
      largest_[part_] = std::max(largest_[part_], value_);
    }
  }

  void EndCorner() {
    if (!in_corner_) return;
    EndPart();
    in_corner_ = false;
    ++corners_;
  }

  void EndLine() {
    if (line_ == Line::kKeyword) EndKeyword();
    if (line_ == Line::kCorners || line_ == Line::kCornersNoted) {
      EndCorner();
      ++counts_.faces;
      counts_.face_corners += corners_;
      if (corners_ > kCornersCutDirectly) ++counts_.polygons;
    }
    line_ = Line::kStart;
  }

  // The vertices, texture coordinates or normals (`part`, as in
  // kCornerParts) declared so far.
  int64_t Held(int part) const {
    const int64_t held[] = {counts_.vertices, counts_.texture_coordinates,
                            counts_.normals};
    return held[part];
  }

  void Fault(int part, int64_t index, int64_t held) {
    counts_.fault = "a face names " + std::string(kCornerParts[part]) + " " +
                    std::to_string(index) + " of the " + std::to_string(held) +
                    " it declares";
  }

  ObjCounts counts_;
  Line line_ = Line::kStart;
  std::string keyword_;
  bool continued_ = false;
  // The corner being read: which of its numbers, and that number so far.
  bool in_corner_ = false;
  int part_ = 0;
  int64_t value_ = 0;
  bool digits_ = false;
  bool negative_ = false;
  int64_t corners_ = 0;
  // The largest index counted from the start that faces name, of each part.
  int64_t largest_[3] = {0, 0, 0};
};

}  // namespace

ObjCounts CountObjModel(int descriptor) {
  ObjCounter counter;
  std::vector<char> chunk(1 << 16);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = pread(descriptor, chunk.data(), chunk.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!counter.Take(chunk.data(), static_cast<size_t>(got))) break;
    offset += got;
  }
  return counter.Finish();
}

}  // namespace zephal
