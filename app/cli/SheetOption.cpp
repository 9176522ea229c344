#include "SheetOption.h"

#include <cstdio>
#include <exception>

#include "common/Messages.h"
#include "sheet/SheetError.h"
#include "sheet/WorkbookFile.h"

namespace vip::cli {
namespace {

bool sheetExists(const std::string& command, const char* option, const std::string& path,
                 const std::string& choice) {
  if (choice.empty()) return true;
  try {
    sheet::WorkbookFile::open(path)->choose(choice);
  } catch (const sheet::SheetError& error) {
    if (error.kind() != sheet::SheetError::Kind::NoSuchSheet) return true;
    std::fprintf(stderr, "%s: %s: %s\n", command.c_str(), option,
                 messageText(error.what()).c_str());
    return false;
  }
  return true;
}

}  // namespace

bool sheetsExist(const std::string& command, const std::string& categoryPath,
                 const std::string& memberPath, const import::SheetChoices& sheets) {
  return sheetExists(command, "--categories-sheet", categoryPath, sheets.categories) &&
         sheetExists(command, "--members-sheet", memberPath, sheets.members);
}

}  // namespace vip::cli
