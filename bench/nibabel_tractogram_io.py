#!/usr/bin/python3
"""nibabel's load and save times of one tractogram, for comparison with zelto-bench-tractogram-io,
and its memory on load, for comparison with zelto-bench-memory.

    nibabel_tractogram_io.py FILE REPEATS TARGET
    nibabel_tractogram_io.py --memory FILE

Loads FILE (.trk or .tck) REPEATS times with nibabel.streamlines.load and saves the loaded
tractogram REPEATS times to TARGET (same format) with nibabel.streamlines.save. Prints
"load <seconds>" and "save <seconds>", the best of the repeats each; only the calls themselves are
timed (interpreter start and imports excluded).

With --memory, loads FILE once and prints "peak_rss <bytes>", the process's peak resident memory
(VmHWM, interpreter and imports included), and "rss <bytes>" with the tractogram still loaded.
"""

import gc
import sys
import time

import nibabel


def status_bytes(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return 1024 * int(line.split()[1])
    return 0


def memory(path):
    loaded = nibabel.streamlines.load(path)
    print(f"peak_rss {status_bytes('VmHWM')}")
    print(f"rss {status_bytes('VmRSS')}")
    return loaded


def main():
    if sys.argv[1] == "--memory":
        memory(sys.argv[2])
        return
    path, repeats, target = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    best_load = float("inf")
    loaded = None
    for _ in range(repeats):
        loaded = None
        gc.collect()
        start = time.perf_counter()
        loaded = nibabel.streamlines.load(path)
        best_load = min(best_load, time.perf_counter() - start)
    best_save = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        nibabel.streamlines.save(loaded, target)
        best_save = min(best_save, time.perf_counter() - start)
    print(f"load {best_load:.6f}")
    print(f"save {best_save:.6f}")


if __name__ == "__main__":
    main()
