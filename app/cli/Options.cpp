/*
 * Parses a command's arguments against entries declared beforehand by value, flag and operand.
 * Each entry keeps a pointer to a caller-owned string or bool that is written while arguments are
 * read, so the targets must outlive parse. parse calls read, which first looks for -h or --help
 * before any "--" and then walks the arguments in order. An option is looked up by its text before
 * '=', and operands fill the undeclared-yet-given operand slots in declaration order. After the
 * last argument, checkRequired reports the first required entry not given. The first error stops
 * reading and becomes one usage line with exit 2.
 */
#include "Options.h"

#include <algorithm>
#include <cstdio>

#include "UsageError.h"
#include "common/Translate.h"

namespace vip::cli {

namespace {

bool isHelp(const std::string& arg) {
  return arg == "-h" || arg == "--help";
}

// "--name" and "--name=..." begin an option; "-" alone (standard input) and
// negative numbers are operands.
bool looksLikeOption(const std::string& arg) {
  // "-x" and "--sheet" are options; "-" alone and "-5" are operands.
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

}  // namespace

Options::Options(std::string command, std::string usage)
    : m_command(std::move(command)), m_usage(std::move(usage)) {}

Options& Options::value(std::string name, std::string& target, Need need) {
  // Only a pointer to the target is stored; the target is written when parse reads the option.
  m_declared.push_back({std::move(name), Kind::Value, need, &target, nullptr});
  return *this;
}

Options& Options::flag(std::string name, bool& target) {
  m_declared.push_back({std::move(name), Kind::Flag, Need::Optional, nullptr, &target});
  return *this;
}

Options& Options::operand(std::string name, std::string& target, Need need) {
  m_declared.push_back({std::move(name), Kind::Operand, need, &target, nullptr});
  return *this;
}

// Works for operands as well as options, matching by name. It is false for every entry until parse
// has read it.
bool Options::given(std::string_view name) const {
  return std::any_of(m_declared.begin(), m_declared.end(),
                     [name](const Declared& d) { return d.name == name && d.given; });
}

Options::Declared* Options::findOption(std::string_view name) {
  // Operands are skipped, so an argument spelled like an operand's name is never taken as that
  // operand.
  for (Declared& declared : m_declared)
    if (declared.kind != Kind::Operand && declared.name == name) return &declared;
  return nullptr;
}

Options::Declared* Options::nextOperand() {
  for (Declared& declared : m_declared)
    if (declared.kind == Kind::Operand && !declared.given) return &declared;
  return nullptr;
}

std::optional<int> Options::parse(const std::vector<std::string>& args) {
  bool help = false;
  const std::string error = read(args, help);
  if (help) {
    std::fputs(m_usage.c_str(), stdout);
    return 0;
  }
  // An empty error means the arguments were sound and the command goes on.
  if (error.empty()) return std::nullopt;
  return usageError(error);
}

int Options::usageError(const std::string& message) const {
  return showUsageError(message, m_command);
}

int Options::usageNotice(const std::string& notice) const {
  std::fprintf(stderr, "%s\n", notice.c_str());
  return showUsageHint(m_command);
}

std::string Options::read(const std::vector<std::string>& args, bool& help) {
  // Help wins over any error elsewhere on the line.
  help = std::any_of(args.begin(), std::find(args.begin(), args.end(), "--"), isHelp);
  if (help) return {};
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string error;
    // Only the first "--" ends the options; a later "--" is read as an operand.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && looksLikeOption(arg)) {
      error = readOption(args, i);
    } else {
      // position is 1-based (i + 1) because it appears in the message in place of the argument's
      // text.
      error = readOperand(arg, i + 1);
    }
    if (!error.empty()) return error;
  }
  return checkRequired();
}

std::string Options::readOption(const std::vector<std::string>& args, std::size_t& i) {
  const std::string& arg = args[i];
  // "--sheet=2" splits into name "--sheet" and value "2", and "--sheet=" gives an empty value.
  // Without '=', substr(0, npos) takes the whole argument as the name.
  const std::size_t equals = arg.find('=');
  const std::string name = arg.substr(0, equals);
  Declared* option = findOption(name);
  if (option == nullptr) {
    std::vector<std::string> names;
    for (const Declared& declared : m_declared)
      if (declared.kind != Kind::Operand) names.push_back(declared.name);
    // The declared option names are passed along so the message can point at the option most
    // likely meant.
    return unknownText(vip::tr("unknown option '%1'"), name, names);
  }
  // A repeated option is an error rather than letting the last value win.
  if (option->given) return vip::fill(vip::tr("option '%1' given twice"), {name});
  option->given = true;
  if (option->kind == Kind::Flag) {
    if (equals != std::string::npos)
      return vip::fill(vip::tr("option '%1' takes no value"), {name});
    *option->flag = true;
    return {};
  }
  if (equals != std::string::npos) {
    *option->value = arg.substr(equals + 1);
    return {};
  }
  // "--categories --members m.xls" lacks a value rather than naming a file
  // "--members"; such a value can still be given as "--categories=--x".
  if (i + 1 == args.size() || args[i + 1].starts_with("--"))
    return vip::fill(vip::tr("option '%1' needs a value"), {name});
  *option->value = args[++i];
  return {};
}

std::string Options::readOperand(const std::string& arg, std::size_t position) {
  Declared* operand = nextOperand();
  // The argument itself is not echoed: it may be a connection string.
  if (operand == nullptr)
    return vip::fill(vip::tr("unexpected argument %1"), {std::to_string(position)});
  operand->given = true;
  *operand->value = arg;
  return {};
}

std::string Options::checkRequired() const {
  for (const Declared& declared : m_declared) {
    // Entries are checked in declaration order, so the first required one missing is the one
    // reported.
    if (declared.need != Need::Required || declared.given) continue;
    return declared.kind == Kind::Operand
               ? vip::fill(vip::tr("%1 is missing"), {declared.name})
               : vip::fill(vip::tr("option '%1' is required"), {declared.name});
  }
  return {};
}

}  // namespace vip::cli
