// The command line of kovax: configuration file and the one-letter options.
#pragma once

#include <string>
#include <vector>

namespace lv {

struct CommandLineOptions {
    std::string configPath;         // empty when no configuration word was read
    bool echoWhileWaiting = false;  // -b
    bool limitedSetup = false;      // -l
    std::string replayPath;         // -r word
    std::string scriptPath;         // -s word
};

// Parses words the way one command-line text is read: blanks separate words,
// an option is "-" and the letter after it, and the value of -r and -s is the
// rest of the word or else the next word. Words given by the shell may hold
// blanks (a quoted path); they stay whole.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& words);

// The same for one text, split at the C library's blanks.
CommandLineOptions ParseCommandLineText(const std::string& text);

// "<directory>/Lanvista.ini", adding the separator only when it is missing.
std::string DefaultConfigPath(const std::string& directory);

}  // namespace lv
