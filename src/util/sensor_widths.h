#ifndef ZEPHAL_UTIL_SENSOR_WIDTHS_H_
#define ZEPHAL_UTIL_SENSOR_WIDTHS_H_

// A compiled-in table of digital cameras with the physical width of their
// image sensors, for turning an EXIF focal length in millimetres into pixels.
//
// Keys are lower case without spaces and '-'; a model key leaves out its make
// ("eos5dmarkii" under "canon"). Lookups match by containment in either
// direction, walking the makes and each make's models in table order, so the
// order of the entries is part of the behaviour.

#include <string>
#include <utility>
#include <vector>

namespace zephal {

struct CameraMakeSensorWidths {
  std::string make;
  // (model key, sensor width in millimetres) in lookup order.
  std::vector<std::pair<std::string, float>> models;
};

// The table, in the order in which the lookup walks it.
const std::vector<CameraMakeSensorWidths>& SensorWidthTable();

// Finds the sensor width in millimetres for an EXIF make and model.
//
// Both texts lose their spaces and '-' and are lower-cased, and the make is
// removed from the model. A make matches a key when either contains the
// other (an empty make matches all); within it a model entry matches the
// same way. An exact model match returns at once; otherwise the result is
// true only when exactly one entry matched in all. A make whose second
// inexact match is met is left for the next make. The width is written at
// every matching entry, so it is meaningful only after true.
bool LookupSensorWidth(const std::string& make, const std::string& model,
                       double* sensor_width);

}  // namespace zephal

#endif  // ZEPHAL_UTIL_SENSOR_WIDTHS_H_
