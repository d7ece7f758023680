// Box drawing: each character is four arms (left, right, up, down), each
// none, light, heavy or double; double arms stop at or run past the centre
// so that corners and tees of double frames close.
#include "display/BoxDrawing.h"

#include <algorithm>

namespace lv {
namespace {

enum Arm : unsigned char { N = 0, L = 1, H = 2, D = 3 };  // none, light, heavy, double

struct Arms {
    char32_t cp;
    Arm left, right, up, down;
};

constexpr Arms kArms[] = {
    {0x2500, L, L, N, N}, {0x2501, H, H, N, N}, {0x2502, N, N, L, L}, {0x2503, N, N, H, H}, {0x250C, N, L, N, L},
    {0x250F, N, H, N, H}, {0x2510, L, N, N, L}, {0x2513, H, N, N, H}, {0x2514, N, L, L, N}, {0x2517, N, H, H, N},
    {0x2518, L, N, L, N}, {0x251B, H, N, H, N}, {0x251C, N, L, L, L}, {0x2523, N, H, H, H}, {0x2524, L, N, L, L},
    {0x252B, H, N, H, H}, {0x252C, L, L, N, L}, {0x2533, H, H, N, H}, {0x2534, L, L, L, N}, {0x253B, H, H, H, N},
    {0x253C, L, L, L, L}, {0x254B, H, H, H, H}, {0x2550, D, D, N, N}, {0x2551, N, N, D, D}, {0x2552, N, D, N, L},
    {0x2553, N, L, N, D}, {0x2554, N, D, N, D}, {0x2555, D, N, N, L}, {0x2556, L, N, N, D}, {0x2557, D, N, N, D},
    {0x2558, N, D, L, N}, {0x2559, N, L, D, N}, {0x255A, N, D, D, N}, {0x255B, D, N, L, N}, {0x255C, L, N, D, N},
    {0x255D, D, N, D, N}, {0x255E, N, D, L, L}, {0x255F, N, L, D, D}, {0x2560, N, D, D, D}, {0x2561, D, N, L, L},
    {0x2562, L, N, D, D}, {0x2563, D, N, D, D}, {0x2564, D, D, N, L}, {0x2565, L, L, N, D}, {0x2566, D, D, N, D},
    {0x2567, D, D, L, N}, {0x2568, L, L, D, N}, {0x2569, D, D, D, N}, {0x256A, D, D, L, L}, {0x256B, L, L, D, D},
    {0x256C, D, D, D, D}, {0x2574, L, N, N, N}, {0x2575, N, N, L, N}, {0x2576, N, L, N, N}, {0x2577, N, N, N, L},
};

const Arms* FindArms(char32_t cp) {
    for (const Arms& a : kArms)
        if (a.cp == cp) return &a;
    return nullptr;
}

// Half the distance between the two strokes of a double arm (0 otherwise).
int Gap(Arm a, int g) { return a == D ? g : 0; }

void BuildArms(const Arms& a, int w, int h, CellShape& s) {
    int cx = w / 2, cy = h / 2;
    int g = std::max(1, std::min(w, h) / 6);
    s.lineWidth = std::max(1, w / 10);
    int gv = std::max(Gap(a.up, g), Gap(a.down, g));     // half-width of the vertical stroke pair
    int gh = std::max(Gap(a.left, g), Gap(a.right, g));  // half-height of the horizontal pair
    bool vertical = a.up || a.down, horizontal = a.left || a.right;

    // Horizontal arms: side -1 left, +1 right; each runs from the edge to an end x.
    auto horizontalArm = [&](Arm arm, int side) {
        if (!arm) return;
        int edge = side < 0 ? 0 : w - 1;
        if (arm != D) {
            int end = vertical ? cx + side * gv : cx;  // stops at the near stroke of a double
            s.lines.push_back({std::min(edge, end), cy, std::max(edge, end), cy});
            return;
        }
        // A stroke stops at the near side of the arm it meets, else runs on
        // to the far side of the other arm (the outer stroke of a corner).
        auto strokeEnd = [&](Arm meeting, Arm other) {
            if (meeting) return cx + side * Gap(meeting, g);
            if (other) return cx - side * Gap(other, g);
            return cx;
        };
        int topEnd = strokeEnd(a.up, a.down);
        int bottomEnd = strokeEnd(a.down, a.up);
        s.lines.push_back({std::min(edge, topEnd), cy - g, std::max(edge, topEnd), cy - g});
        s.lines.push_back({std::min(edge, bottomEnd), cy + g, std::max(edge, bottomEnd), cy + g});
    };
    auto verticalArm = [&](Arm arm, int side) {
        if (!arm) return;
        int edge = side < 0 ? 0 : h - 1;
        if (arm != D) {
            int end = horizontal ? cy + side * gh : cy;
            s.lines.push_back({cx, std::min(edge, end), cx, std::max(edge, end)});
            return;
        }
        auto strokeEnd = [&](Arm meeting, Arm other) {
            if (meeting) return cy + side * Gap(meeting, g);
            if (other) return cy - side * Gap(other, g);
            return cy;
        };
        int leftEnd = strokeEnd(a.left, a.right);
        int rightEnd = strokeEnd(a.right, a.left);
        s.lines.push_back({cx - g, std::min(edge, leftEnd), cx - g, std::max(edge, leftEnd)});
        s.lines.push_back({cx + g, std::min(edge, rightEnd), cx + g, std::max(edge, rightEnd)});
    };
    horizontalArm(a.left, -1);
    horizontalArm(a.right, +1);
    verticalArm(a.up, -1);
    verticalArm(a.down, +1);
    if (a.left == H || a.right == H || a.up == H || a.down == H) s.lineWidth = std::max(2, w / 5);
}

}  // namespace

bool CellShapeOf(char32_t cp, int w, int h, CellShape& s) {
    s = CellShape{};
    if (const Arms* a = FindArms(cp)) {
        BuildArms(*a, w, h, s);
        return true;
    }
    switch (cp) {
    case 0x2580: s.blocks.push_back({0, 0, w, h / 2, 4}); return true;          // upper half
    case 0x2584: s.blocks.push_back({0, h / 2, w, h - h / 2, 4}); return true;  // lower half
    case 0x2588: s.blocks.push_back({0, 0, w, h, 4}); return true;              // full block
    case 0x258C: s.blocks.push_back({0, 0, w / 2, h, 4}); return true;          // left half
    case 0x2590: s.blocks.push_back({w / 2, 0, w - w / 2, h, 4}); return true;  // right half
    case 0x2591: s.blocks.push_back({0, 0, w, h, 1}); return true;
    case 0x2592: s.blocks.push_back({0, 0, w, h, 2}); return true;
    case 0x2593: s.blocks.push_back({0, 0, w, h, 3}); return true;
    case 0x23BA: s.lines.push_back({0, h / 10, w - 1, h / 10}); return true;                  // scan line 1
    case 0x23BB: s.lines.push_back({0, h * 3 / 10, w - 1, h * 3 / 10}); return true;          // scan line 3
    case 0x23BC: s.lines.push_back({0, h * 7 / 10, w - 1, h * 7 / 10}); return true;          // scan line 7
    case 0x23BD: s.lines.push_back({0, h - 1 - h / 10, w - 1, h - 1 - h / 10}); return true;  // scan line 9
    default: return false;
    }
}

}  // namespace lv
