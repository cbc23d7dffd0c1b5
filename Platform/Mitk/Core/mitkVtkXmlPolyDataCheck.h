#pragma once
// What VTK's XML poly data reader takes on trust in a .vtp file, checked before it reads one.
//
// VTK's reader recurses once per nested element, allocates the points, cells and arrays a file
// declares before it looks at the data behind them, sizes the cells' point ids from the last
// offset it decodes, takes compressed-block headers as they come (a block size of 0 divides by
// zero), writes the strings of a string array past its end, and crashes or leaks on some other
// malformed arrays. A file passes when:
// - its XML is well formed (tinyxml2, at most 100 elements deep, no DOCTYPE, CDATA or NUL byte)
//   and its root is a VTKFile of type "PolyData" with a known byte order, header type and
//   compressor, holding one PolyData element; appended data starts with "_" as VTK expects;
// - every attribute the reader interprets (exact names) holds a plain number or one of the
//   words VTK knows, and every array has a known type, format and 1 to 2^20 components;
// - each piece's points (3 components), point-data, cell-data and field-data arrays and cell
//   arrays (integer connectivity and offsets) hold the values their counts need, within the
//   file: inline text, base64 or appended bytes, whose headers (UInt32 or UInt64; one byte count,
//   or the block count, block sizes and compressed sizes of zlib, LZ4 or LZMA data) fit the data
//   the file holds and what each compressor can inflate a block to; appended arrays do not share
//   bytes; the last offset of a cell array names no more point ids than the file holds; a string
//   array holds exactly its strings, each ended by a 0 (VTK stores every string it finds).

#include <string>

namespace mitk
{
  // Throws mitk::Exception "Cannot read <path>: <cause>" for a file that does not pass; else
  // returns what the file's arrays take once VTK has read them, in bytes (point ids as 64-bit
  // ids), which the file's compressed blocks may make many times its size.
  std::uint64_t CheckVtkXmlPolyDataFile(const std::string &path);
} // namespace mitk
