#include "gui/scene_read/reader/inside_inflation.h"

#include <zlib.h>

#include <istream>
#include <osgDB/ObjectWrapper>
#include <osgDB/Registry>
#include <string>
#include <vector>

#include "gui/scene_read/reader/inside_count_state.h"
#include "gui/scene_read/reader/scene_stream_shape.h"
#include "gui/scene_read/shared/read_budget.h"

namespace zephal {
namespace inside {
namespace {

// What the compressor inflates between two words to the count.
constexpr size_t kInflateChunk = 1 << 16;
constexpr int64_t kInflateStep = 8 << 20;

// zlib's window bits, and the flag that takes a zlib or a gzip header.
constexpr int kWindowBits = 15;
constexpr int kAnyHeader = 32;

// Where the attributes lie in an OSGB file's header (after its two magic
// numbers, its type and its version).
constexpr size_t kAttributesAt = 16;

// The attributes of the OSGB file whose compressed stream `stream` is at,
// read from its header without moving it; -1 when they cannot be read.
int64_t AttributesOf(std::istream& stream) {
  const std::streamoff at = PlaceIn(&stream);
  if (at < static_cast<std::streamoff>(kAttributesAt + 4)) return -1;
  std::streambuf* buffer = stream.rdbuf();
  uint8_t header[kAttributesAt + 4];
  buffer->pubseekpos(0, std::ios_base::in);
  const std::streamsize got =
      buffer->sgetn(reinterpret_cast<char*>(header), sizeof(header));
  buffer->pubseekpos(at, std::ios_base::in);
  return got == sizeof(header)
             ? static_cast<int64_t>(header[kAttributesAt + 3]) << 24 |
                   header[kAttributesAt + 2] << 16 |
                   header[kAttributesAt + 1] << 8 | header[kAttributesAt]
             : -1;
}

// The "zlib" compressor of OSGB files, inflating in steps.
class InflateInSteps : public osgDB::BaseCompressor {
 public:
  explicit InflateInSteps(osgDB::BaseCompressor* original)
      : original_(original) {
    Wrapped().push_back(original);
    setName("zlib");
  }

  bool compress(std::ostream& stream, const std::string& bytes) override {
    return original_ != nullptr && original_->compress(stream, bytes);
  }

  bool decompress(std::istream& stream, std::string& target) override {
    z_stream inflation = {};
    if (inflateInit2(&inflation, kWindowBits + kAnyHeader) != Z_OK) {
      return false;
    }
    std::vector<char> input(kInflateChunk);
    std::vector<char> output(kInflateChunk);
    int64_t told = 0;
    SceneStreamShape shape(AttributesOf(stream));
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      stream.read(input.data(), static_cast<std::streamsize>(input.size()));
      inflation.avail_in = static_cast<uInt>(stream.gcount());
      if (inflation.avail_in == 0) break;
      inflation.next_in = reinterpret_cast<Bytef*>(input.data());
      do {
        inflation.avail_out = static_cast<uInt>(output.size());
        inflation.next_out = reinterpret_cast<Bytef*>(output.data());
        status = inflate(&inflation, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
          inflateEnd(&inflation);
          return false;
        }
        const size_t inflated = output.size() - inflation.avail_out;
        // Told a step ahead of what is taken.
        if (static_cast<int64_t>(target.size() + inflated) > told) {
          Tell(InflatedMemory(kInflateStep), InflatedQuietTimeMs(kInflateStep));
          told += kInflateStep;
        }
        target.append(output.data(), inflated);
        const std::string fault = shape.Fault(target);
        if (!fault.empty()) {
          Damaged(fault);
          inflateEnd(&inflation);
          return false;
        }
      } while (inflation.avail_out == 0 && status != Z_STREAM_END);
    }
    inflateEnd(&inflation);
    return status == Z_STREAM_END;
  }

 private:
  osgDB::BaseCompressor* const original_;  // Kept by Wrapped().
};

}  // namespace

void InflateOsgbInSteps() {
  osgDB::ObjectWrapperManager* wrappers =
      osgDB::Registry::instance()->getObjectWrapperManager();
  wrappers->addCompressor(new InflateInSteps(wrappers->findCompressor("zlib")));
}

}  // namespace inside
}  // namespace zephal
