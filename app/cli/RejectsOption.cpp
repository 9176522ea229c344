#include "RejectsOption.h"

#include <sys/stat.h>

#include "common/Messages.h"
#include "sheet/XlsxWriter.h"

namespace vip::cli {

namespace {

constexpr import::Phase kPhases[] = {import::Phase::Categories, import::Phase::Members};

// Whether two paths name one file (as far as they name files at all).
bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// NAME with ".xlsx" and a folder part dropped: what the files are named by.
bool namesFiles(const std::string& name) {
  if (name.empty() || name.back() == '/') return false;
  const std::size_t slash = name.find_last_of('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  return last != "." && last != ".." && last != ".xlsx";
}

}  // namespace

std::unique_ptr<import::RejectsWorkbook> rejectsFor(const std::string& name,
                                                    const std::vector<std::string>& workbooks,
                                                    import::ImportRun::Options& options,
                                                    ConsoleOperator& op, bool& usable) {
  usable = false;
  if (!namesFiles(name)) {
    op.printError(
        "vipimport-cli: --rejects takes a NAME for the files NAME.categories.xlsx and "
        "NAME.members.xlsx, not '" +
        vip::messageText(name) + "'");
    return nullptr;
  }
  auto rejects = std::make_unique<import::RejectsWorkbook>(name);
  usable = rejectsWritable(*rejects, workbooks, op);
  if (!usable) return nullptr;
  options.observer = rejects.get();
  return rejects;
}

bool rejectsWritable(const import::RejectsWorkbook& rejects,
                     const std::vector<std::string>& workbooks, ConsoleOperator& op) {
  for (const import::Phase phase : kPhases) {
    const std::string path = rejects.pathOf(phase);
    for (const std::string& workbook : workbooks) {
      if (!sameFile(path, workbook)) continue;
      op.printError("vipimport-cli: the rows to fix would replace the workbook '" +
                    vip::messageText(workbook) + "' being imported; give --rejects another NAME");
      return false;
    }
    if (const auto why = sheet::XlsxWriter::refusal(path)) {
      op.printError("vipimport-cli: cannot write the rows to fix to '" + vip::messageText(path) +
                    "': " + *why);
      return false;
    }
  }
  return true;
}

int reportRejects(import::RejectsWorkbook& rejects, ConsoleOperator& op, int status) {
  rejects.finish();
  for (const std::string& path : rejects.written())
    op.printError("未导入的行已写入:" + path);
  if (rejects.failure().empty()) return status;
  op.printError("vipimport-cli: the rows to fix could not be written: " + rejects.failure());
  return status == 0 ? 1 : status;
}

}  // namespace vip::cli
