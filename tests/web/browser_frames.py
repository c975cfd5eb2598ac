#!/usr/bin/env python3
"""The browser build's frames against native ifsrender, in Debian's headless Chromium.

browser_frames.py WEB_DIR IFSRENDER DATA_DIR WORK_DIR

A table of meshes x key scripts through the page's share link (?mesh=&keys=&check=1), each
frame's SHA-256 (RGB and depth cells) compared with ifsrender's; then the page as a person
uses it: the file picker, real key events, a screenshot.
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
