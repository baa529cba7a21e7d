#include "host/writers/picture.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace wg2::host {

namespace {

// A picture's height is bounded like its width, so that a drawing of odd proportions cannot
// ask for a surface of gigabytes.
constexpr double kMaxSide = 16384;

struct Unref {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(GError* e) const { g_error_free(e); }
};
template <class T> using Owned = std::unique_ptr<T, Unref>;

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    auto& bytes = *static_cast<std::vector<std::uint8_t>*>(closure);
    bytes.insert(bytes.end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

Png renderPng(const std::string& svg, int pixelWidth) {
    Png png;
    GError* raw = nullptr;
    Owned<RsvgHandle> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &raw));
    Owned<GError> error(raw);
    if (!handle) {
        png.error = "its drawing could not be read (" +
                    std::string(error ? error->message : "no reason given") + ")";
        return png;
    }
    double width = 0, height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) || width <= 0 ||
        height <= 0) {
        png.error = "its drawing has no size";
        return png;
    }
    png.width = pixelWidth;
    png.height =
        static_cast<int>(std::clamp(std::round(pixelWidth * height / width), 1.0, kMaxSide));
    Owned<cairo_surface_t> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, png.width, png.height));
    Owned<cairo_t> cr(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, double(png.width), double(png.height)};
    raw = nullptr;
    const bool drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &raw);
    error.reset(raw);
    if (!drawn || cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        png.error =
            "its drawing could not be rendered (" +
            std::string(error ? error->message : cairo_status_to_string(cairo_status(cr.get()))) +
            ")";
        return png;
    }
    cairo_surface_flush(surface.get());
    if (cairo_surface_write_to_png_stream(surface.get(), append, &png.bytes) !=
        CAIRO_STATUS_SUCCESS) {
        png.bytes.clear();
        png.error = "its picture could not be encoded";
    }
    return png;
}

} // namespace wg2::host

// Fontconfig, which the renderer's text layout loads, keeps its configuration and font caches
// for the life of the process and does not free them at exit; for LeakSanitizer (in the
// sanitizer builds) they are not leaks, and not worth a word. The sanitizer runtime alone reads
// these hooks.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_options() {
    return "print_suppressions=0";
}
