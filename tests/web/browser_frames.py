#!/usr/bin/env python3
"""The browser build's frames against native ifsrender, in Debian's headless Chromium.

browser_frames.py WEB_DIR IFSRENDER DATA_DIR WORK_DIR

A table of meshes x key scripts through the page's share link (?mesh=&keys=&check=1), each
frame's SHA-256 (RGB and depth cells) compared with ifsrender's; then the page as a person
uses it: the file picker, real key events, a screenshot; the sample buttons, the wheel that
zooms without scrolling, a shared link live after its flight (keys, drags, the wheel, F,
the key card).
"""
import hashlib
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.mouse_button import MouseButton
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

CASES = [
    # (name, mesh, key script)
    ("cube_start", "cube.ifs", ""),
    ("cube_fly", "cube.ifs", "w*30,a*10,z*20,left*3,-*40"),
    ("torus_start", "torus.ifs", ""),
    ("torus_turns", "torus.ifs", "right*5,left*10,right*4,up*3,down*2,c*15,s*20,q*4"),
    ("sphere_start", "sphere.ifs", ""),
    ("sphere_close", "sphere.ifs", "w*80,up*5,a*12"),
    # The browser's sin and cos are not glibc's: a long run of light steps.
    ("torus_3000", "torus.ifs", "-*1000,z*1000,c*997,w*3"),
    ("sphere_3200", "sphere.ifs", "-*1200,z*1000,w*10,s*10,c*980"),
]
# The look's options, as ifsrender takes them and the link passes them.
LOOK_CASES = [
    # (name, mesh, key script, options)
    ("torus_background", "torus.ifs", "right*5,w*20", {"background": "#203a5c"}),
    ("sphere_smooth", "sphere.ifs", "left*3,w*30,z*5", {"shade": "smooth"}),
    ("torus_smooth_crease", "torus.ifs", "up*4,w*10", {"shade": "smooth", "crease": "20",
                                                       "background": "lightgrey"}),
]


def png_rgb(path):
    """The RGB bytes of an 8-bit RGB, non-interlaced PNG."""
    channels, pixels = png_pixels(path)
    assert channels == 3, path
    return pixels


def png_pixels(path):
    """The channel count and the bytes of an 8-bit RGB or RGBA, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, path
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return channels, b"".join(rows)


def native_hashes(ifsrender, mesh_path, script, work, name, look=None):
    png, depth = os.path.join(work, name + ".png"), os.path.join(work, name + ".u32")
    args = [ifsrender, mesh_path, "--out", png, "--depth", depth]
    if script:
        args += ["--keys", script]
    for option, value in (look or {}).items():
        args += ["--" + option, value]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    # A frame with nothing drawn would match whatever the flight did.
    assert lit_pixels(png) > 1000, name + ": the native frame is nearly black"
    with open(depth, "rb") as f:
        depth_hash = hashlib.sha256(f.read()).hexdigest()
    return "rgb=%s depth=%s" % (hashlib.sha256(png_rgb(png)).hexdigest(), depth_hash)


def serve(directory):
    handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=directory, **k)
    http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(profile):
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile, "--window-size=900,1000"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                            options=options)


def wait_for(condition, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def main():
    web_dir, ifsrender, data_dir, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    server = serve(web_dir)
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    profile = tempfile.mkdtemp(prefix="ifsview-chromium-")
    passed = failed = 0
    driver = browser(profile)
    try:
        for name, mesh, script, look in [c + ({},) for c in CASES] + LOOK_CASES:
            expected = native_hashes(ifsrender, os.path.join(data_dir, mesh), script, work, name, look)
            query = urllib.parse.urlencode(dict({"mesh": "data/" + mesh, "keys": script, "check": "1"}, **look))
            driver.get(base + "index.html?" + query)
            element = driver.find_element(By.ID, "frame-sha256")
            got = wait_for(lambda: element.text, 120, name + "'s frame hash")
            if got == expected:
                passed += 1
                print("ok   browser_frames.%s" % name)
            else:
                failed += 1
                print("FAIL browser_frames.%s\n  browser %s\n  native  %s" % (name, got, expected))

        # As a person: the picker, held keys on the canvas, a screenshot.
        driver.get(base + "index.html")
        wait_for(lambda: "SDL initialized." in driver.find_element(By.ID, "console").text, 30,
                 "the runtime")
        driver.find_element(By.ID, "picker").send_keys(os.path.abspath(os.path.join(data_dir, "torus.ifs")))
        wait_for(lambda: "Press Esc to quit" in driver.find_element(By.ID, "console").text, 30,
                 "the file to open")
        console = driver.find_element(By.ID, "console").text
        title_before = driver.title
        canvas = driver.find_element(By.ID, "screen")
        before = os.path.join(work, "picked_torus.png")
        canvas.screenshot(before)
        # Held W flies the camera towards the torus, which then covers more of the frame;
        # Escape ends the loop.
        ActionChains(driver).click(canvas).key_down("w").pause(0.6).key_up("w").perform()
        time.sleep(0.3)
        after = os.path.join(work, "picked_torus_after_w.png")
        canvas.screenshot(after)
        lit_before, lit_after = lit_pixels(before), lit_pixels(after)
        print("lit pixels before W %d, after %d" % (lit_before, lit_after))
        ActionChains(driver).send_keys(Keys.ESCAPE).perform()
        stopped = wait_for(lambda: "Esc: the loop has ended" in driver.find_element(By.ID, "console").text,
                           10, "Escape to end the loop")
        checks = {
            "prompt answered with the name": "data\\torus.ifs" in console,
            "translation beside the prompt": "Enter the file with the object" in console,
            "caption as the title": title_before.startswith("ifsview") and "torus" in title_before,
            "torus drawn on the canvas": lit_before > 5000,
            "held W flies closer": lit_after > lit_before * 1.2,
            "Escape ends the loop": stopped,
        }
        driver.find_element(By.ID, "picker").send_keys(os.path.abspath(make_obj(work)))
        wait_for(lambda: "ifsconvert" in driver.find_element(By.ID, "console").text, 10,
                 "the foreign file's message")
        checks["a foreign file names ifsconvert"] = True

        # A file dropped on the page opens as a picked one does.
        with open(os.path.join(data_dir, "cube.ifs"), "rb") as f:
            cube = list(f.read())
        driver.execute_script("""
            const file = new File([new Uint8Array(arguments[0])], 'dropped_cube.ifs');
            const transfer = new DataTransfer();
            transfer.items.add(file);
            document.getElementById('drop').dispatchEvent(
                new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
        """, cube)
        checks["a dropped file opens"] = bool(wait_for(
            lambda: "data\\dropped_cube.ifs" in driver.find_element(By.ID, "console").text and
            "cube" in driver.title, 20, "the dropped file to open"))
        checks.update(samples_and_live_link(driver, base, ifsrender, data_dir, work))
        for what, ok in checks.items():
            if ok:
                passed += 1
                print("ok   browser_page.%s" % what.replace(" ", "_"))
            else:
                failed += 1
                print("FAIL browser_page.%s (title %r)" % (what.replace(" ", "_"), driver.title))
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


def canvas_mask(driver, work, name):
    """The lit pixels of the canvas now, as a set of indices."""
    path = os.path.join(work, name + ".png")
    driver.find_element(By.ID, "screen").screenshot(path)
    channels, pixels = png_pixels(path)
    return {i // channels for i in range(0, len(pixels), channels) if any(pixels[i:i + 3])}


def settled_mask(driver, work, name):
    """The lit pixels once two screenshots a little apart agree (the light changes the
    greys, and only where a face turns fully away from it which pixels are lit); the last
    one after three seconds."""
    previous = None
    for _ in range(15):
        mask = canvas_mask(driver, work, name)
        if mask == previous:
            return mask
        previous = mask
        time.sleep(0.2)
    return previous


def samples_and_live_link(driver, base, ifsrender, data_dir, work):
    checks = {}
    console = lambda: driver.find_element(By.ID, "console").text

    # The page opens with the samples as buttons; a click opens one.
    driver.get(base + "index.html")
    wait_for(lambda: "SDL initialized." in console(), 30, "the runtime")
    buttons = driver.find_elements(By.CSS_SELECTOR, "#samples button")
    checks["three sample buttons"] = [b.text for b in buttons] == ["cube", "sphere", "torus"]
    wait_for(lambda: buttons[2].is_enabled(), 10, "the buttons to be enabled")
    # Over the canvas the wheel never scrolls the page, with no mesh open yet too.
    driver.execute_script("document.body.style.minHeight = '5000px'; window.scrollTo(0, 0);")
    ActionChains(driver).scroll_from_origin(
        ScrollOrigin.from_element(driver.find_element(By.ID, "screen")), 0, 200).perform()
    time.sleep(0.3)
    checks["the wheel does not scroll the page before a mesh is open"] = \
        driver.execute_script("return window.scrollY") == 0
    driver.execute_script("document.body.style.minHeight = '';")
    buttons[2].click()
    checks["a sample button opens the sample"] = bool(wait_for(
        lambda: "data\\torus.ifs" in console() and "Press Esc to quit" in console() and
        "torus" in driver.title, 20, "the torus sample to open"))
    canvas = driver.find_element(By.ID, "screen")
    start = settled_mask(driver, work, "sample_torus")
    checks["the sample is drawn"] = len(start) > 5000

    # The wheel over the canvas zooms and never scrolls the page, however long it is.
    driver.execute_script("document.body.style.minHeight = '5000px'; window.scrollTo(0, 0);")
    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(canvas), 0, 100).perform()
    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(canvas), 0, 100).perform()
    time.sleep(0.3)
    away = settled_mask(driver, work, "wheel_away")
    checks["the wheel does not scroll the page"] = driver.execute_script("return window.scrollY") == 0
    checks["the wheel moves the camera away"] = 0 < len(away) < len(start) * 0.95
    driver.execute_script("document.body.style.minHeight = '';")

    # A shared link flies, then stays live: held keys, a right drag, the wheel, F, F1.
    driver.get(base + "index.html?" + urllib.parse.urlencode({"mesh": "data/torus.ifs",
                                                              "keys": "s*20,left*2"}))
    wait_for(lambda: driver.find_element(By.ID, "flight").get_attribute("textContent") == "done",
             60, "the flight")
    canvas = driver.find_element(By.ID, "screen")
    flown = settled_mask(driver, work, "link_flown")
    ActionChains(driver).click(canvas).key_down("w").pause(0.5).key_up("w").perform()
    nearer = settled_mask(driver, work, "link_after_w")
    checks["keys fly after the link's flight"] = len(nearer) > len(flown) * 1.1

    # The page's SDL reads the pointer when a frame takes the events, so a drag is given
    # a frame at each step, as a hand gives it.
    action = ActionBuilder(driver)
    action.pointer_action.move_to(canvas, 0, 0).pointer_down(MouseButton.RIGHT).pause(0.1) \
        .move_to(canvas, -60, 0).pause(0.1).move_to(canvas, -100, -20).pause(0.1) \
        .pointer_up(MouseButton.RIGHT)
    action.perform()
    panned = settled_mask(driver, work, "link_panned")
    across = lambda mask: sum(i % 640 for i in mask) / max(1, len(mask))
    checks["a right drag pans (the model follows the pointer)"] = \
        across(panned) < across(nearer) - 50
    # Upwards: the torus is round about its vertical axis, which a sideways orbit turns.
    ActionChains(driver).move_to_element(canvas).click_and_hold().pause(0.1) \
        .move_by_offset(0, -30).pause(0.1).move_by_offset(0, -30).pause(0.1).release().perform()
    orbited = settled_mask(driver, work, "link_orbited")
    checks["a left drag orbits"] = orbited != panned
    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(canvas), 0, -100).perform()
    wheeled = settled_mask(driver, work, "link_wheeled")
    checks["the wheel moves the camera after the flight"] = len(wheeled) > len(orbited) * 1.05

    # Home, then F: the start's direction, so the frame ifsrender --fit draws. The light
    # goes on circling here and leaves faces turned from it black: the lit columns' extent
    # is compared.
    ActionChains(driver).send_keys(Keys.HOME).perform()
    home = settled_mask(driver, work, "link_home")
    ActionChains(driver).send_keys("f").perform()
    fitted = settled_mask(driver, work, "link_fitted")
    native = os.path.join(work, "torus_fit.png")
    subprocess.run([ifsrender, os.path.join(data_dir, "torus.ifs"), "--fit", "--out", native],
                   check=True, stdout=subprocess.DEVNULL)
    channels, pixels = png_pixels(native)
    expected = {i // channels for i in range(0, len(pixels), channels) if any(pixels[i:i + 3])}
    extent = lambda mask: (min(i % 640 for i in mask), max(i % 640 for i in mask))
    got, want = extent(fitted), extent(expected)
    print("fitted columns %d..%d, ifsrender --fit %d..%d" % (got + want))
    checks["F fits as ifsrender --fit"] = fitted != home and \
        abs(got[0] - want[0]) <= 2 and abs(got[1] - want[1]) <= 2

    card = driver.find_element(By.ID, "keycard")
    ActionChains(driver).send_keys(Keys.F1).perform()
    wait_for(lambda: card.is_displayed(), 5, "the key card")
    text = card.text
    checks["F1 shows the key card with the model"] = \
        "fit the model" in text and "torus" in text and "2304" in text
    ActionChains(driver).send_keys("h").perform()
    wait_for(lambda: not card.is_displayed(), 5, "the key card to go")
    checks["H hides it"] = True
    return checks


def make_obj(work):
    path = os.path.join(work, "triangle.obj")
    with open(path, "w") as f:
        f.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    return path


def lit_pixels(path):
    """How many pixels of a screenshot are not black."""
    channels, pixels = png_pixels(path)
    return sum(1 for i in range(0, len(pixels), channels) if any(pixels[i:i + 3]))


if __name__ == "__main__":
    sys.exit(main())
