#pragma once

#include <span>
#include <string>
#include <vector>

namespace vip::sheet {

// The bytes of a workbook file: read whole into `owned`, or the caller's
// (`view` points at one or the other). For an .xlsx opened by its path the
// bytes stay on disk and `path` names them.
struct WorkbookBytes {
  std::string path;
  std::vector<unsigned char> owned;
  std::span<const unsigned char> view;

  WorkbookBytes() = default;
  // The caller's bytes, which must outlive every use.
  explicit WorkbookBytes(std::span<const unsigned char> bytes) : view(bytes) {}
  WorkbookBytes(WorkbookBytes&& other) noexcept
      : path(std::move(other.path)),
        owned(std::move(other.owned)),
        view(owned.empty() ? other.view : std::span<const unsigned char>(owned)) {}
  WorkbookBytes& operator=(WorkbookBytes&&) = delete;
  WorkbookBytes(const WorkbookBytes&) = delete;
  WorkbookBytes& operator=(const WorkbookBytes&) = delete;
};

}  // namespace vip::sheet
