/*
 * Traces one document: it opens the file, settles its type, loads the module, runs the driver with
 * a TraceSink and turns each way the run can end into an outcome with its message. The file and
 * its type come before the module, so a file of neither kind is reported as unreadable even where
 * no module can be found.
 */
#include "host/client/trace.hpp"

#include "host/client/block_file.hpp"
#include "host/client/driver.hpp"
#include "host/client/error.hpp"
#include "host/client/module.hpp"
#include "host/client/trace_sink.hpp"
#include "host/writers/output.hpp"

namespace wg2::host {

namespace {

TraceReport readTrace(const TraceRequest& request, std::ostream& out) {
    const std::string name = request.file.string();
    BlockFilePtr file;
    try {
        file = openDiskFile(request.file);
    } catch (const FileError& e) {
        return {Outcome::unreadable, e.what()};
    }

    const auto type = request.type ? request.type : detectFileType(*file);
    if (!type) return {Outcome::unreadable, name + ": not a worksheet or chart file"};

    // Declared ahead of the driver, so it is destroyed after it: the destructor may unload the
    // library whose entries the driver calls.
    std::optional<Module> module;
    try {
        module.emplace(Module::locate(request.module));
    } catch (const ModuleError& e) {
        return {Outcome::failed, e.what()};
    }

    TraceSink sink(out, request.maxOutput);
    // A trace asks the filter for no extensions: its lines are what the interface gives.
    ReadOptions options;
    options.type = *type;
    options.band = request.band;
    options.stopEvery = request.stopEvery;
    options.checkpoint = request.checkpoint;
    Driver driver(*module, sink, options);
    ReadResult result;
    try {
        result = driver.run(*file);
    } catch (const FileError& e) {
        return {Outcome::unreadable, name + ": " + e.what()};
    } catch (const TraceSink::Full&) {
        // Full has no base class, so the Error handler below would not take it. The lines already
        // written are whole.
        return {Outcome::cut, name + ": the trace reached its limit of " +
                                  sizeText(request.maxOutput) +
                                  " and ends there (--max-output SIZE raises it)"};
    } catch (const Error& e) {
        return {Outcome::failed, name + ": " + e.what()};
    }
    if (result.openResult == VW_PROTECTED) {
        return {Outcome::unreadable, name + ": the worksheet is password-protected"};
    }
    if (result.notOfForm) {
        return {Outcome::unreadable,
                name + ": not a " + std::string(fileTypeName(*type)) + " file"};
    }
    if (result.refused()) {
        return {Outcome::unreadable, name + ": the filter refused the file (VwStreamOpen gave " +
                                         std::to_string(result.openResult) + ")"};
    }
    return {};
}

} // namespace

TraceReport traceFile(const TraceRequest& request, std::ostream& out) {
    // The destructor runs after the report is built and also while an exception unwinds, so one
    // flush covers both ways out.
    struct Flush {
        std::ostream& out;
        ~Flush() { out.flush(); }
    } flush{out};
    return readTrace(request, out);
}

} // namespace wg2::host
