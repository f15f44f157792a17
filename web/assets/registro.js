// The cheque register and the alignment with the forms, in the clerk's
// screen. Built on the page's own helpers (app.js): api, mostrar, avisar,
// celda, filaVacia. Every change is made by the server through the same
// service as its command; this page only asks and shows the answer,
// refusals included.
'use strict';

const registro = { motivo: null, impresoras: [] };

function botonFila(td, t, etiqueta, accion) {
  const b = document.createElement('button');
  b.type = 'button';
  texto(b, t);
  b.setAttribute('aria-label', etiqueta);
  b.addEventListener('click', accion);
  td.append(b);
  return b;
}

function hecho(t) { texto($('registro-hecho'), t || ''); }

// ---- the register ----

function verRegistro() { return ocupada('v-registro', repintarRegistro); }

async function repintarRegistro() {
  detenerSondeo();
  mostrar('registro');
  avisar('');
  await Promise.all([pintarPendientes(), pintarRegistro()]);
}

async function pintarPendientes() {
  const cuerpo = $('t-pendientes').tBodies[0];
  let datos;
  try { datos = await api('GET', '/api/register/pending'); } catch (e) { avisar(e.message); return; }
  cuerpo.replaceChildren();
  for (const p of datos.pending) {
    const tr = document.createElement('tr');
    for (const [t, c] of [[p.movement], [p.bank], [p.account], [p.cheque], [valor(p.amount), 'num'], [p.payee],
                          [p.date]]) celda(tr, t, c);
    const td = celda(tr, '');
    botonFila(td, 'Reimprimir', 'Reimprimir el cheque ' + p.cheque + ' del movimiento ' + p.movement,
              () => reimprimir(p.movement));
    cuerpo.append(tr);
  }
  if (!datos.pending.length) filaVacia(cuerpo, 8, 'Todos los cheques contabilizados llegaron al papel.');
}

function filtroRegistro() {
  const q = new URLSearchParams();
  for (const [k, id] of [['bank', 'r-banco'], ['account', 'r-cuenta'], ['from', 'r-desde'], ['to', 'r-hasta']])
    if ($(id).value) q.set(k, $(id).value);
  return q.toString();
}

const estados = { issued: 'Emitido', cancelled: 'Cheque anulado', void: 'Formulario anulado',
                  printed_only: 'Impreso sin contabilizar', gap: 'Números sin usar' };

async function pintarRegistro() {
  const cuerpo = $('t-registro').tBodies[0];
  const q = filtroRegistro();
  $('r-csv').href = '/api/register.csv' + (q ? '?' + q : '');
  let datos;
  try { datos = await api('GET', '/api/register' + (q ? '?' + q : '')); } catch (e) { avisar(e.message); return; }
  cuerpo.replaceChildren();
  for (const l of datos.lines) {
    const tr = document.createElement('tr');
    tr.dataset.cheque = l.cheque;
    tr.dataset.estado = l.kind;
    const numero = l.kind === 'gap' ? l.cheque + ' a ' + l.last : l.cheque;
    const impreso = ['issued', 'cancelled'].includes(l.kind) ? (l.printed ? 'Sí' : 'No') : '';
    for (const [t, c] of [[l.bank], [l.account], [numero], [estados[l.kind] || l.kind], [l.movement], [l.payee],
                          [l.kind === 'gap' || l.kind === 'void' ? '' : valor(l.amount), 'num'], [l.date], [impreso],
                          [l.reason]]) celda(tr, t, c);
    const td = celda(tr, '');
    if (l.kind === 'issued') {
      botonFila(td, 'Reemitir…', 'Reemitir el cheque ' + l.cheque + ' del movimiento ' + l.movement,
                () => pedirMotivo('reissue', l));
      botonFila(td, 'Anular cheque…', 'Anular el cheque ' + l.cheque + ' del movimiento ' + l.movement,
                () => pedirMotivo('cancel', l));
    }
    cuerpo.append(tr);
  }
  if (!datos.lines.length) filaVacia(cuerpo, 11, 'Ningún número de cheque en el registro con estos filtros.');
}


// A pending cheque goes into the selection of the next run, and the output
// dialog opens: the reprint is a run like any other.
async function reimprimir(movimiento) {
  await seleccion();
  const c = [...document.querySelectorAll('#t-movimientos tbody input[type=checkbox]')]
    .find((x) => x.dataset.consecutivo === movimiento);
  if (!c) { avisar('El movimiento ' + movimiento + ' ya no está entre los movimientos por reimprimir.'); return; }
  for (const x of document.querySelectorAll('#v-seleccion tbody input:checked')) x.checked = false;
  c.checked = true;
  totalizar();
  c.scrollIntoView({ block: 'center' });
  $('generar').click();
}

const correcciones = {
  reissue: {
    titulo: (l) => 'Reemitir el cheque ' + l.cheque,
    texto: (l) => 'El formulario del cheque ' + l.cheque + ' (movimiento ' + l.movement + ', ' + valor(l.amount) +
      ') queda anulado y el movimiento recibe el siguiente número de la chequera; después se reimprime.',
    ruta: '/api/register/reissue',
  },
  cancel: {
    titulo: (l) => 'Anular el cheque ' + l.cheque,
    texto: (l) => 'El cheque ' + l.cheque + ' (movimiento ' + l.movement + ', ' + valor(l.amount) + ') no se pagará: ' +
      'su contabilización se reversa con la fecha de hoy, su número queda anulado y sus órdenes se pueden pagar de nuevo.',
    ruta: '/api/register/cancel',
  },
};

function pedirMotivo(accion, l) {
  registro.motivo = { accion, linea: l };
  const c = correcciones[accion];
  texto($('h-motivo'), c.titulo(l));
  texto($('motivo-texto'), c.texto(l));
  $('motivo').value = '';
  $('d-motivo').showModal();
  $('motivo').focus();
}



// ---- alignment ----

function verAlineacion() { return ocupada('v-alineacion', pintarAlineacion); }

async function pintarAlineacion() {
  detenerSondeo();
  mostrar('alineacion');
  avisar('');
  let datos;
  try { datos = await api('GET', '/api/alignment'); } catch (e) { avisar(e.message); return; }
  registro.impresoras = datos.printers;
  const cuerpo = $('t-impresoras').tBodies[0];
  cuerpo.replaceChildren();
  for (const p of datos.printers) {
    const tr = document.createElement('tr');
    celda(tr, p.printer + (p.printer === datos.default ? ' (predeterminada)' : ''));
    celda(tr, p.described);
    botonFila(celda(tr, ''), 'Cambiar…', 'Cambiar el desplazamiento de ' + p.printer, () => pedirDesplazamiento(p));
    cuerpo.append(tr);
  }
  if (!datos.printers.length) filaVacia(cuerpo, 3, 'El sistema de impresión no tiene impresoras.');
  const sel = $('a-impresora');
  const antes = sel.value;
  sel.replaceChildren(new Option('Ninguna (solo PDF)', ''), ...datos.printers.map((p) => new Option(p.printer, p.printer)));
  sel.value = datos.printers.some((p) => p.printer === antes) ? antes : (datos.default || '');
}

function pedirDesplazamiento(p) {
  registro.impresora = p.printer;
  texto($('h-desplazamiento'), 'Desplazamiento de ' + p.printer);
  $('nuevo-desplazamiento').value = p.offset;
  $('d-desplazamiento').showModal();
  $('nuevo-desplazamiento').select();
}


function pruebaQuery() {
  const q = new URLSearchParams();
  if ($('a-impresora').value) q.set('printer', $('a-impresora').value);
  if ($('a-desplazamiento').value.trim()) q.set('offset', $('a-desplazamiento').value.trim());
  return q.toString();
}

// ---- the kept notices ----

function verAvisos() { return ocupada('v-avisos', pintarAvisos); }

async function pintarAvisos() {
  detenerSondeo();
  mostrar('avisos');
  avisar('');
  let datos;
  try { datos = await api('GET', '/api/notices'); } catch (e) { avisar(e.message); return; }
  texto($('avisos-carpeta'), 'Carpeta de salida: ' + datos.outbox +
        (datos.smtp ? '' : ' · No hay servidor de correo configurado (--smtp-url): no se pueden reenviar.'));
  const cuerpo = $('t-avisos').tBodies[0];
  cuerpo.replaceChildren();
  for (const a of datos.notices) {
    const tr = document.createElement('tr');
    tr.dataset.aviso = a.id;
    for (const t of [a.id, a.to.join(', '), a.failed ? 'Falló' : 'Sin enviar', a.reason]) celda(tr, t);
    botonFila(celda(tr, ''), 'Reenviar', 'Reenviar el aviso ' + a.id, () => reenviar(a.id));
    cuerpo.append(tr);
  }
  if (!datos.notices.length) filaVacia(cuerpo, 5, 'No hay avisos guardados: todos se enviaron.');
  $('avisos-todos').disabled = !datos.notices.length || !datos.smtp;
}

async function reenviar(id) {
  avisar('');
  texto($('avisos-hecho'), 'Enviando…');
  try {
    const r = await api('POST', '/api/notices/resend', id ? { id } : {});
    const fallas = r.outcomes.filter((o) => !o.sent).map((o) => o.id + ': ' + o.message);
    texto($('avisos-hecho'), r.sent + ' enviados, ' + r.unsent + ' sin enviar.' + (fallas.length ? ' ' + fallas.join(' · ') : ''));
  } catch (e) { texto($('avisos-hecho'), ''); avisar(e.message); }
  const hecho = $('avisos-hecho').textContent;
  await verAvisos();
  texto($('avisos-hecho'), hecho);
}

// ---- the sections, menu entries and dialogs, from registro.html ----

function enlazarRegistro() {
  $('f-registro').addEventListener('submit', (ev) => { ev.preventDefault(); ocupada('v-registro', pintarRegistro); });
  $('f-motivo').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const { accion, linea } = registro.motivo || {};
    $('d-motivo').close();
    if (!accion) return;
    registro.motivo = null;
    avisar('');
    try {
      const r = await api('POST', correcciones[accion].ruta, { movement: linea.movement, reason: $('motivo').value });
      hecho(r.message + (accion === 'reissue' ? ' · El nuevo número queda entre los pendientes: use «Reimprimir».' : ''));
    } catch (e) { avisar(e.message); }
    await ocupada('v-registro', () => Promise.all([pintarPendientes(), pintarRegistro()]));
  });
  $('motivo-cancelar').addEventListener('click', () => { registro.motivo = null; $('d-motivo').close(); });
  $('f-anular-blancos').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    avisar('');
    const numeros = $('b-numeros').value.split(/[\s,;]+/).filter((n) => n);
    try {
      const r = await api('POST', '/api/register/void', { bank: $('b-banco').value, account: $('b-cuenta').value,
                                                           numbers: numeros, reason: $('b-motivo').value });
      hecho(r.message);
      for (const id of ['b-numeros', 'b-motivo']) $(id).value = '';
    } catch (e) { avisar(e.message); }
    await ocupada('v-registro', pintarRegistro);
  });
  $('f-desplazamiento').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    $('d-desplazamiento').close();
    try {
      const r = await api('POST', '/api/alignment', { printer: registro.impresora, offset: $('nuevo-desplazamiento').value });
      await verAlineacion();
      avisar('');
      texto($('a-hoja'), r.printer + ': ' + r.described);
    } catch (e) { avisar(e.message); }
  });
  $('desplazamiento-cancelar').addEventListener('click', () => $('d-desplazamiento').close());
  $('a-ver').addEventListener('click', async () => {
    avisar('');
    const r = await fetch('/api/alignment/test-page.svg?' + pruebaQuery(), { credentials: 'same-origin' });
    if (!r.ok) { avisar((await r.json().catch(() => ({}))).error || 'Error ' + r.status); return; }
    // The page comes from this server's own drawing of the test page.
    const svg = new DOMParser().parseFromString(await r.text(), 'image/svg+xml').documentElement;
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', 'Página de prueba de alineación');
    $('a-hoja').replaceChildren(document.importNode(svg, true));
  });
  $('a-pdf').addEventListener('click', () => {
    const a = document.createElement('a');
    a.href = '/api/alignment/test-page.pdf?' + pruebaQuery();
    a.download = 'prueba-alineacion.pdf';
    document.body.append(a);
    a.click();
    a.remove();
  });
  $('avisos-todos').addEventListener('click', () => reenviar(''));
  $('f-prueba').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    avisar('');
    try {
      const r = await api('POST', '/api/alignment/test-page',
                          { printer: $('a-impresora').value, offset: $('a-desplazamiento').value.trim() });
      texto($('a-hoja'), r.message);
    } catch (e) { avisar(e.message); }
  });
}

(async () => {
  const r = await fetch('/registro.html', { credentials: 'same-origin' });
  const doc = new DOMParser().parseFromString(await r.text(), 'text/html');
  const copia = (id) => document.importNode(doc.getElementById(id).content, true);
  $('menu').append(copia('registro-menu'));
  document.querySelector('main').append(copia('registro-vistas'));
  document.body.append(copia('registro-dialogos'));
  for (const s of document.querySelectorAll('#v-registro, #v-alineacion, #v-avisos')) s.hidden = estado.vista !== s.id.slice(2);
  const vistas = { registro: verRegistro, alineacion: verAlineacion, avisos: verAvisos };
  for (const b of document.querySelectorAll('#menu button')) {
    if (vistas[b.dataset.vista]) b.addEventListener('click', () => vistas[b.dataset.vista]());
  }
  enlazarRegistro();
})();
