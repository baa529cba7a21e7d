"""wg2.dask on a local cluster of four worker processes, over 300 generated files: complete
ones, ones cut inside a column, and ones that are no worksheet (see make_python_fixtures.cpp)."""

import pathlib

import pandas
import pytest

import wg2.dask

distributed = pytest.importorskip("distributed")

N = 300


def expected_status(i):
    return "failed" if i % 25 == 13 else "partial" if i % 10 == 7 else "complete"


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
        if row["status"] == "failed":
            assert row["outputs"] == [] and "not a Lotus 1-2-3 OS/2 file" in row["message"]
        else:
            assert row["outputs"] == [str(tmp_path / f"{name}.csv")]
            assert pathlib.Path(row["outputs"][0]).read_text().startswith("id,name,when")
        assert bool(row["damage"]) == (row["status"] == "partial")


def test_read_sheets_is_every_cell_the_fixture_wrote(client, paths):
    table = wg2.dask.read_sheets(paths, header=0, client=client, on_error="skip")
    assert table.npartitions == N
    frame = table.compute()
    assert list(frame.columns) == ["source", "id", "name", "when", "extra"]
    assert str(frame["id"].dtype) == "float64" and str(frame["when"].dtype) == "datetime64[ns]"
    read = [i for i in range(N) if expected_status(i) != "failed"]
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
