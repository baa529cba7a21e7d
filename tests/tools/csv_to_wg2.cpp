// Writes a worksheet from a CSV file (RFC 4180, UTF-8) with the fixture writer, so that other
// tools can be timed on equal content:
//   csv-to-wg2 IN.csv OUT.wg2
// Fields that read whole as numbers become number cells (packed where the value allows),
// empty fields become no cell, everything else a text cell in code page 850; all on sheet A.
// A column's cells go in row order, a run of numbers ending at each text between them, as a
// reader walks a column. A text that code page 850 cannot hold (or that is not UTF-8) is an
// error naming its cell: the file would not hold the CSV's content.
#include "fixture.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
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
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += '"', ++i;
            else if (c == '"')
                quoted = false;
            else
                field += c;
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

// "B7" for column 1, row 6.
std::string CellName(size_t column, size_t row) {
    std::string name;
    for (size_t n = column + 1; n > 0; n = (n - 1) / 26) {
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return name + std::to_string(row + 1);
}

// The code point of the UTF-8 sequence at the start of `s`, if it is one.
std::optional<char32_t> FirstCharacter(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(s[0]);
    const size_t length = lead < 0x80       ? 1
                          : lead >> 5 == 6  ? 2
                          : lead >> 4 == 14 ? 3
                          : lead >> 3 == 30 ? 4
                                            : 0;
    if (length == 0 || s.size() < length) return std::nullopt;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(s[i]);
        if (next >> 6 != 2) return std::nullopt;
        c = c << 6 | (next & 0x3F);
    }
    return c;
}

// UTF-8 texts as code page 850, by the C library's converter.
class Cp850 {
public:
    Cp850() : cd_(iconv_open("CP850", "UTF-8")) {}
    ~Cp850() {
        if (ok()) iconv_close(cd_);
    }
    Cp850(const Cp850&) = delete;
    Cp850& operator=(const Cp850&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The text in code page 850, or none with `why` saying what it cannot hold.
    std::optional<std::string> convert(const std::string& utf8, std::string& why) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out(utf8.size(), '\0'); // never longer than its UTF-8
        char* in = const_cast<char*>(utf8.data());
        size_t inLeft = utf8.size();
        char* to = out.data();
        size_t outLeft = out.size();
        if (iconv(cd_, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1)) {
            const std::string_view rest(in, inLeft);
            const std::optional<char32_t> c = errno == EILSEQ ? FirstCharacter(rest) : std::nullopt;
            if (c) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
                size_t length = 1;
                while (length < rest.size() &&
                       (static_cast<unsigned char>(rest[length]) >> 6) == 2) {
                    ++length;
                }
                why = "\"" + std::string(rest.substr(0, length)) + "\" (" + code +
                      ") has no place in code page 850";
            } else {
                why = "the text is not UTF-8";
            }
            return std::nullopt;
        }
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t cd_;
};

} // namespace

int Convert(char** argv);

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: csv-to-wg2 IN.csv OUT.wg2\n");
        return 2;
    }
    try {
        return Convert(argv);
    } catch (const std::exception& e) { // a text too long for its record, a file not written
        std::fprintf(stderr, "csv-to-wg2: %s: %s\n", argv[1], e.what());
        return 1;
    }
}

int Convert(char** argv) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "csv-to-wg2: %s: cannot open\n", argv[1]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3); // a byte order mark is no content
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
    Cp850 cp850;
    if (!cp850.ok()) {
        std::fprintf(stderr, "csv-to-wg2: the C library converts no UTF-8 to code page 850\n");
        return 1;
    }
    wg2fix::Worksheet w;
    for (size_t c = 0; c < columns; ++c) {
        const int column = static_cast<int>(c);
        // The numbers since the last text, from row `top` on.
        std::vector<std::optional<double>> run;
        int top = 0;
        const auto endRun = [&] {
            if (!run.empty()) w.numbers({0, column, top}, run);
            run.clear();
        };
        for (size_t r = 0; r < rows.size(); ++r) {
            const int row = static_cast<int>(r);
            if (c >= rows[r].size() || rows[r][c].empty()) {
                if (!run.empty()) run.emplace_back();
                continue;
            }
            if (auto v = AsNumber(rows[r][c])) {
                if (run.empty()) top = row;
                run.push_back(v);
                continue;
            }
            endRun();
            std::string why;
            const auto bytes = cp850.convert(rows[r][c], why);
            if (!bytes) {
                std::fprintf(stderr, "csv-to-wg2: %s: cell %s: %s\n", argv[1],
                             CellName(c, r).c_str(), why.c_str());
                return 1;
            }
            w.text({0, column, row}, *bytes);
        }
        endRun();
    }
    w.writeFile(argv[2]);
    return 0;
}
