// Rows of the host's tables: one struct per table (the row buffer), and its
// column list for the database layer. Column order is the order of the row.
// "text n" columns are Cstr<n+1>; dates are day numbers.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/db/db.h"
#include "platform/text/fields.h"

namespace host {

using text::Cstr;
using text::Date;
using text::DateTime;
using text::Fixed;
using text::Time;

// Payment order.
struct CIG_t {
  Cstr<41> CNSCIG;
  Cstr<17> N_CBTE;
  Cstr<21> IDTERCERO;
  Date FECHA = 0;
  double VALOR = 0;
  Cstr<2> OTRO_BENEF;
  Cstr<81> BENEFICIARIO;
  // The host's own columns.
  Cstr<21> COMPANIA;
  Cstr<2> CONTABILIZADO;  // "1" once posted
  Cstr<21> N_EGRESO;      // disbursement voucher number given by the posting
  Cstr<41> CNSMBC;        // bank movement of the cheque issued for it
};

// Global payment order: the same columns at the same places as CIG.
struct CIGT_t {
  Cstr<41> CNSCIGT;
  Cstr<17> N_CBTE;
  Cstr<21> IDTERCERO;
  Date FECHA = 0;
  double VALOR = 0;
  Cstr<2> OTRO_BENEF;
  Cstr<81> BENEFICIARIO;
  Cstr<21> COMPANIA;
  Cstr<2> CONTABILIZADO;
  Cstr<21> N_EGRESO;
  Cstr<41> CNSMBC;
};

// Detail line of an order: one invoice paid.
struct CIGD_t {
  Cstr<41> CNSCIG;
  Cstr<41> CNSFCT;
  Cstr<17> N_FACTURA;
  Cstr<17> FORMAPAGO;
  Cstr<5> BANCO;
  Cstr<21> SUCURSAL;
  Cstr<21> CTA_BCO;
  Cstr<17> N_CHEQUE;
  Cstr<41> TABLACNS;
  Cstr<41> CNSCIGT;
  double VALOR = 0;  // amount paid on the invoice
};

struct FPF_t {  // payment form
  Cstr<17> CODIGO;
  Cstr<2> TIPO;  // "C": cheque
  Cstr<41> DESCRIPCION;
};

struct BCO_t {  // bank
  Cstr<5> CODIGO;
  Cstr<31> DESCRIPCION;
};

struct BCU_t {  // bank branch
  Cstr<5> BANCO;
  Cstr<21> SUCURSAL;
  Cstr<41> DESCRIPCION;
};

struct FCT_t {  // invoice
  Cstr<41> CNSFCT;
  Cstr<17> N_FACTURA;
  Cstr<21> IDTERCERO;
  double VR_TOTAL = 0;
  double ACUM_PAG = 0;
  Cstr<31> CUENTA;  // ledger account of the amount owed
};

struct PRO_t {  // supplier
  Cstr<21> IDTERCERO;
  Cstr<121> RAZONSOCIAL;
  Cstr<21> NIT;
  Cstr<41> CUENTA;
  Cstr<1000> EMAIL;
  Cstr<5> BANCO;
  Cstr<2> TIPO_CTA;
};

struct MBC_t {  // bank movement: a cheque issued
  Cstr<41> CNSMBC;
  Cstr<5> BANCO;
  Cstr<21> CTA_BCO;
  Cstr<17> N_CHEQUE;
  Cstr<21> IDTERCERO;
  Date FECHA = 0;
  double VALOR = 0;
  Cstr<2> IMPRESO;
  Cstr<2> OTRO_BENEF;
  Cstr<81> BENEFICIARIO;
  Cstr<21> N_CBTE;
  Cstr<21> COMPANIA;
  Cstr<41> MCPCNS;  // order or global order it pays
  Cstr<2> ANULADO;  // "1": the cheque was cancelled (its posting reversed)
};

struct MBCD_t {  // line of a bank movement
  Cstr<41> CNSMBC;
  int32_t ITEM = 0;
  Cstr<31> CUENTA;
  double VALOR = 0;
  Cstr<5> TIPO;
};

// Posted ledger entry; also the entry type of the list QMCH.
struct MCH_t {
  Cstr<21> COMPANIA;
  Cstr<5> ANO;
  Cstr<3> MES;
  Cstr<21> UBICACION;
  Cstr<41> MCPCNS;
  Cstr<21> COMPROBANTE;
  Cstr<21> DOCUMENTO;
  Cstr<41> NROASIENTO;
  Date FECHACTABLE = 0;
  Cstr<31> CUENTA;
  Cstr<21> IDTERCERO;
  Cstr<61> DETALLE;
  double VALOR = 0;
  double CANTIDAD = 0;
  Cstr<3> TIPO;
  Cstr<4> MONEDA;
  double TASA = 0;
  double VALOROTRO = 0;
  double VALORBASE = 0;
  double PORCENTAJE = 0;
  Cstr<5> CPTORETEN;
  Cstr<21> REFERENCIA2;
  Cstr<21> REFERENCIA1;
  Cstr<21> CCOSTO;
  Cstr<21> AREA;
  Cstr<21> DPTO;
  Cstr<21> GRUPO;
  Cstr<21> SUBGRUPO;
  Cstr<21> PRODUCTO;
  Cstr<21> SECCION;
  Cstr<21> SUCURSAL;
  Cstr<5> BANCO_G;
  Cstr<21> SUCURSAL_G;
  Cstr<21> CTA_BCO_G;
  Cstr<21> N_CHEQUE;
  Cstr<31> USUARIO;
  DateTime FECHA_MDF;  // FECHA_MDF.date, FECHA_MDF.time
  Cstr<21> PROGRAMA;
  Cstr<131> AUXILIAR;
  Cstr<9> TABLA;
  Cstr<41> CNSTABLA;
  Cstr<21> PROYECTO;
  Cstr<21> NIVEL;
  Cstr<6> IDSEDE;
  Cstr<31> CNSPUC;
  Cstr<3> DIA;
  Cstr<21> DIVISION;
  Cstr<21> SUBDIVISION;
  int16_t N_CUOTA = 0;
  Cstr<2> IDMANUAL;
  Cstr<2> MNJ_CONVENIO;
  Cstr<21> CONVENIO;
  Cstr<31> CPTCONVENIO;
  Cstr<41> LOTE_SUMINISTRO;
  DateTime FCH_PRG;
  Cstr<21> REMISION;
  Cstr<13> N_PRESTAMO;
  int32_t CNSEMPZ = 0;
  Cstr<2> INDCPTORET;
  Cstr<5> ANO_CAUS;
  Cstr<3> MES_CAUS;
  Cstr<21> DOCUMENTOEQ;
  Cstr<17> LIBRO;
  Cstr<31> IMPUTACION;
};

struct CUE_t {  // ledger account
  Cstr<21> COMPANIA;
  Cstr<31> CUENTA;
  Cstr<61> DESCRIPCION;
};

struct RRU_t {  // process error log
  Fixed<1500> MENSAJE;
  // The host's own columns: which run wrote the row, for whom, when, and
  // whether it is an error ("ERROR") or a warning ("AVISO").
  Cstr<41> CORRIDA;
  Cstr<31> USUARIO;
  Date FECHA = 0;
  Time HORA = 0;
  Cstr<8> TIPO;
};

// Rights of users to run processes.
struct PERMISO_t {
  Cstr<31> USUARIO;
  Cstr<13> APLICACION;
  Cstr<26> PROCESO;
};

// System variables.
struct VARSIS_t {
  Cstr<41> NOMBRE;
  uint8_t OPCION = 0;
  Cstr<101> DESCRIPCION;
  Cstr<21> TIPO;
  Cstr<256> VALOR;
};

// Disbursement voucher numbering, per company or per company and bank account.
struct CBTN_t {
  Cstr<21> COMPANIA;
  Cstr<21> CTA_BCO;  // blank: the company's own numbering
  int32_t ULTIMO = 0;
};

// Bank accounts of the company with their ledger account and chequebook.
struct BCT_t {
  Cstr<5> BANCO;
  Cstr<21> CTA_BCO;
  Cstr<21> COMPANIA;
  Cstr<31> CUENTA;         // ledger account of the bank account
  int32_t ULT_CHEQUE = 0;  // last cheque number used
};

// History of payment orders.
struct CIGH_t {
  Cstr<41> CNSCIG;
  Date FECHA = 0;
  Time HORA = 0;
  Cstr<31> USUARIO;
  Cstr<101> EVENTO;
};

// Ledger voucher head, one per posted disbursement.
struct MCP_t {
  Cstr<41> MCPCNS;
  Cstr<21> COMPANIA;
  Cstr<21> COMPROBANTE;
  Cstr<21> DOCUMENTO;
  Date FECHA = 0;
  double VALOR = 0;
  Cstr<21> IDTERCERO;
  Cstr<31> USUARIO;
};

// The delivery journal: one row for every cheque page handed to paper, or to
// a file that stands for it (print file, page copy).
struct MBCE_t {
  Cstr<41> CNSMBC;  // bank movement of the cheque; blank when printed without posting
  Cstr<41> CNSCIG;  // order or global order of the page
  Cstr<5> BANCO;    // paying account of the number
  Cstr<21> CTA_BCO;
  Cstr<17> N_CHEQUE;   // the number on the page
  int32_t PAGINA = 0;  // page number within its run
  Cstr<41> CORRIDA;    // the run
  Cstr<10> DESTINO;    // the run's output destination
  Cstr<11> MEDIO;      // where it went: IMPRESORA, ARCHIVO (print file) or COPIA (page copy)
  Cstr<61> IMPRESORA;  // the printer
  Cstr<1025> TRABAJO;  // the job id the print system returned
  Cstr<1025> ARCHIVO;  // the print file
  Cstr<1025> COPIA;    // the page copy
  Cstr<31> USUARIO;
  Date FECHA = 0;
  Time HORA = 0;
  Cstr<2> CONTABILIZADO;  // "1" posted by the run or reprinted; "0" printed without posting
  Cstr<2> DUPLICADO;      // "1": a second paper of a number already printed
  Cstr<101> MOTIVO;       // why that second paper was printed
};

// The void register: cheque numbers that will never be used again.
struct MBCA_t {
  Cstr<5> BANCO;
  Cstr<21> CTA_BCO;
  Cstr<17> N_CHEQUE;
  Cstr<41> CNSMBC;  // movement that held the number; blank for a blank form
  Cstr<2> CLASE;    // "R" form spoiled and cheque reissued, "V" blank form voided, "C" cheque cancelled
  Cstr<101> MOTIVO;
  Cstr<31> USUARIO;
  Date FECHA = 0;
  Time HORA = 0;
};

// Tables of the host that the run opens or declares and does not read itself.
struct GENERIC_t {
  Cstr<41> CODIGO;
  Cstr<101> DESCRIPCION;
};

// Every table of the host database, in creation order; the one list from which
// the table definitions, each thread's row buffers and table objects, and the
// schema follow. ROW(NAME): a table with its own row type NAME_t, whose buffer
// and table object Access_NAME each thread's context holds. OTHER(NAME): a
// table of the host that the run opens or declares and never reads (GENERIC_t
// rows). A new table is its row type above, its columns in tables.cc and one
// entry here. The list keeps its own layout: the formatter would lay it out
// anew on every pass.
// clang-format off
#define TRV07_HOST_TABLES(ROW, OTHER)                                                                          \
  ROW(CIG) ROW(CIGT) ROW(CIGD) ROW(FPF) ROW(BCO) ROW(BCU) ROW(FCT) ROW(PRO) ROW(MBC) ROW(MBCD) ROW(MCH) ROW(CUE) \
  ROW(RRU) ROW(PERMISO) ROW(VARSIS) ROW(CBTN) ROW(BCT) ROW(CIGH) ROW(MCP) ROW(MBCE) ROW(MBCA)                   \
  OTHER(CBT) OTHER(CUI) OTHER(IPF) OTHER(GCSP) OTHER(TDR) OTHER(WDUM) OTHER(WQBS) OTHER(FCTI) OTHER(EPR)       \
  OTHER(SAC) OTHER(TRC) OTHER(CUZ) OTHER(CIGN) OTHER(GCSS)
// clang-format on
// For a kind of table that a use of the list leaves out.
#define TRV07_SKIP_TABLE(NAME)

namespace defs {
#define TRV07_DECLARE_TABLE(NAME) extern const db::TableDef NAME;
TRV07_HOST_TABLES(TRV07_DECLARE_TABLE, TRV07_DECLARE_TABLE)
#undef TRV07_DECLARE_TABLE
// Name of the unique index that holds a cheque number once per paying account.
inline constexpr const char* kIndiceCheque = "MBC_CHEQUE";
// Every table of the host database, in creation order; a table, column or
// index added to the list is added to an existing database by `trv07 init-db`.
const std::vector<const db::TableDef*>& all();
const db::TableDef* by_name(std::string_view name);
}  // namespace defs

}  // namespace host
