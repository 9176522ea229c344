#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vip {

// The program's own messages (help texts, usage errors, what the store and
// the reader say in their own words) in the operator's language, through
// gettext's catalogue "vipimport". English is the source and what the C
// locale shows. The import's log lines and notices are Chinese already and
// never pass through here.
const char* tr(const char* english);

// `pattern` with %1, %2, … replaced by `args` in order; a translation may
// put them in another order. "%%" stands for "%".
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

// At program start: the messages' language from the environment (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG; numbers and dates keep the C locale's forms)
// and the catalogue beside the program (PREFIX/share/locale for
// PREFIX/bin/vipimport-cli, so the build tree and an installed program
// each find their own).
void initTranslations();

}  // namespace vip
