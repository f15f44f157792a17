// Names of the page-image copies made next to the output base.
#pragma once
#include <string>
#include <string_view>

namespace trv07 {

// The path of page copy n: the base, n in three digits with leading zeros,
// ".wmf". Above 999 the number takes the digits it needs, so no page is lost.
std::string RUTA_COPIA(std::string_view base, long n);

}  // namespace trv07
