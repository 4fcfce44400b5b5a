#ifndef ZEPHAL_GUI_SCENE_READ_SHARED_IMAGE_SIZE_H_
#define ZEPHAL_GUI_SCENE_READ_SHARED_IMAGE_SIZE_H_

// What a picture a scene names (an OBJ model's texture, an image of a node)
// takes in memory once an OpenSceneGraph image reader has decoded it, told
// from its header before any reader gets it: its width times its height
// times the most bytes a pixel of its kind can take once decoded (a
// palette or a grey picture may be expanded to four channels, sixteen bits
// a channel stay sixteen). Known for PNG, JPEG, BMP, TIFF (its first
// picture), PNM, SGI, TGA, GIF (each frame on its whole screen), Radiance
// HDR, DDS and KTX; an upper bound, never a check: a header
// that claims a size the file cannot hold is the reader's to refuse. A JPEG
// or PNG header is read as util/jpeg_png_size.h reads it: one that their
// decoders would refuse before any pixel gives no size.

#include <cstdint>
#include <string>

namespace zephal {

// The decoded size of the picture open at `descriptor` (read with pread,
// the descriptor's offset left as it is), in bytes; 0 when its header is
// none of the kinds above or cannot be read. A TGA file, which has no
// magic number, is taken for one only when `tga_by_name` says that its
// name ends in ".tga".
int64_t DecodedImageBytes(int descriptor, bool tga_by_name);

// The same of the picture held by the `size` bytes at `bytes` (a picture
// inside a scene file).
int64_t DecodedImageBytes(const uint8_t* bytes, uint64_t size,
                          bool tga_by_name);

// Why the picture held by the `size` bytes at `bytes` (a picture inside a
// scene file) is damaged: its header claims more pixels than its bytes can
// hold at the densest its coding allows (a JPEG's Huffman coding spends at
// least a bit on each 8 x 8 block of each component, deflate makes at most
// 1032 bytes of one, an LZW code of GIF's 12 bits at most 4096 pixels, a
// DDS or KTX picture holds its first level as it is or in blocks of at
// least 16 bytes for 12 x 12 pixels). Empty for a picture whose bytes can
// hold what it claims, and for kinds whose coding has no such least.
std::string PictureClaimBeyondItsBytes(const uint8_t* bytes, uint64_t size);

// The same of the picture open at `descriptor` (read with pread) that a
// scene names `name`, as it names it in the words.
std::string NamedPictureClaimBeyondItsBytes(int descriptor,
                                            const std::string& name);

}  // namespace zephal

#endif  // ZEPHAL_GUI_SCENE_READ_SHARED_IMAGE_SIZE_H_
