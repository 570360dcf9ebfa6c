#pragma once
// Every text the editor can show, gathered in one place so a test can prove
// that the pinned fonts draw each of its characters, in both families and
// every weight (no box where a glyph should be).
//
// To register more texts (a new language pack, a browser's labels), add one
// row to kTables in glyph_coverage.cpp: a name and a function that lists the
// texts.

#include <span>
#include <string>
#include <vector>

namespace brunmoor::ui {

struct GlyphCoverageTable {
    const char* name;
    std::vector<std::string> (*texts)();
};

std::span<const GlyphCoverageTable> glyphCoverageTables();

}  // namespace brunmoor::ui
