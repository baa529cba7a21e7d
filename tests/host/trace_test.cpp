// The trace line of every drawing item and attribute, whole, cut short and of unknown codes.
#include "host/client/trace_sink.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace wg2::host {
namespace {

using nlohmann::json;

// Checks the JSON that TraceSink writes for raw drawing records. bytesOf() and cut() build the
// records from the host structs, a table pairs each record with its expected fields, and traced()
// passes one record to a fresh sink and parses what comes out. Whole objects are compared, so a
// missing field fails a case just as an extra one does.
template <class T> std::vector<std::uint8_t> bytesOf(const T& value, std::string_view tail = {}) {
    std::vector<std::uint8_t> out(sizeof value + tail.size());
    std::memcpy(out.data(), &value, sizeof value);
    // A default string_view has a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!tail.empty()) std::memcpy(out.data() + sizeof value, tail.data(), tail.size());
    return out;
}

// Works on its own copy, so the caller's record stays whole: pointBytes serves both a full case
// and a cut one. Keep must not exceed the length, or resize() would append zeros instead of
// shortening.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

struct Case {
    bool item; // HostDrawItem, else HostDrawAttr
    std::int32_t code;
    std::vector<std::uint8_t> record;
    const char* expected; // the line without "fn", "code" and "size"
};

// The sink lives for one record only, so the stream holds one line. The parser throws on anything
// but whitespace after the first JSON value, so a second line of output would fail the test too.
json traced(const Case& c) {
    std::ostringstream out;
    TraceSink sink(out);
    const auto size = static_cast<std::int32_t>(c.record.size());
    if (c.item) {
        sink.hostDrawItem(c.code, size, c.record);
    } else {
        sink.hostDrawAttr(c.code, size, c.record);
    }
    return json::parse(out.str());
}

TEST(TraceLines, EveryDrawingItemAndAttribute) {
    const VwBox box{1, 20, 300, -4};
    const HostPoint points[2] = {{1, -2}, {30000, 4}};
    std::vector<std::uint8_t> pointBytes(sizeof points);
    std::memcpy(pointBytes.data(), points, sizeof points);
    HostFont font{};
    font.fontHeight = 120;
    font.fontFlag1 = 1;
    font.fontFlag2 = 2;
    font.fontFlag16 = 16;
    std::strcpy(font.fontFace, "Helv");
    // The cut lengths are chosen to end inside a record. Six bytes of the box hold its first three
    // 16-bit numbers, so the fourth reads as 0; six bytes of points hold one whole 4-byte point
    // and half of the next, which is dropped.
    const Case cases[] = {
        {true, ITEM_ELLIPSE, bytesOf(box), R"({"box":[1,20,300,-4]})"},
        {true, ITEM_RECTANGLE, bytesOf(box), R"({"box":[1,20,300,-4]})"},
        {true, ITEM_LINE, bytesOf(HostLine{1, 2, -3, 4}), R"({"line":[1,2,-3,4]})"},
        {true, ITEM_POLY_BEGIN, bytesOf(HostPolyBegin{POLY_CLOSED, 2}), R"({"kind":2,"count":2})"},
        {true, ITEM_POLY_POINTS, pointBytes, R"({"points":[[1,-2],[30000,4]]})"},
        {true, ITEM_POLY_END, {}, R"({})"},
        {true, ITEM_TEXT, bytesOf(HostTextItem{5, 6, ALIGN_RIGHT, 3}, "abc"),
         R"({"x":5,"y":6,"textAlign":2,"text":"abc"})"},
        {true, ITEM_PIE_SLICE, bytesOf(HostPieSlice{box, 0, 900}),
         R"({"box":[1,20,300,-4],"startAngle":0,"endAngle":900})"},
        {true, ITEM_ARC_TEXT, bytesOf(HostArcText{box, 450, 0, ALIGN_LEFT, 2}, "\x82!"),
         R"({"box":[1,20,300,-4],"angle":450,"textAlign":0,"text":"\u0082!"})"},
        {true, 999, {1, 2, 3}, R"({})"},
        {false, ATTR_FONT, bytesOf(font),
         R"({"fontHeight":120,"fontFlag1":1,"fontFlag2":2,"fontFlag16":16,"fontFace":"Helv"})"},
        {false, ATTR_PEN, bytesOf(HostPen{1, 3, 3, 0, 0xFF0000}),
         R"({"penStyle":1,"penWidth":3,"penWidth2":3,"penColour":16711680})"},
        {false, ATTR_BRUSH, bytesOf(HostBrush{2, 0, 0x00FF00, 5, 0}),
         R"({"brushStyle":2,"brushColour":65280,"hatch":5})"},
        {false, ATTR_TEXT_COLOUR, bytesOf(std::uint32_t{7}), R"({"colour":7})"},
        {false, ATTR_BACK_COLOUR, bytesOf(std::uint32_t{0xFFFFFF}), R"({"colour":16777215})"},
        {false, ATTR_BACK_MODE, bytesOf(std::uint16_t{2}), R"({"mode":2})"},
        {false, 300, {9}, R"({})"},
        // Records shorter than their layout: what is there, zeros for the rest, and a mark.
        {true, ITEM_RECTANGLE, cut(bytesOf(box), 6), R"({"box":[1,20,300,0],"truncated":true})"},
        {true, ITEM_POLY_POINTS, cut(pointBytes, 6), R"({"points":[[1,-2]],"truncated":true})"},
        {true, ITEM_TEXT, bytesOf(HostTextItem{5, 6, 0, 5}, "ab"),
         R"({"x":5,"y":6,"textAlign":0,"text":"ab","truncated":true})"},
        {false, ATTR_PEN, cut(bytesOf(HostPen{1, 3, 3, 0, 0xFF0000}), 2),
         R"({"penStyle":1,"penWidth":0,"penWidth2":0,"penColour":0,"truncated":true})"},
        {false, ATTR_BACK_MODE, {}, R"({"mode":0,"truncated":true})"},
    };
    for (const Case& c : cases) {
        // The code alone does not identify a case, since some codes appear both whole and cut; the
        // byte count tells them apart.
        SCOPED_TRACE(std::to_string(c.code) + " of " + std::to_string(c.record.size()) + " bytes");
        json expected = json::parse(c.expected);
        expected["fn"] = c.item ? "HostDrawItem" : "HostDrawAttr";
        expected["code"] = c.code;
        // The size is that of the bytes passed, not of the full struct, so a cut record expects
        // its short length.
        expected["size"] = c.record.size();
        EXPECT_EQ(traced(c), expected);
    }
}

} // namespace
} // namespace wg2::host
