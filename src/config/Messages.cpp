// The program's string table of numbered error texts.
#include "config/Messages.h"

#include <algorithm>
#include <iterator>

namespace lv {
namespace {

struct StringEntry {
    int id;
    const char* text;
};

constexpr StringEntry kStringTable[] = {
    {10001, "Error, Can't Create this new initialize file..."},
    {10003, "Error, Can't Write this initialize file..."},
    {10004, "Error, Can't Close this initialize file..."},
    {10005, "Error, Invalid of initiliaze file..."},
    {10006, "Error, Not enough memory for configuration buffer..."},
    {10007, "Error, Not enough memory for screen buffer..."},
    {10010, "Error, Can't Open this capture file..."},
    {10011, "Error, Can't Close this capture file..."},
    {10012, "Error, Can't Write this capture file..."},
    {10014, "Error, Can't Open this keymap file..."},
    {10015, "Error, Can't Close this keymap file..."},
    {10016, "Error, Can't Write this keymap file..."},
    {10017, "Error, Can't Read  this keymap file..."},
    {10018, "Error, Can't Open this print file..."},
    {10020, "Error, Can't Write this print file..."},
    {10021, "Error, Can't Open this tranfer file..."},
    {10022, "Error, Can't Close this transfer file..."},
    {10023, "Error, Can't Write this trasfer file..."},
    {10025, "Error, No file to transfer..."},
    {10026, "Error, Not enough memory for tranfer packet..."},
    {10027, "Error, Can't Paste data from clipboard ..."},
    {10029, "Error, Not enough memory for font..."},
    {10031, "Error, Can't Create this macro directory file..."},
    {10033, "Error, Can't Write this macro directory file..."},
    {10034, "Error, Can't Close this macro directory file..."},
    {10035, "Error, Invalid of macro directory file..."},
    {10036, "Error, Can't Open this macro key file..."},
    {10037, "Error, Can't Write this macro key file..."},
    {10038, "Error, Can't Close this macro key file..."},
};

}  // namespace

const char* StringTableText(int id) {
    auto it = std::find_if(std::begin(kStringTable), std::end(kStringTable),
                           [id](const StringEntry& e) { return e.id == id; });
    return it == std::end(kStringTable) ? nullptr : it->text;
}

}  // namespace lv
