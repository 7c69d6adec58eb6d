#!/usr/bin/env python3
"""Writes a Windows icon file (.ico) from one piece of artwork.

The artwork is scaled with ImageMagick onto square transparent canvases, one per size. Every image is
stored as PNG, which every icon reader since Windows Vista accepts at any size and which keeps the file
(and the exe) small: the 16, 24 and 32 px images take 3.5 KB against 7.8 KB as 32-bit DIBs, a 64 px
DIB alone 17 KB. The PNGs carry no metadata chunks, so the same artwork gives the same file.
Given --png-optimizer (zopflipng), each PNG is compressed again by it, losslessly (the same pixels,
smaller deflate streams), and the smaller of the two is kept; zopflipng is deterministic, so the file
stays the same from build to build.

    make_icon.py --convert /usr/bin/convert [--png-optimizer /usr/bin/zopflipng] --sizes 16,24,32,48,64,256 logo.png out.ico
"""
import argparse
import os
import struct
import subprocess
import tempfile


def render_png(convert, source, size):
    cmd = [convert, source, "-background", "none", "-resize", f"{size}x{size}", "-gravity", "center",
           "-extent", f"{size}x{size}", "-depth", "8", "-strip", "-define", "png:color-type=6", "-define", "png:compression-level=9",
           "-define", "png:exclude-chunks=date,time", "png:-"]
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout


def optimised_png(optimizer, png):
    """The PNG recompressed by zopflipng (lossless; only IHDR, PLTE, tRNS, IDAT and IEND kept), or the
    original when that is no smaller."""
    with tempfile.TemporaryDirectory() as work:
        src, out = os.path.join(work, "in.png"), os.path.join(work, "out.png")
        with open(src, "wb") as f:
            f.write(png)
        subprocess.run([optimizer, "-y", "-m", src, out], check=True, stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            smaller = f.read()
    return smaller if len(smaller) < len(png) else png


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--convert", default="/usr/bin/convert")
    parser.add_argument("--png-optimizer", help="zopflipng, to recompress the PNG images losslessly")
    parser.add_argument("--sizes", default="16,24,32,48,64,256")
    parser.add_argument("source")
    parser.add_argument("output")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]

    images = []
    for size in sizes:
        png = render_png(args.convert, args.source, size)
        if args.png_optimizer:
            png = optimised_png(args.png_optimizer, png)
        images.append((size, png))

    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(args.output, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
