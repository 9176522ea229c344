#pragma once

#include <cstdint>
#include <optional>

namespace vip::import {

// The work of one phase on each of its data rows, set up once per phase.
class RowImporter {
 public:
  enum class Result {
    Imported,  // the row saved everything it wanted
    Skipped,   // left out on purpose (its skip line is logged)
  };

  virtual ~RowImporter() = default;
  // Fills and saves the record for sheet row `row`; throws the row's first
  // failure.
  virtual Result import(int row) = 0;
  // Drops whatever a failed import() left unsaved, so nothing of it reaches
  // the store with the next row.
  virtual void discard() = 0;
  // After a failed import(): the number of the record it had saved before
  // failing (a member whose opening-balance entry failed); none otherwise.
  virtual std::optional<std::int64_t> savedRecord() const { return std::nullopt; }
};

}  // namespace vip::import
