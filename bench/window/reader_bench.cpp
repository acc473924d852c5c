// What a screen reader costs the text box: the time of a keystroke, with and without a reader
// listening, at the start and at the end of texts of short lines (which the box groups) and of one
// long line (which it holds in pieces), and the time of the reader's commonest questions: the whole
// text, and the line at the caret.
//
//   reader_bench [--runs N] [--sizes 100K,1M,10M]
//
// prints the median of the runs, in milliseconds, for every case. A size is the box's size in UTF-16
// code units (1K = 1,024). Offscreen, with Qt told that a reader listens (as one does over AT-SPI).
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/memo.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString ShortLines(qsizetype units) {
    QString text;
    text.reserve(units + 32);
    for (int i = 0; text.size() < units; ++i)
        text += QStringLiteral("line %1 of the text\r\n").arg(i);
    text.truncate(units);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

QString OneLine(qsizetype units) {
    QString text = QStringLiteral("&#65;").repeated(units / 5 + 1);
    text.truncate(units);
    return text;
}

void SetListening(bool on) {
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(on);
}

qsizetype ParseSize(const std::string& s) {
    qsizetype n = std::atoll(s.c_str());
    if (s.back() == 'K')
        n <<= 10;
    else if (s.back() == 'M')
        n <<= 20;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::vector<qsizetype> sizes = {100 << 10, 1 << 20, 10 << 20};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--sizes") {
            sizes.clear();
            std::string list = argv[i + 1];
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                sizes.push_back(ParseSize(list.substr(at, comma - at)));
                at = comma + 1;
            }
        } else {
            std::fprintf(stderr, "usage: reader_bench [--runs N] [--sizes 100K,1M,10M]\n");
            return 2;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("%-12s %-6s %-8s %12s %12s %12s %12s\n", "text", "size", "reader", "key@start", "key@end",
                "whole text", "caret line");
    for (const bool shortLines : {true, false}) {
        for (const qsizetype size : sizes) {
            const QString text = shortLines ? ShortLines(size) : OneLine(size);
            for (const bool listening : {false, true}) {
                SetListening(listening);
                auto box = std::make_unique<platform::TMemo>();
                box->resize(498, 150);
                box->show();
                box->SetText(text);
                QCoreApplication::processEvents();
                QAccessibleTextInterface* reader = nullptr;
                if (listening)
                    reader = QAccessible::queryAccessibleInterface(box.get())->textInterface();
                std::vector<double> start, end, whole, line;
                QElapsedTimer timer;
                for (int r = 0; r < runs; ++r) {
                    for (const bool atEnd : {false, true}) {
                        box->SetSel(atEnd ? box->TextLength() : 0, 0);
                        QCoreApplication::processEvents();
                        timer.start();
                        QTest::keyClick(box.get(), Qt::Key_X);
                        QCoreApplication::processEvents();
                        (atEnd ? end : start).push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                        QTest::keyClick(box.get(), Qt::Key_Backspace);
                        QCoreApplication::processEvents();
                    }
                    if (reader != nullptr) {
                        timer.start();
                        const QString all = reader->text(0, reader->characterCount());
                        whole.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                        if (all.isEmpty())
                            return 1;  // kept, so that the read is not left out
                        int a = 0, b = 0;
                        timer.start();
                        reader->textAtOffset(reader->cursorPosition(), QAccessible::LineBoundary, &a, &b);
                        line.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                    }
                }
                const auto cell = [](const std::vector<double>& v) {
                    return v.empty() ? std::string("-") : std::to_string(Median(v)).substr(0, 7);
                };
                std::printf("%-12s %-6s %-8s %12s %12s %12s %12s\n", shortLines ? "short lines" : "one line",
                            (std::to_string(size >> 10) + "K").c_str(), listening ? "yes" : "no",
                            cell(start).c_str(), cell(end).c_str(), cell(whole).c_str(), cell(line).c_str());
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
