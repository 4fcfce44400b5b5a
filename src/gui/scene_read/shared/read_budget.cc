#include "gui/scene_read/shared/read_budget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <osgDB/FileNameUtils>
#include <vector>

#include "gui/scene_read/shared/image_size.h"
#include "gui/scene_read/shared/sanitized_build.h"

namespace zephal {
namespace {

constexpr int64_t kMegabyte = 1 << 20;

// The plugins a first read loads and the reader's own records.
constexpr int64_t kFixedMemory = 32 * kMegabyte;

// The memory a reader of each format takes for a byte of a sound file, the
// hand-over it writes included, at least twice the most measured (PLY
// meshes with and without colours, binary and ASCII; OSGB and OSGT scenes;
// ASCII and binary STL; of 1 to 113 MB; zephal_bench's BM_WhatAReaderTakes
// gives the figures). An OBJ model's reader takes for what the model holds,
// whatever its bytes (ObjModelMemory): none for its size.
struct FormatFactor {
  const char* extension;
  int64_t factor;
};
constexpr FormatFactor kFormatFactors[] = {
    {"osgb", 4}, {"osgt", 2}, {"ply", 21}, {"obj", 0}, {"stl", 10},
};
// Formats not measured (and a material file): what the most demanding
// measured one took for its bytes (an OBJ model of textured faces).
constexpr int64_t kOtherFormatFactor = 28;

// The processor time a reader may spend without progress for each
// megabyte of a file, at least four times the longest measured (an OBJ
// mesh's normals; BM_WhatAReaderTakes).
constexpr int64_t kQuietMsPerMegabyte = 128;
// For each facet of an STL file, squared: ten times the most measured on
// ASCII and binary STL meshes (osgconv and the reading process).
constexpr double kStlQuietMsPerFacetSquared = 2e-5;
// The fewest bytes of a facet in an ASCII STL file, and of one in a binary
// one, after its 84 bytes of header.
constexpr int64_t kFewestAsciiFacetBytes = 100;
constexpr int64_t kBinaryFacetBytes = 50;
constexpr int64_t kBinaryStlHeaderBytes = 84;

// A decoded picture is held by its reader's buffer, by the image and by
// what a read hands over.
constexpr int64_t kCopiesOfAPicture = 3;

// A picture inside a file is held once as it lies in the file, once as
// the stream its reader reads.
constexpr int64_t kCopiesOfAnInsidePicture = 2;

// An inflated stream is held as it grows (twice, as its string grows),
// then as the stream that the reader parses: the parse takes what an OSGB
// file of its size takes.
constexpr int64_t kCopiesOfAnInflatedStream = 3;

// What the reader of an OBJ model takes, hand-over included, for each
// vertex, texture coordinate or normal it declares, for each face, for
// each corner of a face, and for each object, group, material or smoothing
// group (its drawable, state and arrays): at least twice the most measured
// (many short faces, quads, textured and with normals, polygons, many
// objects; BM_WhatAnObjReaderTakes).
constexpr int64_t kObjDeclaredBytes = 64;
constexpr int64_t kObjFaceBytes = 128;
constexpr int64_t kObjCornerBytes = 256;
constexpr int64_t kObjObjectBytes = 16 << 10;
// The processor time its tessellator may spend, for each polygon of more
// than four corners times each corner of the faces it may be drawn with:
// it goes over all of them for each polygon (four times the most measured).
constexpr double kObjQuietMsPerPolygonCorner = 1e-3;

// For each object that an OSGB or OSGT stream makes, beyond its bytes: at
// least twice the most measured (a text drawable; empty geometries,
// textures, shader programs, small geometries in transforms, groups;
// BM_WhatAReaderTakesInside).
constexpr int64_t kStreamObjectBytes = 4 << 10;

// What the reading process takes the scene into and hands over, for each
// byte the reader took: two copies.
constexpr int64_t kHandOverCopies = 2;

// What the sanitizers add for each byte a reader takes: AddressSanitizer
// its redzones and shadow; ThreadSanitizer its shadow, several times each
// byte, and its map of each allocation's synchronisation (at least the most
// measured of the sound files of SceneProductsTest beside the plain build's
// reads).
constexpr int64_t kSanitizerMemoryFactor = kThreadSanitizedBuild ? 5
                                           : kSanitizedBuild     ? 2
                                                                 : 1;

// How much the sanitizers' checks slow every step of a reader: a
// ThreadSanitizer build checks every access of memory against its shadow
// (at least the most measured on the same files).
constexpr int64_t kSanitizerTimeFactor = kThreadSanitizedBuild ? 20
                                         : kSanitizedBuild     ? 2
                                                               : 1;

int64_t FactorOf(const std::string& extension) {
  for (const FormatFactor& format : kFormatFactors) {
    if (extension == format.extension) return format.factor;
  }
  return kOtherFormatFactor;
}

// `bytes` or more, never past what a 64-bit size holds.
int64_t Scaled(int64_t bytes, int64_t factor) {
  constexpr int64_t kMost = int64_t{1} << 60;
  if (factor <= 0) return 0;
  return bytes > kMost / factor ? kMost : bytes * factor;
}

// The facets an STL file of `file_bytes` open at `descriptor` may hold: a
// binary one's count when its size is the count's, else as many as ASCII
// facets of the fewest bytes.
int64_t StlFacets(int descriptor, int64_t file_bytes) {
  unsigned char count[4];
  if (pread(descriptor, count, sizeof(count), kBinaryStlHeaderBytes - 4) ==
      sizeof(count)) {
    const int64_t facets = static_cast<int64_t>(count[0]) | count[1] << 8 |
                           count[2] << 16 |
                           static_cast<int64_t>(count[3]) << 24;
    if (kBinaryStlHeaderBytes + facets * kBinaryFacetBytes == file_bytes) {
      return facets;
    }
  }
  return file_bytes / kFewestAsciiFacetBytes;
}

}  // namespace

int64_t OpenFileBytes(int descriptor) {
  struct stat status;
  return fstat(descriptor, &status) == 0 ? status.st_size : 0;
}

int64_t SceneFileQuietTimeMs(int descriptor, const std::string& extension,
                             int64_t file_bytes) {
  double milliseconds =
      static_cast<double>(file_bytes) / kMegabyte * kQuietMsPerMegabyte;
  if (extension == "stl") {
    const double facets =
        static_cast<double>(StlFacets(descriptor, file_bytes));
    milliseconds += facets * facets * kStlQuietMsPerFacetSquared;
  }
  constexpr double kMost = 1e15;
  return static_cast<int64_t>(std::min(milliseconds, kMost) *
                              kSanitizerTimeFactor);
}

int64_t SceneFileMemory(const std::string& extension, int64_t file_bytes) {
  return kSanitizerReadMemory +
         Scaled(kFixedMemory + Scaled(file_bytes, FactorOf(extension)),
                kSanitizerMemoryFactor);
}

int64_t NamedFileMemory(int descriptor, const std::string& path,
                        int64_t file_bytes) {
  const std::string extension = osgDB::getLowerCaseFileExtension(path);
  const int64_t picture = DecodedImageBytes(descriptor, extension == "tga");
  const int64_t bytes = picture > 0
                            ? Scaled(picture, kCopiesOfAPicture) + file_bytes
                            : Scaled(file_bytes, FactorOf(extension));
  return Scaled(bytes, kSanitizerMemoryFactor);
}

int64_t InsidePictureMemory(int64_t decoded_bytes, int64_t encoded_bytes) {
  return Scaled(Scaled(std::max<int64_t>(decoded_bytes, 0), kCopiesOfAPicture) +
                    Scaled(encoded_bytes, kCopiesOfAnInsidePicture),
                kSanitizerMemoryFactor);
}

int64_t InflatedMemory(int64_t inflated_bytes) {
  return Scaled(inflated_bytes, (FactorOf("osgb") + kCopiesOfAnInflatedStream) *
                                    kSanitizerMemoryFactor);
}

int64_t InflatedQuietTimeMs(int64_t inflated_bytes) {
  return static_cast<int64_t>(static_cast<double>(inflated_bytes) / kMegabyte *
                              kQuietMsPerMegabyte * kSanitizerTimeFactor);
}

int64_t StreamObjectsMemory(int64_t objects) {
  return Scaled(Scaled(std::max<int64_t>(objects, 0), kStreamObjectBytes),
                kSanitizerMemoryFactor);
}

int64_t ObjModelMemory(const ObjCounts& counts) {
  const int64_t bytes =
      Scaled(counts.vertices + counts.texture_coordinates + counts.normals,
             kObjDeclaredBytes) +
      Scaled(counts.faces, kObjFaceBytes) +
      Scaled(counts.face_corners, kObjCornerBytes) +
      Scaled(counts.objects, kObjObjectBytes);
  return Scaled(bytes, kSanitizerMemoryFactor);
}

int64_t ObjModelQuietTimeMs(const ObjCounts& counts) {
  const double cut = static_cast<double>(counts.polygons) *
                     static_cast<double>(counts.face_corners) *
                     kObjQuietMsPerPolygonCorner;
  constexpr double kMost = 1e15;
  return static_cast<int64_t>(std::min(cut, kMost) * kSanitizerTimeFactor);
}

int64_t HandOverMemory(int64_t reader_bytes) {
  return Scaled(std::max<int64_t>(reader_bytes, 0), kHandOverCopies);
}

int64_t KilobyteFigure(const std::string& path, const char* field) {
  FILE* figures = std::fopen(path.c_str(), "re");
  if (figures == nullptr) return -1;
  const std::string format = std::string(field) + ": %lld kB";
  char line[256];
  long long kilobytes = -1;
  while (std::fgets(line, sizeof(line), figures) != nullptr) {
    if (std::sscanf(line, format.c_str(), &kilobytes) == 1) break;
  }
  std::fclose(figures);
  return kilobytes < 0 ? -1 : static_cast<int64_t>(kilobytes) * 1024;
}

}  // namespace zephal
