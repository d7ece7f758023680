// The program's string table of numbered error texts.
#include "config/Messages.h"

#include <algorithm>
#include <iterator>

namespace lv {
namespace {

// Pairs message numbers with their fixed English texts and looks a text up by its number. The rows
// are constants built at compile time, and a lookup walks them from the top until the number
// matches. There is no state to set up, so a lookup can be made at any moment.
struct StringEntry {
    MessageId id;
    const char* text;
};

// Holds one row for each MessageId. The compiler does not check this: an id added to the enum
// without a row here compiles, and its lookup gives null.
constexpr StringEntry kStringTable[] = {
    {MessageId::ConfigCreateFailed, "Error, Can't Create this new initialize file..."},
    {MessageId::ConfigWriteFailed, "Error, Can't Write this initialize file..."},
    {MessageId::ConfigCloseFailed, "Error, Can't Close this initialize file..."},
    {MessageId::ConfigInvalid, "Error, Invalid of initiliaze file..."},
    {MessageId::NoMemoryForConfig, "Error, Not enough memory for configuration buffer..."},
    {MessageId::NoMemoryForScreen, "Error, Not enough memory for screen buffer..."},
    {MessageId::CaptureOpenFailed, "Error, Can't Open this capture file..."},
    {MessageId::CaptureCloseFailed, "Error, Can't Close this capture file..."},
    {MessageId::CaptureWriteFailed, "Error, Can't Write this capture file..."},
    {MessageId::KeymapOpenFailed, "Error, Can't Open this keymap file..."},
    {MessageId::KeymapCloseFailed, "Error, Can't Close this keymap file..."},
    {MessageId::KeymapWriteFailed, "Error, Can't Write this keymap file..."},
    {MessageId::KeymapReadFailed, "Error, Can't Read  this keymap file..."},
    {MessageId::PrintFileOpenFailed, "Error, Can't Open this print file..."},
    {MessageId::PrintFileWriteFailed, "Error, Can't Write this print file..."},
    {MessageId::TransferOpenFailed, "Error, Can't Open this tranfer file..."},
    {MessageId::TransferCloseFailed, "Error, Can't Close this transfer file..."},
    {MessageId::TransferWriteFailed, "Error, Can't Write this trasfer file..."},
    {MessageId::NoFileToTransfer, "Error, No file to transfer..."},
    {MessageId::NoMemoryForPacket, "Error, Not enough memory for tranfer packet..."},
    {MessageId::PasteFailed, "Error, Can't Paste data from clipboard ..."},
    {MessageId::NoMemoryForFont, "Error, Not enough memory for font..."},
    {MessageId::MacroDirCreateFailed, "Error, Can't Create this macro directory file..."},
    {MessageId::MacroDirWriteFailed, "Error, Can't Write this macro directory file..."},
    {MessageId::MacroDirCloseFailed, "Error, Can't Close this macro directory file..."},
    {MessageId::MacroDirInvalid, "Error, Invalid of macro directory file..."},
    {MessageId::MacroKeyOpenFailed, "Error, Can't Open this macro key file..."},
    {MessageId::MacroKeyWriteFailed, "Error, Can't Write this macro key file..."},
    {MessageId::MacroKeyCloseFailed, "Error, Can't Close this macro key file..."},
};

}  // namespace

// Takes a plain int so that a number from outside the enum can be asked for too. The text returned
// is a string literal: it lives as long as the program and must not be freed.
const char* StringTableText(int id) {
    // The numbers have gaps, so they can't serve as an index. 10003 is found in the second row,
    // while 10002 matches no row and ends in null. The search does not depend on the order of the
    // rows.
    auto it = std::find_if(std::begin(kStringTable), std::end(kStringTable),
                           [id](const StringEntry& e) { return static_cast<int>(e.id) == id; });
    return it == std::end(kStringTable) ? nullptr : it->text;
}

}  // namespace lv
