// The text box keeps every unit. Random edits from fixed seeds, made as the user makes them (keys,
// the clipboard, undo and redo) and through the box's own API, must leave exactly the units the same
// edits leave in a plain string; in the window, the output box must follow the input by the
// conversion's rules after every step, in both directions. Then the faults once found by hand, as
// named cases, and the refusal of a result the box cannot hold.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>
#include <string>

#include "conversion/references.h"
#include "platform/exceptions.h"
#include "platform/ui/application.h"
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

namespace {

// What the box must hold, checked through every way of reading it.
QString Mismatch(TMemo* memo, const BoxModel& model, Driver& driver) {
    const U16 got = memo->Text();
    if (got != model.text)
        return QStringLiteral("Text(): ") + Difference(model.text, got);
    if (memo->QText() != Q(model.text))
        return QStringLiteral("QText() differs from Text()");
    const qsizetype size = box_model::Ssize(model.text);
    if (memo->TextLength() != size)
        return QStringLiteral("TextLength() is %1 for %2 units").arg(memo->TextLength()).arg(size);
    const std::size_t from = driver.Below(model.text.size() + 1);
    const std::size_t to = from + driver.Below(std::min<std::size_t>(model.text.size() - from, 9000) + 1);
    const QString range = memo->TextRange(static_cast<qsizetype>(from), static_cast<qsizetype>(to));
    if (range != Q(std::u16string_view(model.text).substr(from, to - from)))
        return QStringLiteral("TextRange(%1, %2): ").arg(from).arg(to) +
               Difference(model.text.substr(from, to - from), range.toStdU16String());
    return {};
}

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

class MemoTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<TMemo> memo_;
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

    TMemo* OpenMemo() {
        memo_ = std::make_unique<TMemo>();
        memo_->resize(420, 300);
        memo_->show();
        memo_->setFocus();
        inWatch_.Attach(memo_.get());
        memo_->OnChange = [this](QObject*) { inWatch_.Event(); };
        return memo_.get();
    }

    void Paste(TMemo* memo, std::u16string_view text) {
        box_model::SetClipboard(text);
        box_model::KeyCombination(memo, QKeySequence::Paste);
        QCoreApplication::processEvents();
    }

    // Everything in `memo` copied with the keys, as the user takes a result away.
    static U16 CopyAll(TMemo* memo) {
        box_model::SetClipboard(u"<nothing copied>");
        box_model::KeyCombination(memo, QKeySequence::SelectAll);
        box_model::KeyCombination(memo, QKeySequence::Copy);
        return box_model::ClipboardText();
    }

    static QString Problems(const ChangeWatch& watch) { return watch.problems.join(QStringLiteral("\n")); }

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
        memo_.reset();
        Form1 = nullptr;
        QGuiApplication::clipboard()->clear();
    }

    void randomEditsAgreeWithAPlainString_data() {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<bool>("shortLines");
        for (quint64 seed = 1; seed <= 8; ++seed)
            QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed << false;
        // Texts of many short lines, among them long lines held in pieces.
        for (quint64 seed = 31; seed <= 36; ++seed)
            QTest::addRow("many short lines, seed %llu", static_cast<unsigned long long>(seed))
                << seed << true;
    }

    void randomEditsAgreeWithAPlainString() {
        QFETCH(quint64, seed);
        QFETCH(bool, shortLines);
        TMemo* memo = OpenMemo();
        Driver driver(seed, {.shortLines = shortLines});
        BoxModel model;
        if (seed % 2 == 1) {
            const U16 start = driver.RandomDocument();
            driver.Note(QStringLiteral("SetText(%1 units)").arg(start.size()));
            memo->SetText(start);
            model.Set(start.substr(0, start.find(u'\0')));
        }
        for (int step = 0; step < 500; ++step) {
            QString problem;
            if (!driver.Step(memo, model, problem))
                QFAIL(qPrintable(QStringLiteral("seed %1: %2%3").arg(seed).arg(problem, driver.RecentLog())));
            // Right after the edit, and again once the box has tidied its pieces.
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1)
                    QCoreApplication::processEvents();
                problem = Mismatch(memo, model, driver);
                if (!problem.isEmpty())
                    QFAIL(qPrintable(
                        QStringLiteral("seed %1, %2: %3%4")
                            .arg(seed)
                            .arg(pass == 0 ? "at once" : "after the tidy-up", problem, driver.RecentLog())));
            }
            if (!inWatch_.problems.isEmpty())
                QFAIL(qPrintable(Problems(inWatch_) + driver.RecentLog()));
        }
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

    // Set, set again, set again: each text a small change of the one before or a new one, as the
    // conversion sets its output on every keystroke.
    void setTextChainAgreesWithAPlainString() {
        TMemo* memo = OpenMemo();
        Driver driver(77, {});
        BoxModel model;
        for (int call = 0; call < 1500; ++call) {
            U16 next = driver.Chance(10) ? driver.RandomDocument() : driver.Mutated(model.text);
            driver.Note(
                QStringLiteral("SetText(%1 units: %2)").arg(next.size()).arg(box_model::Show(next, 0, 40)));
            memo->SetText(next);
            model.Set(next.substr(0, next.find(u'\0')));
            const QString problem = Mismatch(memo, model, driver);
            if (!problem.isEmpty())
                QFAIL(qPrintable(QStringLiteral("call %1: %2%3").arg(call).arg(problem, driver.RecentLog())));
        }
        QVERIFY2(inWatch_.problems.isEmpty(), qPrintable(Problems(inWatch_)));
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

    // A unit typed into the middle of a long line (a layout or an input method can send any of them)
    // stays where it was typed, also once the box has tidied its pieces, and goes again with one
    // Backspace.
    void oddUnitTypedIntoALongLine_data() {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("at");
        for (char16_t unit : box_model::kOddUnits) {
            for (int at : {5000, TMemo::kPieceUnits - 1, TMemo::kPieceUnits, TMemo::kPieceUnits + 1})
                QTest::addRow("U+%04X at %d", unsigned{unit}, at) << int{unit} << at;
        }
    }

    void oddUnitTypedIntoALongLine() {
        QFETCH(int, unit);
        QFETCH(int, at);
        TMemo* memo = OpenMemo();
        const U16 original(3 * TMemo::kPieceUnits, u'x');
        memo->SetText(original);
        memo->SetSel(at, 0);
        const U16 typed(1, static_cast<char16_t>(unit));
        box_model::TypeUnits(memo, typed);
        U16 expected = original;
        expected.insert(static_cast<std::size_t>(at), typed);
        QVERIFY2(memo->Text() == expected, qPrintable(Difference(expected, memo->Text())));
        QCoreApplication::processEvents();
        QVERIFY2(memo->Text() == expected, qPrintable(Difference(expected, memo->Text())));
        box_model::TypeUnits(memo, u"y");
        QCoreApplication::processEvents();
        expected.insert(static_cast<std::size_t>(at) + 1, u"y");
        QVERIFY2(memo->Text() == expected, qPrintable(Difference(expected, memo->Text())));
        QVERIFY(CopyAll(memo) == expected);
        memo->SetSel(at + 2, 0);
        QTest::keyClick(memo, Qt::Key_Backspace);
        QTest::keyClick(memo, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        QVERIFY2(memo->Text() == original, qPrintable(Difference(original, memo->Text())));
        QVERIFY2(inWatch_.problems.isEmpty(), qPrintable(Problems(inWatch_)));
    }

    // Each Ctrl+Z undoes something the user sees, also where typing grows a line past a piece or
    // the box puts its pieces together again; and the text comes back to where it started.
    void everyUndoChangesTheText_data() {
        QTest::addColumn<int>("length");  // of the one line the box starts with
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("typed");
        QTest::newRow("a short line") << 10 << 5 << "abc";
        QTest::newRow("past the end of a piece")
            << TMemo::kPieceUnits - 2 << TMemo::kPieceUnits - 2 << "abcdef";
        QTest::newRow("a surrogate pair into a long line")
            << 12000 << 10977 << QString::fromUtf16(u"\U0001F600");
        QTest::newRow("into a long line") << 12000 << 6000 << "ab;cd";
        QTest::newRow("a line break into a long line") << 12000 << 6000 << "a\nb";
        QTest::newRow("into a line one unit longer than a piece") << TMemo::kPieceUnits + 1 << 1714 << "x";
        QTest::newRow("at the start of a line one unit longer than a piece")
            << TMemo::kPieceUnits + 1 << 0 << "abc";
    }

    void everyUndoChangesTheText() {
        QFETCH(int, length);
        QFETCH(int, at);
        QFETCH(QString, typed);
        TMemo* memo = OpenMemo();
        const U16 original(static_cast<std::size_t>(length), u'x');
        memo->SetText(original);
        memo->SetSel(at, 0);
        box_model::TypeText(memo, typed.toStdU16String());
        QCoreApplication::processEvents();
        U16 expected = original;
        expected.insert(static_cast<std::size_t>(at), box_model::UserBreaks(typed.toStdU16String()));
        QVERIFY2(memo->Text() == expected, qPrintable(Difference(expected, memo->Text())));
        for (int press = 1; memo->Text() != original; ++press) {
            QVERIFY2(press <= typed.size(), "more presses of Ctrl+Z than keys typed");
            const U16 before = memo->Text();
            box_model::KeyCombination(memo, QKeySequence::Undo);
            QCoreApplication::processEvents();
            QVERIFY2(memo->Text() != before,
                     qPrintable(QStringLiteral("Ctrl+Z number %1 changed nothing").arg(press)));
        }
        for (int press = 1; memo->Text() != expected; ++press) {
            QVERIFY2(press <= typed.size(), "more presses of redo than keys typed");
            const U16 before = memo->Text();
            box_model::KeyCombination(memo, QKeySequence::Redo);
            QCoreApplication::processEvents();
            QVERIFY2(memo->Text() != before,
                     qPrintable(QStringLiteral("redo number %1 changed nothing").arg(press)));
        }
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

    // The keys that work a word at a time do in a long line what they do in Qt's own plain box, where
    // the line is one paragraph: the pieces must not show through as word ends.
    void wordKeysActAsInAPlainBox_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const int limit = TMemo::kPieceUnits;
        const struct {
            const char* name;
            QString text;
        } texts[] = {
            {"one run", QString(limit + 904, u'x') + " yy zz"},
            {"a run across the limit", QString(limit, u'x') + "yy zz"},
            {"words", QStringLiteral("word ").repeated(2 * limit / 5)},
        };
        const NamedKey keys[] = {
            {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier},
            {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier},
            {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier},
            {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier},
            {"Shift+Ctrl+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier},
            {"Shift+Ctrl+Right", Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier},
        };
        for (const auto& t : texts) {
            for (int at :
                 {limit - 2, limit - 1, limit, limit + 1, limit + 2, static_cast<int>(t.text.size()) - 2}) {
                for (const auto& k : keys)
                    QTest::addRow("%s, %s at %d", t.name, k.name, at)
                        << t.text << at << int{k.key} << static_cast<int>(k.modifiers.toInt());
            }
        }
    }

    void wordKeysActAsInAPlainBox() {
        QFETCH(QString, text);
        QFETCH(int, at);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TMemo* memo = OpenMemo();
        memo->SetText(text);
        memo->SetSel(at, 0);
        QPlainTextEdit plain;
        plain.resize(memo->size());
        plain.setPlainText(text);
        QTextCursor c = plain.textCursor();
        c.setPosition(at);
        plain.setTextCursor(c);
        const auto k = static_cast<Qt::Key>(key);
        const auto m = Qt::KeyboardModifiers::fromInt(static_cast<Qt::KeyboardModifiers::Int>(modifiers));
        QTest::keyClick(memo, k, m);
        QTest::keyClick(&plain, k, m);
        QCoreApplication::processEvents();
        const QString expected = plain.toPlainText();
        QVERIFY2(memo->QText() == expected, qPrintable(Difference(expected.toStdU16String(), memo->Text())));
        QCOMPARE(memo->SelStart(), plain.textCursor().selectionStart());
        QCOMPARE(memo->SelLength(), plain.textCursor().selectionEnd() - plain.textCursor().selectionStart());
    }

    // Short lines answer the keys and a triple click as in Qt's own plain box: from every place,
    // every key that moves, selects or deletes gives the same text and the same selection, counted in
    // units (a CR LF is two units in the box, one place in the plain box).
    void shortLinesActAsInAPlainBox() {
        const QString text = QStringLiteral("ab cd\r\nef\r\n  gh ij\r\n\r\nkl\u2028mn op\r\nq");
        const NamedKey keys[] = {
            {"Left", Qt::Key_Left, Qt::NoModifier},
            {"Right", Qt::Key_Right, Qt::NoModifier},
            {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier},
            {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier},
            {"Up", Qt::Key_Up, Qt::NoModifier},
            {"Down", Qt::Key_Down, Qt::NoModifier},
            {"Home", Qt::Key_Home, Qt::NoModifier},
            {"End", Qt::Key_End, Qt::NoModifier},
            {"Shift+End", Qt::Key_End, Qt::ShiftModifier},
            {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
            {"Delete", Qt::Key_Delete, Qt::NoModifier},
            {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier},
            {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier},
            {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier},
            {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier},
            {"Shift+Ctrl+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier},
            {"Shift+Ctrl+Right", Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier},
        };
        // The plain box's text as it holds it (its paragraph breaks as U+2029), the units of it before
        // one of its places, and the text as the box would hold it.
        auto raw = [](const QPlainTextEdit& box) { return box.document()->toRawText(); };
        auto units = [](const QString& rawText, int place) {
            return place + static_cast<int>(rawText.left(place).count(QChar(0x2029)));
        };
        auto crlf = [](QString t) { return t.replace(QChar(0x2029), QStringLiteral("\r\n")); };
        TMemo* memo = OpenMemo();
        memo->SetText(text);
        QPlainTextEdit plain;
        plain.resize(memo->size());
        plain.show();
        plain.setPlainText(text);
        const int places = plain.document()->characterCount() - 1;
        const QString rawText = raw(plain);
        for (const auto& k : keys) {
            for (int at = 0; at <= places; ++at) {
                memo->SetText(text);
                memo->SetSel(units(rawText, at), 0);
                plain.setPlainText(text);
                QTextCursor c = plain.textCursor();
                c.setPosition(at);
                plain.setTextCursor(c);
                QTest::keyClick(memo, k.key, k.modifiers);
                QTest::keyClick(&plain, k.key, k.modifiers);
                QCoreApplication::processEvents();
                const QString where = QStringLiteral("%1 at %2").arg(k.name).arg(at);
                const QString expected = raw(plain);
                QVERIFY2(memo->QText() == crlf(expected), qPrintable(where));
                const QTextCursor p = plain.textCursor();
                QVERIFY2(memo->SelStart() == units(expected, p.selectionStart()), qPrintable(where));
                QVERIFY2(memo->SelLength() ==
                             units(expected, p.selectionEnd()) - units(expected, p.selectionStart()),
                         qPrintable(where));
            }
        }
        // A triple click selects the line clicked and the break after it.
        memo->SetText(text);
        plain.setPlainText(text);
        for (int at = 0; at <= places; ++at) {
            QTextCursor c = plain.textCursor();
            c.setPosition(at);
            const QPoint point = plain.cursorRect(c).center() + QPoint(1, 0);
            QTest::mouseDClick(plain.viewport(), Qt::LeftButton, Qt::NoModifier, point);
            QTest::mouseClick(plain.viewport(), Qt::LeftButton, Qt::NoModifier, point);
            QTest::mouseDClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, point);
            QTest::mouseClick(memo->viewport(), Qt::LeftButton, Qt::NoModifier, point);
            const QTextCursor p = plain.textCursor();
            const QString where = QStringLiteral("a triple click at %1").arg(at);
            QVERIFY2(p.hasSelection(), qPrintable(where + QStringLiteral(" selected nothing in Qt's box")));
            QVERIFY2(memo->SelStart() == units(raw(plain), p.selectionStart()), qPrintable(where));
            QVERIFY2(
                memo->SelStart() + memo->SelLength() == units(raw(plain), p.selectionEnd()),
                qPrintable(where + QStringLiteral(": %1+%2").arg(memo->SelStart()).arg(memo->SelLength())));
        }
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

    // Line breaks of every kind at every offset from where a text starts, and from where its units
    // stand in memory, set and pasted: the box looks for breaks many units at a time, and a break at
    // the end of such a block, or a CR at its end with the LF in the next, must be found like any other.
    void breaksAtEveryOffset_data() {
        QTest::addColumn<QString>("lineBreak");
        QTest::newRow("CR LF") << "\r\n";
        QTest::newRow("CR") << "\r";
        QTest::newRow("LF") << "\n";
        QTest::newRow("LF CR") << "\n\r";
        QTest::newRow("CR CR LF") << "\r\r\n";
        QTest::newRow("U+2029") << QString(QChar(0x2029));
        QTest::newRow("U+FDD0") << QString(QChar(0xFDD0));
        QTest::newRow("U+FDD1") << QString(QChar(0xFDD1));
        QTest::newRow("U+FDD2 (no break)") << QString(QChar(0xFDD2));
    }

    void breaksAtEveryOffset() {
        QFETCH(QString, lineBreak);
        const U16 brk = lineBreak.toStdU16String();
        TMemo* memo = OpenMemo();
        for (std::size_t offset = 0; offset < 40; ++offset) {
            for (std::size_t shift = 0; shift < 8; ++shift) {
                // `shift` units in front that are not part of the text, so that it starts anywhere in memory.
                const U16 buffer = U16(shift, u'-') + U16(offset, u'x') + brk + U16(17, u'y') + brk + brk;
                const std::u16string_view text = std::u16string_view(buffer).substr(shift);
                memo->SetText(text);
                if (memo->Text() != text)
                    QFAIL(qPrintable(QStringLiteral("set at %1 (+%2): ").arg(offset).arg(shift) +
                                     Difference(text, memo->Text())));
                memo->Clear();
                Paste(memo, text);
                const U16 pasted = box_model::UserBreaks(text);
                if (memo->Text() != pasted)
                    QFAIL(qPrintable(QStringLiteral("pasted at %1 (+%2): ").arg(offset).arg(shift) +
                                     Difference(pasted, memo->Text())));
            }
        }
        // Set into the middle of a break, and a break set into the middle of a line, at every place.
        const U16 base = U16(20, u'a') + u"\r\n" + U16(20, u'b');
        for (std::size_t at = 0; at <= base.size(); ++at) {
            memo->SetText(base);
            U16 changed = base;
            changed.insert(at, brk);
            memo->SetText(changed);
            if (memo->Text() != changed)
                QFAIL(qPrintable(QStringLiteral("a break set in at %1: ").arg(at) +
                                 Difference(changed, memo->Text())));
            changed = base;
            changed.insert(at, u"Z");
            memo->SetText(changed);
            if (memo->Text() != changed)
                QFAIL(qPrintable(QStringLiteral("Z set in at %1: ").arg(at) +
                                 Difference(changed, memo->Text())));
            memo->SetText(base);
            if (memo->Text() != base)
                QFAIL(qPrintable(QStringLiteral("set back after %1: ").arg(at) +
                                 Difference(base, memo->Text())));
        }
        QVERIFY2(inWatch_.problems.isEmpty(), qPrintable(Problems(inWatch_)));
    }

    // An input method commits text and may replace units around the caret first (as when it deletes
    // what it had typed, or corrects a word). The units it replaces are counted in the text, which a
    // piece's end is no part of, and what it commits is kept exactly, line breaks included.
    void inputMethodReplacesUnitsOfTheText_data() {
        QTest::addColumn<QString>("commit");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("from");  // relative to the caret
        QTest::addColumn<int>("length");
        const int limit = TMemo::kPieceUnits;
        const struct {
            const char* name;
            QString text;
        } commits[] = {{"Q", "Q"}, {"U+2029", QString(QChar(0x2029))}, {"a LF b", "a\nb"}};
        for (const auto& commit : commits) {
            for (int at : {10, limit - 1, limit, limit + 1}) {
                for (int from : {-2, -1, 0}) {
                    for (int length : {0, 1, 2}) {
                        if (from == 0 && length == 0 && at != 10)
                            continue;  // a plain commit, which other cases cover
                        QTest::addRow("%s at %d, replacing %d+%d", commit.name, at, from, length)
                            << commit.text << at << from << length;
                    }
                }
            }
        }
    }

    void inputMethodReplacesUnitsOfTheText() {
        QFETCH(QString, commit);
        QFETCH(int, at);
        QFETCH(int, from);
        QFETCH(int, length);
        TMemo* memo = OpenMemo();
        const U16 original(5000, u'x');
        memo->SetText(original);
        memo->SetSel(at, 0);
        QInputMethodEvent event(QString(), {});
        event.setCommitString(commit, from, length);
        QCoreApplication::sendEvent(memo, &event);
        QCoreApplication::processEvents();
        U16 expected = original;
        expected.replace(static_cast<std::size_t>(at + from), static_cast<std::size_t>(length),
                         box_model::UserBreaks(commit.toStdU16String()));
        QVERIFY2(memo->Text() == expected, qPrintable(Difference(expected, memo->Text())));
    }

    // An input method's commit while text is selected: the selection goes first, and the range the
    // commit replaces counts from the caret in what is left, in a later line or across breaks too.
    void inputMethodCommitOverASelection_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("from");  // relative to the caret once the selection is gone
        QTest::addColumn<int>("replaced");
        QTest::addColumn<QString>("commit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("replacing in the next line") << "ab\r\ncdefgh" << 1 << 1 << 4 << 1 << "X"
                                                    << "a\r\ncdXfgh";
        QTest::newRow("a selection across a break") << "ab\r\ncdefgh\r\nijkl" << 1 << 4 << 2 << 1 << "X"
                                                    << "adeXgh\r\nijkl";
        QTest::newRow("replacing in the line before") << "ab\r\ncd\r\nef" << 4 << 2 << -3 << 1 << "X"
                                                      << "aX\r\n\r\nef";
        QTest::newRow("replacing around the selection") << "ab\r\ncdef" << 5 << 2 << -1 << 2 << "X"
                                                        << "ab\r\nX";
        QTest::newRow("a commit with a line break") << "ab\r\ncdefgh" << 0 << 2 << 3 << 2 << "Y\nZ"
                                                    << "\r\ncY\r\nZfgh";
    }

    void inputMethodCommitOverASelection() {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(int, from);
        QFETCH(int, replaced);
        QFETCH(QString, commit);
        QFETCH(QString, expected);
        TMemo* memo = OpenMemo();
        memo->SetText(text);
        memo->SetSel(start, length);
        QInputMethodEvent event(QString(), {});
        event.setCommitString(commit, from, replaced);
        QCoreApplication::sendEvent(memo, &event);
        QCoreApplication::processEvents();
        QVERIFY2(memo->QText() == expected, qPrintable(Difference(expected.toStdU16String(), memo->Text())));
        box_model::KeyCombination(memo, QKeySequence::Undo);
        QCOMPARE(memo->QText(), text);
        QVERIFY2(inWatch_.problems.isEmpty(), qPrintable(Problems(inWatch_)));
    }

    // A caret asked for between the CR and the LF of a line break goes before the break with nothing
    // selected, so that the next key keeps the break; a selection that ends there takes the break.
    void caretInsideALineBreak() {
        TMemo* memo = OpenMemo();
        memo->SetText(u"ab\r\ncd\r\n");
        for (const int p : {3, 7}) {
            memo->SetSel(p, 0);
            QCOMPARE(memo->SelStart(), p - 1);
            QCOMPARE(memo->SelLength(), 0);
        }
        memo->SetSel(3, 0);
        box_model::TypeUnits(memo, u"x");
        QCOMPARE(memo->QText(), QStringLiteral("abx\r\ncd\r\n"));
        memo->SetSel(1, 3);
        QCOMPARE(memo->SelStart(), 1);
        QCOMPARE(memo->SelLength(), 4);
    }

    // A surrogate pair set in two edits, with another edit between them (as the decoder builds one
    // whose units come from two references), goes whole with one Backspace, as a pair typed at once
    // does: Qt keeps such units apart in its store and would take the second alone.
    void backspaceTakesAPairSetInTwoEdits() {
        TMemo* memo = OpenMemo();
        memo->SetText(U16(u"\xD83D"));
        memo->SetText(U16(u"x\xD83D"));
        memo->SetText(U16(u"x\xD83D\xDE00"));
        memo->SetSel(3, 0);
        QTest::keyClick(memo, Qt::Key_Backspace);
        QCOMPARE(memo->QText(), QStringLiteral("x"));
        box_model::KeyCombination(memo, QKeySequence::Undo);
        QVERIFY(memo->Text() == u"x\U0001F600");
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
    return testing_window::RunTests<MemoTest>(argc, argv);
}

#include "memo_test.moc"
