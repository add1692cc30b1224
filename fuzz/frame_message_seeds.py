#!/usr/bin/env python3
"""Writes the seeds of the frame-message fuzzer (frame_message.cpp) from real
frames, in the harness's input layout, so that every seed reaches a decode
or a conversion instead of a header refusal.

    fuzz/frame_message_seeds.py OUT_DIR FRAME.jpg...

Each JPEG frame gives a seed to 24-bit RGB through ICM_DECOMPRESSEX and one
to YUY2 output through ICM_DECOMPRESS (the first frame also as 'XJPG'); a
small packed frame gives one seed to each YUY2 route. The layout below must
follow the order in which LLVMFuzzerTestOneInput takes its fields.
"""
import pathlib
import struct
import sys

# Control bits, as frame_message.cpp reads them.
SIZE_40 = 1           # source biSize 40, not read
DEPTH_16 = 2          # source biBitCount 16, not read
SAME_SIZE = 4         # destination size from the source, not read
YUY2_DESTINATION = 16
SIZE_IMAGE_0 = 32     # destination biSizeImage 0 (begin fills it), not read
YUY2_MODE = 128       # ICM_SET 'YUY2' before the frame
PLAIN_MESSAGE = 512   # ICM_DECOMPRESS rather than ICM_DECOMPRESSEX

TAGS = [b'JPG ', b'XJPG', b'YUY2']  # indices into the harness's tag table
DEPTHS = {16: 0, 24: 1, 32: 2}      # indices into its depth table


def seed(frame, width, height, tag, depth, yuy2_output, plain):
    control = SIZE_40 | DEPTH_16 | SAME_SIZE | SIZE_IMAGE_0
    if yuy2_output:
        control |= YUY2_DESTINATION | YUY2_MODE
    if plain:
        control |= PLAIN_MESSAGE
    fields = struct.pack('<IHHBBBB', control,
                         width + 700,         # smallSigned(v, 700)
                         height + 520,        # smallSigned(v, 520)
                         TAGS.index(tag),
                         DEPTHS[depth],
                         40, 40)              # destination x and y 0: smallSigned(v, 40)
    return fields + frame


def jpeg_size(frame):
    """Width and height from the frame's SOF0 segment."""
    i = 2
    while i + 4 <= len(frame):
        if frame[i] != 0xFF:
            raise ValueError('not a marker at %d' % i)
        marker = frame[i + 1]
        length = struct.unpack('>H', frame[i + 2:i + 4])[0]
        if marker == 0xC0:
            height, width = struct.unpack('>HH', frame[i + 5:i + 9])
            return width, height
        i += 2 + length
    raise ValueError('no SOF0 segment')


def yuy2_frame(width, height):
    """Colour bars as packed 4:2:2, one bar every pixel pair."""
    bars = [(235, 128, 128), (210, 16, 146), (170, 166, 16), (145, 54, 34),
            (106, 202, 222), (81, 90, 240), (41, 240, 110), (16, 128, 128)]
    rows = []
    for _ in range(height):
        row = bytearray()
        for pair in range(width // 2):
            y, cb, cr = bars[pair % len(bars)]
            row += bytes([y, cb, y, cr])
        rows.append(bytes(row))
    return b''.join(rows)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out = pathlib.Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob('*.bin'):
        old.unlink()
    for n, path in enumerate(argv[2:]):
        frame = pathlib.Path(path).read_bytes()
        width, height = jpeg_size(frame)
        name = pathlib.Path(path).stem
        (out / f'{name}_rgb24.bin').write_bytes(seed(frame, width, height, b'JPG ', 24, False, False))
        (out / f'{name}_yuy2.bin').write_bytes(seed(frame, width, height, b'JPG ', 16, True, True))
        if n == 0:
            (out / f'{name}_xjpg_rgb16.bin').write_bytes(seed(frame, width, height, b'XJPG', 16, False, True))
    packed = yuy2_frame(16, 4)
    for depth in (16, 24, 32):
        (out / f'bars_16x4_rgb{depth}.bin').write_bytes(seed(packed, 16, 4, b'YUY2', depth, False, depth == 16))
    (out / 'bars_16x4_yuy2.bin').write_bytes(seed(packed, 16, 4, b'YUY2', 16, True, False))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
