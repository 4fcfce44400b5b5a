#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_GIF_PICTURE_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_GIF_PICTURE_H_

// GIF pictures for the tests, the benches and the drive, written as an
// encoder writes them (no GIF writer comes with OpenSceneGraph): LZW codes
// that grow to 12 bits, the table cleared whenever it is full. Header
// only.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zephal {

// Packs codes of growing widths, least significant bit first.
class GifCodes {
 public:
  void Put(uint32_t code, int width) {
    bits_ |= static_cast<uint64_t>(code) << held_;
    held_ += width;
    while (held_ >= 8) {
      bytes_.push_back(static_cast<char>(bits_ & 0xFF));
      bits_ >>= 8;
      held_ -= 8;
    }
  }
  std::string Finish() {
    if (held_ > 0) bytes_.push_back(static_cast<char>(bits_ & 0xFF));
    return bytes_;
  }

 private:
  std::string bytes_;
  uint64_t bits_ = 0;
  int held_ = 0;
};

// The bytes of a GIF picture of `width` x `height` pixels, each the colour
// `colour_of(x, y)` (0 to 3) of a palette of four.
template <typename ColourOf>
std::string GifPicture(int width, int height, ColourOf colour_of) {
  constexpr int kLeastCodeBits = 2;
  constexpr uint32_t kClear = 1u << kLeastCodeBits;
  constexpr uint32_t kEnd = kClear + 1;
  const auto little16 = [](int value) {
    return std::string{static_cast<char>(value & 0xFF),
                       static_cast<char>(value >> 8 & 0xFF)};
  };
  std::string gif = "GIF89a" + little16(width) + little16(height);
  gif += static_cast<char>(0x81);  // A global palette of four colours.
  gif += std::string(2, '\0');
  gif += std::string("\x00\x00\x00\xFF\xFF\xFF\x80\x40\x20\x20\x80\xC0", 12);
  gif += ',' + little16(0) + little16(0) + little16(width) + little16(height);
  gif += '\0';
  gif += static_cast<char>(kLeastCodeBits);

  GifCodes codes;
  std::unordered_map<uint32_t, uint32_t> table;
  int code_bits = kLeastCodeBits + 1;
  uint32_t last = kEnd;
  codes.Put(kClear, code_bits);
  uint32_t prefix = static_cast<uint32_t>(colour_of(0, 0));
  for (int64_t at = 1; at < int64_t{width} * height; ++at) {
    const uint32_t colour = static_cast<uint32_t>(
        colour_of(static_cast<int>(at % width), static_cast<int>(at / width)));
    const uint32_t key = prefix << 8 | colour;
    const auto known = table.find(key);
    if (known != table.end()) {
      prefix = known->second;
      continue;
    }
    codes.Put(prefix, code_bits);
    table[key] = ++last;
    if (last >= (1u << code_bits)) ++code_bits;
    if (last == 4095) {
      codes.Put(kClear, code_bits);
      table.clear();
      code_bits = kLeastCodeBits + 1;
      last = kEnd;
    }
    prefix = colour;
  }
  codes.Put(prefix, code_bits);
  codes.Put(kClear, code_bits);
  codes.Put(kEnd, kLeastCodeBits + 1);
  const std::string data = codes.Finish();
  for (size_t at = 0; at < data.size(); at += 255) {
    const std::string block = data.substr(at, 255);
    gif += static_cast<char>(block.size());
    gif += block;
  }
  gif += '\0';
  gif += ';';
  return gif;
}

// A GIF picture of `width` x `height` pixels of one colour.
inline std::string FlatGifPicture(int width, int height) {
  return GifPicture(width, height, [](int, int) { return 1; });
}

// `gif` with its screen and its frame set to `width` x `height` (little end
// first), whatever its pixels hold.
inline std::string GifClaiming(std::string gif, int width, int height) {
  for (const size_t at : {size_t{6}, gif.find(',') + 5}) {
    gif[at] = static_cast<char>(width & 0xFF);
    gif[at + 1] = static_cast<char>(width >> 8);
    gif[at + 2] = static_cast<char>(height & 0xFF);
    gif[at + 3] = static_cast<char>(height >> 8);
  }
  return gif;
}

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_GIF_PICTURE_H_
