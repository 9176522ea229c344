#include "RejectsOption.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/Messages.h"

namespace vip::cli {

std::unique_ptr<import::RejectsWorkbook> rejectsFor(const std::string& name,
                                                    import::ImportRun::Options& options,
                                                    ConsoleOperator& op, bool& usable) {
  auto rejects = std::make_unique<import::RejectsWorkbook>(name);
  usable = rejectsWritable(*rejects, op);
  if (!usable) return nullptr;
  options.observer = rejects.get();
  return rejects;
}

bool rejectsWritable(const import::RejectsWorkbook& rejects, ConsoleOperator& op) {
  for (const import::Phase phase : {import::Phase::Categories, import::Phase::Members}) {
    const std::string path = rejects.pathOf(phase);
    const bool existed = std::filesystem::exists(path);
    std::FILE* probe = std::fopen(path.c_str(), "ab");
    if (probe == nullptr) {
      op.printError("vipimport-cli: cannot write the rows to fix to '" + vip::messageText(path) +
                    "': " + std::strerror(errno));
      return false;
    }
    std::fclose(probe);
    if (!existed) std::filesystem::remove(path);
  }
  return true;
}

int reportRejects(const import::RejectsWorkbook& rejects, ConsoleOperator& op, int status) {
  for (const std::string& path : rejects.written())
    op.printError("未导入的行已写入:" + path);
  if (rejects.failure().empty()) return status;
  op.printError("vipimport-cli: the rows to fix could not be written: " + rejects.failure());
  return status == 0 ? 1 : status;
}

}  // namespace vip::cli
