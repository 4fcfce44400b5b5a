/*
 * Checks that a PLY stream holds every record its header declares, without storing the body's
 * values. ReadHeader reads the header byte by byte, leaving the stream just past end_header, and
 * builds a list of elements with their counts and property types. CheckAsciiBody or
 * CheckBinaryBody then walks every record of every element in header order from that point, and
 * list items that name vertices are checked against the vertex element's count. Every check throws
 * LayoutFault through Fail, and PlyLayoutFault turns the first one into its text, or returns an
 * empty string when none is thrown.
 */
#include "base/ply_layout.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "util/string.h"

namespace zephal {
namespace {

enum class PlyEncoding { kAscii, kLittleEndian, kBigEndian };

enum class ValueKind { kSigned, kUnsigned, kReal };

struct ValueType {
  const char* name;
  int size;
  ValueKind kind;
};

// Each PLY type name with its byte size and kind; names that share a size and kind, such as int
// and int32, behave alike.
constexpr ValueType kValueTypes[] = {
    {"char", 1, ValueKind::kSigned},     {"int8", 1, ValueKind::kSigned},
    {"uchar", 1, ValueKind::kUnsigned},  {"uint8", 1, ValueKind::kUnsigned},
    {"short", 2, ValueKind::kSigned},    {"int16", 2, ValueKind::kSigned},
    {"ushort", 2, ValueKind::kUnsigned}, {"uint16", 2, ValueKind::kUnsigned},
    {"int", 4, ValueKind::kSigned},      {"int32", 4, ValueKind::kSigned},
    {"uint", 4, ValueKind::kUnsigned},   {"uint32", 4, ValueKind::kUnsigned},
    {"float", 4, ValueKind::kReal},      {"float32", 4, ValueKind::kReal},
    {"double", 8, ValueKind::kReal},     {"float64", 8, ValueKind::kReal},
};

// Readers keep counts in an int.
constexpr uint64_t kMostRecords = INT_MAX;
// A header is a few hundred bytes; a longer line is not one.
constexpr size_t kLongestHeaderLine = 4096;

// count is set only for lists. value gives the size a binary record skips, or the type a vertex
// number is read as.
struct PlyProperty {
  bool list = false;
  ValueType count;  // of a list
  ValueType value;  // of the property, or of a list's items
  // A face's list of vertex numbers, each of which must name a vertex.
  bool vertex_numbers = false;
};

struct PlyElement {
  std::string name;
  uint64_t count = 0;
  std::vector<PlyProperty> properties;
};

struct PlyHeader {
  PlyEncoding encoding = PlyEncoding::kAscii;
  std::vector<PlyElement> elements;
};

// Thrown by every check and caught only in PlyLayoutFault, so the first fault ends the whole
// check.
class LayoutFault : public std::exception {
 public:
  explicit LayoutFault(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

[[noreturn]] void Fail(const std::string& text) { throw LayoutFault(text); }

// Splits on spaces, tabs and carriage returns and drops empty words, so CR LF headers and repeated
// spaces give the same words; e.g. "element  vertex 4\r" gives element, vertex, 4.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

ValueType TypeNamed(const std::string& name, const std::string& line) {
  for (const ValueType& type : kValueTypes) {
    if (name == type.name) return type;
  }
  // Fail never returns, so no value is needed after the loop.
  Fail("the header line \"" + line + "\" names no PLY type");
}

// A whole number of at most kMostRecords, or -1.
int64_t Count(const std::string& word) {
  // At most ten digits keeps std::stoull far from overflow. A sign, an empty word or any other
  // character gives -1, and e.g. "2147483648" parses but exceeds kMostRecords, so it also gives
  // -1.
  if (word.empty() || word.size() > 10 ||
      !std::all_of(word.begin(), word.end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  const uint64_t value = std::stoull(word);
  return value > kMostRecords ? -1 : static_cast<int64_t>(value);
}

bool ReadHeaderLine(std::istream& file, std::string* line) {
  line->clear();
  char c;
  while (file.get(c)) {
    if (c == '\n') return true;
    // The limit is checked before the 4097th byte is appended, so a line of exactly 4096 bytes
    // still passes.
    if (line->size() == kLongestHeaderLine) {
      Fail("the header holds a line longer than " +
           std::to_string(kLongestHeaderLine) + " bytes");
    }
    *line += c;
  }
  // At the end of the stream, a last line without its line end still counts; an empty remainder
  // means no line.
  return !line->empty();
}

void ReadProperty(const std::vector<std::string>& words,
                  const std::string& line, PlyHeader* header) {
  if (header->elements.empty()) {
    Fail("the header line \"" + line + "\" comes before any element");
  }
  PlyElement& element = header->elements.back();
  PlyProperty property;
  // A list line must read "property list <count type> <item type> <name>", which is five words.
  if (words.size() >= 2 && words[1] == "list") {
    if (words.size() != 5) Fail("incomplete list property \"" + line + "\"");
    property.list = true;
    property.count = TypeNamed(words[2], line);
    if (property.count.kind == ValueKind::kReal) {
      Fail("the list property \"" + line + "\" has a count of real type");
    }
    property.value = TypeNamed(words[3], line);
    // Only integer items of a face's vertex_indices or vertex_index list are checked against the
    // vertex count; other lists are only measured.
    property.vertex_numbers =
        element.name == "face" &&
        (words[4] == "vertex_indices" || words[4] == "vertex_index") &&
        property.value.kind != ValueKind::kReal;
  } else {
    if (words.size() != 3) Fail("incomplete property \"" + line + "\"");
    property.value = TypeNamed(words[1], line);
  }
  element.properties.push_back(property);
}

PlyHeader ReadHeader(std::istream& file) {
  std::string line;
  if (!ReadHeaderLine(file, &line) ||
      Words(line) != std::vector<std::string>{"ply"}) {
    Fail("not a PLY file: the first line is not \"ply\"");
  }
  PlyHeader header;
  bool has_format = false;
  while (ReadHeaderLine(file, &line)) {
    const std::vector<std::string> words = Words(line);
    const std::string keyword = words.empty() ? "" : words[0];
    if (keyword == "end_header") {
      if (!has_format) Fail("the header has no format line");
      // A reader frees what it never allocated for a file of no element.
      if (header.elements.empty()) Fail("the header declares no element");
      return header;
    }
    if (keyword == "comment" || keyword == "obj_info") continue;
    if (keyword == "format") {
      const std::vector<std::pair<std::string, PlyEncoding>> kFormats = {
          {"ascii", PlyEncoding::kAscii},
          {"binary_little_endian", PlyEncoding::kLittleEndian},
          {"binary_big_endian", PlyEncoding::kBigEndian}};
      const auto format =
          std::find_if(kFormats.begin(), kFormats.end(), [&](const auto& f) {
            return words.size() == 3 && words[1] == f.first &&
                   words[2] == "1.0";
          });
      // A second format line, even a valid one, is reported as an unknown format.
      if (format == kFormats.end() || has_format) {
        Fail("unknown PLY format \"" + line + "\"");
      }
      header.encoding = format->second;
      has_format = true;
    } else if (keyword == "element") {
      // Requiring three words first also guarantees that words[1] exists for the element name
      // below.
      const int64_t count = words.size() == 3 ? Count(words[2]) : -1;
      if (count < 0) {
        Fail("the element line \"" + line + "\" gives no count of at most " +
             std::to_string(kMostRecords));
      }
      header.elements.push_back({words[1], static_cast<uint64_t>(count), {}});
    } else if (keyword == "property") {
      ReadProperty(words, line, &header);
    } else {
      // Blank lines have an empty keyword and so fail here too.
      Fail("the header line \"" + line + "\" is no PLY header line");
    }
  }
  // Reached when the stream ends before an end_header line.
  Fail("the header has no end_header line");
}

// The first element named vertex gives the count. With no such element the count is 0, so every
// vertex number fails the range check.
uint64_t VertexCount(const PlyHeader& header) {
  for (const PlyElement& element : header.elements) {
    if (element.name == "vertex") return element.count;
  }
  return 0;
}

// Records are numbered from 1 for the user: record 0 of a face element of 30 reads "face 1 of 30".
std::string Place(const PlyElement& element, uint64_t record) {
  return element.name + " " + std::to_string(record + 1) + " of " +
         std::to_string(element.count);
}

void CheckVertexNumber(int64_t number, uint64_t vertices,
                       const PlyElement& element, uint64_t record) {
  if (number < 0 || static_cast<uint64_t>(number) >= vertices) {
    Fail(Place(element, record) + " names vertex " + std::to_string(number) +
         " of " + std::to_string(vertices));
  }
}

// The bytes of a binary body, read in order.
class BinaryBody {
 public:
  BinaryBody(std::istream& file, bool big_endian)
      : file_(file), big_endian_(big_endian) {}

  bool Skip(uint64_t bytes) { return SkipUpTo(bytes) == bytes; }

  // Skips `bytes` or up to the end; how many were skipped.
  uint64_t SkipUpTo(uint64_t bytes) {
    // ignore stops at the end of the stream, and gcount tells how many bytes it passed.
    file_.ignore(static_cast<std::streamsize>(bytes));
    return static_cast<uint64_t>(file_.gcount());
  }

  // An integer of `type`; false when the file ends first.
  bool ReadInteger(const ValueType& type, int64_t* value) {
    unsigned char bytes[8];
    if (!file_.read(reinterpret_cast<char*>(bytes), type.size)) return false;
    // Reversing big-endian bytes puts every value in little-endian order, which the loop below
    // assembles from the last byte down.
    if (big_endian_) std::reverse(bytes, bytes + type.size);
    uint64_t bits = 0;
    for (int i = type.size - 1; i >= 0; --i) bits = (bits << 8) | bytes[i];
    // Sign-extends signed types narrower than 8 bytes. A char byte 0xff gives bits 0xff with its
    // top bit set, so the upper 56 bits are filled and the value is -1.
    if (type.kind == ValueKind::kSigned && type.size < 8 &&
        (bits >> (8 * type.size - 1)) != 0) {
      bits |= ~uint64_t{0} << (8 * type.size);
    }
    *value = static_cast<int64_t>(bits);
    return true;
  }

 private:
  std::istream& file_;
  bool big_endian_;
};

void CheckBinaryRecord(BinaryBody* body, const PlyElement& element,
                       uint64_t record, uint64_t vertices) {
  // ends never returns, because Fail throws.
  const auto ends = [&] { Fail("the data ends in " + Place(element, record)); };
  for (const PlyProperty& property : element.properties) {
    if (!property.list) {
      if (!body->Skip(property.value.size)) ends();
      continue;
    }
    int64_t items = 0;
    if (!body->ReadInteger(property.count, &items)) ends();
    // Bounding the count by kMostRecords keeps items times an item size of at most 8 within
    // uint64_t for the skip below.
    if (items < 0 || static_cast<uint64_t>(items) > kMostRecords) {
      Fail(Place(element, record) + " has a list of " + std::to_string(items) +
           " items");
    }
    if (!property.vertex_numbers) {
      if (!body->Skip(static_cast<uint64_t>(items) * property.value.size)) {
        ends();
      }
      continue;
    }
    // Vertex lists are read item by item so that each number can be range-checked.
    for (int64_t i = 0; i < items; ++i) {
      int64_t number = 0;
      if (!body->ReadInteger(property.value, &number)) ends();
      CheckVertexNumber(number, vertices, element, record);
    }
  }
}

// The size of each record of `element`; 0 when it holds a list.
uint64_t FixedRecordSize(const PlyElement& element) {
  // An element with no properties also gives 0, and is then walked record by record with nothing
  // to read.
  uint64_t size = 0;
  for (const PlyProperty& property : element.properties) {
    if (property.list) return 0;
    size += property.value.size;
  }
  return size;
}

void CheckBinaryBody(std::istream& file, const PlyHeader& header) {
  BinaryBody body(file, header.encoding == PlyEncoding::kBigEndian);
  const uint64_t vertices = VertexCount(header);
  for (const PlyElement& element : header.elements) {
    const uint64_t record_size = FixedRecordSize(element);
    if (record_size > 0) {
      // Without lists the records are skipped at once, and a count that
      // the file cannot hold is found without a step per record.
      const uint64_t held = body.SkipUpTo(element.count * record_size);
      if (held < element.count * record_size) {
        // The record that runs short is held / record_size, counted from 0: 9 bytes of 4-byte
        // vertices end within record 2, reported as "vertex 3".
        Fail("the data ends in " + Place(element, held / record_size));
      }
      continue;
    }
    for (uint64_t record = 0; record < element.count; ++record) {
      CheckBinaryRecord(&body, element, record, vertices);
    }
  }
}

// A whole number that fits an int64_t, or false.
bool WholeNumber(const std::string& word, int64_t* value) {
  return ParseNumber(word, value) == ParsedNumber::kNumber;
}

void CheckAsciiRecord(const std::vector<std::string>& words,
                      const PlyElement& element, uint64_t record,
                      uint64_t vertices) {
  size_t next = 0;
  // Hands out the line's words in order and fails once the line runs out; words left after the
  // last property are not checked.
  const auto value = [&]() -> const std::string& {
    if (next == words.size()) {
      Fail(Place(element, record) + " has too few values");
    }
    return words[next++];
  };
  for (const PlyProperty& property : element.properties) {
    if (!property.list) {
      // A plain value only needs to be present; its text is not parsed.
      value();
      continue;
    }
    const std::string& count = value();
    int64_t items = 0;
    if (!WholeNumber(count, &items) || items < 0 ||
        static_cast<uint64_t>(items) > kMostRecords) {
      Fail(Place(element, record) + " has a list of \"" + count + "\" items");
    }
    for (int64_t i = 0; i < items; ++i) {
      const std::string& item = value();
      // Other list items are consumed so that later properties line up with the right words, but
      // they are not parsed.
      if (!property.vertex_numbers) continue;
      int64_t number = 0;
      if (!WholeNumber(item, &number)) {
        Fail(Place(element, record) + " names vertex \"" + item + "\"");
      }
      CheckVertexNumber(number, vertices, element, record);
    }
  }
}

void CheckAsciiBody(std::istream& file, const PlyHeader& header) {
  const uint64_t vertices = VertexCount(header);
  std::string line;
  for (const PlyElement& element : header.elements) {
    for (uint64_t record = 0; record < element.count; ++record) {
      // Each record takes exactly one line. std::getline still returns a last line that has no
      // line end, so a file cut only at its final newline passes.
      if (!std::getline(file, line)) {
        Fail("the data ends before " + Place(element, record));
      }
      // An empty line gives no words, so it fails as too few values for any element that has
      // properties.
      CheckAsciiRecord(Words(line), element, record, vertices);
    }
  }
}

}  // namespace

std::string PlyLayoutFault(std::istream& file) {
  try {
    const PlyHeader header = ReadHeader(file);
    if (header.encoding == PlyEncoding::kAscii) {
      CheckAsciiBody(file, header);
    } else {
      CheckBinaryBody(file, header);
    }
  } catch (const LayoutFault& fault) {
    return fault.what();
  }
  return std::string();
}

}  // namespace zephal
