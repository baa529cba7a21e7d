"""The Python module and wg2.dask beside the wg2 program, side by side in one run.

  1. wg2.open(f).sheets[0].to_pandas() of the 1,000,000-cell benchmark worksheet against
     pandas.read_csv of that sheet's own CSV (made by wg2 convert) and against the whole process
     `wg2 convert -f csv`; the peak memory of to_pandas against the size of the frame it returns.
  2. wg2.dask.convert_many of 2,000 worksheets of 1,000 cells on a local cluster of N worker
     processes against `wg2 convert DIR -j N`, for N = 1, 4, 8.

Usage: python3 bench/python_bench.py BUILD_DIR   (with BUILD_DIR/python on PYTHONPATH)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
program = os.path.join(build, "bin", "wg2")
data_tool = os.path.join(build, "bin", "wg2-bench-data")


def best(work, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times), max(times)


def peak_child(code):
    """How far, in MB, the resident memory of a fresh Python rises above what importing wg2 and
    pandas left while it runs `code` (the high-water mark is reset after the imports), and what
    `code` printed."""
    script = ("import wg2, pandas, numpy\n"
              "def status(key):\n"
              "    for line in open('/proc/self/status'):\n"
              "        if line.startswith(key): return int(line.split()[1])\n"
              "open('/proc/self/clear_refs', 'w').write('5')\n"
              "base = status('VmRSS:')\n" + code +
              "\nprint((status('VmHWM:') - base) / 1024)")
    out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True,
                         text=True).stdout.split()
    return float(out[-1]), [float(x) for x in out[:-1]]


def figures_to_pandas(work):
    path = os.path.join(work, "1000000.wg2")
    subprocess.run([data_tool, path, "1000000"], check=True)
    csv = os.path.join(work, "1000000.csv")
    subprocess.run([program, "convert", path, "-f", "csv", "-o", csv], check=True)
    import pandas
    import wg2

    frame = wg2.open(path).sheets[0].to_pandas()
    print(f"1,000,000-cell worksheet: {frame.shape[0]} rows x {frame.shape[1]} columns, dtypes "
          f"{dict(frame.dtypes.astype(str).value_counts())}")
    ours = best(lambda: wg2.open(path).sheets[0].to_pandas())
    theirs = best(lambda: pandas.read_csv(csv, header=None))
    process = best(lambda: subprocess.run([program, "convert", path, "-f", "csv", "-o",
                                           os.path.join(work, "out.csv")], check=True))
    peak, (size,) = peak_child(
        f"f = wg2.open({path!r}).sheets[0].to_pandas()\n"
        "print(f.memory_usage(deep=True).sum() / 2**20)")
    print(f"  wg2 to_pandas        {ours[0]:.3f} s (to {ours[1]:.3f})")
    print(f"  pandas.read_csv      {theirs[0]:.3f} s (to {theirs[1]:.3f})   "
          f"to_pandas / read_csv = {ours[0] / theirs[0]:.2f}")
    print(f"  wg2 convert -f csv   {process[0]:.3f} s (to {process[1]:.3f})   "
          f"to_pandas / convert = {ours[0] / process[0]:.2f}")
    print(f"  to_pandas peak memory {peak:.0f} MB for a frame of {size:.0f} MB "
          f"(deep): {peak / size:.2f} times")


def figures_convert_many(work):
    import distributed
    import wg2.dask

    folder = os.path.join(work, "many")
    os.makedirs(folder)
    first = os.path.join(folder, "f0000.wg2")
    subprocess.run([data_tool, first, "1000"], check=True)
    for i in range(1, 2000):
        shutil.copyfile(first, os.path.join(folder, f"f{i:04d}.wg2"))
    paths = sorted(os.path.join(folder, f) for f in os.listdir(folder))
    print("2,000 worksheets of 1,000 cells to CSV:")
    print(f"  {'workers':>7} {'wg2 convert -j N':>17} {'convert_many':>13} {'ratio':>6}")
    for n in (1, 4, 8):
        out = os.path.join(work, f"out-{n}")

        def program_run():
            shutil.rmtree(out, ignore_errors=True)
            subprocess.run([program, "convert", folder, "-f", "csv", "-o", out, "-j", str(n)],
                           check=True, capture_output=True)

        with wg2.dask.local_cluster(n_workers=n) as cluster, \
                distributed.Client(cluster) as client:
            def cluster_run():
                shutil.rmtree(out, ignore_errors=True)
                reports = wg2.dask.convert_many(paths, "csv", out, client=client)
                assert (reports["status"] == "complete").all()

            cluster_run()  # the workers import wg2 once
            ours = best(cluster_run, 3)
        theirs = best(program_run, 3)
        print(f"  {n:>7} {theirs[0]:>15.2f} s {ours[0]:>11.2f} s {ours[0] / theirs[0]:>6.2f}")


if __name__ == "__main__":
    import logging

    logging.getLogger("distributed").setLevel(logging.ERROR)
    print(f"{os.cpu_count()} cores; {sys.executable}")
    with tempfile.TemporaryDirectory() as work:
        figures_to_pandas(work)
        figures_convert_many(work)
