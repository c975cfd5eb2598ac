#!/usr/bin/env python3
"""Drawing times of the browser build against native ifsrender's plain path.

bench/web_frame_times.py [MESH.ifs ...]   (run from the repository, after
bash scripts/web.sh --build and the release build)

Each mesh flies the same key script in headless Chromium (the page's share link; the
flight's median time of drawFrame, measured inside wasm) and in ifsrender --stats with
IFSVIEW_RASTER=plain; prints both medians and their ratio.
"""
import os
import re
import shutil
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "web"))
import browser_frames  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

SCRIPT = "w*100,left*200,q+up*100,-*200"


def main():
    meshes = sys.argv[1:] or ["build/release/data/torus.ifs", "build/release/data/sphere.ifs"]
    web = "build/web"
    os.makedirs(os.path.join(web, "bench"), exist_ok=True)
    server = browser_frames.serve(web)
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    profile = os.path.abspath("build/web/bench-profile")
    shutil.rmtree(profile, ignore_errors=True)
    driver = browser_frames.browser(profile)
    try:
        for mesh in meshes:
            name = os.path.basename(mesh)
            shutil.copy(mesh, os.path.join(web, "bench", name))
            query = urllib.parse.urlencode({"mesh": "bench/" + name, "keys": SCRIPT, "check": "1"})
            driver.get(base + "index.html?" + query)
            browser_frames.wait_for(lambda: driver.find_element(By.ID, "frame-sha256").text, 600, name)
            text = driver.find_element(By.ID, "console").text
            found = re.search(r"median drawing time ([0-9.]+) ms, mean ([0-9.]+) ms", text)
            wasm, wasm_mean = float(found.group(1)), float(found.group(2))
            native = subprocess.run(
                ["build/release/tools/ifsrender/ifsrender", mesh, "--out", os.path.join(web, "bench", "native.png"), "--keys", SCRIPT, "--stats"],
                env=dict(os.environ, IFSVIEW_RASTER="plain"), check=True, capture_output=True, text=True).stdout
            plain = float(re.search(r"median_ms=([0-9.]+)", native).group(1))
            plain_mean = float(re.search(r"mean_ms=([0-9.]+)", native).group(1))
            print("%-16s median: wasm %7.3f ms, native plain %7.3f ms (x%.1f); mean: %7.3f, %7.3f ms (x%.1f)"
                  % (name, wasm, plain, wasm / plain, wasm_mean, plain_mean, wasm_mean / plain_mean))
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
