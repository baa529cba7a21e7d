// The chart-record reader.  Everything that parses chart records reads through gxgetc, gxseek
// and gxtell, so the same parsing serves a chart file (the stream is the file) and a chart
// kept in a worksheet (the stream is the payload of the chart's 803 record of subtype 7 and
// of the 804 continuation records that follow it).
#pragma once

#include "interface/proc.h"

#include <cstdint>

// Chart record types.
enum ChartRecordType : int {
    CREC_FILE_HEADER = 0x0100,
    CREC_BACKGROUND = 0x2003,
    CREC_FRAME = 0x2004,
    CREC_LEGEND = 0x2005,
    CREC_CHART_TYPE = 0x2006,
    CREC_SERIES_OPTIONS = 0x2008,
    CREC_SERIES_DATA = 0x2009,
    CREC_DATA_LABEL = 0x200A,
    CREC_LEGEND_TEXT = 0x200B,
    CREC_CATEGORY_LABEL = 0x200D,
    CREC_X_AXIS = 0x200E,
    CREC_Y_AXIS = 0x200F,
    CREC_NOTE = 0x2030,
    CREC_NOTE2 = 0x2031,
    CREC_TITLE_STYLE = 0x2033,
    CREC_X_TITLE_STYLE = 0x2034,
    CREC_Y_TITLE_STYLE = 0x2035,
    CREC_TITLE_TEXT = 0x2037,
    CREC_X_TITLE_TEXT = 0x2038,
    CREC_Y_TITLE_TEXT = 0x2039,
    CREC_PIE = 0x203B,
    CREC_SERIES_FILL = 0x203C,
    CREC_PLOT_STYLE = 0x2041,
    CREC_SUBTITLE_STYLE = 0x2051,
    CREC_SUBTITLE_TEXT = 0x2052,
    CREC_PLOT_AREA = 0x2054,
    CREC_BOX = 0x2055,
    CREC_LEGEND_POSITION = 0x2056,
    CREC_PIE_SLICE = 0x2057,
    CREC_BOUNDS = 0x2058,
    CREC_END = 0x20FF
};

// Worksheet 803 subtypes.
enum { CHART_SETTINGS = 5, CHART_STRING = 6, CHART_DATA = 7 };

// The next byte of the chart stream, 0..255, or -1 at the end of the chart data.
int gxgetc(CharFile* f, proc* p);
// whence 1: move by `offset` within the stream; whence 0: to `offset` from its start.  The
// embedded reader never moves before the current payload: a backward relative seek ends the
// chart data.
int gxseek(CharFile* f, int32_t offset, int whence, proc* p);
// To stream offset `offset`; the embedded reader moves on from where it is when the offset
// lies ahead, instead of walking the continuation records again from the first.
int gxseekTo(CharFile* f, uint32_t offset, proc* p);
// The reader's position, as a stream offset.
int32_t gxtell(CharFile* f, proc* p);
// The reader's position as a mark, and back to a mark taken in the stream in force: as a seek
// to its offset from the start, without the walk.
ChartStreamMark gxmark(CharFile* f, proc* p);
void gxseekMark(CharFile* f, const ChartStreamMark& mark, proc* p);
// True once a read met the end of the chart data since the last rewind.
bool ChartDataEnded(const proc* p);

// Little-endian values from the stream.  gGetShort is -1 when its first byte is missing.
int gGetShort(CharFile* f, proc* p);
// A chart record's header: its type and data length, each an unsigned 16-bit number.  False
// where the chart data ends before a whole header.
bool gGetRecordHead(CharFile* f, proc* p, int* type, int* length);
uint32_t gGetLong(CharFile* f, proc* p);
// Eight bytes, an IEEE double.  Infinities, not-a-number encodings and a value cut short by
// the end of the data read as 0, so no caller meets a value without finite meaning.
double gGetDouble(CharFile* f, proc* p);
// 10 bytes: colour (0 when its top byte is set), width, style, visible.
LineAttr getLineAttribs(CharFile* f, proc* p);
// 20 bytes: the line, then the fill.
Attribs getAttribs(CharFile* f, proc* p);

// Finds chart `currentChart` of a worksheet: its settings record gives `chartNumber` and the
// section name, its first data record positions the embedded reader (rewound).  With
// `forSection` the whole section data is cleared first; without it (used again before the
// drawing) the description is left alone.  Returns 0, or -1 when the worksheet holds no such
// chart settings record (the reader is then empty and the description has no number).
int InitGraphIO(proc* p, bool forSection);
