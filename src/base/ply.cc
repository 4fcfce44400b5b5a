/*
 * Reads and writes coloured point clouds in PLY. ReadPlyPoints parses the header into a PlyHeader
 * that records, for each of x, y, z, red, green and blue, its field position and its byte offset
 * in a vertex record. It then hands the rest of the same reader to the ASCII or binary body
 * parser, which uses those positions to fill one PlyPoint per declared vertex. Failures are raised
 * through the reader's Fail. WritePlyPoints writes an ASCII file whose header and trailing blank
 * line this reader accepts.
 */
#include "base/ply.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "base/text_file.h"
#include "util/string.h"

namespace zephal {
namespace {

enum class PlyFormat { kAscii, kBinaryLittleEndian, kBinaryBigEndian };

// Where each used property sits in a vertex record.
struct PlyProperty {
  bool found = false;
  size_t index = 0;   // position among the properties (ASCII data)
  size_t offset = 0;  // byte offset in a binary record
};

// num_vertices comes from the vertex element line. record_size sums the byte sizes of every vertex
// property, used or not, so binary records can be read whole. num_properties counts those
// properties for the ASCII field check.
struct PlyHeader {
  PlyFormat format = PlyFormat::kAscii;
  uint64_t num_vertices = 0;
  size_t record_size = 0;
  size_t num_properties = 0;
  // x, y, z, red, green, blue.
  PlyProperty properties[6];
};

// Maps a whole header line to a slot of PlyHeader::properties (0 to 2 for x, y, z, 3 to 5 for the
// colours) or to -1. The match is on the exact line, so extra spaces or another type give -1; the
// null entries are unused alternatives.
int PropertyRole(const std::string& line) {
  static const char* const kRoles[6][3] = {
      {"property float x", nullptr, nullptr},
      {"property float y", nullptr, nullptr},
      {"property float z", nullptr, nullptr},
      {"property uchar r", "property uchar red", "property uchar diffuse_red"},
      {"property uchar g", "property uchar green",
       "property uchar diffuse_green"},
      {"property uchar b", "property uchar blue",
       "property uchar diffuse_blue"},
  };
  for (int role = 0; role < 6; ++role) {
    for (const char* name : kRoles[role]) {
      if (name != nullptr && line == name) {
        return role;
      }
    }
  }
  return -1;
}

uint64_t ParseCount(TextFileReader& file, const std::string& text) {
  TextFields fields(file, text);
  return fields.NextUInt64();
}

PlyHeader ReadHeader(TextFileReader& file) {
  PlyHeader header;
  std::string line;
  if (!file.NextLine(&line) || line != "ply") {
    file.Fail("not a PLY file: the first line is not \"ply\"");
  }
  bool has_format = false;
  bool has_vertex_element = false;
  bool in_vertex_element = false;
  bool has_end = false;
  size_t property_index = 0;
  while (file.NextLine(&line)) {
    if (line == "end_header") {
      has_end = true;
      break;
    }
    // Only the three exact 1.0 format lines are accepted; any other line starting with "format"
    // fails.
    if (line.size() >= 6 && line.compare(0, 6, "format") == 0) {
      if (line == "format ascii 1.0") {
        header.format = PlyFormat::kAscii;
      } else if (line == "format binary_little_endian 1.0") {
        header.format = PlyFormat::kBinaryLittleEndian;
      } else if (line == "format binary_big_endian 1.0") {
        header.format = PlyFormat::kBinaryBigEndian;
      } else {
        file.Fail("unknown PLY format \"" + line + "\"");
      }
      has_format = true;
      continue;
    }
    const std::vector<std::string> fields = SplitString(line, " ");
    // Lines that are neither element nor property lines, such as comments, fall through both
    // branches and are ignored.
    const bool is_element = fields[0] == "element";
    const bool is_property = fields[0] == "property";
    if ((is_element || is_property) && fields.size() < 3) {
      // A nameless property would shift every later column.
      file.Fail("incomplete " + fields[0] + " line \"" + line + "\"");
    }
    if (is_element) {
      // Any element line ends the vertex element, so properties of later elements are neither
      // type-checked nor counted.
      in_vertex_element = false;
      const uint64_t count = ParseCount(file, fields[2]);
      if (fields[1] == "vertex") {
        if (has_vertex_element) {
          file.Fail("a second vertex element");
        }
        header.num_vertices = count;
        in_vertex_element = true;
        has_vertex_element = true;
      } else if (count > 0) {
        file.Fail("Only vertex elements supported");
      }
    } else if (is_property && in_vertex_element) {
      size_t size = 0;
      if (fields[1] == "float") {
        size = 4;
      } else if (fields[1] == "uchar") {
        size = 1;
      } else {
        file.Fail("PLY import only supports the float and uchar data types");
      }
      // A role records where its value sits, but every vertex property, used or not, advances the
      // index and the byte offset. For example, float x, uchar alpha, float y gives y index 2 and
      // offset 5.
      const int role = PropertyRole(line);
      if (role >= 0) {
        header.properties[role] = {true, property_index, header.record_size};
      }
      ++property_index;
      header.record_size += size;
    }
  }
  if (!has_end) {
    file.Fail("the header has no end_header line");
  }
  if (!has_format) {
    file.Fail("the header has no format line");
  }
  header.num_properties = property_index;
  // All six roles must be present, so a cloud without colour is rejected.
  if (!std::all_of(std::begin(header.properties), std::end(header.properties),
                   [](const PlyProperty& p) { return p.found; })) {
    file.Fail("Invalid PLY file format: Must specify x, y, z, and color");
  }
  return header;
}

float ReadFloat(const char* bytes, const bool big_endian) {
  // The byte copy reads a float from any record offset, aligned or not.
  char ordered[4];
  std::memcpy(ordered, bytes, 4);
  // The engine runs on little-endian machines.
  if (big_endian) {
    std::reverse(ordered, ordered + 4);
  }
  float value;
  std::memcpy(&value, ordered, 4);
  return value;
}

std::vector<PlyPoint> ReadBinaryBody(std::istream& stream,
                                     const TextFileReader& file,
                                     const PlyHeader& header) {
  const bool big_endian = header.format == PlyFormat::kBinaryBigEndian;
  // One buffer holds a whole record, so properties the point does not use are read and dropped
  // with it.
  std::vector<char> record(header.record_size);
  std::vector<PlyPoint> points;
  for (uint64_t i = 0; i < header.num_vertices; ++i) {
    // A short read fails with the number of whole vertices read so far, e.g. "after 2 of 5".
    if (!stream.read(record.data(), record.size())) {
      file.Fail("the data ends after " + std::to_string(i) + " of " +
                std::to_string(header.num_vertices) + " vertices");
    }
    PlyPoint point;
    for (int axis = 0; axis < 3; ++axis) {
      point.xyz(axis) =
          ReadFloat(&record[header.properties[axis].offset], big_endian);
    }
    for (int channel = 0; channel < 3; ++channel) {
      // Colours are taken as raw bytes; the cast turns each char back into 0 to 255.
      point.colour(channel) =
          static_cast<uint8_t>(record[header.properties[3 + channel].offset]);
    }
    points.push_back(point);
  }
  return points;
}

std::vector<PlyPoint> ReadAsciiBody(TextFileReader& file,
                                    const PlyHeader& header) {
  std::vector<PlyPoint> points;
  std::string line;
  size_t num_blank_lines = 0;
  while (file.NextLine(&line)) {
    // Blank lines are tolerated only at the end of the file (the writer ends
    // with one).
    if (line.empty()) {
      ++num_blank_lines;
      continue;
    }
    if (num_blank_lines > 0) {
      file.Fail("blank line among the vertices");
    }
    // Checked before parsing, so a surplus line fails at once rather than after the loop.
    if (points.size() == header.num_vertices) {
      file.Fail("more vertices than the " +
                std::to_string(header.num_vertices) + " declared");
    }
    std::vector<std::string> fields;
    TextFields reader(file, line);
    // Each field is trimmed. A line may hold fewer fields than num_properties; a missing field
    // that is used is caught by the lookup below.
    while (!reader.AtEnd()) {
      fields.push_back(TrimTextLine(reader.NextText()));
    }
    if (fields.size() > header.num_properties) {
      file.Fail(std::to_string(fields.size()) + " fields for " +
                std::to_string(header.num_properties) + " properties");
    }
    // Returns the field of a role by its header position, failing when this line is too short to
    // hold it.
    const auto field = [&](const int role) -> std::string {
      const size_t index = header.properties[role].index;
      if (index >= fields.size()) {
        file.Fail("too few fields");
      }
      return fields[index];
    };
    PlyPoint point;
    for (int role = 0; role < 6; ++role) {
      TextFields value(file, field(role));
      if (role < 3) {
        point.xyz(role) = value.NextReal();
      } else {
        point.colour(role - 3) = value.NextColour();
      }
    }
    points.push_back(point);
  }
  if (points.size() != header.num_vertices) {
    file.Fail("the data ends after " + std::to_string(points.size()) + " of " +
              std::to_string(header.num_vertices) + " vertices");
  }
  return points;
}

}  // namespace

std::vector<PlyPoint> ReadPlyPoints(const std::string& path) {
  TextFileReader file(path);
  const PlyHeader header = ReadHeader(file);
  // The binary parser reads the same reader's stream from the point just after the header lines.
  if (header.format == PlyFormat::kAscii) {
    return ReadAsciiBody(file, header);
  }
  return ReadBinaryBody(file.Stream(), file, header);
}

void WritePlyPoints(const std::string& path,
                    const std::vector<PlyPoint>& points) {
  FileOutputStream file = OpenTextFileForWriting(path);
  // The header uses the red/green/blue names, which PropertyRole accepts, so ReadPlyPoints can
  // read the file back.
  file << "ply" << kTextLineEnd;
  file << "format ascii 1.0" << kTextLineEnd;
  file << "element vertex " << points.size() << kTextLineEnd;
  file << "property float x" << kTextLineEnd;
  file << "property float y" << kTextLineEnd;
  file << "property float z" << kTextLineEnd;
  file << "property uchar red" << kTextLineEnd;
  file << "property uchar green" << kTextLineEnd;
  file << "property uchar blue" << kTextLineEnd;
  file << "end_header" << kTextLineEnd;
  for (const PlyPoint& point : points) {
    // Colours are printed through int so they appear as numbers rather than as characters.
    file << point.xyz(0) << " " << point.xyz(1) << " " << point.xyz(2) << " "
         << static_cast<int>(point.colour(0)) << " "
         << static_cast<int>(point.colour(1)) << " "
         << static_cast<int>(point.colour(2)) << kTextLineEnd;
  }
  // This closing empty line is the trailing blank line that ReadAsciiBody tolerates.
  file << kTextLineEnd;
  FinishFileWriting(&file, path);
}

}  // namespace zephal
