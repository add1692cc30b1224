#!/usr/bin/env python3
"""The pictures a front end wrote, one line "picture MD5" each, in order.

    pictures.py raw FORMAT WIDTH HEIGHT STRIDE FILE
    pictures.py avi FORMAT WIDTH HEIGHT FILE

FORMAT is rgb24 (B G R bytes) or yuy2 (Y0 Cb Y1 Cr); rows run top to bottom.
raw: the pictures laid end to end, rows STRIDE bytes apart. avi: the video
chunks of an uncompressed AVI file (kvdec --avi), rows padded to 4 bytes, an
empty chunk holding no picture. Of every row only the picture's own bytes
count: 3 a pixel in RGB, 2 a pixel in YUY2 (an odd width's last pair ends on
its Cb: the codec leaves the rest of it alone).
"""
import hashlib
import struct
import sys


def row_bytes(fmt, width):
    return 3 * width if fmt == "rgb24" else 2 * width


def digest(picture, fmt, width, height, stride):
    own = row_bytes(fmt, width)
    h = hashlib.md5()
    for y in range(height):
        h.update(picture[y * stride:y * stride + own])
    return h.hexdigest()


def avi_chunks(data):
    """The payloads of the video chunks ('00dc', '00db') of the movi list."""
    at = data.find(b"movi")
    if at < 0:
        return
    at += 4
    while at + 8 <= len(data):
        tag = data[at:at + 4]
        size = struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"LIST":
            at += 12
            continue
        if tag == b"idx1":
            return
        if tag[:2] == b"00" and tag[2:] in (b"dc", b"db"):
            yield data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)


def main(argv):
    if len(argv) == 7 and argv[1] == "raw":
        fmt, width, height, stride = argv[2], int(argv[3]), int(argv[4]), int(argv[5])
        with open(argv[6], "rb") as f:
            data = f.read()
        size = stride * height
        if size == 0 or len(data) % size:
            print(f"pictures: {argv[6]}: {len(data)} bytes, not whole {size}-byte pictures", file=sys.stderr)
            return 1
        pictures = [data[i:i + size] for i in range(0, len(data), size)]
    elif len(argv) == 6 and argv[1] == "avi":
        fmt, width, height = argv[2], int(argv[3]), int(argv[4])
        stride = (row_bytes(fmt, width) + 3) // 4 * 4
        with open(argv[5], "rb") as f:
            pictures = [c for c in avi_chunks(f.read()) if c]
    else:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    for picture in pictures:
        print("picture", digest(picture, fmt, width, height, stride))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
