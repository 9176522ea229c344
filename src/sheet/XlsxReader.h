#pragma once

#include <memory>
#include <span>
#include <string>

#include "common/FormatSettings.h"
#include "sheet/SheetData.h"
#include "sheet/WorkbookBytes.h"
#include "sheet/WorkbookFile.h"
#include "sheet/XlsxArchive.h"

namespace vip::sheet {

// An .xlsx/.xlsm (zip + XML, transitional or Strict), in memory or on disk
// (`bytes.path`). Its worksheets come from workbook.xml with their
// relationships; a worksheet's rows stream from its XML, the shared strings
// and the styles read first. `name` stands for the file in messages;
// `limits` are the archive's caps against zip bombs. Throws SheetError.
std::unique_ptr<WorkbookFile> openXlsx(WorkbookBytes bytes, const std::string& name,
                                       const FormatSettings& settings,
                                       const XlsxArchive::Limits& limits = XlsxArchive::Limits{});

// The first worksheet of an .xlsx in memory, whole.
SheetData readXlsx(std::span<const unsigned char> bytes, const std::string& name,
                   const XlsxArchive::Limits& limits = XlsxArchive::Limits{});

}  // namespace vip::sheet
