#!/usr/bin/env python3
"""Makes the site: web/site/index.html with the page's script, the Worker's (the module's
JavaScript, then worker.js) and the module itself (base64) put in, as OUT/index.html.

One file: it opens from file://, where a page can start no Worker from another file and fetch
no other file, and it makes no request once loaded.

    site.py SOURCE MODULE_JS MODULE_WASM OUT
"""
import base64
import pathlib
import sys

source, module_js, module_wasm, out = (pathlib.Path(a) for a in sys.argv[1:5])
page = (source / "index.html").read_text(encoding="utf-8")
worker = module_js.read_text(encoding="utf-8") + "\n" + (source / "worker.js").read_text(encoding="utf-8")
if "</script" in worker.lower():
    sys.exit("the Worker's script holds </script")
parts = {
    "/*PAGE*/": (source / "page.js").read_text(encoding="utf-8"),
    "/*WORKER*/": worker,
    "/*WASM*/": base64.b64encode(module_wasm.read_bytes()).decode("ascii"),
}
for mark, text in parts.items():
    if page.count(mark) != 1:
        sys.exit(f"index.html must hold {mark} once")
    page = page.replace(mark, text)
out.mkdir(parents=True, exist_ok=True)
(out / "index.html").write_text(page, encoding="utf-8")
