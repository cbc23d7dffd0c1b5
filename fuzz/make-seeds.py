#!/usr/bin/python3
"""Writes the seed inputs of the fuzz corpus (corpus/<target>/seed-*): tiny valid files of each
format and malformed variants of them. Run from anywhere; it rewrites the seed-* files only, so
regression inputs added beside them stay. Needs numpy and nibabel (python3-nibabel)."""

import gzip
import math
import pathlib
import struct

import nibabel as nib
import numpy as np

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ("seed-" + name)).write_bytes(data)


# ---------------------------------------------------------------------------------------------
# TrackVis .trk: a 1000-byte header, then per streamline an int32 point count, the points
# (x, y, z and n_scalars floats each) and n_properties floats.

def trk_header(endian="<", n_count=0, n_scalars=0, n_properties=0, hdr_size=1000, version=2,
               vox_to_ras=None, dim=(10, 10, 10), voxel_size=(2.0, 2.0, 2.0), voxel_order=b"LAS"):
    if vox_to_ras is None:
        vox_to_ras = [[-2, 0, 0, 9], [0, 2, 0, -9], [0, 0, 2, -9], [0, 0, 0, 1]]
    h = bytearray(1000)
    h[0:6] = b"TRACK\0"
    struct.pack_into(endian + "3h", h, 6, *dim)
    struct.pack_into(endian + "3f", h, 12, *voxel_size)
    struct.pack_into(endian + "h", h, 36, n_scalars)
    for i in range(min(n_scalars, 10)):
        name = b"fa\0" if i == 0 else b"s%d\0" % i
        h[38 + 20 * i:38 + 20 * i + len(name)] = name
    struct.pack_into(endian + "h", h, 238, n_properties)
    for i in range(min(n_properties, 10)):
        name = b"length\0" if i == 0 else b"p%d\0" % i
        h[240 + 20 * i:240 + 20 * i + len(name)] = name
    struct.pack_into(endian + "16f", h, 440, *[v for row in vox_to_ras for v in row])
    h[948:948 + len(voxel_order)] = voxel_order
    struct.pack_into(endian + "iii", h, 988, n_count, version, hdr_size)
    return bytes(h)


def trk_body(streamlines, endian="<", n_scalars=0, n_properties=0):
    out = bytearray()
    for points in streamlines:
        out += struct.pack(endian + "i", len(points))
        for p in points:
            out += struct.pack(endian + "3f", *p)
            out += struct.pack(endian + "%df" % n_scalars, *[0.5] * n_scalars)
        out += struct.pack(endian + "%df" % n_properties, *[float(len(points))] * n_properties)
    return bytes(out)


LINES = [
    [(1.0, 1.0, 1.0), (2.0, 2.5, 3.0), (3.0, 4.0, 5.0)],
    [(5.0, 5.0, 5.0)],
    [(0.0, 0.0, 0.0), (4.0, 0.5, 0.25), (8.0, 1.0, 0.5), (12.0, 1.5, 0.75), (16.0, 2.0, 1.0)],
]


def trk_seeds():
    write("trk", "valid.trk", trk_header(n_count=3) + trk_body(LINES))
    write("trk", "valid-big-endian.trk", trk_header(">", n_count=3) + trk_body(LINES, ">"))
    write("trk", "valid-scalars-properties.trk",
          trk_header(n_count=3, n_scalars=1, n_properties=1) + trk_body(LINES, n_scalars=1, n_properties=1))
    write("trk", "valid-count-zero-means-unknown.trk", trk_header(n_count=0) + trk_body(LINES))
    write("trk", "valid-version-1-no-affine.trk",
          trk_header(n_count=3, version=1, vox_to_ras=[[0] * 4] * 4) + trk_body(LINES))
    write("trk", "valid-empty.trk", trk_header(n_count=0))

    good = trk_header(n_count=3) + trk_body(LINES)
    write("trk", "bad-truncated-header.trk", good[:600])
    write("trk", "bad-truncated-points.trk", good[:-7])
    write("trk", "bad-hdr-size.trk", trk_header(n_count=3, hdr_size=1001) + trk_body(LINES))
    write("trk", "bad-id.trk", b"TRACX" + good[5:])
    write("trk", "bad-count-beyond-data.trk", trk_header(n_count=1000) + trk_body(LINES))
    write("trk", "bad-negative-count.trk", trk_header(n_count=-3) + trk_body(LINES))
    write("trk", "bad-too-many-scalars.trk", trk_header(n_count=3, n_scalars=11) + trk_body(LINES))
    write("trk", "bad-negative-points.trk", trk_header(n_count=1) + struct.pack("<i", -4) + b"\0" * 48)
    write("trk", "bad-huge-points.trk", trk_header(n_count=1) + struct.pack("<i", 0x7FFFFFFF) + b"\0" * 48)
    nan = float("nan")
    write("trk", "bad-nan-points.trk",
          trk_header(n_count=1) + trk_body([[(nan, 1.0, 1.0), (1.0, math.inf, -math.inf)]]))
    write("trk", "bad-nan-affine.trk",
          trk_header(n_count=3, vox_to_ras=[[nan] * 4] * 4) + trk_body(LINES))
    write("trk", "bad-singular-affine.trk",
          trk_header(n_count=3, vox_to_ras=[[1, 0, 0, 0], [1, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 1]]) + trk_body(LINES))
    write("trk", "bad-voxel-size.trk",
          trk_header(n_count=3, voxel_size=(0.0, -1.0, nan), vox_to_ras=[[0] * 4] * 4, version=1) + trk_body(LINES))
    write("trk", "bad-trailing-bytes.trk", good + b"\1\2\3")


# ---------------------------------------------------------------------------------------------
# MRtrix .tck: a text header up to "END", then float triplets from the "file: . <offset>" byte,
# NaN triplets between streamlines and an Inf triplet at the end.

def tck(lines, datatype="Float32LE", count=None, offset=None, end=True, terminator=True, extra=""):
    fmt = {"Float32LE": "<3f", "Float32BE": ">3f", "Float64LE": "<3d", "Float64BE": ">3d"}.get(datatype, "<3f")
    body = bytearray()
    for points in lines:
        for p in points:
            body += struct.pack(fmt, *p)
        body += struct.pack(fmt, *[float("nan")] * 3)
    if terminator:
        body += struct.pack(fmt, *[math.inf] * 3)

    def header(data_offset):
        text = "mrtrix tracks\ndatatype: %s\nfile: . %d\n" % (datatype, data_offset)
        text += "count: %d\n" % (len(lines) if count is None else count)
        text += extra
        return text + ("END\n" if end else "")

    if offset is not None:  # a wrong offset, the body right after the header
        return header(offset).encode() + bytes(body)
    data_offset = len(header(0)) + 8  # room for the offset's digits
    text = header(data_offset).encode()
    return text + b" " * (data_offset - len(text)) + bytes(body)


def tck_seeds():
    write("tck", "valid.tck", tck(LINES))
    write("tck", "valid-big-endian.tck", tck(LINES, "Float32BE"))
    write("tck", "valid-double.tck", tck(LINES, "Float64LE"))
    write("tck", "valid-double-big-endian.tck", tck(LINES, "Float64BE"))
    write("tck", "valid-empty.tck", tck([]))
    write("tck", "bad-no-terminator.tck", tck(LINES, terminator=False))
    write("tck", "valid-extra-keys.tck", tck(LINES, extra="step_size: 0.5\ntimestamp: 1.5\n"))

    good = tck(LINES)
    write("tck", "bad-magic.tck", b"mrtrix trackz" + good[13:])
    write("tck", "bad-no-end.tck", tck(LINES, end=False))
    write("tck", "bad-datatype.tck", tck(LINES, "Int16LE"))
    write("tck", "bad-offset-beyond-file.tck", tck(LINES, offset=1 << 40))
    write("tck", "bad-offset-inside-header.tck", tck(LINES, offset=5))
    write("tck", "bad-count-beyond-data.tck", tck(LINES, count=99))
    write("tck", "bad-count-text.tck", good.replace(b"count: 3", b"count: -3"))
    write("tck", "bad-file-line.tck", good.replace(b"file: . ", b"file: other.dat "))
    write("tck", "bad-truncated-triplet.tck", good[:-5])
    write("tck", "bad-header-only.tck", good[:20])


# ---------------------------------------------------------------------------------------------
# VTK legacy poly data (.fib): POINTS and LINES, in ASCII or big-endian BINARY.

def fib(points, lines, binary=False, point_count=None, line_size=None, extra=""):
    n = len(points) if point_count is None else point_count
    size = sum(len(l) + 1 for l in lines) if line_size is None else line_size
    head = "# vtk DataFile Version 3.0\nfibers\n%s\nDATASET POLYDATA\n" % ("BINARY" if binary else "ASCII")
    out = bytearray()
    out += (head + "POINTS %d float\n" % n).encode()
    if binary:
        for p in points:
            out += struct.pack(">3f", *p)
        out += b"\n"
    else:
        out += "".join("%g %g %g\n" % tuple(p) for p in points).encode()
    out += ("LINES %d %d\n" % (len(lines), size)).encode()
    if binary:
        for l in lines:
            out += struct.pack(">%di" % (len(l) + 1), len(l), *l)
        out += b"\n"
    else:
        out += "".join(" ".join(str(v) for v in [len(l)] + list(l)) + "\n" for l in lines).encode()
    return bytes(out) + extra.encode()


FIB_POINTS = [p for line in LINES for p in line]
FIB_LINES = [[0, 1, 2], [3], [4, 5, 6, 7, 8]]


def fib_seeds():
    write("fib", "valid-ascii.fib", fib(FIB_POINTS, FIB_LINES))
    write("fib", "valid-binary.fib", fib(FIB_POINTS, FIB_LINES, binary=True))
    write("fib", "valid-cell-colors.fib", fib(FIB_POINTS, FIB_LINES, extra=(
        "POINT_DATA 9\nCOLOR_SCALARS FIBER_COLORS 4\n" + "1 0 0 1\n" * 9)))
    write("fib", "valid-empty.fib", fib([], []))

    write("fib", "bad-point-id-beyond-points.fib", fib(FIB_POINTS, [[0, 1, 99]]))
    write("fib", "bad-negative-point-id.fib", fib(FIB_POINTS, [[0, -1, 2]]))
    write("fib", "bad-point-count-beyond-data.fib", fib(FIB_POINTS, FIB_LINES, point_count=1000))
    write("fib", "bad-binary-point-count-beyond-data.fib", fib(FIB_POINTS, FIB_LINES, binary=True, point_count=100000))
    write("fib", "bad-line-size.fib", fib(FIB_POINTS, FIB_LINES, line_size=3))
    write("fib", "bad-line-length-beyond-size.fib", fib(FIB_POINTS, [[0, 1, 2]]).replace(b"\n3 0 1 2", b"\n9 0 1 2"))
    write("fib", "bad-nan-points.fib", fib([(float("nan"), 0, 0), (math.inf, 1, 1)], [[0, 1]]))
    write("fib", "bad-not-poly-data.fib", b"# vtk DataFile Version 3.0\nx\nASCII\nDATASET STRUCTURED_POINTS\n"
          b"DIMENSIONS 2 2 2\nSPACING 1 1 1\nORIGIN 0 0 0\n")
    write("fib", "bad-truncated.fib", fib(FIB_POINTS, FIB_LINES, binary=True)[:150])
    write("fib", "bad-header-only.fib", b"# vtk DataFile Version 3.0\n")


# ---------------------------------------------------------------------------------------------
# NIfTI-1: header fields patched by byte offset for the malformed variants.

DIM, DATATYPE, BITPIX, PIXDIM, VOX_OFFSET, QFORM_CODE, QUATERN_B, SROW_X = 40, 70, 72, 76, 108, 252, 256, 280


def nifti(array, affine=None, gz=False, patch=None):
    if affine is None:
        affine = np.diag([2.0, 2.0, 2.0, 1.0])
        affine[:3, 3] = [-4, -3, -2]
    image = nib.Nifti1Image(array, affine)
    image.header.set_qform(affine, code=1)
    image.header.set_sform(affine, code=1)
    data = bytearray(image.to_bytes())
    if patch:
        patch(data)
    data = bytes(data)
    return gzip.compress(data, mtime=0) if gz else data


def dims(*values):
    def patch(data):
        struct.pack_into("<8h", data, DIM, *(list(values) + [1] * (8 - len(values))))
    return patch


def nifti_malformed(target, base):
    def patched(offset, fmt, *values):
        def patch(data):
            struct.pack_into(fmt, data, offset, *values)
        return patch

    nan = float("nan")
    shape = base.shape
    cases = {
        "bad-negative-dim.nii": dims(len(shape), -shape[0], *shape[1:]),
        "bad-zero-dim.nii": dims(len(shape), 0, *shape[1:]),
        "bad-rank-zero.nii": dims(0, *shape),
        "bad-rank-eight.nii": dims(8, *shape, *[2] * (7 - len(shape))),
        "bad-huge-dims.nii": dims(len(shape), 32767, 32767, 32767, *shape[3:]),
        "bad-datatype.nii": patched(DATATYPE, "<h", 1234),
        "bad-bitpix.nii": patched(BITPIX, "<h", 7),
        "bad-vox-offset-beyond-file.nii": patched(VOX_OFFSET, "<f", 1e9),
        "bad-vox-offset-negative.nii": patched(VOX_OFFSET, "<f", -352.0),
        "bad-nan-vox-offset.nii": patched(VOX_OFFSET, "<f", nan),
        "bad-nan-pixdim.nii": patched(PIXDIM, "<4f", 1.0, nan, math.inf, 0.0),
        "bad-nan-quaternion.nii": patched(QUATERN_B, "<6f", nan, nan, 2.0, nan, math.inf, 1e38),
        "bad-nan-srow.nii": patched(SROW_X, "<4f", nan, 0.0, 0.0, math.inf),
        "bad-sizeof-hdr.nii": patched(0, "<i", 540),
    }
    for name, patch in cases.items():
        write(target, name, nifti(base, patch=patch))
    write(target, "bad-truncated-data.nii", nifti(base)[:-3])
    write(target, "bad-header-only.nii", nifti(base)[:200])


def nifti_seeds():
    rng = np.random.default_rng(7)
    write("nifti", "valid-uint8.nii", nifti(np.arange(24, dtype=np.uint8).reshape(4, 3, 2)))
    write("nifti", "valid-float.nii", nifti(rng.random((3, 3, 2), dtype=np.float32)))
    write("nifti", "valid-int16.nii.gz", nifti(np.arange(-12, 12, dtype=np.int16).reshape(2, 3, 4), gz=True))
    write("nifti", "valid-2d.nii", nifti(np.arange(6, dtype=np.int32).reshape(3, 2, 1)[:, :, 0]))
    write("nifti", "valid-4d-two-volumes.nii", nifti(rng.random((2, 2, 2, 2), dtype=np.float32)))
    oblique = np.array([[0, -2, 0, 5], [1.5, 0, 0.5, -3], [0, 0, 2, 1], [0, 0, 0, 1]], dtype=float)
    write("nifti", "valid-oblique.nii", nifti(np.ones((2, 2, 2), dtype=np.uint16), affine=oblique))
    write("nifti", "bad-truncated.nii.gz", nifti(np.ones((4, 4, 4), dtype=np.float32), gz=True)[:-10])
    nifti_malformed("nifti", np.arange(24, dtype=np.uint8).reshape(4, 3, 2))


def peak_seeds():
    rng = np.random.default_rng(11)
    peaks = rng.standard_normal((2, 2, 2, 3)).astype(np.float32)
    write("peaks", "valid-one-peak.nii", nifti(peaks))
    write("peaks", "valid-two-peaks.nii.gz", nifti(rng.standard_normal((3, 2, 1, 6)).astype(np.float32), gz=True))
    write("peaks", "valid-five-peaks-double.nii", nifti(rng.standard_normal((1, 1, 1, 15))))
    write("peaks", "valid-zero-peaks.nii", nifti(np.zeros((2, 1, 1, 9), dtype=np.float32)))
    write("peaks", "not-peaks-five-volumes.nii", nifti(rng.standard_normal((1, 2, 1, 5)).astype(np.float32)))
    write("peaks", "not-peaks-int16.nii", nifti(np.ones((2, 2, 1, 3), dtype=np.int16)))
    nan_peaks = peaks.copy()
    nan_peaks[0, 0, 0, :] = [np.nan, np.inf, -np.inf]
    write("peaks", "bad-nan-peaks.nii", nifti(nan_peaks))
    nifti_malformed("peaks", peaks)


# ---------------------------------------------------------------------------------------------
# FDF: declaration lines, a NUL byte, raw pixels filling the end of the file.

def fdf(lines, data, big_endian=True, newline="\n"):
    order = ">" if big_endian else "<"
    header = ("#!/usr/local/fdf/startup" + newline + newline.join(lines) + newline).encode()
    return header + b"\0" + data.astype(data.dtype.newbyteorder(order)).tobytes()


def fdf_seeds():
    rng = np.random.default_rng(5)
    volume = rng.integers(-300, 300, size=(2, 3, 4), dtype=np.int16)
    lines = ['float  rank = 3;', 'char  *storage = "integer";', 'float  bits = 16;', 'float  matrix[] = {4, 3, 2};',
             'char  *abscissa[] = {"cm", "cm", "cm"};', 'float  span[] = {0.4, 0.3, 0.2};',
             'float  roi[] = {0.4, 0.3, 0.2};', 'float  origin[] = {-0.2, 0.15, 1.0};',
             'float  orientation[] = {0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0};', 'int    bigendian = 1;',
             'float  TE = 0.02;', 'int    checksum = 1234;']
    write("fdf", "valid-volume-short.fdf", fdf(lines, volume))
    write("fdf", "valid-volume-crlf.fdf", fdf(lines, volume, newline="\r\n"))
    write("fdf", "valid-slice-float.fdf",
          fdf(['float rank = 2;', 'float bits = 32;', 'float matrix[] = {3, 2};', 'float roi[] = {0.3, 0.2, 0.1};',
               'float origin[] = {1, 2};', 'int bigendian = 0;'], rng.standard_normal((2, 3)).astype(np.float32), False))
    write("fdf", "valid-slice-char.fdf",
          fdf(['float rank = 2;', 'float bits = 8;', 'float matrix[] = {4, 2};', 'float roi[] = {0.4, 0.2};',
               'float origin[] = {0, 0};', 'int bigendian = 0;'], np.arange(8, dtype=np.int8), False))
    write("fdf", "valid-series-double.fdf",
          fdf(['float rank = 4;', 'float bits = 64;', 'float matrix[] = {2, 2, 1, 2};', 'float roi[] = {0.2, 0.2, 0.1};',
               'float origin[] = {0, 0, 0};', 'int bigendian = 1;'], rng.standard_normal(8)))

    def replaced(key, line):
        return [line if (" " + key + " ") in old else old for old in lines]

    good = fdf(lines, volume)
    write("fdf", "bad-no-nul.fdf", good.replace(b"\0", b"\x11"))
    write("fdf", "bad-pixels-cut-short.fdf", good[:-3])
    write("fdf", "bad-matrix-huge.fdf",
          fdf(replaced("matrix[]", "float  matrix[] = {2147483520, 2147483520, 2147483520};"), volume))
    write("fdf", "bad-matrix-nan.fdf", fdf(replaced("matrix[]", "float  matrix[] = {4, nan, 2};"), volume))
    write("fdf", "bad-matrix-short.fdf", fdf(replaced("matrix[]", "float  matrix[] = {4};"), volume))
    write("fdf", "bad-bits-12.fdf", fdf(replaced("bits", "float  bits = 12;"), volume))
    write("fdf", "bad-rank-inf.fdf", fdf(replaced("rank", "float  rank = inf;"), volume))
    write("fdf", "bad-roi-zero.fdf", fdf(replaced("roi[]", "float  roi[] = {0, 0.3, 0.2};"), volume))
    write("fdf", "bad-orientation-singular.fdf",
          fdf(replaced("orientation[]", "float  orientation[] = {1, 0, 0, 1, 0, 0, 0, 0, 1};"), volume))
    write("fdf", "bad-lexical.fdf", fdf(replaced("origin[]", "float  origin[] = {0, abc, 1};"), volume))


# ---------------------------------------------------------------------------------------------
# VFF: "key=value;" lines, a form-feed line, big-endian raw pixels filling the end of the file.

def vff(lines, data, form_feed=True):
    header = "ncaa\n" + "".join(line + "\n" for line in lines) + ("\f\n" if form_feed else "")
    return header.encode() + data.astype(data.dtype.newbyteorder(">")).tobytes()


def vff_seeds():
    rng = np.random.default_rng(6)
    volume = rng.integers(-300, 300, size=(2, 3, 4), dtype=np.int16)
    lines = ["rank=3;", "type=raster;", "format=slice;", "bits=16;", "bands=1;", "size=4 3 2;", "origin=0 0 0;",
             "spacing=0.5 0.5 2;", "elementsize=1.5;", "reverse_order=no;"]
    write("vff", "valid-volume-short.vff", vff(lines, volume))
    write("vff", "valid-no-form-feed.vff", vff(lines, volume, form_feed=False))
    write("vff", "valid-slice-char.vff",
          vff(["rank=2;", "bits=8;", "size=4 2;", "spacing=1 1;"], np.arange(8, dtype=np.int8)))
    write("vff", "valid-volume-float.vff",
          vff(["rank=3;", "bits=32;", "size=2  2  2;", "spacing=1 2 3;"], rng.standard_normal(8).astype(np.float32)))
    write("vff", "valid-series-double.vff",
          vff(["rank=4;", "bits=64;", "size=2 1 1 2;", "spacing=1 1 1;"], rng.standard_normal(4)))

    def replaced(key, line):
        return [line if old.startswith(key + "=") else old for old in lines]

    good = vff(lines, volume)
    write("vff", "bad-pixels-cut-short.vff", good[:-1])
    write("vff", "bad-spacing-many-values.vff", vff(replaced("spacing", "spacing=1 1 1 1 1 1 1 1;"), volume))
    write("vff", "bad-origin-many-values.vff", vff(replaced("origin", "origin=1 2 3 4 5 6 7 8 9;"), volume))
    write("vff", "bad-rank-signed.vff", vff(replaced("rank", "rank=-3;"), volume))
    write("vff", "bad-rank-2-short-size.vff",
          vff([line for line in replaced("rank", "rank=2;") if not line.startswith("size=")] + ["size=4;"], volume))
    write("vff", "bad-size-huge.vff",
          vff(replaced("size", "size=2147483520 2147483520 2147483520;"), volume))
    write("vff", "bad-element-size-nan.vff", vff(replaced("elementsize", "elementsize=nan;"), volume))
    write("vff", "bad-bits-12.vff", vff(replaced("bits", "bits=12;"), volume))
    write("vff", "bad-crlf.vff", vff(lines, volume).replace(b";\n", b";\r\n"))


# ---------------------------------------------------------------------------------------------
# Node-group .dng files: the reader ignores what they hold.

def dng_seeds():
    write("dng", "placeholder.dng", b"At least some character because some reader will fail otherwise")
    write("dng", "empty.dng", b"")
    write("dng", "binary.dng", bytes(range(256)))


# ---------------------------------------------------------------------------------------------
# Surfaces: VTK XML poly data (.vtp). Data arrays in ASCII, in base64 ("binary": a UInt64 byte
# count, then the bytes) or zlib-compressed in base64 (a UInt64 block header: one block, its size,
# the last block's size, the compressed size; then the compressed bytes).

def vtp_array(values, kind, form, name=None, components=1):
    import base64
    import zlib
    code = {"Float32": "f", "Int64": "q"}[kind]
    attributes = 'type="%s"' % kind
    if name:
        attributes += ' Name="%s"' % name
    if components != 1:
        attributes += ' NumberOfComponents="%d"' % components
    raw = struct.pack("<%d%s" % (len(values), code), *values)
    if form == "ascii":
        body = " ".join(str(v) for v in values)
    elif form == "binary":
        body = base64.b64encode(struct.pack("<Q", len(raw)) + raw).decode()
    else:
        packed = zlib.compress(raw)
        body = (base64.b64encode(struct.pack("<4Q", 1, len(raw), len(raw), len(packed))).decode() +
                base64.b64encode(packed).decode())
    return '<DataArray %s format="%s">%s</DataArray>' % (attributes, "ascii" if form == "ascii" else "binary", body)


def vtp_file(form="ascii", points=(0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5), connectivity=(0, 1, 2, 1, 3, 2),
             offsets=(3, 6), lines=None, values=(1.0, 2.0, 3.0, 4.0)):
    compressor = ' compressor="vtkZLibDataCompressor"' if form == "zlib" else ""
    text = ('<?xml version="1.0"?>\n<VTKFile type="PolyData" version="1.0" byte_order="LittleEndian" '
            'header_type="UInt64"%s>\n<PolyData>\n' % compressor)
    text += ('<Piece NumberOfPoints="%d" NumberOfVerts="0" NumberOfLines="%d" NumberOfStrips="0" '
             'NumberOfPolys="%d">\n' % (len(points) // 3, len(lines[1]) if lines else 0, len(offsets)))
    text += "<PointData>%s</PointData>\n" % vtp_array(values, "Float32", form, "value")
    text += "<Points>%s</Points>\n" % vtp_array(points, "Float32", form, components=3)
    if lines:
        text += "<Lines>%s%s</Lines>\n" % (vtp_array(lines[0], "Int64", form, "connectivity"),
                                           vtp_array(lines[1], "Int64", form, "offsets"))
    text += "<Polys>%s%s</Polys>\n" % (vtp_array(connectivity, "Int64", form, "connectivity"),
                                       vtp_array(offsets, "Int64", form, "offsets"))
    return (text + "</Piece>\n</PolyData>\n</VTKFile>\n").encode()


def vtp_seeds():
    write("vtp", "valid-ascii.vtp", vtp_file("ascii"))
    write("vtp", "valid-binary.vtp", vtp_file("binary"))
    write("vtp", "valid-zlib.vtp", vtp_file("zlib"))
    write("vtp", "valid-polygons-and-a-line.vtp", vtp_file("binary", lines=((0, 3), (2,))))
    write("vtp", "bad-point-id-beyond-points.vtp", vtp_file("binary", connectivity=(0, 1, 2, 1, 9, 2)))
    write("vtp", "bad-negative-point-id.vtp", vtp_file("ascii", connectivity=(0, -1, 2, 1, 3, 2)))
    write("vtp", "bad-offsets-falling.vtp", vtp_file("ascii", offsets=(6, 3)))
    write("vtp", "bad-offsets-past-ids.vtp", vtp_file("binary", offsets=(3, 60)))
    write("vtp", "bad-nan-point.vtp", vtp_file("binary", points=(0, 0, 0, 1, math.nan, 0, 0, 1, 0, 1, 1, 0.5)))
    write("vtp", "bad-value-missing.vtp", vtp_file("binary", values=(1.0, 2.0, 3.0)))
    write("vtp", "bad-cut-short.vtp", vtp_file("zlib")[:400])
    write("vtp", "bad-not-xml.vtp", b"# vtk DataFile Version 4.2\nsurface\nASCII\nDATASET POLYDATA\n")


# ---------------------------------------------------------------------------------------------
# Scenes (.zscene): a zip archive of index.xml, one XML file per node and the data files.

def zscene(files):
    import io
    import zipfile
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return buffer.getvalue()


def scene_index(nodes):
    """nodes: (id, file, [source ids])"""
    text = '<?xml version="1.0" encoding="UTF-8"?>\n<scene version="1">\n'
    for node_id, file, sources in nodes:
        text += '<node id="%s" file="%s">' % (node_id, file)
        text += "".join('<source id="%s"/>' % source for source in sources)
        text += "</node>\n"
    return (text + "</scene>\n").encode()


def scene_node(name, properties=(), data=None):
    """properties: (key, class, element); data: (class, file)"""
    text = "<node>"
    if data:
        text += '<data class="%s" file="%s"/>' % data
    text += '<properties><property key="name" class="StringProperty"><String value="%s"/></property>' % name
    for key, cls, element in properties:
        text += '<property key="%s" class="%s">%s</property>' % (key, cls, element)
    return (text + "</properties></node>").encode()


def tract_group_scene(count):
    """A tractogram, a cuboid region, a tract group listing `count` active ROIs and one active ROI."""
    cuboid = (CORPUS / "bdo" / "seed-cuboid.bdo").read_bytes()
    fib = next((CORPUS / "fib").glob("seed-valid*.fib")).read_bytes()
    placeholder = b"At least some character because some reader will fail otherwise"
    uint = lambda value: '<Generic value="%d"/>' % value
    return [
        ("index.xml", scene_index([("t", "t.xml", []), ("r", "r.xml", []), ("g", "g.xml", ["t"]),
                                   ("a", "a.xml", ["g"])])),
        ("t.xml", scene_node("tracts", [("UUID", "StringProperty", '<String value="t"/>')],
                             ("FilteredFiberBundle", "t.fib"))),
        ("t.fib", fib),
        ("r.xml", scene_node("cuboid", [("UUID", "StringProperty", '<String value="r"/>'),
                                        ("SelectionROI", "BoolProperty", '<Generic value="1"/>')],
                             ("Cuboid", "r.bdo"))),
        ("r.bdo", cuboid),
        ("g.xml", scene_node("group", [("group_name", "StringProperty", '<String value="TractGroup"/>'),
                                       ("NbActiveROIs", "UIntProperty", uint(count))],
                             ("DataNodeGroup", "g.dng"))),
        ("g.dng", placeholder),
        ("a.xml", scene_node("cuboid", [("group_name", "StringProperty", '<String value="ActiveROI"/>'),
                                        ("ROI_UUID", "StringProperty", '<String value="r"/>'),
                                        ("SegmentSelection", "IntProperty", '<Generic value="0"/>'),
                                        ("NOT", "BoolProperty", '<Generic value="1"/>')],
                             ("DataNodeGroup", "a.dng"))),
        ("a.dng", placeholder),
    ]


def scene_seeds():
    write("scene", "valid-tract-group.zscene", zscene(tract_group_scene(1)))
    write("scene", "valid-parent-and-child.zscene",
          zscene([("index.xml", scene_index([("c", "c.xml", ["p"]), ("p", "p.xml", [])])),
                  ("c.xml", scene_node("child", [("count", "IntProperty", '<Generic value="7"/>')])),
                  ("p.xml", scene_node("parent"))]))
    write("scene", "bad-node-file-missing.zscene", zscene([("index.xml", scene_index([("a", "a.xml", [])]))]))
    write("scene", "bad-source-cycle.zscene",
          zscene([("index.xml", scene_index([("a", "n.xml", ["b"]), ("b", "n.xml", ["a"])])),
                  ("n.xml", scene_node("n"))]))
    write("scene", "bad-data-file-missing.zscene",
          zscene([("index.xml", scene_index([("a", "a.xml", [])])),
                  ("a.xml", scene_node("a", data=("Image", "a.nii.gz")))]))
    write("scene", "bad-entry-in-a-folder.zscene",
          zscene([("index.xml", scene_index([("a", "sub/a.xml", [])])), ("sub/a.xml", scene_node("a"))]))
    write("scene", "not-an-archive.zscene", scene_index([("a", "a.xml", [])]))
    write("scene", "valid-surface.zscene",
          zscene([("index.xml", scene_index([("p", "p.xml", []), ("s", "s.xml", ["p"])])),
                  ("p.xml", scene_node("surfaces")),
                  ("s.xml", scene_node("mesh", [("color", "ColorProperty", '<color r="1" g="0.5" b="0"/>'),
                                                ("opacity", "FloatProperty", '<Generic value="0.25"/>')],
                                       ("Surface", "s.vtp"))),
                  ("s.vtp", vtp_file("zlib", lines=((0, 3), (2,))))]))


if __name__ == "__main__":
    dng_seeds()
    vtp_seeds()
    scene_seeds()
    trk_seeds()
    tck_seeds()
    fib_seeds()
    nifti_seeds()
    peak_seeds()
    fdf_seeds()
    vff_seeds()
