#include "engine/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <string>
#include <utility>

#include "base/camera_models.h"
#include "util/temp_folder_test_fixture.h"

namespace zephal {
namespace {

// Every reader call in these tests passes this model, so each camera read back is expected to
// carry it.
const int kRadial = CameraModelIdFromName("RADIAL");

// Both focal lengths are "0.00" (none), so an ungrouped photograph's own camera falls back to the
// default factor: 1.2 × 4000 = 4800 at the default 4000×3000 size. The empty camera attribute is
// part of the element but is not one the header lists as read.
std::string Image(int index, const std::string& path, const std::string& group,
                  const std::string& size = "width=\"4000\" height=\"3000\"") {
  return "<Image" + std::to_string(index) + " path=\"" + path + "\" " + size +
         " prior_focal=\"0.00\" user_focal=\"0.00\" group=\"" + group +
         "\" camera=\"\"/>";
}

std::string Document(const std::string& images, const std::string& cameras) {
  return "<ProjectChild version=\"1\">\n<Images>\n" + images +
         "\n</Images>\n<Cameras>\n" + cameras +
         "\n</Cameras>\n</ProjectChild>\n";
}

// Read needs the file on disk, since ReadEngineInputFile opens a path and refuses anything that is
// not a regular file.
class InputFileTest : public TempFolderTest {
 protected:
  bool Read(const std::string& contents, EngineInput* input,
            std::string* error) {
    // Write's result is the path that is read, and every fixture test shares the same file name.
    return ReadEngineInputFile(Write("工程1.xml", contents), kRadial, input,
                               error);
  }
};

TEST(InputFile, FocalLengthFromPriorsOrTheLargerSide) {
  // One call's inputs and the focal length and prior flag it should give, at a fixed 4000×3000
  // size.
  struct Case {
    float prior;
    float user;
    float focal;
    bool has_prior;
  };
  // With no priors the larger side wins: 1.2 × max(4000, 3000) = 4800, and no prior is reported.
  // When both are given, the prior (3500) beats the user's value (3200).
  const Case kCases[] = {
      {0, 0, 4800, false},
      {3500, 0, 3500, true},
      {0, 3200, 3200, true},
      {3500, 3200, 3500, true},
  };
  for (const Case& c : kCases) {
    bool has_prior = false;
    EXPECT_EQ(FocalLengthFromPriors(c.prior, c.user, 4000, 3000, &has_prior),
              c.focal);
    EXPECT_EQ(has_prior, c.has_prior);
  }
}

// A group text names a camera only if a number leads it and at least one other character follows.
TEST(InputFile, GroupTextNamesACameraByItsLeadingNumber) {
  struct Case {
    const char* text;
    bool grouped;
    int64_t camera_id;
  };
  // "12" (digits only), "x7" (no leading digit) and "" are ungrouped. "007a" gives 7 because
  // leading zeros drop out. 23 nines do not fit in 64 bits and read as INT64_MAX.
  const Case kCases[] = {
      {"3 name", true, 3},
      {"3组", true, 3},
      {"12组", true, 12},
      {"未分组", false, 0},
      {"", false, 0},
      {"12", false, 0},
      {"x7", false, 0},
      {"007a", true, 7},
      {"99999999999999999999999组", true, INT64_MAX},
  };
  for (const Case& c : kCases) {
    // Set to -1 so a call that reports a group but leaves the id unset would fail the comparison.
    int64_t camera_id = -1;
    EXPECT_EQ(GroupCameraIdOf(c.text, &camera_id), c.grouped) << c.text;
    if (c.grouped) {
      EXPECT_EQ(camera_id, c.camera_id) << c.text;
    }
  }
}

TEST_F(InputFileTest,
       GroupedPhotographsShareTheirGroupsCameraOthersGetTheirOwn) {
  // Two photographs name camera 3, and the other four are ungrouped in each way GroupCameraIdOf
  // refuses.
  const std::string images =
      Image(0, "/p/a.jpg", "3 name") + Image(1, "/p/b.jpg", "未分组") +
      Image(2, "/p/c.jpg", "") + Image(3, "/p/d.jpg", "12") +
      Image(4, "/p/e.jpg", "x7") + Image(5, "/p/f.jpg", "3组");
  const std::string cameras =
      "<Camera3 width=\"4000\" height=\"3000\" prior_focal=\"3500\" "
      "user_focal=\"0\"/>";
  EngineInput input;
  std::string error;
  ASSERT_TRUE(Read(Document(images, cameras), &input, &error)) << error;
  // The own ids count up from kOwnCameraIdBase in file order, one per ungrouped photograph (b, c,
  // d, e → 60000 to 60003), while a and f share camera 3.
  const int32_t kExpected[] = {3, 60000, 60001, 60002, 60003, 3};
  ASSERT_EQ(input.photo_records.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(input.photo_records[i].camera_id, kExpected[i]) << i;
    EXPECT_EQ(input.photo_records[i].width, 4000);
  }
  // One group camera plus four own cameras. The two photographs of group 3 add no second camera.
  ASSERT_EQ(input.cameras.size(), 5u);
  const Camera& group = input.cameras.at(3);
  EXPECT_EQ(group.ModelId(), kRadial);
  // The group camera's prior_focal of 3500 sets its focal length and marks it as having a prior.
  EXPECT_EQ(group.InitialFocalLength(), 3500);
  EXPECT_TRUE(group.HasPriorFocalLength());
  const Camera& own = input.cameras.at(60001);
  EXPECT_EQ(own.CameraId(), 60001u);
  EXPECT_EQ(own.InitialFocalLength(), 4800);
  EXPECT_FALSE(own.HasPriorFocalLength());
  EXPECT_EQ(own.Width(), 4000u);
  // The first parameter is the derived focal length 4800, the second is 2000, half of the 4000
  // width.
  EXPECT_EQ(own.Params()[0], 4800);
  EXPECT_EQ(own.Params()[1], 2000);
  EXPECT_EQ(input.photo_paths[1], "/p/b.jpg");
}

TEST_F(InputFileTest, PathsStayUtf8AndEscapesAreUndone) {
  EngineInput input;
  std::string error;
  // &quot; and &amp; must come back as the characters, and the Chinese bytes must pass through
  // unchanged.
  ASSERT_TRUE(
      Read(Document(Image(0, "/p/工程 &quot;一&quot; &amp; b.jpg", ""), ""),
           &input, &error))
      << error;
  ASSERT_EQ(input.photo_paths.size(), 1u);
  EXPECT_EQ(input.photo_paths[0], "/p/工程 \"一\" & b.jpg");
}

// The cases cover tab, leading zeros in decimal and hex, the last code before the surrogates
// (D7FF), the first after them (E000), the first beyond 16 bits (10000) and the last code,
// U+10FFFF, in both bases. They are written as UTF-8 bytes.
TEST_F(InputFileTest, ReferencesToCharactersXmlAllowsAreUndone) {
  // The bounds of the ranges XML allows, and texts the parser leaves as
  // written because they are no reference.
  const std::pair<const char*, const char*> kCases[] = {
      {"&#9;", "\t"},
      {"&#x20;", " "},
      {"&#065;", "A"},
      {"&#x0000000041;", "A"},
      {"&#xD7FF;", "\xED\x9F\xBF"},
      {"&#xe000;", "\xEE\x80\x80"},
      {"&#65533;", "\xEF\xBF\xBD"},
      {"&#x10000;", "\xF0\x90\x80\x80"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#1114111;", "\xF4\x8F\xBF\xBF"},
      {"&#12a;", "&#12a;"},
      {"&#X41;", "&#X41;"},
  };
  // Each reference is placed between other characters of the path, so it is undone mid-value and
  // the path is never empty.
  for (const auto& [written, character] : kCases) {
    EngineInput input;
    std::string error;
    ASSERT_TRUE(
        Read(Document(Image(0, std::string("/p/a") + written + "b", ""), ""),
             &input, &error))
        << written << ": " << error;
    EXPECT_EQ(input.photo_paths.at(0), std::string("/p/a") + character + "b")
        << written;
  }
}

// Camera0 is named by no photograph, so the count check shows that unused camera elements are kept
// too.
TEST_F(InputFileTest, ALaterCameraElementOfAnIdReplacesTheEarlierOne) {
  const std::string cameras =
      "<Camera1 width=\"100\" height=\"50\" prior_focal=\"0\" "
      "user_focal=\"0\"/>"
      "<Camera0 width=\"10\" height=\"10\" prior_focal=\"0\" "
      "user_focal=\"0\"/>"
      "<Camera1 width=\"200\" height=\"50\" prior_focal=\"0\" "
      "user_focal=\"0\"/>";
  EngineInput input;
  std::string error;
  ASSERT_TRUE(
      Read(Document(Image(0, "/p/a.jpg", "1组"), cameras), &input, &error))
      << error;
  // The third element, with width 200, replaced the first Camera1, not the other way round.
  EXPECT_EQ(input.cameras.at(1).Width(), 200u);
  EXPECT_EQ(input.cameras.count(0), 1u);
}

TEST_F(InputFileTest, AnUnusableFileIsRefusedNamingTheElementAtFault) {
  const std::string kCamera1 =
      "<Camera1 width=\"4000\" height=\"3000\" prior_focal=\"0\" "
      "user_focal=\"0\"/>";
  struct Case {
    const char* what;
    std::string contents;
    std::string message_part;
  };
  const Case kCases[] = {
      {"not XML", "<ProjectChild><Images>", "cannot read the input file"},
      {"no root", "", "cannot read the input file"},
      {"no photo list", "<ProjectChild version=\"1\"/>", "<ProjectChild>"},
      {"no camera list", "<ProjectChild><Images/></ProjectChild>",
       "camera list"},
      {"group without a camera element",
       Document(Image(0, "/p/a.jpg", "2组"), kCamera1), "<Camera2>"},
      {"group in the range of own cameras",
       Document(Image(0, "/p/a.jpg", "60000组"), kCamera1), "60000 and up"},
      {"photograph without a path",
       Document("<Image0 width=\"1\" height=\"1\" group=\"1组\"/>", kCamera1),
       "<Image0> (line 3): attribute \"path\" is missing"},
      {"own camera without focal lengths",
       Document("<Image0 path=\"a\" width=\"1\" height=\"1\" group=\"\"/>", ""),
       "<Image0> (line 3, a): attribute \"prior_focal\" is missing"},
      {"camera without a height",
       Document("",
                "<Camera1 width=\"1\" prior_focal=\"0\" user_focal=\"0\"/>"),
       "<Camera1> (line 6): attribute \"height\" is missing"},
      {"size that is not a number",
       Document(Image(0, "/p/a.jpg", "1组", "width=\"wide\" height=\"1\""),
                kCamera1),
       "attribute \"width\" = \"wide\" is not a number"},
      // Numbers read in part or wrapped by the C library's readers.
      {"size beyond int",
       Document(
           Image(0, "/p/a.jpg", "1组", "width=\"99999999999\" height=\"1\""),
           kCamera1),
       "<Image0> (line 3, /p/a.jpg): attribute \"width\" = \"99999999999\" "
       "is out of range"},
      {"size with a unit",
       Document(Image(0, "/p/a.jpg", "1组", "width=\"4000\" height=\"3000px\""),
                kCamera1),
       "attribute \"height\" = \"3000px\" is not a number"},
      {"size with a fraction",
       Document(Image(0, "/p/a.jpg", "1组", "width=\"4000.5\" height=\"1\""),
                kCamera1),
       "attribute \"width\" = \"4000.5\" is not a number"},
      {"focal length with letters after it",
       Document("",
                "<Camera1 width=\"4000\" height=\"3000\" prior_focal=\"0\" "
                "user_focal=\"600abc\"/>"),
       "<Camera1> (line 6): attribute \"user_focal\" = \"600abc\" is not a "
       "number"},
      {"focal length beyond double",
       Document("",
                "<Camera1 width=\"4000\" height=\"3000\" prior_focal=\"1e400\" "
                "user_focal=\"0\"/>"),
       "attribute \"prior_focal\" = \"1e400\" is out of range"},
      {"focal length too small for a double",
       Document("",
                "<Camera1 width=\"4000\" height=\"3000\" prior_focal=\"0\" "
                "user_focal=\"1e-400\"/>"),
       "<Camera1> (line 6): attribute \"user_focal\" = \"1e-400\" is too "
       "small: it rounds to 0"},
      // Character references that give no character XML allows: the
      // parser ends the value at a NUL character, hands over nothing for
      // the largest codes and wraps others.
      {"size holding a NUL character",
       Document(Image(0, "/p/a.jpg", "1组", "width=\"640&#0;5\" height=\"1\""),
                kCamera1),
       "<Image0> (line 3): attribute \"width\" = \"640&#0;5\" holds "
       "\"&#0;\", a NUL character, which no value may hold"},
      {"focal length holding a NUL character in hexadecimal",
       Document("",
                "<Camera1 width=\"4000\" height=\"3000\" prior_focal=\"0\" "
                "user_focal=\"600&#x00;\"/>"),
       "<Camera1> (line 6): attribute \"user_focal\" = \"600&#x00;\" holds "
       "\"&#x00;\", a NUL character"},
      {"camera size holding a code the parser gives nothing for",
       Document("",
                "<Camera1 width=\"640&#x200000;5\" height=\"480\" "
                "prior_focal=\"0\" user_focal=\"0\"/>"),
       "<Camera1> (line 6): attribute \"width\" = \"640&#x200000;5\" holds "
       "\"&#x200000;\", a number beyond U+10FFFF, the last character"},
      {"second reference of a value at fault",
       Document("",
                "<Camera1 width=\"4000\" height=\"3000\" prior_focal=\"0\" "
                "user_focal=\"&#54;&#x20;&#xFFFF;\"/>"),
       "<Camera1> (line 6): attribute \"user_focal\" = "
       "\"&#54;&#x20;&#xFFFF;\" holds \"&#xFFFF;\", U+FFFF"},
      {"empty focal length",
       Document("",
                "<Camera1 width=\"4000\" height=\"3000\" prior_focal=\"\" "
                "user_focal=\"0\"/>"),
       "attribute \"prior_focal\" = \"\" is not a number"},
      // Paths the result files could not hold as the image names.
      {"path ending in a blank",
       Document(Image(0, "/p/photo03.jpg ", "1组"), kCamera1),
       "<Image0> (line 3): the path \"/p/photo03.jpg \" ends in a blank"},
      {"path ending in a tab",
       Document(Image(0, "/p/photo03.jpg&#9;", "1组"), kCamera1),
       "the path \"/p/photo03.jpg\t\" ends in a tab"},
      {"path holding a line end",
       Document(Image(0, "/p/a&#10;b.jpg", "1组"), kCamera1),
       "<Image0> (line 3): the path \"/p/a\\nb.jpg\" holds a line end"},
      {"empty path", Document(Image(0, "", "1组"), kCamera1),
       "<Image0> (line 3): the path \"\" is empty"},
      {"size that is not positive",
       Document(Image(0, "/p/a.jpg", "1组", "width=\"0\" height=\"1\""),
                kCamera1),
       "attribute \"width\" is not a positive size"},
      {"camera element of another name",
       Document("",
                "<Lens1 width=\"1\" height=\"1\" prior_focal=\"0\" "
                "user_focal=\"0\"/>"),
       "<Lens1>"},
      {"negative camera number",
       Document("",
                "<Camera-1 width=\"1\" height=\"1\" prior_focal=\"0\" "
                "user_focal=\"0\"/>"),
       "<Camera-1> (line 6): camera number -1 is outside 0 to 59999"},
      {"camera number of the own cameras",
       Document("",
                "<Camera60000 width=\"1\" height=\"1\" prior_focal=\"0\" "
                "user_focal=\"0\"/>"),
       "camera number 60000 is outside 0 to 59999"},
      {"camera number beyond int",
       Document("",
                "<Camera99999999999 width=\"1\" height=\"1\" "
                "prior_focal=\"0\" user_focal=\"0\"/>"),
       "<Camera99999999999>"},
  };
  // Focal lengths that are not 0 (none) nor a finite number above 0 that a
  // float holds, on a group camera and on an ungrouped photograph.
  const char* kBadFocalLengths[] = {"-600",  "-600.00", "nan",  "inf",  "-inf",
                                    "1e-50", "1e-40",   "1e39", "-0.01"};
  // Copied into a vector so the generated cases below can be appended and run in the same loop.
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  // Character references in a photograph's path, decimal and hexadecimal,
  // with the fault named after the reference.
  struct BadReference {
    const char* reference;
    const char* fault;
  };
  // Past U+10FFFF, &#x100000041; and &#4294967361; are each 2^32 + 65, so a reader that kept 32
  // bits would turn them into "A" without a word. The last four texts are not references at all,
  // yet the parser undoes them.
  const BadReference kBadReferences[] = {
      {"&#0;", "a NUL character"},
      {"&#2097152;", "a number beyond U+10FFFF"},
      {"&#x110000;", "a number beyond U+10FFFF"},
      {"&#1114112;", "a number beyond U+10FFFF"},
      {"&#x100000000;", "a number beyond U+10FFFF"},
      {"&#x100000041;", "a number beyond U+10FFFF"},
      {"&#4294967361;", "a number beyond U+10FFFF"},
      {"&#99999999999999999999999;", "a number beyond U+10FFFF"},
      {"&#xD800;", "U+D800, a surrogate, which is no character"},
      {"&#57343;", "U+DFFF, a surrogate"},
      {"&#1;", "U+0001, a character XML does not allow"},
      {"&#x8;", "U+0008, a character XML does not allow"},
      {"&#xB;", "U+000B, a character XML does not allow"},
      {"&#12;", "U+000C, a character XML does not allow"},
      {"&#x1f;", "U+001F, a character XML does not allow"},
      {"&#xFFFE;", "U+FFFE, a character XML does not allow"},
      {"&#65535;", "U+FFFF, a character XML does not allow"},
      // Texts that are no reference but that the parser undoes as one.
      {"&#;", "which the parser undoes as a character reference although"},
      {"&#x;", "which the parser undoes as a character reference although"},
      {"&#abc#65;", "which the parser undoes as a character reference"},
      {"&#x12x34;", "which the parser undoes as a character reference"},
  };
  for (const BadReference& bad : kBadReferences) {
    // The trailing "3" keeps the reference mid-path. The message must repeat the path as written
    // and name the reference before its fault.
    const std::string path = std::string("/p/photo0") + bad.reference + "3";
    cases.push_back({bad.reference, Document(Image(0, path, "1组"), kCamera1),
                     "<Image0> (line 3): attribute \"path\" = \"" + path +
                         "\" holds \"" + bad.reference + "\", " + bad.fault});
  }
  // An "&#" that ends a value: the parser drops its '&'.
  cases.push_back({"&# at the end",
                   Document(Image(0, "/p/photo03&#", "1组"), kCamera1),
                   "<Image0> (line 3): attribute \"path\" = \"/p/photo03&#\" "
                   "holds \"&#\", which the parser undoes as a character "
                   "reference although it is none"});
  for (const char* focal : kBadFocalLengths) {
    cases.push_back({focal,
                     Document("",
                              "<Camera1 width=\"4000\" height=\"3000\" "
                              "prior_focal=\"0\" user_focal=\"" +
                                  std::string(focal) + "\"/>"),
                     "<Camera1> (line 6): attribute \"user_focal\""});
    cases.push_back(
        {focal,
         Document("<Image0 path=\"/p/a.jpg\" width=\"4\" height=\"3\" "
                  "prior_focal=\"" +
                      std::string(focal) + "\" user_focal=\"0\" group=\"\"/>",
                  ""),
         "<Image0> (line 3, /p/a.jpg): attribute \"prior_focal\""});
  }
  // Each case must be refused, and its error must contain the expected part.
  for (const Case& c : cases) {
    EngineInput input;
    std::string error;
    EXPECT_FALSE(Read(c.contents, &input, &error)) << c.what;
    EXPECT_NE(error.find(c.message_part), std::string::npos)
        << c.what << ": " << error;
  }
}

TEST_F(InputFileTest, NumbersMayStandBetweenBlanksAndAfterAPlus) {
  EngineInput input;
  std::string error;
  // Blanks include a tab and a line feed around a plus-signed number, and "1e2" shows that
  // exponent notation passes. The prior of 600.5 beats the user's 100.
  ASSERT_TRUE(Read(Document("",
                            "<Camera1 width=\" 4000 \" height=\"+3000\" "
                            "prior_focal=\"\t+600.5\n\" user_focal=\"1e2\"/>"),
                   &input, &error))
      << error;
  const Camera& camera = input.cameras.at(1);
  EXPECT_EQ(camera.Width(), 4000u);
  EXPECT_EQ(camera.Height(), 3000u);
  EXPECT_EQ(camera.InitialFocalLength(), 600.5f);
}

TEST_F(InputFileTest, OnlyARegularFileIsRead) {
  // A FIFO would keep the read waiting for a writer, a device may never
  // end: both are refused before they are opened.
  const std::string fifo = Path("工程2.xml");
  // Made with mode 0600 before the read. The folder of the next line takes a name that looks like
  // an input file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  boost::filesystem::create_directories(Path("工程3.xml"));
  // A missing file is refused with the system's error text. The FIFO, folder and device are each
  // named by their kind.
  const std::pair<std::string, std::string> kCases[] = {
      {Path("工程9.xml"), "cannot read the input file \"" + Path("工程9.xml") +
                              "\": No such file or directory"},
      {fifo, "the input file \"" + fifo + "\" is a FIFO (named pipe)"},
      {Path("工程3.xml"), "is a folder, not a file"},
      {"/dev/zero", "is a character device, not a file"},
  };
  for (const auto& [path, message] : kCases) {
    EngineInput input;
    std::string error;
    EXPECT_FALSE(ReadEngineInputFile(path, kRadial, &input, &error)) << path;
    // Each path must be refused and named by its kind or error.
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace zephal
