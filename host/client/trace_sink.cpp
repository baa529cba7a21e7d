/*
 * Turns each call the driver reports into one line of JSON. A method starts its line with fn() for
 * a call made by the filter or host() for a step of the host, adds its fields in a fixed order and
 * hands the line to write(), which charges it against the remaining limit and sends it out. All
 * lines are built in the one buffer line_, so a line must be written before the next is started.
 * Drawing records arrive as plain bytes and are copied into their layouts first, with short ones
 * marked as truncated.
 */
#include "host/client/trace_sink.hpp"

#include "host/document/extended.hpp"

#include <algorithm>
#include <cstring>

namespace wg2::host {

namespace {

// A record as the filter handed it over, zero-padded when shorter than its layout.
template <class T> struct Decoded {
    T value{};
    bool truncated = false;
};

// Copies the bytes instead of casting the pointer, since a record need not be aligned for T; T
// must therefore be trivially copyable. Bytes past the layout are ignored and do not count as
// truncation. The empty case is kept from memcpy because an empty span may hold a null pointer.
template <class T> Decoded<T> decode(std::span<const std::uint8_t> record) {
    Decoded<T> d;
    if (!record.empty()) std::memcpy(&d.value, record.data(), std::min(record.size(), sizeof(T)));
    d.truncated = record.size() < sizeof(T);
    return d;
}

// The bytes of a fixed text field up to its terminating zero (or its end).
template <std::size_t N> std::span<const std::uint8_t> fieldText(const char (&field)[N]) {
    // A field filled to its last byte has no zero and gives all N bytes; strnlen does not read
    // past them. The span points into the field itself, so the structure must outlive its use.
    return {reinterpret_cast<const std::uint8_t*>(field), strnlen(field, N)};
}

void addBox(JsonLine& line, std::string_view key, const VwBox& box) {
    line.add(key, {box.left, box.top, box.right, box.bottom});
}

// The text that follows a drawing record's fixed part, at most the length it states.
std::span<const std::uint8_t> trailingText(std::span<const std::uint8_t> record, std::size_t fixed,
                                           std::size_t length, bool& truncated) {
    // The comparison keeps the unsigned subtraction from wrapping when the record ends inside its
    // fixed part. For example, 20 bytes with a fixed part of 16 and a stated length of 10 leave 4
    // present: those 4 are returned and the record is marked truncated. With a stated length of 3,
    // only 3 are returned and the mark stays as it was.
    const std::size_t present = record.size() > fixed ? record.size() - fixed : 0;
    truncated = truncated || present < length;
    return present == 0 ? std::span<const std::uint8_t>()
                        : record.subspan(fixed, std::min(present, length));
}

} // namespace

// Clearing line_ drops whatever an earlier line left there, including one that write() refused.
JsonLine TraceSink::fn(std::string_view name) {
    line_.clear();
    JsonLine line(line_);
    line.add("fn", name);
    return line;
}

// The key "host" instead of "fn" lets a reader of the trace tell the host's own steps from the
// filter's calls.
JsonLine TraceSink::host(std::string_view name) {
    line_.clear();
    JsonLine line(line_);
    line.add("host", name);
    return line;
}

void TraceSink::write(JsonLine& line) {
    line.end();
    // Checked after end(), so the closing characters count too, and before any output, so no
    // partial line is written. With a limit of 100 and lines of 40 bytes, two go out and leave 20;
    // the third throws. A line that fits exactly is still written, and left_ cannot wrap below
    // zero.
    if (line_.size() > left_) throw Full{};
    left_ -= line_.size();
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
}

void TraceSink::hostBreak(std::int32_t code, std::int32_t answer) {
    auto line = fn("HostBreak");
    line.add("code", code).add("answer", answer);
    write(line);
}

void TraceSink::hostDataCell(const DataCell& cell) {
    auto line = fn("HostDataCell");
    line.add("recordSize", cell.recordSize)
        .add("valueKind", cell.valueKind)
        .add("formatKind", cell.formatKind)
        .add("formatFlags", cell.formatFlags)
        .add("formatDetail", cell.formatDetail)
        .add("alignment", cell.alignment)
        .add("attributes", cell.attributes)
        .addHex("value", cell.value);
    // The hex above is given for every kind of value; only these two kinds also get a readable
    // form, under different keys.
    if (cell.valueKind == VALUE_PACKED) {
        std::int32_t packed = 0;
        std::memcpy(&packed, cell.value, sizeof packed);
        line.add("int", packed);
    } else if (cell.valueKind == VALUE_NUMBER10) {
        // A double can hold fewer digits than the extended value, so the hex remains the exact
        // record of it.
        line.add("number", extendedToDouble(cell.value));
    }
    write(line);
}

void TraceSink::hostTextCell(const TextCell& cell, std::int32_t length,
                             std::span<const std::uint8_t> text, std::int32_t more, std::uint16_t) {
    // The flags parameter is left unnamed and does not reach the line. "length" is the number the
    // filter passed, printed beside the text and not derived from it.
    auto line = fn("HostTextCell");
    line.add("recordSize", cell.recordSize)
        .add("alignment", cell.alignment)
        .add("attributes", cell.attributes)
        .add("length", length)
        .addBytes("text", text)
        .add("more", more);
    write(line);
}

void TraceSink::hostMoreText(std::int32_t length, std::span<const std::uint8_t> text,
                             std::int32_t more) {
    auto line = fn("HostMoreText");
    line.add("length", length).addBytes("text", text).add("more", more);
    write(line);
}

void TraceSink::hostColumnsBegin() {
    auto line = fn("HostColumnsBegin");
    write(line);
}

void TraceSink::hostColumnInfo(const ColumnInfo& column) {
    auto line = fn("HostColumnInfo");
    line.add("recordSize", column.recordSize)
        .add("width", column.width)
        .addBytes("name", fieldText(column.name));
    write(line);
}

void TraceSink::hostColumnsEnd() {
    auto line = fn("HostColumnsEnd");
    write(line);
}

void TraceSink::hostSectionKind(std::int32_t kind) {
    auto line = fn("HostSectionKind");
    line.add("kind", kind);
    write(line);
}

void TraceSink::hostSectionName(std::span<const std::uint8_t> name) {
    auto line = fn("HostSectionName");
    line.addBytes("name", name);
    write(line);
}

void TraceSink::hostDateBase(std::int32_t base, std::int32_t second) {
    auto line = fn("HostDateBase");
    line.add("base", base).add("second", second);
    write(line);
}

void TraceSink::hostAbort(std::int32_t reason) {
    auto line = fn("HostAbort");
    line.add("reason", reason);
    write(line);
}

void TraceSink::hostQuery(std::int32_t query, std::optional<RowBand> answered) {
    auto line = fn("HostQuery");
    line.add("query", query);
    if (answered) {
        line.add("firstRow", answered->first).add("lastRow", answered->last);
    } else {
        // An unanswered query keeps both keys with null, so it cannot be mistaken for a band of
        // row 0 to row 0, and each HostQuery line has the same fields.
        line.addNull("firstRow").addNull("lastRow");
    }
    write(line);
}

void TraceSink::hostDrawingHeader(const DrawingHeader& header) {
    auto line = fn("HostDrawingHeader");
    line.add("headerSize", header.headerSize);
    addBox(line, "bounds", header.bounds);
    line.add("unitsX", header.unitsX)
        .add("unitsY", header.unitsY)
        .add("headerCode", header.headerCode)
        .add("backColour", header.backColour);
    write(line);
}

void TraceSink::hostDrawItem(std::int32_t code, std::int32_t size,
                             std::span<const std::uint8_t> record) {
    auto line = fn("HostDrawItem");
    // Code and size go in before decoding, so they are shown for codes without a case below as
    // well.
    line.add("code", code).add("size", size);
    bool truncated = false;
    switch (code) {
    case ITEM_ELLIPSE:
    case ITEM_RECTANGLE: {
        const auto box = decode<VwBox>(record);
        addBox(line, "box", box.value);
        truncated = box.truncated;
        break;
    }
    case ITEM_LINE: {
        const auto l = decode<HostLine>(record);
        line.add("line", {l.value.x1, l.value.y1, l.value.x2, l.value.y2});
        truncated = l.truncated;
        break;
    }
    case ITEM_POLY_BEGIN: {
        const auto poly = decode<HostPolyBegin>(record);
        line.add("kind", poly.value.kind).add("count", poly.value.count);
        truncated = poly.truncated;
        break;
    }
    case ITEM_POLY_POINTS: {
        // The points are appended by hand to the string addRaw returns, so the brackets must
        // balance and no other field may be added until the outer one is closed.
        std::string& out = line.addRaw("points");
        out += '[';
        // The record carries no count of its own; its size decides. Only whole points are taken,
        // so decode() never sees a short one here. Two points and one spare byte print as two
        // pairs, and the remainder sets the truncated mark below.
        for (std::size_t at = 0; at + sizeof(HostPoint) <= record.size(); at += sizeof(HostPoint)) {
            const auto point = decode<HostPoint>(record.subspan(at, sizeof(HostPoint))).value;
            if (at != 0) out += ',';
            out += '[';
            appendInteger(out, point.x);
            out += ',';
            appendInteger(out, point.y);
            out += ']';
        }
        out += ']';
        truncated = record.size() % sizeof(HostPoint) != 0;
        break;
    }
    case ITEM_TEXT: {
        const auto item = decode<HostTextItem>(record);
        // Must be set before trailingText, which can only add to the mark and never clears it. If
        // the fixed part itself is cut, the stated length may read as 0 and the missing text alone
        // would go unnoticed.
        truncated = item.truncated;
        const auto text =
            trailingText(record, sizeof(HostTextItem), item.value.textLength, truncated);
        line.add("x", item.value.x)
            .add("y", item.value.y)
            .add("textAlign", item.value.textAlign)
            .addBytes("text", text);
        break;
    }
    case ITEM_PIE_SLICE: {
        const auto slice = decode<HostPieSlice>(record);
        addBox(line, "box", slice.value.box);
        line.add("startAngle", slice.value.startAngle).add("endAngle", slice.value.endAngle);
        truncated = slice.truncated;
        break;
    }
    case ITEM_ARC_TEXT: {
        const auto item = decode<HostArcText>(record);
        truncated = item.truncated;
        const auto text =
            trailingText(record, sizeof(HostArcText), item.value.textLength, truncated);
        addBox(line, "box", item.value.box);
        line.add("angle", item.value.angle)
            .add("textAlign", item.value.textAlign)
            .addBytes("text", text);
        break;
    }
    default: // ITEM_POLY_END has no record; unknown codes are shown by code and size only
        break;
    }
    // The key appears only when true, as the last field; lines of complete records do not have it.
    if (truncated) line.add("truncated", true);
    write(line);
}

void TraceSink::hostDrawAttr(std::int32_t code, std::int32_t size,
                             std::span<const std::uint8_t> record) {
    auto line = fn("HostDrawAttr");
    line.add("code", code).add("size", size);
    bool truncated = false;
    switch (code) {
    case ATTR_FONT: {
        const auto font = decode<HostFont>(record);
        line.add("fontHeight", font.value.fontHeight)
            .add("fontFlag1", font.value.fontFlag1)
            .add("fontFlag2", font.value.fontFlag2)
            .add("fontFlag16", font.value.fontFlag16)
            .addBytes("fontFace", fieldText(font.value.fontFace));
        truncated = font.truncated;
        break;
    }
    case ATTR_PEN: {
        const auto pen = decode<HostPen>(record);
        line.add("penStyle", pen.value.penStyle)
            .add("penWidth", pen.value.penWidth)
            .add("penWidth2", pen.value.penWidth2)
            .add("penColour", pen.value.penColour);
        truncated = pen.truncated;
        break;
    }
    case ATTR_BRUSH: {
        const auto brush = decode<HostBrush>(record);
        line.add("brushStyle", brush.value.brushStyle)
            .add("brushColour", brush.value.brushColour)
            .add("hatch", brush.value.hatch);
        truncated = brush.truncated;
        break;
    }
    case ATTR_TEXT_COLOUR:
    case ATTR_BACK_COLOUR: {
        // Both colours share one 32-bit layout, and the code printed earlier tells them apart. A
        // record of only the bytes 1, 2, 3 reads as 197121 on a little-endian machine, with the
        // truncated mark.
        const auto colour = decode<std::uint32_t>(record);
        line.add("colour", colour.value);
        truncated = colour.truncated;
        break;
    }
    case ATTR_BACK_MODE: {
        const auto mode = decode<std::uint16_t>(record);
        line.add("mode", mode.value);
        truncated = mode.truncated;
        break;
    }
    default:
        break;
    }
    if (truncated) line.add("truncated", true);
    write(line);
}

void TraceSink::hostSheetInfo(const SheetInfo& info) {
    auto line = fn("HostSheetInfo");
    line.add("recordSize", info.recordSize).add("rows", info.rows).add("third", info.third);
    write(line);
}

void TraceSink::streamOpened(std::int16_t filterId, std::int32_t result) {
    auto line = host("VwStreamOpen");
    line.add("filterId", filterId).add("result", result);
    write(line);
}

void TraceSink::streamSection() {
    // Written before the filter is entered, so the lines of the calls it makes in return follow
    // this one.
    auto line = host("VwStreamSection");
    write(line);
}

void TraceSink::streamRead() {
    auto line = host("VwStreamRead");
    write(line);
}

void TraceSink::checkpoint() {
    auto line = host("checkpoint");
    write(line);
}

// The sink has no override for sectionRepeated, so a repeated section would show only through its
// calls coming again.
void TraceSink::restore() {
    auto line = host("restore");
    write(line);
}

} // namespace wg2::host
