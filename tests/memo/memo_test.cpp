// The text box keeps every unit. Random edits from fixed seeds, made as the user makes them (keys,
// the clipboard, undo and redo) and through the box's own API, must leave exactly the units the same
// edits leave in a plain string. Then the faults once found by hand, as named cases. It links the
// text box alone; the boxes in the window are tests/window/boxes_in_window_test.cpp.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>
#include <string>

#include "tests/memo/box_checks.h"
#include "tests/memo/box_model.h"

using box_model::BoxModel;
using box_model::ChangeWatch;
using box_model::Difference;
using box_model::Driver;
using box_model::NamedKey;
using box_model::Q;
using box_model::U16;
using platform::TMemo;
using namespace box_checks;

class MemoTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TMemo> memo_;
    ChangeWatch inWatch_;

    TMemo* OpenMemo() {
        memo_ = std::make_unique<TMemo>();
        memo_->resize(420, 300);
        memo_->show();
        memo_->setFocus();
        inWatch_.Attach(memo_.get());
        memo_->OnChange = [this](QObject*) { inWatch_.Event(); };
        return memo_.get();
    }

  private slots:
    void cleanup() {
        memo_.reset();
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
};

QTEST_MAIN(MemoTest)

#include "memo_test.moc"
