#include "sheet/XlsxReader.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "sheet/SheetError.h"
#include "sheet/StringPool.h"
#include "sheet/XlsxArchive.h"
#include "sheet/XlsxRelationships.h"
#include "sheet/XlsxSharedStrings.h"
#include "sheet/XlsxSheetParser.h"
#include "sheet/XlsxStyles.h"
#include "sheet/XlsxXmlParser.h"

namespace vip::sheet {

namespace {

// workbook.xml: the 1904 date system flag and the sheets in workbook order.
class WorkbookHandler : public XlsxXmlHandler {
 public:
  void startElement(std::string_view name, const char** attributes) override {
    if (name == "workbookPr") {
      const char* flag = xmlAttribute(attributes, "date1904");
      if (flag != nullptr) {
        std::string_view value = flag;
        date1904 = value == "1" || value == "true";
      }
    } else if (name == "sheets") {
      m_inSheets = true;
    } else if (name == "sheet" && m_inSheets) {
      // r:id, in whichever relationships namespace the file uses.
      const char* id = xmlAttribute(attributes, "id");
      const char* sheetName = xmlAttribute(attributes, "name");
      const char* state = xmlAttribute(attributes, "state");
      Sheet sheet;
      sheet.id = id != nullptr ? id : "";
      sheet.name = sheetName != nullptr ? sheetName : "";
      const std::string_view visibility = state != nullptr ? state : "";
      sheet.visibility = visibility == "hidden"       ? SheetVisibility::Hidden
                         : visibility == "veryHidden" ? SheetVisibility::VeryHidden
                                                      : SheetVisibility::Visible;
      sheets.push_back(std::move(sheet));
    }
  }
  void endElement(std::string_view name) override {
    if (name == "sheets") m_inSheets = false;
  }
  void characters(std::string_view) override {}

  struct Sheet {
    std::string id;
    std::string name;
    SheetVisibility visibility = SheetVisibility::Visible;
  };
  bool date1904 = false;
  std::vector<Sheet> sheets;

 private:
  bool m_inSheets = false;
};

// An OpenDocument spreadsheet is a zip too; say so rather than "no workbook".
void refuseOpenDocument(XlsxArchive& archive) {
  if (!archive.contains("mimetype")) return;
  std::string mimetype = archive.readSmall("mimetype", 4096);
  if (mimetype.starts_with("application/vnd.oasis.opendocument")) {
    throw SheetError(
        SheetError::Kind::NotAWorkbook,
        archive.fileName() + ": an OpenDocument file (" + mimetype + "), not an .xlsx workbook");
  }
}

std::string officeDocumentPart(XlsxArchive& archive) {
  XlsxRelationships packageRels = XlsxRelationships::read(archive, "");
  const XlsxRelationships::Relationship* main = packageRels.byKind("officeDocument");
  std::string part = main != nullptr ? main->target : "xl/workbook.xml";
  if (!archive.contains(part)) {
    refuseOpenDocument(archive);
    throw SheetError(SheetError::Kind::NotAWorkbook,
                     archive.fileName() + ": the package holds no workbook (" + part +
                         " is missing); not an .xlsx workbook");
  }
  return part;
}

// A worksheet's rows as its XML streams past: the parse pauses at the end of
// each row element, and the row's cells are handed out in column order (a
// later cell at the same place wins, as in a sheet read whole). Only the
// current row's cells and its own texts are held.
class XlsxRowCursor final : public RowCursor, private CellSink {
 public:
  XlsxRowCursor(std::unique_ptr<XlsxArchive> archive, const std::string& part,
                std::shared_ptr<const XlsxStyles> styles, std::shared_ptr<const StringPool> shared,
                bool date1904, const FormatSettings& settings)
      : RowCursor(settings),
        m_archive(std::move(archive)),
        m_styles(std::move(styles)),
        m_sharedSize(shared->size()),
        m_pool(std::move(shared)),
        m_date1904Flag(date1904),
        m_cellParser(*this, *m_styles, static_cast<std::uint32_t>(m_sharedSize),
                     m_archive->fileName()),
        m_xml(m_cellParser, m_archive->fileName(), part) {
    m_strings = &m_pool;
    m_stableStrings = m_sharedSize;
    m_date1904 = date1904;
    m_part = m_archive->openPart(part);
    // The first row is read at once: the dimension stands before it.
    readRow();
    m_rowWaiting = true;
    if (const auto& last = m_cellParser.dimension()) {
      m_expected = {static_cast<int>(last->row), static_cast<int>(last->col)};
      m_hasDimension = !(last->row == 1 && last->col == 1);
    }
  }

  // A dimension of A1 alone is what some writers put whatever the sheet
  // holds; it says nothing.
  bool hasDimension() const { return m_hasDimension; }
  void setExpected(const SheetRange& range) { m_expected = range; }

 private:
  struct Staged {
    std::uint32_t row;
    Cell cell;
  };
  struct ReadyRow {
    std::uint32_t row;
    std::size_t begin, end;
  };
  // A row element holds at most one row's columns; cells past that many
  // without a row's end are not a worksheet.
  static constexpr std::size_t kMaxStaged = std::size_t{XlsxValues::kMaxCols} * 4;

  bool fetch() override {
    if (m_nextReady < m_ready.size()) return deliver();
    if (!m_rowWaiting) {
      m_pool.truncate(m_sharedSize);
      readRow();
    }
    m_rowWaiting = false;
    if (m_staged.empty()) return false;
    organise();
    return deliver();
  }

  // Parses until a row element with a cell has ended, or the sheet has.
  void readRow() {
    m_staged.clear();
    for (;;) {
      m_rowEnded = false;
      while (!m_rowEnded && !m_ended)
        step();
      if (!m_staged.empty() || m_ended) return;
    }
  }

  void step() {
    XlsxXmlParser::Progress progress;
    if (m_paused) {
      progress = m_xml.resume();
    } else if (std::span<const char> chunk; !m_finishing && m_part->next(chunk)) {
      progress = m_xml.feedSome(chunk);
    } else {
      m_finishing = true;
      progress = m_xml.finishSome();
    }
    m_paused = progress == XlsxXmlParser::Progress::Paused;
    if (m_finishing && !m_paused) m_ended = true;
  }

  // The staged cells as rows in order: nearly always one row whose cells
  // came in column order; otherwise sorted, the later of two cells at one
  // place kept.
  void organise() {
    m_ready.clear();
    m_readyCells.clear();
    m_nextReady = 0;
    const bool oneRowInOrder =
        std::adjacent_find(m_staged.begin(), m_staged.end(), [](const Staged& a, const Staged& b) {
          return b.row != a.row || b.cell.col <= a.cell.col;
        }) == m_staged.end();
    if (!oneRowInOrder) {
      std::stable_sort(m_staged.begin(), m_staged.end(), [](const Staged& a, const Staged& b) {
        return a.row != b.row ? a.row < b.row : a.cell.col < b.cell.col;
      });
    }
    for (std::size_t i = 0; i < m_staged.size(); ++i) {
      const Staged& staged = m_staged[i];
      if (i + 1 < m_staged.size() && m_staged[i + 1].row == staged.row &&
          m_staged[i + 1].cell.col == staged.cell.col)
        continue;
      if (m_ready.empty() || m_ready.back().row != staged.row)
        m_ready.push_back({staged.row, m_readyCells.size(), m_readyCells.size()});
      m_readyCells.push_back(staged.cell);
      m_ready.back().end = m_readyCells.size();
    }
    if (m_ready.front().row <= m_row)
      throw SheetError(SheetError::Kind::Malformed,
                       m_archive->fileName() + ": the worksheet's rows are out of order (row " +
                           std::to_string(m_ready.front().row) + " after row " +
                           std::to_string(m_row) +
                           "); open and save it in a spreadsheet program to put them in order");
  }

  bool deliver() {
    const ReadyRow& ready = m_ready[m_nextReady++];
    m_row = ready.row;
    m_cells = std::span<const Cell>(m_readyCells).subspan(ready.begin, ready.end - ready.begin);
    return true;
  }

  // CellSink, for the cell parser.
  void addCell(std::uint32_t row, const Cell& cell) override {
    if (m_staged.size() >= kMaxStaged)
      throw SheetError(SheetError::Kind::Limits,
                       m_archive->fileName() + ": more than " + std::to_string(kMaxStaged) +
                           " cells of the worksheet stand outside a row's end");
    m_staged.push_back({row, cell});
  }
  std::uint32_t addString(std::string_view text) override { return m_pool.add(text); }
  bool date1904() const override { return m_date1904Flag; }
  void rowEnded() override {
    m_rowEnded = true;
    m_xml.pause();
  }

  std::unique_ptr<XlsxArchive> m_archive;
  std::shared_ptr<const XlsxStyles> m_styles;
  std::size_t m_sharedSize;
  StringPool m_pool;
  bool m_date1904Flag;
  XlsxSheetParser m_cellParser;
  XlsxXmlParser m_xml;
  std::unique_ptr<XlsxArchive::PartStream> m_part;
  bool m_paused = false, m_finishing = false, m_ended = false, m_rowEnded = false;
  bool m_rowWaiting = false;  // a row read ahead and not handed out yet
  bool m_hasDimension = false;
  std::vector<Staged> m_staged;
  std::vector<ReadyRow> m_ready;
  std::vector<Cell> m_readyCells;
  std::size_t m_nextReady = 0;
};

class XlsxFile final : public WorkbookFile {
 public:
  XlsxFile(WorkbookBytes bytes, const std::string& name, const FormatSettings& settings,
           const XlsxArchive::Limits& limits)
      : WorkbookFile(name, settings), m_bytes(std::move(bytes)), m_limits(limits) {
    m_archive = newArchive();
    readWorkbook();
  }

  std::unique_ptr<RowCursor> rows(const SheetInfo& sheet) override {
    auto cursor = newCursor(sheet);
    // Without a dimension to go by, the used range comes from a first pass
    // that counts the cells and keeps none.
    if (!cursor->hasDimension()) {
      auto count = newCursor(sheet);
      while (count->next()) {
      }
      cursor->setExpected(count->usedRange());
    }
    return cursor;
  }

  std::unique_ptr<RowCursor> firstRows(const SheetInfo& sheet) override { return newCursor(sheet); }

  SheetData load(const SheetInfo& sheet) override {
    const std::string& part = partOf(sheet);
    loadShared();
    SheetData data(SheetData::kXlsxMaxRows, SheetData::kXlsxMaxCols, m_shared);
    data.setDate1904(m_date1904);
    XlsxSheetParser cells(data, *m_styles, static_cast<std::uint32_t>(m_shared->size()), m_name);
    readXmlPart(*m_archive, part, cells);
    data.finish();
    return data;
  }

  SheetRange usedRange(const SheetInfo& sheet) override {
    auto count = newCursor(sheet);
    while (count->next()) {
    }
    return count->usedRange();
  }

 private:
  std::unique_ptr<XlsxArchive> newArchive() const {
    if (!m_bytes.path.empty()) return std::make_unique<XlsxArchive>(m_bytes.path, m_name, m_limits);
    return std::make_unique<XlsxArchive>(m_bytes.view, m_name, m_limits);
  }

  std::unique_ptr<XlsxRowCursor> newCursor(const SheetInfo& sheet) {
    const std::string& part = partOf(sheet);
    loadShared();
    return std::make_unique<XlsxRowCursor>(newArchive(), part, m_styles, m_shared, m_date1904,
                                           m_settings);
  }

  void readWorkbook() {
    const std::string workbookPart = officeDocumentPart(*m_archive);
    WorkbookHandler workbook;
    readXmlPart(*m_archive, workbookPart, workbook);
    m_date1904 = workbook.date1904;
    const XlsxRelationships rels = XlsxRelationships::read(*m_archive, workbookPart);

    // Worksheets in workbook order, whatever sheet was active when the file
    // was saved; chart sheets and macro sheets are not worksheets.
    for (const WorkbookHandler::Sheet& entry : workbook.sheets) {
      const XlsxRelationships::Relationship* rel = rels.byId(entry.id);
      if (rel == nullptr) {
        // Past the first worksheet a sheet without its part is left out.
        if (!m_sheets.empty()) continue;
        std::string message = m_name;
        message += ": the workbook lists a sheet whose relationship \"";
        message += entry.id;
        message += "\" is missing";
        throw SheetError(SheetError::Kind::Malformed, message);
      }
      if (rel->external || !XlsxRelationships::isKind(*rel, "worksheet")) continue;
      const int position = static_cast<int>(m_sheets.size()) + 1;
      const std::string name = entry.name.empty() ? "Sheet" + std::to_string(position) : entry.name;
      m_sheets.push_back(SheetInfo{position, name, entry.visibility});
      m_parts.push_back(rel->target);
    }
    if (m_sheets.empty())
      throw SheetError(SheetError::Kind::NotAWorkbook,
                       m_name + ": the workbook holds no worksheet");
    partOf(m_sheets.front());  // a first worksheet without its part refuses the workbook

    if (const auto* rel = rels.byKind("styles"); rel != nullptr && m_archive->contains(rel->target))
      m_stylesPart = rel->target;
    if (const auto* rel = rels.byKind("sharedStrings");
        rel != nullptr && m_archive->contains(rel->target))
      m_sharedPart = rel->target;
  }

  const std::string& partOf(const SheetInfo& sheet) const {
    const std::string& part = m_parts.at(static_cast<std::size_t>(sheet.position - 1));
    if (!m_archive->contains(part))
      throw SheetError(SheetError::Kind::Malformed,
                       m_name + ": the worksheet part " + part + " is missing");
    return part;
  }

  // The styles and the shared strings, read once for every sheet and cursor.
  void loadShared() {
    if (m_shared) return;
    auto styles = std::make_shared<XlsxStyles>();
    if (!m_stylesPart.empty()) *styles = XlsxStyles::read(*m_archive, m_stylesPart);
    auto shared = std::make_shared<StringPool>();
    if (!m_sharedPart.empty()) XlsxSharedStrings::read(*m_archive, m_sharedPart, *shared);
    m_styles = std::move(styles);
    m_shared = std::move(shared);
  }

  WorkbookBytes m_bytes;
  XlsxArchive::Limits m_limits;
  std::unique_ptr<XlsxArchive> m_archive;
  bool m_date1904 = false;
  std::vector<std::string> m_parts;  // each worksheet's part, by position
  std::string m_stylesPart, m_sharedPart;
  std::shared_ptr<const XlsxStyles> m_styles;
  std::shared_ptr<const StringPool> m_shared;
};

}  // namespace

std::unique_ptr<WorkbookFile> openXlsx(WorkbookBytes bytes, const std::string& name,
                                       const FormatSettings& settings,
                                       const XlsxArchive::Limits& limits) {
  return std::make_unique<XlsxFile>(std::move(bytes), name, settings, limits);
}

SheetData readXlsx(std::span<const unsigned char> bytes, const std::string& name,
                   const XlsxArchive::Limits& limits) {
  WorkbookBytes source;
  source.view = bytes;
  XlsxFile file(std::move(source), name, defaultFormatSettings(), limits);
  return file.load(file.sheets().front());
}

}  // namespace vip::sheet
