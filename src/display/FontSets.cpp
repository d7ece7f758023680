// The font-set table and its index rule.
#include "display/FontSets.h"

namespace lv {
namespace {

// The order must match FontSetIndex: two halves of 12 by character set option, each with six
// small-screen sets and then six large-screen ones, and in each six three text widths followed by
// three graphics widths.
constexpr FontSet kSets[kFontSetCount] = {
    {"KVNR80", "KVUP80", "KVDW80", 8, 8},         {"KVNR132", "KVUP80", "KVDW80", 4, 8},
    {"KVNR132", "KVUP80", "KVDW80", 4, 8},        {"DECNR80", "DECUP80", "DECDW80", 8, 8},
    {"DECNR132", "DECUP80", "DECDW80", 4, 8},     {"DECNR132", "DECUP80", "DECDW80", 4, 8},
    {"XKVNR80", "XKVUP80", "XKVDW80", 10, 10},    {"XKVNR132", "XKVUP80", "XKVDW80", 5, 10},
    {"XKVNR132", "XKVUP80", "XKVDW80", 5, 10},    {"XDECNR80", "XDECUP80", "XDECDW80", 10, 10},
    {"XDECNR132", "XDECUP80", "XDECDW80", 5, 10}, {"XDECNR132", "XDECUP80", "XDECDW80", 5, 10},
    {"T8NR80", "T8UP80", "T8DW80", 8, 8},         {"T8NR132", "T8UP80", "T8DW80", 4, 8},
    {"T8NR132", "T8UP80", "T8DW80", 4, 8},        {"DECN880", "DECU880", "DECD880", 8, 8},
    {"DECN832", "DECU880", "DECD880", 4, 8},      {"DECN832", "DECU880", "DECD880", 4, 8},
    {"XT8NR80", "XT8UP80", "XT8DW80", 10, 10},    {"XT8NR132", "XT8UP80", "XT8DW80", 5, 10},
    {"XT8NR132", "XT8UP80", "XT8DW80", 5, 10},    {"XDECN880", "XDECU880", "XDECD880", 10, 10},
    {"XDECN832", "XDECU880", "XDECD880", 5, 10},  {"XDECN832", "XDECU880", "XDECD880", 5, 10},
};

// Pixel sizes by family (small or large screen) and width (80 or 132/160).
constexpr int kPixelSize[2][2] = {{16, 12}, {20, 14}};

}  // namespace

std::span<const FontSet> FontSets() { return kSets; }

// An out-of-range set falls back to set 0. Variants 0 and 1 share the normal face, since only the
// two halves of double height have faces of their own.
const char* FontSetFace(int set, int variant) {
    if (set < 0 || set >= kFontSetCount) set = 0;
    switch (variant) {
    case 2: return kSets[set].upperFace;
    case 3: return kSets[set].lowerFace;
    default: return kSets[set].normalFace;
    }
}

// Graphics at 132 columns with option 2 on a large screen gives 12 + 6 + 1 + 3 = 22. An invalid
// width choice counts as 80 columns.
int FontSetIndex(int charset, int widthChoice, int charSetOption, bool largeScreen) {
    int w = widthChoice >= 0 && widthChoice <= 2 ? widthChoice : 0;
    int g = charset == 1 ? 1 : 0;
    int base = (charSetOption == 2 ? 12 : 0) + (largeScreen ? 6 : 0);
    return base + w + 3 * g;
}

int WidthChoiceOfColumns(int columns) { return columns >= 160 ? 2 : columns >= 132 ? 1 : 0; }

bool IsLargeScreen(int displayWidth, int displayHeight) { return displayWidth > 640 || displayHeight > 480; }

bool IsGraphicsSet(int set) { return (set % 6) >= 3; }

// Undoes the index rule: set 22 has 22 % 12 = 10, so large, and 22 % 3 = 1, so narrow, which gives
// 14. The 132 and 160 column sets share a size.
int FontPixelSize(int set) {
    if (set < 0 || set >= kFontSetCount) set = 0;
    bool large = (set % 12) >= 6;
    bool narrow = (set % 3) != 0;
    return kPixelSize[large][narrow];
}

}  // namespace lv
