/*
 * Maps a camera's make and model text to a sensor width in millimetres, using a fixed table keyed
 * by make and then by model. The table is built once, on first use, and kept for the rest of the
 * run. A lookup normalizes both inputs and strips the make out of the model. It then matches keys
 * by substring in either direction, so a key may sit inside the input or the input inside a key.
 * An exact model match is taken at once; otherwise the lookup succeeds only where exactly one
 * inexact match is found.
 */
#include "util/sensor_widths.h"

#include "util/string.h"

namespace zephal {
namespace {

// Usual widths of the small sensor formats, in millimetres.
constexpr float kType1_2_7 = 5.33f;   // 1/2.7"
constexpr float kType1_2_5 = 5.75f;   // 1/2.5"
constexpr float kType1_2_33 = 6.08f;  // 1/2.33"
constexpr float kType1_2_3 = 6.16f;   // 1/2.3"
constexpr float kType1_1_8 = 7.11f;   // 1/1.8"
constexpr float kType1_1_7 = 7.53f;   // 1/1.7"
// Formats shared by many models are named here. All other widths are written in the table as plain
// literals on each model.
constexpr float kType2_3 = 8.8f;      // 2/3"
constexpr float kType1 = 13.2f;       // 1"
constexpr float kFourThirds = 17.3f;

// Order matters to LookupSensorWidth. An exact model key returns as soon as it is reached, but
// inexact matches are counted in table order. Within "canon", for example, "eos5dmarkiii" comes
// before "eos5dmarkii", so the model "eos5dmarkii" first counts one inexact match and then returns
// on the exact one.
std::vector<CameraMakeSensorWidths> BuildSensorWidthTable() {
  // Makes without entries are kept so that the set of make keys stays that
  // of the cameras the table is meant to cover.
  return {
      {"acer", {}},
      {"agfaphoto", {}},
      {"benq",
       {{"g1", kType1_2_3}, {"gh600", kType1_2_3}, {"gh700", kType1_2_3}}},
      {"canon",
       {{"digitalixus100is", kType1_2_3},
        {"digitalixus80is", kType1_2_5},
        {"eos1000d", 22.2f},
        {"eos100d", 22.3f},
        {"eos10d", 22.7f},
        {"eos1100d", 22.2f},
        {"eos1dmarkii", 28.7f},
        {"eos1dmarkiii", 28.1f},
        {"eos1dmarkiv", 27.9f},
        {"eos1dsmarkii", 36.0f},
        {"eos1dsmarkiii", 36.0f},
        {"eos1dx", 36.0f},
        {"eos20d", 22.5f},
        {"eos300ddigital", 22.7f},
        {"eos30d", 22.5f},
        {"eos350ddigital", 22.2f},
        {"eos400ddigital", 22.2f},
        {"eos40d", 22.2f},
        {"eos450d", 22.2f},
        {"eos500d", 22.3f},
        {"eos550d", 22.3f},
        {"eos600d", 22.3f},
        {"eos50d", 22.3f},
        {"eos5dmarkiii", 36.0f},
        {"eos5dmarkii", 36.0f},
        {"eos5dsr", 36.0f},
        {"eos5ds", 36.0f},
        {"eos5d", 35.8f},
        {"eos60da", 22.3f},
        {"eos60d", 22.3f},
        {"eos650d", 22.3f},
        {"eos6d", 35.8f},
        {"eos700d", 22.3f},
        {"eos70d", 22.5f},
        {"eos7d", 22.3f},
        {"eosm", 22.3f},
        {"eosrebelt2i/550d", 22.3f},
        {"powershota620", kType1_1_8},
        {"powershota640", kType1_1_8},
        {"powershotg10", kType1_1_7},
        {"powershotg11", kType1_1_7},
        {"powershotg12", kType1_1_7},
        {"powershotg15", kType1_1_7},
        {"powershotg1x", 18.7f},
        {"powershotg7x", kType1},
        {"powershotg9", kType1_1_7},
        {"powershotpro1", kType2_3},
        {"powershots100digitalixus", kType1_2_7},
        {"powershots100", kType1_1_7},
        {"powershots90", kType1_1_7},
        {"powershots95", kType1_1_7},
        {"powershotsx100is", kType1_2_5},
        {"powershotsx260hs", kType1_2_3},
        {"powershotsx40hs", kType1_2_3},
        {"powershotsx50hs", kType1_2_3}}},
      {"casio",
       {{"ex100", kType1_1_7},
        {"exf1", kType1_1_8},
        {"exfh100", kType1_2_3},
        {"exz1000", kType1_1_8},
        {"exz750", kType1_2_5},
        {"exzr100", kType1_2_3},
        {"exzr1000", kType1_2_3}}},
      {"concord", {}},
      {"contax", {{"ndigital", 36.0f}, {"tvsdigital", kType1_1_8}}},
      {"epson", {{"rd1", 23.7f}, {"rd1s", 23.7f}, {"rd1x", 23.7f}}},
      {"fujifilm",
       {{"finepixf200exr", 8.0f},
        {"finepixf30", kType1_1_7},
        {"finepixf31fd", kType1_1_7},
        {"finepixhs10", kType1_2_3},
        {"finepixs100fs", kType2_3},
        {"finepixs3pro", 23.0f},
        {"finepixs5pro", 23.0f},
        {"x100", 23.6f},
        {"x100s", 23.6f},
        {"x100t", 23.6f},
        {"x10", kType2_3},
        {"x20", kType2_3},
        {"x30", kType2_3},
        {"xa1", 23.6f},
        {"xe1", 23.6f},
        {"xe2", 23.6f},
        {"xf1", kType2_3},
        {"xpro1", 23.6f},
        {"xq1", kType2_3},
        {"xs1", kType2_3},
        {"xt1", 23.6f},
        {"xt10", 23.6f}}},
      {"ge", {{"g1", kType1_2_5}, {"x5", kType1_2_3}, {"x500", kType1_2_3}}},
      {"hp", {}},
      {"jenoptik", {}},
      {"jvc", {}},
      {"kodak",
       {{"dcspro14n", 36.0f},
        {"dcsproslr/n", 36.0f},
        {"easysharep880", kType1_1_8}}},
      {"konica", {}},
      {"konica-minolta",
       {{"alpha7digital", 23.5f},
        {"alphasweetdigital", 23.5f},
        {"dg5w", kType1_2_5},
        {"dimagea2", kType2_3},
        {"dimagea200", kType2_3},
        {"dimagez5", kType1_2_5},
        {"dynax5d", 23.5f},
        {"dynax7d", 23.5f},
        {"maxxum5d", 23.5f},
        {"maxxum7d", 23.5f}}},
      {"kyocera", {}},
      {"leica",
       {{"m(typ240)", 35.8f},
        {"m8", 27.0f},
        {"m9", 35.8f},
        {"q(typ116)", 36.0f},
        {"s(type007)", 45.0f},
        {"s2", 45.0f},
        {"x1", 23.6f},
        {"x2", 23.6f}}},
      {"minolta",
       {{"dimage7", kType2_3},
        {"dimage7hi", kType2_3},
        {"dimage7i", kType2_3},
        {"dimagea1", kType2_3}}},
      {"minox", {}},
      {"nikon",
       {{"coolpix4500", kType1_1_8},
        {"coolpix5000", kType2_3},
        {"coolpix5700", kType2_3},
        {"coolpix8700", kType2_3},
        {"coolpix990", kType1_1_8},
        {"coolpix995", kType1_1_8},
        {"coolpixa", 23.6f},
        {"d1", 23.7f},
        {"d100", 23.7f},
        {"d1x", 23.7f},
        {"d200", 23.6f},
        {"d2x", 23.7f},
        {"d3", 36.0f},
        {"d300", 23.6f},
        {"d3000", 23.6f},
        {"d300s", 23.6f},
        {"d3100", 23.1f},
        {"d3200", 23.2f},
        {"d3s", 36.0f},
        {"d3x", 35.9f},
        {"d4", 36.0f},
        {"d40", 23.7f},
        {"d40x", 23.6f},
        {"d50", 23.7f},
        {"d5000", 23.6f},
        {"d5100", 23.6f},
        {"d5200", 23.5f},
        {"d60", 23.6f},
        {"d600", 35.9f},
        {"d610", 35.9f},
        {"d70", 23.7f},
        {"d700", 36.0f},
        {"d7000", 23.6f},
        {"d70s", 23.7f},
        {"d7100", 23.5f},
        {"d7200", 23.5f},
        {"d750", 35.9f},
        {"d80", 23.6f},
        {"d800", 35.9f},
        {"d800e", 35.9f},
        {"d810", 35.9f},
        {"d90", 23.6f}}},
      {"nokia", {{"808pureview", 10.82f}, {"lumia1020", 8.64f}}},
      {"olympus",
       {{"c5050z", kType1_1_8}, {"c8080wz", kType2_3},  {"e1", kFourThirds},
        {"e10", kType2_3},      {"e20", kType2_3},      {"e3", kFourThirds},
        {"e300", kFourThirds},  {"e330", kFourThirds},  {"e410", kFourThirds},
        {"e5", kFourThirds},    {"e500", kFourThirds},  {"e510", kFourThirds},
        {"e620", kFourThirds},  {"em1", kFourThirds},   {"em10", kFourThirds},
        {"em5", kFourThirds},   {"ep1", kFourThirds},   {"ep2", kFourThirds},
        {"epl1", kFourThirds},  {"m:robemr500i", 3.2f}, {"sp350", kType1_1_8}}},
      {"panasonic",
       {{"dmcfz1000", kType1},
        {"dmcfz200", kType1_2_3},
        {"dmcfz50", kType1_1_8},
        {"dmcfz8", kType1_2_5},
        {"dmcg1", kFourThirds},
        {"dmcgf1", kFourThirds},
        {"dmcgh1", kFourThirds},
        {"dmcgh2", kFourThirds},
        {"dmcgh3", kFourThirds},
        {"dmcgh4", kFourThirds},
        {"dmcgx1", kFourThirds},
        {"dmclx7", kType1_1_7},
        {"dmctz5", kType1_2_33}}},
      {"pentax",
       {{"*istd", 23.5f},
        {"*istdl", 23.5f},
        {"*istds", 23.5f},
        {"645d", 44.0f},
        {"k1", 35.9f},
        {"k100d", 23.5f},
        {"k10d", 23.5f},
        {"k200d", 23.5f},
        {"k20d", 23.4f},
        {"k3", 23.5f},
        {"k5", 23.7f},
        {"k5ii", 23.7f},
        {"k7", 23.4f},
        {"kr", 23.6f},
        {"kx", 23.6f},
        {"q", kType1_2_3},
        {"q10", kType1_2_3},
        {"q7", kType1_1_7}}},
      {"praktica", {}},
      {"ricoh", {{"gr", 23.7f}, {"grdigital", kType1_1_8}}},
      {"rollei", {}},
      {"samsung",
       {{"ex1", kType1_1_7},
        {"gx10", 23.5f},
        {"nx10", 23.4f},
        {"nx100", 23.4f},
        {"nx11", 23.4f},
        {"nx20", 23.5f},
        {"nx200", 23.5f},
        {"nx300", 23.5f}}},
      {"sanyo", {}},
      {"sigma",
       {{"dp1", 20.7f},
        {"dp2", 20.7f},
        {"sd1", 24.0f},
        {"sd10", 20.7f},
        {"sd14", 20.7f},
        {"sd15", 20.7f},
        {"sd9", 20.7f}}},
      {"sony",
       {{"dscf717", kType2_3},   {"dscf828", kType2_3}, {"dsch1", kType1_2_5},
        {"dschx9v", kType1_2_3}, {"dscr1", 21.5f},      {"dscrx100", kType1},
        {"dscrx100m2", kType1},  {"dscrx10", kType1},   {"dscrx1", 35.8f},
        {"dscw80", kType1_2_5},  {"dslra100", 23.6f},   {"dslra700", 23.5f},
        {"dslra900", 35.9f},     {"ilce6000", 23.5f},   {"ilce7", 35.8f},
        {"ilce7r", 35.9f},       {"nex5", 23.4f},       {"nex6", 23.5f},
        {"nex7", 23.5f},         {"slta55v", 23.5f}}},
      {"toshiba", {}},
      {"vivitar", {}},
      {"yakumo", {}},
  };
}

// Spaces and hyphens are removed and ToLowerCase is applied, so that input text lines up with the
// run-together lower-case keys. For example, "EOS 5D Mark II" becomes "eos5dmarkii". Other
// punctuation, such as "/", ":" or parentheses, is kept as it is.
std::string NormalizeCameraText(const std::string& text) {
  std::string normalized = ReplaceAll(ReplaceAll(text, " ", ""), "-", "");
  ToLowerCase(&normalized);
  return normalized;
}

// The test goes both ways, so "canon" matches a key that holds it and a key that it holds. An
// empty string is found in every string, so an empty side matches every key.
bool EitherContainsTheOther(const std::string& a, const std::string& b) {
  return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

}  // namespace

const std::vector<CameraMakeSensorWidths>& SensorWidthTable() {
  // A function-local static is initialized once, even under concurrent first calls, and the
  // returned reference stays valid for the rest of the program.
  static const std::vector<CameraMakeSensorWidths> kTable =
      BuildSensorWidthTable();
  return kTable;
}

// Returns true either on an exact model match or when exactly one inexact match was seen across
// all makes. Every match, exact or not, writes *sensor_width, so the output may have been written
// even when the result is false.
bool LookupSensorWidth(const std::string& make, const std::string& model,
                       double* sensor_width) {
  const std::string normalized_make = NormalizeCameraText(make);
  std::string normalized_model = NormalizeCameraText(model);
  // An empty make would give ReplaceAll an empty pattern, so it is skipped. Otherwise the make is
  // cut from the model: make "Canon" with model "Canon EOS 5D" gives "eos5d".
  if (!normalized_make.empty()) {
    normalized_model = ReplaceAll(normalized_model, normalized_make, "");
  }

  // This count spans every make that matches, not just one. As a result, a single inexact match
  // under each of two makes still leaves the result false.
  int num_matches = 0;
  for (const CameraMakeSensorWidths& camera_make : SensorWidthTable()) {
    // More than one make key can match, for example through an empty make or a make that contains
    // another make's key. Each make that matches has its models scanned in turn.
    if (!EitherContainsTheOther(camera_make.make, normalized_make)) {
      continue;
    }
    for (const auto& [model_key, width] : camera_make.models) {
      // With an empty model, every key of a matching make counts as an inexact match, so the scan
      // of that make stops after its first two keys.
      if (!EitherContainsTheOther(model_key, normalized_model)) {
        continue;
      }
      *sensor_width = width;
      // An exact match wins even after inexact ones have been counted, because it returns before
      // the count is checked.
      if (normalized_model == model_key) {
        return true;
      }
      // Two inexact matches make this make ambiguous; later makes may still
      // hold an exact one.
      if (++num_matches > 1) {
        // Leaving the loop here keeps the count above one. Any later return of true therefore
        // needs an exact match in another make.
        break;
      }
    }
  }
  // Zero matches, or more than one inexact match without any exact match, gives false.
  return num_matches == 1;
}

}  // namespace zephal
