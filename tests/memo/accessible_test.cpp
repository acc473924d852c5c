// The text box as a screen reader reads it: side by side with Qt's own plain box on the same texts,
// and, for what only the box holds (a real U+2028, joined short lines, long lines in pieces), against
// the text it reads. Offscreen; it links the text box alone.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/memo.h"

using platform::TMemo;

namespace {

// Every accessibility event, in order, as a screen reader would be told of it.
struct Told {
    // Record() keeps five kinds only. Which of the fields below mean something depends on the
    // kind, and the rest hold their starting values.
    QAccessible::Event type;
    // Only compared as a pointer, never followed, so an entry may outlive its box until cleanup()
    // empties the list.
    const QObject* object;
    int position;  // where the text changed, or the caret
    // How many UTF-16 units went, not which ones. Apply() needs no more than the count.
    int removed;
    QString inserted;
    // Set for a selection change only, and -1 for the other kinds.
    int anchor;
};

// One list shared by Record(), which Qt calls as a plain function and which so has no object to
// write to, and by the tests that read it.
std::vector<Told>& Events() {
    static std::vector<Told> events;
    return events;
}

// Copies what the tests need out of the event while the call lasts, since the event belongs to
// whoever sent it. The type is looked at first, because it alone tells which subclass the cast may
// name.
void Record(QAccessibleEvent* event) {
    // -1 is no offset in a text, so an event without a position or anchor can't be taken for one
    // at offset 0.
    Told told{event->type(), event->object(), -1, 0, {}, -1};
    switch (event->type()) {
        case QAccessible::TextInserted: {
            auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
            told.position = e->changePosition();
            told.inserted = e->textInserted();
            break;
        }
        case QAccessible::TextRemoved: {
            auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
            told.position = e->changePosition();
            told.removed = static_cast<int>(e->textRemoved().size());
            break;
        }
        // A replacement told as one event: what went and what came share one position, so both are
        // filled in.
        case QAccessible::TextUpdated: {
            auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
            told.position = e->changePosition();
            told.removed = static_cast<int>(e->textRemoved().size());
            told.inserted = e->textInserted();
            break;
        }
        case QAccessible::TextCaretMoved:
            told.position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
            break;
        // The caret goes into the same field as for TextCaretMoved, so that
        // changeEventsTellTheText() can read either kind alike.
        case QAccessible::TextSelectionChanged: {
            auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
            told.position = e->cursorPosition();
            told.anchor = e->selectionStart();
            break;
        }
        // Returns rather than breaks, so that focus, state and other events never reach the list.
        default:
            return;
    }
    Events().push_back(told);
}

// Gives null when the widget has no interface or the interface has no text. Qt keeps the
// interface, so callers must not delete what they get.
QAccessibleTextInterface* TextOf(QWidget* box) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    return iface != nullptr ? iface->textInterface() : nullptr;
}

// Works on a copy, as replace() edits in place. With CR LF as the break, "abc\ndef" becomes
// "abc\r\ndef"; the LF just put in isn't replaced again.
QString WithBreaks(const QString& text, const QString& lineBreak) {
    QString out = text;
    return out.replace(QLatin1Char('\n'), lineBreak);
}

struct Boundary {
    QAccessible::TextBoundaryType type;
    const char* name;
};
// CompareReading() and offsetsOutsideTheTextAreSafe() both walk this table, so a kind added here
// is checked by both. The names serve the failure messages.
const Boundary kBoundaries[] = {
    {QAccessible::CharBoundary, "char"},         {QAccessible::WordBoundary, "word"},
    {QAccessible::SentenceBoundary, "sentence"}, {QAccessible::ParagraphBoundary, "paragraph"},
    {QAccessible::LineBoundary, "line"},         {QAccessible::NoBoundary, "whole"},
};

enum class Ask { At, Before, After };

// Puts the range and the text in one string, so that one comparison covers all three and the same
// string can be shown on failure. The word at offset 1 of "abc\ndef" gives [0,3) "abc". The text
// is filled in last, so that a percent sign in it isn't taken for a placeholder.
QString Span(QAccessibleTextInterface* t, Ask ask, int offset, QAccessible::TextBoundaryType type) {
    // A value no offset has: if one interface leaves the range unset and the other fills it in,
    // the strings differ.
    int start = -7;
    int end = -7;
    QString text;
    switch (ask) {
        case Ask::At:
            text = t->textAtOffset(offset, type, &start, &end);
            break;
        case Ask::Before:
            text = t->textBeforeOffset(offset, type, &start, &end);
            break;
        case Ask::After:
            text = t->textAfterOffset(offset, type, &start, &end);
            break;
    }
    return QStringLiteral("[%1,%2) \"%3\"").arg(start).arg(end).arg(text);
}

// The first difference between what the two interfaces say of their text, or nothing.
QString CompareReading(QAccessibleTextInterface* qt, QAccessibleTextInterface* box, int step = 1) {
    if (qt->characterCount() != box->characterCount())
        return QStringLiteral("characterCount %1, Qt's box %2")
            .arg(box->characterCount())
            .arg(qt->characterCount());
    // The counts are equal by now, so one length bounds the offsets for both interfaces.
    const int length = qt->characterCount();
    if (qt->text(0, length) != box->text(0, length))
        return QStringLiteral("the text differs");
    // The offset after the last character is included, as the caret can stand there, and an empty
    // text is still asked once, at 0. With a step above 1 the end is reached only if the step
    // divides the length.
    for (int offset = 0; offset <= length; offset += step) {
        for (const Boundary& b : kBoundaries) {
            for (Ask ask : {Ask::At, Ask::Before, Ask::After}) {
                const QString want = Span(qt, ask, offset, b.type);
                const QString got = Span(box, ask, offset, b.type);
                if (want != got)
                    return QStringLiteral("%1 %2 offset %3: %4, Qt's box %5")
                        .arg(ask == Ask::At       ? "at"
                             : ask == Ask::Before ? "before"
                                                  : "after",
                             b.name)
                        .arg(offset)
                        .arg(got, want);
            }
        }
    }
    // Compared after all the reading above, so a query that moved the caret in just one box shows
    // up here too.
    if (qt->cursorPosition() != box->cursorPosition())
        return QStringLiteral("caret %1, Qt's box %2").arg(box->cursorPosition()).arg(qt->cursorPosition());
    if (qt->selectionCount() != box->selectionCount())
        return QStringLiteral("%1 selections, Qt's box %2")
            .arg(box->selectionCount())
            .arg(qt->selectionCount());
    // Zeroed first, so that an interface that writes nothing when there is no selection still
    // gives defined values to compare.
    int qs = 0, qe = 0, bs = 0, be = 0;
    qt->selection(0, &qs, &qe);
    box->selection(0, &bs, &be);
    if (qs != bs || qe != be)
        return QStringLiteral("selection [%1,%2), Qt's box [%3,%4)").arg(bs).arg(be).arg(qs).arg(qe);
    // An empty string means no difference, which is what the callers test for.
    return {};
}

// The lines a reader walks through from the start with "next line".
QStringList WalkLines(QAccessibleTextInterface* t) {
    QStringList lines;
    int start = 0;
    int end = 0;
    // The end is exclusive and leaves out the line break. In "abc\ndef" the first line is [0,3),
    // so the loop asks at 4 and gets [4,7), where the text ends. A text that ends in a break gives
    // one more, empty line.
    lines << t->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
    // As Qt's box has it, the line after an offset at a line's end is that line again.
    while (end < t->characterCount()) {
        const int before = end;
        lines << t->textAtOffset(end + 1, QAccessible::LineBoundary, &start, &end);
        // A reply that doesn't move forward would keep the loop going for ever. The walk stops
        // there, and the caller's check of the lines shows what is missing.
        if (end <= before)
            break;
    }
    return lines;
}

// A key that types `text`, whatever the keyboard.
void Type(QWidget* w, const QString& text) {
    // Key 0 names no key, so the box has only the text to go by, and characters such as U+2028 can
    // be typed too. sendEvent() delivers before it returns.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &release);
}

// The read text a screen reader keeps from the events alone: removals and insertions applied in
// the order told.
void Apply(QString& model, const Told& told) {
    // Removal comes first, because an update gives one position for both. With "three", position
    // 3, 2 units removed and "X" inserted, the model goes to "thr" and then to "thrX". Caret and
    // selection events leave it as it is.
    if (told.type == QAccessible::TextRemoved || told.type == QAccessible::TextUpdated)
        model.remove(told.position, told.removed);
    if (told.type == QAccessible::TextInserted || told.type == QAccessible::TextUpdated)
        model.insert(told.position, told.inserted);
}

}  // namespace

// Qt Test runs initTestCase() once, then each test slot, once per row where a _data slot of the
// same name gives rows, with cleanup() after each run. A test builds its own pair of boxes with
// Open(), acts on them, and compares what their interfaces answer or what Record() has put into
// the shared event list.
class AccessibleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QPlainTextEdit> qt_;
    // Null between tests: Open() makes it and cleanup() destroys it.
    std::unique_ptr<TMemo> box_;

    // Qt's box and the text box, side by side with the same size and font.
    void Open() {
        qt_ = std::make_unique<QPlainTextEdit>();
        box_ = std::make_unique<TMemo>();
        // The width decides where long lines wrap, and so what a line query answers; the two boxes
        // can be compared only if it is the same.
        for (QPlainTextEdit* w : {qt_.get(), static_cast<QPlainTextEdit*>(box_.get())}) {
            w->resize(498, 150);
            w->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(box_.get()));
        // Runs what showing the boxes has queued, before a test starts to ask or to record.
        QCoreApplication::processEvents();
    }

    // Returns one object's events in the order told but empties the whole list, the other objects'
    // events included. Two boxes must therefore be driven and read one after the other.
    std::vector<Told> TakeEvents(const QObject* of) {
        std::vector<Told> taken;
        for (const Told& t : Events())
            if (t.object == of)
                taken.push_back(t);
        Events().clear();
        return taken;
    }

  private slots:
    void initTestCase() {
        // Qt's box, asked for the span before offset 0, sets its cursor to -1 and says so.
        static QtMessageHandler next = nullptr;
        // A message handler is a plain function pointer, so the lambda can't capture and finds the
        // handler it replaces through the static variable. Only warnings with "out of range" in
        // them are dropped; the rest is passed on.
        next = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (type == QtWarningMsg && text.contains(u"out of range"))
                    return;
                if (next != nullptr)
                    next(type, context, text);
            });
        // A screen reader is listening; offscreen, nothing else says so.
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        // Before the first box, so that the box's filter hands the events on to this recorder.
        QAccessible::installUpdateHandler(&Record);
    }

    void cleanup() {
        qt_.reset();
        box_.reset();
        // Cleared after the boxes are gone, so that events told while they are destroyed go too,
        // and a new box at an old address doesn't inherit any.
        Events().clear();
    }

    void theBoxHasItsOwnInterface() {
        Open();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box_.get());
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QVERIFY(iface->state().editable);
        QVERIFY(iface->state().multiLine);
        // editsThroughTheInterfaceAreTyped() uses this pointer without a check of its own.
        QVERIFY(iface->editableTextInterface() != nullptr);
        // Short lines are grouped: Qt's interface would read them as one line with U+2028 between.
        box_->SetText(u"a\r\nb");
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("a\nb"));
    }

    // The rows hold "\n" breaks only. Qt's box gets them as they are, the text box gets CR LF
    // instead, and both must then read the same.
    void readsAsQtsBox_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("one word") << QStringLiteral("word");
        QTest::newRow("two lines") << QStringLiteral("abc\ndef");
        QTest::newRow("empty lines") << QStringLiteral("\n\none two  three\n\n");
        QTest::newRow("sentences") << QStringLiteral("Hello world. Second one! Third?\nNext line, here.");
        QTest::newRow("punctuation and tabs") << QStringLiteral("a-b c_d\te.f (g) \"h\"; i:j");
        // U+1F600 takes two UTF-16 units, so some offsets fall inside a character: offset 3 is the
        // second half of the first one. The last two units are a letter and its combining accent.
        QTest::newRow("beyond the basic plane") << QStringLiteral("x\u00e9\U0001F600 y\U0001F600\nz e\u0301");
        // 27 characters twelve times make 324 without a break, so line ends come from wrapping at
        // spaces. The next row has no spaces, so a wrap has to fall inside a word.
        QTest::newRow("a line that wraps")
            << QStringLiteral("lorem ipsum dolor sit amet ").repeated(12) + QStringLiteral("\nend");
        QTest::newRow("a line that wraps without spaces")
            << QString(300, QLatin1Char('x')) + QStringLiteral("\ny");
        // These come to 4990 units, which is over the limit in readsAsQtsBox() for asking at every
        // offset.
        QString lines;
        for (int i = 0; i < 300; ++i)
            lines += QStringLiteral("line %1 of them\n").arg(i);
        QTest::newRow("300 lines") << lines;
    }

    void readsAsQtsBox() {
        QFETCH(QString, text);
        Open();
        qt_->setPlainText(text);
        box_->SetText(WithBreaks(text, QStringLiteral("\r\n")));
        QCoreApplication::processEvents();
        QAccessibleTextInterface* qt = TextOf(qt_.get());
        QAccessibleTextInterface* box = TextOf(box_.get());
        QVERIFY(qt != nullptr && box != nullptr);
        // Each offset costs 36 queries: six boundaries, three directions, two boxes. For the 4990
        // units of the longest row, a step of 7 asks at 713 offsets instead of 4991.
        const int step = text.size() > 1000 ? 7 : 1;
        QString problem = CompareReading(qt, box, step);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        // The caret and selections set through the interfaces, then read back, on both.
        QRandomGenerator random(static_cast<quint32>(text.size()));
        // The seed is the text's length, so a failing step comes back on the next run. The
        // remainder goes through caret, selection and clearing in turn, so each clearing follows a
        // selection.
        for (int i = 0; i < 20; ++i) {
            // bounded() leaves out its upper limit, so the 1 added lets the end of the text be
            // drawn and keeps an empty text valid. The second number may be below the first, which
            // asks for a backward selection.
            const int a = static_cast<int>(random.bounded(qt->characterCount() + 1));
            const int b = static_cast<int>(random.bounded(qt->characterCount() + 1));
            for (QAccessibleTextInterface* t : {qt, box}) {
                if (i % 3 == 0)
                    t->setCursorPosition(a);
                else if (i % 3 == 1)
                    t->setSelection(0, a, b);
                else
                    t->removeSelection(0);
            }
            // About ten offsets are enough after each step. Below ten characters the division
            // gives 0, and a step of 0 would never end the loop in CompareReading().
            problem = CompareReading(qt, box, std::max(1, qt->characterCount() / 10));
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("after step %1: %2").arg(i).arg(problem)));
        }
    }

    // What only the box holds, read as the units it stands for.
    void readsTheUnitsItHolds_data() {
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("read");
        QTest::newRow("CR LF, a real U+2028")
            << QStringLiteral("a\r\nb\u2028c") << QStringLiteral("a\nb\u2028c");
        // A lone CR or LF is a break as well, but one unit for one, so offsets stay as they are.
        // Only CR LF makes the read text shorter than the units.
        QTest::newRow("lone CR and LF") << QStringLiteral("a\rb\nc\r") << QStringLiteral("a\nb\nc\n");
        QTest::newRow("U+2029, U+FDD0, U+FDD1")
            << QStringLiteral("a\u2029b\uFDD0c\uFDD1") << QStringLiteral("a\nb\nc\n");
        QTest::newRow("U+2028 beside a break")
            << QStringLiteral("\u2028\r\n\u2028\r\n") << QStringLiteral("\u2028\n\u2028\n");
        // 11 units a thousand times make one line of 11000, long enough for the test to check
        // every 13th offset only.
        const QString pieces = QStringLiteral("0123456789;").repeated(1000);
        QTest::newRow("a long line in pieces")
            << pieces + QStringLiteral("\r\nz") << pieces + QStringLiteral("\nz");
        QString units, read;
        // Each CR LF puts the read text one more unit behind the box's own, so the gap grows to
        // 300 by the end. A mapping that loses count in any line shows in the lines after it.
        for (int i = 0; i < 300; ++i) {
            units += QStringLiteral("%1 \u2028 x\r\n").arg(i);
            read += QStringLiteral("%1 \u2028 x\n").arg(i);
        }
        QTest::newRow("300 grouped lines with a real U+2028 each") << units << read;
    }

    void readsTheUnitsItHolds() {
        QFETCH(QString, units);
        QFETCH(QString, read);
        Open();
        box_->SetText(units);
        QCoreApplication::processEvents();
        QAccessibleTextInterface* box = TextOf(box_.get());
        QCOMPARE(box->characterCount(), read.size());
        QCOMPARE(box->text(0, box->characterCount()), read);
        QCOMPARE(QAccessible::queryAccessibleInterface(box_.get())->text(QAccessible::Value), read);
        // Every offset is the unit there, and the caret set at it is there in the box's own terms.
        const int step = read.size() > 2000 ? 13 : 1;
        for (int offset = 0; offset < read.size(); offset += step) {
            // The caret can't stand between the halves of a surrogate pair, so such a pair is
            // checked from its first half, with a width of 2.
            if (read[offset].isLowSurrogate())
                continue;
            const int width = read[offset].isHighSurrogate() ? 2 : 1;
            int start = 0, end = 0;
            const QString unit = box->textAtOffset(offset, QAccessible::CharBoundary, &start, &end);
            QCOMPARE(unit, read.mid(offset, width));
            QCOMPARE(start, offset);
            box->setCursorPosition(offset);
            QCOMPARE(box->cursorPosition(), offset);
            // SelStart() counts CR and LF as two, the interface as one, so the pairs before the
            // caret are taken off. In "a\r\nb", offset 2 is the "b": SelStart() is 3, one pair
            // lies before it, and 3 - 1 is 2.
            const qsizetype pairs = units.left(box_->SelStart()).count(QStringLiteral("\r\n"));
            QCOMPARE(box_->SelStart() - pairs, offset);
        }
        // Line by line: a line break ends a line; the rest as Qt's box wraps it on the screen.
        const QStringList lines = WalkLines(box);
        const qsizetype breaks = read.count(QLatin1Char('\n'));
        // At least, not exactly: a wrapped line counts once for each row on the screen. The 1 is
        // for the line after the last break, which may be empty.
        QVERIFY2(lines.size() >= breaks + 1,
                 qPrintable(QStringLiteral("%1 lines for %2 breaks").arg(lines.size()).arg(breaks)));
        for (const QString& line : lines)
            QVERIFY(!line.contains(QLatin1Char('\n')));
    }

    void threeHundredLinesReadAsThreeHundred() {
        Open();
        QString units;
        for (int i = 0; i < 300; ++i)
            units += QStringLiteral("line %1\r\n").arg(i);
        units.chop(2);
        box_->SetText(units);
        QCoreApplication::processEvents();
        const QStringList lines = WalkLines(TextOf(box_.get()));
        QCOMPARE(lines.size(), 300);
        for (int i = 0; i < 300; ++i)
            QCOMPARE(lines[i], QStringLiteral("line %1").arg(i));
    }

    // A reader may ask anything, offsets out of the text included (-1 and -2 mean things elsewhere):
    // the box answers within its text and stays as it was.
    void offsetsOutsideTheTextAreSafe() {
        Open();
        // A line of 8800 units followed by 200 short ones with a real U+2028 each, so that offsets
        // are mapped through both kinds of content.
        QString units = QStringLiteral("0123456789;").repeated(800) + QStringLiteral("\r\n");
        for (int i = 0; i < 200; ++i)
            units += QStringLiteral("%1\u2028\r\n").arg(i);
        box_->SetText(units);
        QCoreApplication::processEvents();
        QAccessibleTextInterface* t = TextOf(box_.get());
        const int length = t->characterCount();
        // The two extremes are there because adding to or subtracting from them would overflow an
        // int; the others lie on or beside the ends of the text. Each is paired with each,
        // reversed ranges included.
        const int odd[] = {
            std::numeric_limits<int>::min(), -7, -2, -1, 0, 1, length - 1, length, length + 1, length + 1000,
            std::numeric_limits<int>::max()};
        for (const int a : odd) {
            for (const int b : odd) {
                QVERIFY(t->text(a, b).size() <= length);
                for (const Boundary& boundary : kBoundaries) {
                    // -9 is outside the allowed range, so the first check fails if the query
                    // leaves either value unset.
                    int start = -9, end = -9;
                    t->textAtOffset(a, boundary.type, &start, &end);
                    QVERIFY(0 <= start && start <= end && end <= length);
                    t->textBeforeOffset(a, boundary.type, &start, &end);
                    QVERIFY(0 <= start && start <= end && end <= length);
                    t->textAfterOffset(a, boundary.type, &start, &end);
                    QVERIFY(0 <= start && start <= end && end <= length);
                }
                // The rectangle isn't checked, nor are the attributes below; the calls only have
                // to return for any offset.
                t->characterRect(a);
                int start = 0, end = 0;
                t->attributes(a, &start, &end);
                t->setSelection(0, a, b);
                t->selection(0, &start, &end);
                QVERIFY(0 <= start && start <= end && end <= length);
                t->setCursorPosition(a);
                QVERIFY(0 <= t->cursorPosition() && t->cursorPosition() <= length);
            }
        }
        // Asking, selecting and moving the caret must not have changed a single unit.
        QCOMPARE(box_->QText(), units);
    }

    void editsThroughTheInterfaceAreTyped() {
        Open();
        box_->SetText(u"ab\r\ncd");
        QAccessibleEditableTextInterface* edit =
            QAccessible::queryAccessibleInterface(box_.get())->editableTextInterface();
        QAccessibleTextInterface* t = TextOf(box_.get());
        // Offsets count the text as read, with one unit to a break, and the "\n" put in is stored
        // as the box's own CR LF.
        edit->insertText(1, QStringLiteral("x\ny"));
        QCOMPARE(box_->QText(), QStringLiteral("ax\r\nyb\r\ncd"));
        edit->deleteText(4, 6);  // "b" and the "\n" after it: b, CR and LF
        QCOMPARE(box_->QText(), QStringLiteral("ax\r\nycd"));
        // Replaces the "ax" before the break. The U+2028 has to stay a character of the text and
        // not turn into a line break.
        edit->replaceText(0, 2, QStringLiteral("Z\u2028"));
        QCOMPARE(box_->QText(), QStringLiteral("Z\u2028\r\nycd"));
        QCOMPARE(t->text(0, t->characterCount()), QStringLiteral("Z\u2028\nycd"));
        // Each one step of the history.
        QTest::keyClick(box_.get(), Qt::Key_Z, Qt::ControlModifier);
        // One undo takes back the removal and the insertion together; had they been two steps,
        // "ax" would still be missing.
        QCOMPARE(box_->QText(), QStringLiteral("ax\r\nycd"));
        // The interface has to respect read-only as the keyboard does, so the insertion below
        // changes nothing.
        box_->setReadOnly(true);
        edit->insertText(0, QStringLiteral("nothing"));
        QCOMPARE(box_->QText(), QStringLiteral("ax\r\nycd"));
    }

    // Random typing, deleting, pasting and undoing in grouped lines and long pieces: the text a
    // reader builds from the change events alone is the text, and every caret told is the caret.
    void changeEventsTellTheText() {
        Open();
        QAccessibleTextInterface* t = TextOf(box_.get());
        // Read from the box only this once. From here on the model changes through Apply() alone,
        // so an error in one event carries over to later steps.
        QString model = t->text(0, t->characterCount());
        // A fixed seed gives the same 400 steps on each run, so the step number in a failure
        // message can be reached again.
        QRandomGenerator random(23);
        const QString alphabet = QStringLiteral("ab ;\u2028\u00e9");
        box_->setFocus();
        for (int step = 0; step < 400; ++step) {
            Events().clear();
            // 0 to 3 type a character, and each of the other six actions comes up one time in ten.
            const quint32 action = random.bounded(10u);
            QString what;
            if (action < 4) {
                Type(box_.get(), QString(alphabet[random.bounded(alphabet.size())]));
                what = QStringLiteral("type");
            } else if (action == 4) {
                QTest::keyClick(box_.get(), Qt::Key_Return);
                what = QStringLiteral("Return");
            } else if (action == 5) {
                QTest::keyClick(box_.get(), Qt::Key_Backspace);
                what = QStringLiteral("Backspace");
            } else if (action == 6) {
                const int at = static_cast<int>(random.bounded(box_->TextLength() + 1));
                box_->SetSel(at, static_cast<int>(random.bounded(5)));
                what = QStringLiteral("select");
            } else if (action == 7) {
                QString lines;
                // From 0 to 199 lines. With 0 and no long line added, the replacement is empty and
                // only deletes the selection.
                const int n = static_cast<int>(random.bounded(200));
                for (int i = 0; i < n; ++i)
                    lines += QStringLiteral("l%1\r\n").arg(i);
                if (random.bounded(4) == 0)
                    lines += QString(5000, QLatin1Char('x'));
                // With nothing selected the range is empty and this is a plain insertion at the
                // caret.
                box_->ReplaceText(box_->SelStart(), box_->SelStart() + box_->SelLength(),
                                  lines.toStdU16String());
                what = QStringLiteral("replace with %1 units").arg(lines.size());
            } else if (action == 8) {
                QTest::keyClick(box_.get(), Qt::Key_Z, Qt::ControlModifier);
                what = QStringLiteral("undo");
            } else {
                QTest::keyClick(box_.get(), Qt::Key_Delete);
                what = QStringLiteral("Delete");
            }
            // Lets queued work finish, so that whatever it tells is counted in this step and not
            // cleared at the start of the next.
            QCoreApplication::processEvents();
            int caret = -1;
            // The order matters, as each position is meant for the text left by the changes before
            // it. Of several carets told in one step, the last is kept, since that is where a
            // reader believes it to be.
            for (const Told& told : TakeEvents(box_.get())) {
                Apply(model, told);
                if (told.type == QAccessible::TextCaretMoved ||
                    told.type == QAccessible::TextSelectionChanged)
                    caret = told.position;
            }
            const QString read = t->text(0, t->characterCount());
            QVERIFY2(model == read,
                     qPrintable(QStringLiteral("step %1 (%2): the events tell %3 units, the box reads %4")
                                    .arg(step)
                                    .arg(what)
                                    .arg(model.size())
                                    .arg(read.size())));
            // -1 means that this step told no caret, which leaves nothing to compare.
            if (caret >= 0)
                QVERIFY2(caret == t->cursorPosition(),
                         qPrintable(QStringLiteral("step %1 (%2): caret told %3, it is at %4")
                                        .arg(step)
                                        .arg(what)
                                        .arg(caret)
                                        .arg(t->cursorPosition())));
        }
    }

    // The same keys in both boxes tell a reader the same changes and carets.
    void eventsAsQtsBox() {
        Open();
        // One list of keys for both boxes. The two Shift+Left select "ee", "X" turns "three" into
        // "thrX", and Home with Backspace joins it to the line above, so typing, replacing and
        // joining are all covered.
        const auto keys = [](QWidget* w) {
            QTest::keyClicks(w, QStringLiteral("one two"));
            QTest::keyClick(w, Qt::Key_Return);
            QTest::keyClicks(w, QStringLiteral("three"));
            QTest::keyClick(w, Qt::Key_Left, Qt::ShiftModifier);
            QTest::keyClick(w, Qt::Key_Left, Qt::ShiftModifier);
            QTest::keyClicks(w, QStringLiteral("X"));
            QTest::keyClick(w, Qt::Key_Home);
            QTest::keyClick(w, Qt::Key_Backspace);
            QTest::keyClick(w, Qt::Key_End);
        };
        std::vector<std::vector<Told>> told;
        for (QWidget* w : {static_cast<QWidget*>(qt_.get()), static_cast<QWidget*>(box_.get())}) {
            w->setFocus();
            QCoreApplication::processEvents();
            // Drops what taking the focus has told, so that both lists begin with the first key.
            Events().clear();
            keys(w);
            QCoreApplication::processEvents();
            told.push_back(TakeEvents(w));
        }
        // Qt's box tells an inserted line break as the U+2029 of its document, though it reads it as
        // "\n"; the box tells it as it reads it.
        for (Told& t : told[0])
            t.inserted.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
        // Leaves out the object, which is bound to differ between the boxes. An "o" typed at the
        // start comes out as its type number followed by "@0-0+o^-1".
        const auto describe = [](const std::vector<Told>& events) {
            QStringList out;
            for (const Told& t : events)
                out << QStringLiteral("%1@%2-%3+%4^%5")
                           .arg(t.type)
                           .arg(t.position)
                           .arg(t.removed)
                           .arg(t.inserted)
                           .arg(t.anchor);
            return out;
        };
        // Two empty lists would agree and prove nothing.
        QVERIFY(!told[0].empty());
        const QStringList want = describe(told[0]);
        const QStringList got = describe(told[1]);
        // Goes through the part both lists have, so that the first event that differs is named.
        // The count is compared only afterwards, for events missing or added at the end.
        for (qsizetype i = 0; i < std::min(want.size(), got.size()); ++i)
            QVERIFY2(want[i] == got[i],
                     qPrintable(QStringLiteral("event %1: %2, Qt's box %3").arg(i).arg(got[i], want[i])));
        QCOMPARE(got.size(), want.size());
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc file is included below because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(AccessibleTest)
#include "accessible_test.moc"
