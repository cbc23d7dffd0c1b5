#!/usr/bin/python3
"""Writes FDF and VFF test images into a folder, with what reading each must give, worked out by
numpy: <name>.expected holds the pixels in this machine's byte order, cases.json the size, pixel
type, index-to-world matrix and origin of each file that reads, and the files that must be refused
with a phrase of the message.

    write_fdf_vff.py <folder>
"""

import json
import pathlib
import sys

import numpy as np

FOLDER = pathlib.Path(sys.argv[1])
FOLDER.mkdir(parents=True, exist_ok=True)
RNG = np.random.default_rng(7)
CASES = {"valid": [], "refused": []}

PIXEL_NAMES = {np.int8: "char", np.int16: "short", np.float32: "float", np.float64: "double"}


def pixels(shape, dtype):
    """Values over the type's range, x fastest; shape is given x first."""
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        data = RNG.integers(info.min, info.max, size=shape[::-1], endpoint=True, dtype=dtype)
    else:
        data = (RNG.standard_normal(shape[::-1]) * 1000).astype(dtype)
    return data


def expect(name, data, matrix, origin):
    (FOLDER / (name + ".expected")).write_bytes(data.astype(data.dtype.newbyteorder("=")).tobytes())
    CASES["valid"].append({
        "file": name,
        "sizes": list(data.shape[::-1]),
        "pixel": PIXEL_NAMES[data.dtype.type],
        "matrix": [[float(v) for v in row] for row in matrix],
        "origin": [float(v) for v in origin],
    })


def refuse(name, content, phrase):
    (FOLDER / name).write_bytes(content)
    CASES["refused"].append({"file": name, "phrase": phrase})


# ---------------------------------------------------------------------------------------------
# FDF: declarations, a NUL byte, the pixels at the end of the file.

def fdf_header(lines, newline="\n"):
    return ("#!/usr/local/fdf/startup" + newline + newline.join(lines) + newline).encode()


def fdf_file(lines, data, big_endian, newline="\n", pad=0):
    order = ">" if big_endian else "<"
    body = data.astype(data.dtype.newbyteorder(order)).tobytes()
    return fdf_header(lines, newline) + b"\f" * pad + b"\0" + body


def fdf_geometry(matrix, roi, origin, orientation=None):
    """Index-to-world matrix and origin: direction columns (orientation column by column, or the
    identity) scaled to roi / matrix * 10, and the origin * 10, computed in 32-bit floats."""
    matrix = np.asarray(matrix, dtype=np.float32)
    roi = np.asarray(roi, dtype=np.float32)
    if len(matrix) >= 3:
        spacing = roi[:3] / matrix[:3] * np.float32(10)
    else:
        third = np.float32(10) * roi[2] if len(roi) >= 3 else np.float32(1.0)
        spacing = np.append(roi[:2] / matrix[:2] * np.float32(10), third)
    if orientation is None:
        directions = np.eye(3)
    else:
        directions = np.asarray(orientation, dtype=np.float32).astype(np.float64).reshape(3, 3).T
    directions = directions / np.linalg.norm(directions, axis=0)
    world = directions * spacing.astype(np.float64)
    origin = (np.asarray(origin, dtype=np.float32) * np.float32(10)).astype(np.float64)
    return world, np.append(origin, [0.0] * (3 - len(origin)))


def fdf_valid():
    c, s = np.float32(np.cos(0.3)), np.float32(np.sin(0.3))
    rotation = [c, s, 0, -s, c, 0, 0, 0, 1]

    data = pixels((5, 4, 3), np.int16)
    lines = ['float  rank = 3;', 'char  *spatial_rank = "3dfov";', 'char  *storage = "integer";',
             'float  bits = 16;', 'char  *type = "absval";', 'float  matrix[] = {5, 4, 3};',
             'char  *abscissa[] = {"cm", "cm", "cm"};', 'float  span[] = {1.5, 1.2, 0.6};',
             'float  roi[] = {1.5, 1.2, 0.6};', 'float  origin[] = {-0.75, 2.5, 12.25};',
             'float  orientation[] = {%r, %r, 0.0, %r, %r, 0.0, 0.0, 0.0, 1.0};' % (float(c), float(s), float(-s), float(c)),
             'int    bigendian = 1;', 'float  TE = 0.02;', 'int    checksum = 1234567;']
    (FOLDER / "volume-short-big-endian.fdf").write_bytes(fdf_file(lines, data, True))
    expect("volume-short-big-endian.fdf", data, *fdf_geometry([5, 4, 3], [1.5, 1.2, 0.6], [-0.75, 2.5, 12.25], rotation))

    data = pixels((6, 5), np.float32)
    lines = ['float rank = 2;', 'char *storage = "float";', 'float bits = 32;', 'float matrix[] = {6, 5};',
             'float roi[] = {2.4, 2.0, 0.2};', 'float origin[] = {-1.2, -1.0};', 'int bigendian = 0;',
             'float orientation[] = {1, 0, 0, 0, 1, 0, 0, 0};', 'float unknown_key = 5;', 'not a declaration']
    (FOLDER / "slice-float-little-endian.fdf").write_bytes(fdf_file(lines, data, False, pad=3))
    expect("slice-float-little-endian.fdf", data, *fdf_geometry([6, 5], [2.4, 2.0, 0.2], [-1.2, -1.0]))

    data = pixels((4, 3, 2), np.int8)
    lines = ['float rank = 3;', 'float bits = 8;', 'float matrix[] = {4, 3, 2};', 'float roi[] = {0.4, 0.9, 1.0};',
             'float origin[] = {1, 2, 3};', 'int bigendian = 1;',
             'float orientation[] = {0, 1, 0, -1, 0, 0, 0, 0, 1};']
    (FOLDER / "volume-char-crlf.fdf").write_bytes(fdf_file(lines, data, True, newline="\r\n"))
    expect("volume-char-crlf.fdf", data, *fdf_geometry([4, 3, 2], [0.4, 0.9, 1.0], [1, 2, 3], [0, 1, 0, -1, 0, 0, 0, 0, 1]))

    # Slices in other planes than the axial one, the tilted one turned 30 degrees about x.
    c, s = np.cos(np.pi / 6), np.sin(np.pi / 6)
    for name, orientation in [("slice-coronal.fdf", [1, 0, 0, 0, 0, 1, 0, 1, 0]),
                              ("slice-sagittal.fdf", [0, 1, 0, 0, 0, 1, 1, 0, 0]),
                              ("slice-tilted.fdf", [1, 0, 0, 0, c, s, 0, -s, c])]:
        data = pixels((4, 3), np.int16)
        lines = ['float rank = 2;', 'char *storage = "integer";', 'float bits = 16;', 'float matrix[] = {4, 3};',
                 'float roi[] = {0.4, 0.3, 0.1};', 'float origin[] = {1.5, -2.25, 3};', 'int bigendian = 1;',
                 'float orientation[] = {%s};' % ", ".join(repr(float(v)) for v in orientation)]
        (FOLDER / name).write_bytes(fdf_file(lines, data, True))
        expect(name, data, *fdf_geometry([4, 3], [0.4, 0.3, 0.1], [1.5, -2.25, 3], orientation))

    data = pixels((3, 2, 2, 2), np.float64)
    lines = ['float rank = 4;', 'float bits = 64;', 'float matrix[] = {3, 2, 2, 2};', 'float roi[] = {0.3, 0.4, 0.5};',
             'float origin[] = {0, 0, 0};', 'int bigendian = 1;']
    (FOLDER / "series-double.fdf").write_bytes(fdf_file(lines, data, True))
    expect("series-double.fdf", data, *fdf_geometry([3, 2, 2], [0.3, 0.4, 0.5], [0, 0, 0]))


def fdf_refused():
    good = ['float rank = 3;', 'float bits = 16;', 'float matrix[] = {4, 3, 2};', 'float roi[] = {0.4, 0.3, 0.2};',
            'float origin[] = {0, 0, 0};', 'int bigendian = 1;']
    data = pixels((4, 3, 2), np.int16)

    def without(key):
        return [line for line in good if (" " + key + " ") not in line]

    def replaced(key, line):
        return [line if (" " + key + " ") in old else old for old in good]

    # Pixels without a zero byte: nothing in the file can end the header.
    refuse("no-nul.fdf", fdf_header(good) + b"\x11" * 48, "no NUL byte")
    for key in ["rank", "bits", "bigendian"]:
        refuse("no-%s.fdf" % key, fdf_file(without(key), data, True), 'no "%s"' % key)
    refuse("no-matrix.fdf", fdf_file(without("matrix[]"), data, True), '"matrix[]" holds 0 values')
    refuse("no-roi.fdf", fdf_file(without("roi[]"), data, True), '"roi[]" holds 0 values')
    refuse("no-origin.fdf", fdf_file(without("origin[]"), data, True), '"origin[]" holds 0 values')
    refuse("matrix-short-for-rank.fdf", fdf_file(replaced("matrix[]", "float matrix[] = {4, 3};"), data, True),
           '"matrix[]" holds 2 values, a rank of 3 needs 3')
    refuse("roi-short.fdf", fdf_file(replaced("roi[]", "float roi[] = {0.4, 0.3};"), data, True),
           '"roi[]" holds 2 values, 3 are needed')
    refuse("origin-short.fdf", fdf_file(replaced("origin[]", "float origin[] = {0};"), data, True),
           '"origin[]" holds 1 values')
    for name, value in [("nan", "nan"), ("fraction", "2.5"), ("zero", "0"), ("negative", "-4"), ("huge", "1e10"),
                        ("inf", "inf")]:
        refuse("matrix-%s.fdf" % name, fdf_file(replaced("matrix[]", "float matrix[] = {4, %s, 2};" % value), data, True),
               "in \"matrix[]\" is not a whole number")
    # Sizes whose product is far beyond 64 bits, in a tiny file.
    refuse("matrix-product-beyond-64-bits.fdf",
           fdf_file(['float rank = 4;', 'float bits = 64;', 'float matrix[] = {2147483520, 2147483520, 2147483520, 2147483520};',
                     'float roi[] = {1, 1, 1};', 'float origin[] = {0, 0};', 'int bigendian = 0;'], data, False),
           "too few for 2147483520 x 2147483520 x 2147483520 x 2147483520 pixels")
    refuse("bits-12.fdf", fdf_file(replaced("bits", "float bits = 12;"), data, True), '"bits" is 12')
    refuse("bits-nan.fdf", fdf_file(replaced("bits", "float bits = nan;"), data, True), '"bits" is nan')
    refuse("rank-5.fdf", fdf_file(replaced("rank", "float rank = 5;"), data, True), "the rank is 5")
    refuse("rank-nan.fdf", fdf_file(replaced("rank", "float rank = nan;"), data, True), "the rank is nan")
    refuse("rank-1.fdf", fdf_file(replaced("rank", "float rank = 1;"), data, True), "the rank is 1")
    refuse("pixels-cut-short.fdf", fdf_file(good, data, True)[:-1], "too few for 4 x 3 x 2 x 1 pixels of 16 bits")
    refuse("pixels-overlap-header.fdf", fdf_file(good, data, True)[:-5] + b"", "bytes after its header")
    for name, value in [("zero", "0"), ("negative", "-0.4"), ("inf", "inf")]:
        refuse("roi-%s.fdf" % name, fdf_file(replaced("roi[]", "float roi[] = {%s, 0.3, 0.2};" % value), data, True),
               "the voxel size along axis 0")
    refuse("origin-inf.fdf", fdf_file(replaced("origin[]", "float origin[] = {0, inf, 0};"), data, True),
           "the origin value inf is not finite")
    # A grid no image file holds: voxels or an origin beyond 1e6 mm, axes not at right angles.
    refuse("roi-huge.fdf", fdf_file(replaced("roi[]", "float roi[] = {1e30, 0.3, 0.2};"), data, True),
           "the voxel size along axis 0 is 2.5e+30 mm")
    refuse("origin-huge.fdf", fdf_file(replaced("origin[]", "float origin[] = {0, 1e30, 0};"), data, True),
           "the origin along axis 1 is 1e+31")
    refuse("orientation-sheared.fdf", fdf_file(good + ["float orientation[] = {1, 0, 0, 1, 1, 0, 0, 0, 1};"], data, True),
           "the axes are not at right angles")
    for name, values in [("zero-column", "0, 0, 0, 0, 1, 0, 0, 0, 1"), ("parallel", "1, 0, 0, 2, 0, 0, 0, 0, 1"),
                         ("nan", "1, 0, 0, 0, nan, 0, 0, 0, 1")]:
        refuse("orientation-%s.fdf" % name, fdf_file(good + ["float orientation[] = {%s};" % values], data, True),
               "the directions of \"orientation[]\"")


# ---------------------------------------------------------------------------------------------
# VFF: "key=value;" lines, a form-feed line, big-endian pixels at the end of the file.

def vff_file(lines, data, form_feed=True):
    header = "ncaa\n" + "".join(line + "\n" for line in lines) + ("\f\n" if form_feed else "")
    return header.encode() + data.astype(data.dtype.newbyteorder(">")).tobytes()


def vff_valid():
    data = pixels((5, 4, 3), np.int16)
    lines = ["rank=3;", "type=raster;", "format=slice;", "bits=16;", "bands=1;", "size=5 4 3;",
             "origin=10 20 30;", "spacing=0.5 0.5 2;", "reverse_order=no;"]
    (FOLDER / "volume-short.vff").write_bytes(vff_file(lines, data))
    expect("volume-short.vff", data, np.diag([-0.5, -0.5, 2.0]), [0, 0, 0])

    data = pixels((3, 4, 2), np.float32)
    lines = ["rank=3;", "bits=32;", "size=3  4   2;", "spacing=0.5 0.25 1.5;", "elementsize=2;"]
    (FOLDER / "volume-float-element-size.vff").write_bytes(vff_file(lines, data))
    e = np.float64(np.float32(2))
    expect("volume-float-element-size.vff", data,
           np.diag([-np.float32(0.5) * e, -np.float32(0.25) * e, np.float32(1.5) * e]), [0, 0, 0])

    data = pixels((6, 5), np.int8)
    lines = ["rank=2;", "bits=8;", "size=6 5;", "spacing=0.5 0.75 9;", "elementsize=1.5;"]
    (FOLDER / "slice-char.vff").write_bytes(vff_file(lines, data))
    e = np.float64(np.float32(1.5))
    expect("slice-char.vff", data, np.diag([0.5 * e, -0.75 * e, e]), [0, 0, 0])

    data = pixels((4, 3), np.float64)
    lines = ["rank=2;", "bits=64;", "size=4 3 7;", "spacing=1 2;"]
    (FOLDER / "slice-double-third-size.vff").write_bytes(vff_file(lines, data))
    expect("slice-double-third-size.vff", data, np.diag([1.0, -2.0, 1.0]), [0, 0, 0])


def vff_refused():
    good = ["rank=3;", "bits=16;", "size=4 3 2;", "spacing=1 1 1;"]
    data = pixels((4, 3, 2), np.int16)

    def replaced(key, line):
        return [line if old.startswith(key + "=") else old for old in good]

    for key in ["rank", "bits"]:
        refuse("no-%s.vff" % key, vff_file([line for line in good if not line.startswith(key)], data),
               'no "%s"' % key)
    refuse("no-size.vff", vff_file([line for line in good if not line.startswith("size")], data),
           '"size" holds 0 values')
    refuse("no-spacing.vff", vff_file([line for line in good if not line.startswith("spacing")], data),
           '"spacing" holds 0 values')
    refuse("size-short-for-rank.vff", vff_file(replaced("size", "size=4 3;"), data),
           '"size" holds 2 values, a rank of 3 needs 3')
    refuse("spacing-four-values.vff", vff_file(replaced("spacing", "spacing=1 1 1 1;"), data),
           '"spacing" holds 4 values, at most 3')
    refuse("origin-many-values.vff", vff_file(good + ["origin=1 2 3 4 5 6 7 8 9 10 11 12;"], data),
           '"origin" holds 12 values, at most 3')
    refuse("size-huge.vff", vff_file(replaced("size", "size=4 3e10 2;"), data), 'in "size" is not a whole number')
    refuse("size-product-beyond-64-bits.vff",
           vff_file(["rank=4;", "bits=64;", "size=2147483520 2147483520 2147483520 2147483520;", "spacing=1 1 1;"], data),
           "too few for 2147483520 x 2147483520 x 2147483520 x 2147483520 pixels")
    refuse("bits-12.vff", vff_file(replaced("bits", "bits=12;"), data), '"bits" is 12')
    refuse("rank-7.vff", vff_file(replaced("rank", "rank=7;"), data), "the rank is 7")
    refuse("element-size-zero.vff", vff_file(good + ["elementsize=0;"], data), "the voxel size along axis 0")
    refuse("spacing-nan.vff", vff_file(replaced("spacing", "spacing=1 nan 1;"), data), "the voxel size along axis 1")
    # 1e-25 mm times 1e-25: a voxel size a header's float holds as 0; 1e7 mm: beyond what it takes.
    refuse("spacing-vanishing.vff", vff_file(replaced("spacing", "spacing=1e-25 1 1;") + ["elementsize=1e-25;"], data),
           "the voxel size along axis 0 is 1e-50 mm")
    refuse("spacing-huge.vff", vff_file(replaced("spacing", "spacing=1 1e7 1;"), data),
           "the voxel size along axis 1 is 1e+07 mm")
    refuse("pixels-cut-short.vff", vff_file(good, data)[:-1], "after its header, too few")
    refuse("no-form-feed-too-short.vff",
           vff_file(["rank=3;", "bits=16;", "size=40 3 2;", "spacing=1 1 1;"], data, form_feed=False),
           "too few for 40 x 3 x 2 x 1")


fdf_valid()
fdf_refused()
vff_valid()
vff_refused()
(FOLDER / "cases.json").write_text(json.dumps(CASES, indent=1))
