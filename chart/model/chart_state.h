// The chart description and the chart readers' state that the instance record holds.
#pragma once

#include <cstdint>

// The description of the chart being drawn; it lives in the section data, so a host that
// restores a checkpoint restores it too.
struct ChartInfo {
    int16_t chartNumber;
    int16_t categoryCount;
};

// Which chart-record reader is in force and where the embedded one stands; kept per document
// so that several documents can be read at once.
struct ChartReaderState {
    uint32_t graphRecordTop;
    int32_t graphRecordPosition;
    int32_t graphRecordSize;
    uint8_t embedded;
};
