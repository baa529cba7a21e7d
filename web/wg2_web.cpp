// The entry points the page's Worker (and the node tests) call: files in the module's own file
// system in, files there out, and JSON text back. Each answer stays valid until the next call.
#include "web/pictures.hpp"
#include "wg2/wg2.hpp"

#include <emscripten/emscripten.h>

#include <cstdint>

#include <nlohmann/json.hpp>

#include <string>

namespace {

std::string answer;

const char* give(std::string text) {
    answer = std::move(text);
    return answer.c_str();
}

const char* failure(const char* status, const std::string& message) {
    return give(nlohmann::json{{"status", status}, {"message", message}}.dump());
}

} // namespace

extern "C" {

// Converts `input` to `format` in `output` as `wg2 convert` does, with only the sheet or chart
// `sheet` when it is not empty, the texts the cells show when `displayed`; answers the report
// entry (`wg2 convert --report`'s) as JSON.
EMSCRIPTEN_KEEPALIVE const char* wg2_web_convert(const char* input, const char* format,
                                                 const char* output, const char* sheet,
                                                 int displayed) {
    try {
        wg2::ConvertRequest request;
        request.inputs = {input};
        request.format = format;
        request.output = output;
        if (*sheet != '\0') request.sheet = sheet;
        request.values = displayed != 0 ? wg2::Values::displayed : wg2::Values::stored;
        request.jobs = 1;
        const auto reports = wg2::convert(request);
        return give(reports.front().json);
    } catch (const wg2::UsageError& e) {
        return failure("usage", e.what());
    } catch (const std::exception& e) {
        return failure("failed", e.what());
    }
}

// What `wg2 info --json` prints about `input`, with its status.
EMSCRIPTEN_KEEPALIVE const char* wg2_web_info(const char* input) {
    try {
        const wg2::InfoResult info = wg2::info(input);
        return give(nlohmann::json{{"status", info.status},
                                   {"message", info.message},
                                   {"info", nlohmann::json::parse(info.json)}}
                        .dump());
    } catch (const std::exception& e) {
        return failure("failed", e.what());
    }
}

// The chart pictures the conversions since the last call asked for and were not given:
// [{"svg", "maxWidth", "maxHeight"}], for the page to draw and give.
EMSCRIPTEN_KEEPALIVE const char* wg2_web_pictures_asked() {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : wg2::web::takeAsked()) {
        list.push_back({{"svg", a.svg}, {"maxWidth", a.maxWidth}, {"maxHeight", a.maxHeight}});
    }
    return give(list.dump());
}

// The picture of `svg` asked for within maxWidth by maxHeight pixels: `size` bytes of PNG at
// `png`, `width` by `height` pixels. A later conversion takes it.
EMSCRIPTEN_KEEPALIVE void wg2_web_give_picture(const char* svg, int maxWidth, int maxHeight,
                                               const std::uint8_t* png, int size, int width,
                                               int height) {
    wg2::host::Png picture;
    picture.bytes.assign(png, png + size);
    picture.width = width;
    picture.height = height;
    wg2::web::give({svg, maxWidth, maxHeight}, std::move(picture));
}

// Forgets the pictures given (the page opens another file).
EMSCRIPTEN_KEEPALIVE void wg2_web_forget_pictures() {
    wg2::web::forgetGiven();
}

// The formats this build writes: [{"name", "extension", "description"}].
EMSCRIPTEN_KEEPALIVE const char* wg2_web_formats() {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& f : wg2::formats()) {
        list.push_back(
            {{"name", f.name}, {"extension", f.extension}, {"description", f.description}});
    }
    return give(list.dump());
}
}
