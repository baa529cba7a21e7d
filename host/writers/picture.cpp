#include "host/writers/picture.hpp"

#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

namespace wg2::host {

namespace {

// The renderer's libraries (librsvg with cairo, and through them pango, fontconfig, glib and some
// forty more) are loaded when the first picture is drawn, not when the program starts: loading
// them takes longer than converting a sheet of 100,000 cells, and most conversions draw nothing.
// Their system names, the ones Debian's runtime packages give them:
constexpr const char* kRsvgLibrary = "librsvg-2.so.2";
constexpr const char* kCairoLibrary = "libcairo.so.2";
constexpr const char* kGObjectLibrary = "libgobject-2.0.so.0";
constexpr const char* kGLibLibrary = "libglib-2.0.so.0";

// The entries of those libraries that drawing takes, typed from their own headers.
struct Library {
    decltype(&rsvg_handle_new_from_data) newFromData;
    decltype(&rsvg_handle_get_intrinsic_size_in_pixels) intrinsicSize;
    decltype(&rsvg_handle_get_intrinsic_dimensions) intrinsicDimensions;
    decltype(&rsvg_handle_render_document) renderDocument;
    decltype(&g_object_unref) objectUnref;
    decltype(&g_error_free) errorFree;
    decltype(&cairo_image_surface_create) surfaceCreate;
    decltype(&cairo_image_surface_get_data) surfaceData;
    decltype(&cairo_image_surface_get_stride) surfaceStride;
    decltype(&cairo_surface_flush) surfaceFlush;
    decltype(&cairo_surface_destroy) surfaceDestroy;
    decltype(&cairo_create) create;
    decltype(&cairo_destroy) destroy;
    decltype(&cairo_set_source_rgb) setSourceRgb;
    decltype(&cairo_paint) paint;
    decltype(&cairo_status) status;
    decltype(&cairo_status_to_string) statusToString;
};

// Loads the libraries and finds their entries; the reason as a sentence part when it cannot.
// Never unloaded: their caches and threads live to the end of the process.
std::string loadLibrary(Library& lib) {
    void* handles[4] = {};
    const char* const names[4] = {kRsvgLibrary, kCairoLibrary, kGObjectLibrary, kGLibLibrary};
    for (int i = 0; i < 4; ++i) {
        handles[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
        if (handles[i] == nullptr) {
            const char* why = dlerror();
            return std::string("the picture libraries could not be loaded (") +
                   (why != nullptr ? why : names[i]) + ")";
        }
    }
    std::string missing;
    const auto find = [&](auto& entry, int library, const char* name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
            dlsym(handles[library], name));
        if (entry == nullptr && missing.empty()) missing = name;
    };
    find(lib.newFromData, 0, "rsvg_handle_new_from_data");
    find(lib.intrinsicSize, 0, "rsvg_handle_get_intrinsic_size_in_pixels");
    find(lib.intrinsicDimensions, 0, "rsvg_handle_get_intrinsic_dimensions");
    find(lib.renderDocument, 0, "rsvg_handle_render_document");
    find(lib.surfaceCreate, 1, "cairo_image_surface_create");
    find(lib.surfaceData, 1, "cairo_image_surface_get_data");
    find(lib.surfaceStride, 1, "cairo_image_surface_get_stride");
    find(lib.surfaceFlush, 1, "cairo_surface_flush");
    find(lib.surfaceDestroy, 1, "cairo_surface_destroy");
    find(lib.create, 1, "cairo_create");
    find(lib.destroy, 1, "cairo_destroy");
    find(lib.setSourceRgb, 1, "cairo_set_source_rgb");
    find(lib.paint, 1, "cairo_paint");
    find(lib.status, 1, "cairo_status");
    find(lib.statusToString, 1, "cairo_status_to_string");
    find(lib.objectUnref, 2, "g_object_unref");
    find(lib.errorFree, 3, "g_error_free");
    if (!missing.empty()) {
        return "the picture libraries could not be loaded (" + missing + " not found in " +
               names[0] + " or the libraries below it)";
    }
    return {};
}

// What the libraries made, released through them.
template <class T> using Owned = std::unique_ptr<T, void (*)(T*)>;

// Draws `svg` on a white ground within `width` by `height` pixels, which become its size; its
// pixels as RGB rows, or an error.
std::string drawPixels(const Library& lib, const std::string& svg, int& width, int& height,
                       std::vector<std::uint8_t>& rgb) {
    const auto unref = [&lib](auto* object) { lib.objectUnref(object); };
    GError* raw = nullptr;
    std::unique_ptr<RsvgHandle, decltype(unref)> handle(
        lib.newFromData(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &raw), unref);
    Owned<GError> error(raw, lib.errorFree);
    if (!handle) {
        return "its drawing could not be read (" +
               std::string(error ? error->message : "no reason given") + ")";
    }
    double w = 0, h = 0;
    if (!lib.intrinsicSize(handle.get(), &w, &h) || w <= 0 || h <= 0) {
        return "its drawing has no size";
    }
    // What fills the picture is the view box, whose proportions the drawing's size in pixels
    // only rounds; without one, that size.
    gboolean hasViewBox = false;
    RsvgRectangle box{0, 0, w, h};
    lib.intrinsicDimensions(handle.get(), nullptr, nullptr, nullptr, nullptr, &hasViewBox, &box);
    if (!hasViewBox || box.width <= 0 || box.height <= 0) box = {0, 0, w, h};
    // A tall drawing is fitted by its height, so that the pixels never exceed the box, whatever
    // the drawing's proportions.
    double scale = width / box.width; // pixels per unit of the view box
    if (box.height * scale > height) {
        scale = height / box.height;
        width = static_cast<int>(std::max(1.0, std::round(box.width * scale)));
    } else {
        height = static_cast<int>(std::max(1.0, std::round(box.height * scale)));
    }
    Owned<cairo_surface_t> surface(lib.surfaceCreate(CAIRO_FORMAT_RGB24, width, height),
                                   lib.surfaceDestroy);
    Owned<cairo_t> cr(lib.create(surface.get()), lib.destroy);
    lib.setSourceRgb(cr.get(), 1, 1, 1);
    lib.paint(cr.get());
    // The view box at the picture's corner, at the scale above and a millionth more (a
    // thousandth of a pixel across a picture of 1600). The renderer centres the view box in the
    // drawing's rounded size, and a fraction of a pixel left there puts every hatch pattern
    // (whose tiles start at the view box's corner) between pixels; and a tile that comes out a
    // hair under a whole number of pixels by rounding is not taken as whole, where a hair over
    // is. Either way the renderer filters every pixel it fills with the pattern: a hatched
    // chart took ten to thirty times as long.
    const double inner = std::min(w / box.width, h / box.height); // view box in the drawing
    const double k = scale / inner * (1 + 1e-6);
    const RsvgRectangle viewport{-k * (w - box.width * inner) / 2,
                                 -k * (h - box.height * inner) / 2, k * w, k * h};
    raw = nullptr;
    const bool drawn = lib.renderDocument(handle.get(), cr.get(), &viewport, &raw);
    error.reset(raw);
    if (!drawn || lib.status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        return "its drawing could not be rendered (" +
               std::string(error ? error->message : lib.statusToString(lib.status(cr.get()))) + ")";
    }
    lib.surfaceFlush(surface.get());
    // RGB24 keeps each pixel as a native 32-bit word, red in bits 16 to 23.
    const unsigned char* data = lib.surfaceData(surface.get());
    const int stride = lib.surfaceStride(surface.get());
    rgb.resize(std::size_t{3} * width * height);
    std::uint8_t* out = rgb.data();
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint32_t px;
            std::memcpy(&px, row + 4 * x, 4);
            *out++ = static_cast<std::uint8_t>(px >> 16);
            *out++ = static_cast<std::uint8_t>(px >> 8);
            *out++ = static_cast<std::uint8_t>(px);
        }
    }
    return {};
}

// The renderer and the libraries below it (cairo, pango, fontconfig, glib) keep caches of their
// own per thread and for the process; all drawing is done on one thread of its own, which
// lives as long as the process, so that they only ever see that thread. Encoding the pixels as
// PNG, most of a picture's time, runs on the callers' threads at once.
class Renderer {
public:
    static Renderer& get() {
        static Renderer* renderer = new Renderer; // never ended: its thread serves to the exit
        return *renderer;
    }

    std::string draw(const std::string& svg, int& width, int& height,
                     std::vector<std::uint8_t>& rgb) {
        Job job{&svg, &width, &height, &rgb, {}, false};
        std::unique_lock lock(mutex_);
        jobs_.push_back(&job);
        changed_.notify_all();
        changed_.wait(lock, [&] { return job.done; });
        return job.error;
    }

private:
    struct Job {
        const std::string* svg;
        int* width;
        int* height;
        std::vector<std::uint8_t>* rgb;
        std::string error;
        bool done;
    };

    Renderer() {
        std::thread([this] { serve(); }).detach();
    }

    void serve() {
        Library lib{};
        const std::string unavailable = loadLibrary(lib);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !jobs_.empty(); });
            Job* job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            std::string error;
            try {
                error = unavailable.empty()
                            ? drawPixels(lib, *job->svg, *job->width, *job->height, *job->rgb)
                            : unavailable;
            } catch (const std::exception& e) {
                error = std::string("its picture could not be made (") + e.what() + ")";
            }
            lock.lock();
            job->error = std::move(error);
            job->done = true;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job*> jobs_;
};

} // namespace

Png renderPng(const std::string& svg, int maxWidth, int maxHeight) {
    Png png;
    std::vector<std::uint8_t> rgb;
    int width = std::max(1, maxWidth), height = std::max(1, maxHeight);
    try {
        png.error = Renderer::get().draw(svg, width, height, rgb);
    } catch (const std::system_error& e) {
        // The renderer's thread could not be made (a later picture tries again).
        png.error = std::string("its picture could not be made (") + e.what() + ")";
    }
    if (!png.error.empty()) return png;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    image.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    png.bytes.resize(size);
    if (!png_image_write_to_memory(&image, png.bytes.data(), &size, 0, rgb.data(), 0, nullptr)) {
        png.bytes.clear();
        png.error = std::string("its picture could not be encoded (") + image.message + ")";
        png_image_free(&image);
        return png;
    }
    png.bytes.resize(size);
    png.width = width;
    png.height = height;
    return png;
}

} // namespace wg2::host

// For the sanitizer builds, read by the sanitizer runtime alone:
// - Fontconfig, which the renderer's text layout loads, keeps its configuration and font caches
//   for the life of the process and does not free them at exit: no leaks, and not worth a word.
// - The text layout hands fontconfig's work to threads of its own and waits for them through
//   glib's locks, which ThreadSanitizer cannot see; what it reports between those threads and
//   the renderer's is theirs. Our threads meet the renderer only through Renderer's lock.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_options() {
    return "print_suppressions=0";
}
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpangoft2-1.0.so\n";
}
