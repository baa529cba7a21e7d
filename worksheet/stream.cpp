// Opening a document and the small stream entry points.
#include "interface/exports.h"
#include "interface/hostcalls.h"
#include "records.h"

#include <cstring>

namespace {

// The initial state of a document: everything absent or zero, a sheet section first, and the
// chart font at its defaults.
void InitStructs(proc* p) {
    for (uint32_t& spot : p->doc.fileMap) spot = FILEMAP_ABSENT;
    p->save.sectionKind = SECTION_SHEET;
    p->save.currentChart = 0;
    HostFont& font = p->doc.chartFont;
    font.fontHeight = 300;
    font.byte17 = 16;
    std::memcpy(font.fontFace, "Arial", sizeof "Arial");
}

} // namespace

int32_t VwStreamOpen(CharFile* file, int16_t filterId, void* /*ignored*/, VwOpenInfo* info,
                     proc* p) {
    std::memset(p, 0, VW_STATE_SIZE);
    InitStructs(p);
    p->doc.filterId = filterId;
    p->doc.file = file;
    if (filterId != VW_FILTER_WORKSHEET) {
        p->save.sectionKind = SECTION_DRAWING;
        p->doc.chartCount = 1;
    }
    if (info != nullptr) info->opened = 1;
    return 0;
}

int32_t VwStreamSection(CharFile* file, proc* p) {
    p->doc.file = file;
    HostSectionKind(p, p->save.sectionKind);
    return 0;
}

int32_t VwStreamRead(CharFile* file, proc* p) {
    p->doc.file = file;
    HostBreak(p, BREAK_LAST_SECTION_END);
    return 0;
}

int32_t VwStreamTell(CharFile* /*file*/, void* /*ignored*/) { return 0; }

int32_t VwStreamSeek(CharFile* file, const uint32_t* offset) {
    return VwCharSeek(file, static_cast<int32_t>(*offset), VW_SEEK_SET) == 0 ? 0 : -1;
}

void VwStreamClose(CharFile* /*file*/, proc* /*p*/) {}
