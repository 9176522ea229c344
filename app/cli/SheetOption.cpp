/*
 * Checks the two sheet options against their workbooks before the store is touched, by opening
 * each workbook and choosing the named sheet. Only a missing sheet becomes a usage error; any
 * other sheet failure is left for the run.
 */
#include "SheetOption.h"

#include "common/Messages.h"
#include "sheet/SheetError.h"
#include "sheet/WorkbookFile.h"

namespace vip::cli {
namespace {

std::optional<std::string> missingSheet(const char* option, const std::string& path,
                                        const std::string& choice) {
  // An empty choice means no sheet option was given, so the workbook is not opened.
  if (choice.empty()) return std::nullopt;
  try {
    sheet::WorkbookFile::open(path)->choose(choice);
  } catch (const sheet::SheetError& error) {
    // Other SheetError kinds, such as a workbook that does not open, give no message here.
    if (error.kind() != sheet::SheetError::Kind::NoSuchSheet) return std::nullopt;
    return std::string(option) + ": " + messageText(error.what());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> missingSheet(const std::string& categoryPath,
                                        const std::string& memberPath,
                                        const import::SheetChoices& sheets) {
  if (auto missing = missingSheet("--categories-sheet", categoryPath, sheets.categories))
    return missing;
  return missingSheet("--members-sheet", memberPath, sheets.members);
}

}  // namespace vip::cli
