// Reading the command line, a character at a time as the letters demand.
#include "shell/CommandLine.h"

#include <cctype>

namespace lv {
namespace {

// A cursor over the words: a position inside the current word.
class WordCursor {
public:
    explicit WordCursor(const std::vector<std::string>& words) : m_words(words) {}

    bool AtEnd() const { return m_word >= m_words.size(); }
    bool AtWordEnd() const { return m_pos >= m_words[m_word].size(); }
    char Peek() const { return m_words[m_word][m_pos]; }
    void Advance() { ++m_pos; }
    void NextWord() {
        ++m_word;
        m_pos = 0;
    }
    // Skips to the start of the next non-empty piece of text.
    void SkipBlanks() {
        while (!AtEnd() && AtWordEnd()) NextWord();
    }
    // The rest of the current word; the cursor moves to the next word.
    std::string TakeRest() {
        std::string rest = m_words[m_word].substr(m_pos);
        NextWord();
        return rest;
    }

private:
    const std::vector<std::string>& m_words;
    std::size_t m_word = 0;
    std::size_t m_pos = 0;
};

// The value of -r or -s: rest of the word, else the next word.
std::string TakeValue(WordCursor& cursor) {
    cursor.SkipBlanks();
    if (cursor.AtEnd()) return {};
    return cursor.TakeRest();
}

}  // namespace

CommandLineOptions ParseCommandLine(const std::vector<std::string>& words) {
    CommandLineOptions options;
    WordCursor cursor(words);
    for (;;) {
        cursor.SkipBlanks();
        if (cursor.AtEnd()) break;
        if (cursor.Peek() != '-') {
            options.configPath = cursor.TakeRest();  // the last one wins
            continue;
        }
        cursor.Advance();
        if (cursor.AtWordEnd()) continue;  // a lone hyphen: its "letter" is a blank
        char letter = cursor.Peek();
        cursor.Advance();
        switch (letter) {
        case 'b': options.echoWhileWaiting = true; break;
        case 'd': return options;
        case 'l': options.limitedSetup = true; return options;
        case 'r': options.replayPath = TakeValue(cursor); break;
        case 's': options.scriptPath = TakeValue(cursor); break;
        default: break;  // ignored; reading goes on after the letter
        }
    }
    return options;
}

CommandLineOptions ParseCommandLineText(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return ParseCommandLine(words);
}

std::string DefaultConfigPath(const std::string& directory) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    return path + "Lanvista.ini";
}

}  // namespace lv
