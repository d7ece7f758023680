// Send lists from patterns, and names for received files.
#include "transfer/SendList.h"

#include "config/Messages.h"
#include "transfer/TransferFiles.h"

#include <algorithm>
#include <cctype>
#include <fnmatch.h>
#include <sstream>

namespace lv {
namespace {

// Splits "dir/pattern" into its folder ("" for none) and pattern.
void SplitPattern(const std::string& pattern, std::string& folder, std::string& name) {
    std::size_t slash = pattern.find_last_of('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = pattern;
    } else {
        folder = pattern.substr(0, slash + 1);
        name = pattern.substr(slash + 1);
    }
}

bool AddMatches(const std::string& pattern, FileAccess& files, SendList& list) {
    std::string folder, name;
    SplitPattern(pattern, folder, name);
    if (name.empty()) return false;
    auto entries = files.List(folder.empty() ? "." : folder);
    if (!entries) return false;
    // Sorting by name makes the sending order independent of the order in which List returns the
    // entries.
    std::sort(entries->begin(), entries->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    bool found = false;
    for (const DirEntry& e : *entries) {
        if (e.isDirectory) continue;
        // FNM_PERIOD makes a leading dot match only an explicit dot, so "*" skips ".profile".
        if (::fnmatch(name.c_str(), e.name.c_str(), FNM_PERIOD) != 0) continue;
        list.entries.push_back({folder + e.name, e.size});
        list.totalBytes += e.size;
        found = true;
    }
    return found;
}

}  // namespace

std::optional<SendList> BuildSendList(const std::string& text, FileAccess& files, MessageSink& messages) {
    std::vector<std::string> patterns;
    std::size_t space = text.find(' ');
    if (space == std::string::npos) {
        patterns.push_back(text);
    } else {
        std::string directory = text.substr(0, space);
        std::istringstream words(text.substr(space + 1));
        std::string word;
        while (words >> word) patterns.push_back(JoinTransferPath(directory, word));
    }
    SendList list;
    // The list is all or nothing: one pattern without a match rejects the whole request. A
    // directory followed only by spaces leaves no patterns and fails too.
    bool ok = !patterns.empty();
    for (const std::string& p : patterns) {
        if (!ok) break;
        ok = AddMatches(p, files, list);
    }
    if (!ok) {
        messages.ShowStringMessage(MessageId::NoFileToTransfer);
        return std::nullopt;
    }
    return list;
}

std::string JoinTransferPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

std::optional<std::string> ReceivedFileName(const std::string& name) {
    // Either slash ends a folder part, so "C:\tmp\a.txt" yields "a.txt". Refusing "." and ".."
    // below keeps the result from naming a folder.
    std::size_t cut = name.find_last_of("/\\");
    std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string::npos) return std::nullopt;
    return last;
}

void MakeUniqueName(std::string& path, bool renameOnCollision, FileAccess& files) {
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    std::transform(file.begin(), file.end(), file.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The lower-cased name is stored even when renaming is off. The folder part keeps its case.
    path = folder + file;
    if (!renameOnCollision) return;

    // Name and extension as the last dot splits them; a leading dot is part of the name.
    std::size_t dot = file.find_last_of('.');
    if (dot == 0 || dot == std::string::npos) dot = file.size();
    const std::string stem = file.substr(0, dot);
    const std::string extension = file.substr(dot);
    for (int n = 1; files.Exists(path); ++n) {
        std::string base = stem;
        // An eight-character stem gives up room for the number: "document.txt" becomes
        // "documen1.txt", and from 10 on "docume10.txt". Other lengths simply grow, as "log.txt"
        // to "log1.txt". Each try starts from the original stem, so numbers do not pile up.
        if (base.size() == 8) base.resize(n <= 9 ? 7 : 6);
        path = folder + base + std::to_string(n) + extension;
    }
}

}  // namespace lv
