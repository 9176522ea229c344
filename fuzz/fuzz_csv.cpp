// Feeds arbitrary bytes to the CSV reader as a .csv export: the encoding, the
// separator, the quotes and the limits; then every row through a cursor and
// the sheet read whole, which must agree on the used range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sheet/SheetError.h"
#include "sheet/WorkbookFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto file =
        vip::sheet::WorkbookFile::fromBytes(std::span<const unsigned char>(data, size), "fuzz.csv");
    const vip::sheet::SheetInfo& sheet = file->sheets().front();
    const auto rows = file->rows(sheet);
    while (rows->next())
      for (const vip::sheet::Cell& cell : rows->cells())
        (void)rows->text(cell);
    const vip::sheet::SheetData whole = file->load(sheet);
    const vip::sheet::SheetRange used{static_cast<int>(whole.lastRow()),
                                      static_cast<int>(whole.lastCol())};
    if (!(used == file->usedRange(sheet)) || !(rows->usedRange() == used)) std::abort();
  } catch (const vip::sheet::SheetError&) {
  }
  return 0;
}
