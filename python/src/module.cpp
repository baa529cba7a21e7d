// _wg2: the Python extension under the package wg2, a thin layer over the library's public
// interface. Reading and writing run with the GIL released; a sheet's table comes back as numpy
// arrays that own the library's own column buffers (numbers and times), or filled in place
// (objects), never built cell by cell in Python.
#include "wg2/wg2.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <datetime.h>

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
    if (PyThread_get_thread_ident() != mainThread) return;
    using clock = std::chrono::steady_clock;
    static clock::time_point next{};
    const clock::time_point now = clock::now();
    if (now < next) return;
    next = now + std::chrono::milliseconds(20);
    py::gil_scoped_acquire acquire;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

wg2::OpenOptions openOptions(const std::string& type) {
    wg2::OpenOptions options;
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

wg2::Values valuesOf(const std::string& values) {
    if (values == "stored") return wg2::Values::stored;
    if (values == "displayed") return wg2::Values::displayed;
    throw py::value_error("values must be \"stored\" or \"displayed\", not \"" + values + "\"");
}

py::str text(const std::string& s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}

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
    return "number";
}

// A numpy array that owns `values`.
template <class T> py::array owning(std::vector<T>&& values, const py::dtype& dtype) {
    auto* held = new std::vector<T>(std::move(values));
    py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array(dtype, {static_cast<py::ssize_t>(held->size())}, {sizeof(T)}, held->data(),
                     owner);
}

py::array objects(std::vector<wg2::TableColumn::Value>&& values) {
    const py::object full = py::module_::import("numpy").attr("full");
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
        } else {
            continue;
        }
        Py_DECREF(slots[i]);
        slots[i] = value.release().ptr();
    }
    return array;
}

} // namespace

PYBIND11_MODULE(_wg2, m) {
    PyDateTime_IMPORT;
    mainThread =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    m.doc() = "wg2: Lotus 1-2-3 OS/2 worksheet and chart files";

    // The exception types, kept for the life of the process (plain pointers: nothing of them
    // is released after the interpreter has gone).
    static PyObject* error = py::exception<wg2::Error>(m, "Error").release().ptr();
    static PyObject* notLotus =
        py::exception<wg2::NotLotusError>(m, "NotLotusError", error).release().ptr();
    static PyObject* protectedError =
        py::exception<wg2::ProtectedError>(m, "ProtectedError", error).release().ptr();
    static PyObject* usage = py::exception<wg2::UsageError>(m, "UsageError", error).release().ptr();
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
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

    py::class_<wg2::Cell>(m, "Cell")
        .def_readonly("row", &wg2::Cell::row)
        .def_readonly("column", &wg2::Cell::column)
        .def_property_readonly("ref", &wg2::Cell::ref)
        .def_property_readonly("kind", [](const wg2::Cell& c) { return kindName(c.kind); })
        .def_property_readonly("value",
                               [](const wg2::Cell& c) -> py::object {
                                   switch (c.kind) {
                                   case wg2::CellKind::text:
                                       return text(c.text);
                                   case wg2::CellKind::error:
                                       return py::none();
                                   case wg2::CellKind::date:
                                       if (c.moment) return moment(*c.moment);
                                       break;
                                   case wg2::CellKind::number:
                                       break;
                                   }
                                   return py::float_(c.number);
                               })
        .def_property_readonly("display", [](const wg2::Cell& c) { return text(c.display); })
        .def_property_readonly("stored", [](const wg2::Cell& c) { return text(c.stored); })
        .def_readonly("formula", &wg2::Cell::formula)
        .def_property_readonly(
            "format",
            [](const wg2::Cell& c) {
                return py::dict("kind"_a = c.format.kind, "flags"_a = c.format.flags,
                                "detail"_a = c.format.detail, "alignment"_a = c.format.alignment,
                                "attributes"_a = c.format.attributes);
            })
        .def("__repr__", [](const wg2::Cell& c) {
            return "<wg2.Cell " + c.ref() + " " + kindName(c.kind) + " " + c.stored + ">";
        });

    py::class_<wg2::Sheet>(m, "Sheet")
        .def_property_readonly("name", [](const wg2::Sheet& s) { return text(s.name()); })
        .def_property_readonly("index", &wg2::Sheet::index)
        .def_property_readonly("used_range", &wg2::Sheet::usedRange)
        .def_property_readonly("formula_count", &wg2::Sheet::formulaCount)
        .def_property_readonly("column_widths", &wg2::Sheet::columnWidths)
        .def("_cells", &wg2::Sheet::cells, py::call_guard<py::gil_scoped_release>())
        .def(
            "_table",
            [](const wg2::Sheet& s, const std::string& values,
               std::optional<std::uint32_t> header) {
                const wg2::Values v = valuesOf(values);
                wg2::Table table;
                {
                    py::gil_scoped_release release;
                    table = s.table(v, header);
                }
                const py::dtype float64("float64");
                const py::dtype int64("int64");
                py::list names, arrays;
                for (wg2::TableColumn& c : table.columns) {
                    names.append(text(c.name));
                    switch (c.kind) {
                    case wg2::TableColumn::Kind::number:
                        arrays.append(owning(std::move(c.numbers), float64));
                        break;
                    case wg2::TableColumn::Kind::datetime:
                        arrays.append(
                            owning(std::move(c.times), int64).attr("view")("datetime64[ns]"));
                        break;
                    case wg2::TableColumn::Kind::object:
                        arrays.append(objects(std::move(c.values)));
                        break;
                    }
                }
                return py::make_tuple(table.rows, names, arrays);
            },
            "values"_a = "stored", "header"_a = py::none());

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
            std::vector<std::uint8_t> bytes(begin, begin + info.size * info.itemsize);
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
            request.values = valuesOf(values);
            request.open = openOptions(type);
            request.jobs = jobs.value_or(0);
            request.skipUnsuitable = skipUnsuitable;
            std::vector<std::string> reports;
            {
                py::gil_scoped_release release;
                for (const auto& r : wg2::convert(request)) reports.push_back(r.json);
            }
            return reports;
        },
        "inputs"_a, "format"_a, "output"_a, "sheet"_a = py::none(), "values"_a = "stored",
        "jobs"_a = py::none(), "type"_a = "auto", "skip_unsuitable"_a = false);
    m.def("formats", [] {
        py::list out;
        for (const auto& f : wg2::formats()) out.append(f.name);
        return out;
    });
}
