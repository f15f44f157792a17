// The host's service routines the run calls, and the records that cross to
// them. The posting options group DTO crosses with its byte layout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/tables.h"

namespace host {

// Options and results of the posting of one payment order: 151 bytes.
struct DTO_t {
  uint8_t GEN_EGRESO;
  uint8_t EGRESO_BCO;
  uint8_t DETALLE;
  Cstr<21> N_CBTE;
  Cstr<21> N_CHEQUE;
  Cstr<21> BANCO;
  Cstr<21> SUCURSAL;
  Cstr<21> CTA_BCO;
  Cstr<41> TABLACNS;
  Cstr<2> EGRESOBCO;
  void clear() {
    GEN_EGRESO = EGRESO_BCO = DETALLE = 0;
    N_CBTE.clear();
    N_CHEQUE.clear();
    BANCO.clear();
    SUCURSAL.clear();
    CTA_BCO.clear();
    TABLACNS.clear();
    EGRESOBCO.clear();
  }
};
static_assert(sizeof(DTO_t) == 151, "DTO crosses to the posting service as 151 bytes");
static_assert(offsetof(DTO_t, N_CBTE) == 3 && offsetof(DTO_t, N_CHEQUE) == 24 && offsetof(DTO_t, BANCO) == 45 &&
                  offsetof(DTO_t, SUCURSAL) == 66 && offsetof(DTO_t, CTA_BCO) == 87 &&
                  offsetof(DTO_t, TABLACNS) == 108 && offsetof(DTO_t, EGRESOBCO) == 149,
              "DTO field layout");

// One field of a group as the posting service is told it: offset and size.
struct FieldLayout {
  const char* name;
  size_t offset;
  size_t size;
};
const std::vector<FieldLayout>& dto_layout();

// Distinct plain-order consecutives of an order's lines.
struct QCIG_t {
  Cstr<41> CNSCIG;
};

class Services {
 public:
  virtual ~Services() = default;
  // 0: the user may not run the process.
  virtual uint8_t O_PERMISO(std::string_view user, std::string_view application, std::string_view process) = 0;
  // The output dialog: fills the output globals; leaves QRB:PROCESO blank when
  // the user gives up and GLOBALRESPONSE 1 when the user accepts.
  virtual void O_SALIDA() = 0;
  // The value of a system variable as text; created with its description,
  // type and default when it does not exist yet.
  virtual std::string LEERVARSIS(std::string_view name, uint8_t option, std::string_view description,
                                 std::string_view type, std::string_view default_value) = 0;
  // A text written as an SQL literal.
  virtual std::string FMTSQLVAL(std::string_view value) = 0;
  // An amount in words, one line, no trailing blanks.
  virtual std::string MONTOLETRAS(double amount) = 0;
  // Posts one payment order inside the open transaction: 0 posted.
  virtual uint8_t CONTAB_ORDEN(std::vector<QCIG_t>& QCIG, std::vector<MCH_t>& QMCH, void* DTO, size_t size,
                               const std::vector<FieldLayout>& layout) = 0;
  // Sends (or drafts) one payment notice.
  virtual void O_CORREO(uint8_t autoemail, std::string_view company, std::string_view recipient,
                        std::string_view sender, std::string_view subject, std::string_view attachment,
                        std::string_view process, uint8_t flag) = 0;
};

}  // namespace host
