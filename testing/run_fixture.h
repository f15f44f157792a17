// A run of the procedure for tests: a forwarding host service that can
// inject faults, a run ready to call routines on, a standard site, and the
// page as the report received it.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/services.h"
#include "shell/run.h"
#include "testing/fixture.h"

namespace cheques_test {

// Forwards every service to the host's own and lets a test replace answers.
class FaultyServices : public host::Services {
 public:
  explicit FaultyServices(host::Services& base) : base_(base) {}

  struct VariableRead {
    std::string name;
    int option;
    std::string description, type, default_value;
  };
  std::vector<VariableRead> variable_reads;  // every LEERVARSIS call
  std::optional<std::string> literal;        // FMTSQLVAL answers this instead
  std::optional<std::string> words;          // MONTOLETRAS answers this instead
  std::function<void()> meanwhile;           // called at MONTOLETRAS: what another program does meanwhile
  std::vector<double> amounts;               // every amount MONTOLETRAS got
  // Called instead of the posting; gets the real posting to call if it wants.
  std::function<uint8_t(const std::function<uint8_t()>&)> posting;
  int postings = 0;

  uint8_t O_PERMISO(std::string_view u, std::string_view a, std::string_view p) override {
    return base_.O_PERMISO(u, a, p);
  }
  void O_SALIDA() override { base_.O_SALIDA(); }
  std::string LEERVARSIS(std::string_view name, uint8_t option, std::string_view description, std::string_view type,
                         std::string_view default_value) override {
    variable_reads.push_back(
        {std::string(name), option, std::string(description), std::string(type), std::string(default_value)});
    return base_.LEERVARSIS(name, option, description, type, default_value);
  }
  std::string FMTSQLVAL(std::string_view value) override { return literal ? *literal : base_.FMTSQLVAL(value); }
  std::string MONTOLETRAS(double amount) override {
    amounts.push_back(amount);
    if (meanwhile) meanwhile();
    return words ? *words : base_.MONTOLETRAS(amount);
  }
  uint8_t CONTAB_ORDEN(std::vector<host::QCIG_t>& QCIG, std::vector<host::MCH_t>& QMCH, void* DTO, size_t size,
                       const std::vector<host::FieldLayout>& layout) override {
    ++postings;
    auto real = [&]() { return base_.CONTAB_ORDEN(QCIG, QMCH, DTO, size, layout); };
    return posting ? posting(real) : real();
  }
  void O_CORREO(uint8_t a, std::string_view c, std::string_view r, std::string_view s, std::string_view sub,
                std::string_view att, std::string_view p, uint8_t f) override {
    base_.O_CORREO(a, c, r, s, sub, att, p, f);
  }

 private:
  host::Services& base_;
};

// What the report received at one print of the detail band.
struct Page {
  std::vector<trv07::BandValue> valores;  // VALORES_BANDA(), in the report's order
  std::string n_cbte, n_cheque, cta_bco, bco_descripcion, razonsocial, beneficiario, dsc_tercero, cuenta_pro, vlrnet,
      linmnt1, diapag, mespag, anopag;
  std::vector<std::string> cuentas, tipos, descripciones;  // rows 1..30, trimmed
  std::vector<double> valores_filas;
  int pagina = 0;
};

// Values of the band are found by their index in the list of bindings
// (trv07::BIND_NAME, output/cheque_layout.h).
std::string text_of(const trv07::BandValue& v);
double number_of(const trv07::BandValue& v);

// The standard site: bank 01 "Banco Uno" with branch 001, the cheque
// payment form CH, the bank account 01/123-456 with ledger account 111005
// and last cheque 1000, the payable account 220505, suppliers P1 and P2.
void standard_site(testing_support::Host& host);

// An order OP with its lines, one per (invoice number, amount), paid by
// cheque from the standard account; invoices are created with total = amount
// and nothing paid yet. Each line carries the global order and the cheque
// number when given.
void order_with_lines(testing_support::Host& host, const std::string& cns, const std::string& proveedor,
                      const std::vector<std::pair<std::string, double>>& lineas, const std::string& global = "",
                      const std::string& cheque = "");

// A run on the host's context, its progress window made, its pages recorded.
struct RunFixture {
  explicit RunFixture(testing_support::Host& host, host::Services* services = nullptr);
  ~RunFixture();
  host::Services* antes;
  testing_support::Host& host;
  std::unique_ptr<trv07::Run> run;
  std::vector<Page> paginas;
  // The selection entry being handled, as the batch would set it.
  void entrada(const std::string& cns, const std::string& fuente = "CIG", const std::string& tipo = "N");
};

}  // namespace cheques_test
