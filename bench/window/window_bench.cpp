// How long the real window takes, from one user action to both boxes holding the new text laid out
// and painted, in both directions, by size of the input box.
//
//   keystroke  one key at the start, in the middle or at the end of the input: "x" when encoding;
//              when decoding the input ends in an unfinished reference and the key at the end is the
//              ";" that completes it, so the output changes, while at the start and in the middle
//              (after a reference) it is an "x", text that decoding drops
//   paste      Ctrl+V of the whole input into the empty input box
//
// A size is the input box's size in UTF-16 code units (1 KB = 1,024 units): mixed text when encoding,
// the encoding of mixed text, cut at a reference, when decoding. Each case runs in a child process of
// its own, so that one that takes minutes can be stopped at a time limit without losing the others,
// and so that the child's peak resident memory belongs to that case alone.
//
//   window_bench [--timeout SECONDS] [--runs N] [--sizes 1K,10K,100K,1M] [--memory 10M]
//
// prints the median of the runs for every case, then the peak memory of a paste of the --memory size
// in each direction (0 leaves it out), for mostly ASCII text, for text mixed evenly across scripts, and
// for text in short lines (about 200 K line breaks in 10 MB) against the same text as one line.
// That paste comes as another program's would, as UTF-8 bytes on the clipboard, with no copy of the
// text kept by the benchmark itself.
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "conversion/references.h"
#include "platform/ui/application.h"
#include "unit1/Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mixed text as people paste it: paragraphs of words, mostly ASCII, with accented Latin, Cyrillic,
// CJK and characters beyond U+FFFF (two code units each), paragraphs ending in CR LF.
std::u16string MixedText(std::size_t units, bool evenly = false) {
    std::mt19937 engine(20240611);
    auto pick = [&engine](std::uint32_t n) { return static_cast<std::uint32_t>(engine() % n); };
    std::u16string text;
    text.reserve(units + 8);
    std::size_t paragraphLeft = 200 + pick(1200);
    while (text.size() < units) {
        std::uint32_t kind = pick(100);
        if (evenly)  // a fifth each: ASCII, accented Latin, Cyrillic, CJK, beyond U+FFFF
            kind = std::array<std::uint32_t, 5>{0, 80, 88, 93, 98}[kind / 20];
        const std::size_t wordLength = 1 + pick(9);
        for (std::size_t i = 0; i < wordLength; ++i) {
            if (kind < 80) {
                text.push_back(static_cast<char16_t>(u'a' + pick(26)));
            } else if (kind < 88) {
                text.push_back(static_cast<char16_t>(0x00E0 + pick(0x1F)));
            } else if (kind < 93) {
                text.push_back(static_cast<char16_t>(0x0430 + pick(32)));
            } else if (kind < 98) {
                text.push_back(static_cast<char16_t>(0x4E00 + pick(0x5000)));
            } else {
                const std::uint32_t c = 0x1F600 + pick(0x50) - 0x10000;
                text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
                text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
            }
        }
        if (text.size() >= paragraphLeft && pick(8) == 0) {
            text += u".\r\n";
            paragraphLeft = text.size() + 200 + pick(1200);
        } else {
            text.push_back(pick(12) == 0 ? u',' : u' ');
            if (text.back() == u',')
                text.push_back(u' ');
        }
    }
    text.resize(units);
    // Neither a lone high surrogate nor half a line break at the cut.
    while (!text.empty() && (text.back() == u'\r' || (text.back() >= 0xD800 && text.back() < 0xDC00)))
        text.back() = u'z';
    return text;
}

// What a text is made of: words mostly in ASCII, words mixed evenly across scripts, or mostly ASCII
// in short lines (a line break about every 50 units), or the same text with two spaces for each
// line break, which is as long and is one line.
enum class Mix { MostlyAscii, Evenly, ShortLines, Spaces };

const char* MixName(Mix mix) {
    switch (mix) {
        case Mix::Evenly:
            return "evenly";
        case Mix::ShortLines:
            return "lines";
        case Mix::Spaces:
            return "spaces";
        default:
            return "mostly-ascii";
    }
}

std::u16string TextOf(std::size_t units, Mix mix) {
    std::u16string text = MixedText(units, mix == Mix::Evenly);
    if (mix != Mix::ShortLines && mix != Mix::Spaces)
        return text;
    std::size_t since = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'\r' && text[i + 1] == u'\n') {
            since = 0;
            ++i;
        } else if (++since >= 48 && text[i] == u' ' && text[i + 1] >= u'a' && text[i + 1] <= u'z') {
            text[i] = u'\r';
            text[i + 1] = u'\n';
            since = 0;
            ++i;
        }
    }
    if (mix == Mix::Spaces) {
        for (char16_t& u : text) {
            if (u == u'\r' || u == u'\n')
                u = u' ';
        }
    }
    return text;
}

// The encoding of such a text, cut after the last whole reference that fits in `units`.
std::u16string ReferenceText(std::size_t units, Mix mix = Mix::MostlyAscii) {
    std::u16string text = conversion::EncodeReferences(TextOf(units / 4 + 16, mix));
    if (text.size() > units) {
        text.resize(units);
        text.resize(text.rfind(u';') + 1);
    }
    return text;
}

enum class Direction { Encode, Decode };
enum class Action { KeyAtStart, KeyInMiddle, KeyAtEnd, Paste };

struct Case {
    Direction direction;
    Action action;
    std::size_t units;
    Mix mix = Mix::MostlyAscii;
};

const char* ActionName(Action action) {
    switch (action) {
        case Action::KeyAtStart:
            return "start";
        case Action::KeyInMiddle:
            return "middle";
        case Action::KeyAtEnd:
            return "end";
        case Action::Paste:
            return "paste";
    }
    return "";
}

// Both boxes laid out and painted now, as on the next frame the user sees.
void PaintNow() {
    QCoreApplication::processEvents();
    Form1->repaint();
    QCoreApplication::processEvents();
}

void Paste(QWidget* box) {
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

// Runs one case in this process: prints each run's milliseconds on its own line as soon as it is
// known (the parent may stop the child at any time), and "bad" if the output was not what it should be.
int RunCase(const Case& c, int runs, double budgetSeconds, bool checked) {
    platform::TApplication app("window_bench");
    app.Initialize();
    app.SetTitle(u"Orlavane");
    app.SetErrorBoxPresenter([](const QString&, const QString&) {});
    app.CreateForm(Form1);
    Form1->show();
    QCoreApplication::processEvents();
    QTest::mouseClick(c.direction == Direction::Encode ? Form1->RadioButton1 : Form1->RadioButton2,
                      Qt::LeftButton);
    Form1->In_Memo->setFocus();
    PaintNow();

    const bool encode = c.direction == Direction::Encode;
    const bool keystroke = c.action != Action::Paste;
    std::u16string input = encode ? TextOf(c.units, c.mix) : ReferenceText(c.units, c.mix);
    if (keystroke && !encode)
        input += u"&#65";  // completed by the key at the end
    QString qinput = QString::fromStdU16String(input);
    const char16_t key = encode || c.action != Action::KeyAtEnd ? u'x' : u';';
    std::u16string().swap(input);  // what the program itself holds, nothing more

    auto check = [&] {
        if (!checked)
            return;
        const std::u16string in = Form1->In_Memo->Text();
        std::u16string out;
        if (encode) {
            out = conversion::EncodeReferences(in);
        } else {
            out = conversion::DecodeReferences(in).value_or(std::u16string());
            out = out.substr(0, out.find(u'\0'));
        }
        if (Form1->Out_Memo->Text() != out) {
            std::printf("bad\n");
            std::fflush(stdout);
            std::exit(3);
        }
    };
    // Where the key goes: the start, just after the reference (or character) nearest the middle, or
    // the end of the text.
    auto placeCaret = [&] {
        QTextCursor cursor = Form1->In_Memo->textCursor();
        if (c.action == Action::KeyAtStart) {
            cursor.movePosition(QTextCursor::Start);
        } else if (c.action == Action::KeyAtEnd) {
            cursor.movePosition(QTextCursor::End);
        } else {
            QTextDocument* doc = Form1->In_Memo->document();
            const int middle = doc->characterCount() / 2;
            const QTextCursor found = encode ? QTextCursor() : doc->find(QStringLiteral(";"), middle);
            cursor.setPosition(found.isNull() ? middle : found.selectionEnd());
        }
        Form1->In_Memo->setTextCursor(cursor);
    };

    const Clock::time_point started = Clock::now();
    if (keystroke) {
        QGuiApplication::clipboard()->setText(qinput);
        Paste(Form1->In_Memo);
        PaintNow();
        check();
    }
    for (int run = 0; run < runs; ++run) {
        if (run > 0 && std::chrono::duration<double>(Clock::now() - started).count() > budgetSeconds)
            break;
        double ms = 0;
        if (keystroke) {
            placeCaret();
            PaintNow();
            const Clock::time_point t0 = Clock::now();
            QTest::keyClick(Form1->In_Memo, static_cast<char>(key));
            PaintNow();
            ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (run == 0)
                check();
            QTest::keyClick(Form1->In_Memo, Qt::Key_Backspace);
            PaintNow();
        } else {
            if (checked) {  // the memory runs are unchecked
                QGuiApplication::clipboard()->setText(qinput);
            } else {
                // As from another program: UTF-8 bytes on the clipboard, and the text nowhere else.
                auto* data = new QMimeData;
                data->setData(QStringLiteral("text/plain;charset=utf-8"), qinput.toUtf8());
                qinput = QString();
                QGuiApplication::clipboard()->setMimeData(data);
            }
            const Clock::time_point t0 = Clock::now();
            Paste(Form1->In_Memo);
            PaintNow();
            ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (run == 0)
                check();
            Form1->In_Memo->Clear();
            QGuiApplication::clipboard()->clear();
            PaintNow();
        }
        std::printf("%.3f\n", ms);
        std::fflush(stdout);
    }
    return 0;
}

struct Outcome {
    std::vector<double> ms;
    bool timedOut = false;
    bool bad = false;
    long peakKiB = 0;
};

// Runs one case in a child process, stopping it after `timeout` seconds.
Outcome RunChild(const char* self, const Case& c, int runs, double timeout, bool checked = true) {
    Outcome outcome;
    int fds[2];
    if (pipe(fds) != 0)
        return outcome;
    const std::string dir = c.direction == Direction::Encode ? "encode" : "decode";
    const std::string action = ActionName(c.action);
    const char* mix = MixName(c.mix);
    const std::string units = std::to_string(c.units);
    const std::string runsText = std::to_string(runs);
    const std::string budget = std::to_string(timeout * 0.5);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        // Qt's notes about the offscreen platform would drown the table.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(self, self, "--case", dir.c_str(), action.c_str(), units.c_str(), runsText.c_str(),
              budget.c_str(), checked ? "checked" : "unchecked", mix, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<long>(timeout * 1000));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            outcome.timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    outcome.peakKiB = usage.ru_maxrss;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos)
            break;
        const std::string line = out.substr(start, end - start);
        if (line == "bad")
            outcome.bad = true;
        else
            outcome.ms.push_back(std::strtod(line.c_str(), nullptr));
        start = end + 1;
    }
    if (!outcome.timedOut && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        outcome.bad = true;
    return outcome;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Cell(const Outcome& o, double timeout) {
    char buffer[64];
    if (o.bad) {
        std::snprintf(buffer, sizeof buffer, "WRONG");
    } else if (o.ms.empty()) {
        std::snprintf(buffer, sizeof buffer, "> %.0f s", timeout);
    } else {
        const double m = Median(o.ms);
        if (m >= 1000)
            std::snprintf(buffer, sizeof buffer, "%.2f s", m / 1000);
        else
            std::snprintf(buffer, sizeof buffer, "%.2f ms", m);
        if (o.ms.size() < 3)
            std::strncat(buffer, o.ms.size() == 1 ? " (1 run)" : " (2 runs)",
                         sizeof buffer - std::strlen(buffer) - 1);
    }
    return buffer;
}

std::size_t ParseSize(std::string_view s) {
    std::size_t factor = 1;
    if (!s.empty() && (s.back() == 'K' || s.back() == 'k'))
        factor = 1024;
    if (!s.empty() && (s.back() == 'M' || s.back() == 'm'))
        factor = 1024 * 1024;
    return static_cast<std::size_t>(std::strtoull(std::string(s).c_str(), nullptr, 10)) * factor;
}

std::string SizeName(std::size_t units) {
    if (units >= 1024 * 1024 && units % (1024 * 1024) == 0)
        return std::to_string(units / (1024 * 1024)) + " MB";
    if (units >= 1024 && units % 1024 == 0)
        return std::to_string(units / 1024) + " KB";
    return std::to_string(units);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 9 && std::strcmp(argv[1], "--case") == 0) {
        Action action = Action::Paste;
        for (const Action a : {Action::KeyAtStart, Action::KeyInMiddle, Action::KeyAtEnd}) {
            if (std::strcmp(argv[3], ActionName(a)) == 0)
                action = a;
        }
        Mix mix = Mix::MostlyAscii;
        for (const Mix m : {Mix::Evenly, Mix::ShortLines, Mix::Spaces}) {
            if (std::strcmp(argv[8], MixName(m)) == 0)
                mix = m;
        }
        const Case c{std::strcmp(argv[2], "encode") == 0 ? Direction::Encode : Direction::Decode, action,
                     static_cast<std::size_t>(std::strtoull(argv[4], nullptr, 10)), mix};
        return RunCase(c, std::atoi(argv[5]), std::strtod(argv[6], nullptr),
                       std::strcmp(argv[7], "checked") == 0);
    }

    double timeout = 120;
    int runs = 7;
    std::vector<std::size_t> sizes = {1024, 10 * 1024, 100 * 1024, 1024 * 1024};
    std::size_t memorySize = 10 * 1024 * 1024;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--timeout") {
            timeout = std::strtod(value.c_str(), nullptr);
        } else if (option == "--runs") {
            runs = std::max(1, std::atoi(value.c_str()));
        } else if (option == "--memory") {
            memorySize = ParseSize(value);
        } else if (option == "--sizes") {
            sizes.clear();
            std::size_t start = 0;
            while (start <= value.size()) {
                const std::size_t end = std::min(value.find(',', start), value.size());
                sizes.push_back(ParseSize(std::string_view(value).substr(start, end - start)));
                start = end + 1;
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::printf("Median of up to %d runs; a case is stopped after %.0f s (\"> %.0f s\": no run finished).\n",
                runs, timeout, timeout);
    std::printf("Time from the action to both boxes laid out and painted.\n\n");
    std::printf("%-10s %-8s %16s %16s %16s %16s\n", "direction", "input", "key at start", "key in middle",
                "key at end", "paste");
    for (const Direction direction : {Direction::Encode, Direction::Decode}) {
        for (const std::size_t units : sizes) {
            std::printf("%-10s %-8s", direction == Direction::Encode ? "encode" : "decode",
                        SizeName(units).c_str());
            for (const Action action :
                 {Action::KeyAtStart, Action::KeyInMiddle, Action::KeyAtEnd, Action::Paste}) {
                const Outcome o = RunChild(argv[0], {direction, action, units}, runs, timeout);
                std::printf(" %16s", Cell(o, timeout).c_str());
                std::fflush(stdout);
            }
            std::printf("\n");
        }
    }

    if (memorySize > 0) {
        std::printf(
            "\nPeak resident memory of a process that pastes %s once from another program (UTF-8 on\n"
            "the clipboard; input %.1f MB as UTF-16):\n",
            SizeName(memorySize).c_str(), static_cast<double>(memorySize) * 2 / 1e6);
        const struct {
            Mix mix;
            const char* name;
        } mixes[] = {{Mix::MostlyAscii, "mostly ASCII"},
                     {Mix::Evenly, "mixed evenly"},
                     {Mix::ShortLines, "short lines"},
                     {Mix::Spaces, "no lines"}};
        for (const auto& m : mixes) {
            for (const Direction direction : {Direction::Encode, Direction::Decode}) {
                // Unchecked: comparing the output with the expected text would itself need several copies.
                const Outcome o =
                    RunChild(argv[0], {direction, Action::Paste, memorySize, m.mix}, 1, timeout * 5, false);
                const double peakMB = static_cast<double>(o.peakKiB) * 1024 / 1e6;
                std::printf("%-10s %-14s paste %s, peak %.0f MB = %.1f x the input's UTF-16 size\n",
                            direction == Direction::Encode ? "encode" : "decode", m.name,
                            Cell(o, timeout * 5).c_str(), peakMB,
                            peakMB / (static_cast<double>(memorySize) * 2 / 1e6));
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
