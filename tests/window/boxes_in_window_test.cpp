// The window's two boxes through the user's edits: random edits in the window of either direction
// against plain models, from fixed seeds, and the faults once found by hand in the boxes of the
// window as named cases. Offscreen, so it needs no display.
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <memory>
#include <string>

#include "conversion/references.h"
#include "platform/exceptions.h"
#include "platform/ui/application.h"
#include "tests/memo/box_checks.h"
#include "tests/memo/box_model.h"
#include "tests/window/test_application.h"
#include "unit1/Unit1.h"

using box_model::BoxModel;
using box_model::ChangeWatch;
using box_model::Difference;
using box_model::Driver;
using box_model::NamedKey;
using box_model::Q;
using box_model::U16;
using platform::TMemo;
using testing_window::ShownBoxes;
using namespace box_checks;

namespace {

// The window's output after each change event of the input, by the conversion's rules.
struct Expected {
    bool decode = false;
    int boxes = 0;  // error boxes so far

    void Converted(const U16& input, BoxModel& out) {
        if (!decode) {
            out.Set(conversion::EncodeReferences(input));
            return;
        }
        try {
            if (const conversion::DecodeOutcome result = conversion::DecodeReferences(input))
                out.Set(result->substr(0, result->find(u'\0')));
        } catch (const platform::Exception&) {
            ++boxes;
        }
    }
};

}  // namespace

class BoxesInWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TForm1> form_;
    ChangeWatch inWatch_, outWatch_;

    // A fresh window in the editor of the given direction, the change events of both boxes watched.
    void Open(bool decode) {
        ShownBoxes().clear();
        form_ = std::make_unique<TForm1>();
        Form1 = form_.get();
        form_->show();
        QTest::mouseClick(decode ? form_->RadioButton2 : form_->RadioButton1, Qt::LeftButton);
        form_->In_Memo->setFocus();
        QCoreApplication::processEvents();
        inWatch_.Attach(form_->In_Memo);
        outWatch_.Attach(form_->Out_Memo);
        const platform::TNotifyEvent convert = form_->In_Memo->OnChange;
        form_->In_Memo->OnChange = [this, convert](QObject* sender) {
            inWatch_.Event();
            convert(sender);
        };
        form_->Out_Memo->OnChange = [this](QObject*) { outWatch_.Event(); };
    }

    // Random edits in the window of one direction, mostly in the input box, now and then in the
    // output box; after each, both boxes against their models and the error boxes counted.
    void RunWindow(bool decode, quint64 seed, int steps, const U16& start, box_model::Abilities abilities) {
        Open(decode);
        TMemo* in = form_->In_Memo;
        TMemo* out = form_->Out_Memo;
        Driver driver(seed, abilities);
        Driver outDriver(seed + 1000, {.programEdits = false});
        BoxModel inModel, outModel;
        Expected expected{.decode = decode};
        auto check = [&](int step, bool onOutput) {
            QString problem = Mismatch(in, inModel, driver);
            if (!problem.isEmpty())
                problem = QStringLiteral("input box: ") + problem;
            const std::vector<U16> events = inWatch_.Take();
            if (problem.isEmpty() && !events.empty() && events.back() != inModel.text)
                problem =
                    QStringLiteral("the last change event saw another text than the input box now holds");
            if (problem.isEmpty() && events.empty() && !onOutput && inModel.text != inWatch_.seen)
                problem = QStringLiteral("the input changed without a change event");
            for (const U16& input : events)
                expected.Converted(input, outModel);
            if (problem.isEmpty()) {
                const QString outProblem = Mismatch(out, outModel, driver);
                if (!outProblem.isEmpty())
                    problem = QStringLiteral("output box: ") + outProblem;
            }
            if (problem.isEmpty() && static_cast<int>(ShownBoxes().size()) != expected.boxes)
                problem = QStringLiteral("%1 error boxes shown, %2 expected")
                              .arg(ShownBoxes().size())
                              .arg(expected.boxes);
            if (problem.isEmpty() && !ShownBoxes().empty() && ShownBoxes().back().text.isEmpty())
                problem = QStringLiteral("an empty error box");
            if (problem.isEmpty() && !(inWatch_.problems + outWatch_.problems).isEmpty())
                problem = Problems(inWatch_) + Problems(outWatch_);
            if (!problem.isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1, seed %2, step %3: %4%5")
                                     .arg(decode ? "decoding" : "encoding")
                                     .arg(seed)
                                     .arg(step)
                                     .arg(problem, driver.RecentLog())));
        };
        if (!start.empty()) {
            driver.Note(QStringLiteral("paste %1 units").arg(start.size()));
            Paste(in, start);
            inModel.text = box_model::UserBreaks(start);
            inModel.Edited();
            check(-1, false);
            if (QTest::currentTestFailed())
                return;
        }
        for (int step = 0; step < steps; ++step) {
            const bool onOutput = driver.Chance(12);
            QString problem;
            const bool judged =
                onOutput ? outDriver.Step(out, outModel, problem) : driver.Step(in, inModel, problem);
            if (onOutput)
                driver.Note(QStringLiteral("(in the output box) ") + outDriver.Log().back());
            if (!judged)
                QFAIL(qPrintable(QStringLiteral("step %1: %2%3").arg(step).arg(problem, driver.RecentLog())));
            QCoreApplication::processEvents();
            check(step, onOutput);
            if (QTest::currentTestFailed())
                return;
        }
    }

  private slots:
    void initTestCase() { testing_window::QuietSizeHintWarnings(); }

    void cleanup() {
        form_.reset();
        Form1 = nullptr;
        QGuiApplication::clipboard()->clear();
    }

    void windowFollowsRandomEdits_data() {
        QTest::addColumn<bool>("decode");
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<bool>("shortLines");
        for (bool decode : {false, true}) {
            for (quint64 seed = 11; seed <= 15; ++seed)
                QTest::addRow("%s, seed %llu", decode ? "decoding" : "encoding",
                              static_cast<unsigned long long>(seed))
                    << decode << seed << false;
        }
        for (quint64 seed = 41; seed <= 42; ++seed)
            QTest::addRow("encoding many short lines, seed %llu", static_cast<unsigned long long>(seed))
                << false << seed << true;
    }

    void windowFollowsRandomEdits() {
        QFETCH(bool, decode);
        QFETCH(quint64, seed);
        QFETCH(bool, shortLines);
        RunWindow(decode, seed, 400, {},
                  {.programEdits = true, .references = decode, .shortLines = shortLines});
    }

    // The same with a megabyte in the input, where the window converts only what an edit changed.
    void windowFollowsEditsOfAMegabyte_data() {
        QTest::addColumn<bool>("decode");
        QTest::newRow("encoding") << false;
        QTest::newRow("decoding") << true;
    }

    void windowFollowsEditsOfAMegabyte() {
        QFETCH(bool, decode);
        Driver source(21, {});
        U16 start;
        while (start.size() < 1024 * 1024)
            start += source.RandomDocument();
        if (decode)
            start = conversion::EncodeReferences(start.substr(0, 200 * 1024));
        RunWindow(decode, 21, 80, start,
                  {.programEdits = true, .references = decode, .maxUnits = 2 * start.size()});
    }

    // Encoding: "ab", a line break and a long line; the caret after the break, the long line selected
    // and then typed over, deleted or cut. The break before the long line must stay.
    void lineBreakBeforeALongLineSurvives_data() {
        QTest::addColumn<int>("action");  // 0: type "cd", 1: Delete, 2: Cut
        QTest::addColumn<QString>("after");
        QTest::newRow("typing over the long line") << 0 << "ab\r\ncd";
        QTest::newRow("deleting the long line") << 1 << "ab\r\n";
        QTest::newRow("cutting the long line") << 2 << "ab\r\n";
    }

    void lineBreakBeforeALongLineSurvives() {
        QFETCH(int, action);
        QFETCH(QString, after);
        Open(false);
        TMemo* in = form_->In_Memo;
        const U16 original = u"ab\r\n" + U16(5000, u'x');
        Paste(in, original);
        QTest::keyClick(in, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(in, Qt::Key_Right);
        QTest::keyClick(in, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(in->SelStart(), 4);
        QCOMPARE(in->SelLength(), 5000);
        if (action == 0)
            box_model::TypeText(in, u"cd");
        else if (action == 1)
            QTest::keyClick(in, Qt::Key_Delete);
        else
            box_model::KeyCombination(in, QKeySequence::Cut);
        QCoreApplication::processEvents();
        QCOMPARE(in->QText(), after);
        QVERIFY(form_->Out_Memo->Text() == conversion::EncodeReferences(after.toStdU16String()));
        if (action == 2)
            QVERIFY(box_model::ClipboardText() == U16(5000, u'x'));

        // Undo brings the long line back with the break before it, in one or two steps (typing may
        // be undone a key at a time).
        for (int i = 0; i < 3 && in->Text() != original; ++i) {
            box_model::KeyCombination(in, QKeySequence::Undo);
            QCoreApplication::processEvents();
        }
        QCOMPARE(in->Text().size(), original.size());
        QVERIFY(in->Text() == original);
        QVERIFY(form_->Out_Memo->Text() == conversion::EncodeReferences(original));
        QVERIFY(ShownBoxes().empty());
    }

    // Decoding: a line break, then a long line, in the output; then the whole input replaced by one
    // whose output has the break and a short line.
    void decodedLineBreakBeforeALongLineSurvives() {
        Open(true);
        TMemo* in = form_->In_Memo;
        U16 first = u"&#97;&#98;&#13;&#10;";
        for (int i = 0; i < 5000; ++i)
            first += u"&#120;";
        Paste(in, first);
        QVERIFY(form_->Out_Memo->Text() == u"ab\r\n" + U16(5000, u'x'));
        box_model::KeyCombination(in, QKeySequence::SelectAll);
        Paste(in, u"&#97;&#98;&#13;&#10;&#99;&#100;");
        QCOMPARE(form_->Out_Memo->QText(), QStringLiteral("ab\r\ncd"));
        QCOMPARE(Q(CopyAll(form_->Out_Memo)), QStringLiteral("ab\r\ncd"));
        QVERIFY(ShownBoxes().empty());
    }

    // A CR LF in the output is one line break however it got there: decoded in one go, or built up
    // as the user types the references one key at a time (a lone CR first, then the LF after it).
    void decodedCrLfIsOneLineBreak_data() {
        QTest::addColumn<bool>("typed");
        QTest::newRow("pasted") << false;
        QTest::newRow("typed key by key") << true;
    }

    void decodedCrLfIsOneLineBreak() {
        QFETCH(bool, typed);
        Open(true);
        const U16 input = u"&#65;&#13;&#10;&#66;";
        if (typed)
            box_model::TypeText(form_->In_Memo, input);
        else
            Paste(form_->In_Memo, input);
        TMemo* out = form_->Out_Memo;
        QCOMPARE(out->QText(), QStringLiteral("A\r\nB"));
        out->setFocus();
        QTest::keyClick(out, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(out, Qt::Key_Left);
        QTest::keyClick(out, Qt::Key_Left);
        QCOMPARE(out->SelStart(), 1);
        QTest::keyClick(out, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(out->SelLength(), 2);
        QTest::keyClick(out, Qt::Key_Right);
        QTest::keyClick(out, Qt::Key_Backspace);
        QCOMPARE(out->QText(), QStringLiteral("AB"));
    }

    // Decoding resumes where the input is as it was: a digit typed in front of each ";" in turn (the
    // reference before it changes, the text before it does not) and taken back again must give what
    // decoding the whole text gives, whichever reference a resumption starts from.
    void decodingResumesRightAfterEveryReference() {
        Open(true);
        TMemo* in = form_->In_Memo;
        U16 text;
        for (int i = 0; i < 2600; ++i)
            text += u"&#" + box_model::U16(1, static_cast<char16_t>(u'1' + i % 9)) + u"0;";
        Paste(in, text);
        auto decoded = [](const U16& input) { return conversion::DecodeReferences(input).value(); };
        QVERIFY(form_->Out_Memo->Text() == decoded(text));
        for (std::size_t p = text.find(u';'); p != U16::npos; p = text.find(u';', p + 1)) {
            in->SetSel(static_cast<qsizetype>(p), 0);
            box_model::TypeUnits(in, u"7");
            U16 changed = text;
            changed.insert(p, u"7");
            if (form_->Out_Memo->Text() != decoded(changed))
                QFAIL(qPrintable(QStringLiteral("a 7 typed at %1: ").arg(p) +
                                 Difference(decoded(changed), form_->Out_Memo->Text())));
            QTest::keyClick(in, Qt::Key_Backspace);
            if (form_->Out_Memo->Text() != decoded(text))
                QFAIL(qPrintable(QStringLiteral("the 7 at %1 deleted again: ").arg(p) +
                                 Difference(decoded(text), form_->Out_Memo->Text())));
        }
        QVERIFY(ShownBoxes().empty());
    }

    // Tab moves on to the next box; Ctrl+Tab types a tab character, undone like any key.
    void controlTabTypesATab() {
        Open(false);
        TMemo* in = form_->In_Memo;
        box_model::TypeText(in, u"ab");
        QTest::keyClick(in, Qt::Key_Tab, Qt::ControlModifier);
        box_model::TypeText(in, u"c");
        QCOMPARE(in->QText(), QStringLiteral("ab\tc"));
        QCOMPARE(form_->Out_Memo->QText(), QStringLiteral("&#97;&#98;&#9;&#99;"));
        QTest::keyClick(in, Qt::Key_Tab);
        QCOMPARE(in->QText(), QStringLiteral("ab\tc"));
        QVERIFY(!in->hasFocus());
    }

    // Every unit of the clipboard's text is pasted, a leading U+FEFF and U+0000 anywhere included.
    void pasteKeepsEveryUnit() {
        Open(false);
        TMemo* in = form_->In_Memo;
        const U16 clip(u"\uFEFF\u2029\uFDD0a\0b\uFDD1\u0085\0", 9);
        Paste(in, clip);
        QVERIFY2(in->Text() == clip, qPrintable(Difference(clip, in->Text())));
        QCOMPARE(form_->Out_Memo->QText(),
                 QStringLiteral("&#65279;&#8233;&#64976;&#97;&#0;&#98;&#64977;&#133;&#0;"));
        QVERIFY(CopyAll(in) == clip);
    }

    // What the boxes hold, show in Text() and copy, for the units Qt's document treats specially and
    // for every spelling of a line break, typed or pasted into the input, decoded into the output.
    void exactUnitsInBothBoxes_data() {
        QTest::addColumn<bool>("decode");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("input");  // typed or pasted into the input box
        QTest::addColumn<QString>("in");     // what the input box then holds
        QTest::addColumn<QString>("out");

        auto row = [](const char* name, bool decode, bool typed, const QString& input, const QString& in,
                      const QString& out) { QTest::newRow(name) << decode << typed << input << in << out; };
        row("decoded U+2029", true, false, "&#8233;", "&#8233;", QString(QChar(0x2029)));
        row("decoded U+FDD0", true, false, "&#64976;", "&#64976;", QString(QChar(0xFDD0)));
        row("decoded U+FDD1", true, false, "&#64977;", "&#64977;", QString(QChar(0xFDD1)));
        row("decoded lone CR", true, false, "&#65;&#13;&#66;", "&#65;&#13;&#66;", "A\rB");
        row("decoded CR LF", true, false, "&#65;&#13;&#10;&#66;", "&#65;&#13;&#10;&#66;", "A\r\nB");
        row("decoded lone LF", true, false, "&#65;&#10;&#66;", "&#65;&#10;&#66;", "A\nB");
        row("decoded CR CR LF LF", true, false, "&#13;&#13;&#10;&#10;", "&#13;&#13;&#10;&#10;", "\r\r\n\n");
        row("decoded U+2028, U+0085, U+FEFF, U+00A0", true, false, "&#8232;&#133;&#65279;&#160;",
            "&#8232;&#133;&#65279;&#160;", QString::fromUtf16(u"\u2028\u0085\uFEFF\u00A0"));
        const QString longA = QStringLiteral("&#65;").repeated(5000);
        row("decoded breaks inside a long line", true, false, longA + "&#8233;&#13;&#64976;&#10;" + longA,
            longA + "&#8233;&#13;&#64976;&#10;" + longA,
            QString(5000, u'A') + QString::fromUtf16(u"\u2029\r\uFDD0\n") + QString(5000, u'A'));
        row("pasted U+2029", false, false, QString(QChar(0x2029)), QString(QChar(0x2029)), "&#8233;");
        row("pasted U+FDD0", false, false, QString(QChar(0xFDD0)), QString(QChar(0xFDD0)), "&#64976;");
        row("pasted U+FDD1", false, false, QString(QChar(0xFDD1)), QString(QChar(0xFDD1)), "&#64977;");
        row("pasted lone LF", false, false, "a\nb", "a\r\nb", "&#97;&#13;&#10;&#98;");
        row("pasted lone CR", false, false, "a\rb", "a\r\nb", "&#97;&#13;&#10;&#98;");
        row("pasted CR LF", false, false, "a\r\nb", "a\r\nb", "&#97;&#13;&#10;&#98;");
        row("pasted LF CR", false, false, "a\n\rb", "a\r\n\r\nb", "&#97;&#13;&#10;&#13;&#10;&#98;");
        row("typed line break", false, true, "a\nb", "a\r\nb", "&#97;&#13;&#10;&#98;");
        row("typed U+2029", false, true, QString(QChar(0x2029)), QString(QChar(0x2029)), "&#8233;");
        const QString longX(5000, u'x');
        row("pasted U+2029 inside a long line", false, false, longX + QChar(0x2029) + longX,
            longX + QChar(0x2029) + longX,
            QStringLiteral("&#120;").repeated(5000) + "&#8233;" + QStringLiteral("&#120;").repeated(5000));
    }

    void exactUnitsInBothBoxes() {
        QFETCH(bool, decode);
        QFETCH(bool, typed);
        QFETCH(QString, input);
        QFETCH(QString, in);
        QFETCH(QString, out);
        Open(decode);
        TMemo* inBox = form_->In_Memo;
        TMemo* outBox = form_->Out_Memo;
        if (typed)
            box_model::TypeText(inBox, input.toStdU16String());
        else
            Paste(inBox, input.toStdU16String());
        QCoreApplication::processEvents();
        QVERIFY2(inBox->QText() == in, qPrintable(Difference(in.toStdU16String(), inBox->Text())));
        QVERIFY2(outBox->QText() == out, qPrintable(Difference(out.toStdU16String(), outBox->Text())));
        QVERIFY2(Q(CopyAll(inBox)) == in, "the input's copy");
        QVERIFY2(Q(CopyAll(outBox)) == out, "the output's copy");
        // A part of it, cut at both ends, copies as exactly that part.
        if (out.size() > 2) {
            outBox->SetSel(1, out.size() - 2);
            box_model::KeyCombination(outBox, QKeySequence::Copy);
            QVERIFY2(Q(box_model::ClipboardText()) == out.mid(1, out.size() - 2),
                     "a part of the output copied");
        }

        // Undone and redone, the input and with it the output come back exactly.
        inBox->setFocus();
        for (int i = 0; i < 4 && !inBox->Text().empty(); ++i)
            box_model::KeyCombination(inBox, QKeySequence::Undo);
        QCoreApplication::processEvents();
        QVERIFY(inBox->Text().empty());
        for (int i = 0; i < 4 && inBox->QText() != in; ++i)
            box_model::KeyCombination(inBox, QKeySequence::Redo);
        QCoreApplication::processEvents();
        QVERIFY2(inBox->QText() == in, qPrintable(Difference(in.toStdU16String(), inBox->Text())));
        QVERIFY2(outBox->QText() == out, qPrintable(Difference(out.toStdU16String(), outBox->Text())));
        QVERIFY(ShownBoxes().empty());
    }

    // A result longer than the output box may hold is refused with a message: the input keeps what
    // was pasted, the output what it showed. An input too long for its box is refused the same way.
    void resultTooLargeIsRefused_data() {
        QTest::addColumn<bool>("decode");
        QTest::newRow("encoding") << false;
        QTest::newRow("decoding") << true;
    }

    void resultTooLargeIsRefused() {
        QFETCH(bool, decode);
        Open(decode);
        TMemo* in = form_->In_Memo;
        TMemo* out = form_->Out_Memo;
        // The real limit, TMemo::kMaxUnits, would take gigabytes to reach.
        out->MaxLength = 1000;
        const U16 first = decode ? U16(u"&#65;") : U16(u"A");
        Paste(in, first);
        const U16 shown = out->Text();
        QVERIFY(!shown.empty());

        // 1001 units of result: one too many.
        U16 more;
        for (int i = 0; decode ? i < 1000 : i < 199; ++i)
            more += decode ? u"&#66;" : u"B";
        if (!decode)
            more += u"BB";  // 201 units, 1206 units encoded
        ShownBoxes().clear();
        Paste(in, more);
        QVERIFY(in->Text() == first + more);
        QVERIFY2(out->Text() == shown, qPrintable(Difference(shown, out->Text())));
        QCOMPARE(ShownBoxes().size(), std::size_t{1});
        QVERIFY(!ShownBoxes().front().text.isEmpty());
        qInfo("the message: %s", qPrintable(ShownBoxes().front().text));

        // Back within the limit, the conversion goes on.
        box_model::KeyCombination(in, QKeySequence::Undo);
        QCoreApplication::processEvents();
        QVERIFY(in->Text() == first);
        QVERIFY(out->Text() == shown);

        // The input box refuses a paste it cannot hold, and says so.
        in->MaxLength = 2000;
        ShownBoxes().clear();
        Paste(in, U16(2500, u'C'));
        QVERIFY(in->Text() == first);
        QVERIFY(out->Text() == shown);
        QCOMPARE(ShownBoxes().size(), std::size_t{1});
        QVERIFY(!ShownBoxes().front().text.isEmpty());
    }
};

int main(int argc, char** argv) {
    return testing_window::RunTests<BoxesInWindowTest>(argc, argv);
}

#include "boxes_in_window_test.moc"
