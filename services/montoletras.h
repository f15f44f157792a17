// The amount of a cheque written out in Spanish words, as it goes on the
// cheque face: "UN MILL\xD3N DOSCIENTOS TREINTA Y CUATRO MIL QUINIENTOS
// SESENTA Y SIETE PESOS M/CTE".
#pragma once
#include <string>
#include <string_view>

namespace services {

// Whole `amount` in capital Spanish words, in Windows-1252, on one line with
// no trailing blanks, followed by the currency name and the suffix:
//   0            "CERO PESOS M/CTE"
//   1            "UN PESO M/CTE"            (the singular for exactly one)
//   21,000       "VEINTI\xDAN MIL PESOS M/CTE"
//   1,000,000    "UN MILL\xD3N DE PESOS M/CTE" (DE after whole millions)
//   -5           "MENOS CINCO PESOS M/CTE"
// Amounts of a million millions and more are written with BILL\xD3N/BILLONES.
// Blank currency words or suffix are left out with their separating blank.
std::string montoletras(long long amount, std::string_view currency_plural = "PESOS",
                        std::string_view currency_singular = "PESO", std::string_view suffix = "M/CTE");

}  // namespace services
