/*
 * Entry point of vipimport-cli. The first argument picks a command from kCommands, whose run
 * function gets the remaining arguments; help, version and unknown commands are handled here
 * instead. runCommand turns any exception a command lets escape into a message and status 1. Usage
 * errors go through showUsageError and end with status 2.
 */
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "UsageError.h"
#include "common/Translate.h"

namespace {

// The help text is passed through vip::tr like the program's other messages.
const char* programHelp() {
  return vip::tr(
      "usage: vipimport-cli COMMAND [OPTIONS]\n"
      "       vipimport-cli --help | --version\n"
      "\n"
      "commands:\n"
      "  import [--connect CONNSTR] --categories PATH --members PATH\n"
      "         [--commit-every N] [--rejects NAME]\n"
      "      import a category workbook and a member workbook into the store\n"
      "  check [--connect CONNSTR] --categories PATH --members PATH [--rejects NAME]\n"
      "      rehearse the import against the store, write nothing, report\n"
      "  dump WORKBOOK\n"
      "      show a workbook as the import reads it, as JSON Lines\n"
      "  init-store --connect CONNSTR\n"
      "      create the store's tables in an empty store\n"
      "\n"
      "An option's value follows it as '--option VALUE' or '--option=VALUE'.\n"
      "Run 'vipimport-cli COMMAND --help' for a command's options.\n");
}

// Pairs a command name with its entry point; kCommands serves both for dispatch and as the list of
// names that unknownCommand suggests from.
struct Command {
  std::string_view name;
  int (*run)(const std::vector<std::string>& args);
};

constexpr Command kCommands[] = {
    {"import", vip::cli::runImport},
    {"check", vip::cli::runCheck},
    {"dump", vip::cli::runDump},
    {"init-store", vip::cli::runInitStore},
};

// A failure that no command catches still ends the program with a message
// and exit status 1, never with an abort.
int runCommand(const Command& command, const std::vector<std::string>& args) {
  try {
    return command.run(args);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vipimport-cli: %s\n", failure.what());
  } catch (...) {
    // An exception of any other type carries no text, so a fixed message is printed.
    std::fputs("vipimport-cli: an unexpected failure ended the program\n", stderr);
  }
  return 1;
}

int usageError(const std::string& message) {
  return vip::cli::showUsageError(message, "vipimport-cli");
}

int unknownCommand(const std::string& command) {
  // The argument is not echoed when it looks like a setting: it may hold a password.
  if (command.find('=') != std::string::npos) return usageError(vip::tr("unknown command"));
  std::vector<std::string> names;
  for (const Command& known : kCommands)
    names.emplace_back(known.name);
  // Example: "improt" is two substitutions from "import", so the message suggests "import".
  return usageError(vip::cli::unknownText(vip::tr("unknown command '%1'"), command, names));
}

}  // namespace

int main(int argc, char** argv) {
  vip::initTranslations();
  // With no command there is nothing to dispatch, and the usage error gives status 2.
  if (argc < 2) return usageError(vip::tr("no command given"));
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  // Commands are matched by exact name, before the help and version words are considered.
  for (const Command& known : kCommands)
    if (known.name == command) return runCommand(known, args);
  const bool help = command == "--help" || command == "-h" || command == "help";
  if (help || command == "--version") {
    // Arguments after help or version are refused, not ignored.
    if (!args.empty()) return usageError(vip::fill(vip::tr("'%1' takes no arguments"), {command}));
    if (help)
      std::fputs(programHelp(), stdout);
    else
      std::puts("vipimport-cli " VIPIMPORT_VERSION);
    return 0;
  }
  return unknownCommand(command);
}
