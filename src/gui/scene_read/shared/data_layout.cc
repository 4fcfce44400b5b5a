/*
 * Turns a scene read's texts and scene data into one byte layout and back, using a single set of
 * Transfer templates that gives the field order for both directions. LayoutWriter stages the
 * header and the small fields in one string. It keeps each run of values as a pointer to where the
 * run already lies, so WriteTo sends staged and external pieces together in vectored writes.
 * LayoutReader walks the given bytes with a failure flag that never clears, pointing runs into
 * those bytes instead of copying them. Every run starts at a multiple of 16 from the layout's
 * start, and the header's size word is patched in once the total is known.
 */
#include "gui/scene_read/shared/data_layout.h"

#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace zephal {
namespace {

// The header is these 8 bytes, the 4-byte version, a 4-byte zero word and the 8-byte total size,
// 24 bytes in all before the texts.
constexpr char kMagic[8] = {'L', 'U', 'M', 'S', 'C', 'E', 'N', 'E'};
// ParseSceneLayout accepts no other version, so this word is what tells layouts of a different
// field order apart.
constexpr uint32_t kVersion = 2;
constexpr uint64_t kRunAlignment = 16;
// The magic, the version, a word of padding and the layout's size.
constexpr uint64_t kSizeOffset = sizeof(kMagic) + 2 * sizeof(uint32_t);

// Returns the zero bytes that bring `offset` up to the next multiple of 16. Offset 40 gives (16 -
// 8) % 16 = 8, and offset 48 gives 16 % 16 = 0 rather than a whole extra block.
uint64_t Padding(uint64_t offset) {
  return (kRunAlignment - offset % kRunAlignment) % kRunAlignment;
}

// Gathers the layout: the small fields in a buffer of its own, the runs
// where they lie; writes both in as few calls as it can.
class LayoutWriter {
 public:
  // Gathering cannot fail, so the transfers' early returns on !ok() never fire while writing;
  // failures come only from WriteTo.
  bool ok() const { return true; }

  // Appends the value's own bytes. The assertion keeps out types with padding, whose written bytes
  // would not be fixed by the value alone.
  template <typename T>
  void Value(const T& value) {
    static_assert(std::is_trivially_copyable<T>::value &&
                      std::has_unique_object_representations<T>::value,
                  "a value is written as its bytes, without padding");
    staged_.append(reinterpret_cast<const char*>(&value), sizeof(T));
  }
  // Floating values go through Bits, which copies their bytes without the representation check.
  void Value(const float& value) { Bits(value); }
  void Value(const double& value) { Bits(value); }

  // A text is its 8-byte length followed by its bytes, unpadded, so an empty text takes only the
  // length word.
  void Text(const std::string& text) {
    Value(static_cast<uint64_t>(text.size()));
    staged_.append(text);
  }

  // The order of steps matters. The size word is staged first, and the padding is then worked out
  // from the offset after it, so the run's first byte falls on a multiple of 16 exactly where
  // LayoutReader::Run skips to. The run's bytes are not copied but become a piece of their own, so
  // they must stay valid until WriteTo.
  void Run(const SceneBytes& run) {
    Value(run.size);
    staged_.append(Padding(Offset()), '\0');
    EndStagedPiece();
    pieces_.push_back({run.data, 0, run.size});
    external_ += run.size;
  }

  // Writes the count only, because the least size per entry matters to the reader alone.
  template <typename T>
  bool Size(const std::vector<T>& list, uint64_t) {
    Value(static_cast<uint64_t>(list.size()));
    return true;
  }

  // Writes the layout to `descriptor` from its start and cuts the file
  // there.
  bool WriteTo(int descriptor) {
    // Closes the last staged piece, so that the pieces cover the whole layout in order.
    EndStagedPiece();
    const uint64_t size = Offset();
    // The size word lies at byte 16 of staged_, inside the first piece, because the header is
    // staged before anything else.
    std::memcpy(&staged_[kSizeOffset], &size, sizeof(size));
    std::vector<iovec> vectors;
    vectors.reserve(pieces_.size());
    // Pointers into staged_ are taken only here, after the last append, because appending can move
    // the string's buffer; until now pieces keep offsets instead.
    for (const Piece& piece : pieces_) {
      const uint8_t* start =
          piece.external != nullptr
              ? piece.external
              : reinterpret_cast<const uint8_t*>(staged_.data()) +
                    piece.staged_offset;
      // An empty run gives a zero-length piece, which is left out of the vectors.
      if (piece.size > 0) {
        vectors.push_back({const_cast<uint8_t*>(start), piece.size});
      }
    }
    // ftruncate drops whatever the file held past the new end, so writing a shorter layout over a
    // longer one leaves no old tail.
    return WriteAll(descriptor, &vectors) &&
           ftruncate(descriptor, static_cast<off_t>(size)) == 0;
  }

 private:
  // Describes one stretch of output, in order: either bytes of staged_ from staged_offset, or a
  // run's own bytes when external is set.
  struct Piece {
    const uint8_t* external;  // null: staged bytes
    uint64_t staged_offset;
    uint64_t size;
  };

  template <typename T>
  void Bits(const T& value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    staged_.append(bytes, sizeof(T));
  }

  // Gives the output position the next staged byte will take, counting staged bytes plus all run
  // bytes so far. Run's padding depends on this being the file offset rather than staged_.size().
  uint64_t Offset() const { return staged_.size() + external_; }

  // Turns the bytes staged since the last piece into a new piece; when nothing was staged since,
  // no empty piece is made.
  void EndStagedPiece() {
    if (staged_.size() > staged_end_) {
      pieces_.push_back({nullptr, staged_end_, staged_.size() - staged_end_});
    }
    staged_end_ = staged_.size();
  }

  // Writes every vector from file offset 0, handing pwritev at most IOV_MAX vectors per call. An
  // interrupted call is retried, while an error or a write of zero bytes returns false.
  static bool WriteAll(int descriptor, std::vector<iovec>* vectors) {
    off_t offset = 0;
    size_t next = 0;
    while (next < vectors->size()) {
      const int count =
          static_cast<int>(std::min<size_t>(IOV_MAX, vectors->size() - next));
      const ssize_t written =
          pwritev(descriptor, vectors->data() + next, count, offset);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      offset += written;
      // Past the vectors written whole, into the one written in part.
      size_t left = static_cast<size_t>(written);
      // With vector lengths 10, 20 and 30 and 25 bytes written, the first vector is passed with 15
      // bytes left over, and the second is trimmed to its last 5 bytes, starting 15 bytes in.
      while (left > 0 && left >= (*vectors)[next].iov_len) {
        left -= (*vectors)[next].iov_len;
        ++next;
      }
      if (left > 0) {
        iovec& part = (*vectors)[next];
        part.iov_base = static_cast<uint8_t*>(part.iov_base) + left;
        part.iov_len -= left;
      }
    }
    return true;
  }

  // Holds the header and the small fields in output order, without the runs.
  std::string staged_;
  // Marks the end of the staged bytes already covered by pieces_.
  uint64_t staged_end_ = 0;
  // Counts the bytes of all runs so far, which Offset() includes though staged_ does not.
  uint64_t external_ = 0;
  std::vector<Piece> pieces_;
};

// Reads what the transfer functions ask for, within the bytes given; once
// a field does not fit, every later one fails too.
class LayoutReader {
 public:
  LayoutReader(const uint8_t* bytes, uint64_t size)
      : bytes_(bytes), size_(size) {}

  bool ok() const { return ok_; }
  uint64_t offset() const { return offset_; }

  // When the value does not fit, it is left as it was and ok_ turns false.
  template <typename T>
  void Value(T& value) {
    static_assert(std::is_trivially_copyable<T>::value, "read as its bytes");
    if (!Has(sizeof(T))) return;
    std::memcpy(&value, bytes_ + offset_, sizeof(T));
    offset_ += sizeof(T);
  }

  // If the length read fails, size stays 0 and Has still fails because ok_ is already false, so no
  // text is taken.
  void Text(std::string& text) {
    uint64_t size = 0;
    Value(size);
    if (!Has(size)) return;
    text.assign(reinterpret_cast<const char*>(bytes_ + offset_), size);
    offset_ += size;
  }

  // Mirrors LayoutWriter::Run: the size, then padding worked out from the offset after it, then
  // the run, which is pointed at in place rather than copied.
  void Run(SceneBytes& run) {
    uint64_t size = 0;
    Value(size);
    if (!Has(Padding(offset_))) return;
    offset_ += Padding(offset_);
    if (!Has(size)) return;
    run.data = bytes_ + offset_;
    run.size = size;
    offset_ += size;
  }

  // Makes `list` as long as the count read, when the bytes left can hold
  // that many entries of at least `least_bytes` each.
  template <typename T>
  bool Size(std::vector<T>& list, uint64_t least_bytes) {
    uint64_t count = 0;
    Value(count);
    // The check comes before resize, so a forged count such as 2^60 fails without allocating
    // anything. With 100 bytes left and at least 24 bytes per entry, at most 4 entries pass. Every
    // least_bytes passed here is a nonzero constant.
    if (!ok_ || count > (size_ - offset_) / least_bytes) {
      ok_ = false;
      return false;
    }
    list.resize(count);
    return true;
  }

 private:
  // offset_ never passes size_, so size_ - offset_ cannot wrap. Comparing against what is left,
  // rather than adding to offset_, keeps a huge length from overflowing.
  bool Has(uint64_t bytes) {
    if (ok_ && bytes <= size_ - offset_) return true;
    ok_ = false;
    return false;
  }

  const uint8_t* bytes_;
  uint64_t size_;
  uint64_t offset_ = 0;
  // Once false, ok_ stays false, so every later field fails as well.
  bool ok_ = true;
};

// The transfers below write a layout with a LayoutWriter over const data,
// and read it with a LayoutReader into data to fill: one description of
// the layout for both. Each list gives the fewest bytes an entry takes.

template <typename Io, typename Read>
void TransferTexts(Io& io, Read& read) {
  io.Text(read.reason);
  // A refused file is two texts, so it takes at least two length words; an entry left out takes at
  // least one.
  if (io.Size(read.refused, 2 * sizeof(uint64_t))) {
    for (auto& file : read.refused) {
      io.Text(file.path);
      io.Text(file.reason);
    }
  }
  if (io.Size(read.left_out, sizeof(uint64_t))) {
    for (auto& text : read.left_out) io.Text(text);
  }
}

template <typename Io, typename Node>
void TransferNode(Io& io, Node& node) {
  io.Value(node.kind);
  io.Value(node.parent);
  io.Value(node.mask);
  io.Value(node.state);
  io.Value(node.detail);
  io.Text(node.name);
}
// A node takes at least five 4-byte fields and its name's length word.
constexpr uint64_t kNodeBytes = 5 * sizeof(uint32_t) + sizeof(uint64_t);

template <typename Io, typename Transform>
void TransferTransform(Io& io, Transform& transform) {
  for (auto& value : transform.matrix) io.Value(value);
  // The flag is stored as a 4-byte word. It is written back only when reading, where `transform`
  // is not const, and any nonzero word reads as true.
  uint32_t absolute = transform.absolute ? 1 : 0;
  io.Value(absolute);
  if constexpr (!std::is_const<Transform>::value) {
    transform.absolute = absolute != 0;
  }
}
constexpr uint64_t kTransformBytes = 16 * sizeof(double) + sizeof(uint32_t);

template <typename Io, typename Lod>
void TransferLod(Io& io, Lod& lod) {
  io.Value(lod.centre_mode);
  for (auto& value : lod.centre) io.Value(value);
  io.Value(lod.radius);
  io.Value(lod.range_mode);
  io.Text(lod.database_path);
  // A range takes at least four 4-byte values and its file's length word.
  constexpr uint64_t kRangeBytes = 4 * sizeof(float) + sizeof(uint64_t);
  if (!io.Size(lod.ranges, kRangeBytes)) return;
  for (auto& range : lod.ranges) {
    io.Value(range.min_range);
    io.Value(range.max_range);
    io.Text(range.file);
    io.Value(range.priority_offset);
    io.Value(range.priority_scale);
    // Stops at the first failed field instead of going through the rest of the entries on a reader
    // that has already failed.
    if (!io.ok()) return;
  }
}
constexpr uint64_t kLodBytes =
    2 * sizeof(uint32_t) + 4 * sizeof(double) + 2 * sizeof(uint64_t);

template <typename Io, typename Geometry>
void TransferGeometry(Io& io, Geometry& geometry) {
  // The array references have a fixed number of entries, so no count is written for them.
  for (auto& ref : geometry.arrays) {
    io.Value(ref.array);
    io.Value(ref.binding);
  }
  // A primitive set takes at least two 4-byte and three 8-byte words, the last of these being the
  // run's size, before any padding.
  constexpr uint64_t kPrimitiveBytes =
      2 * sizeof(uint32_t) + 3 * sizeof(uint64_t);
  if (!io.Size(geometry.primitives, kPrimitiveBytes)) return;
  for (auto& primitives : geometry.primitives) {
    io.Value(primitives.kind);
    io.Value(primitives.mode);
    io.Value(primitives.first);
    io.Value(primitives.count);
    io.Run(primitives.values);
    if (!io.ok()) return;
  }
}
constexpr uint64_t kGeometryBytes =
    kSceneArrayUses * 2 * sizeof(uint32_t) + sizeof(uint64_t);

template <typename Io, typename Array>
void TransferArray(Io& io, Array& array) {
  io.Value(array.element);
  io.Value(array.count);
  io.Run(array.bytes);
}
constexpr uint64_t kArrayBytes = sizeof(uint32_t) + 2 * sizeof(uint64_t);

template <typename Io, typename Material>
void TransferMaterial(Io& io, Material& material) {
  io.Value(material.colour_mode);
  // The four colour sets are written side by side, value by value, with no counts because their
  // lengths are fixed.
  for (auto* colours : {&material.ambient, &material.diffuse,
                        &material.specular, &material.emission}) {
    for (auto& side : *colours) {
      for (auto& value : side) io.Value(value);
    }
  }
  for (auto& value : material.shininess) io.Value(value);
}

template <typename Io, typename State>
void TransferState(Io& io, State& state) {
  if (io.Size(state.modes, 2 * sizeof(uint32_t))) {
    for (auto& mode : state.modes) {
      io.Value(mode.mode);
      io.Value(mode.value);
    }
  }
  if (io.Size(state.textures, 8 * sizeof(uint32_t))) {
    for (auto& texture : state.textures) {
      for (auto* field : {&texture.unit, &texture.image, &texture.mode_value,
                          &texture.wrap_s, &texture.wrap_t, &texture.min_filter,
                          &texture.mag_filter, &texture.environment}) {
        io.Value(*field);
      }
    }
  }
  io.Value(state.attributes);
  io.Value(state.point_size);
  io.Value(state.line_width);
  TransferMaterial(io, state.material);
  for (auto& factor : state.blend) io.Value(factor);
  for (auto& mode : state.polygon_mode) io.Value(mode);
  io.Value(state.cull_face);
  io.Value(state.restart_index);
  io.Value(state.rendering_hint);
}
// Adds up the modes and textures counts; attributes, point size and line width; the material's 35
// four-byte words (its mode, 32 colour values and 2 shininess values); 4 blend factors; 2 polygon
// modes; then cull face, restart index and rendering hint.
constexpr uint64_t kStateBytes = 2 * sizeof(uint64_t) + 4 + 4 + 4 +
                                 (1 + 32 + 2) * 4 + 4 * 4 + 2 * 4 + 4 + 4 + 4;

template <typename Io, typename Image>
void TransferImage(Io& io, Image& image) {
  io.Value(image.width);
  io.Value(image.height);
  io.Value(image.format);
  io.Run(image.pixels);
}
constexpr uint64_t kImageBytes = 3 * sizeof(uint32_t) + sizeof(uint64_t);

// Each entry of `list` through `transfer`, the list's size first.
template <typename Io, typename List, typename Transfer>
void TransferList(Io& io, List& list, uint64_t least_bytes, Transfer transfer) {
  if (!io.Size(list, least_bytes)) return;
  for (auto& entry : list) {
    transfer(io, entry);
    if (!io.ok()) return;
  }
}

// Tables go in a fixed order with nodes last, so in an empty scene the final 8 bytes are the node
// count. Writer and reader share this function, so they cannot disagree on the order.
template <typename Io, typename Data>
void TransferData(Io& io, Data& data) {
  TransferList(io, data.images, kImageBytes,
               [](auto& on, auto& entry) { TransferImage(on, entry); });
  TransferList(io, data.states, kStateBytes,
               [](auto& on, auto& entry) { TransferState(on, entry); });
  TransferList(io, data.arrays, kArrayBytes,
               [](auto& on, auto& entry) { TransferArray(on, entry); });
  TransferList(io, data.geometries, kGeometryBytes,
               [](auto& on, auto& entry) { TransferGeometry(on, entry); });
  TransferList(io, data.transforms, kTransformBytes,
               [](auto& on, auto& entry) { TransferTransform(on, entry); });
  TransferList(io, data.lods, kLodBytes,
               [](auto& on, auto& entry) { TransferLod(on, entry); });
  TransferList(io, data.nodes, kNodeBytes,
               [](auto& on, auto& entry) { TransferNode(on, entry); });
}

}  // namespace

bool WriteSceneLayout(int descriptor, const SceneFileRead& read,
                      const SceneData& data) {
  LayoutWriter writer;
  // Writes the header: the magic, the version, a zero word, and a placeholder at byte 16 that
  // WriteTo replaces with the total size.
  for (const char c : kMagic) writer.Value(c);
  writer.Value(kVersion);
  writer.Value(uint32_t{0});
  writer.Value(uint64_t{0});  // the size, once known
  TransferTexts(writer, read);
  TransferData(writer, data);
  return writer.WriteTo(descriptor);
}

bool ParseSceneLayout(const uint8_t* bytes, uint64_t size, SceneFileRead* read,
                      SceneData* data) {
  LayoutReader reader(bytes, size);
  char magic[sizeof(kMagic)] = {};
  for (char& c : magic) reader.Value(c);
  uint32_t version = 0;
  uint32_t padding = 0;
  uint64_t layout_size = 0;
  reader.Value(version);
  reader.Value(padding);
  reader.Value(layout_size);
  // The size word must equal the byte count given, so a cut or extended layout fails here before
  // any table is read. The final check also requires the tables to end exactly at `size`.
  if (!reader.ok() || std::memcmp(magic, kMagic, sizeof(kMagic)) != 0 ||
      version != kVersion || layout_size != size) {
    return false;
  }
  TransferTexts(reader, *read);
  TransferData(reader, *data);
  return reader.ok() && reader.offset() == size;
}

}  // namespace zephal
