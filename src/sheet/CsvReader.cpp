/*
 * Opens a CSV file as a workbook of one sheet. CsvFile's constructor turns the bytes into UTF-8
 * (UTF-16 when a byte order mark says so, UTF-8 when the bytes are valid, GB18030 otherwise),
 * picks the separator from the first line, and reads every record once through CsvRecords to check
 * the whole file and find the used range. Rows then come from a CsvCursor that parses the same
 * text again from its start, keeping only the current row's strings in its own pool; load() copies
 * them into a SheetData.
 */
#include "sheet/CsvReader.h"

#include <algorithm>
#include <array>

#include "common/Iconv.h"
#include "common/Utf8.h"
#include "sheet/SheetError.h"
#include "sheet/StringPool.h"

namespace vip::sheet {
namespace {

// Far above a member list, and the sheet limits of an .xlsx.
constexpr std::size_t kMaxFileBytes = std::size_t{512} << 20;
constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;
constexpr std::uint32_t kMaxFields = 16384;
constexpr std::uint32_t kMaxRecords = 1048576;

[[noreturn]] void refuse(SheetError::Kind kind, const std::string& name, std::size_t line,
                         const std::string& reason) {
  throw SheetError(kind, name + ": line " + std::to_string(line) + " " + reason);
}

std::size_t lineAt(std::span<const unsigned char> bytes, std::size_t offset) {
  return 1 + static_cast<std::size_t>(std::count(
                 bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The first invalid byte of UTF-8 text, or npos.
std::size_t firstInvalidUtf8(std::string_view text) {
  // ASCII bytes are stepped over one at a time; any other byte starts a sequence that decodeUtf8
  // measures and checks.
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Char ch = decodeUtf8(text, pos);
    if (!ch.valid) return pos;
    pos += ch.length;
  }
  return std::string_view::npos;
}

// The line is counted as the units go by, so a file with an odd number of bytes is refused with
// its last line; the trailing byte is never read by the loop.
std::string fromUtf16(std::span<const unsigned char> bytes, bool bigEndian,
                      const std::string& name) {
  std::string text;
  text.reserve(bytes.size() * 3 / 2);
  Utf16ToUtf8 writer(text);
  std::size_t line = 1;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(bigEndian ? bytes[i] << 8 | bytes[i + 1]
                                                      : bytes[i] | bytes[i + 1] << 8);
    if (unit == u'\n') ++line;
    writer.unit(unit);
  }
  if (bytes.size() % 2 != 0)
    refuse(SheetError::Kind::CodePage, name, line, "ends inside a UTF-16 character");
  writer.finish();
  return text;
}

// notUtf8At is used only to name the line when the converter cannot be opened.
std::string fromGb18030(std::span<const unsigned char> bytes, const std::string& name,
                        std::size_t notUtf8At) {
  Iconv converter("UTF-8", "GB18030");
  if (!converter.isOpen())
    refuse(SheetError::Kind::CodePage, name, lineAt(bytes, notUtf8At),
           "is not UTF-8 text, and this system cannot convert GB18030");
  // Two GB18030 bytes make at most three of UTF-8, four at most four.
  std::string text(bytes.size() / 2 * 3 + 4, '\0');
  const std::span<const char> in(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const Iconv::Result result = converter.convert(in, text);
  // result.consumed is where conversion stopped, so the error names the line of the first byte
  // GB18030 does not accept.
  if (result.status != Iconv::Status::Done)
    refuse(SheetError::Kind::CodePage, name, lineAt(bytes, result.consumed),
           "is neither UTF-8 nor GB18030 text");
  text.resize(result.written);
  return text;
}

// The file's text as UTF-8, its byte order mark left out.
std::string decode(std::span<const unsigned char> bytes, const std::string& name) {
  const auto starts = [&](std::initializer_list<unsigned char> mark) {
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
  };
  // A UTF-16 mark decides the encoding outright; otherwise the text is UTF-8 when every byte is
  // valid, and only unmarked text falls back to GB18030.
  if (starts({0xFF, 0xFE})) return fromUtf16(bytes.subspan(2), false, name);
  if (starts({0xFE, 0xFF})) return fromUtf16(bytes.subspan(2), true, name);
  const bool marked = starts({0xEF, 0xBB, 0xBF});
  const auto body = bytes.subspan(marked ? 3 : 0);
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  const std::size_t invalid = firstInvalidUtf8(text);
  if (invalid == std::string_view::npos) return std::string(text);
  // A UTF-8 mark with invalid bytes after it is refused rather than retried as GB18030.
  if (marked)
    refuse(SheetError::Kind::CodePage, name, lineAt(body, invalid),
           "is not UTF-8 text, though the file says it is");
  std::string decoded = fromGb18030(body, name, invalid);
  if (decoded.starts_with("\xEF\xBB\xBF")) decoded.erase(0, 3);  // GB18030's own mark
  return decoded;
}

// Reads the records of a CSV text one at a time.
class CsvRecords {
 public:
  // Keeps a view of text and a reference to name, so both must outlive the reader.
  CsvRecords(std::string_view text, char separator, const std::string& name)
      : m_text(text), m_separator(separator), m_name(name) {}

  // Calls field(text) for each field of the next record; false at the end.
  // An empty line is a record without fields.
  template <typename Field>
  bool next(Field&& field) {
    // A line break at the very end makes no extra record: for "a,b\n" the first record consumes
    // the break and the next call returns false at once.
    if (m_pos >= m_text.size()) return false;
    const std::size_t start = m_pos;
    m_recordLine = m_line;
    if (lineBreakAt(m_pos) > 0) {
      m_pos += lineBreakAt(m_pos);
      ++m_line;
      return true;
    }
    std::uint32_t fields = 0;
    // The field limit is checked before each field and the byte limit after it, measured from the
    // record's start with quotes, separators and quoted line breaks included.
    for (bool more = true; more;) {
      if (++fields > kMaxFields)
        refuse(SheetError::Kind::Limits, m_name, m_recordLine,
               "has more than " + std::to_string(kMaxFields) + " fields");
      more = readField(field);
      if (m_pos - start > kMaxRecordBytes)
        refuse(SheetError::Kind::Limits, m_name, m_recordLine,
               "is longer than " + std::to_string(kMaxRecordBytes >> 20) + " MiB");
    }
    return true;
  }

  std::size_t line() const { return m_recordLine; }

 private:
  // 2 for CR LF, 1 for LF, 0 for anything else.
  std::size_t lineBreakAt(std::size_t pos) const {
    if (pos < m_text.size() && m_text[pos] == '\n') return 1;
    if (pos + 1 < m_text.size() && m_text[pos] == '\r' && m_text[pos + 1] == '\n') return 2;
    return 0;
  }

  // One field; true when another follows in the record.
  template <typename Field>
  bool readField(Field&& field) {
    // Only a quote at the very start of a field opens a quoted field; an unquoted field keeps any
    // quote inside it, so a"b stays a"b.
    if (m_pos < m_text.size() && m_text[m_pos] == '"') return readQuoted(field);
    const std::size_t begin = m_pos;
    // A lone CR is not a line break here and stays in the field's text.
    while (m_pos < m_text.size() && m_text[m_pos] != m_separator && lineBreakAt(m_pos) == 0)
      ++m_pos;
    field(m_text.substr(begin, m_pos - begin));
    return endOfField();
  }

  // A quoted field: "" stands for ", and a line break inside is one "\n".
  // Text between the closing quote and the separator is kept as it stands.
  template <typename Field>
  bool readQuoted(Field&& field) {
    // The field gets a view of m_scratch, which the next quoted field clears, so a caller must
    // copy the text within its callback.
    m_scratch.clear();
    const std::size_t openedOn = m_line;
    ++m_pos;
    for (;;) {
      if (m_pos >= m_text.size())
        refuse(SheetError::Kind::Malformed, m_name, openedOn,
               "opens a quoted field that the file never closes");
      const char c = m_text[m_pos];
      if (c == '"') {
        if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '"') {
          m_scratch.push_back('"');
          m_pos += 2;
          continue;
        }
        ++m_pos;
        break;
      }
      // CR LF and LF inside quotes both become one '\n', and m_line advances so later errors name
      // the right line.
      if (const std::size_t lineBreak = lineBreakAt(m_pos)) {
        m_scratch.push_back('\n');
        m_pos += lineBreak;
        ++m_line;
        continue;
      }
      m_scratch.push_back(c);
      ++m_pos;
    }
    // For "a""b"x the field is a"bx: the doubled quote gives one quote and the x after the closing
    // quote is appended.
    while (m_pos < m_text.size() && m_text[m_pos] != m_separator && lineBreakAt(m_pos) == 0)
      m_scratch.push_back(m_text[m_pos++]);
    field(std::string_view(m_scratch));
    return endOfField();
  }

  // Reading stops only at the separator, a line break or the end, so anything other than the
  // separator here is a line break; at the end of the text no line is counted. For "a," the
  // separator returns true and the next field is empty at the end, giving two fields.
  bool endOfField() {
    if (m_pos >= m_text.size()) return false;
    if (m_text[m_pos] == m_separator) {
      ++m_pos;
      return true;
    }
    m_pos += lineBreakAt(m_pos);
    ++m_line;
    return false;
  }

  std::string_view m_text;
  char m_separator;
  const std::string& m_name;
  std::size_t m_pos = 0;
  std::size_t m_line = 1;
  std::size_t m_recordLine = 1;
  std::string m_scratch;
};

// Holds a view of the CsvFile's text, so it must not outlive that file. Its pool is RowCursor's
// string table, and only the current row's strings are kept.
class CsvCursor final : public RowCursor {
 public:
  CsvCursor(std::string_view text, char separator, const std::string& name, SheetRange range,
            const FormatSettings& settings)
      : RowCursor(settings), m_records(text, separator, name), m_records_left(range.rows) {
    m_expected = range;
    m_strings = &m_pool;
  }

 private:
  bool fetch() override {
    // The previous row's strings are dropped here, so text read from earlier cells is gone after
    // each fetch.
    m_pool.truncate(0);
    while (m_records_left > 0) {
      m_cellsOfRow.clear();
      // Each record advances the row, empty ones included, so row numbers stay record numbers: for
      // records "a", "" and "b" the cursor yields rows 1 and 3.
      ++m_row;
      --m_records_left;
      m_records.next([this](std::string_view text) {
        Cell cell;
        // Columns are numbered from 1 in the order the fields come.
        cell.col = static_cast<std::uint32_t>(m_cellsOfRow.size()) + 1;
        cell.kind = CellKind::Text;
        cell.text = m_pool.add(text);
        m_cellsOfRow.push_back(cell);
      });
      if (!m_cellsOfRow.empty()) {
        m_cells = m_cellsOfRow;
        return true;
      }
    }
    return false;
  }

  CsvRecords m_records;
  int m_records_left;
  StringPool m_pool;
  std::vector<Cell> m_cellsOfRow;
};

class CsvFile final : public WorkbookFile {
 public:
  CsvFile(WorkbookBytes bytes, const std::string& name, const FormatSettings& settings)
      : WorkbookFile(name, settings) {
    // The size is checked before decoding, so an oversized file is never converted.
    if (bytes.view.size() > kMaxFileBytes)
      throw SheetError(SheetError::Kind::Limits, name + ": the file is larger than " +
                                                     std::to_string(kMaxFileBytes >> 20) + " MiB");
    m_text = decode(bytes.view, name);
    m_separator = sniffCsvSeparator(m_text);
    // count() parses the whole text, so malformed quoting or a broken limit throws here, before
    // any row is served. Only the decoded text is kept, not the bytes.
    m_range = count();
    m_sheets.push_back(SheetInfo{1, fileStem(name), SheetVisibility::Visible});
  }

  std::unique_ptr<RowCursor> rows(const SheetInfo&) override {
    // Each call parses again from the first record.
    return std::make_unique<CsvCursor>(m_text, m_separator, m_name, m_range, m_settings);
  }

  SheetData load(const SheetInfo& sheet) override {
    // The cursor's pool is cleared on each fetch, so every cell's text is copied into the sheet's
    // own strings.
    SheetData data(kMaxRecords, kMaxFields);
    const auto cursor = rows(sheet);
    while (cursor->next()) {
      for (const Cell& cell : cursor->cells()) {
        Cell copy = cell;
        copy.text = data.addString(cursor->text(cell));
        data.addCell(static_cast<std::uint32_t>(cursor->row()), copy);
      }
    }
    data.finish();
    return data;
  }

  SheetRange usedRange(const SheetInfo&) override { return m_range; }

 private:
  // Every record once, to check the whole file before a row is used and to
  // know the used range: the last record with a field, the most fields.
  SheetRange count() const {
    CsvRecords records(m_text, m_separator, m_name);
    SheetRange range;
    std::uint32_t record = 0, lastWithFields = 0;
    std::uint32_t fields = 0, most = 0;
    const auto field = [&fields](std::string_view) { ++fields; };
    // fields is reset for each record by the loop's step. Empty records count toward the row limit
    // but do not extend the range.
    for (fields = 0; records.next(field); fields = 0) {
      if (++record > kMaxRecords)
        refuse(SheetError::Kind::Limits, m_name, records.line(),
               "is past the " + std::to_string(kMaxRecords) + " rows a sheet holds");
      if (fields == 0) continue;
      lastWithFields = record;
      most = std::max(most, fields);
    }
    // The range is at least one row and one column, even for an empty file. For "a,b\n\nc\n" the
    // three records give 3 rows and 2 columns.
    range.rows = static_cast<int>(std::max<std::uint32_t>(lastWithFields, 1));
    range.cols = static_cast<int>(std::max<std::uint32_t>(most, 1));
    return range;
  }

  std::string m_text;
  char m_separator = ',';
  SheetRange m_range;
};

}  // namespace

// Counts each candidate on the first line only, skipping text inside quotes, so a quoted line
// break does not end the scan and a quoted comma is not counted. A tie goes to the earlier of ',',
// ';' and tab, and a line with none of them gives ','. For example "a;b,c;d" counts two ';'
// against one ',' and gives ';'.
char sniffCsvSeparator(std::string_view text) {
  constexpr std::array<char, 3> kSeparators = {',', ';', '\t'};
  std::array<std::size_t, 3> counts{};
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n') break;
    for (std::size_t i = 0; i < kSeparators.size(); ++i)
      if (c == kSeparators[i]) ++counts[i];
  }
  const auto most = std::max_element(counts.begin(), counts.end());  // the first of equals
  return kSeparators[static_cast<std::size_t>(most - counts.begin())];
}

std::unique_ptr<WorkbookFile> openCsv(WorkbookBytes bytes, const std::string& name,
                                      const FormatSettings& settings) {
  // The bytes are needed only while the constructor runs; any refusal comes out of it as a
  // SheetError.
  return std::make_unique<CsvFile>(std::move(bytes), name, settings);
}

}  // namespace vip::sheet
