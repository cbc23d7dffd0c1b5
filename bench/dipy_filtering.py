#!/usr/bin/python3
"""DIPY's region selection on the streamlines and region the filtering benchmark writes.

    dipy_filtering.py FOLDER SECONDS

FOLDER holds what zelto-bench-filtering writes:
  region.json    grid size (x, y, z), origin, spacing (the grid has no rotation), and the number of
                 streamlines of the whole tractogram
  region.raw     uint8 voxel mask of the region, x fastest
  points.raw     float32 points (x, y, z) of a sample of the tractogram's streamlines
  counts.raw     int32 number of points of each sampled streamline

Both DIPY functions decide streamline by streamline (their cost grows linearly with the number of
streamlines), so each runs over the sample, or over as much of it as fits in SECONDS, and its time
is scaled to the whole tractogram. Prints one line per function:
"<name> <sampled streamlines> <selected> <seconds for the whole tractogram>".
"""

import json
import os
import sys
import time

import numpy as np
from dipy.tracking.streamline import select_by_rois
from dipy.tracking.utils import near_roi


def main():
    folder, budget = sys.argv[1], float(sys.argv[2])
    with open(os.path.join(folder, "region.json")) as f:
        grid = json.load(f)
    nx, ny, nz = grid["size"]
    region = np.fromfile(os.path.join(folder, "region.raw"), dtype=np.uint8).reshape(nz, ny, nx).transpose(2, 1, 0) > 0
    points = np.fromfile(os.path.join(folder, "points.raw"), dtype=np.float32).reshape(-1, 3)
    counts = np.fromfile(os.path.join(folder, "counts.raw"), dtype=np.int32)
    offsets = np.concatenate(([0], np.cumsum(counts)))
    streamlines = [points[offsets[i]:offsets[i + 1]] for i in range(len(counts))]
    affine = np.eye(4)
    affine[:3, :3] = np.diag(grid["spacing"])
    affine[:3, 3] = grid["origin"]
    total = int(grid["streamlines"])

    def timed(name, run):
        # chunks of the sample until the time budget is spent (at least one chunk)
        done, selected, seconds = 0, 0, 0.0
        chunk = max(1, len(streamlines) // 50)
        while done < len(streamlines) and (done == 0 or seconds < budget):
            part = streamlines[done:done + chunk]
            start = time.perf_counter()
            selected += run(part)
            seconds += time.perf_counter() - start
            done += len(part)
        print(name, done, selected, seconds / done * total, flush=True)

    # warm-up (imports, first calls)
    near_roi(streamlines[:2], affine, region)
    timed("near_roi", lambda part: int(np.count_nonzero(near_roi(part, affine, region, mode="any"))))
    timed("select_by_rois",
          lambda part: sum(1 for _ in select_by_rois(part, affine, [region], [True], mode="any")))


if __name__ == "__main__":
    main()
