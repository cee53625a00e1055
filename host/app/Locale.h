#pragma once

#include <string>

// The current locale's country code: HOST_REGION when it is set (an empty value is a locale
// without a country), else the region of the first of LC_ALL, LC_MESSAGES and LANG that is set
// ("de_DE.UTF-8" gives "DE"; "C" and "POSIX" have none). Upper case; "" for none.
namespace host::locale {

std::string countryCode();

} // namespace host::locale
