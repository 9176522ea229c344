/*
 * Walks a workbook stream one record at a time; each record is a 4-byte little-endian header
 * (type, then length) followed by that many data bytes. next hands out each record as a span into
 * the stream and moves past it. withContinuations then gathers the kContinue records that directly
 * follow, so it must run right after next for that record. Every header is bounds-checked by
 * readHeader before it is used, and truncation throws SheetError carrying the offset.
 */
#include "sheet/BiffStream.h"

#include <cstdio>
#include <string>

#include "sheet/SheetError.h"

namespace vip::sheet {
namespace {

std::string hexType(std::uint16_t type) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", type);
  return hex;
}

}  // namespace

void BiffStream::seek(std::size_t offset) {
  if (offset > m_stream.size())
    throw SheetError(SheetError::Kind::Malformed,
                     "a sheet is said to start at offset " + std::to_string(offset) +
                         ", past the end of the workbook stream (" +
                         std::to_string(m_stream.size()) + " bytes)",
                     offset);
  m_offset = offset;
}

bool BiffStream::readHeader(std::size_t at, std::uint16_t& type, std::uint16_t& length) const {
  // Landing exactly on the end is a clean finish; a partial header anywhere else throws.
  if (at == m_stream.size()) return false;
  if (m_stream.size() - at < 4)
    throw SheetError(SheetError::Kind::TruncatedRecord,
                     "the workbook stream is truncated: a record header at offset " +
                         std::to_string(at) + " is cut short",
                     at);
  type = static_cast<std::uint16_t>(m_stream[at] | m_stream[at + 1] << 8);
  length = static_cast<std::uint16_t>(m_stream[at + 2] | m_stream[at + 3] << 8);
  // The check above guarantees at least 4 bytes, so this subtraction cannot wrap. Example: a
  // 10-byte stream with a header at 2 that declares 8 bytes has 4 left, so it throws.
  if (m_stream.size() - at - 4 < length)
    throw SheetError(SheetError::Kind::TruncatedRecord,
                     "the workbook stream is truncated: record " + hexType(type) + " at offset " +
                         std::to_string(at) + " declares " + std::to_string(length) + " bytes, " +
                         std::to_string(m_stream.size() - at - 4) + " left",
                     at);
  return true;
}

bool BiffStream::next(BiffRecord& record) {
  std::uint16_t type = 0, length = 0;
  if (!readHeader(m_offset, type, length)) return false;
  record.type = type;
  record.offset = m_offset;
  record.data = m_stream.subspan(m_offset + 4, length);
  m_offset += 4 + static_cast<std::size_t>(length);
  return true;
}

std::span<const BiffSegment> BiffStream::withContinuations(const BiffRecord& record) {
  // The returned span points into m_segments and stays valid only until the next call.
  m_segments.clear();
  m_segments.push_back({record.data, record.dataOffset()});
  std::uint16_t type = 0, length = 0;
  // Stops at the first record that is not a continuation and leaves m_offset on it, so the
  // following next call returns it; at the end of the stream readHeader returns false.
  while (readHeader(m_offset, type, length) && type == kContinue) {
    m_segments.push_back({m_stream.subspan(m_offset + 4, length), m_offset + 4});
    m_offset += 4 + static_cast<std::size_t>(length);
  }
  return m_segments;
}

}  // namespace vip::sheet
