// Feeds arbitrary bytes to the .xls reader (compound file and BIFF records):
// the sheet list, then every worksheet's rows through a cursor, reading each
// present cell's text as the import would.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sheet/SheetError.h"
#include "sheet/WorkbookFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto file =
        vip::sheet::WorkbookFile::fromBytes(std::span<const unsigned char>(data, size), "fuzz.xls");
    for (const vip::sheet::SheetInfo& sheet : file->sheets()) {
      try {
        const auto rows = file->rows(sheet);
        while (rows->next())
          for (const vip::sheet::Cell& cell : rows->cells()) {
            try {
              (void)rows->text(cell);
            } catch (const vip::sheet::SheetError&) {
            }
          }
      } catch (const vip::sheet::SheetError&) {
      }
    }
  } catch (const vip::sheet::SheetError&) {
  }
  return 0;
}
