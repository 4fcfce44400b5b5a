#ifndef ZEPHAL_GUI_SCENE_READ_READER_INSIDE_INFLATION_H_
#define ZEPHAL_GUI_SCENE_READ_READER_INSIDE_INFLATION_H_

// The compressed stream of an OSGB file, inflated in steps: the registry's
// "zlib" compressor is replaced by one that tells what it inflates to a
// step ahead of taking it, and stops, naming the file damaged, as soon as
// what it inflates to is no scene stream, or claims more than what is left
// of the compressed stream can inflate to
// (gui/scene_read/reader/scene_stream_shape.h).

namespace zephal {
namespace inside {

// Replaces the registry's "zlib" compressor of OSGB streams.
void InflateOsgbInSteps();

}  // namespace inside
}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_READER_INSIDE_INFLATION_H_
