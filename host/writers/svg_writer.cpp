// How the drawing operations of a chart become SVG.
//
// Coordinates. The drawing's y grows upward; SVG's grows downward. Every y is written negated,
// and the view box is the drawing header's bounds in that flipped space (x from the left bound,
// -y from the negated top bound), so the chart keeps its proportions and nothing is mirrored,
// texts included. Where an item reaches beyond the bounds (a pie's labels often do), the view
// box grows to take it in, texts by an estimate of their extent from the font's height and the
// text's length and alignment. A pixel means the view box's width divided by the width the
// picture is shown at: by default 800, or wider until the smallest text is 11 pixels high
// (legibleWidth), 4000 at most; for a picture bounded in height (XLSX's) and taller than that
// bound, the view box's height divided by it.
//
// Attributes stay in force until replaced, as the filter expects; before any of them the pen
// is solid black of width 1, the brush solid white, texts black, the background white and the
// background mode 1.
//
// - Pens: style 0 solid; 1 dashes, 2 dots, 3 dash-dot, 4 dash-dot-dot (dash 6, dot 1.5, gap 3
//   pixels, times the pen's width); 5 draws no line. A width of 0 or 1 is a hairline one pixel
//   wide, never invisible; a width w above 1 is w pixels.
// - Brushes: style 0 solid, 1 no fill, 2 hatched with hatch 0 horizontal, 1 vertical,
//   2 forward diagonal (\), 3 backward diagonal (/), 4 cross, 5 diagonal cross, as SVG patterns
//   of lines in the brush colour every 8 pixels, counted from the picture's top-left corner (a
//   renderer fills a pattern that starts on a pixel many times faster than one that starts
//   between pixels, as one from the drawing's own origin does). Between the lines the pattern
//   is clear, unless the background mode (attribute 263) is 2: then the gaps are filled with
//   the background colour (attribute 264) in force when the shape is drawn. Other styles fill
//   solid.
// - Rectangles and ellipses take their box in either orientation (a bar below the zero line
//   comes with its top under its bottom). Open point lists are polylines without fill, closed
//   ones polygons outlined and filled.
// - Pie slices: angles in tenths of a degree from the positive x axis, counter-clockwise as
//   seen (y up), of either sign; a sweep of a full turn or more draws the whole ellipse, a
//   sweep of nothing only the radius at its angle.
// - Texts: the point is at the left end, the right end or the centre (alignment & 6: 0, 2, 6)
//   and at the top, the bottom or on the baseline (alignment & 24: 0, 8, 24), as text-anchor
//   and as a shift of the baseline by the font's ascent (0.9 em) or descent (0.21 em), which
//   every renderer honours. The font's height is its size in drawing units; flag 1 is bold,
//   flag 2 italic, flag 16 underlined. Texts on an ellipse (arc texts) stand at the point of
//   the outline at their angle, with the same alignment.
// - Texts never get a background box: the filter sets mode 1 before every text.
// - Codes the host does not know are noted in a comment and not drawn.
#include "host/writers/svg_writer.hpp"

#include "host/document/display.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <tuple>

namespace wg2::host {

namespace {

// A number for an attribute: integers as they are, others to three decimals.
std::string num(double v) {
    if (v == std::floor(v) && std::fabs(v) < 1e9) {
        return std::to_string(static_cast<long long>(v));
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

struct Normalised {
    double left, right, bottom, top; // left <= right, bottom <= top, y up
};

Normalised normalise(const VwBox& box) {
    return {std::min<double>(box.left, box.right), std::max<double>(box.left, box.right),
            std::min<double>(box.top, box.bottom), std::max<double>(box.top, box.bottom)};
}

struct Hatch {
    std::uint16_t hatch;
    Colour colour;
    std::optional<Colour> gaps;
#ifdef __EMSCRIPTEN__
    // The web build's libc++ 13 has no <=> for std::optional; the map needs only <.
    bool operator<(const Hatch& o) const {
        return std::tie(hatch, colour, gaps) < std::tie(o.hatch, o.colour, o.gaps);
    }
#else
    auto operator<=>(const Hatch&) const = default;
#endif
};

// The extent of a text: its width guessed from its length (0.6 em a character, a little more
// than the average of the faces a renderer picks for Arial), its height the font's ascent and
// descent about the baseline, placed as text() places it.
struct TextPlace {
    double x, baseline; // in SVG's space (y down)
    const char* anchor; // "start", "middle", "end"
    const char* shift;  // the dy of the baseline, or null
};

TextPlace placeText(double x, double y, std::uint16_t align) {
    TextPlace p{x, -y, "start", nullptr};
    switch (align & 6) {
    case ALIGN_RIGHT:
        p.anchor = "end";
        break;
    case ALIGN_HCENTRE:
        p.anchor = "middle";
        break;
    default:
        break;
    }
    switch (align & 24) {
    case ALIGN_TOP:
        p.shift = "0.9em";
        break;
    case ALIGN_BOTTOM:
        p.shift = "-0.21em";
        break;
    default:
        break; // baseline
    }
    return p;
}

constexpr double kAscent = 0.9, kDescent = 0.21, kCharWidth = 0.6;

// Everything the drawing covers, in SVG's space: the header's bounds and every item, texts by
// the estimate above, outlines with half their pen's width.
class Extent {
public:
    Extent(const Normalised& bounds, double px)
        : left_(bounds.left), right_(bounds.right), top_(-bounds.top), bottom_(-bounds.bottom),
          px_(px) {}

    void take(const DrawOp& op) {
        std::visit([this](const auto& o) { add(o); }, op);
    }

    double left() const { return left_; }
    double top() const { return top_; }
    double width() const { return right_ - left_; }
    double height() const { return bottom_ - top_; }

private:
    void add(const Font& f) { font_ = f; }
    void add(const Pen& p) { pen_ = p; }
    template <class Other> void add(const Other&) {}

    void add(const Rectangle& r) { outline(normalise(r.box)); }
    void add(const Ellipse& e) { outline(normalise(e.box)); }
    void add(const Line& l) {
        stroked(l.from.x, -l.from.y);
        stroked(l.to.x, -l.to.y);
    }
    void add(const Polygon& p) {
        for (const Point& pt : p.points) stroked(pt.x, -pt.y);
    }
    void add(const PieSlice& s) {
        const Normalised b = normalise(s.box);
        const int sweep = int{s.endAngle} - int{s.startAngle};
        if (std::abs(sweep) >= 3600) return outline(b);
        const double cx = (b.left + b.right) / 2, cy = (b.bottom + b.top) / 2;
        const double rx = (b.right - b.left) / 2, ry = (b.top - b.bottom) / 2;
        const auto at = [&](long tenths) {
            const double a = static_cast<double>(tenths) * std::numbers::pi / 1800.0;
            stroked(cx + rx * std::cos(a), -(cy + ry * std::sin(a)));
        };
        stroked(cx, -cy);
        const long from = std::min(s.startAngle, s.endAngle),
                   to = std::max(s.startAngle, s.endAngle);
        at(from);
        at(to);
        // The ends of the axes the arc passes.
        for (long q = (from / 900 - 1) * 900; q <= to; q += 900) {
            if (q > from && q < to) at(q);
        }
    }
    void add(const TextItem& t) { text(t.at.x, t.at.y, t.align, t.text); }
    void add(const ArcText& t) {
        const Normalised b = normalise(t.box);
        const double a = t.angle * std::numbers::pi / 1800.0;
        text((b.left + b.right) / 2 + (b.right - b.left) / 2 * std::cos(a),
             (b.bottom + b.top) / 2 + (b.top - b.bottom) / 2 * std::sin(a), t.align, t.text);
    }

    void text(double x, double y, std::uint16_t align, const std::string& text) {
        const std::size_t length = utf8Length(text);
        if (length == 0) return;
        const double size = std::max<int>(1, std::abs(font_.height));
        const double width = kCharWidth * size * static_cast<double>(length);
        const TextPlace p = placeText(x, y, align);
        const double from = *p.anchor == 's'   ? p.x
                            : *p.anchor == 'e' ? p.x - width
                                               : p.x - width / 2;
        double baseline = p.baseline;
        if (p.shift != nullptr) baseline += (*p.shift == '-' ? -kDescent : kAscent) * size;
        point(from, baseline - kAscent * size);
        point(from + width, baseline + kDescent * size);
    }

    void outline(const Normalised& b) {
        stroked(b.left, -b.top);
        stroked(b.right, -b.bottom);
    }
    void stroked(double x, double y) {
        const double half = pen_.style == PEN_NONE ? 0 : std::max<int>(1, pen_.width) * px_ / 2;
        point(x - half, y - half);
        point(x + half, y + half);
    }
    void point(double x, double y) {
        left_ = std::min(left_, x);
        right_ = std::max(right_, x);
        top_ = std::min(top_, y);
        bottom_ = std::max(bottom_, y);
    }

    double left_, right_, top_, bottom_, px_;
    Font font_;
    Pen pen_;
};

class SvgChart {
public:
    SvgChart(const Chart& chart, const SvgOptions& options) : chart_(chart), options_(options) {
        const Normalised b = normalise(chart.header.bounds);
        const std::optional<double> smallest =
            options.pixelWidth > 0 ? std::nullopt : smallestText(chart);
        const auto shownWidth = [&](double units) {
            return options.pixelWidth > 0 ? options.pixelWidth : legibleWidth(units, smallest);
        };
        pixels_ = shownWidth(std::max(1.0, b.right - b.left));
        Extent extent(b, pixel(std::max(1.0, b.right - b.left), std::max(1.0, b.top - b.bottom)));
        for (const DrawOp& op : chart.drawing) extent.take(op);
        // Whole units, so that a drawing inside its bounds keeps them as they are.
        minX_ = std::floor(extent.left());
        minY_ = std::floor(extent.top());
        width_ = std::max(1.0, std::ceil(extent.left() + extent.width()) - minX_);
        height_ = std::max(1.0, std::ceil(extent.top() + extent.height()) - minY_);
        // The view box may have grown past the bounds (labels beyond them).
        pixels_ = std::max(pixels_, shownWidth(width_));
        px_ = pixel(width_, height_);
        fittedByHeight_ = px_ != width_ / pixels_;
    }

    std::string render() {
        for (const DrawOp& op : chart_.drawing) std::visit([this](const auto& o) { draw(o); }, op);
        std::string out;
        if (options_.standalone) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out += "<svg";
        if (options_.standalone) out += " xmlns=\"http://www.w3.org/2000/svg\"";
        const double pixelWidth =
            fittedByHeight_ ? std::max(1.0, std::round(width_ / px_)) : pixels_;
        const double pixelHeight =
            fittedByHeight_ ? options_.maxPixelHeight : pixels_ * height_ / width_;
        out += " class=\"wg2-chart\" width=\"" + num(pixelWidth) + "\" height=\"" +
               num(std::round(pixelHeight)) + "\" viewBox=\"" + num(minX_) + " " + num(minY_) +
               " " + num(width_) + " " + num(height_) + "\">\n";
        out += "<title>" + xmlEscape(chart_.name) + "</title>\n";
        if (!defs_.empty()) out += "<defs>\n" + defs_ + "</defs>\n";
        out += "<rect class=\"background\" x=\"" + num(minX_) + "\" y=\"" + num(minY_) +
               "\" width=\"" + num(width_) + "\" height=\"" + num(height_) + "\" fill=\"" +
               cssColour(chart_.header.backColour) + "\"/>\n";
        out += body_;
        out += "</svg>\n";
        return out;
    }

private:
    // A pixel in drawing units for a drawing of that size: a pixelWidth-th of its width, or
    // more when that would make it taller than maxPixelHeight pixels. The hatches' tiles are
    // whole pixels of the picture only so: a tall picture's tiles of a fraction more or less
    // made the renderer filter every pixel it filled with them (60 hatched fills of a drawing
    // of 1000 by 2100 units took 216 s instead of 0.1 s).
    double pixel(double width, double height) const {
        const double px = width / std::max(1.0, pixels_);
        const double tall = options_.maxPixelHeight > 0 ? height / options_.maxPixelHeight : 0;
        return tall > px ? tall : px;
    }

    // ---- Attributes ----
    void draw(const Font& f) { font_ = f; }
    void draw(const Pen& p) { pen_ = p; }
    void draw(const Brush& b) { brush_ = b; }
    void draw(const TextColour& c) { textColour_ = c.colour; }
    void draw(const BackMode& m) { backMode_ = m.mode; }
    void draw(const BackColour& c) { backColour_ = c.colour; }
    void draw(const UnknownOp& u) {
        body_ += "<!-- " + std::string(u.attribute ? "attribute " : "item ") +
                 std::to_string(u.code) + " of " + std::to_string(u.size) +
                 " bytes is not drawn -->\n";
    }

    // ---- Items ----
    void draw(const Rectangle& r) {
        const Normalised b = normalise(r.box);
        body_ += "<rect x=\"" + num(b.left) + "\" y=\"" + num(-b.top) + "\" width=\"" +
                 num(b.right - b.left) + "\" height=\"" + num(b.top - b.bottom) + "\"" + fill() +
                 stroke() + "/>\n";
    }
    void draw(const Ellipse& e) {
        const Normalised b = normalise(e.box);
        body_ += ellipse(b) + fill() + stroke() + "/>\n";
    }
    void draw(const Line& l) {
        body_ += "<line x1=\"" + num(l.from.x) + "\" y1=\"" + num(-l.from.y) + "\" x2=\"" +
                 num(l.to.x) + "\" y2=\"" + num(-l.to.y) + "\"" + stroke() + "/>\n";
    }
    void draw(const Polygon& p) {
        std::string points;
        for (const Point& pt : p.points) {
            if (!points.empty()) points += ' ';
            points += num(pt.x) + "," + num(-pt.y);
        }
        if (p.closed) {
            body_ += "<polygon points=\"" + points + "\"" + fill() + stroke() + "/>\n";
        } else {
            body_ += "<polyline points=\"" + points + "\" fill=\"none\"" + stroke() + "/>\n";
        }
    }
    void draw(const PieSlice& s) {
        const Normalised b = normalise(s.box);
        const int sweep = int{s.endAngle} - int{s.startAngle};
        if (std::abs(sweep) >= 3600) {
            body_ += ellipse(b) + " class=\"pie-slice\"" + fill() + stroke() + "/>\n";
            return;
        }
        const double cx = (b.left + b.right) / 2, cy = (b.bottom + b.top) / 2;
        const double rx = (b.right - b.left) / 2, ry = (b.top - b.bottom) / 2;
        const auto at = [&](int tenths) {
            const double a = tenths * std::numbers::pi / 1800.0;
            return num(cx + rx * std::cos(a)) + "," + num(-(cy + ry * std::sin(a)));
        };
        std::string d = "M" + num(cx) + "," + num(-cy) + " L" + at(s.startAngle);
        if (sweep != 0) {
            // Counter-clockwise as seen is SVG's negative sweep direction (flag 0).
            d += " A" + num(rx) + "," + num(ry) + " 0 " + (std::abs(sweep) > 1800 ? "1" : "0") +
                 " " + (sweep > 0 ? "0" : "1") + " " + at(s.endAngle);
        }
        d += " Z";
        body_ += "<path class=\"pie-slice\" d=\"" + d + "\"" + fill() + stroke() + "/>\n";
    }
    void draw(const TextItem& t) { text(t.at.x, t.at.y, t.align, t.text, "text"); }
    void draw(const ArcText& t) {
        const Normalised b = normalise(t.box);
        const double a = t.angle * std::numbers::pi / 1800.0;
        const double x = (b.left + b.right) / 2 + (b.right - b.left) / 2 * std::cos(a);
        const double y = (b.bottom + b.top) / 2 + (b.top - b.bottom) / 2 * std::sin(a);
        text(x, y, t.align, t.text, "arc-text");
    }

    void text(double x, double y, std::uint16_t align, const std::string& text, const char* cls) {
        const TextPlace p = placeText(x, y, align);
        const char* anchor = p.anchor;
        const char* shift = p.shift;
        std::string out =
            "<text class=\"" + std::string(cls) + "\" x=\"" + num(x) + "\" y=\"" + num(-y) + "\"";
        if (shift != nullptr) out += " dy=\"" + std::string(shift) + "\"";
        out += " text-anchor=\"" + std::string(anchor) + "\" font-family=\"" +
               xmlEscape(font_.face) + ", Helvetica, 'Liberation Sans', sans-serif\" font-size=\"" +
               num(std::max<int>(1, std::abs(font_.height))) + "\"";
        if (font_.bold) out += " font-weight=\"bold\"";
        if (font_.italic) out += " font-style=\"italic\"";
        if (font_.underline) out += " text-decoration=\"underline\"";
        out += " fill=\"" + cssColour(textColour_) + "\" xml:space=\"preserve\">" +
               xmlEscape(text) + "</text>\n";
        body_ += out;
    }

    std::string ellipse(const Normalised& b) const {
        return "<ellipse cx=\"" + num((b.left + b.right) / 2) + "\" cy=\"" +
               num(-(b.bottom + b.top) / 2) + "\" rx=\"" + num((b.right - b.left) / 2) +
               "\" ry=\"" + num((b.top - b.bottom) / 2) + "\"";
    }

    double strokeWidth() const { return std::max<int>(1, pen_.width) * px_; }

    std::string stroke() const {
        if (pen_.style == PEN_NONE) return " stroke=\"none\"";
        const double w = strokeWidth();
        std::string out =
            " stroke=\"" + cssColour(pen_.colour) + "\" stroke-width=\"" + num(w) + "\"";
        const double dash = 6 * w, dot = 1.5 * w, gap = 3 * w;
        std::string pattern;
        switch (pen_.style) {
        case 1:
            pattern = num(dash) + " " + num(gap);
            break;
        case 2:
            pattern = num(dot) + " " + num(gap);
            break;
        case 3:
            pattern = num(dash) + " " + num(gap) + " " + num(dot) + " " + num(gap);
            break;
        case 4:
            pattern = num(dash) + " " + num(gap) + " " + num(dot) + " " + num(gap) + " " +
                      num(dot) + " " + num(gap);
            break;
        default:
            break;
        }
        if (!pattern.empty()) out += " stroke-dasharray=\"" + pattern + "\"";
        return out;
    }

    std::string fill() {
        switch (brush_.style) {
        case BRUSH_NONE:
            return " fill=\"none\"";
        case BRUSH_HATCHED:
            return " fill=\"url(#" + hatchPattern() + ")\"";
        default:
            return " fill=\"" + cssColour(brush_.colour) + "\"";
        }
    }

    // The id of the pattern for the brush in force, made on first use.
    std::string hatchPattern() {
        const Hatch key{static_cast<std::uint16_t>(brush_.hatch % 6), brush_.colour,
                        backMode_ == 2 ? std::optional<Colour>(backColour_) : std::nullopt};
        auto [it, added] = patterns_.try_emplace(key, options_.idPrefix + "-hatch-" +
                                                          std::to_string(patterns_.size()));
        if (!added) return it->second;
        // A picture fitted by its height has a pixel of no round size in drawing units: its
        // tiles are written exactly, as three decimals would make them a fraction of a pixel
        // more or less than eight.
        const auto n = [this](double v) { return fittedByHeight_ ? shortestNumber(v) : num(v); };
        const double s = 8 * px_, a = s / 8;
        const std::string size = n(s);
        std::string lines;
        const std::string horizontal = "M0," + n(s / 2) + " H" + size;
        const std::string vertical = "M" + n(s / 2) + ",0 V" + size;
        // Three segments per diagonal so that neighbouring tiles join without a seam.
        const std::string forward = "M" + n(-a) + "," + n(-a) + " L" + n(s + a) + "," + n(s + a) +
                                    " M" + n(-a) + "," + n(s - a) + " L" + n(a) + "," + n(s + a) +
                                    " M" + n(s - a) + "," + n(-a) + " L" + n(s + a) + "," + n(a);
        const std::string backward = "M" + n(-a) + "," + n(s + a) + " L" + n(s + a) + "," + n(-a) +
                                     " M" + n(-a) + "," + n(a) + " L" + n(a) + "," + n(-a) + " M" +
                                     n(s - a) + "," + n(s + a) + " L" + n(s + a) + "," + n(s - a);
        switch (key.hatch) {
        case 0:
            lines = horizontal;
            break;
        case 1:
            lines = vertical;
            break;
        case 2:
            lines = forward;
            break;
        case 3:
            lines = backward;
            break;
        case 4:
            lines = horizontal + " " + vertical;
            break;
        default:
            lines = forward + " " + backward;
            break;
        }
        defs_ += "<pattern id=\"" + it->second + "\" class=\"hatch-" + std::to_string(key.hatch) +
                 "\" patternUnits=\"userSpaceOnUse\" x=\"" + num(minX_) + "\" y=\"" + num(minY_) +
                 "\" width=\"" + size + "\" height=\"" + size + "\">";
        if (key.gaps) {
            defs_ += "<rect class=\"gaps\" width=\"" + size + "\" height=\"" + size + "\" fill=\"" +
                     cssColour(*key.gaps) + "\"/>";
        }
        defs_ += "<path d=\"" + lines + "\" stroke=\"" + cssColour(key.colour) +
                 "\" stroke-width=\"" + n(px_) + "\" fill=\"none\"/></pattern>\n";
        return it->second;
    }

    const Chart& chart_;
    const SvgOptions& options_;
    double minX_ = 0, minY_ = 0, width_ = 1, height_ = 1, px_ = 1;
    double pixels_ = kLeastShownPixels; // the width the picture is shown at
    bool fittedByHeight_ = false;       // shown maxPixelHeight high, narrower than pixels_

    Font font_;
    Pen pen_;
    Brush brush_;
    Colour textColour_ = 0;
    std::uint16_t backMode_ = 1;
    Colour backColour_ = 0xFFFFFF;

    std::map<Hatch, std::string> patterns_;
    std::string defs_;
    std::string body_;
};

} // namespace

double legibleWidth(double units, std::optional<double> smallestText) {
    if (!smallestText) return kLeastShownPixels;
    const double wide = std::ceil(kLegibleTextPixels * units / std::max(1.0, *smallestText));
    return std::clamp(wide, kLeastShownPixels, kMostShownPixels);
}

std::optional<double> smallestText(const Chart& chart) {
    Font font;
    std::optional<double> least;
    for (const DrawOp& op : chart.drawing) {
        const std::string* text = nullptr;
        if (const auto* f = std::get_if<Font>(&op)) {
            font = *f;
        } else if (const auto* t = std::get_if<TextItem>(&op)) {
            text = &t->text;
        } else if (const auto* a = std::get_if<ArcText>(&op)) {
            text = &a->text;
        }
        if (text == nullptr || text->empty()) continue;
        const double height = std::max(1, std::abs(int{font.height}));
        least = least ? std::min(*least, height) : height;
    }
    return least;
}

std::string cssColour(Colour colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    return text;
}

std::string xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            if (needsStandIn(c)) {
                appendCodePoint(out, controlPicture(c));
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string chartSvg(const Chart& chart, const SvgOptions& options) {
    return SvgChart(chart, options).render();
}

} // namespace wg2::host
