#include "gui/scene_read/reader/inside_inflation.h"

#include <zlib.h>

#include <algorithm>
#include <istream>
#include <osgDB/ObjectWrapper>
#include <osgDB/Registry>
#include <string>
#include <vector>

#include "gui/scene_read/reader/inside_count_state.h"
#include "gui/scene_read/reader/scene_stream_shape.h"
#include "gui/scene_read/shared/deflate_bound.h"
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

// The header of the OSGB file whose compressed stream `stream` is at, read
// without moving it; unknown when it cannot be read.
OsgbHeader HeaderOf(std::istream& stream) {
  const std::streamoff at = PlaceIn(&stream);
  if (at < static_cast<std::streamoff>(kOsgbHeaderBytes)) return OsgbHeader();
  std::streambuf* buffer = stream.rdbuf();
  uint8_t header[kOsgbHeaderBytes];
  buffer->pubseekpos(0, std::ios_base::in);
  const std::streamsize got =
      buffer->sgetn(reinterpret_cast<char*>(header), sizeof(header));
  buffer->pubseekpos(at, std::ios_base::in);
  return got == sizeof(header) ? ReadOsgbHeader(header, sizeof(header))
                               : OsgbHeader();
}

// Where `stream` ends, asked without moving it; -1 when it cannot be told.
std::streamoff EndOf(std::istream& stream) {
  const std::streamoff at = PlaceIn(&stream);
  if (at < 0) return -1;
  std::streambuf* buffer = stream.rdbuf();
  const std::streamoff end =
      buffer->pubseekoff(0, std::ios_base::end, std::ios_base::in);
  buffer->pubseekpos(at, std::ios_base::in);
  return end;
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
    SceneStreamShape shape(HeaderOf(stream));
    // What is left of the compressed stream past what was read of it.
    const std::streamoff start = PlaceIn(&stream);
    const std::streamoff end = EndOf(stream);
    int64_t unread = start >= 0 && end >= start ? end - start : -1;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      stream.read(input.data(), static_cast<std::streamsize>(input.size()));
      inflation.avail_in = static_cast<uInt>(stream.gcount());
      if (inflation.avail_in == 0) break;
      if (unread >= 0) unread = std::max<int64_t>(unread - stream.gcount(), 0);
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
        const std::string fault = shape.Fault(
            target,
            unread < 0 ? -1 : MostInflatedOf(unread + inflation.avail_in));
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
