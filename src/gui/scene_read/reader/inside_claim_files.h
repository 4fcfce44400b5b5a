#ifndef ZEPHAL_GUI_SCENE_READ_READER_INSIDE_CLAIM_FILES_H_
#define ZEPHAL_GUI_SCENE_READ_READER_INSIDE_CLAIM_FILES_H_

// OSGB streams and pictures that claim inside what their bytes cannot hold
// (a picture claiming more pixels than its bytes can make, an array
// claiming more elements than the rest of the stream holds, a compressed
// stream claiming or inflating to gigabytes of zeros), written by
// OpenSceneGraph's writers and then made to claim so, and sound ones of
// every kind and layout beside them: for the tests, the benches and the
// drive of the checks of what a file holds inside. Each throws
// std::runtime_error where it cannot make what it is asked for. Header
// only.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/Texture2D>
#include <osgDB/Options>
#include <osgDB/ReaderWriter>
#include <osgDB/Registry>
#include <sstream>
#include <stdexcept>
#include <string>

#include "util/jpeg_png_size.h"

namespace zephal {
namespace inside_claims {

constexpr int64_t kMegabyte = 1 << 20;

// Throws unless `made`: what was asked for could not be made.
inline void MadeAsAsked(bool made, const char* what) {
  if (!made) throw std::runtime_error(std::string("could not make ") + what);
}

inline osgDB::ReaderWriter* OsgbReader() {
  return osgDB::Registry::instance()->getReaderWriterForExtension("osgb");
}

// The OSGB stream of `scene` as written with `options`.
inline std::string OsgbOf(const osg::Node& scene, const std::string& options) {
  std::ostringstream stream;
  MadeAsAsked(OsgbReader()
                  ->writeNode(scene, stream, new osgDB::Options(options))
                  .success(),
              "an OSGB stream");
  return stream.str();
}

// A square textured with the picture file at `picture`, which the OSGB
// stream holds inside as the file is (as tile producers write it),
// compressed when `compressed`.
inline std::string TileHolding(const std::string& picture, bool compressed) {
  osg::ref_ptr<osg::Image> image = new osg::Image;
  image->allocateImage(4, 4, 1, GL_RGB, GL_UNSIGNED_BYTE);
  image->setFileName(picture);
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  for (int i = 0; i < 4; ++i) corners->push_back({i % 2 * 1.f, i / 2 * 1.f, 0});
  osg::ref_ptr<osg::Geometry> square = new osg::Geometry;
  square->setVertexArray(corners.get());
  square->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLE_STRIP, 0, 4));
  square->getOrCreateStateSet()->setTextureAttributeAndModes(
      0, new osg::Texture2D(image.get()));
  osg::ref_ptr<osg::Geode> tile = new osg::Geode;
  tile->addDrawable(square.get());
  return OsgbOf(*tile, std::string("WriteImageHint=IncludeFile") +
                           (compressed ? " Compressor=zlib" : ""));
}

// A picture of `width` x `height` RGB pixels, flat or of every shade, as
// OpenSceneGraph's writer of `extension` writes it.
inline std::string WrittenPicture(const char* extension, int width, int height,
                                  bool flat) {
  osg::ref_ptr<osg::Image> picture = new osg::Image;
  picture->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE);
  const size_t bytes_of_pixels = size_t{3} * width * height;
  for (size_t at = 0; at < bytes_of_pixels; ++at) {
    picture->data()[at] =
        flat ? 90 : static_cast<unsigned char>(at * 7919 % 251);
  }
  std::ostringstream bytes;
  osgDB::ReaderWriter* writer =
      osgDB::Registry::instance()->getReaderWriterForExtension(extension);
  MadeAsAsked(
      writer != nullptr && writer->writeImage(*picture, bytes).success(),
      "a picture");
  return bytes.str();
}

// `jpeg` with its frame's size set to `width` x `height`.
inline std::string JpegClaiming(std::string jpeg, int width, int height) {
  JpegFrame frame;
  std::string reason;
  MadeAsAsked(
      ReadJpegFrameHeader(reinterpret_cast<const uint8_t*>(jpeg.data()),
                          jpeg.size(), &frame, &reason) == JpegWalk::kRead,
      "a JPEG picture's claim");
  const size_t at = frame.size_offset;
  jpeg[at] = static_cast<char>(height >> 8);
  jpeg[at + 1] = static_cast<char>(height & 0xFF);
  jpeg[at + 2] = static_cast<char>(width >> 8);
  jpeg[at + 3] = static_cast<char>(width & 0xFF);
  return jpeg;
}

// An OSGB stream of a triangle drawn by its indices, whose vertex array
// claims `vertices` vertices, and its list of indices `indices` indices.
inline std::string TriangleClaiming(uint32_t vertices, uint32_t indices = 3) {
  osg::ref_ptr<osg::Vec3Array> corners = new osg::Vec3Array;
  corners->push_back({0.25f, 0, 0});
  corners->push_back({1, 0.5f, 0});
  corners->push_back({0, 1, 0.75f});
  osg::ref_ptr<osg::DrawElementsUInt> triangle_indices =
      new osg::DrawElementsUInt(GL_TRIANGLES);
  for (const unsigned int index : {2u, 1u, 0u}) {
    triangle_indices->push_back(index);
  }
  osg::ref_ptr<osg::Geometry> triangle = new osg::Geometry;
  triangle->setVertexArray(corners.get());
  triangle->addPrimitiveSet(triangle_indices.get());
  osg::ref_ptr<osg::Geode> geode = new osg::Geode;
  geode->addDrawable(triangle.get());
  std::string osgb = OsgbOf(*geode, "");
  // Each count, then the list's first element.
  const float first_corner[] = {0.25f, 0, 0};
  const uint32_t first_indices[] = {2, 1, 0};
  const auto claim = [&osgb](const void* first, size_t bytes, uint32_t count) {
    const size_t at =
        osgb.find(std::string("\x03\0\0\0", 4) +
                  std::string(static_cast<const char*>(first), bytes));
    MadeAsAsked(at != std::string::npos, "an array's claim");
    for (int i = 0; i < 4; ++i) {
      osgb[at + i] = static_cast<char>(count >> 8 * i);
    }
  };
  claim(first_corner, sizeof(first_corner), vertices);
  claim(first_indices, sizeof(first_indices), indices);
  return osgb;
}

// `start` and `zeros_after` zero bytes deflated into a gzip stream, as
// OpenSceneGraph's compressor writes it. Each megabyte of zeros after a
// full flush deflates to the same bytes, which are repeated: gigabytes of
// zeros take no longer to make than their deflated megabytes.
inline std::string Deflated(const std::string& start, int64_t zeros_after) {
  z_stream deflation = {};
  MadeAsAsked(deflateInit2(&deflation, 9, Z_DEFLATED, -15, 8,
                           Z_DEFAULT_STRATEGY) == Z_OK,
              "a deflated stream");
  std::string output(1 << 16, '\0');
  const auto feed = [&](const std::string& input, int flush) {
    std::string deflated;
    deflation.next_in =
        reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    deflation.avail_in = static_cast<uInt>(input.size());
    do {
      deflation.next_out = reinterpret_cast<Bytef*>(output.data());
      deflation.avail_out = static_cast<uInt>(output.size());
      deflate(&deflation, flush);
      deflated.append(output.data(), output.size() - deflation.avail_out);
    } while (deflation.avail_out == 0);
    return deflated;
  };
  const std::string zeros(kMegabyte, '\0');
  std::string deflated = feed(start, Z_FULL_FLUSH);
  int64_t done = 0;
  if (zeros_after >= kMegabyte) {
    const std::string megabyte = feed(zeros, Z_FULL_FLUSH);
    deflated += megabyte;
    done = kMegabyte;
    if (zeros_after >= 2 * kMegabyte) {
      MadeAsAsked(feed(zeros, Z_FULL_FLUSH) == megabyte,
                  "a deflated stream of repeated megabytes");
    }
    for (; done + kMegabyte <= zeros_after; done += kMegabyte) {
      deflated += megabyte;
    }
  }
  deflated += feed(std::string(zeros_after - done, '\0'), Z_FINISH);
  deflateEnd(&deflation);
  // The gzip header; the trailer's CRC-32 and size of what it inflates to.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(start.data()),
                    static_cast<uInt>(start.size()));
  const uLong megabyte_crc =
      crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kMegabyte);
  for (done = 0; done + kMegabyte <= zeros_after; done += kMegabyte) {
    crc = crc32_combine(crc, megabyte_crc, kMegabyte);
  }
  crc = crc32_combine(crc,
                      crc32(0, reinterpret_cast<const Bytef*>(zeros.data()),
                            static_cast<uInt>(zeros_after - done)),
                      zeros_after - done);
  const uint64_t size = start.size() + static_cast<uint64_t>(zeros_after);
  std::string trailer;
  for (const uint64_t number : {uint64_t{crc}, size}) {
    for (int i = 0; i < 4; ++i) trailer += static_cast<char>(number >> 8 * i);
  }
  return std::string("\x1f\x8b\x08\0\0\0\0\0\x02\x03", 10) + deflated + trailer;
}

// What the compressed OSGB stream `osgb` inflates to.
inline std::string Inflated(const std::string& osgb, size_t stream_at) {
  z_stream inflation = {};
  MadeAsAsked(inflateInit2(&inflation, 15 + 32) == Z_OK, "an inflation");
  inflation.next_in =
      reinterpret_cast<Bytef*>(const_cast<char*>(osgb.data() + stream_at));
  inflation.avail_in = static_cast<uInt>(osgb.size() - stream_at);
  std::string inflated;
  std::string output(1 << 16, '\0');
  int status = Z_OK;
  while (status == Z_OK) {
    inflation.next_out = reinterpret_cast<Bytef*>(output.data());
    inflation.avail_out = static_cast<uInt>(output.size());
    status = inflate(&inflation, Z_NO_FLUSH);
    inflated.append(output.data(), output.size() - inflation.avail_out);
  }
  inflateEnd(&inflation);
  MadeAsAsked(status == Z_STREAM_END, "an inflated stream");
  return inflated;
}

// The options that write an OSGB stream of `version` of OpenSceneGraph's
// files (0: this library's own), compressed when `compressed`.
inline std::string OsgbOptions(int version, bool compressed) {
  return (version > 0 ? "TargetFileVersion=" + std::to_string(version) : "") +
         (compressed ? " Compressor=zlib" : "");
}

// A compressed OSGB stream of `version` (0: this library's): a sound
// one's header, then `scene` (what a sound stream inflates to, or nothing)
// and `zeros` zero bytes deflated.
inline std::string CompressedOsgb(bool scene, int64_t zeros, int version = 0) {
  const std::string compressed =
      OsgbOf(*new osg::Geode, OsgbOptions(version, true));
  const size_t stream_at = compressed.find("zlib") + 4;
  MadeAsAsked(stream_at != std::string::npos + 4, "a compressed OSGB stream");
  return compressed.substr(0, stream_at) +
         Deflated(scene ? Inflated(compressed, stream_at) : "", zeros);
}

// The same, of a sound scene whose first object's bracket claims the
// object takes `bracket` bytes (in four bytes up to version 148, eight
// since), then `zeros` zero bytes.
inline std::string CompressedOsgbClaiming(uint64_t bracket, int64_t zeros,
                                          int version) {
  const std::string compressed =
      OsgbOf(*new osg::Geode, OsgbOptions(version, true));
  const size_t stream_at = compressed.find("zlib") + 4;
  std::string scene = Inflated(compressed, stream_at);
  // The name's length, then the name, then the bracket.
  const std::string kind = "osg::Geode";
  MadeAsAsked(scene.substr(4, kind.size()) == kind, "a bracket's claim");
  const size_t bracket_at = 4 + kind.size();
  const int bracket_bytes = version == 0 || version > 148 ? 8 : 4;
  for (int i = 0; i < bracket_bytes; ++i) {
    scene[bracket_at + i] = static_cast<char>(bracket >> 8 * i);
  }
  return compressed.substr(0, stream_at) + Deflated(scene, zeros);
}

// A picture of `extension` (DDS or KTX) as OpenSceneGraph's writer writes
// it, 64 x 64 pixels, with its header made to claim `width` x `height`.
inline std::string PictureClaiming(const char* extension, uint32_t width,
                                   uint32_t height) {
  std::string picture = WrittenPicture(extension, 64, 64, true);
  const bool dds = std::string(extension) == "dds";
  const size_t width_at = dds ? 16 : 36;
  const size_t height_at = dds ? 12 : 40;
  for (int i = 0; i < 4; ++i) {
    picture[width_at + i] = static_cast<char>(width >> 8 * i);
    picture[height_at + i] = static_cast<char>(height >> 8 * i);
  }
  return picture;
}

// A Radiance HDR picture claiming `side` x `side` pixels, of which it
// holds `rows` rows, each a run of one colour, as the RLE of its writers
// makes it.
inline std::string HdrPicture(int side, int rows) {
  std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " +
                    std::to_string(side) + " +X " + std::to_string(side) + "\n";
  for (int row = 0; row < rows; ++row) {
    hdr += std::string{2, 2, static_cast<char>(side >> 8),
                       static_cast<char>(side & 0xFF)};
    // Each of the four channels of the row: runs of up to 127 of a value.
    for (const char value : {'\x80', '\x40', '\x20', '\x81'}) {
      for (int left = side; left > 0; left -= 127) {
        hdr += static_cast<char>(128 + std::min(left, 127));
        hdr += value;
      }
    }
  }
  return hdr;
}

}  // namespace inside_claims
}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_INSIDE_CLAIM_FILES_H_
