#!/usr/bin/python3
"""Deterministic peak tracking with DIPY on the data the tracking benchmark writes, for comparison.

    dipy_tracking.py FOLDER SEEDS_FILE

FOLDER holds what zelto-bench-tracking writes:
  grid.json   sizes (x, y, z), peak count per voxel, origin, spacing (the grid has no rotation),
              step (mm), angle (degrees), mask threshold, largest number of points
  peaks.raw   float32 peak volumes, x fastest, then y, z, then volume (3 per peak)
  mask.raw    uint8 tracking mask, x fastest
SEEDS_FILE holds float64 world points (x, y, z), one after the other.

Peaks are handed to DIPY as they are: a PeaksAndMetrics direction getter whose sphere is made of
the peak directions themselves, stopped by a ThresholdStoppingCriterion on the mask (angle
threshold in degrees, step in mm, at most maxPoints points). Prints "<points> <streamlines>
<seconds>" over every streamline DIPY returns (return_all: seeds without a direction give one-point
streamlines, which count): the tracking run alone is timed (imports and set-up excluded, one small
warm-up run before).
"""

import json
import os
import sys
import time

import numpy as np
from dipy.core.sphere import Sphere
from dipy.direction.peaks import PeaksAndMetrics
from dipy.tracking.local_tracking import LocalTracking
from dipy.tracking.stopping_criterion import ThresholdStoppingCriterion


def load(folder):
    with open(os.path.join(folder, "grid.json")) as f:
        grid = json.load(f)
    nx, ny, nz = grid["size"]
    npeaks = grid["peaks"]
    peaks = np.fromfile(os.path.join(folder, "peaks.raw"), dtype=np.float32)
    # (volume, z, y, x) on disk -> (x, y, z, peak, component)
    peaks = peaks.reshape(3 * npeaks, nz, ny, nx).transpose(3, 2, 1, 0).reshape(nx, ny, nz, npeaks, 3)
    mask = np.fromfile(os.path.join(folder, "mask.raw"), dtype=np.uint8).reshape(nz, ny, nx).transpose(2, 1, 0)
    return grid, np.ascontiguousarray(peaks, dtype=np.float64), np.ascontiguousarray(mask, dtype=np.float64)


def direction_getter(grid, peaks):
    # the tracker's rule for an empty slot: NaN first component or absolute sum below 0.01
    absolute_sum = np.abs(peaks.astype(np.float32)).sum(axis=-1)
    valid = ~np.isnan(peaks[..., 0]) & (absolute_sum >= 0.01)
    norms = np.linalg.norm(np.where(valid[..., None], peaks, 0.0), axis=-1)
    directions = np.zeros_like(peaks)
    directions[valid] = peaks[valid] / norms[valid][:, None]

    vertices = directions[valid]
    indices = np.zeros(valid.shape, dtype=np.int32)
    indices[valid] = np.arange(vertices.shape[0], dtype=np.int32)

    pam = PeaksAndMetrics()
    pam.sphere = Sphere(xyz=vertices)
    pam.peak_dirs = directions
    pam.peak_values = np.where(valid, 1.0, 0.0)
    pam.peak_indices = indices
    pam.ang_thr = float(grid["angle"])
    pam.qa_thr = 0.5
    pam.total_weight = 0.5
    return pam


def main():
    folder, seeds_file = sys.argv[1], sys.argv[2]
    grid, peaks, mask = load(folder)
    seeds = np.fromfile(seeds_file, dtype=np.float64).reshape(-1, 3)

    affine = np.eye(4)
    affine[:3, :3] = np.diag(grid["spacing"])
    affine[:3, 3] = grid["origin"]

    pam = direction_getter(grid, peaks)
    stopping = ThresholdStoppingCriterion(mask, float(grid["threshold"]))

    def track(points):
        lines = LocalTracking(pam, stopping, points, affine, step_size=float(grid["step"]),
                              maxlen=int(grid["maxPoints"]), return_all=True)
        count = 0
        total = 0
        for line in lines:
            count += 1
            total += len(line)
        return total, count

    track(seeds[:10])
    start = time.perf_counter()
    total, count = track(seeds)
    seconds = time.perf_counter() - start
    print(total, count, seconds)


if __name__ == "__main__":
    main()
