#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Console.h"
#include "Options.h"
#include "StoreSession.h"
#include "import/ImportRun.h"

namespace vip::cli {

// What `import` and `check` share: the options --connect, --categories,
// --members, --categories-sheet, --members-sheet and --rejects, all checked
// before anything connects (the two workbook paths and the sheets they name
// too); the store session; the message of a failure that ends the run; the
// rows to fix afterwards.
class RunCommand {
 public:
  // `name` is the command's name ("import"), `help` its help text.
  RunCommand(const std::string& name, std::string help);

  // For the options of the command's own.
  Options& options() { return m_options; }

  // Parses `args`. When the command ends here (help, a usage error, a
  // refused workbook path), returns its exit status.
  std::optional<int> parse(const std::vector<std::string>& args);

  // The command's own work on the connected store: returns the exit status.
  using Body = std::function<int(ImportSession& session, ConsoleOperator& op,
                                 const import::ImportRun::Options& runOptions)>;
  // Connects, then runs `body` with `runOptions` (the sheets to read, and
  // the rows to fix where --rejects asks for them). A failure escaping `body` is said on
  // stderr and gives 1.
  int run(import::ImportRun::Options runOptions, const Body& body);

  const std::string& categories() const { return m_categories; }
  const std::string& members() const { return m_members; }
  const import::SheetChoices& sheets() const { return m_sheets; }

 private:
  std::string m_connect;
  std::string m_categories;
  std::string m_members;
  std::string m_rejectsName;
  import::SheetChoices m_sheets;
  Options m_options;
};

}  // namespace vip::cli
