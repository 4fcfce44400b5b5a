#ifndef ZEPHAL_BASE_PLY_LAYOUT_H_
#define ZEPHAL_BASE_PLY_LAYOUT_H_

// Whether a PLY file holds what its header declares, checked before a
// reader that trusts the header gets it: a mesh cut short (a run killed, a
// full disk) makes such a reader read past what it allocated.
//
// The header must name its format (ascii, binary_little_endian or
// binary_big_endian 1.0), declare at least one element, give each element a
// count and each property one of PLY's types (a list's count an integer
// type), and end in end_header.
// The body must hold every record of every element in order: in a binary
// file each record's bytes, each list as long as its count says; in an
// ASCII file each record on a line of its own with a value for each
// property and each list item, a list's count a whole number. What follows
// the last record is not looked at.

#include <istream>
#include <string>

namespace zephal {

// The first fault of the PLY file that `file` reads from its start, as a
// text for the user ("the data ends in face 12 of 30"); empty when its
// layout is sound.
std::string PlyLayoutFault(std::istream& file);

}  // namespace zephal

#endif  // ZEPHAL_BASE_PLY_LAYOUT_H_
