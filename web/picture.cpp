// The web build's chart pictures: those the page drew and gave (web/pictures.hpp); for any
// other, none, and the writers say which picture is missing.
#include "web/pictures.hpp"

#include <map>
#include <tuple>
#include <utility>

namespace wg2::web {

namespace {

using Key = std::tuple<std::string, int, int>;

std::map<Key, host::Png>& given() {
    static std::map<Key, host::Png> pictures;
    return pictures;
}

std::vector<PictureAsked>& asked() {
    static std::vector<PictureAsked> pictures;
    return pictures;
}

} // namespace

std::vector<PictureAsked> takeAsked() {
    return std::exchange(asked(), {});
}

void give(const PictureAsked& a, host::Png png) {
    given()[Key{a.svg, a.maxWidth, a.maxHeight}] = std::move(png);
}

void forgetGiven() {
    given().clear();
    asked().clear();
}

} // namespace wg2::web

namespace wg2::host {

Png renderPng(const std::string& svg, int maxWidth, int maxHeight) {
    const auto found = web::given().find(web::Key{svg, maxWidth, maxHeight});
    if (found != web::given().end()) return found->second;
    web::asked().push_back({svg, maxWidth, maxHeight});
    Png png;
    png.error = "the page has not drawn it";
    return png;
}

} // namespace wg2::host
