#!/usr/bin/env python3
"""Puts the page together into one HTML file that works from disk and from any static host:
the page's CSS, the engine module, the zip writer, the page's script modules (in the order
given) and the workers' script modules, which the page hands to its workers from the page
itself.

usage: web-assemble.py TEMPLATE CSS ENGINE ZIP OUTPUT --page JS... --worker JS..."""
import os
import sys


def inline_script(text):
    # A script element ends at the first "</script", wherever it stands.
    return text.replace("</script", "<\\/script")


def joined(paths):
    return "\n".join(open(path, encoding="utf-8").read() for path in paths)


def main():
    args = sys.argv[1:]
    if len(args) < 9 or "--page" not in args or "--worker" not in args:
        sys.exit(__doc__.strip())
    page_at, worker_at = args.index("--page"), args.index("--worker")
    if not 5 == page_at < worker_at:
        sys.exit(__doc__.strip())
    template, css, engine, zip_library, output = args[:5]
    page_scripts, worker_scripts = args[page_at + 1:worker_at], args[worker_at + 1:]
    if not page_scripts or not worker_scripts:
        sys.exit(__doc__.strip())
    with open(template, encoding="utf-8") as f:
        page = f.read()
    parts = {
        "/*@QUILLMARK_CSS@*/": open(css, encoding="utf-8").read(),
        "/*@QUILLMARK_ENGINE@*/": inline_script(open(engine, encoding="utf-8").read()),
        "/*@QUILLMARK_ZIP@*/": inline_script(open(zip_library, encoding="utf-8").read()),
        "/*@QUILLMARK_WORKER@*/": inline_script(joined(worker_scripts)),
        "/*@QUILLMARK_JS@*/": inline_script(joined(page_scripts)),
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
