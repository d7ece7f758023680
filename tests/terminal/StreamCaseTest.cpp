// Runs the stream cases of tests/terminal/cases/*.vt: each case feeds host
// bytes through the terminal and checks rows, cursor, renditions, replies and
// the calls the terminal made. The format is described in cases/README.md.
// Every file runs twice, byte by byte and in batches, so that the two ways
// into the interpreter cannot drift apart.
#include "RecordingTerminalHost.h"

#include "config/ConfigFields.h"
#include "config/ConfigRecord.h"
#include "terminal/ScreenText.h"
#include "terminal/Terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <sstream>

namespace fs = std::filesystem;
using lv::test::RecordingTerminalHost;

namespace {

// Interprets small text scripts that feed a terminal and state what it should then show.
// AllCasesHold reads a file line by line, makes a new CaseRunner at each case line and hands it
// the lines that follow; Step acts on the keyword, driving the terminal or comparing. Lines run in
// file order and share the state of their case: settings, host, terminal, figures and the events
// read so far. The first line that is neither set nor host starts the terminal, so initial
// settings must come before it. A failed step is reported at the script's own line.
const char* StateName(lv::ParseState s) {
    switch (s) {
    case lv::ParseState::Ground: return "Ground";
    case lv::ParseState::EscapeStart: return "EscapeStart";
    case lv::ParseState::Escape: return "Escape";
    case lv::ParseState::ControlSequence: return "ControlSequence";
    case lv::ParseState::DeviceString: return "DeviceString";
    case lv::ParseState::HostString: return "HostString";
    case lv::ParseState::FigureText: return "FigureText";
    case lv::ParseState::PictureStream: return "PictureStream";
    case lv::ParseState::PrinterController: return "PrinterController";
    }
    return "?";
}

// Puts a whole figure on one line, so a case can compare all of it as text. The fields follow the
// type: x2 and y2 keep their names for lines and rectangles but appear as start and end for a
// sector. Types the switch does not name show type, position, colour and anchor.
std::string FigureText(const lv::Figure& f) {
    std::ostringstream o;
    o << "type=" << static_cast<int>(f.type) << " x=" << f.x << " y=" << f.y;
    switch (f.type) {
    case lv::FigureType::Line:
    case lv::FigureType::Rectangle:
    case lv::FigureType::FilledRectangle: o << " x2=" << f.x2 << " y2=" << f.y2; break;
    case lv::FigureType::Circle: o << " radius=" << f.radius; break;
    case lv::FigureType::FilledSector: o << " radius=" << f.radius << " start=" << f.x2 << " end=" << f.y2; break;
    case lv::FigureType::Text: o << " text=" << lv::EscapeBytes(f.text); break;
    case lv::FigureType::Picture:
        o << " width=" << f.picture.width << " height=" << f.picture.height << " bits=" << f.picture.bitCount
          << " bytes=" << f.picture.data.size();
        break;
    default: break;
    }
    if (f.type != lv::FigureType::Picture) o << " colour=" << f.colour;
    o << " anchor=" << f.anchorLine;
    return o.str();
}

// The rest of a line after its keyword, split off the first quoted string.
bool TakeQuoted(const std::string& rest, std::string& bytes) {
    const std::size_t a = rest.find('"');
    // Searching from the back lets the text itself contain escaped quotes. A lone quote gives b
    // equal to a and is refused.
    const std::size_t b = rest.rfind('"');
    if (a == std::string::npos || b == a) return false;
    return lv::UnquoteText(rest.substr(a, b - a + 1), bytes);
}

// Holds one case. A new object per case gives it a fresh record with default settings, an empty
// host and no terminal yet, so cases cannot influence each other.
class CaseRunner {
public:
    CaseRunner(std::string file, int line, std::string name, bool batched)
        : m_where(std::move(file)), m_name(std::move(name)), m_batched(batched) {
        m_record = lv::NewConfigRecord();
        lv::SetConfigDefaults(*m_record);
        (void)line;
    }

    // One line of the case; false when the line itself is malformed.
    void Step(int line, const std::string& keyword, const std::string& rest) {
        // Kept for Fail, which reports the script line rather than a line of this source.
        m_line = line;
        std::istringstream in(rest);
        // Handled before Start, so that these lines can shape the record the terminal starts with.
        if (keyword == "set") {
            std::string error;
            if (!lv::SetConfigField(*m_record, rest, error)) Fail("set: " + error);
            // Once the terminal runs it has to be told; before that it does not exist and will be
            // built from the changed record.
            if (m_terminal) m_terminal->SettingsChanged();
            return;
        }
        if (keyword == "host") {
            std::string what;
            in >> what;
            if (what == "transferState")
                in >> m_host.transferState;
            else if (what == "printFailAfter")
                in >> m_host.printFailAfter;
            else if (what == "readable") {
                std::string name;
                if (!TakeQuoted(rest, name)) Fail("host readable needs a quoted name");
                m_host.readableFiles.insert(name);
            } else
                Fail("unknown host setting " + what);
            return;
        }
        Start();
        // After a failed start the remaining lines are skipped without a message; the failure
        // itself was reported once.
        if (!m_terminal) return;
        lv::Terminal& t = *m_terminal;
        const lv::ScreenBuffer& s = t.screen();
        if (keyword == "in") {
            std::string bytes;
            if (!TakeQuoted(rest, bytes)) return Fail("in needs a quoted string");
            // The one place where the two runs of a file differ. A batch is the text of one in
            // line, so a sequence split over two in lines also crosses a batch border.
            if (m_batched)
                t.InterpretBytes(
                    std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            else
                for (char c : bytes) t.InterpretByte(static_cast<uint8_t>(c));
        } else if (keyword == "window") {
            int cols = 0, rows = 0;
            in >> cols >> rows;
            t.SetWindowGeometry(8, 16, cols, rows);
        } else if (keyword == "historylimit") {
            int lines = 0;
            in >> lines;
            // s is a const reference, so the write goes through screen() again.
            t.screen().historyLimit = lines;
        } else if (keyword == "reset") {
            t.ResetTerminal();
        } else if (keyword == "recode") {
            std::string to;
            in >> to;
            // The record is changed first so that it agrees with the recoded screen. Any word
            // other than ku selects 0.
            m_record->thaiCode = to == "ku" ? 1 : 0;
            t.RecodeScreen(to == "ku");
        } else if (keyword == "resize-columns") {
            int choice = 0;
            in >> choice;
            if (!t.ResizeColumns(choice)) Fail("ResizeColumns failed");
        } else if (keyword == "resize-rows") {
            int choice = 0;
            in >> choice;
            if (!t.ResizeRows(choice)) Fail("ResizeRows failed");
        } else if (keyword == "row" || keyword == "history") {
            int n = -1;
            std::string want;
            in >> n;
            if (!TakeQuoted(rest, want)) return Fail(keyword + " needs a quoted text");
            const bool history = keyword == "history";
            // Checked before the index is used: history lines run from 0 to HistoryLines() - 1,
            // screen rows from 0 to rows - 1.
            if (n < 0 || (history ? n >= s.HistoryLines() : n >= s.rows))
                return Fail(keyword + " " + std::to_string(n) + " does not exist");
            const int ring = history ? (s.OldestLine() + n) % s.ringLines : s.LineIndex(n);
            Expect(lv::RowText(s.Chars(ring), s.Charsets(ring), s.RowBytes(), s.columns, t.packingRules()), want,
                   keyword + " " + std::to_string(n));
        } else if (keyword == "historycount") {
            int n = 0;
            in >> n;
            Expect(std::to_string(s.HistoryLines()), std::to_string(n), "history lines");
        } else if (keyword == "status") {
            std::string want;
            if (!TakeQuoted(rest, want)) return Fail("status needs a quoted text");
            Expect(
                lv::RowText(s.statusChars.data(), s.statusCharsets.data(), s.RowBytes(), s.columns, t.packingRules()),
                want, "status line");
        } else if (keyword == "cursor") {
            std::string a, b, c;
            in >> a >> b >> c;
            // In the status line the row number gives way to the word status, so the script writes
            // three words either way, for instance status 2 2 or 1 5 3.
            std::string got = s.statusLineActive
                                  ? "status " + std::to_string(s.statusCol) + " " + std::to_string(s.statusCaretCol)
                                  : std::to_string(s.cursorRow) + " " + std::to_string(s.cursorCol) + " " +
                                        std::to_string(s.caretCol);
            Expect(got, a + " " + b + " " + c, "cursor (row bytecol caretcol)");
        } else if (keyword == "cell") {
            std::string rowName, want;
            int col = 0;
            in >> rowName >> col;
            std::getline(in, want);
            // getline keeps the blanks after the number; they are stripped so that the comparison
            // starts at the first word.
            want.erase(0, want.find_first_not_of(' '));
            const bool status = rowName == "status";
            const int row = status ? 0 : std::atoi(rowName.c_str());
            const uint16_t* rends = status ? s.statusRenditions.data() : s.Renditions(s.LineIndex(row));
            const uint8_t* sets = status ? s.statusCharsets.data() : s.Charsets(s.LineIndex(row));
            char buf[64];
            // Four upper-case hex digits and a decimal charset. The script has to spell it the
            // same way, such as rendition=0x0110 charset=0, because the texts are compared.
            std::snprintf(buf, sizeof buf, "rendition=0x%04X charset=%u", rends[col], static_cast<unsigned>(sets[col]));
            Expect(buf, want, "cell " + rowName + " " + std::to_string(col));
        } else if (keyword == "cells") {
            // cells ROW FIRST LAST rendition=0xHHHH charset=N: each byte column FIRST..LAST.
            int row = 0, first = 0, last = 0;
            std::string want;
            in >> row >> first >> last;
            std::getline(in, want);
            want.erase(0, want.find_first_not_of(' '));
            if (row < 0 || row >= s.rows || first < 0 || last < first || last >= s.RowBytes())
                return Fail("cells " + std::to_string(row) + " " + std::to_string(first) + " " + std::to_string(last) +
                            " is not on the screen");
            for (int col = first; col <= last; ++col) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "rendition=0x%04X charset=%u", s.Renditions(s.LineIndex(row))[col],
                              static_cast<unsigned>(s.Charsets(s.LineIndex(row))[col]));
                // The first differing column is reported and ends the loop, so one wrong stretch
                // of cells gives one message. Expect repeats the comparison and fails here.
                if (buf != want) {
                    Expect(buf, want, "cell " + std::to_string(row) + " " + std::to_string(col));
                    break;
                }
            }
        } else if (keyword == "byte") {
            int row = 0, col = 0;
            unsigned want = 0;
            in >> row >> col >> std::hex >> want;
            // The row and column are read as decimal, the value as hexadecimal: a1 becomes 161,
            // and a failure shows decimal numbers.
            Expect(std::to_string(s.Chars(s.LineIndex(row))[col]), std::to_string(want),
                   "byte " + std::to_string(row) + " " + std::to_string(col));
        } else if (keyword == "attr") {
            int row = 0, want = 0;
            in >> row >> want;
            Expect(std::to_string(s.lineAttrs[static_cast<std::size_t>(s.LineIndex(row))]), std::to_string(want),
                   "line attribute of row " + std::to_string(row));
        } else if (keyword == "margins") {
            int top = 0, bottom = 0;
            in >> top >> bottom;
            Expect(std::to_string(s.marginTop) + " " + std::to_string(s.marginBottom),
                   std::to_string(top) + " " + std::to_string(bottom), "margins");
        } else if (keyword == "replies" || keyword == "printed") {
            std::string want;
            if (!TakeQuoted(rest, want)) return Fail(keyword + " needs a quoted string");
            std::string& got = keyword == "replies" ? m_host.replies : m_host.printed;
            Expect(lv::EscapeBytes(got), lv::EscapeBytes(want), keyword);
            // Emptied even after a mismatch, so the next line of this keyword sees just what
            // arrived since, and one error does not spread.
            got.clear();
        } else if (keyword == "event") {
            std::string want = rest;
            if (m_nextEvent >= m_host.events.size()) return Fail("expected event '" + want + "', none left");
            // Moves on even when the text differs, so the following event lines stay in step with
            // the host's list.
            Expect(m_host.events[m_nextEvent++], want, "event");
        } else if (keyword == "noevents") {
            if (m_nextEvent < m_host.events.size()) Fail("unexpected event '" + m_host.events[m_nextEvent] + "'");
        } else if (keyword == "bells") {
            int warning = 0, margin = 0;
            in >> warning >> margin;
            // Totals since the case began; nothing resets them between two checks.
            Expect(std::to_string(m_host.warningBells) + " " + std::to_string(m_host.marginBells),
                   std::to_string(warning) + " " + std::to_string(margin), "bells (warning margin)");
        } else if (keyword == "config") {
            std::string field, want;
            in >> field;
            std::getline(in, want);
            want.erase(0, want.find_first_not_of(' '));
            int index = 0;
            std::string name = field;
            // For name[3] the name ends at the bracket and atoi reads 3, stopping at the closing
            // one. Without a bracket the index is 0.
            if (const auto br = field.find('['); br != std::string::npos) {
                name = field.substr(0, br);
                index = std::atoi(field.c_str() + br + 1);
            }
            const lv::ConfigField* f = lv::FindConfigField(name);
            if (!f) return Fail("no field " + name);
            Expect(lv::FormatFieldValue(*m_record, *f, index), want, "config " + field);
        } else if (keyword == "figure") {
            std::size_t n = 0;
            std::string want;
            in >> n;
            std::getline(in, want);
            want.erase(0, want.find_first_not_of(' '));
            // Newly drawn figures are appended to those taken earlier, so the number counts from
            // the start of the case, not from the last check.
            Collect();
            if (n >= m_figures.size()) return Fail("figure " + std::to_string(n) + " was not drawn");
            Expect(FigureText(m_figures[n]), want, "figure " + std::to_string(n));
        } else if (keyword == "figures") {
            std::size_t n = 0;
            in >> n;
            Collect();
            Expect(std::to_string(m_figures.size()), std::to_string(n), "figure count");
        } else if (keyword == "state") {
            std::string want;
            in >> want;
            Expect(StateName(t.parseState()), want, "parse state");
        } else if (keyword == "historyfull") {
            int want = 0;
            in >> want;
            Expect(std::to_string(s.historyFull ? 1 : 0), std::to_string(want), "historyFull");
        } else if (keyword == "columns") {
            int want = 0;
            in >> want;
            Expect(std::to_string(s.columns), std::to_string(want), "columns");
        } else if (keyword == "viewtop") {
            int want = 0;
            in >> want;
            Expect(std::to_string(s.viewTop), std::to_string(want), "viewTop");
        } else {
            Fail("unknown keyword " + keyword);
        }
    }

private:
    void Start() {
        if (m_started) return;
        // Set before the attempt, so a failed start is not tried again on the next line.
        m_started = true;
        m_terminal = std::make_unique<lv::Terminal>(*m_record, m_host);
        if (!m_terminal->Start()) {
            Fail("Start failed");
            m_terminal.reset();
        }
    }
    void Collect() {
        for (lv::Figure& f : m_terminal->TakeFigures()) m_figures.push_back(std::move(f));
    }
    void Expect(const std::string& got, const std::string& want, const std::string& what) {
        if (got != want) Fail(what + "\n    want: " + want + "\n     got: " + got);
    }
    void Fail(const std::string& text) {
        // Non-fatal, so the case goes on and later lines can report as well.
        ADD_FAILURE_AT(m_where.c_str(), m_line) << "[" << m_name << (m_batched ? ", batched" : "") << "] " << text;
    }

    std::string m_where;
    std::string m_name;
    bool m_batched = false;
    int m_line = 0;
    std::unique_ptr<lv::ConfigRecord> m_record;
    RecordingTerminalHost m_host;
    // Declared after the record and the host it was given, so it is destroyed before them.
    std::unique_ptr<lv::Terminal> m_terminal;
    bool m_started = false;
    std::size_t m_nextEvent = 0;
    std::vector<lv::Figure> m_figures;
};

std::vector<fs::path> CaseFiles() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(LANVISTA_SOURCE_DIR) / "tests/terminal/cases"))
        if (e.path().extension() == ".vt") files.push_back(e.path());
    // The order of directory_iterator is unspecified; sorting keeps the test order the same from
    // run to run.
    std::sort(files.begin(), files.end());
    return files;
}

struct CaseFile {
    fs::path path;
    bool batched;
};
// GoogleTest finds this by argument-dependent lookup and prints the parameter with it instead of
// its raw bytes.
void PrintTo(const CaseFile& f, std::ostream* os) {
    *os << f.path.filename() << (f.batched ? " batched" : " byte by byte");
}

std::vector<CaseFile> CaseRuns() {
    std::vector<CaseFile> runs;
    for (const fs::path& p : CaseFiles())
        for (bool batched : {false, true}) runs.push_back({p, batched});
    return runs;
}

class StreamCases : public ::testing::TestWithParam<CaseFile> {};

TEST_P(StreamCases, AllCasesHold) {
    std::ifstream in(GetParam().path);
    ASSERT_TRUE(in) << GetParam().path;
    std::unique_ptr<CaseRunner> runner;
    std::string text;
    int line = 0, cases = 0;
    const std::string where = GetParam().path.string();
    while (std::getline(in, text)) {
        ++line;
        const std::size_t start = text.find_first_not_of(" \t");
        // A # opens a comment just at the start of a line; later in a line it belongs to the text.
        if (start == std::string::npos || text[start] == '#') continue;
        const std::size_t end = text.find_first_of(" \t", start);
        // The line row 0 "Hello" gives the keyword row and the rest 0 "Hello".
        const std::string keyword = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A keyword with nothing after it leaves rest empty. Blanks at the end of the line stay in
        // rest, which matters for a keyword that compares it whole, such as event.
        std::string rest = end == std::string::npos
                               ? ""
                               : text.substr(text.find_first_not_of(" \t", end) == std::string::npos
                                                 ? text.size()
                                                 : text.find_first_not_of(" \t", end));
        if (keyword == "case") {
            runner = std::make_unique<CaseRunner>(where, line, rest, GetParam().batched);
            ++cases;
            continue;
        }
        if (!runner) {
            ADD_FAILURE_AT(where.c_str(), line) << "a line before the first case";
            continue;
        }
        runner->Step(line, keyword, rest);
    }
    // A file without a case would otherwise pass without having checked anything.
    EXPECT_GT(cases, 0) << "no cases in " << where;
}

INSTANTIATE_TEST_SUITE_P(Files, StreamCases, ::testing::ValuesIn(CaseRuns()),
                         [](const ::testing::TestParamInfo<CaseFile>& run) {
                             // GoogleTest allows only letters, digits and underscores here, and
                             // names must be unique: a-b.vt becomes a_b and a_b_batched, so a file
                             // a_b.vt next to it would clash.
                             std::string name = run.param.path.stem().string() + (run.param.batched ? "_batched" : "");
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
