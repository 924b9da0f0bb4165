#!/usr/bin/env python3
"""Puts the page's CSS, the engine module, the zip writer and the page's script into the HTML template,
so that the page is one file that works from disk and from any static host."""
import os
import sys


def inline_script(text):
    # A script element ends at the first "</script", wherever it stands.
    return text.replace("</script", "<\\/script")


def main():
    if len(sys.argv) != 7:
        sys.exit("usage: web-assemble.py TEMPLATE CSS SCRIPT ENGINE ZIP OUTPUT")
    template, css, script, engine, zip_library, output = sys.argv[1:]
    with open(template, encoding="utf-8") as f:
        page = f.read()
    parts = {
        "/*@QUILLMARK_CSS@*/": open(css, encoding="utf-8").read(),
        "/*@QUILLMARK_ENGINE@*/": inline_script(open(engine, encoding="utf-8").read()),
        "/*@QUILLMARK_ZIP@*/": inline_script(open(zip_library, encoding="utf-8").read()),
        "/*@QUILLMARK_JS@*/": inline_script(open(script, encoding="utf-8").read()),
    }
    for marker, text in parts.items():
        if page.count(marker) != 1:
            sys.exit(f"web-assemble.py: {template} must hold {marker} exactly once")
        # Split rather than replace, so nothing in the inlined text is taken for a marker.
        before, after = page.split(marker)
        page = before + text + after
    with open(output + ".tmp", "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
