// A program using the installed library: what the file holds, one line a sheet and a chart;
// a file that is none says so by the library's own kind of error.
#include <wg2/wg2.hpp>

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: consumer FILE\n";
        return 2;
    }
    try {
        const wg2::Document doc = wg2::Document::open(argv[1]);
        std::cout << wg2::fileTypeName(doc.type()) << ' ' << doc.status() << '\n';
        for (const wg2::Sheet& sheet : doc.sheets()) {
            const std::vector<wg2::Cell> cells = sheet.cells();
            std::cout << "sheet " << sheet.name() << ' ' << sheet.usedRange() << ' ' << cells.size()
                      << " cells";
            if (!cells.empty()) std::cout << ", " << cells[0].ref() << ' ' << cells[0].display;
            std::cout << '\n';
        }
        for (const wg2::Chart& chart : doc.charts()) {
            std::cout << chart.name() << ' ' << chart.svg().size() << " bytes of SVG\n";
        }
    } catch (const wg2::NotLotusError& e) {
        std::cout << "not lotus: " << e.what() << '\n';
        return 1;
    } catch (const wg2::Error& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
