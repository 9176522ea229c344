#pragma once

#include <memory>
#include <span>
#include <string>

#include "common/FormatSettings.h"
#include "sheet/SheetData.h"
#include "sheet/WorkbookBytes.h"
#include "sheet/WorkbookFile.h"

namespace vip::sheet {

// An .xls held in an OLE2 compound file (BIFF5-BIFF8 in its "Workbook" or
// "Book" stream, the sheets its BOUNDSHEET records list) or a bare BIFF
// stream (one worksheet, Excel 2.x-4.x). `name` stands for the file in
// messages. Throws SheetError.
std::unique_ptr<WorkbookFile> openXls(WorkbookBytes bytes, const std::string& name,
                                      const FormatSettings& settings);

// True where the bytes start like a bare BIFF stream (a BOF record), as the
// single-sheet files of Excel 2.x-4.x and some exports are stored.
bool isBiffStream(std::span<const unsigned char> bytes);

}  // namespace vip::sheet
