// The decoded size of a texture, told from its header before a reader
// decodes it, in each format OpenSceneGraph's image readers take.

#include "gui/scene_read/shared/image_size.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <osg/Image>
#include <osgDB/WriteFile>
#include <string>

#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

using SceneImageSizeTest = TempFolderTest;

TEST_F(SceneImageSizeTest, ThePixelsOfAPictureAreToldFromItsHeader) {
  // A picture of 37 x 23 RGB pixels, written by OpenSceneGraph's writer of
  // each format; the bytes a pixel may take once decoded.
  constexpr int kWidth = 37;
  constexpr int kHeight = 23;
  osg::ref_ptr<osg::Image> picture = new osg::Image;
  picture->allocateImage(kWidth, kHeight, 1, GL_RGB, GL_UNSIGNED_BYTE);
  struct Case {
    const char* name;
    int pixel_bytes;  // 0: not known
  };
  const Case kCases[] = {
      {"texture.png", 4},
      {"texture.jpg", 3},
      {"texture.bmp", 4},
      {"texture.tif", 4},
      {"texture.rgb", 4},
      {"texture.tga", 4},
      {"texture.ppm", 6},
      // A TGA file has no magic number: by its name only.
      {"tga-by-content", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const bool tga = name == "tga-by-content";
    ASSERT_TRUE(osgDB::writeImageFile(*picture, Path(tga ? "t.tga" : name)));
    if (tga) {
      ASSERT_EQ(rename(Path("t.tga").c_str(), Path(name).c_str()), 0);
    }
    const int descriptor = open(Path(name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    // The descriptor's offset is the caller's.
    ASSERT_EQ(lseek(descriptor, 5, SEEK_SET), 5);
    EXPECT_EQ(DecodedImageBytes(
                  descriptor,
                  name.size() > 4 && name.substr(name.size() - 4) == ".tga"),
              int64_t{kWidth} * kHeight * c.pixel_bytes);
    EXPECT_EQ(lseek(descriptor, 0, SEEK_CUR), 5);
    close(descriptor);
  }
}

TEST_F(SceneImageSizeTest, AJpegIsSizedPastTheSegmentsBeforeItsFrame) {
  // A camera's EXIF block with its thumbnail, a colour profile: the frame
  // header may lie far past the file's first bytes.
  osg::ref_ptr<osg::Image> picture = new osg::Image;
  picture->allocateImage(37, 23, 1, GL_RGB, GL_UNSIGNED_BYTE);
  ASSERT_TRUE(osgDB::writeImageFile(*picture, Path("written.jpg")));
  const std::string written = Contents(Path("written.jpg"));
  const size_t frame = written.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  // An APP1 segment of `bytes`, its length counting its own two bytes.
  const auto app1 = [](size_t bytes) {
    return std::string({'\xff', '\xe1', static_cast<char>((bytes + 2) >> 8),
                        static_cast<char>((bytes + 2) & 0xff)}) +
           "Exif" + std::string(bytes - 4, '\0');
  };
  struct Case {
    const char* what;
    std::string file;
    int64_t bytes;
  };
  std::string progressive = written;
  progressive[frame + 1] = '\xc2';
  const std::string twelve_bits =
      written.substr(0, frame + 4) + '\x0c' + written.substr(frame + 5);
  const std::string after_exif =
      written.substr(0, 2) + app1(60000) + written.substr(2);
  // Fill bytes between them.
  std::string after_segments = written.substr(0, 2);
  for (int segment = 0; segment < 50; ++segment) {
    after_segments += app1(60000) + "\xff\xff";
  }
  after_segments += written.substr(2);
  const int64_t pixels = 37 * 23;
  const Case kCases[] = {
      {"progressive", progressive, pixels * 3},
      {"twelve bits a sample", twelve_bits, pixels * 3 * 2},
      {"after 60 KB of EXIF", after_exif, pixels * 3},
      {"after 3 MB of segments", after_segments, pixels * 3},
      {"cut short before its frame", after_exif.substr(0, 50000), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const int descriptor =
        open(Write("picture.jpg", c.file).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(DecodedImageBytes(descriptor, false), c.bytes);
    close(descriptor);
    EXPECT_EQ(DecodedImageBytes(reinterpret_cast<const uint8_t*>(c.file.data()),
                                c.file.size(), false),
              c.bytes);
  }
}

TEST_F(SceneImageSizeTest, WhatIsNoPictureHasNoSize) {
  for (const std::string& bytes :
       {std::string(), std::string("newmtl red\nKd 1 0 0\n"),
        std::string("\x89PNG\r\n\x1a\n", 8), std::string("\xff\xd8\xff", 3)}) {
    const std::string path = Write("file", bytes);
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(DecodedImageBytes(descriptor, false), 0);
    close(descriptor);
  }
}

}  // namespace
}  // namespace zephal
