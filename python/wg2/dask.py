"""wg2 on a Dask cluster: many files converted, or read as one table.

    import wg2.dask
    reports = wg2.dask.convert_many(paths, "csv", "/shared/out")       # a pandas.DataFrame
    table = wg2.dask.read_sheets(paths, header=0)                      # a dask DataFrame
    table[table.amount > 100].compute()

With client=None a distributed.LocalCluster is started for the call (one worker process per
core) and closed after it; give a distributed.Client to run on a cluster of many machines
(`dask scheduler` on one, `dask worker tcp://HOST:8786` on the others), each reading its inputs
from and writing its outputs to a path they share, under the same name on every machine: relative
paths are made absolute where the call is made, in the caller's folder, never in a worker's.
"""

import collections
import contextlib
import logging
import math
import os
import time
import warnings

import pandas

import wg2

__all__ = ["convert_many", "read_sheets", "local_cluster"]

REPORT_COLUMNS = ["path", "status", "outputs", "damage", "message", "seconds", "worker"]

# What reading a file raises for the file's own sake: it cannot be read, or has no such sheet.
_FILE_ERRORS = (wg2.Error, KeyError, OSError)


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
    name keep their own extension before the new one, and a name another input has already
    taken gets a number ("x.wg2-2.json"), as `wg2 convert` names them: no two inputs write one
    file."""
    stems = collections.Counter(os.path.splitext(os.path.basename(p))[0] for p in paths)
    names, taken = [], set()
    for p in paths:
        base = os.path.basename(p)
        stem = os.path.splitext(base)[0]
        first = os.path.join(output_folder, base if stems[stem] > 1 else stem)
        name, number = first + extension, 2
        while os.path.normpath(name) in taken:
            name, number = f"{first}-{number}{extension}", number + 1
        taken.add(os.path.normpath(name))
        names.append(name)
    return names


def _task_lost(path, future, work):
    """The message of a file whose task Dask gave up on after its own retries (`future`, not
    finished); work is "convert" or "read"."""
    done, doing = {"convert": ("converted", "converting"), "read": ("read", "reading")}[work]
    if future.status != "error":
        return f"{path}: not {done}: its Dask task was {future.status}"
    error = future.exception()
    if type(error).__name__ == "KilledWorker":
        last = getattr(getattr(error, "last_worker", None), "address", None)
        return (f"{path}: not {done}: the Dask worker {doing} it died each time it was tried"
                + (f" (the last was {last})" if last else ""))
    return f"{path}: not {done}: its Dask task failed: {type(error).__name__}: {error}"


def _lost(future):
    """Whether Dask gave up on the task of `future` for a reason not the file's own: its worker
    died each time it ran it (or a worker it shared with a task that did), say."""
    if future.status == "finished":
        return False
    return future.status != "error" or not isinstance(future.exception(), _FILE_ERRORS)


def _fetch(future):
    """(True, the result) of a finished task, or (False, future) of one Dask gave up on."""
    try:
        return True, future.result()
    except Exception:  # the future says why
        return False, future


def _results(items, submit, again):
    """For each item, (True, what the task submit(item) returned) or (False, its future) when
    Dask gave up on it. Each result is fetched as its task ends (a result left on a worker dies
    with it). With `again`, an item whose task Dask gave up on for a reason not its own (see
    _lost) is submitted once more, alone, once the others have ended: a task that only shared a
    worker with one that ended it gets through, one that ends its worker each time does not."""
    import distributed

    futures = [submit(item) for item in items]
    order = {future.key: i for i, future in enumerate(futures)}
    results = [None] * len(items)
    for future in distributed.as_completed(futures):
        results[order[future.key]] = _fetch(future)
    for i, (done, future) in enumerate(results):
        if again and not done and _lost(future):
            results[i] = _fetch(submit(items[i]))
    return results


def _gather_rows(client, batches, **options):
    """The rows of every batch, in order. A batch whose task Dask gave up on (its worker died
    each time, say) is run again a file per task, so that only a file that ends its worker is
    lost; each such file is a failed row saying why. A failure of the client itself raises."""
    def submit(jobs):
        return client.submit(_convert_batch, jobs, pure=False, **options)

    rows = [result if done else None for done, result in _results(batches, submit, again=False)]
    singles = [[job] for batch, row in zip(batches, rows) if row is None for job in batch]
    again = iter(_results(singles, submit, again=True))
    for i, batch in enumerate(batches):
        if rows[i] is not None:
            continue
        rows[i] = []
        for path, _ in batch:
            done, result = next(again)
            rows[i].extend(result if done else [
                {"path": path, "status": "failed", "outputs": [], "damage": [],
                 "message": _task_lost(path, result, "convert"), "seconds": math.nan,
                 "worker": None}])
    return [row for batch in rows for row in batch]


def _convert_batch(jobs, format, sheet, values):
    worker = _worker_name()
    rows = []
    for path, output in jobs:
        start = time.perf_counter()
        try:
            # One of many, as the files of `wg2 convert FOLDER` are: one vocabulary for both.
            report = wg2.convert([path], format, output, sheet=sheet, values=values, jobs=1,
                                 skip_unsuitable=True)[0]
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
    per input, in the order given: path, status ("complete", "partial", "failed", "broken", or
    "skipped" for a file that is not a Lotus 1-2-3 OS/2 file or has nothing for the format, as
    `wg2 convert` of several inputs says), outputs, damage (what could not be kept, and of a
    skipped file what could not be read), message, seconds and worker. A file whose worker dies
    each time Dask runs it is a "failed" row saying so; the other files of its batch are
    converted again, a file per task."""
    given = [os.fspath(p) for p in paths]
    # The paths as the workers are to find them: absolute in the caller's folder (a worker
    # started elsewhere has a folder of its own).
    paths = [os.path.abspath(p) for p in given]
    output_folder = os.path.abspath(os.fspath(output_folder))
    extensions = {"csv": ".csv", "json": ".json", "xlsx": ".xlsx", "html": ".html", "svg": ".svg"}
    if format not in wg2.formats():
        raise wg2.UsageError(f"no output format {format} (this build writes "
                             f"{', '.join(wg2.formats())})")
    os.makedirs(output_folder, exist_ok=True)
    jobs = list(zip(paths, _output_names(paths, output_folder, extensions[format])))
    if not jobs:
        return pandas.DataFrame(columns=REPORT_COLUMNS)
    with _client(client) as c:
        batches = _batches(jobs, c)
        options = {"format": format, "sheet": sheet, "values": values}
        rows = _gather_rows(c, batches, **options)
    for row, path in zip(rows, given):
        row["path"] = path  # as the caller named it
    return pandas.DataFrame(rows, columns=REPORT_COLUMNS)


def _read_one(path, source, sheet, values, header, on_error):
    """The sheet of one file as a frame, with how the reading went in its attrs["wg2"]:
    path, status ("complete", "partial", "skipped" for a file that is not a Lotus 1-2-3 OS/2 file
    or "failed"), damage and message."""
    status = {"path": source, "status": "failed", "damage": [], "message": ""}
    try:
        document = wg2.open(path)
        status.update(status=document.status, damage=[d["text"] for d in document.damage])
        if document.status != "complete":
            status["message"] = (f"{source}: {'; '.join(status['damage'])}; read as far as it "
                                 "goes")
        frame = document[sheet].to_pandas(values=values, header=header)
    except _FILE_ERRORS + (IndexError,) as e:
        if on_error == "raise":
            raise
        left = "skipped" if isinstance(e, wg2.NotLotusError) else "failed"
        status.update(status=left, message=e.args[0] if isinstance(e, KeyError) else str(e))
        frame = pandas.DataFrame()
    frame.insert(0, "source", pandas.Series([source] * len(frame), dtype=object))
    frame.attrs["wg2"] = status
    return frame


def _outline(frame):
    """The frame's status (see _read_one), and each column's name and dtype; a column without
    values (a sheet column whose cells are all empty, float64 of NaN) says no dtype, so it does
    not make the unified column object."""
    return frame.attrs["wg2"], [(name, None if frame[name].isna().all() else frame[name].dtype)
                                for name in frame.columns]


def _read_all(client, paths, on_error, **options):
    """Each file's frame (its future, kept on the workers) and outline, read as _read_one does.
    A file whose task Dask gave up on (see _results) raises wg2.Error naming it, or with
    on_error="skip" is failed, its partition an empty frame."""
    reads = {}

    def submit(i):
        # Found on the workers by its absolute path in the caller's folder, named as given.
        reads[i] = client.submit(_read_one, os.path.abspath(paths[i]), paths[i],
                                 on_error=on_error, pure=False, **options)
        return client.submit(_outline, reads[i], pure=False)

    frames, outlines = [], []
    for i, (done, result) in enumerate(_results(range(len(paths)), submit, again=True)):
        if done:
            frames.append(reads[i])
            outlines.append(result)
            continue
        error = result.exception() if result.status == "error" else None
        if on_error == "raise" and isinstance(error, _FILE_ERRORS):
            raise error  # the file's own error, raised on the worker
        message = _task_lost(paths[i], result, "read")
        if on_error == "raise":
            raise wg2.Error(message) from error
        empty = pandas.DataFrame({"source": pandas.Series([], dtype=object)})
        empty.attrs["wg2"] = {"path": paths[i], "status": "failed", "damage": [],
                              "message": message}
        frames.append(client.scatter(empty))
        outlines.append(_outline(empty))
    return frames, outlines


def _unify(schemas):
    """The columns of every file, in the order they first appear; a column of one dtype in
    every file that has values in it keeps it (float64 and datetime64 take NaN and NaT where a
    file lacks the column or has no values in it), any other column is object. Numbers unify
    as numbers: int64 stays int64 only where every file has the column with values in it, and
    beside float64 (or where a file has none) becomes float64. Times of day (object columns of
    datetime.time) stay object, also beside datetime64 (each value as it was)."""
    schemas = list(schemas)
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
    wg2.Error (as does one whose worker dies each time Dask reads it); with on_error="skip" it
    is left out.

    How each file was read is in table.attrs["files"], one dict per path in the order given
    (pandas.DataFrame(table.attrs["files"]) makes it a table): path, status ("complete",
    "partial" for a damaged file read as far as it goes, "skipped" for one left out that is not a
    Lotus 1-2-3 OS/2 file, as convert_many says, "failed" for another left out), damage
    (what the reading met, as wg2's messages say it) and message. Each file that is partial or
    left out is also a warning here, in the caller.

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
            local = dask.dataframe.from_pandas(table._meta, npartitions=1)
        else:
            local = dask.dataframe.from_delayed([dask.delayed(f) for f in frames],
                                                meta=table._meta)
        local.attrs["files"] = table.attrs["files"]
        return local
    futures, outlines = _read_all(client, paths, on_error, sheet=sheet, values=values,
                                  header=header)
    files = [status for status, _ in outlines]
    for status in files:
        if status["status"] != "complete":
            left = "partial" if status["status"] == "partial" else "left out"
            warnings.warn(f"wg2.dask.read_sheets: {left}: {status['message']}", stacklevel=2)
    columns = _unify(schema for _, schema in outlines)
    conformed = client.map(_conform, futures, columns=columns, pure=False)
    meta = _conform(pandas.DataFrame(), columns)
    table = dask.dataframe.from_delayed(conformed, meta=meta, verify_meta=False)
    table.attrs["files"] = files
    return table
