// The window at scale: megabyte pastes convert completely and the window stays usable afterwards;
// long lines, held by the boxes in pieces, read, copy and edit exactly as the text they are; clipboard
// data that is odd or changes under the paste does no harm; and an error box about a huge reference
// still fits on the screen.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>

#include <memory>
#include <random>
#include <string>

#include "conversion/references.h"
#include "platform/ui/application.h"
#include "tests/window/test_application.h"
#include "unit1/Unit1.h"

namespace {

// Paragraphs of words in several scripts, characters beyond U+FFFF among them, lines ending in CR LF.
std::u16string MixedText(std::size_t units) {
    static const std::u16string words[] = {
        u"the",     u"quick",      u"caf\u00e9", u"\u043c\u0438\u0440", u"\u6f22\u5b57", u"\U0001F600",
        u"e\u0301", u"na\u00efve", u"&amp;",     u"\u00a0nbsp"};
    std::u16string text;
    std::size_t i = 0;
    while (text.size() < units) {
        text += words[(i * 7 + i / 3) % std::size(words)];
        text += (i % 97 == 96) ? u"\r\n" : u" ";
        ++i;
    }
    return text;
}

std::u16string Decoded(std::u16string_view input) {
    std::u16string out = conversion::DecodeReferences(input).value();
    return out.substr(0, out.find(u'\0'));
}

QString Q(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// What a paste of `text` puts into a box: every line break, in any spelling, becomes CR LF; every
// other unit stays as it is.
std::u16string AsPasted(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += u"\r\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Clipboard data that is different every time it is read, as when another program takes the
// clipboard over while a paste is being transferred.
class ShiftingMimeData final : public QMimeData {
  public:
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        if (mimeType != QLatin1String("text/plain"))
            return {};
        ++reads_;
        if (reads_ % 2 == 0)
            return QByteArray("\xff\xfe\xc3 half", 8);  // not UTF-8 at all
        return QString(QStringLiteral("&#65;&#66;")).repeated(reads_ * 1000);
    }

  private:
    mutable int reads_ = 0;
};

// The rows of a test that runs in each direction.
void BothDirections() {
    QTest::addColumn<bool>("decode");
    QTest::newRow("encode") << false;
    QTest::newRow("decode") << true;
}

class ScaleTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TForm1> form_;
    int changes_ = 0;
    QStringList errors_;

    // A fresh window in the editor layout of the given direction, counting the input's change events.
    void Open(bool decode) {
        form_ = std::make_unique<TForm1>();
        Form1 = form_.get();
        form_->show();
        QTest::mouseClick(decode ? form_->RadioButton2 : form_->RadioButton1, Qt::LeftButton);
        form_->In_Memo->setFocus();
        platform::TNotifyEvent convert = form_->In_Memo->OnChange;
        changes_ = 0;
        form_->In_Memo->OnChange = [this, convert](QObject* sender) {
            ++changes_;
            convert(sender);
        };
        errors_.clear();
        platform::Application->SetErrorBoxPresenter(
            [this](const QString&, const QString& text) { errors_.append(text); });
    }

    void PasteIntoInput(std::u16string_view text) {
        QGuiApplication::clipboard()->setText(Q(text));
        QTest::keyClick(form_->In_Memo, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }

  private slots:
    void cleanup() {
        form_.reset();
        Form1 = nullptr;
        QGuiApplication::clipboard()->clear();
    }

    void tenMegabytePasteConvertsCompletely_data() { BothDirections(); }

    void tenMegabytePasteConvertsCompletely() {
        QFETCH(bool, decode);
        Open(decode);
        constexpr std::size_t kUnits = 10 * 1024 * 1024;
        std::u16string input =
            decode ? conversion::EncodeReferences(MixedText(kUnits / 6)) : MixedText(kUnits);
        if (decode)
            input += u"&#65";  // unfinished: completed below
        PasteIntoInput(input);
        QCOMPARE(changes_, 1);
        QVERIFY(form_->In_Memo->Text() == input);
        QVERIFY(form_->Out_Memo->Text() == (decode ? Decoded(input) : conversion::EncodeReferences(input)));

        // Still usable: a key at the end converts the whole text again, once.
        form_->In_Memo->moveCursor(QTextCursor::End);
        QTest::keyClick(form_->In_Memo, decode ? ';' : 'x');
        QCoreApplication::processEvents();
        input += decode ? u";" : u"x";
        QCOMPARE(changes_, 2);
        QVERIFY(form_->Out_Memo->Text() == (decode ? Decoded(input) : conversion::EncodeReferences(input)));
        QVERIFY(errors_.isEmpty());
    }

    void longLinesReadAndCopyExactly_data() {
        QTest::addColumn<QString>("text");
        auto q = [](const std::u16string& s) { return Q(s); };
        std::u16string runs(3 * 4096 + 17, u'x');
        std::u16string pairs;
        for (int i = 0; i < 9000; ++i)
            pairs += u"\U0001F600";
        std::u16string marks;
        for (int i = 0; i < 9000; ++i)
            marks += u"e\u0301\u0302";
        QTest::newRow("references") << q(conversion::EncodeReferences(MixedText(5000)));
        QTest::newRow("one run, no place to break") << q(runs);
        QTest::newRow("surrogate pairs") << q(pairs);
        QTest::newRow("combining marks") << q(marks);
        QTest::newRow("long and short lines, every break")
            << q(runs + u"\n" + runs + u"\r\nab\rc\u2029" + runs);
        QTest::newRow("no-break spaces and a line separator")
            << q(std::u16string(5000, 0xA0) + u"\u2028" + runs);
        QTest::newRow("empty") << QString();
    }

    void longLinesReadAndCopyExactly() {
        QFETCH(QString, text);
        Open(false);
        // Set by the program, the text is kept unit for unit, and copied so.
        form_->Out_Memo->SetText(text);
        QVERIFY(form_->Out_Memo->Text() == text.toStdU16String());
        form_->Out_Memo->selectAll();
        form_->Out_Memo->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);

        // The same text pasted by the user, into the middle of what the box holds.
        PasteIntoInput(u"[]");
        form_->In_Memo->moveCursor(QTextCursor::Left);
        changes_ = 0;
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(form_->In_Memo, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(changes_, text.isEmpty() ? 0 : 1);
        const std::u16string expected = AsPasted(text.toStdU16String());
        QVERIFY(form_->In_Memo->Text() == u"[" + expected + u"]");
        QVERIFY(form_->Out_Memo->Text() == conversion::EncodeReferences(u"[" + expected + u"]"));
    }

    void everyUnitIsKeptExactly() {
        Open(false);
        // Every unit but U+0000 (where set text ends), the ones Qt's document turns into paragraph
        // breaks among them, alone and in every neighbourhood, in short lines and in long ones.
        std::u16string all;
        for (char32_t u = 1; u < 0x10000; ++u)
            all.push_back(static_cast<char16_t>(u));
        const std::u16string breaks = u"\r\n\r\r\n\n\r\u2029\uFDD0\uFDD1\u2028\u0085\uFEFF\u00A0\n\n\r\r";
        const std::u16string texts[] = {all, breaks,
                                        std::u16string(5000, u'y') + breaks + std::u16string(9000, u'z'),
                                        breaks + all + breaks};
        platform::TMemo* out = form_->Out_Memo;
        for (const std::u16string& text : texts) {
            out->SetText(text);
            QVERIFY(out->Text() == text);
            QCOMPARE(out->TextLength(), static_cast<qsizetype>(text.size()));
            out->selectAll();
            out->copy();
            QVERIFY(QGuiApplication::clipboard()->text().toStdU16String() == text);
            // Every cut of it reads back exactly, through the middle of a CR LF too.
            for (qsizetype from : {qsizetype{0}, qsizetype{1}, qsizetype{5001}, qsizetype{5002}}) {
                const qsizetype to = std::min<qsizetype>(from + 7, static_cast<qsizetype>(text.size()));
                if (from <= to)
                    QVERIFY(out->TextRange(from, to).toStdU16String() ==
                            text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
            }
        }
        // A replacement that starts or ends inside a CR LF keeps the other half.
        out->SetText(u"a\r\nb");
        out->ReplaceText(1, 2, u"X");
        QVERIFY(out->Text() == u"aX\nb");
        out->SetText(u"a\r\nb");
        out->ReplaceText(2, 3, u"Y");
        QVERIFY(out->Text() == u"a\rYb");
        out->ReplaceText(0, 4, std::u16string_view(u"\0z", 2));
        QVERIFY(out->Text() == std::u16string(u"\0z", 2));

        // Pasted: line breaks become CR LF, every other unit stays; undo and redo give the same back.
        PasteIntoInput(u"a\rb\nc\r\nd\u2029e\uFDD0f\uFDD1g\u2028h");
        const std::u16string pasted = u"a\r\nb\r\nc\r\nd\u2029e\uFDD0f\uFDD1g\u2028h";
        QVERIFY(form_->In_Memo->Text() == pasted);
        QVERIFY(form_->Out_Memo->Text() == conversion::EncodeReferences(pasted));
        // Typed, U+2029 and U+FDD0 stay what they are; Return is CR LF.
        for (const char16_t u : {char16_t{0x2029}, char16_t{0xFDD0}}) {
            // As a keyboard layout or an input method sends a unit that is no key of its own.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(u)));
            QCoreApplication::sendEvent(form_->In_Memo, &press);
        }
        QTest::keyClick(form_->In_Memo, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(form_->In_Memo->Text() == pasted + u"\u2029\uFDD0\r\n");
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(form_->In_Memo, Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(form_->In_Memo->Text().empty());
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(form_->In_Memo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::processEvents();
        QVERIFY(form_->In_Memo->Text() == pasted + u"\u2029\uFDD0\r\n");
        QVERIFY(form_->Out_Memo->Text() == conversion::EncodeReferences(pasted + u"\u2029\uFDD0\r\n"));
        QVERIFY(errors_.isEmpty());
    }

    // Text dropped into a box from elsewhere is copied, never moved: the output the user just got
    // stays where it is. The dropped units are pasted as they are, line breaks as CR LF.
    void dropFromElsewhereCopies() {
        Open(false);
        auto* data = new QMimeData;
        data->setText(QString::fromUtf16(u"a\nb\u2029c"));
        const QPoint at = form_->In_Memo->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form_->In_Memo->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form_->In_Memo->viewport(), &move);
        QCOMPARE(move.dropAction(), Qt::CopyAction);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form_->In_Memo->viewport(), &drop);
        QCoreApplication::processEvents();
        QVERIFY(drop.isAccepted());
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
        QVERIFY(form_->In_Memo->Text() == u"a\r\nb\u2029c");
        QVERIFY(form_->Out_Memo->Text() == u"&#97;&#13;&#10;&#98;&#8233;&#99;");
        delete data;
    }

    // A double click selects the word under the mouse, and a triple click the line, as they read
    // in a line held in pieces.
    void clicksSelectWordsAndLinesAcrossPieces() {
        Open(false);
        platform::TMemo* out = form_->Out_Memo;
        const std::u16string word(2 * platform::TMemo::kPieceUnits, u'w');
        out->SetText(u"a " + word + u" b");
        out->SetSel(2 + platform::TMemo::kPieceUnits + 10, 0);
        out->ensureCursorVisible();
        QTest::mouseDClick(out->viewport(), Qt::LeftButton, Qt::NoModifier, out->cursorRect().center());
        QCOMPARE(out->SelStart(), qsizetype{2});
        QCOMPARE(out->SelLength(), static_cast<qsizetype>(word.size()));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    }

    void tripleClickSelectsTheWholeLine() {
        Open(false);
        platform::TMemo* out = form_->Out_Memo;
        const std::u16string line(3 * platform::TMemo::kPieceUnits, u'x');
        out->SetText(u"ab\r\n" + line + u"\r\ncd");
        out->SetSel(4 + platform::TMemo::kPieceUnits + 10, 0);
        out->ensureCursorVisible();
        const QPoint at = out->cursorRect().center();
        QTest::mouseDClick(out->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseClick(out->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // With the line break after it, as Qt selects a paragraph.
        QCOMPARE(out->SelStart(), qsizetype{4});
        QCOMPARE(out->SelLength(), static_cast<qsizetype>(line.size() + 2));
    }

    void aSelectionIntoALongLineKeepsTheBreakBeforeIt() {
        Open(false);
        // "ab", a line break, and a line long enough to be held in two pieces.
        const std::u16string text = u"ab\r\n" + std::u16string(5000, u'x');
        PasteIntoInput(text);
        QTest::keyClick(form_->In_Memo, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(form_->In_Memo, Qt::Key_Right);
        QTest::keyClick(form_->In_Memo, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClicks(form_->In_Memo, QStringLiteral("cd"));
        QCoreApplication::processEvents();
        QVERIFY(form_->In_Memo->Text() == u"ab\r\ncd");
        QVERIFY(form_->Out_Memo->Text() == u"&#97;&#98;&#13;&#10;&#99;&#100;");
        // One undo gives the line break and the long line back.
        QTest::keyClick(form_->In_Memo, Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::processEvents();
        QVERIFY(form_->In_Memo->Text() == text);
        QVERIFY(form_->Out_Memo->Text() == conversion::EncodeReferences(text));

        // The same in the output, set by decoding.
        Open(true);
        std::u16string refs = u"&#97;&#98;&#13;&#10;";
        for (int i = 0; i < 5000; ++i)
            refs += u"&#120;";
        PasteIntoInput(refs);
        form_->In_Memo->selectAll();
        PasteIntoInput(u"&#97;&#98;&#13;&#10;&#99;&#100;");
        QVERIFY(form_->Out_Memo->Text() == u"ab\r\ncd");
    }

    void liveConversionAgreesWithTheWholeConversion_data() { BothDirections(); }

    // Random edits anywhere in a text of long and short lines: after each one the output is what
    // converting the whole input gives, or, when decoding is abandoned or fails, what it was.
    void liveConversionAgreesWithTheWholeConversion() {
        QFETCH(bool, decode);
        Open(decode);
        std::mt19937 random(decode ? 7 : 11);
        auto pick = [&random](std::size_t n) { return static_cast<qsizetype>(random() % n); };
        const std::u16string pieces[] = {
            u"&#65;",      u"&#", u";",   u"&#6x;",  u"\r\n",       u"&#55357;&#56832;",
            u"\U0001F600", u"x",  u"&#;", u"\u2029", u"&#13;&#10;", u"9"};
        std::u16string start;
        for (int i = 0; i < 3000; ++i)
            start +=
                decode ? u"&#" + std::u16string(1, static_cast<char16_t>(u'1' + i % 9)) + u"0;" : u"ab\u00e9";
        PasteIntoInput(start + u"\r\n" + start);
        platform::TMemo* in = form_->In_Memo;
        std::u16string expected = form_->Out_Memo->Text();
        for (int step = 0; step < 400; ++step) {
            const qsizetype length = in->TextLength();
            const qsizetype at = pick(static_cast<std::size_t>(length) + 1);
            in->SetSel(at, std::min<qsizetype>(pick(12), length - at));
            const int action = static_cast<int>(pick(10));
            errors_.clear();
            const int changesBefore = changes_;
            if (action < 5) {
                std::u16string text;
                for (qsizetype k = pick(4) + 1; k > 0; --k)
                    text += pieces[pick(std::size(pieces))];
                QGuiApplication::clipboard()->setText(Q(text));
                QTest::keyClick(in, Qt::Key_V, Qt::ControlModifier);
            } else if (action < 7) {
                QTest::keyClick(in, Qt::Key_Delete);
            } else if (action < 8) {
                QTest::keyClick(in, Qt::Key_Backspace);
            } else if (action < 9) {
                QTest::keyClick(in, Qt::Key_Z, Qt::ControlModifier);
            } else {
                QTest::keyClick(in, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            }
            QCoreApplication::processEvents();
            const std::u16string input = in->Text();
            QCOMPARE(in->TextLength(), static_cast<qsizetype>(input.size()));
            if (changes_ == changesBefore) {
                QVERIFY(errors_.isEmpty());  // no change, no conversion
            } else if (!decode) {
                expected = conversion::EncodeReferences(input);
            } else {
                try {
                    if (const conversion::DecodeOutcome r = conversion::DecodeReferences(input))
                        expected = r->substr(0, r->find(u'\0'));
                    QVERIFY(errors_.isEmpty());
                } catch (const platform::EConvertError&) {
                    QCOMPARE(errors_.size(), 1);
                }
            }
            if (form_->Out_Memo->Text() != expected)
                QFAIL(qPrintable(QStringLiteral("step %1 (action %2)").arg(step).arg(action)));
        }
    }

    void editingStepsOverPieceBoundaries() {
        Open(false);
        // Pieces end after a ";" near their limit, so the boundaries fall between references.
        const std::u16string text = conversion::EncodeReferences(std::u16string(3000, u'A'));
        PasteIntoInput(text);
        const QTextDocument* doc = form_->In_Memo->document();
        QVERIFY(doc->blockCount() > 2);
        const QTextBlock second = doc->firstBlock().next();
        const int boundary = static_cast<int>(doc->firstBlock().text().size());  // logical offset

        auto caretTo = [&](int position) {
            QTextCursor c = form_->In_Memo->textCursor();
            c.setPosition(position);
            form_->In_Memo->setTextCursor(c);
        };
        auto expect = [&](std::u16string changed) {
            QCoreApplication::processEvents();
            QVERIFY(form_->In_Memo->Text() == changed);
            QVERIFY(form_->Out_Memo->Text() == conversion::EncodeReferences(changed));
        };

        // Backspace at the start of a piece deletes the character before it, once.
        caretTo(second.position());
        changes_ = 0;
        QTest::keyClick(form_->In_Memo, Qt::Key_Backspace);
        QCOMPARE(changes_, 1);
        std::u16string now = text;
        now.erase(static_cast<std::size_t>(boundary) - 1, 1);
        expect(now);
        QTest::keyClick(form_->In_Memo, Qt::Key_Z, Qt::ControlModifier);
        expect(text);

        // Delete at the end of a piece deletes the character after it.
        caretTo(second.position() - 1);
        QTest::keyClick(form_->In_Memo, Qt::Key_Delete);
        now = text;
        now.erase(static_cast<std::size_t>(boundary), 1);
        expect(now);
        QTest::keyClick(form_->In_Memo, Qt::Key_Z, Qt::ControlModifier);
        expect(text);

        // Each arrow key moves by one unit, across a boundary too.
        caretTo(second.position() - 2);
        QTest::keyClick(form_->In_Memo, Qt::Key_Right);
        QTest::keyClick(form_->In_Memo, Qt::Key_Right);
        QTest::keyClick(form_->In_Memo, Qt::Key_Right);
        QTest::keyClick(form_->In_Memo, Qt::Key_Left);
        QTest::keyClick(form_->In_Memo, 'Q');
        now = text;
        now.insert(static_cast<std::size_t>(boundary) + 1, u"Q");
        expect(now);

        // Return at a piece's start is a real line break, and leaves no empty piece behind.
        QTest::keyClick(form_->In_Memo, Qt::Key_Backspace);  // the Q
        caretTo(second.position());
        QTest::keyClick(form_->In_Memo, Qt::Key_Return);
        now = text;
        now.insert(static_cast<std::size_t>(boundary), u"\r\n");
        expect(now);
        for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
            QVERIFY(b.length() > 1);

        // Typing far past a piece's limit and the slack typing is given, then deleting it all again,
        // leaves the exact text in pieces no longer than that (in the output box, which converts
        // nothing).
        platform::TMemo* out = form_->Out_Memo;
        out->SetText(text);
        const int pieces = out->document()->blockCount();
        out->setFocus();
        out->moveCursor(QTextCursor::End);
        constexpr int kTyped = 32 * 200;  // past a piece and its slack
        for (int typed = 0; typed < kTyped; typed += 200) {
            QTest::keyClicks(out, QString(200, u'w'));
            QCoreApplication::processEvents();
        }
        QVERIFY(out->Text() == text + std::u16string(kTyped, u'w'));
        QVERIFY(out->document()->blockCount() > pieces);
        for (QTextBlock b = out->document()->firstBlock(); b.isValid(); b = b.next())
            QVERIFY(b.length() - 1 <= platform::TMemo::kPieceUnits + platform::text::Document::kPieceSlack);
        for (int i = 0; i < kTyped; ++i)
            QTest::keyClick(out, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        QVERIFY(out->Text() == text);
        QVERIFY(errors_.isEmpty());
    }

    void settingTheOutputChangesOnlyWhatDiffers() {
        Open(false);
        platform::TMemo* out = form_->Out_Memo;
        int outChanges = 0;
        out->OnChange = [&outChanges](QObject*) { ++outChanges; };
        const std::u16string big = conversion::EncodeReferences(MixedText(20000));
        out->SetText(big);
        QCOMPARE(outChanges, 1);
        out->SetText(big);  // already there: nothing happens
        QCOMPARE(outChanges, 1);
        const std::u16string table[] = {
            big + u"&#65;",        big.substr(0, big.size() / 2) + u"x" + big.substr(big.size() / 2),
            u"&#65;" + big,        big.substr(1000),
            u"a\nb" + big + u"\r", std::u16string()};
        for (const std::u16string& next : table) {
            out->SetText(next);
            QVERIFY(out->Text() == next);
        }
        QCOMPARE(outChanges, 1 + static_cast<int>(std::size(table)));
        out->SetText(u"kept\0dropped");
        QVERIFY(out->Text() == u"kept");

        // What is replaced is only what differs: with the view at the top and the caret near the
        // start, a change at the end leaves both where they are, and a change at the start moves the
        // caret with the text after it.
        out->SetText(big);
        out->SetSel(100, 0);
        out->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        const int firstBlocks = out->document()->blockCount();
        out->SetText(big + u"&#65;");
        QCOMPARE(out->SelStart(), qsizetype{100});
        QCOMPARE(out->verticalScrollBar()->value(), 0);
        QVERIFY(out->document()->blockCount() <= firstBlocks + 1);
        out->SetText(u"&#66;" + big + u"&#65;");
        QCOMPARE(out->SelStart(), qsizetype{105});
        QVERIFY(out->Text() == u"&#66;" + big + u"&#65;");
    }

    void oddClipboardDataDoesNoHarm() {
        Open(true);
        auto* shifting = new ShiftingMimeData;  // the clipboard takes it over
        QGuiApplication::clipboard()->setMimeData(shifting);
        QTest::keyClick(form_->In_Memo, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(form_->In_Memo, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // Whatever arrived is what the box holds, converted as it is.
        const std::u16string input = form_->In_Memo->Text();
        QVERIFY(!input.empty());
        QVERIFY(form_->Out_Memo->Text() == Decoded(input));

        // Data without text pastes nothing and is no change.
        auto* image = new QMimeData;
        image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
        QGuiApplication::clipboard()->setMimeData(image);
        changes_ = 0;
        QTest::keyClick(form_->In_Memo, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(changes_, 0);
        QVERIFY(form_->In_Memo->Text() == input);
        QVERIFY(errors_.isEmpty());
    }

    void errorBoxForAHugeReferenceFitsOnTheScreen() {
        Open(true);
        std::u16string bad = u"&#1";
        bad.append(1024 * 1024, u'x');
        bad += u";";
        const testing_window::SeenBox box = testing_window::WithRealErrorBox([&] { PasteIntoInput(bad); });
        QVERIFY(box.found);
        const QByteArray sizes = QStringLiteral("box %1x%2, screen %3x%4")
                                     .arg(box.frame.width())
                                     .arg(box.frame.height())
                                     .arg(box.available.width())
                                     .arg(box.available.height())
                                     .toUtf8();
        QVERIFY2(box.frame.height() <= box.available.height(), sizes.constData());
        QVERIFY2(box.frame.width() <= box.available.width(), sizes.constData());
        QVERIFY(box.text.size() < 2000);
        QVERIFY(form_->Out_Memo->Text().empty());
    }
};

}  // namespace

int main(int argc, char** argv) {
    platform::TApplication application("scale_test");
    application.Initialize();
    application.SetTitle(u"Orlavane");
    ScaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "scale_test.moc"
