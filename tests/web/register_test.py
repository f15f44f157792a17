#!/usr/bin/python3
"""The cheque register and the alignment pages of the clerk's screen in a real
browser (headless Chromium through its WebDriver) against `trv07 serve` on
127.0.0.1 with a throwaway demo database.

    register_test.py TRV07"""
import glob
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import tempfile
import unittest
import urllib.request

from selenium.webdriver.common.by import By

import screen_test
from screen_test import PASSWORD, BrowserCase, run


class RegisterScreenTest(BrowserCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # OP-0001 posted, its cheque never printed: pending, as is the demo's MB-0900.
        run("run", "--db", cls.db, "--user", "ana", "--no-print", "--output", os.path.join(cls.work, "op1"), "OP-0001")

    def open_register(self):
        self.visible("#menu button[data-vista=registro]").click()
        self.ready("v-registro")

    def row_button(self, table, label):
        return self.visible(f"#{table} button[aria-label='{label}']")

    def reason_dialog(self, label, reason):
        self.row_button("t-registro", label).click()
        self.visible("#d-motivo")
        self.assertEqual(self.browser.switch_to.active_element.get_attribute("id"), "motivo")
        self.browser.switch_to.active_element.send_keys(reason + "\n")

    def test_1_reprint_the_pending_cheque(self):
        b = self.browser
        self.sign_in()
        self.visible("#v-seleccion")
        self.open_register()
        self.text_in("#t-pendientes", "OP-0001")
        self.row_button("t-pendientes", "Reimprimir el cheque 102531 del movimiento OP-0001").click()

        # The movement is the selection of the next run, and its output dialog is open.
        self.visible("#d-salida")
        checked = [c.get_attribute("data-consecutivo")
                   for c in b.find_elements(By.CSS_SELECTOR, "#v-seleccion tbody input:checked")]
        self.assertEqual(checked, ["OP-0001"])
        b.find_element(By.CSS_SELECTOR, "input[name=destino][value=Pantalla]").click()
        b.find_element(By.CSS_SELECTOR, "#f-salida button[type=submit]").click()
        self.visible("#v-vista")
        self.text_in("#pag-numero", "Página 1 de 1")
        b.find_element(By.ID, "imprimir-si").click()
        self.ready("v-resumen")
        self.assertEqual(self.rows("SELECT IMPRESO FROM MBC WHERE CNSMBC = 'OP-0001'"), [("1",)])
        self.assertEqual(len(os.listdir(os.path.join(self.work, "spool"))), 1)

        # On paper now: no longer pending; the register says printed.
        self.open_register()
        self.text_in("#t-pendientes", "MB-0900")
        self.assertNotIn("OP-0001", b.find_element(By.ID, "t-pendientes").text)
        self.text_in("#t-registro tr[data-cheque='102531']", "Emitido")
        self.assertEqual(b.find_elements(By.CSS_SELECTOR, "#t-registro tr[data-cheque='102531'] td")[8].text, "Sí")

    def test_2_reissue_with_its_reason_and_the_refusals(self):
        b = self.browser
        self.sign_in()
        self.visible("#v-seleccion")
        self.open_register()
        # Without a reason: the command's own refusal, and nothing changed.
        self.reason_dialog("Reemitir el cheque 102531 del movimiento OP-0001", "")
        self.text_in("#aviso", "--reason: say why (it is kept in the void register)")
        self.ready("v-registro")
        self.assertEqual(self.rows("SELECT COUNT(*) FROM MBCA"), [(0,)])

        self.reason_dialog("Reemitir el cheque 102531 del movimiento OP-0001", "Formulario manchado de tinta")
        self.text_in("#registro-hecho", "movement OP-0001: cheque 102531 replaced by")
        self.ready("v-registro")
        (old, kind, reason, user), = self.rows("SELECT N_CHEQUE, CLASE, MOTIVO, USUARIO FROM MBCA")
        self.assertEqual((old.strip(), kind, reason.strip(), user.strip()), ("102531", "R", "Formulario manchado de tinta", "ana"))
        new = self.rows("SELECT N_CHEQUE FROM MBC WHERE CNSMBC = 'OP-0001'")[0][0].strip()
        self.assertNotEqual(new, "102531")
        # The old form is void; the new number waits to be printed.
        self.text_in("#t-registro tr[data-cheque='102531']", "Formulario anulado")
        self.text_in(f"#t-registro tr[data-cheque='{new}']", "Emitido")
        self.text_in("#t-pendientes", new)
        self.assertTrue(self.row_button("t-pendientes", f"Reimprimir el cheque {new} del movimiento OP-0001"))

        # A cheque that will not be paid: cancelled with its reason, when
        # there is a posting to reverse.
        self.reason_dialog("Anular el cheque 7409 del movimiento MB-0900", "Perdido")
        self.text_in("#aviso", "movement MB-0900 has no posted ledger rows for cheque 7409 to reverse")
        self.ready("v-registro")
        self.reason_dialog(f"Anular el cheque {new} del movimiento OP-0001", "Detenido en el banco")
        self.text_in("#registro-hecho", "OP-0001")
        self.assertEqual(self.rows("SELECT ANULADO FROM MBC WHERE CNSMBC = 'OP-0001'"), [("1",)])
        self.text_in(f"#t-registro tr[data-cheque='{new}']", "Cheque anulado")
        self.text_in(f"#t-registro tr[data-cheque='{new}']", "Detenido en el banco")

        # Requests that change anything: a user without the right, a request
        # without the page's token, a movement already cancelled.
        luis, luis_csrf = self.session_of("luis", "clave-de-luis")
        ana, csrf = self.session_of("ana", PASSWORD)
        cases = [
            (luis, {"X-CSRF-Token": luis_csrf}, "/api/register/cancel", {"movement": "MB-0900", "reason": "x"}, 403,
             "no tiene permiso"),
            (ana, {}, "/api/register/reissue", {"movement": "MB-0900", "reason": "x"}, 403, "Solicitud rechazada"),
            (ana, {"X-CSRF-Token": csrf}, "/api/register/reissue", {"movement": "OP-0001", "reason": "x"}, 409,
             "is cancelled"),
            (ana, {"X-CSRF-Token": csrf}, "/api/register/void", {"bank": "07", "account": "260-98765-1",
                                                                 "numbers": ["7409"], "reason": "x"}, 409, "7409"),
            (ana, {"X-CSRF-Token": csrf}, "/api/register/void", {"bank": "07", "numbers": "7409"}, 400, "números"),
            (luis, {"X-CSRF-Token": luis_csrf}, "/api/alignment", {"printer": "", "offset": "1mm,1mm"}, 403,
             "no tiene permiso"),
        ]
        before = self.rows("SELECT * FROM MBCA ORDER BY N_CHEQUE"), self.rows("SELECT * FROM MBC ORDER BY CNSMBC")
        for cookie, headers, path, body, status, text in cases:
            got, answer = self.api("POST", path, body, headers, cookie)
            self.assertEqual(got, status, (path, body, answer))
            self.assertIn(text, answer["error"])
        self.assertEqual((self.rows("SELECT * FROM MBCA ORDER BY N_CHEQUE"), self.rows("SELECT * FROM MBC ORDER BY CNSMBC")),
                         before)
        self.sign_out()

    def test_3_alignment_test_page(self):
        b = self.browser
        self.sign_in()
        self.visible("#v-seleccion")
        self.visible("#menu button[data-vista=alineacion]").click()
        self.ready("v-alineacion")
        self.text_in("#t-impresoras", "El sistema de impresión no tiene impresoras.")
        offset = self.visible("#a-desplazamiento")
        offset.send_keys("500mm,0")
        b.find_element(By.ID, "a-ver").click()
        self.text_in("#aviso", "the print would leave the paper")
        offset.clear()
        offset.send_keys("5mm,-3mm")
        b.find_element(By.ID, "a-ver").click()
        stamp = self.wait(lambda d: [t for t in d.find_elements(By.CSS_SELECTOR, "#a-hoja svg text")
                                     if t.get_attribute("textContent") == "ANULADO - PRUEBA DE ALINEACION"])
        self.assertTrue(stamp)
        self.assertIn("5mm,-3mm", b.find_element(By.ID, "a-hoja").get_attribute("textContent"))



SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def stamp_position(pdf):
    """Where the test page's stamp word lies in a PDF, by an independent reader."""
    out = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True).stdout
    m = re.search(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="[-\d.]+" yMax="[-\d.]+">ANULADO</word>', out)
    assert m, "no stamp in " + pdf
    return float(m.group(1)), float(m.group(2))


class PrinterAlignmentTest(BrowserCase):
    """A print queue of the test's own CUPS scheduler (scripts/cups-start.sh),
    seen by trv07 serve: its offset set on the alignment page, then read back
    by `trv07 align` and used by the test page."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0 or not os.path.exists("/usr/sbin/cupsd"):
            raise unittest.SkipTest("needs root and cupsd for a scheduler of the test's own")
        cls.cups_parent = tempfile.mkdtemp(prefix="trv07-web-cups-")
        os.chmod(cls.cups_parent, 0o755)  # the print filters run as lp
        cls.cups = os.path.join(cls.cups_parent, "cups")
        p = subprocess.run(["bash", os.path.join(SCRIPTS, "cups-start.sh"), cls.cups, "Cheques"],
                           capture_output=True, text=True)
        if p.returncode != 0:
            shutil.rmtree(cls.cups_parent, ignore_errors=True)
            raise AssertionError("cups-start.sh: " + p.stdout + p.stderr)
        cls.saved_server = os.environ.get("CUPS_SERVER")
        os.environ["CUPS_SERVER"] = p.stdout.strip().splitlines()[-1]  # for serve, its runs and trv07 align
        try:
            super().setUpClass()
        except Exception:
            cls.stop_cups()
            raise

    @classmethod
    def stop_cups(cls):
        subprocess.run(["bash", os.path.join(SCRIPTS, "cups-stop.sh"), cls.cups], capture_output=True)
        shutil.rmtree(cls.cups_parent, ignore_errors=True)
        if cls.saved_server is None:
            os.environ.pop("CUPS_SERVER", None)
        else:
            os.environ["CUPS_SERVER"] = cls.saved_server

    @classmethod
    def tearDownClass(cls):
        try:
            super().tearDownClass()
        finally:
            cls.stop_cups()

    def test_set_the_offset_and_print_the_test_page(self):
        b = self.browser
        self.sign_in()
        self.visible("#v-seleccion")
        self.visible("#menu button[data-vista=alineacion]").click()
        self.ready("v-alineacion")
        self.text_in("#t-impresoras", "Cheques (predeterminada)")
        self.text_in("#t-impresoras", "sin desplazamiento (0,0)")

        # Set through its dialog, from the keyboard.
        self.visible("#t-impresoras button[aria-label='Cambiar el desplazamiento de Cheques']").click()
        self.visible("#d-desplazamiento")
        field = b.switch_to.active_element
        self.assertEqual(field.get_attribute("id"), "nuevo-desplazamiento")
        field.send_keys("5mm,-3mm\n")
        self.text_in("#a-hoja", "Cheques: 5mm,-3mm (X 196.85, Y -118.11 thousandths of an inch)")
        self.ready("v-alineacion")
        self.text_in("#t-impresoras", "5mm,-3mm (X 196.85")
        # The command reads what the screen stored.
        self.assertEqual(run("align", "--db", self.db, "--printer", "Cheques").stdout,
                         "Cheques: offset 5mm,-3mm (X 196.85, Y -118.11 thousandths of an inch)\n")

        # The test page for the printer, with no offset given, takes its own.
        self.assertEqual(b.find_element(By.ID, "a-impresora").get_attribute("value"), "Cheques")
        b.find_element(By.ID, "a-ver").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#a-hoja svg"))
        self.assertIn("5mm,-3mm", b.find_element(By.ID, "a-hoja").get_attribute("textContent"))
        b.find_element(By.CSS_SELECTOR, "#f-prueba button[type=submit]").click()
        self.text_in("#a-hoja", "Página de prueba enviada a Cheques")
        jobs = glob.glob(os.path.join(self.work, "spool", "trv07-*.pdf"))
        self.assertEqual(len(jobs), 1, jobs)
        plain = os.path.join(self.work, "plain.pdf")
        run("test-page", "--db", self.db, "--output", plain)  # the same page without an offset
        (x0, y0), (x1, y1) = stamp_position(plain), stamp_position(jobs[0])
        # 5 mm right and 3 mm up, in points.
        self.assertAlmostEqual(x1 - x0, 5 / 25.4 * 72, delta=0.1)
        self.assertAlmostEqual(y1 - y0, -3 / 25.4 * 72, delta=0.1)

        # A printer's own offset that would push the page off the paper (kept
        # by another program) is refused by the screen and the command alike,
        # and nothing is printed.
        with sqlite3.connect(self.db) as c:
            c.execute("UPDATE VARSIS SET VALOR = '0,9000' WHERE NOMBRE = 'ALN:Cheques'")
        cookie, csrf = self.session_of("ana", PASSWORD)
        for method, path, body in [("GET", "/api/alignment/test-page.svg?printer=Cheques", None),
                                   ("POST", "/api/alignment/test-page", {"printer": "Cheques", "offset": ""})]:
            status, answer = self.api(method, path, body, {"X-CSRF-Token": csrf}, cookie)
            self.assertEqual(status, 409, (path, answer))
            self.assertIn("El desplazamiento de Cheques, 0,9000: the print would leave the paper", answer["error"])
        p = run("test-page", "--db", self.db, "--printer", "Cheques", check=False)
        self.assertEqual(p.returncode, 2, p.stdout)
        self.assertIn("the offset of Cheques, 0,9000: the print would leave the paper", p.stderr)
        self.assertEqual(len(glob.glob(os.path.join(self.work, "spool", "trv07-*.pdf"))), 1)
        self.sign_out()

    def test_with_an_offset_given_no_database_is_read(self):
        # The system variables cannot be read: the printer's own offset is
        # out of reach, an offset given is not.
        cookie, csrf = self.session_of("ana", PASSWORD)
        jobs = len(glob.glob(os.path.join(self.work, "spool", "trv07-*.pdf")))
        with sqlite3.connect(self.db) as c:
            c.execute("ALTER TABLE VARSIS RENAME TO VARSIS_FUERA")
        try:
            status, answer = self.api("GET", "/api/alignment/test-page.svg?printer=Cheques", cookie=cookie)
            self.assertEqual(status, 500, answer)
            self.assertIn("cannot read the offset of printer Cheques", answer["error"])
            req = urllib.request.Request(self.server.url + "/api/alignment/test-page.svg?printer=Cheques&offset=1mm,2mm")
            req.add_header("Cookie", cookie)
            with urllib.request.urlopen(req) as r:
                self.assertIn("ANULADO - PRUEBA DE ALINEACION", r.read().decode())
            status, answer = self.api("POST", "/api/alignment/test-page", {"printer": "Cheques", "offset": "1mm,2mm"},
                                      {"X-CSRF-Token": csrf}, cookie)
            self.assertEqual(status, 200, answer)
        finally:
            with sqlite3.connect(self.db) as c:
                c.execute("ALTER TABLE VARSIS_FUERA RENAME TO VARSIS")
        self.assertEqual(len(glob.glob(os.path.join(self.work, "spool", "trv07-*.pdf"))), jobs + 1)


def kept_notice(folder, name, to, reason=None, cheque=("MB-0900", "7409")):
    """A payment notice as the outbox keeps it, still to be sent, with the
    record of the cheque it announces (the demo's issued movement), or none."""
    os.makedirs(folder, exist_ok=True)
    head = ["From: pagos@empresa.example", f"To: {to}", "Subject: Aviso de pago", "X-Unsent: 1"]
    if cheque:
        head += [f"X-TRV07-Movimiento: {cheque[0]}", f"X-TRV07-Cheque: {cheque[1]}"]
    if reason:
        head.append(f"X-Motivo-No-Enviado: {reason}")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(("\r\n".join(head) + "\r\n\r\nSe emiti\u00f3 su cheque.\r\n").encode("latin-1"))


class Mailbox:
    """An SMTP server on 127.0.0.1 that takes every message but those for
    rechaza@proveedor.example."""

    def __init__(self):
        from aiosmtpd.controller import Controller

        class Handler:
            def __init__(self):
                self.received = []

            async def handle_RCPT(self, server, session, envelope, address, options):
                if address.startswith("rechaza@"):
                    return "550 no such mailbox here"
                envelope.rcpt_tos.append(address)
                return "250 OK"

            async def handle_DATA(self, server, session, envelope):
                self.received.append((envelope.rcpt_tos, envelope.content))
                return "250 OK"

        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.handler = Handler()
        self.controller = Controller(self.handler, hostname="127.0.0.1", port=port)
        self.controller.start()
        self.url = f"smtp://127.0.0.1:{port}"


class NoticeScreenTest(BrowserCase):
    @classmethod
    def setUpClass(cls):
        cls.mailbox = Mailbox()
        cls.server_args = ("--smtp-url", cls.mailbox.url)
        super().setUpClass()
        cls.outbox = os.path.join(cls.work, "web", "outbox")
        kept_notice(os.path.join(cls.outbox, "failed"), "20261224-101500-1-000001.eml", "rechaza@proveedor.example",
                    "connection refused")
        kept_notice(cls.outbox, "20261224-101500-1-000002.eml", "tesoreria@proveedor.example")
        kept_notice(cls.outbox, "20261224-101500-1-000003.eml", "cartera@proveedor.example", cheque=None)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.mailbox.controller.stop()

    def test_an_outbox_that_is_no_folder_is_an_error(self):
        aside = self.outbox + ".aside"
        os.rename(self.outbox, aside)
        try:
            with open(self.outbox, "w") as f:
                f.write("no folder")
            ana, _ = self.session_of("ana", PASSWORD)
            status, body = self.api("GET", "/api/notices", None, None, ana)
            self.assertEqual((status, body.get("error")),
                             (500, f"Carpeta de salida (--outbox): {self.outbox} is not a folder"))
        finally:
            os.remove(self.outbox)
            os.rename(aside, self.outbox)

    def test_resend_the_kept_notices(self):
        b = self.browser
        self.sign_in()
        self.visible("#v-seleccion")
        # A user without the right may not send them.
        luis, luis_csrf = self.session_of("luis", "clave-de-luis")
        status, body = self.api("POST", "/api/notices/resend", {}, {"X-CSRF-Token": luis_csrf}, luis)
        self.assertEqual((status, "no tiene permiso" in body["error"]), (403, True))

        self.visible("#menu button[data-vista=avisos]").click()
        self.ready("v-avisos")
        failed, waiting = "failed/20261224-101500-1-000001.eml", "20261224-101500-1-000002.eml"
        self.text_in(f"#t-avisos tr[data-aviso='{failed}']", "connection refused")
        self.text_in(f"#t-avisos tr[data-aviso='{waiting}']", "Sin enviar")
        self.visible(f"#t-avisos button[aria-label='Reenviar el aviso {waiting}']").click()
        self.text_in("#avisos-hecho", "1 enviados, 0 sin enviar.")
        self.assertEqual([to for to, _ in self.mailbox.handler.received], [["tesoreria@proveedor.example"]])
        self.assertNotIn(b"X-Unsent", self.mailbox.handler.received[0][1])
        self.assertEqual(os.listdir(os.path.join(self.outbox, "sent")), [waiting])
        self.wait(lambda d: not d.find_elements(By.CSS_SELECTOR, f"#t-avisos tr[data-aviso='{waiting}']"))

        # The one the server refuses stays, with the new reason; the one that
        # names no cheque is kept aside, unsent, since its cheque cannot be checked.
        b.find_element(By.ID, "avisos-todos").click()
        self.text_in("#avisos-hecho", "0 enviados, 2 sin enviar.")
        self.text_in("#avisos-hecho", "20261224-101500-1-000003.eml: it names no cheque")
        self.text_in(f"#t-avisos tr[data-aviso='{failed}']", "550")
        self.assertEqual(len(self.mailbox.handler.received), 1)
        with open(os.path.join(self.outbox, failed), "rb") as f:
            self.assertIn(b"X-Motivo-No-Enviado", f.read())
        self.sign_out()


if __name__ == "__main__":
    screen_test.main()
