// kovax-cli render with a UTF-8 host: the demo's Thai form, re-encoded as a
// UTF-8 host would send it, gives the same cells as its TIS-620 original.
#include "support/CliRun.h"
#include "support/TempDir.h"
#include "terminal/ScreenText.h"
#include "config/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lv::test::CliRun;
using lv::test::TempDir;

// Thai letters and frame bytes as their characters; everything else as it is.
std::string AsUtf8Host(const std::vector<unsigned char>& tis) {
    std::string out;
    for (unsigned char b : tis) {
        if (b >= 0x80)
            lv::AppendUtf8(out, lv::CellCodePoint(b, 0));
        else
            out += static_cast<char>(b);
    }
    return out;
}

CliRun Render(const std::string& args, const std::string& path, const TempDir& dir) {
    return lv::test::RunCommandLine(lv::test::KovaxCliPath() + " render --cells " + args + " " + path, dir);
}

TEST(Utf8RenderCli, DemoFormRendersTheSameCellsAsItsTisOriginal) {
    TempDir dir;
    const std::string original = std::string(LANVISTA_SOURCE_DIR) + "/resources/demo/thai-forms.cap";
    const auto tis = lv::test::ReadBytes(original);
    ASSERT_GT(tis.size(), 1000u);
    const std::string utf8 = AsUtf8Host(tis);
    ASSERT_GT(utf8.size(), tis.size() + 500) << "the form holds Thai and frames";
    const std::string utf8Path = dir.file("form-utf8.cap");
    lv::test::WriteBytes(utf8Path, std::vector<unsigned char>(utf8.begin(), utf8.end()));

    const CliRun want = Render("", original, dir);
    ASSERT_EQ(want.status, 0) << want.err;
    const CliRun got = Render("--set thaiCode=2", utf8Path, dir);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_NE(want.out.find("\u0E01"), std::string::npos) << "Thai made it to the cells";

    // Read as TIS, the same UTF-8 bytes are not the form.
    const CliRun wrong = Render("", utf8Path, dir);
    EXPECT_NE(wrong.out, want.out);
}

// A UTF-8 stream cut inside characters and carrying bad sequences renders
// them as one mark each and loses nothing after them.
TEST(Utf8RenderCli, MalformedSequencesShowOneMarkEachAndNeverStall) {
    TempDir dir;
    const std::string stream =
        "\xE0\xB8\x81\xE0\xB8"
        "A\xC0\xAF"
        "B\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\r\n\xF0\x9F\x98\x80"
        "end";
    const std::string path = dir.file("bad.cap");
    lv::test::WriteBytes(path, std::vector<unsigned char>(stream.begin(), stream.end()));
    const CliRun r = lv::test::RunCommandLine(lv::test::KovaxCliPath() + " render --set thaiCode=2 " + path, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "\u0E01\uFFFDA\uFFFD\uFFFDB\u250C\u2500\u2510");
    const std::size_t second = r.out.find('\n') + 1;
    EXPECT_EQ(r.out.substr(second, r.out.find('\n', second) - second), "\uFFFDend");
}

}  // namespace
