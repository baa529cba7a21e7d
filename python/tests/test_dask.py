"""wg2.dask on a local cluster of four worker processes, over 300 generated files: complete
ones, ones cut inside a column, and ones that are no worksheet (see make_python_fixtures.cpp)."""

import json
import os
import pathlib
import shutil
import sys
import warnings

import pandas
import pytest

import wg2.dask

distributed = pytest.importorskip("distributed")

N = 300


def expected_status(i):
    return "skipped" if i % 25 == 13 else "partial" if i % 10 == 7 else "complete"


@pytest.fixture(scope="module")
def client():
    with wg2.dask.local_cluster(n_workers=4) as cluster, distributed.Client(cluster) as c:
        assert cluster.processes and len(cluster.workers) == 4
        yield c


@pytest.fixture(scope="module")
def paths(batch):
    return sorted(str(p) for p in batch.glob("*.wg2"))


def test_convert_many_reports_every_input(client, paths, tmp_path):
    reports = wg2.dask.convert_many(paths, "csv", tmp_path, client=client)
    assert list(reports.columns) == wg2.dask.REPORT_COLUMNS
    assert reports["path"].tolist() == paths
    assert reports["status"].tolist() == [expected_status(i) for i in range(N)]
    assert reports["worker"].nunique() > 1
    for i, row in reports.iterrows():
        name = pathlib.Path(row["path"]).stem
        # As `wg2 convert` of several files says of them.
        if row["status"] == "skipped":
            assert row["outputs"] == [] and "named like a Lotus 1-2-3 OS/2 file but is not one" in \
                row["message"]
        else:
            assert row["outputs"] == [str(tmp_path / f"{name}.csv")]
            assert pathlib.Path(row["outputs"][0]).read_text().startswith("id,name,when")
        assert bool(row["damage"]) == (row["status"] == "partial")


def test_read_sheets_is_every_cell_the_fixture_wrote(client, paths):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        table = wg2.dask.read_sheets(paths, header=0, client=client, on_error="skip")
    assert table.npartitions == N
    # How each file was read, and a warning in the caller for each that is not complete.
    files = pandas.DataFrame(table.attrs["files"])
    assert files["path"].tolist() == paths
    assert files["status"].tolist() == [expected_status(i) for i in range(N)]
    for i, row in files.iterrows():
        assert bool(row["damage"]) == (row["status"] == "partial")
        if row["status"] == "skipped":
            assert "not a Lotus 1-2-3 OS/2 file" in row["message"]
        assert (row["path"] in row["message"]) == (row["status"] != "complete")
    warned = [str(w.message) for w in caught if "wg2.dask.read_sheets" in str(w.message)]
    assert warned == [f"wg2.dask.read_sheets: {'partial' if s == 'partial' else 'left out'}: {m}"
                      for s, m in zip(files["status"], files["message"]) if s != "complete"]
    frame = table.compute()
    assert list(frame.columns) == ["source", "id", "name", "when", "extra"]
    assert str(frame["id"].dtype) == "float64" and str(frame["when"].dtype) == "datetime64[ns]"
    read = [i for i in range(N) if expected_status(i) != "skipped"]
    assert frame["source"].unique().tolist() == [paths[i] for i in read]
    for i in read:
        part = frame[frame["source"] == paths[i]]
        rows = range(1, 11)
        assert part["id"].tolist() == [i * 1000.0 + r for r in rows]
        assert part["name"].tolist() == [f"n{i}-{r}" for r in rows]
        if expected_status(i) == "partial":  # cut inside its when column: nothing after it
            assert part["when"].isna().all() and part["extra"].isna().all()
            continue
        assert part["when"].tolist() == [pandas.Timestamp("2000-01-01") +
                                         pandas.Timedelta(days=i + r) for r in rows]
        if i % 3 == 0:
            assert part["extra"].tolist() == [r / 2 for r in rows]
        else:
            assert part["extra"].isna().all()


def test_read_sheets_keeps_whole_numbers_where_every_file_has_them(client, paths):
    frame = wg2.dask.read_sheets(paths[:5], header=0, client=client).compute()
    assert str(frame["id"].dtype) == "int64"  # every file has whole numbers in every row
    assert frame["id"].tolist() == [i * 1000 + r for i in range(5) for r in range(1, 11)]


def test_columns_unify_over_files():
    dtype = pandas.api.types.pandas_dtype
    i, f, m, o = dtype("int64"), dtype("float64"), dtype("datetime64[ns]"), dtype(object)
    schemas = [[("whole", i), ("mixed", i), ("some", i), ("when", m), ("time", o)],
               [("whole", i), ("mixed", f), ("when", m), ("time", m)],
               [("whole", i), ("mixed", i), ("some", None), ("when", None), ("time", o)]]
    assert wg2.dask._unify(schemas) == {"whole": i, "mixed": f, "some": f, "when": m,
                                        "time": o}


def test_read_sheets_raises_for_a_file_it_cannot_read(client, paths):
    with pytest.raises(wg2.NotLotusError, match="f0013.wg2"):
        wg2.dask.read_sheets(paths[10:15], header=0, client=client)


def test_relative_paths_are_resolved_where_the_call_is_made(client, paths, tmp_path,
                                                             monkeypatch):
    """Workers started in another folder (as on a cluster of its own) find the inputs and the
    output folder the caller named relative to its own folder."""
    elsewhere = tmp_path / "workers"
    elsewhere.mkdir()
    folders = client.run(os.getcwd)
    client.run(os.chdir, str(elsewhere))
    try:
        monkeypatch.chdir(tmp_path)
        names = [os.path.relpath(p) for p in paths[:30]]  # ../batch0/f0000.wg2
        reports = wg2.dask.convert_many(names, "csv", "out", client=client)
        assert reports["path"].tolist() == names
        assert reports["status"].tolist() == [expected_status(i) for i in range(30)]
        written = sorted(p.name for p in (tmp_path / "out").iterdir())
        assert written == sorted(f"{pathlib.Path(n).stem}.csv" for n, s in
                                 zip(names, reports["status"]) if s not in ("failed", "skipped"))
        frame = wg2.dask.read_sheets(names[:5], header=0, client=client).compute()
        assert frame["source"].unique().tolist() == names[:5]
        assert list(elsewhere.iterdir()) == []
    finally:
        for worker, folder in folders.items():
            client.run(os.chdir, folder, workers=[worker])


class KillWorkerOn(distributed.WorkerPlugin):
    """On every worker, also those started again: converting or opening a file whose name
    holds `word` ends the worker process at once."""

    def __init__(self, word):
        self.word = word

    def setup(self, worker):
        import wg2

        word, convert, open_ = self.word, wg2.convert, wg2.open

        def killing(work):
            def call(inputs, *args, **kwargs):
                if word in str(inputs):
                    os._exit(1)
                return work(inputs, *args, **kwargs)
            return call

        wg2.convert, wg2.open = killing(convert), killing(open_)


@pytest.fixture()
def dying_client():
    """Two workers that Dask gives up on a task for once it has killed one of them (no retries
    of its own), each holding one task at a time, so that a death counts against its task
    alone."""
    import cloudpickle
    import dask

    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    config = {"distributed.scheduler.allowed-failures": 0,
              "distributed.scheduler.worker-saturation": 1.0}
    with dask.config.set(config), wg2.dask.local_cluster(n_workers=2) as cluster, \
            distributed.Client(cluster) as c:
        c.register_worker_plugin(KillWorkerOn("kills-its-worker"))
        yield c


def test_a_file_that_kills_its_worker_is_failed_and_the_others_are_kept(dying_client, paths,
                                                                        tmp_path):
    killer = tmp_path / "kills-its-worker.wg2"
    shutil.copy(paths[0], killer)
    inputs = paths[:7] + [str(killer)] + paths[7:20]
    reports = wg2.dask.convert_many(inputs, "csv", tmp_path / "out", client=dying_client)
    assert reports["path"].tolist() == inputs
    expected = [expected_status(i) for i in range(20)]
    assert reports["status"].tolist() == expected[:7] + ["failed"] + expected[7:]
    died = reports.iloc[7]
    assert died["message"].startswith(f"{killer}: not converted: the Dask worker converting it "
                                      "died each time it was tried (the last was tcp://")
    assert died["outputs"] == []
    for _, row in reports.drop(index=7).iterrows():  # its batch's other file among them
        assert row["outputs"] or row["status"] in ("failed", "skipped")
    with pytest.warns(UserWarning, match="kills-its-worker.wg2: not read: the Dask worker "
                                         "reading it died"):
        table = wg2.dask.read_sheets(inputs[5:10], header=0, client=dying_client,
                                     on_error="skip")
    statuses = [f["status"] for f in table.attrs["files"]]
    assert statuses == [expected_status(i) for i in range(5, 7)] + ["failed"] + \
        [expected_status(i) for i in range(7, 9)]
    assert table.compute()["source"].unique().tolist() == \
        [p for p, s in zip(inputs[5:10], statuses) if s != "failed"]
    with pytest.raises(wg2.Error, match="kills-its-worker.wg2: not read"):
        wg2.dask.read_sheets([str(killer)], client=dying_client)


def test_convert_many_skips_as_the_command_line_does(client, examples, tmp_path):
    # A chart file has nothing for CSV; cut short, what was read of it is still told.
    cut = tmp_path / "cut-chart.wg2"
    cut.write_bytes((examples / "sample-chart.wg2").read_bytes()[:150])
    empty = tmp_path / "empty.wg2"
    empty.write_bytes(b"")
    reports = wg2.dask.convert_many([examples / "sample.wg2", cut, empty], "csv", tmp_path / "out",
                                    client=client)
    assert reports["status"].tolist() == ["complete", "skipped", "skipped"]
    assert reports["outputs"][1] == [] and reports["outputs"][2] == []
    assert reports["damage"][1] == ["what could not be read (a record is malformed in Chart 1)"]
    assert reports["message"][1].endswith(": no sheets to write as CSV; what was read of it: "
                                          "damaged (a record is malformed in Chart 1)")
    assert reports["message"][2].endswith(
        "empty.wg2: named like a Lotus 1-2-3 OS/2 file but is not one (it is empty)")


def test_convert_many_never_writes_two_inputs_to_one_file(client, examples, tmp_path):
    # Inputs of one name in two folders (and one given twice) each get a file of their own,
    # named as `wg2 convert` names them.
    for folder in ("a", "b"):
        (tmp_path / "in" / folder).mkdir(parents=True)
        (tmp_path / "in" / folder / "x.wg2").write_bytes((examples / "sample.wg2").read_bytes())
    (tmp_path / "in" / "b" / "x.wg2").write_bytes(
        (examples / "sample-chart.wg2").read_bytes())
    paths = [str(tmp_path / "in" / f / "x.wg2") for f in ("a", "b", "a")]
    out = tmp_path / "out"
    reports = wg2.dask.convert_many(paths, "json", out, client=client)
    assert reports["status"].tolist() == ["complete"] * 3
    names = [str(out / n) for n in ("x.wg2.json", "x.wg2-2.json", "x.wg2-3.json")]
    assert reports["outputs"].tolist() == [[n] for n in names]
    assert [json.loads(pathlib.Path(n).read_text())["type"] for n in names] == [
        "worksheet", "chart", "worksheet"]
