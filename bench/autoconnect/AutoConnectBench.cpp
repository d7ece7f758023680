// Prints how long a large dial directory takes to build, save and load, and
// how fast the telephone pool chooses numbers.
#include "autoconnect/AutoConnect.h"
#include "autoconnect/DialDirectory.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace lv;
using Clock = std::chrono::steady_clock;

static double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

int main() {
    constexpr int kEntries = 20000;
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "bench-autoconnect.dir";

    auto t = Clock::now();
    DialDirectory d;
    for (int i = 0; i < kEntries; ++i) {
        // Names arrive out of order so that every add searches the list.
        const int n = (i * 7919) % kEntries;
        AddEntry(d, {"N" + std::to_string(n), "entry " + std::to_string(n), std::to_string(5550000 + n)});
    }
    std::printf("add %d entries in name order: %.1f ms\n", kEntries, Ms(t));

    t = Clock::now();
    if (!SaveDialDirectory(d, file.string())) return 1;
    std::printf("save %d records: %.1f ms\n", kEntries, Ms(t));

    t = Clock::now();
    const DialDirectory loaded = LoadDialDirectory(file.string());
    std::printf("load %zu records: %.1f ms\n", loaded.entries.size(), Ms(t));

    // The same records written in reverse order, as an outside file may hold them.
    {
        std::string bytes(d.entries.size() * kDialRecordSize, '\0');
        for (std::size_t i = 0; i < d.entries.size(); ++i)
            EncodeDialRecord(d.entries[d.entries.size() - 1 - i],
                             reinterpret_cast<uint8_t*>(bytes.data()) + i * kDialRecordSize);
        std::FILE* f = std::fopen(file.string().c_str(), "wb");
        if (!f) return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    t = Clock::now();
    const DialDirectory reversed = LoadDialDirectory(file.string());
    std::printf("load %zu records in reverse order: %.1f ms\n", reversed.entries.size(), Ms(t));
    std::filesystem::remove(file);

    ConfigRecord c{};
    SetConfigDefaults(c);
    for (int i = 0; i < 10; i += 3) SetFieldText(c.poolNumbers[i], std::to_string(100 + i));
    constexpr int kChoices = 1000000;
    t = Clock::now();
    int slot = -1;
    long sum = 0;
    for (int i = 0; i < kChoices; ++i) sum += slot = ChooseTelephoneSlot(c, slot, nullptr);
    std::printf("%d pool choices (sequence): %.1f ms (checksum %ld)\n", kChoices, Ms(t), sum);
    return 0;
}
