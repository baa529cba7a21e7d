// Chart values and number text: the value of a point (from the chart's own series-data
// records or from the worksheet cell the series range names), numbers as short label text,
// and a series' legend text from the worksheet.
#pragma once

#include "interface/proc.h"

#include <cstdint>

// The packed 16-bit number of a number cell.  Bit 0 clear: a 15-bit integer in bits 1..15.
// Bit 0 set: a 12-bit integer in bits 4..15 times the multiplier that bits 1..3 select.
double PackedNumberValue(int word);

// One cell of a number run (record 772): a header byte (bits 3..7 the empty rows before the
// cell, bits 0..1 its kind), two format bytes, then for kind 1 two bytes and a packed number,
// for kind 3 two bytes and a 10-byte number; kinds 0 and 2 carry nothing more.
struct RunCell {
    int kind;
    int row;      // the cell's row
    double value; // kinds 1 and 3
};
// Reads the cell that follows, whose row (before its gap) is `*row`, from the `*remaining`
// bytes left of the run; on return `*row` is the cell's row.  False, with nothing consumed
// that matters, when the bytes left cannot hold the whole cell.
bool ReadRunCell(CharFile* f, proc* p, int32_t* remaining, int* row, RunCell* cell);

enum { NUMBER_TEXT_SIZE = 24 }; // a label or legend field, with its zero byte

// Writes `chartValue` as text into `text`, a field of `size` bytes, and ends it with a zero
// byte; returns the characters written.  The form follows `axisScaleExp`: from -2 to 7 fixed
// (integer digits, and two decimals while fewer than three characters are written), 8 or more
// "d.dde<k>", -3 or less "d.dde-<k>"; digits are truncated, never rounded.  A fixed-form
// number whose digits do not fit the field is written in the scientific form instead, so
// the text stays the value it shows; a field too small even for that gets the text cut.
int16_t NumberToText(char* text, int size, proc* p);

// The value of point `point` (from 0) of series `series`.
double GetCellValue(int series, int point, CharFile* f, proc* p);
// The value from the chart's series-data records, read through the chart reader.
double GetInternalValue(int series, int point, CharFile* f, proc* p);
// With the file at the first cell of a number run starting at `startRow` and `remaining` bytes
// of it left, the value of the cell in `targetRow`; 0 for a row the run leaves empty and for a
// cell cut off by the end of the record.
double GetNumberValue(int32_t remaining, int targetRow, int startRow, CharFile* f, proc* p);
// The same from a place within the run: `place` holds the bytes of entries already walked past
// and the row the next entry counts its gap from; it is moved past the entries this walk uses
// up (the cell sought included), so that a later row of the run goes on from there.
struct RunPlace {
    int32_t walked;
    int32_t row;
};
double GetNumberValueFrom(int32_t remaining, int targetRow, RunPlace* place, CharFile* f, proc* p);
// Fills the legend text of a worksheet chart's series from the cell its legend name points to.
// A series without a legend name, or whose cell holds nothing, keeps its legend text.
void GetSeriesName(int series, proc* p);
