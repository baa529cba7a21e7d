"""wg2 on a Dask cluster: many files converted, or read as one table.

    import wg2.dask
    reports = wg2.dask.convert_many(paths, "csv", "/shared/out")       # a pandas.DataFrame
    table = wg2.dask.read_sheets(paths, header=0)                      # a dask DataFrame
    table[table.amount > 100].compute()

With client=None a distributed.LocalCluster is started for the call (one worker process per
core) and closed after it; give a distributed.Client to run on a cluster of many machines
(`dask scheduler` on one, `dask worker tcp://HOST:8786` on the others), each reading its inputs
from and writing its outputs to a path they share.
"""

import collections
import contextlib
import logging
import math
import os
import time

import pandas

import wg2

__all__ = ["convert_many", "read_sheets", "local_cluster"]

REPORT_COLUMNS = ["path", "status", "outputs", "damage", "message", "seconds", "worker"]


def local_cluster(n_workers=None, **kwargs):
    """A distributed.LocalCluster of worker processes, one thread each (one per core unless
    n_workers says otherwise), whose workers keep the C library's own memory trimming: the
    MALLOC_TRIM_THRESHOLD_ that distributed gives its workers by default makes every file's
    buffers cost fresh pages, about doubling the time of converting small files. (For a cluster
    of your own, set distributed.nanny.pre-spawn-environ without it to the same effect.)"""
    import dask
    import distributed

    environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ", {}))
    environ.pop("MALLOC_TRIM_THRESHOLD_", None)
    # silence_logs: the cluster's own messages (heartbeats failing while it closes) stay out of
    # the caller's terminal unless they ask for them.
    options = {"processes": True, "threads_per_worker": 1, "dashboard_address": None,
               "silence_logs": logging.CRITICAL, **kwargs}
    with dask.config.set({"distributed.nanny.pre-spawn-environ": environ}):
        return distributed.LocalCluster(n_workers=n_workers, **options)


@contextlib.contextmanager
def _client(client):
    if client is not None:
        yield client
        return
    import distributed

    with local_cluster() as cluster, distributed.Client(cluster) as local:
        yield local


def _worker_name():
    try:
        import distributed

        return distributed.get_worker().address
    except (ImportError, ValueError):
        return None


def _batches(items, client):
    """Items in batches: about eight tasks per worker thread, at most 64 items a task, so that
    small files do not drown the scheduler in tasks while the work still spreads evenly."""
    threads = max(1, sum(client.nthreads().values()))
    size = max(1, min(64, math.ceil(len(items) / (threads * 8))))
    return [items[i:i + size] for i in range(0, len(items), size)]


def _output_names(paths, output_folder, extension):
    """Each input's output in the folder: its name with the format's extension; inputs of one
    name keep their own extension before the new one (as `wg2 convert` names them)."""
    stems = collections.Counter(os.path.splitext(os.path.basename(p))[0] for p in paths)
    names = []
    for p in paths:
        base = os.path.basename(p)
        stem = os.path.splitext(base)[0]
        names.append(os.path.join(output_folder, (base if stems[stem] > 1 else stem) + extension))
    return names


def _convert_batch(jobs, format, sheet, values):
    worker = _worker_name()
    rows = []
    for path, output in jobs:
        start = time.perf_counter()
        try:
            report = wg2.convert([path], format, output, sheet=sheet, values=values, jobs=1)[0]
            row = {"path": path, "status": report["status"], "outputs": report["outputs"],
                   "damage": report["dropped"], "message": report["message"]}
        except Exception as e:  # a failure of one file is its row, never the others' loss
            row = {"path": path, "status": "failed", "outputs": [], "damage": [],
                   "message": f"{path}: {e}"}
        row["seconds"] = time.perf_counter() - start
        row["worker"] = worker
        rows.append(row)
    return rows


def convert_many(paths, format, output_folder, *, client=None, sheet=None, values="stored"):
    """Converts each file of `paths` into `output_folder` (as `wg2 convert FILE -o FOLDER/NAME`
    does), in batches of files on the cluster's workers. Returns a pandas.DataFrame with one row
    per input, in the order given: path, status ("complete", "partial", "failed", "broken"),
    outputs, damage (what could not be kept), message, seconds and worker."""
    paths = [os.fspath(p) for p in paths]
    output_folder = os.fspath(output_folder)
    extensions = {"csv": ".csv", "json": ".json", "xlsx": ".xlsx", "html": ".html", "svg": ".svg"}
    if format not in wg2.formats():
        raise wg2.UsageError(f"no output format {format} (this build writes "
                             f"{', '.join(wg2.formats())})")
    os.makedirs(output_folder, exist_ok=True)
    jobs = list(zip(paths, _output_names(paths, output_folder, extensions[format])))
    if not jobs:
        return pandas.DataFrame(columns=REPORT_COLUMNS)
    with _client(client) as c:
        futures = c.map(_convert_batch, _batches(jobs, c), format=format, sheet=sheet,
                        values=values, pure=False)
        rows = [row for batch in c.gather(futures) for row in batch]
    return pandas.DataFrame(rows, columns=REPORT_COLUMNS)


def _read_one(path, sheet, values, header, on_error):
    try:
        frame = wg2.open(path)[sheet].to_pandas(values=values, header=header)
    except (wg2.Error, KeyError, IndexError, OSError) as e:
        if on_error == "raise":
            raise
        import warnings

        warnings.warn(f"wg2.dask.read_sheets: left out {e}")
        frame = pandas.DataFrame()
    frame.insert(0, "source", pandas.Series([path] * len(frame), dtype=object))
    return frame


def _schema(frame):
    """Each column's name and dtype; a column without values (a sheet column whose cells are
    all empty, float64 of NaN) says no dtype, so it does not make the unified column object."""
    return [(name, None if frame[name].isna().all() else frame[name].dtype)
            for name in frame.columns]


def _unify(schemas):
    """The columns of every file, in the order they first appear; a column of one dtype in
    every file that has values in it keeps it (float64 and datetime64 take NaN and NaT where a
    file lacks the column or has no values in it), any other column is object. Numbers unify
    as numbers: int64 stays int64 only where every file has the column with values in it, and
    beside float64 (or where a file has none) becomes float64. Times of day (object columns of
    datetime.time) stay object, also beside datetime64 (each value as it was)."""
    order, dtypes, filled = [], {}, collections.Counter()
    for schema in schemas:
        for name, dtype in schema:
            if name not in dtypes:
                order.append(name)
                dtypes[name] = set()
            if dtype is not None:
                dtypes[name].add(dtype)
                filled[name] += 1
    result = {}
    for name in order:
        found = dtypes[name]
        if found and all(d.kind in "if" for d in found):
            whole = {d.kind for d in found} == {"i"} and filled[name] == len(schemas)
            result[name] = pandas.api.types.pandas_dtype("int64" if whole else "float64")
            continue
        dtype = found.pop() if len(found) == 1 else None
        if dtype is None or dtype.kind not in "fMO":
            dtype = pandas.api.types.pandas_dtype(object if found or dtype is not None
                                                  else "float64")
        result[name] = dtype
    return result


def _conform(frame, columns):
    out = {}
    for name, dtype in columns.items():
        if name in frame.columns:
            column = frame[name]
            out[name] = column if column.dtype == dtype else column.astype(dtype)
        else:
            empty = {"f": math.nan, "M": pandas.NaT}.get(dtype.kind)
            out[name] = pandas.Series(empty, index=frame.index, dtype=dtype)
    return pandas.DataFrame(out, index=frame.index)


def read_sheets(paths, *, sheet=0, values="stored", header=None, client=None, on_error="raise"):
    """The sheet `sheet` (an index or a name) of every file as one dask.dataframe.DataFrame: one
    partition per file, as Sheet.to_pandas gives it, with a first column `source` naming the
    file; the columns are unified over the files (a column a file lacks is empty there). The
    files are read once, on the workers, and kept there. A file that cannot be read raises its
    wg2.Error; with on_error="skip" it is left out with a warning.

    With client=None a local cluster is started, and the result is computed into pandas
    partitions before it closes (the table is still a dask DataFrame)."""
    import dask
    import dask.dataframe

    if on_error not in ("raise", "skip"):
        raise ValueError('on_error must be "raise" or "skip"')
    paths = [os.fspath(p) for p in paths]
    if client is None:
        with _client(None) as c:
            table = read_sheets(paths, sheet=sheet, values=values, header=header, client=c,
                                on_error=on_error)
            frames = c.gather(c.compute(table.to_delayed()))
        if not frames:
            return dask.dataframe.from_pandas(table._meta, npartitions=1)
        return dask.dataframe.from_delayed([dask.delayed(f) for f in frames], meta=table._meta)
    futures = client.map(_read_one, paths, sheet=sheet, values=values, header=header,
                         on_error=on_error, pure=False)
    columns = _unify(client.gather(client.map(_schema, futures)))
    conformed = client.map(_conform, futures, columns=columns, pure=False)
    meta = _conform(pandas.DataFrame(), columns)
    return dask.dataframe.from_delayed(conformed, meta=meta, verify_meta=False)
