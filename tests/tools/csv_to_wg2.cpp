// Writes a worksheet from a CSV file (RFC 4180) with the fixture writer, so that other tools can
// be timed on equal content:
//   csv-to-wg2 IN.csv OUT.wg2
// Fields that read whole as numbers become number cells (packed where the value allows),
// empty fields become no cell, everything else a text cell; all on sheet A.
#include "fixture.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Splits CSV text into rows of fields: quoted fields may hold commas, line breaks and doubled
// quotes; rows end with LF or CRLF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, any = false;
    auto endField = [&] {
        rows.back().push_back(std::move(field));
        field.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endField();
            rows.emplace_back();
        } else {
            field += c;
        }
        any = true;
    }
    if (!field.empty() || (any && !rows.back().empty())) endField();
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

std::optional<double> AsNumber(const std::string& s) {
    double v;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: csv-to-wg2 IN.csv OUT.wg2\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "csv-to-wg2: %s: cannot open\n", argv[1]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto rows = ParseCsv(text);
    if (rows.size() > 32767) {
        std::fprintf(stderr, "csv-to-wg2: %s: more than 32767 rows\n", argv[1]);
        return 1;
    }
    size_t columns = 0;
    for (const auto& r : rows) columns = std::max(columns, r.size());
    if (columns > 256) {
        std::fprintf(stderr, "csv-to-wg2: %s: more than 256 columns\n", argv[1]);
        return 1;
    }
    wg2fix::Worksheet w;
    for (size_t c = 0; c < columns; ++c) {
        std::vector<std::optional<double>> numbers(rows.size());
        bool anyNumber = false;
        for (size_t r = 0; r < rows.size(); ++r) {
            if (c >= rows[r].size() || rows[r][c].empty()) continue;
            if (auto v = AsNumber(rows[r][c])) {
                numbers[r] = v, anyNumber = true;
            } else {
                w.text({0, static_cast<int>(c), static_cast<int>(r)}, rows[r][c]);
            }
        }
        if (anyNumber) w.numbers({0, static_cast<int>(c), 0}, numbers);
    }
    w.writeFile(argv[2]);
    return 0;
}
