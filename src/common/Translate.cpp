/*
 * Looks up the program's messages in the "vipimport" gettext catalogue and fills numbered
 * placeholders in them. initTranslations binds the catalogue directory and codeset before later
 * lookups.
 */
#include "common/Translate.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <system_error>

namespace vip {

namespace {

constexpr const char* kDomain = "vipimport";

std::string localeDirectory() {
  std::error_code error;
  // Example: /usr/bin/vipimport-cli gives /usr/share/locale. If the link cannot be read, no
  // directory is bound and gettext keeps its default.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (program.parent_path().parent_path() / "share" / "locale").string();
}

}  // namespace

const char* tr(const char* english) {
  return dgettext(kDomain, english);
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string text;
  text.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%' || i + 1 == pattern.size()) {
      text.push_back(c);
      continue;
    }
    const char next = pattern[i + 1];
    // This can wrap for characters below '1', which the range check rejects. Only one digit is
    // read, so "%10" is argument 1 followed by "0"; an unknown or out-of-range "%x" stays as
    // written.
    const auto index = static_cast<std::size_t>(next - '1');
    if (next == '%') {
      text.push_back('%');
      ++i;
    } else if (next >= '1' && next <= '9' && index < args.size()) {
      text.append(*(args.begin() + index));
      ++i;
    } else {
      text.push_back(c);
    }
  }
  return text;
}

void initTranslations() {
  std::setlocale(LC_MESSAGES, "");
  if (const std::string directory = localeDirectory(); !directory.empty())
    bindtextdomain(kDomain, directory.c_str());
  // Our output is UTF-8 whatever the locale's character set.
  bind_textdomain_codeset(kDomain, "UTF-8");
}

}  // namespace vip
