#pragma once
// Checks of encoded pictures before stb_image sees them, for faults of the stb_image that
// Debian 12 ships (2.27):
// - JPEG: it builds a Huffman table from a table definition (DHT) without checking that its
//   sixteen code counts add up to at most 256 entries; a larger sum writes past the table.
// - JPEG: it decodes every block a frame header announces, whether the data holds them or
//   not: 500 bytes can make it decode 10 megapixels of nothing.
// - JPEG: it decodes a scan with Huffman tables nobody defined, reading the garbage of fresh
//   memory as tables, and indexes out of bounds with what it finds there.
// - PNG: it reserves room for a data chunk (IDAT) from the length the chunk claims, before it
//   knows the data is there: 150 bytes can make it ask for 2 GB.
// Each check walks the file the way the decoder does and refuses only data the decoder could
// not decode either.
#include <cstdint>
#include <span>

namespace zui {

// False for data that starts like a JPEG and holds a Huffman table of more than 256 codes
// anywhere the decoder could reach it; true otherwise (other formats included).
bool jpegHuffmanTablesFit(std::span<const std::uint8_t> bytes);

// False for data that starts like a JPEG and is too short to code every 8 x 8 block its frame
// announces with the one bit each block needs at least; true otherwise.
bool jpegDataCoversFrame(std::span<const std::uint8_t> bytes);

// False for data that starts like a JPEG and has a scan that needs a Huffman table (by the
// scan's selectors and the kind of frame) no table definition before it set; true otherwise.
bool jpegScansHaveTheirTables(std::span<const std::uint8_t> bytes);

// False for data with the PNG signature one of whose chunks before the end chunk (IEND)
// claims more bytes than follow it; true otherwise (other formats included).
bool pngChunksWithinData(std::span<const std::uint8_t> bytes);

} // namespace zui
