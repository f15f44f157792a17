#!/usr/bin/python3
"""The clerk's screen in a real browser: headless Chromium driven through its
WebDriver against `trv07 serve` on 127.0.0.1 with a throwaway demo database.

    screen_test.py TRV07 [--shots DIR]

With --shots the pictures of the selection, the run and the preview are
written into DIR (the README's pictures)."""
import http.client
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, HTTPServer

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

TRV07 = None
SHOTS = None
PASSWORD = "clave-de-ana-1"
# Every wait is on a condition; this is only how long a loaded machine may
# take before the test gives up.
WAIT = int(os.environ.get("TRV07_TEST_WAIT", "120"))


def run(*args, stdin=None, check=True):
    p = subprocess.run([TRV07, *args], input=stdin, capture_output=True, text=True)
    if check and p.returncode != 0:
        raise AssertionError(f"trv07 {' '.join(args)}: {p.returncode}\n{p.stdout}{p.stderr}")
    return p


def chromium_path():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        p = shutil.which(name)
        if p:
            return p
    raise unittest.SkipTest("no Chromium on PATH")


class Server:
    """trv07 serve on a free port of 127.0.0.1."""

    def __init__(self, work, db, *extra):
        self.err = open(os.path.join(work, "serve.err"), "w+")
        self.proc = subprocess.Popen(
            [TRV07, "serve", "--db", db, "--listen", "127.0.0.1:0", "--work-dir", os.path.join(work, "web"),
             "--spool-dir", os.path.join(work, "spool"), *extra],
            stdout=subprocess.PIPE, stderr=self.err, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"listening on (http://127\.0\.0\.1:\d+)/", line)
        if not m:
            raise AssertionError("serve did not start: " + line + self.log())
        self.url = m.group(1)

    def log(self):
        with open(self.err.name) as f:
            return f.read()

    def stop(self, sig=15):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            self.proc.wait(WAIT)
        self.proc.stdout.close()
        self.err.close()
        return self.proc.returncode


class BrowserCase(unittest.TestCase):
    """A demo database with the users ana (who may issue cheques) and luis
    (who may not), trv07 serve on it and a headless Chromium, with the
    helpers of the screen's tests."""

    server_args = ()  # further options of trv07 serve

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="trv07-web-")
        os.makedirs(os.path.join(cls.work, "spool"))
        cls.db = os.path.join(cls.work, "demo.db")
        run("demo", "--db", cls.db)
        run("user", "add", "--db", cls.db, "ana", stdin=PASSWORD + "\n")
        run("user", "add", "--db", cls.db, "luis", stdin="clave-de-luis\n")  # no right to TRV06
        cls.server = Server(cls.work, cls.db, *cls.server_args)
        opts = webdriver.ChromeOptions()
        opts.binary_location = chromium_path()
        for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--window-size=1280,800", "--lang=es", f"--user-data-dir={cls.work}/chromium"):
            opts.add_argument(flag)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            opts.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
        driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
        cls.browser = webdriver.Chrome(service=Service(driver), options=opts)
        cls.browser.set_window_size(1280, 800)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    # ---- helpers ----

    def wait(self, cond, timeout=WAIT):
        try:
            return WebDriverWait(self.browser, timeout).until(cond)
        except Exception:
            self.browser.save_screenshot(os.path.join(tempfile.gettempdir(), "trv07-screen-failure.png"))
            raise

    def visible(self, css):
        return self.wait(EC.visibility_of_element_located((By.CSS_SELECTOR, css)))

    def text_in(self, css, text):
        self.wait(EC.text_to_be_present_in_element((By.CSS_SELECTOR, css), text))

    def ready(self, section):
        """The section shown and drawn from the server's latest answer (no
        longer busy), so that what it shows is current."""
        self.wait(lambda d: [e for e in d.find_elements(By.ID, section)
                             if e.is_displayed() and e.get_attribute("aria-busy") == "false"])

    def sign_in(self, user="ana", password=PASSWORD):
        b = self.browser
        b.delete_all_cookies()
        b.get(self.server.url + "/")
        self.visible("#usuario").send_keys(user)
        b.find_element(By.ID, "clave").send_keys(password + "\n")

    def sign_out(self):
        self.browser.find_element(By.ID, "salir").click()
        self.visible("#usuario")

    def select(self, *consecutives):
        self.ready("v-seleccion")
        for c in consecutives:
            self.visible(f"#v-seleccion input[data-consecutivo='{c}']").click()

    def output_dialog(self, destination):
        self.browser.find_element(By.ID, "generar").click()
        self.visible("#d-salida")
        self.browser.find_element(By.CSS_SELECTOR, f"input[name=destino][value={destination}]").click()
        self.browser.find_element(By.CSS_SELECTOR, "#f-salida button[type=submit]").click()

    def shot(self, name):
        if SHOTS:
            self.browser.save_screenshot(os.path.join(SHOTS, name))

    def rows(self, sql, *args):
        with sqlite3.connect(self.db, timeout=WAIT) as c:
            return c.execute(sql, args).fetchall()

    def cells(self, css):
        return [[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
                for tr in self.browser.find_elements(By.CSS_SELECTOR, css)]

    def movement_printed(self, consecutive):
        """What the selection screen says of a movement: reached paper?"""
        self.ready("v-seleccion")
        row = self.browser.find_element(
            By.XPATH, f"//table[@id='t-movimientos']//tr[td/input[@data-consecutivo='{consecutive}']]")
        return row.find_elements(By.TAG_NAME, "td")[8].text

    def api(self, method, path, body=None, headers=None, cookie=None):
        req = urllib.request.Request(self.server.url + path, method=method,
                                     data=None if body is None else json.dumps(body).encode())
        for k, v in (headers or {}).items():
            req.add_header(k, v)
        if cookie:
            req.add_header("Cookie", cookie)
        try:
            with urllib.request.urlopen(req) as r:
                return r.status, json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"{}")

    def session_of(self, user, password):
        status, body = None, None
        req = urllib.request.Request(self.server.url + "/api/login", method="POST",
                                     data=json.dumps({"user": user, "password": password}).encode())
        req.add_header("X-Requested-With", "trv07")
        with urllib.request.urlopen(req) as r:
            cookie = r.headers["Set-Cookie"].split(";")[0]
            return cookie, json.loads(r.read())["csrf"]


class ScreenTest(BrowserCase):
    # ---- the clerk's day: select, run, answer, preview, summary, reprint ----

    def test_1_run_from_selection_to_summary(self):
        b = self.browser
        # Marked printed by some other program, but never on paper: the
        # delivery journal says it is still to print.
        self.rows("UPDATE MBC SET IMPRESO = '1' WHERE CNSMBC = 'MB-0900'")
        self.sign_in()
        self.visible("#v-seleccion input[data-consecutivo='OP-0001']")
        self.assertEqual(self.movement_printed("MB-0900"), "No")
        cookie = {c["name"]: c for c in b.get_cookies()}["trv07_sesion"]
        self.assertTrue(cookie["httpOnly"])
        self.assertEqual(cookie["sameSite"], "Strict")
        self.select("OP-0001", "OP-0002", "OP-0003")  # OP-0003 pays by transfer: it fails
        self.text_in("#total", "Seleccionadas: 3")
        self.text_in("#total", "5.575.300,00")
        self.shot("screen-selection.png")
        self.output_dialog("MetaFile")

        # The preview comes once the batch has run: its window went to the end.
        self.visible("#v-vista")
        self.assertEqual(b.find_element(By.ID, "p-superior").get_attribute("textContent"), "Generando Cheques 100")
        self.assertIn("3 de 3", b.find_element(By.ID, "p-parte").get_attribute("textContent"))
        self.text_in("#pag-numero", "Página 1 de 2")
        amount = self.wait(lambda d: [t for t in d.find_elements(By.CSS_SELECTOR, "#hoja svg text")
                                      if t.get_attribute("textContent") == "**** 1,530,000****"])[0]
        # The amount in figures, drawn where the page model puts it.
        self.assertEqual(amount.get_attribute("y"), "474")
        self.assertEqual(amount.get_attribute("x").split()[0], "5271")
        self.assertIn("Papeler\u00eda y Suministros Andinos S.A.S.",
                      b.find_element(By.ID, "hoja").get_attribute("textContent"))
        self.shot("screen-preview.png")
        b.find_element(By.ID, "pag-siguiente").click()
        self.text_in("#pag-numero", "Página 2 de 2")
        self.wait(lambda d: "3,200,000" in d.find_element(By.ID, "hoja").get_attribute("textContent"))
        b.find_element(By.ID, "zoom-mas").click()
        self.text_in("#zoom-valor", "125%")
        # Another run writes to the same error log meanwhile.
        self.rows("INSERT INTO RRU (MENSAJE, CORRIDA, USUARIO) VALUES ('ERROR DE OTRO PROCESO', 'otro-proceso', 'luis')")

        # Closing the page leaves the run waiting; opening it again shows it.
        b.get(self.server.url + "/")
        self.visible("#v-vista")
        self.text_in("#pag-numero", "Página 1 de 2")
        b.find_element(By.ID, "imprimir-no").click()

        self.ready("v-resumen")
        self.text_in("#r-respuesta", "El lote se procesó")
        self.assertIn("Entradas tomadas: 3 de 3.", b.find_element(By.ID, "r-respuesta").text)
        # This run's own error rows, by the run they carry, not by when they came.
        self.assertEqual([li.text for li in b.find_elements(By.CSS_SELECTOR, "#r-errores li")],
                         ["ERROR FORMA DE PAGO TR NO ES CHEQUE"])
        # What became of each entry, as the run's summary tells it.
        cheques = {c: (n, f"{bank} {account}", v) for c, n, bank, account, v in self.rows(
            "SELECT CNSMBC, N_CHEQUE, BANCO, CTA_BCO, N_CBTE FROM MBC WHERE CNSMBC IN ('OP-0001', 'OP-0002')")}
        table = self.cells("#r-entradas tbody tr")
        self.assertEqual([r[:5] for r in table],
                         [["OP-0001", "Orden", *cheques["OP-0001"]], ["OP-0002", "Orden", *cheques["OP-0002"]],
                          ["OP-0003", "Orden", "Sin cheque", "", ""]])
        self.assertEqual([r[6] for r in table], ["Contabilizada", "Contabilizada",
                                                 "Falló: ERROR FORMA DE PAGO TR NO ES CHEQUE"])
        self.assertEqual(b.find_element(By.ID, "r-cheques").text,
                         f"Cheques de este proceso: 2 (cuenta {cheques['OP-0001'][1]}: {cheques['OP-0001'][0]}; "
                         f"cuenta {cheques['OP-0002'][1]}: {cheques['OP-0002'][0]}). "
                         "No se imprimieron: quedan pendientes en el Registro de cheques.")
        deliveries = [li.text for li in b.find_elements(By.CSS_SELECTOR, "#r-entregas li")]
        self.assertEqual(deliveries, ["Copias de página escritas: 2.", "Índice de páginas: cheques.wsy."])
        links = [a.text for a in b.find_elements(By.CSS_SELECTOR, "#r-archivos a")]
        self.assertEqual(links, ["cheques.wsy", "cheques001.wmf", "cheques002.wmf", "resumen.json"])
        href = b.find_element(By.CSS_SELECTOR, "#r-archivos a").get_attribute("href")
        status, _ = self.api("GET", href[len(self.server.url):])  # no session: refused
        self.assertEqual(status, 401)
        # The error log shows this run's rows first, then the rest newest first.
        b.find_element(By.CSS_SELECTOR, "#menu button[data-vista=errores]").click()
        self.ready("v-errores")
        log = [(tr.get_attribute("class"), tr.find_elements(By.TAG_NAME, "td")[1].text)
               for tr in b.find_elements(By.CSS_SELECTOR, "#t-errores tbody tr")]
        self.assertEqual(log[:2], [("reciente", "ERROR FORMA DE PAGO TR NO ES CHEQUE"),
                                   ("", "ERROR DE OTRO PROCESO")])
        b.find_element(By.CSS_SELECTOR, "#menu button[data-vista=proceso]").click()
        self.ready("v-resumen")
        posted = dict(self.rows("SELECT CNSCIG, CONTABILIZADO FROM CIG WHERE CNSCIG IN ('OP-0001','OP-0002','OP-0003')"))
        self.assertEqual(posted, {"OP-0001": "1", "OP-0002": "1", "OP-0003": ""})
        self.assertEqual(os.listdir(os.path.join(self.work, "spool")), [])  # answered no: nothing printed

        # A run whose message box waits for the clerk: e-mail without a sender.
        b.find_element(By.ID, "volver").click()
        self.select("OP-0004")
        self.output_dialog("Email")
        self.visible("#v-vista")
        b.find_element(By.ID, "imprimir-si").click()
        self.visible("#d-mensaje")
        self.shot("screen-run.png")
        self.text_in("#m-texto", "Defina el Email del Remiten del Correo")
        self.text_in("#m-titulo", "Revise la Variable RPT:DirEnviaPago")
        self.assertEqual(b.switch_to.active_element.text, "Aceptar")  # the keyboard is on the answer
        b.switch_to.active_element.click()
        self.ready("v-resumen")
        self.assertEqual(len(os.listdir(os.path.join(self.work, "spool"))), 1)
        self.assertIn("Impreso en: ", b.find_element(By.ID, "r-entregas").text)

        # The cheque of OP-0001 was never printed: reprint it from the movements.
        b.find_element(By.ID, "volver").click()
        self.select("OP-0001")  # the movement row (the order itself is posted and gone)
        self.output_dialog("Pantalla")
        self.visible("#v-vista")
        self.text_in("#pag-numero", "Página 1 de 1")
        b.find_element(By.ID, "imprimir-si").click()
        self.ready("v-resumen")
        self.assertEqual(len(os.listdir(os.path.join(self.work, "spool"))), 2)
        self.assertEqual(self.rows("SELECT IMPRESO FROM MBC WHERE CNSMBC = 'OP-0001'"), [("1",)])
        self.assertEqual(self.cells("#r-entradas tbody tr")[0][1::5], ["Reimpresión", "Reimpresa"])
        b.find_element(By.ID, "volver").click()
        self.assertEqual(self.movement_printed("OP-0001"), "Sí")
        self.sign_out()

    # ---- what bad input gets ----

    def test_2_refusals(self):
        b = self.browser
        self.sign_in(password="no-es-la-clave")
        self.text_in("#aviso", "Usuario o contraseña incorrectos.")

        cookie, csrf = self.session_of("ana", PASSWORD)
        good = {"entries": [{"consecutive": "OP-0005", "source": "CIG"}], "destination": "Pantalla", "copies": 1,
                "bank": "", "post": True}
        before = self.rows("SELECT COUNT(*) FROM RRU")
        for headers, want in [({}, 403), ({"X-CSRF-Token": "0" * 64}, 403)]:
            status, body = self.api("POST", "/api/runs", good, headers, cookie)
            self.assertEqual((status, body.get("error", "")[:21]), (want, "Solicitud rechazada: "))
        for bad, want in [({"entries": [{"consecutive": "OP-9999", "source": "CIG"}]}, "desconocido"),
                          ({"copies": "dos"}, "Copias"), ({"destination": "Emial"}, "Destino desconocido"),
                          ({"bank": "01|1"}, "Código de banco"), ({"entries": []}, "No existen Comprobantes")]:
            status, body = self.api("POST", "/api/runs", {**good, **bad}, {"X-CSRF-Token": csrf}, cookie)
            self.assertEqual(status, 400, bad)
            self.assertIn(want, body["error"])
        status, body = self.api("POST", "/api/runs", {**good, "offset": "5 furlongs"}, {"X-CSRF-Token": csrf}, cookie)
        self.assertEqual(status, 400)
        self.assertIn("Desplazamiento", body["error"])
        self.assertEqual(self.rows("SELECT COUNT(*) FROM RRU"), before)  # nothing ran

        # One run at a time for one selection.
        status, first = self.api("POST", "/api/runs", good, {"X-CSRF-Token": csrf}, cookie)
        self.assertEqual(status, 201)
        status, body = self.api("POST", "/api/runs", good, {"X-CSRF-Token": csrf}, cookie)
        self.assertEqual(status, 409, body)
        # Another user sees nothing of it, and may not run at all.
        luis, luis_csrf = self.session_of("luis", "clave-de-luis")
        self.assertEqual(self.api("GET", "/api/runs/" + first["id"], cookie=luis)[0], 404)
        self.assertEqual(self.api("POST", f"/api/runs/{first['id']}/answer", {"seq": 1, "answer": "print"},
                                  {"X-CSRF-Token": luis_csrf}, luis)[0], 404)
        status, body = self.api("POST", "/api/runs", {**good, "entries": [{"consecutive": "OP-0006", "source": "CIG"}]},
                                {"X-CSRF-Token": luis_csrf}, luis)
        self.assertEqual((status, "TRV06" in body["error"]), (403, True))
        self.wait(lambda d: self.api("GET", "/api/runs/" + first["id"], cookie=cookie)[1].get("dialog"))
        snap = self.api("GET", "/api/runs/" + first["id"], cookie=cookie)[1]
        self.assertEqual(self.api("POST", f"/api/runs/{first['id']}/answer", {"seq": snap["dialog"]["seq"],
                                  "answer": "sí"}, {"X-CSRF-Token": csrf}, cookie)[0], 409)
        self.assertEqual(self.api("POST", f"/api/runs/{first['id']}/answer", {"seq": snap["dialog"]["seq"],
                                  "answer": "no_print"}, {"X-CSRF-Token": csrf}, cookie)[0], 200)
        self.wait(lambda d: self.api("GET", "/api/runs/" + first["id"], cookie=cookie)[1]["finished"])

        # The page of a user without the right says so.
        self.sign_in("luis", "clave-de-luis")
        self.text_in("#sin-permiso", "no tiene permiso para generar cheques")
        self.assertFalse(b.find_element(By.ID, "generar").is_enabled())
        self.sign_out()

    def test_3_forged_post_and_old_session(self):
        b = self.browser
        self.sign_in()
        self.visible("#v-seleccion input[data-consecutivo='OG-0001']")
        session = {c["name"]: c for c in b.get_cookies()}["trv07_sesion"]["value"]
        target = self.server.url + "/api/runs"

        class Forger(BaseHTTPRequestHandler):
            def do_GET(self):
                page = (f'<form id="f" method="POST" action="{target}" enctype="text/plain">'
                        '<input name=\'{"entries":[{"consecutive":"OG-0001","source":"CIG"}],"destination":"Pantalla",'
                        '"copies":1,"x":"\' value=\'"}\'></form><script>document.getElementById("f").submit()</script>')
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(page.encode())

            def log_message(self, *a):
                pass

        forger = HTTPServer(("127.0.0.1", 0), Forger)
        threading.Thread(target=forger.serve_forever, daemon=True).start()
        try:
            latest = self.api("GET", "/api/runs/latest", cookie="trv07_sesion=" + session)[1]
            b.get(f"http://127.0.0.1:{forger.server_address[1]}/")
            self.wait(lambda d: d.current_url.startswith(target))
            self.assertIn("Solicitud rechazada", b.find_element(By.TAG_NAME, "body").text)
            self.assertEqual(self.api("GET", "/api/runs/latest", cookie="trv07_sesion=" + session)[1], latest)
            self.assertEqual(self.rows("SELECT CONTABILIZADO FROM CIGT WHERE CNSCIGT = 'OG-0001'"), [("",)])
        finally:
            forger.shutdown()

        b.get(self.server.url + "/")
        self.visible("#salir")
        self.sign_out()
        status, body = self.api("GET", "/api/orders", cookie="trv07_sesion=" + session)
        self.assertEqual(status, 401)
        self.assertIn("expiró", body["error"])

    def test_4_password_storage_and_log(self):
        stored = self.rows("SELECT USUARIO, CLAVE FROM USUARIOS ORDER BY USUARIO")
        self.assertEqual([u for u, _ in stored], ["ana", "luis"])
        for _, h in stored:
            self.assertTrue(h.startswith("$argon2id$"), h)
        with open(self.db, "rb") as f:
            raw = f.read()
        self.assertNotIn(PASSWORD.encode(), raw)
        self.assertNotIn(b"clave-de-luis", raw)
        log = self.server.log()
        self.assertNotIn(PASSWORD, log)
        for c in self.browser.get_cookies():
            self.assertNotIn(c["value"], log)
        # A password is never taken from the command line.
        p = run("user", "add", "--db", self.db, "pedro", "clave-de-pedro", check=False)
        self.assertEqual(p.returncode, 2)

    def test_5_print_job_that_failed(self):
        b = self.browser
        spool = os.path.join(self.work, "spool")
        os.rename(spool, spool + ".fuera")  # the print job finds no folder to go into
        try:
            self.sign_in()
            self.select("OG-0001", "MB-0900")  # an order to post and a movement to reprint
            self.output_dialog("Pantalla")
            self.visible("#v-vista")
            b.find_element(By.ID, "imprimir-si").click()
            self.visible("#d-mensaje")
            self.text_in("#m-texto", "No se pudo imprimir")
            b.switch_to.active_element.click()
            self.ready("v-resumen")
        finally:
            os.rename(spool + ".fuera", spool)
        self.text_in("#r-respuesta", "una entrega falló")
        self.assertIn("La impresión en " + spool + " falló", b.find_element(By.ID, "r-entregas").text)
        self.assertTrue(b.find_element(By.ID, "r-cheques").text.endswith(
            " No se imprimieron: quedan pendientes en el Registro de cheques."
            " Las reimpresiones no llegaron al papel: sus movimientos quedan como estaban."),
            b.find_element(By.ID, "r-cheques").text)
        # As the screen says: both cheques are still to print.
        pending = run("pending", "--db", self.db).stdout
        for movement in ("OG-0001", "MB-0900"):
            self.assertIn(movement, pending)
        self.sign_out()


class ServerRulesTest(unittest.TestCase):
    """The server's own rules, without a browser."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="trv07-web-rules-")
        os.makedirs(os.path.join(self.work, "spool"))
        self.db = os.path.join(self.work, "demo.db")
        run("demo", "--db", self.db)
        run("user", "add", "--db", self.db, "ana", stdin=PASSWORD + "\n")
        self.servers = []

    def tearDown(self):
        for s in self.servers:
            s.stop(9)
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, *extra):
        s = Server(self.work, self.db, *extra)
        self.servers.append(s)
        return s

    def login(self, server, password=PASSWORD, context=None):
        req = urllib.request.Request(server.url + "/api/login", method="POST",
                                     data=json.dumps({"user": "ana", "password": password}).encode())
        req.add_header("X-Requested-With", "trv07")
        try:
            with urllib.request.urlopen(req, context=context) as r:
                return r.status, r.headers.get("Set-Cookie", "")
        except urllib.error.HTTPError as e:
            self.last_error = json.loads(e.read().decode("utf-8")).get("error", "")
            return e.code, e.headers.get("Retry-After", "")

    def test_failed_sign_ins_are_slowed(self):
        s = self.start()
        self.assertEqual([self.login(s, "mala")[0] for _ in range(3)], [401, 401, 401])
        # From the third failure on, each try waits 1, 2, 4... seconds after
        # the last failure. Waiting out the windows makes them grow; a loaded
        # machine that lets one pass by itself only makes them grow sooner.
        waited = []
        while not waited or waited[-1] < 2:
            status, retry = self.login(s, "mala")
            if status == 429:
                waited.append(int(retry))
                self.assertEqual(self.last_error, "Demasiados intentos fallidos; espere %s antes de intentar de nuevo."
                                 % ("1 segundo" if retry == "1" else retry + " segundos"))
                time.sleep(int(retry))
            else:
                self.assertEqual(status, 401)
        self.assertEqual(waited, sorted(waited))
        self.assertGreaterEqual(waited[0], 1)
        status, _ = self.login(s, "mala")  # the last window is over: one more failure, 4 seconds now
        self.assertEqual(status, 401)
        refused = time.monotonic()
        status, retry = self.login(s)  # even the right password waits its turn
        if status != 429:
            self.assertGreater(time.monotonic() - refused, 3, "signed in during the wait")
        else:
            self.assertGreaterEqual(int(retry), 1)

    def test_idle_session_expires(self):
        s = self.start("--session-idle", "1")
        status, cookie = self.login(s)
        self.assertEqual(status, 200)
        time.sleep(2.2)
        req = urllib.request.Request(s.url + "/api/orders")
        req.add_header("Cookie", cookie.split(";")[0])
        with self.assertRaises(urllib.error.HTTPError) as e:
            urllib.request.urlopen(req)
        self.assertEqual(e.exception.code, 401)

    def status_for_host(self, url, host, path="/", method="GET", context=None):
        """The status of a request to the server at url naming host in its
        Host header (None: no Host header at all)."""
        u = urllib.parse.urlsplit(url)
        c = (http.client.HTTPSConnection(u.hostname, u.port, context=context) if u.scheme == "https"
             else http.client.HTTPConnection(u.hostname, u.port))
        try:
            c.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            if host is not None:
                c.putheader("Host", host)
            if method == "POST":
                c.putheader("Content-Length", "0")
            c.endheaders()
            r = c.getresponse()
            r.read()
            return r.status
        finally:
            c.close()

    def test_only_the_servers_own_names_are_answered(self):
        # A page of another site whose name was turned to 127.0.0.1 still
        # names that site: refused, from the pages to the sign-in.
        s = self.start("--host-name", "caja.oficina.example")
        port = s.url.rsplit(":", 1)[1]
        answered = ["127.0.0.1:" + port, "localhost:" + port, "LOCALHOST", "127.0.0.9", "[::1]:" + port,
                    "caja.oficina.example:" + port]
        refused = [("rebind.attacker.example:" + port, 421), ("localhost.attacker.example", 421),
                   ("127.0.0.1.attacker.example", 421), ("oficina.example", 421), ("192.0.2.7", 421),
                   ("127.0.0.1:" + port + ":1", 400), ("", 400), (None, 400)]
        for host in answered:
            self.assertEqual(self.status_for_host(s.url, host), 200, host)
        for host, status in refused:
            for method, path in [("GET", "/"), ("GET", "/app.js"), ("GET", "/api/session"), ("POST", "/api/login")]:
                self.assertEqual(self.status_for_host(s.url, host, path, method), status, (host, method, path))
        self.assertIn('for host "rebind.attacker.example:' + port + '": not a name of this server', s.log())
        self.assertNotIn("signed in", s.log())
        self.assertEqual(self.login(s)[0], 200)  # as the browser names it

        p = run("serve", "--db", self.db, "--host-name", "*.example", check=False)
        self.assertEqual(p.returncode, 2)
        self.assertIn('--host-name: "*.example" is not a host name or address', p.stderr)

    def test_tls_is_required_beyond_this_machine(self):
        p = run("serve", "--db", self.db, "--listen", "0.0.0.0:0", check=False)
        self.assertEqual(p.returncode, 2)
        self.assertIn("--tls-cert", p.stderr)
        cert, key = os.path.join(self.work, "c.pem"), os.path.join(self.work, "k.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1"], check=True, capture_output=True)
        p = run("serve", "--db", self.db, "--listen", "0.0.0.0:0", "--tls-cert", cert, check=False)
        self.assertEqual(p.returncode, 2)  # a certificate without its key
        proc = subprocess.Popen([TRV07, "serve", "--db", self.db, "--listen", "0.0.0.0:0", "--tls-cert", cert,
                                 "--tls-key", key, "--work-dir", os.path.join(self.work, "web"),
                                 "--host-name", "cheques.oficina.example"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            port = re.search(r"https://0\.0\.0\.0:(\d+)/", proc.stdout.readline()).group(1)
            import ssl
            ctx = ssl.create_default_context(cafile=cert)
            ctx.check_hostname = False
            s = type("S", (), {"url": f"https://127.0.0.1:{port}"})
            status, cookie = self.login(s, context=ctx)
            self.assertEqual(status, 200)
            self.assertIn("; Secure", cookie)
            self.assertIn("HttpOnly; SameSite=Strict", cookie)
            # On every address: this machine's names and the names given.
            for host, status in [("127.0.0.1:" + port, 200), ("localhost", 200), ("cheques.oficina.example", 200),
                                 ("otro.example", 421)]:
                self.assertEqual(self.status_for_host(s.url, host, context=ctx), status, host)
        finally:
            proc.terminate()
            proc.wait(30)
            proc.stdout.close()

    def test_signal_reaches_the_run_in_progress(self):
        s = self.start()
        status, cookie = self.login(s)
        req = urllib.request.Request(s.url + "/api/session")
        req.add_header("Cookie", cookie.split(";")[0])
        csrf = json.loads(urllib.request.urlopen(req).read())["csrf"]
        req = urllib.request.Request(s.url + "/api/runs", method="POST", data=json.dumps(
            {"entries": [{"consecutive": "OP-0001", "source": "CIG"}], "destination": "Pantalla", "copies": 1,
             "bank": "", "post": True}).encode())
        req.add_header("Cookie", cookie.split(";")[0])
        req.add_header("X-CSRF-Token", csrf)
        run_id = json.loads(urllib.request.urlopen(req).read())["id"]
        folder = os.path.join(self.work, "web", "runs", run_id)

        def run_pids():
            pids = []
            for p in os.listdir("/proc"):
                if p.isdigit():
                    try:
                        if os.readlink(f"/proc/{p}/cwd") == folder:
                            pids.append(int(p))
                    except OSError:
                        pass
            return pids

        deadline = time.time() + WAIT
        while not run_pids() and time.time() < deadline:
            time.sleep(0.05)
        self.assertTrue(run_pids(), "the run did not start")
        # The run's folder and its selection hold bank data: the owner's only.
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        self.assertEqual(os.stat(os.path.join(folder, "seleccion.txt")).st_mode & 0o777, 0o600)
        self.assertEqual(s.stop(15), 0, s.log())
        self.assertEqual(run_pids(), [])
        self.assertIn("runs in progress are told", s.log())


def main():
    """The start of each browser test script: TRV07 [--shots DIR] from the
    command line, the tests of the script run; skipped on the PostgreSQL
    pass (the screen's own statements are the same on both databases, so its
    browser runs are made once, on SQLite)."""
    global TRV07, SHOTS
    if os.environ.get("TRV07_TEST_PG"):
        print("skipped on the PostgreSQL pass")
        sys.exit(77)
    TRV07 = os.path.abspath(sys.argv[1])
    if "--shots" in sys.argv:
        SHOTS = os.path.abspath(sys.argv[sys.argv.index("--shots") + 1])
    unittest.main(module="__main__", argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
