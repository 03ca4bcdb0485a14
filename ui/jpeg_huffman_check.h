#pragma once
// A check of JPEG data before stb_image sees it. The stb_image of Debian 12 (2.27) builds a
// Huffman table from a table definition (DHT) without checking that its sixteen code counts
// add up to at most 256 entries: a larger sum writes past the table. The check walks the
// markers the way the decoder finds them and refuses such a table wherever the decoder could
// reach it.
#include <cstdint>
#include <span>

namespace zui {

// False for data that starts like a JPEG and holds a Huffman table of more than 256 codes;
// true otherwise (other formats included).
bool jpegHuffmanTablesFit(std::span<const std::uint8_t> bytes);

} // namespace zui
