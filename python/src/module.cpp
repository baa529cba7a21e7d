// _wg2: the Python extension under the package wg2, a thin layer over the library's public
// interface. Reading and writing run with the GIL released; a sheet's table comes back as numpy
// arrays that own the library's own column buffers (numbers and times), or filled in place
// (objects), never built cell by cell in Python.
#include "wg2/wg2.hpp"

#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <datetime.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// The interpreter's main thread, the one whose signal handlers Python runs (set at import).
unsigned long mainThread = 0;

// A long reading ends at the user's Ctrl-C: on the main thread, the signal handlers Python has
// pending are run (with the GIL) and what they raise, KeyboardInterrupt, ends the reading. The
// GIL is asked for at most every 20 ms, so that a reading beside busy Python threads does not
// wait for it at every check.
void checkSignals() {
    // Asking for the thread's identity needs no GIL, so this test can come first. Python runs
    // signal handlers on its main thread alone, so on another thread taking the GIL would gain
    // nothing. The test also means that one thread alone reads and writes `next` below, which
    // therefore needs no lock.
    if (PyThread_get_thread_ident() != mainThread) return;
    using clock = std::chrono::steady_clock;
    static clock::time_point next{};
    const clock::time_point now = clock::now();
    // A check run at 100 ms sets `next` to 120 ms: a call at 115 ms returns here without touching
    // the GIL, one at 121 ms goes on to take it.
    if (now < next) return;
    next = now + std::chrono::milliseconds(20);
    py::gil_scoped_acquire acquire;
    // A handler that raised leaves its error set in the interpreter. error_already_set takes it
    // over and carries it as a C++ exception up to pybind11, which restores it for the Python
    // caller.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// Builds the options shared by open_path, open_bytes, convert and inventory. With "auto" the type
// field keeps the library's default; any other unknown word becomes a ValueError before a file is
// opened. No Python object is created here, so it may run with or without the GIL.
wg2::OpenOptions openOptions(const std::string& type) {
    wg2::OpenOptions options;
    // The check takes the GIL by itself when it needs it, which is what lets the callers release
    // the GIL for the whole reading.
    options.interruptCheck = checkSignals;
    if (type == "worksheet") {
        options.type = wg2::FileType::worksheet;
    } else if (type == "chart") {
        options.type = wg2::FileType::chart;
    } else if (type != "auto") {
        throw py::value_error("type must be \"auto\", \"worksheet\" or \"chart\", not \"" + type +
                              "\"");
    }
    return options;
}

// Unlike openOptions there is no default word here: anything but the two names, the empty string
// included, is a ValueError.
wg2::Values valuesOf(const std::string& values) {
    if (values == "stored") return wg2::Values::stored;
    if (values == "displayed") return wg2::Values::displayed;
    throw py::value_error("values must be \"stored\" or \"displayed\", not \"" + values + "\"");
}

// Makes a Python str from library text that may hold invalid UTF-8. With "replace" a bad byte
// sequence becomes U+FFFD; pybind11's own string conversion is strict and would raise
// UnicodeDecodeError instead. Needs the GIL.
py::str text(const std::string& s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
    if (o == nullptr) throw py::error_already_set();
    // The decoder returned a new reference, so it is stolen; borrowing it would add a second count
    // and leak the string.
    return py::reinterpret_steal<py::str>(o);
}

// Makes a datetime.datetime without a time zone. Python counts microseconds, so 250 milliseconds
// are passed as 250000. A field out of datetime's range, such as year 0, gives a null pointer with
// ValueError set, which is thrown on.
py::object moment(const wg2::Moment& m) {
    PyObject* o = PyDateTime_FromDateAndTime(m.year, m.month, m.day, m.hour, m.minute, m.second,
                                             m.millisecond * 1000);
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

const char* kindName(wg2::CellKind kind) {
    switch (kind) {
    case wg2::CellKind::number:
        return "number";
    case wg2::CellKind::date:
        return "date";
    case wg2::CellKind::text:
        return "text";
    case wg2::CellKind::error:
        return "error";
    }
    // Reached only by a value that is none of the enumerators above; such a cell is named like a
    // number.
    return "number";
}

// A numpy array that owns `values`.
template <class T> py::array owning(std::vector<T>&& values, const py::dtype& dtype) {
    // The vector moves to the heap so that its buffer keeps its address after this function
    // returns. Nothing may resize it from here on, as the array points straight into it.
    auto* held = new std::vector<T>(std::move(values));
    // The capsule deletes the vector when its last reference goes. Passed as the array's base, it
    // lives as long as the array or any view made of it; without a base numpy would copy the data
    // instead.
    py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array(dtype, {static_cast<py::ssize_t>(held->size())}, {sizeof(T)}, held->data(),
                     owner);
}

// Makes an object array for a column of mixed values, one Python object for each variant: float,
// str, datetime.datetime or datetime.time. It fills the array's slots directly, so the reference
// counts are kept by hand.
py::array objects(std::vector<wg2::TableColumn::Value>&& values) {
    const py::object full = py::module_::import("numpy").attr("full");
    // numpy.full puts None in every slot, each holding its own reference. Slots that are skipped
    // below are thus already valid, and an exception halfway leaves an array that can be freed
    // normally.
    py::array array = full(values.size(), py::none(), "dtype"_a = "O");
    auto** slots = static_cast<PyObject**>(array.mutable_data());
    for (std::size_t i = 0; i < values.size(); ++i) {
        py::object value;
        if (const auto* d = std::get_if<double>(&values[i])) {
            value = py::float_(*d);
        } else if (const auto* s = std::get_if<std::string>(&values[i])) {
            value = text(*s);
        } else if (const auto* m = std::get_if<wg2::Moment>(&values[i])) {
            value = moment(*m);
        } else if (const auto* t = std::get_if<wg2::TimeOfDay>(&values[i])) {
            PyObject* o = PyTime_FromTime(t->hour, t->minute, t->second, t->millisecond * 1000);
            if (o == nullptr) throw py::error_already_set();
            value = py::reinterpret_steal<py::object>(o);
        } else {
            // A value of no listed alternative stays None.
            continue;
        }
        // The slot's reference to None is given up before it is overwritten, and only once the new
        // value exists. release() then hands that value's reference to the slot, so it must not be
        // released again here.
        Py_DECREF(slots[i]);
        slots[i] = value.release().ptr();
    }
    return array;
}

// Times of day as datetime.time objects (None for empty).
py::array timesOfDay(const std::vector<std::int64_t>& times) {
    const py::object full = py::module_::import("numpy").attr("full");
    py::array array = full(times.size(), py::none(), "dtype"_a = "O");
    auto** slots = static_cast<PyObject**>(array.mutable_data());
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (times[i] == wg2::TableColumn::kNoTime) continue;
        // The times are nanoseconds since midnight, cut to whole microseconds, the finest step
        // datetime.time has. 13:45:30.250 is 49'530'250'000 us: the hour is 13, 825 minutes modulo
        // 60 give 45, 49530 seconds modulo 60 give 30, and 250000 us remain. The hour is not
        // reduced, so a count of 24 hours or more raises ValueError.
        const std::int64_t us = times[i] / 1000;
        PyObject* o = PyTime_FromTime(int(us / 3'600'000'000), int(us / 60'000'000 % 60),
                                      int(us / 1'000'000 % 60), int(us % 1'000'000));
        if (o == nullptr) throw py::error_already_set();
        Py_DECREF(slots[i]);
        slots[i] = o;
    }
    return array;
}

// A new exception class `name` of the module, derived from `bases` (a tuple), whose text is
// its message whatever errno and strerror say (an OSError's would be "[Errno 2] ...").
PyObject* exceptionClass(py::module_& m, const char* name, py::tuple bases, const char* doc) {
    const std::string qualified = std::string("wg2.") + name;
    py::dict members;
    // The lambda stands in the class's own members and so comes before OSError's __str__ in the
    // lookup. It shows the first argument, so an instance must be built with the message as its
    // first argument; without arguments the text is empty.
    members["__str__"] = py::eval("lambda self: str(self.args[0]) if self.args else ''");
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), members.ptr());
    if (type == nullptr) throw py::error_already_set();
    // add_object takes a reference of its own. The one from PyErr_NewExceptionWithDoc passes to
    // the caller, which keeps it in a static pointer.
    m.add_object(name, py::handle(type));
    return type;
}

} // namespace

PYBIND11_MODULE(_wg2, m) {
    // Fills the C API table that the PyDateTime and PyTime calls in moment, objects and timesOfDay
    // go through. It must run before any of them, or they would follow a null pointer.
    PyDateTime_IMPORT;
    // Asks threading for the main thread instead of taking the current one, since the module may
    // be imported from another thread.
    mainThread =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    m.doc() = "wg2: Lotus 1-2-3 OS/2 worksheet and chart files";

    // The exception types, kept for the life of the process (plain pointers: nothing of them
    // is released after the interpreter has gone).
    static PyObject* error = py::exception<wg2::Error>(m, "Error").release().ptr();
    // Having `error` as base lets `except wg2.Error` catch this class too; the same holds for the
    // classes below.
    static PyObject* notLotus =
        py::exception<wg2::NotLotusError>(m, "NotLotusError", error).release().ptr();
    static PyObject* protectedError =
        py::exception<wg2::ProtectedError>(m, "ProtectedError", error).release().ptr();
    static PyObject* usage = py::exception<wg2::UsageError>(m, "UsageError", error).release().ptr();
    // The file cannot be opened or read: both a wg2.Error and the OSError Python raises for it.
    const py::handle builtins = py::module_::import("builtins");
    // The classes built from here on have two bases, which is why exceptionClass makes them from a
    // tuple. The three more specific ones derive from fileError, so `except wg2.FileError` catches
    // them as well as the matching built-in name does.
    static PyObject* fileError =
        exceptionClass(m, "FileError", py::make_tuple(py::handle(error), builtins.attr("OSError")),
                       "The file cannot be opened or read (an OSError; errno and strerror say "
                       "why when the system told).");
    static PyObject* notFound =
        exceptionClass(m, "FileNotFoundError",
                       py::make_tuple(py::handle(fileError), builtins.attr("FileNotFoundError")),
                       "There is no file of that name (also the built-in FileNotFoundError).");
    static PyObject* isFolder =
        exceptionClass(m, "IsADirectoryError",
                       py::make_tuple(py::handle(fileError), builtins.attr("IsADirectoryError")),
                       "The path names a folder (also the built-in IsADirectoryError).");
    static PyObject* denied =
        exceptionClass(m, "PermissionError",
                       py::make_tuple(py::handle(fileError), builtins.attr("PermissionError")),
                       "The file may not be read (also the built-in PermissionError).");
    // Turns the library's exceptions into the Python classes above. It captures nothing, as
    // pybind11 takes a plain function pointer, and reaches the classes because they are static. An
    // exception that no clause names leaves the lambda and goes on to the next translator.
    // wg2::Error stands last so that the more specific clauses get their turn first.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const wg2::FileError& e) {
            const int code = e.code().value();
            // ENOENT gives wg2.FileNotFoundError, for example, while a code not listed, 0
            // included, gives plain wg2.FileError.
            PyObject* type = code == ENOENT                    ? notFound
                             : code == EISDIR                  ? isFolder
                             : code == EACCES || code == EPERM ? denied
                                                               : fileError;
            // The message stays the error's text (naming the file); errno and strerror are
            // set as OSError sets them.
            py::object exception = py::reinterpret_borrow<py::object>(type)(e.what());
            // Code 0 means the system gave no reason; errno and strerror then stay None. Setting
            // them afterwards leaves args alone, so str() still shows the message.
            if (code != 0) {
                exception.attr("errno") = code;
                exception.attr("strerror") = e.code().message();
            }
            // The value is already an instance of the type, so Python raises it as it is, with the
            // attributes set above.
            PyErr_SetObject(type, exception.ptr());
        } catch (const wg2::NotLotusError& e) {
            PyErr_SetString(notLotus, e.what());
        } catch (const wg2::ProtectedError& e) {
            PyErr_SetString(protectedError, e.what());
        } catch (const wg2::UsageError& e) {
            PyErr_SetString(usage, e.what());
        } catch (const wg2::Error& e) {
            PyErr_SetString(error, e.what());
        }
    });

    py::class_<wg2::Cell>(m, "Cell", "One cell that holds something, as Sheet.cells() gives it.")
        .def_readonly("row", &wg2::Cell::row, "The row, from 0.")
        .def_readonly("column", &wg2::Cell::column, "The column, from 0.")
        .def_property_readonly("ref", &wg2::Cell::ref, "The cell's name: \"A1\", \"IV8192\".")
        .def_property_readonly(
            "kind", [](const wg2::Cell& c) { return kindName(c.kind); },
            "\"number\", \"date\" (a number whose format shows a date, a time or both), "
            "\"text\" or \"error\".")
        .def_property_readonly(
            "value",
            [](const wg2::Cell& c) -> py::object {
                switch (c.kind) {
                case wg2::CellKind::text:
                    return text(c.text);
                case wg2::CellKind::error:
                    return py::none();
                case wg2::CellKind::date:
                    // A date cell without a moment leaves the switch and is returned as its plain
                    // number.
                    if (c.moment) return moment(*c.moment);
                    break;
                case wg2::CellKind::number:
                    break;
                }
                return py::float_(c.number);
            },
            "The value: a float, a datetime.datetime (a date cell of the years "
            "1 to 9999), a str, or None (an error).")
        .def_property_readonly(
            "display", [](const wg2::Cell& c) { return text(c.display); }, "The text it shows.")
        .def_property_readonly(
            "stored", [](const wg2::Cell& c) { return text(c.stored); },
            "The value as `wg2 convert -f csv` writes it (stored values).")
        .def_readonly("formula", &wg2::Cell::formula,
                      "Whether the cell holds the value its formula had when the file was saved "
                      "(the formula itself is not read).")
        .def_property_readonly(
            "format",
            [](const wg2::Cell& c) {
                return py::dict("kind"_a = c.format.kind, "flags"_a = c.format.flags,
                                "detail"_a = c.format.detail, "alignment"_a = c.format.alignment,
                                "attributes"_a = c.format.attributes);
            },
            "The format fields: a dict of kind, flags, detail, alignment and attributes.")
        .def("__repr__", [](const wg2::Cell& c) {
            return "<wg2.Cell " + c.ref() + " " + kindName(c.kind) + " " + c.stored + ">";
        });

    // call_guard drops the GIL only around the library call itself: pybind11 converts the
    // arguments before it and the result after it, with the GIL held. The same goes for the
    // guarded methods of Chart and Document.
    py::class_<wg2::Sheet>(m, "Sheet")
        .def_property_readonly("name", [](const wg2::Sheet& s) { return text(s.name()); })
        .def_property_readonly("index", &wg2::Sheet::index)
        .def_property_readonly("used_range", &wg2::Sheet::usedRange)
        .def_property_readonly("formula_count", &wg2::Sheet::formulaCount)
        .def_property_readonly("_rows", &wg2::Sheet::usedRows)
        .def_property_readonly("column_widths", &wg2::Sheet::columnWidths)
        .def("_cells", &wg2::Sheet::cells, py::call_guard<py::gil_scoped_release>())
        .def(
            "_table",
            [](const wg2::Sheet& s, const std::string& values, std::optional<std::uint32_t> header,
               std::optional<std::uint32_t> first, std::optional<std::uint32_t> rows) {
                wg2::TableOptions options;
                options.values = valuesOf(values);
                options.header = header;
                options.firstRow = first;
                options.rows = rows;
                // Declared outside the block so that the result outlives it: the reading runs
                // without the GIL, and the Python objects below are made after the GIL is back.
                wg2::Table table;
                {
                    py::gil_scoped_release release;
                    table = s.table(options);
                }
                const py::dtype float64("float64");
                const py::dtype int64("int64");
                py::list names, arrays;
                // The columns are taken by non-const reference because their vectors are moved
                // out; afterwards only the names and table.rows may be relied on.
                for (wg2::TableColumn& c : table.columns) {
                    names.append(text(c.name));
                    switch (c.kind) {
                    case wg2::TableColumn::Kind::number:
                        arrays.append(owning(std::move(c.numbers), float64));
                        break;
                    case wg2::TableColumn::Kind::datetime:
                        // The view reads the same 64-bit counts as nanoseconds since 1970 without
                        // copying, so 86'400'000'000'000 shows as 1970-01-02. It keeps the int64
                        // array, and through it the buffer, alive.
                        arrays.append(
                            owning(std::move(c.times), int64).attr("view")("datetime64[ns]"));
                        break;
                    case wg2::TableColumn::Kind::time:
                        // numpy has no type for a time of day, so these counts become Python
                        // objects and the vector is only read, not handed over.
                        arrays.append(timesOfDay(c.times));
                        break;
                    case wg2::TableColumn::Kind::object:
                        arrays.append(objects(std::move(c.values)));
                        break;
                    }
                }
                // The row count goes along separately, as a table without columns has no array to
                // take it from.
                return py::make_tuple(table.rows, names, arrays);
            },
            "values"_a = "stored", "header"_a = py::none(), "first"_a = py::none(),
            "rows"_a = py::none());

    py::class_<wg2::Chart>(m, "Chart")
        .def_property_readonly("name", [](const wg2::Chart& c) { return text(c.name()); })
        .def_property_readonly("index", &wg2::Chart::index)
        .def("svg", &wg2::Chart::svg, py::call_guard<py::gil_scoped_release>())
        .def("_operations", &wg2::Chart::operationsJson, py::call_guard<py::gil_scoped_release>());

    py::class_<wg2::Document>(m, "Document")
        .def_property_readonly("name", [](const wg2::Document& d) { return text(d.name()); })
        .def_property_readonly(
            "type", [](const wg2::Document& d) { return std::string(wg2::fileTypeName(d.type())); })
        .def_property_readonly("status", &wg2::Document::status)
        .def_property_readonly("formula_count", &wg2::Document::formulaCount)
        .def_property_readonly("damage",
                               [](const wg2::Document& d) {
                                   py::list out;
                                   for (const auto& x : d.damage()) {
                                       out.append(py::dict("section"_a = text(x.section),
                                                           "reason"_a = x.reason, "what"_a = x.what,
                                                           "count"_a = x.count,
                                                           "text"_a = text(x.text)));
                                   }
                                   return out;
                               })
        .def_property_readonly("_sheets", &wg2::Document::sheets)
        .def_property_readonly("_charts", &wg2::Document::charts)
        .def("_info", &wg2::Document::infoJson, py::call_guard<py::gil_scoped_release>());

    m.def(
        "open_path",
        [](const std::filesystem::path& path, const std::string& type) {
            const auto options = openOptions(type);
            py::gil_scoped_release release;
            return wg2::Document::open(path, options);
        },
        "path"_a, "type"_a = "auto");
    m.def(
        "open_bytes",
        [](const py::buffer& source, const std::string& type, const std::string& name) {
            const auto options = openOptions(type);
            const py::buffer_info info = source.request();
            const auto* begin = static_cast<const std::uint8_t*>(info.ptr);
            // Copies the bytes while the GIL is held, so that the reading does not depend on
            // memory that Python code could change or free meanwhile. The size counts items, not
            // bytes: 100 items of 4 bytes make 400.
            std::vector<std::uint8_t> bytes(begin, begin + info.size * info.itemsize);
            // Declared last and so destroyed first: the GIL is back before `info` gives up its
            // hold on the Python buffer, which needs it.
            py::gil_scoped_release release;
            return wg2::Document::open(std::move(bytes), name, options);
        },
        "source"_a, "type"_a = "auto", "name"_a = "<bytes>");
    m.def(
        "convert",
        [](const std::vector<std::filesystem::path>& inputs, const std::string& format,
           const std::string& output, std::optional<std::string> sheet, const std::string& values,
           std::optional<unsigned> jobs, const std::string& type, bool skipUnsuitable) {
            wg2::ConvertRequest request;
            request.inputs = inputs;
            request.format = format;
            request.output = output;
            request.sheet = std::move(sheet);
            // Both words are checked before the GIL is released and the conversion starts, so a
            // wrong one fails with nothing written.
            request.values = valuesOf(values);
            request.open = openOptions(type);
            // None and 0 reach the library as the same request.
            request.jobs = jobs.value_or(0);
            request.skipUnsuitable = skipUnsuitable;
            std::vector<std::string> reports;
            {
                py::gil_scoped_release release;
                // The reports are gathered as plain C++ strings, which needs no GIL; pybind11
                // makes the Python list after the block has ended.
                for (const auto& r : wg2::convert(request)) reports.push_back(r.json);
            }
            return reports;
        },
        "inputs"_a, "format"_a, "output"_a, "sheet"_a = py::none(), "values"_a = "stored",
        "jobs"_a = py::none(), "type"_a = "auto", "skip_unsuitable"_a = false);
    m.def(
        "inventory",
        [](const std::vector<std::filesystem::path>& paths, std::optional<unsigned> jobs,
           const std::string& type) {
            std::vector<wg2::InventoryEntry> entries;
            {
                py::gil_scoped_release release;
                // A wrong type throws here without the GIL. That works because py::value_error is
                // an ordinary C++ exception holding a text; the Python error is made from it only
                // after unwinding has taken the GIL back.
                entries = wg2::inventory(paths, openOptions(type), jobs.value_or(0));
            }
            // Tells a missing value from a zero one: an entry with 0 charts gives 0, one with no
            // count gives None. Both branches are py::object so that the conditional has one type.
            const auto optional = [](const auto& value) {
                return value ? py::cast(*value) : py::object(py::none());
            };
            py::list out;
            for (const auto& e : entries) {
                py::list damage;
                for (const auto& d : e.damage) damage.append(text(d));
                out.append(py::dict(
                    "path"_a = text(e.path), "size"_a = optional(e.size),
                    "sha256"_a = e.sha256.empty() ? py::object(py::none()) : py::cast(e.sha256),
                    "kind"_a = e.kind, "status"_a = e.status, "sheets"_a = optional(e.sheets),
                    "cells"_a = optional(e.cells), "charts"_a = optional(e.charts),
                    "password_protected"_a = optional(e.passwordProtected), "damage"_a = damage,
                    "message"_a = text(e.message)));
            }
            return out;
        },
        "paths"_a, "jobs"_a = py::none(), "type"_a = "auto");
    m.def("formats", [] {
        py::list out;
        for (const auto& f : wg2::formats()) out.append(f.name);
        return out;
    });
}
