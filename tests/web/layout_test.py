#!/usr/bin/python3
"""The clerk's screen at the sizes it is used at: a tablet upright and lying
(768x1024, 1024x768, touch) and an office screen (1280x800), in headless
Chromium against `trv07 serve` on 127.0.0.1 with a throwaway demo database.
At each size the selection screen, the output dialog, the preview and the
run's window with a message box must be usable: the page never scrolls
sideways, and every control can be brought into view and is the element a
tap or click at its middle reaches.

    layout_test.py TRV07 [--shots DIR]"""
from selenium.webdriver.common.by import By

import screen_test
from screen_test import BrowserCase

SIZES = [(768, 1024, True), (1024, 768, True), (1280, 800, False)]

SELECTION = ["#menu button[data-vista=seleccion]", "#menu button[data-vista=errores]", "#salir", "#f-proveedor",
             "#f-banco", "#f-desde", "#f-hasta", "#todas", "#t-ordenes input[data-consecutivo='OP-0004']",
             "#t-movimientos input[data-consecutivo='MB-0900']", "#generar"]
OUTPUT = ["input[name=destino][value=Pantalla]", "input[name=destino][value=Email]", "#copias", "#impresora",
          "#desplazamiento", "#banco", "input[name=contabilizar][value=si]", "input[name=contabilizar][value=no]",
          "#horizontal", "#cambiar-fuente", "#f-salida button[type=submit]", "#salida-cancelar"]
FONT = ["#fuente-tipo", "#fuente-tamano", "#fuente-color", "#fuente-negrita", "#fuente-cursiva"]
PREVIEW = ["#pag-anterior", "#pag-siguiente", "#zoom-menos", "#zoom-mas", "#zoom-ajustar", "#imprimir-si",
           "#imprimir-no", "#hoja"]
RUN_WINDOW = ["#h-proceso", "#p-superior", "#p-barra", "#p-porcentaje", "#p-parte"]

# Brings the element into view and tells where it is and what a pointer at
# its middle reaches.
REACH = """
const el = arguments[0];
el.scrollIntoView({block: 'center', inline: 'center'});
const r = el.getBoundingClientRect();
const x = r.left + r.width / 2, y = r.top + r.height / 2;
const hit = document.elementFromPoint(x, y);
const label = el.id ? document.querySelector('label[for="' + el.id + '"]') : null;
return {left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: innerWidth, height: innerHeight,
        reached: !!hit && (hit === el || el.contains(hit) || (label !== null && label.contains(hit)) ||
                           (hit.tagName === 'LABEL' && hit.contains(el)))};
"""


class LayoutTest(BrowserCase):
    def size(self, width, height, touch):
        b = self.browser
        b.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                          {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": touch})
        b.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": touch})

    def no_sideways_scroll(self, where):
        widths = self.browser.execute_script(
            "return [document.documentElement.scrollWidth, document.documentElement.clientWidth, innerWidth]")
        self.assertLessEqual(widths[0], widths[1], f"{where}: the page scrolls sideways {widths}")

    def reachable(self, where, selectors, clickable=True):
        for css in selectors:
            el = self.browser.find_element(By.CSS_SELECTOR, css)
            self.assertTrue(el.is_displayed(), f"{where}: {css} is not shown")
            r = self.browser.execute_script(REACH, el)
            inside = r["left"] >= 0 and r["right"] <= r["width"] and r["top"] >= 0 and r["bottom"] <= r["height"]
            self.assertTrue(inside, f"{where}: {css} cannot be brought into view: {r}")
            if clickable:
                self.assertTrue(r["reached"], f"{where}: {css} is covered: {r}")

    def test_usable_at_each_size(self):
        b = self.browser
        for width, height, touch in SIZES:
            where = f"{width}x{height}"
            with self.subTest(where):
                self.size(width, height, touch)
                self.sign_in()
                self.ready("v-seleccion")
                self.no_sideways_scroll(where + " selection")
                self.reachable(where + " selection", SELECTION)
                self.shot(f"layout-{where}-selection.png")

                # Print only: the same order serves every size.
                self.select("OP-0004")
                b.find_element(By.ID, "generar").click()
                self.visible("#d-salida")
                self.no_sideways_scroll(where + " output dialog")
                self.reachable(where + " output dialog", OUTPUT)
                self.shot(f"layout-{where}-output.png")
                # The font's fields only when the page's font is to change.
                self.assertFalse(b.find_element(By.ID, "fuente").is_displayed(), f"{where}: font fields shown")
                b.find_element(By.ID, "cambiar-fuente").click()
                self.reachable(where + " output dialog, font", FONT)
                b.find_element(By.ID, "cambiar-fuente").click()
                self.assertFalse(b.find_element(By.ID, "fuente").is_displayed(), f"{where}: font fields shown")
                dialog = b.execute_script(
                    "const d = document.getElementById('d-salida'); return [d.scrollWidth, d.clientWidth]")
                self.assertLessEqual(dialog[0], dialog[1], f"{where}: the output dialog scrolls sideways")
                b.find_element(By.CSS_SELECTOR, "input[name=destino][value=Email]").click()
                b.find_element(By.CSS_SELECTOR, "input[name=contabilizar][value=no]").click()
                b.find_element(By.CSS_SELECTOR, "#f-salida button[type=submit]").click()

                self.visible("#v-vista")
                self.text_in("#pag-numero", "Página 1 de 1")
                self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#hoja svg"))
                self.no_sideways_scroll(where + " preview")
                self.reachable(where + " preview", PREVIEW)
                self.shot(f"layout-{where}-preview.png")
                b.find_element(By.ID, "zoom-mas").click()
                b.find_element(By.ID, "zoom-mas").click()
                self.text_in("#zoom-valor", "156%")
                self.no_sideways_scroll(where + " preview zoomed")  # the page scrolls inside its frame
                self.reachable(where + " preview zoomed", ["#imprimir-si", "#imprimir-no"])
                b.find_element(By.ID, "imprimir-si").click()

                # The run waits on a message box over its window.
                self.visible("#d-mensaje")
                self.text_in("#m-texto", "Defina el Email del Remiten del Correo")
                self.no_sideways_scroll(where + " run")
                self.reachable(where + " run window", RUN_WINDOW, clickable=False)  # under the modal box
                self.reachable(where + " message box", ["#m-botones button"])
                self.shot(f"layout-{where}-run.png")
                b.find_element(By.CSS_SELECTOR, "#m-botones button").click()

                self.ready("v-resumen")
                self.no_sideways_scroll(where + " summary")
                self.reachable(where + " summary", ["#volver", "#r-archivos a"])
                self.shot(f"layout-{where}-summary.png")
                self.sign_out()


if __name__ == "__main__":
    screen_test.main()
