// Record framing and the small readers and helpers every parser shares.
//
// A worksheet or chart file is a flat run of records: a 16-bit type, a 16-bit data length n,
// then n data bytes, all little-endian.  Cell addresses are stored as sheet + 1, column + 1,
// row + 1; inside the filter they count from 0.
#pragma once

#include "interface/hostcalls.h"
#include "interface/proc.h"

#include <cstdint>
#include <cstring>

enum RecordType : int {
    REC_HEADER = 256,        // 0x0100
    REC_END = 769,           // 0x0301: end of a worksheet file
    REC_NUMBER_RUN = 772,    // 0x0304
    REC_TEXT = 773,          // 0x0305
    REC_FORMULA = 776,       // 0x0308
    REC_FORMULA2 = 777,      // 0x0309
    REC_SHEET_INFO = 779,    // 0x030B
    REC_FORMATS = 781,       // 0x030D
    REC_FORMATS2 = 782,      // 0x030E
    REC_COLUMNS = 783,       // 0x030F
    REC_AFTER_CHARTS2 = 784, // 0x0310
    REC_STRING_RESULT = 791, // 0x0317
    REC_USER_FORMAT = 794,   // 0x031A
    REC_USER_FORMATS = 795,  // 0x031B
    REC_BLANK = 798,         // 0x031E
    REC_CHARTS = 801,        // 0x0321
    REC_AFTER_CHARTS = 802,  // 0x0322
    REC_CHART = 803,         // 0x0323
    REC_CHART_MORE = 804,    // 0x0324
    REC_BEFORE_CHARTS = 806, // 0x0326
    REC_CHART_END = 8447     // 0x20FF: end of a chart's record stream
};

// Moves to an offset from the start of the file.
inline void SeekTo(CharFile* f, uint32_t offset) {
    VwCharSeek(f, static_cast<int32_t>(offset), VW_SEEK_SET);
}
// Moves forward over n bytes; a count that is not positive moves nothing.  A move inside the
// buffer is made here, without a call.
inline void Skip(CharFile* f, int n) {
    if (n <= 0) return;
    if (n <= f->unread) {
        f->next += n;
        f->unread = static_cast<int16_t>(f->unread - n);
        return;
    }
    VwCharSeek(f, n, VW_SEEK_CUR);
}

// n bytes into out; false when the data ends first, the bytes past its end reading as 0xFF
// (as xgetc's -1 would).  A copy from the buffer when it holds them all.
inline bool ReadBytes(CharFile* f, uint8_t* out, int n) {
    if (n <= f->unread) {
        std::memcpy(out, f->next, static_cast<size_t>(n));
        f->next += n;
        f->unread = static_cast<int16_t>(f->unread - n);
        return true;
    }
    bool whole = true;
    for (int i = 0; i < n; ++i) {
        const int c = xgetc(f);
        whole = whole && c >= 0;
        out[i] = static_cast<uint8_t>(c);
    }
    return whole;
}

// The little-endian 32-bit and signed 16-bit values at an offset of a record held in memory.
inline int32_t I32At(const uint8_t* data, int offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(data[offset]) |
                                static_cast<uint32_t>(data[offset + 1]) << 8 |
                                static_cast<uint32_t>(data[offset + 2]) << 16 |
                                static_cast<uint32_t>(data[offset + 3]) << 24);
}
inline int I16At(const uint8_t* data, int offset) {
    return static_cast<int16_t>(static_cast<uint16_t>(data[offset] | data[offset + 1] << 8));
}

// GetShort where the buffer does not hold both bytes.
int GetShortSlow(CharFile* f, proc* p);

// Signed 16-bit, low byte first.  A byte past the end is reported with HostAbort reason 2 and
// read as 0xFF, so the end of the data reads as -1.  Inline while the buffer holds both bytes.
inline int GetShort(CharFile* f, proc* p) {
    if (f->unread >= 2) {
        const uint8_t* b = f->next;
        f->next += 2;
        f->unread = static_cast<int16_t>(f->unread - 2);
        return static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8));
    }
    return GetShortSlow(f, p);
}
// Two halves, the low one taken as unsigned.
int32_t GetLong(CharFile* f, proc* p);

// ReadRecordHead where the buffer does not hold the whole header.
bool ReadRecordHeadSlow(CharFile* f, int* type, int* length);

// Reads a record header: its type and its data length, each an unsigned 16-bit number (a
// record may hold up to 65,535 bytes).  False where the data ends before a whole header.
// Inline while the buffer holds it.
inline bool ReadRecordHead(CharFile* f, int* type, int* length) {
    if (f->unread >= 4) {
        const uint8_t* b = f->next;
        f->next += 4;
        f->unread = static_cast<int16_t>(f->unread - 4);
        *type = b[0] | b[1] << 8;
        *length = b[2] | b[3] << 8;
        return true;
    }
    return ReadRecordHeadSlow(f, type, length);
}

// ReadRecordHead for a walk that ends at a record of its own or at the end record: the end of
// the data met first is reported with HostAbort reason 2.
inline bool GetRecordHead(CharFile* f, proc* p, int* type, int* length) {
    if (ReadRecordHead(f, type, length)) return true;
    HostAbort(p, ABORT_DATA_ENDED);
    return false;
}
// Finds the next record of the given type (from the start of the file when rewind is set) and
// returns its data length (0 to 65,535) with the file at its first data byte, or -1 when the
// end record, a chart end record or the end of the data comes first.  A search that reaches the
// end of the data reports it with HostAbort reason 2 (no search ever moves backwards).
int GoToNextRecordType(int type, int rewind, CharFile* f, proc* p);

// Sheet, then column, then row: 1 when a is greater, -1 when b is, 0 when equal.
inline int CompareCells(const CellAddr* a, const CellAddr* b) {
    if (a->sheet != b->sheet) return a->sheet > b->sheet ? 1 : -1;
    if (a->col != b->col) return a->col > b->col ? 1 : -1;
    if (a->row != b->row) return a->row > b->row ? 1 : -1;
    return 0;
}
// 1 when the two ranges share a cell.
int RangesIntersect(const CellAddr* startA, const CellAddr* endA, const CellAddr* startB,
                    const CellAddr* endB);

// The 10-byte extended number as a double.
double LongDToShortD(const uint8_t* ten);
// The next 10 bytes as a number (bytes past the end read as 0xFF, as ReadBytes gives them).
inline double GetNumber10(CharFile* f) {
    uint8_t ten[10];
    ReadBytes(f, ten, sizeof ten);
    return LongDToShortD(ten);
}

// Letters for a sheet or column number: 0..25 are A..Z, later ones two letters (26 AA, 255 IV).
// Writes at most two letters and a zero byte.
void NumberToLetters(int n, char* out);
// The name of curSheet into sectionName.
void SheetNumberToName(proc* p);

// Numeric helpers, used instead of a mathematics library.
double mypow(double base, double e); // base raised to e truncated toward zero
double mylog10(double x);            // floor of the decimal logarithm, x > 0
double myfloor(double x);
double myceil(double x);
