#include "sheet/XlsxSharedStrings.h"

#include <algorithm>
#include <optional>

#include "sheet/SheetError.h"
#include "sheet/StringPool.h"
#include "sheet/XlsxArchive.h"
#include "sheet/XlsxValues.h"
#include "sheet/XlsxXmlParser.h"

namespace vip::sheet {

namespace {

// <si> holds either one <t> or rich-text runs <r><t>; their texts are joined.
// Phonetic guides (<rPh><t>) are reading aids, not part of the string.
class SharedStringsHandler : public XlsxXmlHandler {
 public:
  SharedStringsHandler(StringPool& pool, const std::string& fileName)
      : m_pool(pool), m_fileName(fileName) {}

  void startElement(std::string_view name, const char** attributes) override {
    if (name == "sst") {
      // A hint only: the count is the writer's word, so it reserves no more
      // than a cap far below the string limit.
      const char* unique = xmlAttribute(attributes, "uniqueCount");
      const auto count = unique != nullptr ? XlsxValues::index(unique) : std::nullopt;
      if (count) m_pool.reserve(std::min<std::uint32_t>(*count, kReserveCap), 12);
    } else if (name == "si") {
      m_inItem = true;
      m_text.clear();
    } else if (name == "rPh") {
      ++m_phonetic;
    } else if (name == "t" && m_inItem && m_phonetic == 0) {
      m_inText = true;
    }
  }

  void endElement(std::string_view name) override {
    if (name == "t") {
      m_inText = false;
    } else if (name == "rPh") {
      if (m_phonetic > 0) --m_phonetic;
    } else if (name == "si" && m_inItem) {
      m_inItem = false;
      if (m_count >= XlsxSharedStrings::kMaxStrings) {
        throw SheetError(SheetError::Kind::Limits,
                         m_fileName + ": the shared string table holds more than " +
                             std::to_string(XlsxSharedStrings::kMaxStrings) + " strings");
      }
      XlsxValues::decodeEscapes(m_text);
      m_pool.add(m_text);
      ++m_count;
    }
  }

  void characters(std::string_view text) override {
    if (m_inText) m_text.append(text);
  }

  std::uint32_t count() const { return m_count; }

 private:
  static constexpr std::uint32_t kReserveCap = 1u << 20;
  StringPool& m_pool;
  const std::string& m_fileName;
  std::string m_text;
  std::uint32_t m_count = 0;
  int m_phonetic = 0;
  bool m_inItem = false;
  bool m_inText = false;
};

}  // namespace

std::uint32_t XlsxSharedStrings::read(XlsxArchive& archive, const std::string& part,
                                      StringPool& pool) {
  SharedStringsHandler handler(pool, archive.fileName());
  readXmlPart(archive, part, handler);
  return handler.count();
}

}  // namespace vip::sheet
