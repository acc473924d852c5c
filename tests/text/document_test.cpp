// The text box's document on its own: random edits from fixed seeds, made the ways the box makes
// them (text set from outside, whole and in pieces; typed text; input method commits; undo and redo),
// must leave the units the same edits leave in a plain string, with every way of reading the document
// and every change it reports agreeing. (The live conversion over two documents is the window's:
// tests/window/live_conversion_test.cpp.)
#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "platform/ui/qtstring.h"
#include "platform/ui/text/document.h"
#include "platform/ui/text/paragraph_index.h"
#include "tests/text/document_fixtures.h"

using platform::text::Change;
using platform::text::Document;
using platform::text::Edit;
using U16 = std::u16string;
using namespace document_fixtures;

namespace {

// Typed and committed line breaks, in any spelling, become CR LF.
U16 Typed(std::u16string_view s) {
    // Takes the text left to right, trying the pair before the lone units. For "\n\r" the LF and
    // the CR each fail the pair test and the result is "\r\n\r\n"; U+2029, U+FDD0 and U+FDD1 go
    // through as they are.
    U16 out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') {
            out += u"\r\n";
            // Steps over the LF that was just written with its CR. Without this "\r\n" would come
            // out as two breaks.
            ++i;
        } else if (s[i] == u'\r' || s[i] == u'\n') {
            out += u"\r\n";
        } else {
            out += s[i];
        }
    }
    return out;
}

// Watches a document's change reports: each must say truly what changed since the one before.
struct Watch {
    // Takes the text as it stands now, so edits made before the watch began are not judged. The
    // callback holds this object's address.
    explicit Watch(Document& d) : doc(d), seen(d.Text()) {
        doc.Changed = [this](const Change& c) { Event(c); };
    }
    // The document must outlive the watch, which is why the tests declare it first. Clearing the
    // callback keeps later edits from calling into a watch that is gone.
    ~Watch() { doc.Changed = nullptr; }
    // A copy would leave the callback pointing at the first watch, and the copy's destructor would
    // then clear it for both.
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Compares the text before and after by the report's own claim: the first Head units and the
    // last Tail units are the same in both. A report wider than the true change still passes; one
    // that hides a changed unit does not.
    void Event(const Change& c) {
        ++events;
        const U16 now = doc.Text();
        const qsizetype oldLength = Ssize(seen), newLength = Ssize(now);
        // Head and tail may not overlap in the shorter text. For "aa" becoming "aaa", head 2 and
        // tail 2 would each match by themselves, but 4 is more than 2, so the report is refused.
        bool sound = c.OldLength == oldLength && c.Head >= 0 && c.Tail >= 0 &&
                     c.Head + c.Tail <= std::min(oldLength, newLength);
        // The units are compared only once the bounds hold; a negative or too large count would
        // otherwise wrap in the unsigned arithmetic below.
        if (sound) {
            const auto head = static_cast<std::size_t>(c.Head), tail = static_cast<std::size_t>(c.Tail);
            sound = now.compare(0, head, seen, 0, head) == 0 &&
                    now.compare(now.size() - tail, tail, seen, seen.size() - tail, tail) == 0;
        }
        // Only the first unsound report is kept, so that the message points at where things first
        // went wrong.
        if (!sound && problem.isEmpty())
            problem = QStringLiteral("a change reported as head %1, tail %2, old length %3: ")
                          .arg(c.Head)
                          .arg(c.Tail)
                          .arg(c.OldLength) +
                      FirstDifference(seen, now);
        // Moves on even after an unsound report, so the next one is judged against the real text.
        seen = now;
    }

    Document& doc;
    // The text as of the last report, which the next report's old length, head and tail are
    // checked against.
    U16 seen;
    // Counted for sound and unsound reports alike; the random edits compare it before and after a
    // step to see that nothing was reported.
    int events = 0;
    // Empty as long as every report so far was sound.
    QString problem;
};

// Weights as the encoder sets them, but random, so that a sum in the wrong place shows.
const std::uint8_t* Weights() {
    // Built on the first call and kept until the program ends, so the pointer stays good for any
    // document given it. With an entry for each of the 65536 values a unit can have, no lookup
    // runs off the end.
    static const std::array<std::uint8_t, 65536> table = [] {
        std::array<std::uint8_t, 65536> t{};
        // The fixed seed gives the same table in every run, so a failing seed can be repeated.
        std::mt19937 rng(7);
        for (auto& w : t)
            w = static_cast<std::uint8_t>(rng() % 9);
        return t;
    }();
    return table.data();
}

// What is wrong with the document, read every way, against `model`; empty when nothing is.
QString Mismatch(const Document& doc, const U16& model, Random& random) {
    // The whole text comes first: if it differs, that message says the most, and the checks after
    // it may take the document's units to be the model's. The places read are drawn from the
    // test's own random source, so a draw added here changes all later steps of a seed.
    const U16 text = doc.Text();
    if (text != model)
        return QStringLiteral("Text(): ") + FirstDifference(model, text);
    if (doc.TextLength() != Ssize(model))
        return QStringLiteral("TextLength() is %1").arg(doc.TextLength());
    // Both ends can reach the end of the text and the range can be empty. Unlike the places of
    // edits, they may fall between a CR and its LF, because reading counts units and not breaks.
    const std::size_t from = random.Below(model.size() + 1);
    const std::size_t to = from + random.Below(model.size() - from + 1);
    if (doc.TextRange(static_cast<qsizetype>(from), static_cast<qsizetype>(to)) !=
        Q(std::u16string_view(model).substr(from, to - from)))
        return QStringLiteral("TextRange(%1, %2) differs").arg(from).arg(to);
    // Summed unit by unit from the model; the total below goes on from this sum instead of
    // starting again.
    std::int64_t weight = 0;
    for (std::size_t i = 0; i < from; ++i)
        weight += Weights()[model[i]];
    if (doc.WeightBefore(static_cast<qsizetype>(from)) != weight)
        return QStringLiteral("WeightBefore(%1) is %2, not %3")
            .arg(from)
            .arg(doc.WeightBefore(static_cast<qsizetype>(from)))
            .arg(weight);
    std::int64_t total = weight;
    for (std::size_t i = from; i < model.size(); ++i)
        total += Weights()[model[i]];
    if (doc.TotalWeight() != total)
        return QStringLiteral("TotalWeight() is %1, not %2").arg(doc.TotalWeight()).arg(total);
    // The way to a document position and back is asked only of places outside a CR LF, hence Place
    // and not Below.
    const std::size_t p = random.Place(model);
    if (doc.LogicalAt(doc.DocumentAt(static_cast<qsizetype>(p), false)) != static_cast<qsizetype>(p))
        return QStringLiteral("unit %1 does not come back from its document position").arg(p);
    return {};
}

// Every paragraph within a piece's length and the slack typing is given, once the document has
// tidied its pieces.
QString LongParagraph(const Document& doc) {
    // Walks Qt's blocks themselves, not the document's own account of them. A block's length
    // includes its separator, so one is taken off before it is held against the limit.
    for (QTextBlock b = doc.QtDocument()->begin(); b.isValid(); b = b.next()) {
        if (b.length() - 1 > Document::kPieceUnits + Document::kPieceSlack)
            return QStringLiteral("paragraph %1 is %2 units long").arg(b.blockNumber()).arg(b.length() - 1);
    }
    return {};
}

// Puts the anchor at `from` and the cursor's position at `to`, both counted in units of the text.
// Neither should be between a CR and its LF; the tests move their places off such spots first.
QTextCursor Selecting(const Document& doc, std::size_t from, std::size_t to) {
    QTextCursor cursor(doc.QtDocument());
    cursor.setPosition(doc.DocumentAt(static_cast<qsizetype>(from), false));
    cursor.setPosition(doc.DocumentAt(static_cast<qsizetype>(to), true), QTextCursor::KeepAnchor);
    return cursor;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Each test builds its own documents, so none depends on another having
// run.
class DocumentTest : public QObject {
    Q_OBJECT

  private slots:
    // The index against sums taken the long way, through edits that keep and change the number of
    // paragraphs, paragraphs of no units among them.
    void indexAgreesWithPlainSums() {
        // Keeps two plain vectors beside the index, makes the same edit in both and then adds up
        // the vectors from the start to get each expected answer.
        Random random(5);
        platform::text::ParagraphIndex index;
        std::vector<std::int32_t> units;
        std::vector<std::int64_t> weights;
        for (int step = 0; step < 3000; ++step) {
            const auto first = random.Below(units.size() + 1);
            // At most four paragraphs are replaced, and never more than there are after `first`;
            // at the very end this is 0 and the edit is a pure insertion.
            const auto old = random.Below(std::min<std::size_t>(units.size() - first, 4) + 1);
            // Half the steps put in as many paragraphs as they take out. The others draw 0 to 4,
            // so paragraphs are also added, or removed with nothing in their place.
            const std::size_t count = random.Chance(50) ? old : random.Below(5);
            std::vector<std::int32_t> u(count);
            std::vector<std::int64_t> w(count);
            for (std::size_t i = 0; i < count; ++i) {
                u[i] = static_cast<std::int32_t>(random.Chance(20) ? 0 : random.Below(5000));
                w[i] = static_cast<std::int64_t>(random.Below(40000));
            }
            // Steps 0, 500 and so on up to 2500 start over with Assign, so the index is also
            // rebuilt when it already holds something.
            if (step % 500 == 0) {
                units = u;
                weights = w;
                index.Assign(u, w);
            } else {
                units.erase(units.begin() + static_cast<std::ptrdiff_t>(first),
                            units.begin() + static_cast<std::ptrdiff_t>(first + old));
                units.insert(units.begin() + static_cast<std::ptrdiff_t>(first), u.begin(), u.end());
                weights.erase(weights.begin() + static_cast<std::ptrdiff_t>(first),
                              weights.begin() + static_cast<std::ptrdiff_t>(first + old));
                weights.insert(weights.begin() + static_cast<std::ptrdiff_t>(first), w.begin(), w.end());
                index.Replace(static_cast<int>(first), static_cast<int>(old), u, w);
            }
            QCOMPARE(index.Count(), static_cast<int>(units.size()));
            qsizetype total = 0;
            for (const std::int32_t n : units)
                total += n;
            QCOMPARE(index.TotalUnits(), total);
            // Goes from 0, where both sums are zero, up to the number of paragraphs, where they
            // are the totals.
            const std::size_t n = random.Below(units.size() + 1);
            qsizetype before = 0;
            std::int64_t weight = 0;
            for (std::size_t i = 0; i < n; ++i) {
                before += units[i];
                weight += weights[i];
            }
            QCOMPARE(index.UnitsBefore(static_cast<int>(n)), before);
            QCOMPARE(index.WeightBefore(static_cast<int>(n)), weight);
            // Reaches one past the total, so that Find is also asked for the place right at the
            // end and for one beyond it.
            const qsizetype logical =
                static_cast<qsizetype>(random.Below(static_cast<std::size_t>(total) + 2));
            // Looks for the first paragraph that ends after `logical`. With units 3, 0, 4 and
            // logical 3, it passes the first (3 >= 3) and the empty one (3 >= 3) and stops at
            // index 2, which starts at 3. For logical 7 it gives index 3, the count, and start 7.
            std::size_t expected = 0;
            qsizetype sum = 0;
            while (expected < units.size() && logical >= sum + units[expected])
                sum += units[expected++];
            // No sum is negative, so -1 left in place by Find would show.
            qsizetype found = -1;
            QCOMPARE(index.Find(logical, found), static_cast<int>(expected));
            QCOMPARE(found, sum);
        }
    }

    void randomEditsAgreeWithAPlainString_data() {
        QTest::addColumn<quint64>("seed");
        for (quint64 seed = 1; seed <= 6; ++seed)
            QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed;
    }

    // Each step makes one edit in the document and the same one in a plain string, then compares
    // the two twice: straight after the edit, and once pending events have run.
    void randomEditsAgreeWithAPlainString() {
        QFETCH(quint64, seed);
        Random random(seed);
        Document doc;
        doc.SetUnitWeights(Weights());
        Watch watch(doc);
        U16 model;
        QString log;
        for (int step = 0; step < 400; ++step) {
            // Starts afresh before the text grows too long, as every step reads all of it several
            // times. This comes before the event count is taken, so its own report is not held
            // against the step.
            if (model.size() > 60000) {
                model = random.Text();
                doc.Replace(0, doc.TextLength(), Q(model));
            }
            const std::size_t a = random.Place(model);
            // One time in ten the stretch may run to thousands of units and so over several
            // pieces; otherwise it is at most 11.
            const std::size_t b = std::min(model.size(), a + random.Below(random.Chance(10) ? 9000 : 12));
            // Takes in the LF when the end would split a pair: with CR at 4, LF at 5 and an end of
            // 5, the edit ends at 6.
            const std::size_t to = InsideCrLf(model, b) ? b + 1 : b;
            const U16 text = random.Text();
            const std::size_t action = random.Below(100);
            const int eventsBefore = watch.events;
            // Set only for plain replacements. The other kinds of edit leave it false, so they are
            // not required to stay silent when they happen to change nothing.
            bool same = false;
            if (action < 30) {
                log = QStringLiteral("Replace(%1, %2, %3 units)").arg(a).arg(to).arg(text.size());
                // Must be worked out before the model is changed. Random text can equal what it
                // replaces, for instance when both are empty.
                same = model.compare(a, to - a, text) == 0;
                doc.Replace(static_cast<qsizetype>(a), static_cast<qsizetype>(to), Q(text));
                model.replace(a, to - a, text);
            } else if (action < 45) {
                log = QStringLiteral("Apply in pieces(%1, %2, %3 units)").arg(a).arg(to).arg(text.size());
                Edit edit;
                edit.From = static_cast<qsizetype>(a);
                edit.To = static_cast<qsizetype>(to);
                edit.Length = Ssize(text);
                std::size_t at = 0;
                // Hands out 1 to 3000 units a call and returns false once the text is used up; an
                // empty text gives false at the first call. The cuts fall anywhere, even between a
                // CR and its LF, and must leave no trace in the result.
                edit.Pieces = [&](QString& piece) {
                    if (at >= text.size())
                        return false;
                    const std::size_t n = std::min(text.size() - at, 1 + random.Below(3000));
                    piece += Q(std::u16string_view(text).substr(at, n));
                    at += n;
                    return true;
                };
                doc.Apply(edit);
                model.replace(a, to - a, text);
            } else if (action < 75) {
                log = QStringLiteral("InsertTyped over %1+%2: %3 units").arg(a).arg(to - a).arg(text.size());
                QTextCursor cursor = Selecting(doc, a, to);
                doc.InsertTyped(cursor, Q(text));
                model.replace(a, to - a, Typed(text));
                // The cursor is expected behind the text as converted, not as passed in: typing a
                // lone "\n" at 5 must leave it at 7.
                if (doc.LogicalAt(cursor.position()) != static_cast<qsizetype>(a + Typed(text).size()))
                    QFAIL(qPrintable(log + QStringLiteral(": the cursor is not after the text")));
            } else if (action < 90) {
                // A commit first removes the selection and then replaces a stretch near it, so the
                // stretch is measured in the text without the selection.
                U16 rest = model;
                rest.erase(a, to - a);
                // Up to 3 units before or after `a`, and never below 0. With a at 2 and draws of 3
                // and 1, it is 2 - 2 + 1 = 1.
                const std::size_t at = a - std::min(a, random.Below(4)) + random.Below(4);
                const std::size_t from = std::min(at, rest.size());
                const std::size_t length = std::min(rest.size() - from, random.Below(4));
                // A stretch that would begin or end inside a CR LF is passed over. Nothing has
                // been edited yet, so document and model still agree at the next step.
                if (InsideCrLf(rest, from) || InsideCrLf(rest, from + length))
                    continue;
                log = QStringLiteral("CommitTyped over %1+%2, replacing %3+%4")
                          .arg(a)
                          .arg(to - a)
                          .arg(static_cast<qsizetype>(from) - static_cast<qsizetype>(a))
                          .arg(length);
                QTextCursor cursor = Selecting(doc, a, to);
                const U16 commit = text.substr(0, 6);
                // The start is given relative to the start of the selection and is negative when
                // the stretch begins before it.
                doc.CommitTyped(cursor, static_cast<qsizetype>(from) - static_cast<qsizetype>(a),
                                static_cast<qsizetype>(length), Q(commit));
                // The cut to six units may leave a CR without its LF; Typed still makes a whole
                // break of it.
                rest.replace(from, length, Typed(commit));
                model = rest;
            } else {
                log = QStringLiteral("Replace with the same text");
                same = true;
                doc.Replace(static_cast<qsizetype>(a), static_cast<qsizetype>(to),
                            Q(std::u16string_view(model).substr(a, to - a)));
            }
            for (int pass = 0; pass < 2; ++pass) {
                // Running the events lets the document do the tidying it put off, which may not
                // alter the text.
                if (pass == 1)
                    QCoreApplication::processEvents();
                const QString problem = Mismatch(doc, model, random);
                if (!problem.isEmpty())
                    QFAIL(qPrintable(QStringLiteral("seed %1, step %2, %3, %4: %5")
                                         .arg(seed)
                                         .arg(step)
                                         .arg(log, pass == 0 ? "at once" : "tidied", problem)));
            }
            // Checked after both passes, so a report made while tidying counts too.
            if (same && watch.events != eventsBefore)
                QFAIL(qPrintable(log + QStringLiteral(": the same text reported a change")));
            if (!watch.problem.isEmpty())
                QFAIL(qPrintable(QStringLiteral("step %1, %2: ").arg(step).arg(log) + watch.problem));
            const QString pieces = LongParagraph(doc);
            if (!pieces.isEmpty())
                QFAIL(qPrintable(QStringLiteral("step %1, %2: ").arg(step).arg(log) + pieces));
        }
    }

    // Typed into long lines and many short ones, the edits are undone one by one back to where the
    // history started, each undo and each redo changing the text, and redone to the end.
    void undoAndRedoGoBackAndForth_data() {
        QTest::addColumn<quint64>("seed");
        for (quint64 seed = 31; seed <= 34; ++seed)
            QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed;
    }

    void undoAndRedoGoBackAndForth() {
        QFETCH(quint64, seed);
        Random random(seed);
        Document doc;
        // The long line of "y" takes up several pieces, so that edits also fall into text the
        // document has to split.
        U16 model = random.Text() + U16(3 * Document::kPieceUnits, u'y');
        doc.Replace(0, 0, Q(model));
        // Holds the text after every edit, with the starting text first. An edit that changes
        // nothing leaves the same text twice in a row, which the search below passes over.
        std::vector<U16> history{model};
        for (int edit = 0; edit < 40; ++edit) {
            const std::size_t a = random.Place(model);
            const std::size_t to = std::min(model.size(), a + random.Below(3));
            // Mostly a few units, which may hold breaks; one time in five a run of at least half a
            // piece, enough to push a paragraph towards being split.
            const U16 text = random.Chance(80) ? random.Text().substr(0, 1 + random.Below(8))
                                               : U16(Document::kPieceUnits / 2 + random.Below(5000), u'z');
            const std::size_t end = InsideCrLf(model, to) ? to + 1 : to;
            QTextCursor cursor = Selecting(doc, a, end);
            doc.InsertTyped(cursor, Q(text));
            model.replace(a, end - a, Typed(text));
            // Tidies between the edits, so undo later has to go back over whatever the tidying did
            // as well.
            QCoreApplication::processEvents();
            QVERIFY(doc.Text() == model);
            history.push_back(model);
        }
        auto step = [&doc](bool undo) {
            QTextCursor cursor(doc.QtDocument());
            undo ? doc.QtDocument()->undo(&cursor) : doc.QtDocument()->redo(&cursor);
        };
        // Qt may merge typed steps, so an undo may go back more than one edit, never to a text that
        // was not there.
        std::size_t at = history.size() - 1;
        while (doc.QtDocument()->isUndoAvailable()) {
            const U16 before = doc.Text();
            doc.UndoOrRedo(true, step);
            QCoreApplication::processEvents();
            const U16 now = doc.Text();
            QVERIFY2(now != before, "an undo changed nothing");
            // Searches backwards only, from the entry the last undo reached. If no earlier text
            // matches, it stops at 0 and the check below fails.
            while (at > 0 && history[at] != now)
                --at;
            QVERIFY2(history[at] == now, "an undo gave a text that was never there");
            QVERIFY(LongParagraph(doc).isEmpty());
        }
        // The first Replace must not be undoable itself: with nothing left to undo, the text is
        // the one it set and not an empty one.
        QVERIFY(doc.Text() == history.front());
        while (doc.QtDocument()->isRedoAvailable()) {
            const U16 before = doc.Text();
            doc.UndoOrRedo(false, step);
            QCoreApplication::processEvents();
            QVERIFY2(doc.Text() != before, "a redo changed nothing");
        }
        QVERIFY(doc.Text() == history.back());
    }

    // Every kind of break comes back as the units it was, set exactly or typed, inside long lines too.
    void breaksKeepTheirUnits_data() {
        QTest::addColumn<QString>("lineBreak");
        QTest::addColumn<QString>("typed");  // what typing it gives
        QTest::newRow("CR LF") << "\r\n"
                               << "\r\n";
        QTest::newRow("CR") << "\r"
                            << "\r\n";
        QTest::newRow("LF") << "\n"
                            << "\r\n";
        QTest::newRow("LF CR") << "\n\r"
                               << "\r\n\r\n";
        // From here on typing gives back the same unit: only CR and LF are turned into CR LF.
        QTest::newRow("U+2029") << QString(QChar(0x2029)) << QString(QChar(0x2029));
        QTest::newRow("U+FDD0") << QString(QChar(0xFDD0)) << QString(QChar(0xFDD0));
        QTest::newRow("U+FDD1") << QString(QChar(0xFDD1)) << QString(QChar(0xFDD1));
        QTest::newRow("U+2028 (no break)") << QString(QChar(0x2028)) << QString(QChar(0x2028));
    }

    void breaksKeepTheirUnits() {
        QFETCH(QString, lineBreak);
        QFETCH(QString, typed);
        // Ten units longer than a piece, so the breaks are also tried next to a line that does not
        // fit in one.
        const QString line(Document::kPieceUnits + 10, u'x');
        for (const QString& around : {QStringLiteral("ab"), line}) {
            Document doc;
            // One break stands between two lines and one at the very end, where an empty last line
            // follows it.
            const QString text = around + lineBreak + around + lineBreak;
            doc.Replace(0, 0, text);
            QCOMPARE(doc.QText(), text);
            QCOMPARE(doc.TextLength(), text.size());
            Document typing;
            QTextCursor cursor(typing.QtDocument());
            typing.InsertTyped(cursor, text);
            QCOMPARE(typing.QText(), around + typed + around + typed);
        }
    }

    // Short lines are a paragraph each, typed or set, as in Qt's own plain box, and a U+2028 of the
    // text among them is a unit like any other; a run typed into them goes with one undo and comes
    // back with one redo.
    void shortLinesAreParagraphs() {
        QString lines;
        // Both kinds of line are 5 units long, so the text is 15000 units and line n starts at 5 *
        // n.
        for (int i = 0; i < 3000; ++i)
            lines += i % 100 == 7 ? QStringLiteral("a\u2028b\r\n") : QStringLiteral("abc\r\n");
        auto step = [](Document& doc) {
            return [&doc](bool undo) {
                QTextCursor cursor(doc.QtDocument());
                undo ? doc.QtDocument()->undo(&cursor) : doc.QtDocument()->redo(&cursor);
            };
        };
        Document set;
        set.Replace(0, 0, lines);
        QCOMPARE(set.QText(), lines);
        Document typed;
        QTextCursor cursor(typed.QtDocument());
        typed.InsertTyped(cursor, lines);
        QCoreApplication::processEvents();
        QCOMPARE(typed.QText(), lines);
        for (const Document* doc : {&set, &typed})
            QCOMPARE(doc->QtDocument()->blockCount(), 3001);
        const QString run(1024, u'r');
        // Unit 20 is the start of the fifth line, after four lines of 5 units.
        QTextCursor middle = Selecting(typed, 20, 20);
        typed.InsertTyped(middle, run);
        QCoreApplication::processEvents();
        QCOMPARE(typed.QText(), lines.left(20) + run + lines.mid(20));
        QVERIFY2(LongParagraph(typed).isEmpty(), qPrintable(LongParagraph(typed)));
        typed.UndoOrRedo(true, step(typed));
        QCOMPARE(typed.QText(), lines);
        typed.UndoOrRedo(false, step(typed));
        QCOMPARE(typed.QText(), lines.left(20) + run + lines.mid(20));
        typed.UndoOrRedo(true, step(typed));
        // The first undo takes out the run again and this one all 3000 lines, which were typed in
        // one call and so must go in one step.
        typed.UndoOrRedo(true, step(typed));
        QCOMPARE(typed.QText(), QString());
    }

    // A replacement made in pieces that fails on the way leaves the document as it was, in pieces.
    void failedPiecesLeaveTheText() {
        Document doc;
        const QString before = QStringLiteral("ab\r\n") + QString(10000, u'c');
        doc.Replace(0, 0, before);
        Watch watch(doc);
        int pieces = 0;
        Edit edit;
        // Takes out the CR LF and the first two "c", so a half-made replacement would show in both
        // the break and the long line.
        edit.From = 2;
        edit.To = 6;
        edit.Length = 50000;
        edit.Pieces = [&pieces](QString& piece) {
            // Three pieces of 9002 units arrive, 27006 of the 50000 announced, before the fourth
            // call throws.
            if (++pieces == 4)
                throw platform::EOutOfMemory();
            piece += QString(9000, u'p') + QStringLiteral("\r\n");
            return true;
        };
        QVERIFY_THROWS_EXCEPTION(platform::EOutOfMemory, doc.Apply(edit));
        QCoreApplication::processEvents();
        QCOMPARE(doc.QText(), before);
        // Reports along the way are allowed, as long as each is true of the text at that moment.
        QVERIFY2(watch.problem.isEmpty(), qPrintable(watch.problem));
        QVERIFY(LongParagraph(doc).isEmpty());
    }
};

// The application object has to exist before the tests run, since they process events and use Qt's
// text documents. The exit code is 0 only if no test failed.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    DocumentTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "document_test.moc"
