#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/Error.h"

namespace vip::sheet {

// Any failure of the workbook reader (and of the workbook writer): a
// workbook that cannot be opened (the message names the file and the
// reason), a sheet that is not there, or a cell that cannot be read as text.
// The kind says what went wrong, so that callers decide by it and never by
// the wording; the offset says where in the stream or part the reader
// stopped, where it knows.
class SheetError : public vip::Error {
 public:
  enum class Kind {
    CannotRead,        // the file cannot be opened or read at all
    NotAWorkbook,      // empty, another format, or a container without a workbook in it
    DamagedContainer,  // the compound file or the zip package is damaged
    TruncatedRecord,   // a record or a structure ends before its content does
    Malformed,         // the content contradicts itself: bad XML, values, references
    Unsupported,       // encrypted, or a format version the reader does not read
    CodePage,          // text in a code page the reader cannot decode
    Limits,            // more than the reader takes: a zip bomb, a line or sheet too large
    NoSuchSheet,       // the sheet asked for is not in the workbook
    CellValue,         // one cell's value has no text; only reading that cell fails
    CannotWrite,       // a workbook could not be written
  };

  SheetError(Kind kind, const std::string& message,
             std::optional<std::uint64_t> offset = std::nullopt)
      : vip::Error(message), m_kind(kind), m_offset(offset) {}

  // The same failure with `prefix` (the file's name and ": ", say) in front.
  SheetError(const std::string& prefix, const SheetError& inner)
      : vip::Error(prefix + inner.what()), m_kind(inner.m_kind), m_offset(inner.m_offset) {}

  Kind kind() const { return m_kind; }
  std::optional<std::uint64_t> offset() const { return m_offset; }

 private:
  Kind m_kind;
  std::optional<std::uint64_t> m_offset;
};

}  // namespace vip::sheet
