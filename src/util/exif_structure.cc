/*
 * Checks the TIFF block inside an EXIF segment and strips JPEG EXIF segments that fail the check.
 * RemoveDamagedJpegExif walks the marker segments up to the first scan. It passes each APP1
 * payload that starts with "Exif" to CheckExifTiffStructure. That function reads the byte order
 * through TiffBlock. StructureCheck then follows the chain of directories and each sub-directory
 * pointer from a stack. It checks that every directory, every value longer than four bytes and the
 * thumbnail lie inside the block.
 */
#include "util/exif_structure.h"

#include <cstring>
#include <set>

namespace zephal {
namespace {

// Tags whose values point to further directories or to the thumbnail.
constexpr uint16_t kExifDirectoryTag = 0x8769;
constexpr uint16_t kGpsDirectoryTag = 0x8825;
constexpr uint16_t kInteropDirectoryTag = 0xA005;
constexpr uint16_t kThumbnailOffsetTag = 0x0201;
constexpr uint16_t kThumbnailLengthTag = 0x0202;

// A real camera writes a handful of directories; a long chain is a crafted
// block meant to make the parser spin.
constexpr size_t kMaxDirectories = 32;

// Each entry holds a tag (2 bytes), a type (2), a count (4) and a value or value offset (4).
constexpr size_t kEntrySize = 12;

// Bytes per value of a TIFF type; 0 for a type TIFF does not define.
uint64_t TypeWidth(const uint16_t type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 0;
  }
}

// A view of bytes it does not own that reads 16- and 32-bit numbers in the block's byte order.
// Until ReadByteOrder succeeds, U16 and U32 read little-endian.
class TiffBlock {
 public:
  TiffBlock(const uint8_t* data, const size_t size)
      : data_(data), size_(size) {}

  bool ReadByteOrder() {
    if (size_ < 8) {
      return false;
    }
    if (data_[0] == 'I' && data_[1] == 'I') {
      big_endian_ = false;
    } else if (data_[0] == 'M' && data_[1] == 'M') {
      big_endian_ = true;
    } else {
      return false;
    }
    // The 8-byte minimum checked above also covers the first directory offset at byte 4, which
    // CheckExifTiffStructure reads after this returns.
    return U16(2) == 42;
  }

  // Whether `length` bytes from `offset` lie inside the block.
  bool Contains(const uint64_t offset, const uint64_t length) const {
    // Written as a subtraction so that offset + length cannot overflow. For example, with size
    // 100, offset 96 and length 8, the test is 8 <= 4, which is false.
    return offset <= size_ && length <= size_ - offset;
  }

  // The caller checks that the bytes lie inside the block.
  uint16_t U16(const size_t offset) const {
    const uint8_t* p = data_ + offset;
    return big_endian_ ? static_cast<uint16_t>(p[0] << 8 | p[1])
                       : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(const size_t offset) const {
    const uint32_t high = U16(offset + (big_endian_ ? 0 : 2));
    const uint32_t low = U16(offset + (big_endian_ ? 2 : 0));
    // For big-endian bytes 00 00 00 08, high is U16(offset) = 0 and low is U16(offset + 2) = 8,
    // which gives 8. Little-endian order swaps which half is high.
    return high << 16 | low;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  bool big_endian_ = false;
};

class StructureCheck {
 public:
  StructureCheck(const TiffBlock& block, std::string* error)
      : block_(block), error_(error) {}

  // The walk is depth-first from a stack. The visited set makes a loop, or a directory reached by
  // two pointers, fail. It also caps the walk at kMaxDirectories, so a chain of 33 directories
  // fails.
  bool Run(const uint32_t first_directory) {
    pending_.push_back(first_directory);
    while (!pending_.empty()) {
      const uint32_t offset = pending_.back();
      pending_.pop_back();
      if (!visited_.insert(offset).second) {
        return Fail("a directory is reached twice");
      }
      if (visited_.size() > kMaxDirectories) {
        return Fail("too many directories");
      }
      if (!CheckDirectory(offset)) {
        return false;
      }
    }
    return true;
  }

 private:
  bool Fail(const std::string& reason) {
    if (error_ != nullptr) {
      *error_ = reason;
    }
    return false;
  }

  bool CheckDirectory(const uint32_t offset) {
    if (!block_.Contains(offset, 2)) {
      return Fail("a directory lies outside the block");
    }
    const uint16_t num_entries = block_.U16(offset);
    // Computed in 64 bits because offset plus 2 + 12 * 65535 can exceed 32 bits. The check below
    // then covers all entries plus the 4-byte next-directory offset.
    const uint64_t entries_end =
        static_cast<uint64_t>(offset) + 2 + kEntrySize * num_entries;
    // The entries and the offset of the next directory.
    if (!block_.Contains(offset, entries_end + 4 - offset)) {
      return Fail("a directory's entries run past the block");
    }
    bool has_thumbnail = false;
    uint32_t thumbnail_offset = 0;
    uint32_t thumbnail_length = 0;
    for (uint16_t i = 0; i < num_entries; ++i) {
      const size_t entry = offset + 2 + kEntrySize * i;
      const uint16_t tag = block_.U16(entry);
      const uint16_t type = block_.U16(entry + 2);
      const uint32_t count = block_.U32(entry + 4);
      const uint32_t value = block_.U32(entry + 8);
      const uint64_t width = TypeWidth(type);
      if (width == 0) {
        return Fail("an entry has the unknown type " + std::to_string(type));
      }
      // Width is at most 8 and count is below 2^32, so the 64-bit product cannot overflow. A value
      // of four bytes or fewer sits in the entry itself, so only longer values are checked as
      // offsets.
      const uint64_t length = width * count;
      if (length > 4 && !block_.Contains(value, length)) {
        return Fail("the value of tag " + std::to_string(tag) +
                    " lies outside the block");
      }
      if (tag == kExifDirectoryTag || tag == kGpsDirectoryTag ||
          tag == kInteropDirectoryTag) {
        if ((type != 4 && type != 13) || count != 1) {
          return Fail("the directory pointer " + std::to_string(tag) +
                      " is not one offset");
        }
        // The sub-directory is checked on a later turn of Run, which rejects it if it was already
        // visited.
        pending_.push_back(value);
      } else if (tag == kThumbnailOffsetTag || tag == kThumbnailLengthTag) {
        if ((type != 3 && type != 4) || count != 1) {
          return Fail("the thumbnail tag " + std::to_string(tag) +
                      " is not one number");
        }
        // A SHORT sits in the first two bytes of the value field, in the block's byte order.
        const uint32_t number = type == 3 ? block_.U16(entry + 8) : value;
        (tag == kThumbnailOffsetTag ? thumbnail_offset : thumbnail_length) =
            number;
        has_thumbnail = true;
      }
    }
    // A missing thumbnail tag counts as 0. So a lone length of 10 is checked as offset 0, length
    // 10.
    if (has_thumbnail && !block_.Contains(thumbnail_offset, thumbnail_length)) {
      return Fail("the thumbnail lies outside the block");
    }
    // These four bytes were covered by the check of entries_end + 4 above.
    const uint32_t next = block_.U32(entries_end);
    if (next != 0) {
      pending_.push_back(next);
    }
    return true;
  }

  const TiffBlock& block_;
  std::string* error_;
  std::set<uint32_t> visited_;
  std::vector<uint32_t> pending_;
};

constexpr uint8_t kMarkerStart = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kApp1 = 0xE1;
// "Exif" followed by two zero bytes. Only kExifHeaderSize bytes are compared, so the literal's
// terminating zero is not used.
constexpr char kExifHeader[] = "Exif\0\0";
constexpr size_t kExifHeaderSize = 6;

// Markers that stand alone, without a length.
bool IsStandaloneMarker(const uint8_t marker) {
  // 0x01 and the restart markers 0xD0 to 0xD7 carry no length field.
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

bool CheckExifTiffStructure(const uint8_t* tiff, const size_t size,
                            std::string* error) {
  TiffBlock block(tiff, size);
  if (!block.ReadByteOrder()) {
    if (error != nullptr) {
      *error = "no TIFF header";
    }
    return false;
  }
  return StructureCheck(block, error).Run(block.U32(4));
}

// Returns how many segments were removed, and the error describes only the first of them. A buffer
// that does not start with FF D8 is left as it is and gives 0.
int RemoveDamagedJpegExif(std::vector<uint8_t>* jpeg, std::string* error) {
  std::vector<uint8_t>& bytes = *jpeg;
  if (bytes.size() < 2 || bytes[0] != kMarkerStart ||
      bytes[1] != kStartOfImage) {
    return 0;
  }
  int num_removed = 0;
  size_t position = 2;
  while (position + 1 < bytes.size()) {
    if (bytes[position] != kMarkerStart) {
      break;  // Not a marker: the decoder will report the damage.
    }
    const uint8_t marker = bytes[position + 1];
    if (marker == kMarkerStart) {
      ++position;  // Fill byte.
      continue;
    }
    // After the start of scan comes entropy-coded data, not marker segments, so the walk stops
    // there.
    if (marker == kStartOfScan || marker == kEndOfImage) {
      break;
    }
    if (IsStandaloneMarker(marker)) {
      position += 2;
      continue;
    }
    if (position + 4 > bytes.size()) {
      break;
    }
    // The length counts its own two bytes but not the marker. A length of 16 gives end = position
    // + 18.
    const size_t length = bytes[position + 2] << 8 | bytes[position + 3];
    const size_t end = position + 2 + length;
    if (length < 2 || end > bytes.size()) {
      break;
    }
    const uint8_t* payload = bytes.data() + position + 4;
    const size_t payload_size = length - 2;
    // A payload that starts with "Exif" but has wrong fifth or sixth bytes, or is shorter than six
    // bytes, is also removed. Its reason stays empty, so the error reads "no EXIF header".
    if (marker == kApp1 && payload_size >= 4 &&
        std::memcmp(payload, kExifHeader, 4) == 0) {
      std::string reason;
      const bool sound =
          payload_size >= kExifHeaderSize &&
          std::memcmp(payload, kExifHeader, kExifHeaderSize) == 0 &&
          CheckExifTiffStructure(payload + kExifHeaderSize,
                                 payload_size - kExifHeaderSize, &reason);
      if (!sound) {
        if (num_removed == 0 && error != nullptr) {
          *error = reason.empty() ? "no EXIF header" : reason;
        }
        ++num_removed;
        // After the erase, the next segment starts at the same position, so the loop goes on
        // without advancing.
        bytes.erase(bytes.begin() + position, bytes.begin() + end);
        continue;
      }
    }
    position = end;
  }
  return num_removed;
}

}  // namespace zephal
