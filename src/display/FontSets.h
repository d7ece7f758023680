// The 24 terminal font sets: faces, nominal cell sizes, and which set a
// charset, a width and the screen size choose.
#pragma once

#include <span>

namespace lv {

inline constexpr int kFontSetCount = 24;
inline constexpr int kFontVariants = 4;  // normal, double width, upper half, lower half

struct FontSet {
    const char* normalFace;
    const char* upperFace;
    const char* lowerFace;
    int width;  // nominal cell width of the face, in its own units
    int height;
};

std::span<const FontSet> FontSets();

// The face of a variant (0-3) of a set.
const char* FontSetFace(int set, int variant);

// The set for a cell's charset (1 = DEC special graphics) at a width choice
// (0, 1, 2 for 80, 132, 160 columns), the character set option and the screen size.
int FontSetIndex(int charset, int widthChoice, int charSetOption, bool largeScreen);

// Width choice of a column count.
int WidthChoiceOfColumns(int columns);

// Whether a display of this size counts as large (wider than 640 or taller than 480).
bool IsLargeScreen(int displayWidth, int displayHeight);

// Whether a set draws DEC special graphics.
bool IsGraphicsSet(int set);

// The pixel size of the scalable face that stands for a set's faces. The
// nominal 8- and 10-pixel cells are far too small for stacked Thai on
// today's screens, so each family is scaled to sizes that keep a consonant
// with a vowel and a tone mark readable.
int FontPixelSize(int set);

}  // namespace lv
