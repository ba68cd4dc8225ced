// Preloaded into a program that never sets a locale itself, this does what a
// library such as Qt does when it starts: it takes the locale of the
// environment. It says so on standard error when that is not a
// comma-decimal locale, so that a test that needs one cannot pass without.
#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

[[gnu::constructor]] void AdoptTheEnvironmentsLocale() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
    std::fputs("adopt_locale: the environment's locale has no decimal comma\n", stderr);
  }
}

}  // namespace
