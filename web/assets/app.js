// The clerk's screen. Everything the run does happens in the server; this
// page only shows it and sends the clerk's answers, so it can be closed and
// opened again at any moment.
'use strict';

const $ = (id) => document.getElementById(id);
const estado = { usuario: null, csrf: null, puede: false, ordenes: [], movimientos: [], proceso: null,
                 dialogo: 0, pagina: 1, paginas: 0, zoom: 1, vista: null, sondeo: null };

const pesos = new Intl.NumberFormat('es-CO', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const valor = (v) => '$ ' + pesos.format(v);

function texto(el, t) { el.textContent = t; }

// A cell of text added to a table row, with its class when given.
function celda(tr, t, clase) {
  const td = document.createElement('td');
  texto(td, t);
  if (clase) td.className = clase;
  tr.append(td);
  return td;
}

// The one row of a table with nothing to show, saying so across its columns.
function filaVacia(cuerpo, columnas, t) {
  const tr = document.createElement('tr');
  celda(tr, t).colSpan = columnas;
  cuerpo.append(tr);
}

function avisar(t) {
  const a = $('aviso');
  texto(a, t || '');
  a.hidden = !t;
}

async function api(metodo, ruta, cuerpo) {
  const opciones = { method: metodo, credentials: 'same-origin', headers: { 'X-Requested-With': 'trv07' } };
  if (cuerpo !== undefined) {
    opciones.headers['Content-Type'] = 'application/json';
    opciones.body = JSON.stringify(cuerpo);
  }
  if (metodo !== 'GET' && estado.csrf) opciones.headers['X-CSRF-Token'] = estado.csrf;
  const r = await fetch(ruta, opciones);
  let datos = {};
  try { datos = await r.json(); } catch (e) { datos = {}; }
  if (r.status === 401 && ruta !== '/api/login') {
    ingresar(datos.error || 'La sesión expiró; ingrese de nuevo.');
    throw new Error('sin sesión');
  }
  if (!r.ok) throw new Error(datos.error || ('Error ' + r.status));
  return datos;
}

// A section that fills itself from the server is busy until it is drawn,
// so that a screen reader (and a test) knows when what it shows is current.
async function ocupada(id, trabajo) {
  const s = $(id);
  s.dataset.cargas = Number(s.dataset.cargas || 0) + 1;
  s.setAttribute('aria-busy', 'true');
  try { return await trabajo(); } finally {
    s.dataset.cargas = Number(s.dataset.cargas) - 1;
    if (s.dataset.cargas === '0') s.setAttribute('aria-busy', 'false');
  }
}

function mostrar(vista) {
  estado.vista = vista;
  for (const s of document.querySelectorAll('main > section')) s.hidden = s.id !== 'v-' + vista;
  const menu = ['vista', 'resumen'].includes(vista) ? 'proceso' : vista;
  for (const b of document.querySelectorAll('#menu button')) {
    if (b.dataset.vista === menu) b.setAttribute('aria-current', 'page'); else b.removeAttribute('aria-current');
  }
}

// ---- sign-in ----

function ingresar(mensaje) {
  estado.usuario = null;
  estado.csrf = null;
  detenerSondeo();
  $('quien').hidden = true;
  $('menu').hidden = true;
  for (const d of document.querySelectorAll('dialog')) if (d.open) d.close();
  mostrar('ingreso');
  avisar(mensaje || '');
  $('usuario').focus();
}

async function sesion(datos) {
  estado.usuario = datos.user;
  estado.csrf = datos.csrf;
  estado.puede = datos.may_run;
  texto($('quien-nombre'), 'Usuario: ' + datos.user);
  $('quien').hidden = false;
  $('menu').hidden = false;
  avisar('');
  const ultimo = await api('GET', '/api/runs/latest');
  if (ultimo.id) {
    estado.proceso = ultimo.id;
    const p = await api('GET', '/api/runs/' + ultimo.id);
    if (!p.finished) { seguir(ultimo.id); return; }
  }
  await seleccion();
}

$('f-ingreso').addEventListener('submit', async (ev) => {
  ev.preventDefault();
  try {
    const datos = await api('POST', '/api/login', { user: $('usuario').value, password: $('clave').value });
    $('clave').value = '';
    await sesion(datos);
  } catch (e) {
    $('clave').value = '';
    avisar(e.message);
  }
});

$('salir').addEventListener('click', async () => {
  try { await api('POST', '/api/logout', {}); } catch (e) { /* the session is gone either way */ }
  ingresar('Sesión cerrada.');
});

for (const b of document.querySelectorAll('#menu button')) {
  b.addEventListener('click', () => {
    if (b.dataset.vista === 'seleccion') seleccion();
    else if (b.dataset.vista === 'errores') errores();
    else if (b.dataset.vista === 'proceso' && estado.proceso) seguir(estado.proceso);
  });
}

// ---- selection ----

function seleccion() { return ocupada('v-seleccion', pintarSeleccion); }

async function pintarSeleccion() {
  detenerSondeo();
  mostrar('seleccion');
  const sp = $('sin-permiso');
  sp.hidden = estado.puede;
  texto(sp, estado.puede ? '' : 'El usuario ' + estado.usuario +
        ' no tiene permiso para generar cheques (proceso TRV06). Pida al administrador que se lo conceda.');
  $('generar').disabled = !estado.puede;
  try {
    const datos = await api('GET', '/api/orders');
    estado.ordenes = datos.orders;
    estado.movimientos = datos.movements;
  } catch (e) { avisar(e.message); return; }
  const bancos = [...new Set(estado.ordenes.map((o) => o.bank).filter((b) => b))].sort();
  const sel = $('f-banco');
  const elegido = sel.value;
  sel.replaceChildren(new Option('Todos', ''), ...bancos.map((b) => new Option(b, b)));
  sel.value = bancos.includes(elegido) ? elegido : '';
  pintarOrdenes();
  pintarMovimientos();
  $('t-ordenes').querySelector('input')?.focus();
}

function fila(celdas, caja) {
  const tr = document.createElement('tr');
  celda(tr, '').append(caja);
  for (const [t, clase] of celdas) celda(tr, t, clase);
  return tr;
}

function caja(etiqueta, fuente, consecutivo) {
  const c = document.createElement('input');
  c.type = 'checkbox';
  c.dataset.fuente = fuente;
  c.dataset.consecutivo = consecutivo;
  c.setAttribute('aria-label', etiqueta);
  c.addEventListener('change', totalizar);
  return c;
}

function visible(o) {
  const p = $('f-proveedor').value.trim().toLowerCase();
  const b = $('f-banco').value, d = $('f-desde').value, h = $('f-hasta').value;
  return (!p || (o.supplier + ' ' + o.supplier_id).toLowerCase().includes(p)) && (!b || o.bank === b) &&
         (!d || o.date >= d) && (!h || o.date <= h);
}

function pintarOrdenes() {
  const cuerpo = $('t-ordenes').tBodies[0];
  const marcadas = new Set([...cuerpo.querySelectorAll('input:checked')].map((c) => c.dataset.consecutivo));
  cuerpo.replaceChildren();
  for (const o of estado.ordenes.filter(visible)) {
    const c = caja('Seleccionar la orden ' + o.consecutive, 'CIG', o.consecutive);
    c.checked = marcadas.has(o.consecutive);
    c.dataset.valor = o.amount;
    cuerpo.append(fila([[o.consecutive], [o.kind === 'G' ? 'Global' : 'Orden'], [o.supplier || '(proveedor ' + o.supplier_id + ')'],
                        [valor(o.amount), 'num'], [o.date], [o.bank], [String(o.lines), 'num']], c));
  }
  if (!cuerpo.rows.length) filaVacia(cuerpo, 8, 'No hay órdenes por generar con estos filtros.');
  $('todas').checked = false;
  totalizar();
}

function pintarMovimientos() {
  const cuerpo = $('t-movimientos').tBodies[0];
  const marcadas = new Set([...cuerpo.querySelectorAll('input:checked')].map((c) => c.dataset.consecutivo));
  cuerpo.replaceChildren();
  for (const m of estado.movimientos) {
    const c = caja('Reimprimir el movimiento ' + m.consecutive, 'MBC', m.consecutive);
    c.checked = marcadas.has(m.consecutive);
    c.dataset.valor = m.amount;
    cuerpo.append(fila([[m.consecutive], [m.bank], [m.account], [m.cheque], [valor(m.amount), 'num'], [m.date],
                        [m.payee], [m.printed ? 'Sí' : 'No']], c));
  }
}

function elegidas() {
  return [...document.querySelectorAll('#t-ordenes tbody input:checked, #t-movimientos tbody input:checked')]
    .map((c) => ({ consecutive: c.dataset.consecutivo, source: c.dataset.fuente, valor: Number(c.dataset.valor) }));
}

function totalizar() {
  const e = elegidas();
  const suma = e.reduce((s, x) => s + x.valor, 0);
  texto($('total'), e.length ? 'Seleccionadas: ' + e.length + ' · Total de la selección: ' + valor(suma)
                             : 'Nada seleccionado.');
}

for (const id of ['f-proveedor', 'f-banco', 'f-desde', 'f-hasta']) $(id).addEventListener('input', pintarOrdenes);
$('filtros').addEventListener('submit', (ev) => ev.preventDefault());
$('todas').addEventListener('change', () => {
  for (const c of $('t-ordenes').tBodies[0].querySelectorAll('input')) c.checked = $('todas').checked;
  totalizar();
});

// ---- the output dialog ----

$('generar').addEventListener('click', async () => {
  if (!elegidas().length) { avisar('No existen Comprobantes para Generar: seleccione al menos una orden.'); return; }
  avisar('');
  try {
    const datos = await api('GET', '/api/printers');
    const sel = $('impresora');
    const antes = sel.value;
    sel.replaceChildren(new Option('Predeterminada del sistema', ''), ...datos.printers.map((p) => new Option(p, p)));
    if (datos.printers.includes(antes)) sel.value = antes;
  } catch (e) { /* without the print system's queues the default stays */ }
  resumenSalida();
  $('d-salida').showModal();
});

function resumenSalida() {
  const contabiliza = document.querySelector('input[name=contabilizar]:checked').value === 'si';
  texto($('salida-resumen'), contabiliza
    ? 'Las órdenes se contabilizan al generar los cheques, antes de la vista previa.'
    : 'Solo se imprimen las páginas: nada se contabiliza.');
}
for (const r of document.querySelectorAll('input[name=contabilizar]')) r.addEventListener('change', resumenSalida);
$('cambiar-fuente').addEventListener('change', () => { $('fuente').hidden = !$('cambiar-fuente').checked; });

function respuestaSalida(cancelar) {
  const color = $('fuente-color').value;  // #rrggbb, the page takes 0x00BBGGRR
  const rgb = parseInt(color.slice(1), 16);
  const bgr = ((rgb & 0xff) << 16) | (rgb & 0xff00) | (rgb >> 16);
  return {
    entries: elegidas().map(({ consecutive, source }) => ({ consecutive, source })),
    destination: document.querySelector('input[name=destino]:checked').value,
    copies: Number($('copias').value),
    printer: $('impresora').value,
    bank: $('banco').value,
    post: document.querySelector('input[name=contabilizar]:checked').value === 'si',
    landscape: $('horizontal').checked,
    offset: $('desplazamiento').value.trim(),
    font: $('cambiar-fuente').checked ? {
      face: $('fuente-tipo').value, size: Number($('fuente-tamano').value), color: bgr,
      style: ($('fuente-negrita').checked ? 700 : 400) | ($('fuente-cursiva').checked ? 0x1000 : 0) } : null,
    cancel: cancelar,
  };
}

async function empezar(cancelar) {
  $('d-salida').close();
  try {
    const r = await api('POST', '/api/runs', respuestaSalida(cancelar));
    seguir(r.id);
  } catch (e) { avisar(e.message); }
}

$('f-salida').addEventListener('submit', (ev) => {
  ev.preventDefault();
  if (!$('f-salida').reportValidity()) return;
  empezar(false);
});
$('salida-cancelar').addEventListener('click', () => empezar(true));
$('d-salida').addEventListener('cancel', (ev) => { ev.preventDefault(); empezar(true); });

// ---- the run ----

function detenerSondeo() {
  if (estado.sondeo) clearTimeout(estado.sondeo);
  estado.sondeo = null;
}

function seguir(id) {
  estado.proceso = id;
  estado.dialogo = 0;
  $('menu-proceso').hidden = false;
  detenerSondeo();
  mostrar('proceso');
  sondear();
}

async function sondear() {
  const id = estado.proceso;
  let p;
  try { p = await api('GET', '/api/runs/' + id); } catch (e) {
    if (e.message !== 'sin sesión') { avisar(e.message); estado.sondeo = setTimeout(sondear, 1000); }
    return;
  }
  if (id !== estado.proceso) return;
  pintarVentana(p);
  if (p.finished) { await resumen(p); return; }
  if (p.dialog && p.dialog.kind === 'preview') vistaPrevia(p);
  else if (p.dialog) { if (estado.vista !== 'proceso') mostrar('proceso'); dialogo(p.dialog); }
  else if (estado.vista !== 'proceso') mostrar('proceso');
  estado.sondeo = setTimeout(sondear, 250);
}

const fases = { page_copies: 'Copias de página', preview: 'Vista previa', printing: 'Impresión', notices: 'Avisos por correo' };

function pintarVentana(p) {
  const w = p.window;
  const f = p.phase || {};
  texto($('p-fase'), f.name ? (fases[f.name] || f.name) + (f.total ? ': ' + f.done + ' de ' + f.total : '') : '');
  texto($('h-proceso'), w.title || 'Generando   Reporte');
  texto($('p-superior'), w.upper);
  texto($('p-porcentaje'), w.percent);
  $('p-barra').value = w.bar;
  texto($('p-parte'), 'Entradas tomadas: ' + p.taken + ' de ' + p.entries +
        ' (' + (p.entries ? Math.floor(p.taken * 100 / p.entries) : 0) + '% del lote)');
}

async function responder(seq, respuesta) {
  try {
    await api('POST', '/api/runs/' + estado.proceso + '/answer', { seq, answer: respuesta });
  } catch (e) { avisar(e.message); }
}

function dialogo(d) {
  if (estado.dialogo === d.seq) return;
  estado.dialogo = d.seq;
  const dlg = $('d-mensaje');
  const titulos = { question: 'Pregunta', information: 'Información', exclamation: 'Atención' };
  texto($('m-titulo'), d.kind === 'stop' ? 'Detener' : (d.caption || titulos[d.icon] || 'Mensaje'));
  texto($('m-texto'), d.text);
  dlg.className = 'icono-' + (d.kind === 'stop' ? 'exclamation' : d.icon);
  const botones = $('m-botones');
  botones.replaceChildren();
  const boton = (t, r, principal) => {
    const b = document.createElement('button');
    b.type = 'button';
    texto(b, t);
    if (principal) b.className = 'principal';
    b.addEventListener('click', () => { dlg.close(); responder(d.seq, r); });
    botones.append(b);
    return b;
  };
  let primero;
  if (d.kind === 'stop') {
    primero = boton('Continuar', 'go_on', true);
    boton('Terminar el programa', 'end');
  } else {
    primero = boton('Aceptar', 'ok', true);
  }
  if (!dlg.open) dlg.showModal();
  primero.focus();
}
// A dialog of the run is answered only by its buttons.
$('d-mensaje').addEventListener('cancel', (ev) => ev.preventDefault());

// ---- the preview ----

function vistaPrevia(p) {
  if (estado.vista !== 'vista' || estado.dialogo !== p.dialog.seq) {
    estado.dialogo = p.dialog.seq;
    estado.paginas = p.dialog.pages;
    estado.pagina = 1;
    mostrar('vista');
    $('pregunta').hidden = false;
    texto($('pregunta-texto'), estado.paginas
      ? '¿Imprimir las ' + estado.paginas + ' páginas?'
      : 'No hay páginas para mostrar. ¿Imprimir?');
    cargarPagina();
    $('imprimir-no').focus();
  }
}

async function cargarPagina() {
  const hoja = $('hoja');
  const n = estado.paginas;
  texto($('pag-numero'), n ? 'Página ' + estado.pagina + ' de ' + n : 'Sin páginas');
  $('pag-anterior').disabled = estado.pagina <= 1;
  $('pag-siguiente').disabled = estado.pagina >= n;
  texto($('zoom-valor'), Math.round(estado.zoom * 100) + '%');
  hoja.style.setProperty('--zoom', estado.zoom);
  if (!n) { hoja.replaceChildren(); return; }
  const r = await fetch('/api/runs/' + estado.proceso + '/pages/' + estado.pagina, { credentials: 'same-origin' });
  if (!r.ok) { texto(hoja, 'La página no está disponible.'); return; }
  // The page comes from this server's own drawing of the run's page image.
  const svg = new DOMParser().parseFromString(await r.text(), 'image/svg+xml').documentElement;
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', 'Página ' + estado.pagina + ' de ' + n);
  hoja.replaceChildren(document.importNode(svg, true));
}

function irA(k) {
  if (k < 1 || k > estado.paginas) return;
  estado.pagina = k;
  cargarPagina();
}
function zoom(z) { estado.zoom = Math.min(4, Math.max(0.25, z)); cargarPagina(); }

$('pag-anterior').addEventListener('click', () => irA(estado.pagina - 1));
$('pag-siguiente').addEventListener('click', () => irA(estado.pagina + 1));
$('zoom-mas').addEventListener('click', () => zoom(estado.zoom * 1.25));
$('zoom-menos').addEventListener('click', () => zoom(estado.zoom / 1.25));
$('zoom-ajustar').addEventListener('click', () => zoom(1));
$('hoja').addEventListener('keydown', (ev) => {
  if (ev.key === 'PageDown' || ev.key === 'ArrowRight') { irA(estado.pagina + 1); ev.preventDefault(); }
  if (ev.key === 'PageUp' || ev.key === 'ArrowLeft') { irA(estado.pagina - 1); ev.preventDefault(); }
  if (ev.key === '+') zoom(estado.zoom * 1.25);
  if (ev.key === '-') zoom(estado.zoom / 1.25);
});
for (const [id, r] of [['imprimir-si', 'print'], ['imprimir-no', 'no_print']]) {
  $(id).addEventListener('click', () => {
    $('pregunta').hidden = true;
    responder(estado.dialogo, r);
    mostrar('proceso');
  });
}

// ---- the summary ----

const salidas = {
  0: 'El lote se procesó y todas las entregas se hicieron.',
  1: 'El proceso no generó cheques: permiso negado, salida cancelada o selección vacía.',
  2: 'El proceso no pudo empezar: revise la base de datos o los datos de la salida.',
  3: 'El lote se procesó, pero una entrega falló o una fila de error no se pudo escribir.',
  130: 'El proceso se detuvo por una interrupción.',
  143: 'El proceso se detuvo por una orden de terminar.',
};

const resultados = { posted: 'Contabilizada', printed: 'Impresa sin contabilizar', reprinted: 'Reimpresa',
                     'posted-no-page': 'Contabilizada, sin página: su cheque no se imprimió', failed: 'Falló' };

function item(lista, t) {
  const li = document.createElement('li');
  texto(li, t);
  lista.append(li);
}

// What the run's deliveries came to, from its summary.
function entregas(d) {
  const lineas = [];
  const fallas = (v, que) => { for (const f of v || []) lineas.push(que + ' ' + f.target + ' falló: ' + f.reason); };
  if (d.posted_without_page) {
    lineas.push(d.posted_without_page + (d.posted_without_page === 1 ? ' orden contabilizada sin página' : ' órdenes contabilizadas sin página') +
                ': su cheque no se imprimió (Registro de cheques, pendientes).');
  }
  if (d.page_copies.written || d.page_copies.failed.length) lineas.push('Copias de página escritas: ' + d.page_copies.written + '.');
  fallas(d.page_copies.failed, 'La copia de página');
  if (d.index) lineas.push(d.index.ok ? 'Índice de páginas: ' + d.index.path + '.' : 'El índice ' + d.index.path + ' falló: ' + d.index.reason);
  if (d.print_job) lineas.push(d.print_job.ok ? 'Impreso en: ' + d.print_job.target + '.'
                                              : 'La impresión en ' + d.print_job.target + ' falló: ' + d.print_job.reason);
  const n = d.notices;
  if (n.sent + n.written_to_outbox + n.drafts + n.failed > 0) {
    lineas.push('Avisos por correo: ' + n.sent + ' enviados, ' + n.written_to_outbox + ' en la carpeta de salida ' + n.outbox +
                ', ' + n.drafts + ' borradores, ' + n.failed + ' fallidos' +
                (n.kept_for_resend ? ' (' + n.kept_for_resend + ' guardados para reenviar: Avisos guardados)' : '') + '.');
  }
  fallas(n.not_made, 'El aviso de');
  // Not sent on purpose: its cheque changed before the print job left.
  for (const f of n.withheld || []) lineas.push('Aviso no enviado (' + f.target + '): ' + f.reason);
  for (const f of d.other_failures || []) lineas.push(f.target + ': ' + f.reason);
  if (d.failed) lineas.push(d.failed === 1 ? 'Una entrega falló.' : d.failed + ' entregas fallaron.');
  return lineas;
}

// The cheques of the run's pages, by paying account, as the clerk loads the forms.
function numeros(r) {
  if (!r.cheques.count) return 'Ningún cheque en este proceso.';
  const cuentas = new Map();
  for (const e of r.entries) {
    if (!e.page || !e.cheque || e.outcome === 'reprinted') continue;
    const k = e.bank + ' ' + e.account;
    if (!cuentas.has(k)) cuentas.set(k, []);
    cuentas.get(k).push(e.cheque);
  }
  const seguidos = (v) => v.every((n, i) => /^[0-9]+$/.test(n) && (i === 0 || BigInt(n) === BigInt(v[i - 1]) + 1n));
  const partes = [...cuentas].map(([k, v]) => 'cuenta ' + k + ': ' +
    (v.length > 1 && seguidos(v) ? v[0] + ' a ' + v[v.length - 1] : v.join(', ')));
  return 'Cheques de este proceso: ' + r.cheques.count + ' (' + partes.join('; ') + ').';
}

// What stays as it was when the run's pages did not reach paper (no print
// job, or one that failed or was withheld), as the run's summary counts it.
function sinPapel(n) {
  if (!n) return '';
  return (n.posted ? ' No se imprimieron: quedan pendientes en el Registro de cheques.' : '') +
         (n.reprints ? ' Las reimpresiones no llegaron al papel: sus movimientos quedan como estaban.' : '');
}

// The summary of a finished run, as the run itself wrote it (--summary).
function resumen(p) { return ocupada('v-resumen', () => pintarResumen(p)); }

async function pintarResumen(p) {
  for (const d of document.querySelectorAll('dialog')) if (d.open) d.close();
  mostrar('resumen');
  const r = p.summary;
  const tomadas = r ? r.totals.taken : p.taken, elegidas = r ? r.totals.selected : p.entries;
  texto($('r-respuesta'), (salidas[p.exit_status] || 'El proceso terminó con el estado ' + p.exit_status + '.') +
        ' Entradas tomadas: ' + tomadas + ' de ' + elegidas + '.' + (r ? '' : ' El proceso no dejó su resumen: vea sus mensajes.'));
  texto($('r-cheques'), r ? numeros(r) + sinPapel(r.deliveries.not_on_paper) : '');
  const entradas = $('r-entradas').tBodies[0];
  entradas.replaceChildren();
  const tomada = new Map((r ? r.entries : []).map((e) => [e.source + ':' + e.consecutive, e]));
  for (const s of p.selection || []) {
    const e = tomada.get(s.source + ':' + s.consecutive);
    const clase = s.source === 'MBC' ? 'Reimpresión' : (s.kind === 'G' ? 'Orden global' : 'Orden');
    const resultado = !e ? (r ? 'No tomada' : 'Sin resumen')
      : (resultados[e.outcome] || e.outcome) + (e.errors.length ? ': ' + e.errors.join(' · ') : '') +
        (e.error_rows_lost ? ' (' + e.error_rows_lost + ' filas de error no se pudieron escribir)' : '');
    const tr = document.createElement('tr');
    for (const [t, c] of [[s.consecutive], [clase], [e && e.cheque ? e.cheque : 'Sin cheque'],
                          [e && e.account ? e.bank + ' ' + e.account : ''], [e ? e.voucher : ''],
                          [e && e.page ? valor(e.amount) : '', 'num'], [resultado, 'resultado']]) celda(tr, t, c);
    entradas.append(tr);
  }
  const lista = $('r-entregas');
  lista.replaceChildren();
  for (const l of r ? entregas(r.deliveries) : []) item(lista, l);
  if (!lista.children.length) item(lista, 'Ninguna.');
  const archivos = $('r-archivos');
  archivos.replaceChildren();
  for (const f of p.files) {
    if (f === 'seleccion.txt') continue;
    const li = document.createElement('li');
    const a = document.createElement('a');
    a.href = '/api/runs/' + p.id + '/files/' + encodeURIComponent(f);
    a.download = f;
    texto(a, f);
    li.append(a);
    archivos.append(li);
  }
  if (!archivos.children.length) item(archivos, 'Ningún archivo.');
  texto($('r-log'), p.log);
  const errores = $('r-errores');
  errores.replaceChildren();
  try {
    const e = await api('GET', '/api/errors?run=' + encodeURIComponent(p.id));
    for (const f of e.rows.filter((x) => x.this_run)) item(errores, f.text);
  } catch (e) { avisar(e.message); }
  if (!errores.children.length) item(errores, 'Ninguno.');
  $('volver').focus();
}
$('volver').addEventListener('click', () => seleccion());

// ---- the error log ----

function errores() { return ocupada('v-errores', pintarErrores); }

async function pintarErrores() {
  detenerSondeo();
  mostrar('errores');
  const cuerpo = $('t-errores').tBodies[0];
  cuerpo.replaceChildren();
  try {
    const e = await api('GET', '/api/errors' + (estado.proceso ? '?run=' + encodeURIComponent(estado.proceso) : ''));
    for (const r of e.rows) {
      const tr = document.createElement('tr');
      if (r.this_run) tr.className = 'reciente';
      for (const t of [String(r.id), r.text]) celda(tr, t);
      cuerpo.append(tr);
    }
  } catch (e) { avisar(e.message); }
}

// ---- start ----

(async () => {
  try {
    const r = await fetch('/api/session', { credentials: 'same-origin' });
    if (r.ok) await sesion(await r.json()); else ingresar('');
  } catch (e) { ingresar('No se pudo hablar con el servidor.'); }
})();
