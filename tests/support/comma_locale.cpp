/*
 * Tries locale names in turn until one both loads and writes a decimal comma; the name kept then
 * tells the destructor that there is a locale to restore.
 */
#include "tests/support/comma_locale.h"

#include <clocale>

#include "tests/support/environment.h"

namespace qmx::test {

CommaDecimalLocale::CommaDecimalLocale() {
#ifdef QMX42R_TEST_LOCALE_DIR
  SetEnv("LOCPATH", QMX42R_TEST_LOCALE_DIR);
#endif
  const char* current = std::setlocale(LC_ALL, nullptr);
  // Copied, because a later setlocale call may overwrite the returned string.
  saved_ = current != nullptr ? current : "C";
#ifdef _WIN32
  // The Windows C runtime's own names.
  const char* const names[] = {"German_Germany.1252", "de-DE", "French_France.1252", "fr-FR"};
#else
  const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
#endif
  for (const char* name : names) {
    if (std::setlocale(LC_ALL, name) != nullptr && std::string(std::localeconv()->decimal_point) == ",") {
      name_ = name;
      return;
    }
  }
  // A name may have loaded without giving a comma, and with name_ empty the destructor restores
  // nothing.
  std::setlocale(LC_ALL, saved_.c_str());
}

CommaDecimalLocale::~CommaDecimalLocale() {
  if (Active()) std::setlocale(LC_ALL, saved_.c_str());
}

}  // namespace qmx::test
