#!/usr/bin/python3
"""DIPY's density map of the streamlines the density-image benchmark writes.

    dipy_density.py FOLDER SECONDS

FOLDER holds what zelto-bench-density-image writes:
  grid.json      grid size (x, y, z), the 4 x 4 voxel-to-world affine (rows), and the number of
                 streamlines of the whole tractogram
  points.raw     float32 points (x, y, z) of a sample of the tractogram's streamlines
  counts.raw     int32 number of points of each sampled streamline

density_map works streamline by streamline (its cost grows linearly with the number of
streamlines), so it runs over the sample, or over as much of it as fits in SECONDS, each chunk
adding to one map, and its time is scaled to the whole tractogram. Prints
"density_map <sampled streamlines> <voxels reached> <seconds for the whole tractogram>".
"""

import json
import os
import sys
import time

import numpy as np
from dipy.tracking.utils import density_map


def main():
    folder, budget = sys.argv[1], float(sys.argv[2])
    with open(os.path.join(folder, "grid.json")) as f:
        grid = json.load(f)
    size = tuple(grid["size"])
    affine = np.array(grid["affine"], dtype=np.float64)
    points = np.fromfile(os.path.join(folder, "points.raw"), dtype=np.float32).reshape(-1, 3)
    counts = np.fromfile(os.path.join(folder, "counts.raw"), dtype=np.int32)
    offsets = np.concatenate(([0], np.cumsum(counts)))
    streamlines = [points[offsets[i]:offsets[i + 1]] for i in range(len(counts))]
    total = int(grid["streamlines"])

    density_map(streamlines[:2], affine, size)  # warm-up
    done, seconds = 0, 0.0
    density = np.zeros(size, dtype=np.int64)
    chunk = max(1, len(streamlines) // 50)
    while done < len(streamlines) and (done == 0 or seconds < budget):
        part = streamlines[done:done + chunk]
        start = time.perf_counter()
        counts_of_part = density_map(part, affine, size)
        seconds += time.perf_counter() - start
        density += counts_of_part
        done += len(part)
    print("density_map", done, int(np.count_nonzero(density)), seconds / done * total, flush=True)


if __name__ == "__main__":
    main()
