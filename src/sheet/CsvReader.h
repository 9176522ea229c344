#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/FormatSettings.h"
#include "sheet/WorkbookBytes.h"
#include "sheet/WorkbookFile.h"

namespace vip::sheet {

// A .csv export read as a workbook of one sheet, named after the file, whose
// every cell is a text cell. The text is UTF-8 (with or without a byte order
// mark), UTF-16 with its mark, or otherwise GB18030, decoded strictly; the
// separator is the one of comma, semicolon and tab that the first line holds
// most of; fields follow RFC 4180 (quotes doubled inside quotes, separators
// and line breaks quoted); lines end in CR LF or LF. The used range is the
// records by the longest record's fields; empty lines at the end do not
// count. Throws SheetError naming the line where the text goes wrong.
std::unique_ptr<WorkbookFile> openCsv(WorkbookBytes bytes, const std::string& name,
                                      const FormatSettings& settings);

// The separator a CSV text's first line suggests.
char sniffCsvSeparator(std::string_view text);

}  // namespace vip::sheet
