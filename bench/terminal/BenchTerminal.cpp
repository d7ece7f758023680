// Throughput of the interpreter on an 80 x 24 screen for three generated
// corpora of at least 20 MB: plain text, dense renditions and cursor
// movement, and Thai with stacked vowels and tone marks. Prints MB/s, the
// best of a few rounds. Arguments: MB, corpus (plain, dense, thai), way
// (byte, batch), rounds, a folder to write the corpora to.
#include "config/ConfigRecord.h"
#include "terminal/Terminal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <span>
#include <string>

namespace {

std::size_t kCorpusBytes = 20u << 20;  // at least 20 MB; smaller only for profiling

std::string PlainText() {
    std::mt19937 random(1);
    static const char* kWords[] = {"the",  "terminal", "shows", "host", "output",       "line", "by",    "line",
                                   "with", "numbers",  "12345", "and",  "punctuation,", "more", "words", "here."};
    std::string out;
    out.reserve(kCorpusBytes + 200);
    while (out.size() < kCorpusBytes) {
        std::string line;
        while (line.size() < 60 + random() % 15) {
            line += kWords[random() % 16];
            line += ' ';
        }
        out += line;
        out += "\r\n";
    }
    return out;
}

std::string DenseSequences() {
    std::mt19937 random(2);
    static const char* kNames[] = {"bin", "src", "build.sh", "README", "lib", "notes.txt", "a.out", "docs"};
    static const char* kColours[] = {"01;34", "01;32", "0", "01;36", "00;33", "01;31"};
    std::string out;
    out.reserve(kCorpusBytes + 400);
    int row = 1;
    while (out.size() < kCorpusBytes) {
        if (random() % 2) {
            // A directory listing in colour.
            for (int i = 0; i < 6; ++i) {
                out += "\x1b[";
                out += kColours[random() % 6];
                out += 'm';
                out += kNames[random() % 8];
                out += "\x1b[0m  ";
            }
            out += "\r\n";
        } else {
            // A form: position, highlight the label, fill, erase the rest.
            row = row % 22 + 1;
            out += "\x1b[" + std::to_string(row) + ";5H\x1b[7mField " + std::to_string(row) + ":\x1b[0m \x1b[4mvalue " +
                   std::to_string(random() % 1000) + "\x1b[24m\x1b[K";
            out += "\x1b[" + std::to_string(row) + ";60H\x1b[1;33m*\x1b[m";
        }
    }
    return out;
}

std::string ThaiText() {
    std::mt19937 random(3);
    static const uint8_t kConsonants[] = {0xA1, 0xA2, 0xA4, 0xA7, 0xA8, 0xB4, 0xB5,
                                          0xB9, 0xBA, 0xBB, 0xC1, 0xC3, 0xC5, 0xCA};
    static const uint8_t kVowels[] = {0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xD1};
    static const uint8_t kTones[] = {0xE8, 0xE9, 0xEA, 0xEB};
    static const uint8_t kSpacing[] = {0xD2, 0xD3, 0xE0, 0xE1, 0xE4};
    std::string out;
    out.reserve(kCorpusBytes + 400);
    while (out.size() < kCorpusBytes) {
        int cells = 0;
        while (cells < 70) {
            switch (random() % 6) {
            case 0: out += static_cast<char>(kSpacing[random() % 5]); break;
            case 1: out += ' '; break;
            default:
                out += static_cast<char>(kConsonants[random() % 14]);
                if (random() % 2) out += static_cast<char>(kVowels[random() % 7]);
                if (random() % 2) out += static_cast<char>(kTones[random() % 4]);
                break;
            }
            ++cells;
        }
        out += "\r\n";
    }
    return out;
}

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Seconds {
    double wall = 0;
    double cpu = 0;  // this thread's CPU time: on a busy machine closer to what the code costs
};

// Time to feed the corpus byte by byte (batch 0) or in batches of the
// receive buffer's size through InterpretBytes.
Seconds Feed(const std::string& corpus, std::size_t batch) {
    auto record = lv::NewConfigRecord();
    lv::SetConfigDefaults(*record);
    lv::NullTerminalHost host;
    lv::Terminal terminal(*record, host);
    if (!terminal.Start()) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(corpus.data());
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    if (batch == 0) {
        for (std::size_t i = 0; i < corpus.size(); ++i) terminal.InterpretByte(bytes[i]);
    } else {
        for (std::size_t i = 0; i < corpus.size(); i += batch)
            terminal.InterpretBytes(std::span<const uint8_t>(bytes + i, std::min(batch, corpus.size() - i)));
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), CpuSeconds() - cpu};
}

std::string g_way;  // "byte", "batch" or "none" to run one way only (profiling)
int g_rounds = 5;   // each way runs this often; the fastest round counts (a busy machine only slows a round)

Seconds Best(const std::string& corpus, std::size_t batch) {
    Seconds best;
    for (int r = 0; r < g_rounds; ++r) {
        const Seconds t = Feed(corpus, batch);
        if (r == 0 || t.wall < best.wall) best.wall = t.wall;
        if (r == 0 || t.cpu < best.cpu) best.cpu = t.cpu;
    }
    return best;
}

void Run(const char* name, const std::string& corpus) {
    const double mb = static_cast<double>(corpus.size()) / (1024.0 * 1024.0);
    const Seconds perByte = g_way == "batch" || g_way == "none" ? Seconds{} : Best(corpus, 0);
    const Seconds batched = g_way == "byte" || g_way == "none" ? Seconds{} : Best(corpus, 2048);
    const auto rate = [mb](double s) { return s > 0 ? mb / s : 0.0; };
    std::printf(
        "%-6s %10zu bytes (%5.1f MB)  InterpretByte %7.1f MB/s (CPU %7.1f)  InterpretBytes (2048) %7.1f MB/s "
        "(CPU %7.1f)\n",
        name, corpus.size(), mb, rate(perByte.wall), rate(perByte.cpu), rate(batched.wall), rate(batched.cpu));
}

}  // namespace

// With a folder as the fifth argument the corpora are also written there
// (plain.bin, dense.bin, thai.bin), for kovax-cli render to take the same bytes.
std::string g_folder;

void Corpus(const char* name, const std::string& corpus) {
    if (!g_folder.empty()) std::ofstream(g_folder + "/" + name + ".bin", std::ios::binary) << corpus;
    Run(name, corpus);
}

int main(int argc, char** argv) {
    if (argc > 1) kCorpusBytes = static_cast<std::size_t>(std::atof(argv[1]) * (1u << 20));
    const std::string only = argc > 2 ? argv[2] : "";
    if (argc > 3) g_way = argv[3];
    if (argc > 4) g_rounds = std::max(1, std::atoi(argv[4]));
    if (argc > 5) g_folder = argv[5];
    if (only.empty() || only == "plain") Corpus("plain", PlainText());
    if (only.empty() || only == "dense") Corpus("dense", DenseSequences());
    if (only.empty() || only == "thai") Corpus("thai", ThaiText());
    return 0;
}
