#!/usr/bin/env python3
"""Draws the program's PNG icons from app/icons/quillmark.svg with the system's librsvg and
cairo (the libraries, through ctypes: no other package is needed). Run it after changing
the drawing, and commit the PNGs. The 16 and 32 pixel icons are hand-set and not redrawn.

    scripts/render-icons.py [SIZE...]      (default: 24 48 64 128 256)
"""
import ctypes
import ctypes.util
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SVG = ROOT / "app" / "icons" / "quillmark.svg"
CAIRO_FORMAT_ARGB32 = 0


class RsvgRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double),
                ("width", ctypes.c_double), ("height", ctypes.c_double)]


def library(name, fallback):
    found = ctypes.util.find_library(name) or fallback
    return ctypes.CDLL(found)


def main(sizes):
    rsvg = library("rsvg-2", "librsvg-2.so.2")
    cairo = library("cairo", "libcairo.so.2")
    rsvg.rsvg_handle_new_from_file.restype = ctypes.c_void_p
    rsvg.rsvg_handle_new_from_file.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    rsvg.rsvg_handle_render_document.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                                  ctypes.POINTER(RsvgRectangle), ctypes.c_void_p]
    cairo.cairo_image_surface_create.restype = ctypes.c_void_p
    cairo.cairo_create.restype = ctypes.c_void_p
    cairo.cairo_create.argtypes = [ctypes.c_void_p]
    cairo.cairo_destroy.argtypes = [ctypes.c_void_p]
    cairo.cairo_surface_write_to_png.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    cairo.cairo_surface_destroy.argtypes = [ctypes.c_void_p]
    handle = rsvg.rsvg_handle_new_from_file(str(SVG).encode(), None)
    if not handle:
        sys.exit(f"{SVG}: librsvg could not read it")
    for size in sizes:
        surface = cairo.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size)
        context = cairo.cairo_create(surface)
        viewport = RsvgRectangle(0, 0, size, size)
        if not rsvg.rsvg_handle_render_document(handle, context, ctypes.byref(viewport), None):
            sys.exit(f"{SVG}: librsvg could not draw it at {size} pixels")
        out = ROOT / "app" / "icons" / f"quillmark-{size}.png"
        if cairo.cairo_surface_write_to_png(surface, str(out).encode()) != 0:
            sys.exit(f"{out}: cannot be written")
        cairo.cairo_destroy(context)
        cairo.cairo_surface_destroy(surface)
        print(out.relative_to(ROOT))


if __name__ == "__main__":
    main([int(arg) for arg in sys.argv[1:]] or [24, 48, 64, 128, 256])
