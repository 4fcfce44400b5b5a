/*
 * Checks the compiled-in sensor-width table and the make-and-model lookup. FindEntry searches the
 * table by exact key equality, which is stricter than the lookup's containment matching, so the
 * table tests can pin single rows. The table tests fix chosen rows, Canon's position, the number
 * of makes, the key form and the width range. The lookup tests run cases through LookupSensorWidth
 * and check both the found flag and the width written.
 */
#include "util/sensor_widths.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zephal {
namespace {

// Walks every make equal to `make` and returns the first model whose key equals `model`, or null.
// A make that is present but lacks the model lets the walk go on to later makes.
const std::pair<std::string, float>* FindEntry(const std::string& make,
                                               const std::string& model) {
  for (const CameraMakeSensorWidths& camera_make : SensorWidthTable()) {
    if (camera_make.make != make) {
      continue;
    }
    for (const auto& entry : camera_make.models) {
      if (entry.first == model) {
        return &entry;
      }
    }
  }
  return nullptr;
}

// Each row must exist exactly as written, and its stored float must equal the literal. Rows such
// as "benq"/"g1" and "ge"/"g1" share a model key under different makes.
TEST(SensorWidthTable, HoldsTheTellingRows) {
  struct Row {
    const char* make;
    const char* model;
    float width;
  };
  const Row kRows[] = {
      {"canon", "digitalixus100is", 6.16f},
      {"canon", "eos5dmarkii", 36.0f},
      {"canon", "eos5d", 35.8f},
      {"canon", "eos1dmarkiv", 27.9f},
      {"canon", "eosrebelt2i/550d", 22.3f},
      {"canon", "powershots100digitalixus", 5.33f},
      {"nikon", "d800", 35.9f},
      {"nikon", "d90", 23.6f},
      {"nikon", "coolpix4500", 7.11f},
      {"sigma", "sd9", 20.7f},
      {"leica", "s(type007)", 45.0f},
      {"pentax", "645d", 44.0f},
      {"pentax", "q", 6.16f},
      {"olympus", "m:robemr500i", 3.2f},
      {"nokia", "808pureview", 10.82f},
      {"nokia", "lumia1020", 8.64f},
      {"benq", "g1", 6.16f},
      {"ge", "g1", 5.75f},
  };
  for (const Row& row : kRows) {
    const auto* entry = FindEntry(row.make, row.model);
    ASSERT_NE(entry, nullptr) << row.make << " " << row.model;
    EXPECT_EQ(entry->second, row.width) << row.model;
  }

  // The lookup walks makes in table order, so Canon's place at index 3 and its first model are
  // part of the behaviour being fixed.
  const auto& canon = SensorWidthTable()[3];
  ASSERT_EQ(canon.make, "canon");
  EXPECT_EQ(canon.models.front().first, "digitalixus100is");
}

TEST(SensorWidthTable, KeysAndWidthsAreWellFormed) {
  // The make count is pinned at 35. `insert(...).second` is false for a make seen before, so a
  // duplicate make fails here.
  EXPECT_EQ(SensorWidthTable().size(), 35u);
  std::set<std::string> makes;
  for (const CameraMakeSensorWidths& camera_make : SensorWidthTable()) {
    EXPECT_TRUE(makes.insert(camera_make.make).second) << camera_make.make;
    for (const auto& [model, width] : camera_make.models) {
      // Finds any space, '-' or upper-case letter; npos means the key has none of them.
      EXPECT_EQ(model.find_first_of(" -ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                std::string::npos)
          << model;
      // The bounds 3.2 and 45.0 are exactly the smallest and largest widths among the rows checked
      // above.
      EXPECT_GE(width, 3.2f) << model;
      EXPECT_LE(width, 45.0f) << model;
    }
  }
}

TEST(LookupSensorWidth, FollowsTheMatchingRules) {
  struct Case {
    const char* make;
    const char* model;
    bool expected_found;
    float expected_width;
  };
  const Case kCases[] = {
      // An inexact match (eos5dmarkiii) before the exact one.
      {"Canon", "Canon EOS 5D Mark II", true, 36.0f},
      // eos5dmarkiii and eos5dmarkii both contain eos5d and come first.
      {"Canon", "Canon EOS 5D", false, 0},
      // The make key occurs in the make; only d90 occurs in the model.
      {"NIKON CORPORATION", "NIKON D90", true, 23.6f},
      // Both d800 and d80 occur in nikond800.
      {"NIKON CORPORATION", "NIKON D800", false, 0},
      {"Canon", "Canon PowerShot G12", true, 7.53f},
      // A model of only the make matches everything.
      {"Canon", "Canon", false, 0},
      // An empty make matches every make; benq's exact g1 is met first.
      {"", "G1", true, 6.16f},
      {"Konica", "DG-5W", true, 5.75f},
      {"OLYMPUS IMAGING CORP.", "E-M5", true, 17.3f},
      {"NOKIA", "Lumia 1020", true, 8.64f},
  };
  for (const Case& c : kCases) {
    // Compared only when a match is expected, because the width is meaningful only after true.
    double width = 0;
    EXPECT_EQ(LookupSensorWidth(c.make, c.model, &width), c.expected_found)
        << c.make << " / " << c.model;
    if (c.expected_found) {
      // The stored float widened to double.
      EXPECT_EQ(width, static_cast<double>(c.expected_width)) << c.model;
    }
  }
}

// No make key contains or is contained in "hasselblad", so no entry writes the width and the
// sentinel -1 survives.
TEST(LookupSensorWidth, UnknownMakeLeavesTheWidthUntouched) {
  double width = -1;
  EXPECT_FALSE(LookupSensorWidth("Hasselblad", "H6D-100c", &width));
  EXPECT_EQ(width, -1);
}

}  // namespace
}  // namespace zephal
