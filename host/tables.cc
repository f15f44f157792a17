/*
 * Describes each host table as data, so that code which reads, writes or creates tables needs no
 * knowledge of the row structs. COL and DCOL take a column's name, offset and size from the struct
 * member itself, and def() joins the columns with the key, the indexes and the row size. Tables
 * with their own struct are written out one by one; the rest are generated from the
 * TRV07_HOST_TABLES list. The same list feeds all(), which by_name() searches, so a table must be
 * in it to be found.
 */
#include "host/tables.h"

#include <cstddef>
#include <type_traits>

namespace host {
namespace {

// Left undefined on purpose of the mapping: a member whose type has no specialization below stops
// the build instead of getting a wrong column type.
template <class T>
struct Kind;
// Matches a text of whatever length; the length itself reaches the column through sizeof in COL.
template <size_t N>
struct Kind<Cstr<N>> {
  static constexpr db::Type type = db::Type::Text;
};
template <size_t N>
struct Kind<Fixed<N>> {
  static constexpr db::Type type = db::Type::Fixed;
};
template <>
struct Kind<double> {
  static constexpr db::Type type = db::Type::Real;
};
// A day number is also an int32_t and would land here, so such a member must be listed with DCOL.
// With COL it would compile and be treated as a plain number.
template <>
struct Kind<int32_t> {
  static constexpr db::Type type = db::Type::Long;
};
template <>
struct Kind<int16_t> {
  static constexpr db::Type type = db::Type::Short;
};
template <>
struct Kind<uint8_t> {
  static constexpr db::Type type = db::Type::Byte;
};
template <>
struct Kind<DateTime> {
  static constexpr db::Type type = db::Type::DateTime;
};

// COL: a column typed by its member; DCOL: a day-number column (same C++ type as a long).
#define COL(T, F) \
  db::Column { #F, Kind < std::remove_cv_t < decltype(T::F)>> ::type, offsetof(T, F), sizeof(T::F) }
// Names the type directly instead of asking Kind, which cannot tell a date from a long.
#define DCOL(T, F) \
  db::Column { #F, db::Type::Date, offsetof(T, F), sizeof(T::F) }

// The size is that of the whole row struct, because row images are copied and compared in length
// by it. An auto_id table gets a row number in the database that is not among its columns, so the
// row buffer has no field for it.
db::TableDef def(std::string name, size_t size, std::vector<db::Column> cols, std::vector<std::string> key,
                 std::vector<db::Index> indexes = {}, bool auto_id = false) {
  db::TableDef d;
  d.name = std::move(name);
  d.columns = std::move(cols);
  d.key = std::move(key);
  d.indexes = std::move(indexes);
  d.auto_id = auto_id;
  d.row_size = size;
  return d;
}

// A plain index over one column, named TABLE_COLUMN.
db::Index on(const char* table, const char* column) { return db::Index{std::string(table) + "_" + column, {column}}; }

// For tables of which only a code and a description are used; they share one row struct and differ
// by name.
db::TableDef generic(const char* name) {
  return def(name, sizeof(GENERIC_t), {COL(GENERIC_t, CODIGO), COL(GENERIC_t, DESCRIPCION)}, {"CODIGO"});
}

}  // namespace

namespace defs {

// The columns CIG and CIGT have in common. Offsets are taken from the struct passed as T, so the
// two structs need not be laid out alike.
#define ORDER_COLUMNS(T)                                                                                      \
  COL(T, N_CBTE), COL(T, IDTERCERO), DCOL(T, FECHA), COL(T, VALOR), COL(T, OTRO_BENEF), COL(T, BENEFICIARIO), \
      COL(T, COMPANIA), COL(T, CONTABILIZADO), COL(T, N_EGRESO), COL(T, CNSMBC)

const db::TableDef CIG = def("CIG", sizeof(CIG_t), {COL(CIG_t, CNSCIG), ORDER_COLUMNS(CIG_t)}, {"CNSCIG"});
const db::TableDef CIGT = def("CIGT", sizeof(CIGT_t), {COL(CIGT_t, CNSCIGT), ORDER_COLUMNS(CIGT_t)}, {"CNSCIGT"});
// The key is a pair, since an order can have several lines. The plain index, named CIGD_CNSCIGT,
// serves lookups by CNSCIGT and lets its values repeat.
const db::TableDef CIGD = def("CIGD", sizeof(CIGD_t),
                              {COL(CIGD_t, CNSCIG), COL(CIGD_t, CNSFCT), COL(CIGD_t, N_FACTURA), COL(CIGD_t, FORMAPAGO),
                               COL(CIGD_t, BANCO), COL(CIGD_t, SUCURSAL), COL(CIGD_t, CTA_BCO), COL(CIGD_t, N_CHEQUE),
                               COL(CIGD_t, TABLACNS), COL(CIGD_t, CNSCIGT), COL(CIGD_t, VALOR)},
                              {"CNSCIG", "CNSFCT"}, {on("CIGD", "CNSCIGT")});
const db::TableDef FPF =
    def("FPF", sizeof(FPF_t), {COL(FPF_t, CODIGO), COL(FPF_t, TIPO), COL(FPF_t, DESCRIPCION)}, {"CODIGO"});
const db::TableDef BCO = def("BCO", sizeof(BCO_t), {COL(BCO_t, CODIGO), COL(BCO_t, DESCRIPCION)}, {"CODIGO"});
// A SUCURSAL code is unique only within its BANCO, so both are needed to find a row.
const db::TableDef BCU = def("BCU", sizeof(BCU_t), {COL(BCU_t, BANCO), COL(BCU_t, SUCURSAL), COL(BCU_t, DESCRIPCION)},
                             {"BANCO", "SUCURSAL"});
const db::TableDef FCT = def("FCT", sizeof(FCT_t),
                             {COL(FCT_t, CNSFCT), COL(FCT_t, N_FACTURA), COL(FCT_t, IDTERCERO), COL(FCT_t, VR_TOTAL),
                              COL(FCT_t, ACUM_PAG), COL(FCT_t, CUENTA)},
                             {"CNSFCT"});
const db::TableDef PRO = def("PRO", sizeof(PRO_t),
                             {COL(PRO_t, IDTERCERO), COL(PRO_t, RAZONSOCIAL), COL(PRO_t, NIT), COL(PRO_t, CUENTA),
                              COL(PRO_t, EMAIL), COL(PRO_t, BANCO), COL(PRO_t, TIPO_CTA)},
                             {"IDTERCERO"});
// The index condition looks at the number alone: a movement marked in ANULADO still holds its
// number. The last list gives a label for each expression in the same order, as in "bank 01,
// account 123, cheque number 500" when duplicates are reported.
const db::TableDef MBC =
    def("MBC", sizeof(MBC_t),
        {COL(MBC_t, CNSMBC), COL(MBC_t, BANCO), COL(MBC_t, CTA_BCO), COL(MBC_t, N_CHEQUE), COL(MBC_t, IDTERCERO),
         DCOL(MBC_t, FECHA), COL(MBC_t, VALOR), COL(MBC_t, IMPRESO), COL(MBC_t, OTRO_BENEF), COL(MBC_t, BENEFICIARIO),
         COL(MBC_t, N_CBTE), COL(MBC_t, COMPANIA), COL(MBC_t, MCPCNS), COL(MBC_t, ANULADO)},
        {"CNSMBC"},
        // A cheque number once per paying account: every non-blank
        // number, compared without trailing blanks.
        {db::Index{kIndiceCheque,
                   {"rtrim(BANCO)", "rtrim(CTA_BCO)", "rtrim(N_CHEQUE)"},
                   true,
                   "rtrim(N_CHEQUE) <> ''",
                   {"bank", "account", "cheque number"}}});
// ITEM tells apart the rows of one CNSMBC.
const db::TableDef MBCD =
    def("MBCD", sizeof(MBCD_t),
        {COL(MBCD_t, CNSMBC), COL(MBCD_t, ITEM), COL(MBCD_t, CUENTA), COL(MBCD_t, VALOR), COL(MBCD_t, TIPO)},
        {"CNSMBC", "ITEM"});
// The column order is part of the contract: the schema test checks 64 columns and the position of
// several. New columns in the middle would move the rest. There is no key, so the definition does
// not stop equal rows, and the plain index on MCPCNS finds the entries that share one.
const db::TableDef MCH =
    def("MCH", sizeof(MCH_t), {COL(MCH_t, COMPANIA),    COL(MCH_t, ANO),         COL(MCH_t, MES),
                               COL(MCH_t, UBICACION),   COL(MCH_t, MCPCNS),      COL(MCH_t, COMPROBANTE),
                               COL(MCH_t, DOCUMENTO),   COL(MCH_t, NROASIENTO),  DCOL(MCH_t, FECHACTABLE),
                               COL(MCH_t, CUENTA),      COL(MCH_t, IDTERCERO),   COL(MCH_t, DETALLE),
                               COL(MCH_t, VALOR),       COL(MCH_t, CANTIDAD),    COL(MCH_t, TIPO),
                               COL(MCH_t, MONEDA),      COL(MCH_t, TASA),        COL(MCH_t, VALOROTRO),
                               COL(MCH_t, VALORBASE),   COL(MCH_t, PORCENTAJE),  COL(MCH_t, CPTORETEN),
                               COL(MCH_t, REFERENCIA2), COL(MCH_t, REFERENCIA1), COL(MCH_t, CCOSTO),
                               COL(MCH_t, AREA),        COL(MCH_t, DPTO),        COL(MCH_t, GRUPO),
                               COL(MCH_t, SUBGRUPO),    COL(MCH_t, PRODUCTO),    COL(MCH_t, SECCION),
                               COL(MCH_t, SUCURSAL),    COL(MCH_t, BANCO_G),     COL(MCH_t, SUCURSAL_G),
                               COL(MCH_t, CTA_BCO_G),   COL(MCH_t, N_CHEQUE),    COL(MCH_t, USUARIO),
                               COL(MCH_t, FECHA_MDF),   COL(MCH_t, PROGRAMA),    COL(MCH_t, AUXILIAR),
                               COL(MCH_t, TABLA),       COL(MCH_t, CNSTABLA),    COL(MCH_t, PROYECTO),
                               COL(MCH_t, NIVEL),       COL(MCH_t, IDSEDE),      COL(MCH_t, CNSPUC),
                               COL(MCH_t, DIA),         COL(MCH_t, DIVISION),    COL(MCH_t, SUBDIVISION),
                               COL(MCH_t, N_CUOTA),     COL(MCH_t, IDMANUAL),    COL(MCH_t, MNJ_CONVENIO),
                               COL(MCH_t, CONVENIO),    COL(MCH_t, CPTCONVENIO), COL(MCH_t, LOTE_SUMINISTRO),
                               COL(MCH_t, FCH_PRG),     COL(MCH_t, REMISION),    COL(MCH_t, N_PRESTAMO),
                               COL(MCH_t, CNSEMPZ),     COL(MCH_t, INDCPTORET),  COL(MCH_t, ANO_CAUS),
                               COL(MCH_t, MES_CAUS),    COL(MCH_t, DOCUMENTOEQ), COL(MCH_t, LIBRO),
                               COL(MCH_t, IMPUTACION)},
        {}, {on("MCH", "MCPCNS")});
const db::TableDef CUE = def("CUE", sizeof(CUE_t), {COL(CUE_t, COMPANIA), COL(CUE_t, CUENTA), COL(CUE_t, DESCRIPCION)},
                             {"COMPANIA", "CUENTA"});
// No key: messages may repeat. The final true asks for the row number, ID, which gives the log its
// order; the index finds the messages of one CORRIDA.
const db::TableDef RRU = def("RRU", sizeof(RRU_t),
                             {COL(RRU_t, MENSAJE), COL(RRU_t, CORRIDA), COL(RRU_t, USUARIO), DCOL(RRU_t, FECHA),
                              COL(RRU_t, HORA), COL(RRU_t, TIPO)},
                             {}, {on("RRU", "CORRIDA")}, true);
// All three columns form the key, so a row says nothing beyond its own existence and cannot stand
// twice.
const db::TableDef PERMISO =
    def("PERMISO", sizeof(PERMISO_t), {COL(PERMISO_t, USUARIO), COL(PERMISO_t, APLICACION), COL(PERMISO_t, PROCESO)},
        {"USUARIO", "APLICACION", "PROCESO"});
// NOMBRE alone is the key; the same name cannot be stored again under another OPCION.
const db::TableDef VARSIS = def("VARSIS", sizeof(VARSIS_t),
                                {COL(VARSIS_t, NOMBRE), COL(VARSIS_t, OPCION), COL(VARSIS_t, DESCRIPCION),
                                 COL(VARSIS_t, TIPO), COL(VARSIS_t, VALOR)},
                                {"NOMBRE"});
// One ULTIMO for each company and account. A blank CTA_BCO is a key value too: ('01', '') and
// ('01', '045') are separate rows with separate numbers.
const db::TableDef CBTN =
    def("CBTN", sizeof(CBTN_t), {COL(CBTN_t, COMPANIA), COL(CBTN_t, CTA_BCO), COL(CBTN_t, ULTIMO)},
        {"COMPANIA", "CTA_BCO"});
const db::TableDef BCT =
    def("BCT", sizeof(BCT_t),
        {COL(BCT_t, BANCO), COL(BCT_t, CTA_BCO), COL(BCT_t, COMPANIA), COL(BCT_t, CUENTA), COL(BCT_t, ULT_CHEQUE)},
        {"BANCO", "CTA_BCO"});
// An order can have many events, even within one second, so rows are told apart by the automatic
// number and not by a key.
const db::TableDef CIGH =
    def("CIGH", sizeof(CIGH_t),
        {COL(CIGH_t, CNSCIG), DCOL(CIGH_t, FECHA), COL(CIGH_t, HORA), COL(CIGH_t, USUARIO), COL(CIGH_t, EVENTO)}, {},
        {on("CIGH", "CNSCIG")}, true);
const db::TableDef MCP = def("MCP", sizeof(MCP_t),
                             {COL(MCP_t, MCPCNS), COL(MCP_t, COMPANIA), COL(MCP_t, COMPROBANTE), COL(MCP_t, DOCUMENTO),
                              DCOL(MCP_t, FECHA), COL(MCP_t, VALOR), COL(MCP_t, IDTERCERO), COL(MCP_t, USUARIO)},
                             {"MCPCNS"});
// Neither index is unique, so one movement or cheque number can have several rows here.
const db::TableDef MBCE =
    def("MBCE", sizeof(MBCE_t),
        {COL(MBCE_t, CNSMBC), COL(MBCE_t, CNSCIG), COL(MBCE_t, BANCO), COL(MBCE_t, CTA_BCO), COL(MBCE_t, N_CHEQUE),
         COL(MBCE_t, PAGINA), COL(MBCE_t, CORRIDA), COL(MBCE_t, DESTINO), COL(MBCE_t, MEDIO), COL(MBCE_t, IMPRESORA),
         COL(MBCE_t, TRABAJO), COL(MBCE_t, ARCHIVO), COL(MBCE_t, COPIA), COL(MBCE_t, USUARIO), DCOL(MBCE_t, FECHA),
         COL(MBCE_t, HORA), COL(MBCE_t, CONTABILIZADO), COL(MBCE_t, DUPLICADO), COL(MBCE_t, MOTIVO)},
        {}, {on("MBCE", "CNSMBC"), on("MBCE", "N_CHEQUE")}, true);
// One row for each number of an account. The key uses the columns as they are, unlike the cheque
// index of MBC, which trims them.
const db::TableDef MBCA =
    def("MBCA", sizeof(MBCA_t),
        {COL(MBCA_t, BANCO), COL(MBCA_t, CTA_BCO), COL(MBCA_t, N_CHEQUE), COL(MBCA_t, CNSMBC), COL(MBCA_t, CLASE),
         COL(MBCA_t, MOTIVO), COL(MBCA_t, USUARIO), DCOL(MBCA_t, FECHA), COL(MBCA_t, HORA)},
        {"BANCO", "CTA_BCO", "N_CHEQUE"});
// The list macro takes two macros: the first is applied to tables defined above, which are skipped
// here, and the second to the others, which become generic tables named after their entry.
#define TRV07_OTHER_TABLE(NAME) const db::TableDef NAME = generic(#NAME);
TRV07_HOST_TABLES(TRV07_SKIP_TABLE, TRV07_OTHER_TABLE)
#undef TRV07_OTHER_TABLE

const std::vector<const db::TableDef*>& all() {
// Passed for both kinds of table, so the result covers the hand-written and the generated ones in
// list order.
#define TRV07_TABLE_ADDRESS(NAME) &NAME,
  // Built on the first call and kept for the life of the program; it holds pointers to the
  // definitions, not copies.
  static const std::vector<const db::TableDef*> v = {TRV07_HOST_TABLES(TRV07_TABLE_ADDRESS, TRV07_TABLE_ADDRESS)};
#undef TRV07_TABLE_ADDRESS
  return v;
}

// The name must match exactly, case included; an unknown name gives null, which the caller has to
// check.
const db::TableDef* by_name(std::string_view name) {
  for (const auto* d : all())
    if (d->name == name) return d;
  return nullptr;
}

}  // namespace defs
}  // namespace host
