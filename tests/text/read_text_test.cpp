// The text as a screen reader reads it, kept up to date from the document's change reports: after
// every random edit (text set whole or in part, typed text, undo and redo, breaks of every kind
// meeting and parting at the edit's ends) it must be the document's text read afresh, and its
// offsets must map onto the document's units and back.
#include <QGuiApplication>
#include <QTest>
#include <QTextCursor>

#include <string>

#include "platform/ui/text/document.h"
#include "platform/ui/text/read_text.h"
#include "tests/text/document_fixtures.h"

using platform::text::Change;
using platform::text::ReadText;
using namespace document_fixtures;

namespace {

// The text as read, the long way: every break one "\n".
QString Read(const U16& units) {
    // Written apart from ReadText, so that a mistake there is not repeated in the expected text.
    // The pair is tried first: "\r\r\n" is a lone CR and a CR LF, and reads as two "\n".
    QString read;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') {
            read += QLatin1Char('\n');
            ++i;
        } else if (u == u'\r' || u == u'\n' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1) {
            read += QLatin1Char('\n');
        } else {
            // Copies unit by unit, so a surrogate pair stays two units, and U+2028, which is no
            // break, stays as it is.
            read += QChar(u);
        }
    }
    return read;
}

}  // namespace

// The read text is checked in two forms: as ReadText holds it, and as a follower has it who only
// applies the edits that Update returns. Both must equal the document read afresh.
class ReadTextTest : public QObject {
    Q_OBJECT

  private slots:
    void asReadTable_data() {
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("read");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << QStringLiteral("a\nb");
        // A lone CR, a CR LF and a lone LF: four units, three breaks.
        QTest::newRow("CR CR LF LF") << QStringLiteral("\r\r\n\n") << QStringLiteral("\n\n\n");
        QTest::newRow("LF CR") << QStringLiteral("\n\r") << QStringLiteral("\n\n");
        QTest::newRow("the other breaks") << QStringLiteral("\u2029\uFDD0\uFDD1") << QStringLiteral("\n\n\n");
        QTest::newRow("U+2028 stays")
            << QStringLiteral("\u2028\r\n\u2028") << QStringLiteral("\u2028\n\u2028");
        QTest::newRow("a pair") << QStringLiteral("\U0001F600\r") << QStringLiteral("\U0001F600\n");
    }

    void asReadTable() {
        QFETCH(QString, units);
        QFETCH(QString, read);
        // The same row is tried on the plain conversion first, and then on a ReadText built over a
        // document that already has the text.
        QCOMPARE(ReadText::AsRead(units), read);
        Document doc;
        doc.Replace(0, 0, units);
        const ReadText text(doc);
        QCOMPARE(text.Length(), read.size());
        QCOMPARE(text.Text(0, text.Length()), read);
    }

    // An edit next to a lone CR or LF can make a CR LF of two breaks, or part one, across its ends.
    void pairsMadeAndPartedAtAnEdit_data() {
        // The offsets count units of the text before the edit, and some fall between a CR and its
        // LF, where the random edits below do not begin or end.
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("units");
        // The read text is "a\n" before and after, since the new LF only completes the break that
        // the CR already made.
        QTest::newRow("an LF after a CR") << QStringLiteral("a\r") << 2 << 2 << QStringLiteral("\n");
        QTest::newRow("a CR before an LF") << QStringLiteral("\nb") << 0 << 0 << QStringLiteral("\r");
        // One break becomes two: "a\nb" has to turn into "a\nx\nb", although no break was typed.
        QTest::newRow("text between CR and LF") << QStringLiteral("a\r\nb") << 2 << 2 << QStringLiteral("x");
        QTest::newRow("the CR of a pair replaced")
            << QStringLiteral("a\r\nb") << 1 << 2 << QStringLiteral("x");
        QTest::newRow("the LF of a pair deleted") << QStringLiteral("a\r\nb") << 2 << 3 << QString();
        // The reverse case: two breaks close up into a single CR LF, so the read text loses a "\n"
        // outside the deleted units.
        QTest::newRow("what stood between CR and LF deleted")
            << QStringLiteral("\rxy\n") << 1 << 3 << QString();
        // The units become two CR LF pairs, so there are two breaks both before and after, but the
        // last LF now belongs to the new CR.
        QTest::newRow("a pair made of a CR LF's LF and a new CR")
            << QStringLiteral("\r\n\n") << 2 << 2 << QStringLiteral("\r");
    }

    void pairsMadeAndPartedAtAnEdit() {
        QFETCH(QString, before);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, units);
        Document doc;
        doc.Replace(0, 0, before);
        ReadText text(doc);
        // Copied before the edit; from here on it changes only through the edits that Update
        // gives.
        QString told = text.Text(0, text.Length());
        // Each change has to go through Update once and in order, because the position in the
        // returned edit is an offset into the read text as the edits before it left it.
        doc.Changed = [&](const Change& change) {
            const ReadText::Edit edit = text.Update(change);
            told.replace(edit.position, edit.removed, edit.inserted);
        };
        doc.Replace(from, to, units);
        // Compared without letting events run, so the change must have been reported by the time
        // Replace returned.
        const QString want = Read(doc.Text());
        QCOMPARE(text.Text(0, text.Length()), want);
        QCOMPARE(told, want);
    }

    void followsRandomEdits_data() {
        QTest::addColumn<quint64>("seed");
        for (quint64 seed = 61; seed <= 66; ++seed)
            QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed;
    }

    void followsRandomEdits() {
        QFETCH(quint64, seed);
        Random random(seed);
        Document doc;
        ReadText text(doc);
        QString told;  // the read text as the edits told it
        doc.Changed = [&](const Change& change) {
            const ReadText::Edit edit = text.Update(change);
            told.replace(edit.position, edit.removed, edit.inserted);
        };
        U16 model;
        for (int step = 0; step < 300; ++step) {
            // Keeps the text short enough to be read whole at every step. The clearing is an edit
            // like the others and goes through the same callback.
            if (model.size() > 30000) {
                doc.Replace(0, doc.TextLength(), QString());
                model.clear();
            }
            const std::size_t a = random.Place(model);
            const std::size_t b = std::min(model.size(), a + random.Below(random.Chance(10) ? 5000 : 6));
            const std::size_t end = InsideCrLf(model, b) ? b + 1 : b;
            // Lone CRs and LFs next to the edit's ends make and break CR LF pairs across them.
            U16 units = random.Chance(30) ? U16(random.Chance(50) ? u"\n" : u"\r") : random.Text();
            // One step in four types, one undoes or redoes, and the rest replace. With no text
            // yet, the typing step becomes a replacement.
            const quint64 how = random.Below(4);
            if (how == 0 && !model.empty()) {
                QTextCursor cursor(doc.QtDocument());
                cursor.setPosition(doc.DocumentAt(static_cast<qsizetype>(a), false));
                cursor.setPosition(doc.DocumentAt(static_cast<qsizetype>(end), true),
                                   QTextCursor::KeepAnchor);
                doc.InsertTyped(cursor, Q(units));
                // Takes the units from the document itself: how typing changes them is not the
                // question here, only whether the read text follows.
                model = doc.Text();
            } else if (how == 1) {
                // With nothing to undo or redo the text stays as it is, and the read text has to
                // stay with it.
                doc.UndoOrRedo(random.Chance(70), [&doc](bool undo) {
                    undo ? doc.QtDocument()->undo() : doc.QtDocument()->redo();
                });
                model = doc.Text();
            } else {
                doc.Replace(static_cast<qsizetype>(a), static_cast<qsizetype>(end), Q(units));
                model.replace(a, end - a, units);
            }
            QCoreApplication::processEvents();
            QVERIFY(doc.Text() == model);
            const QString want = Read(model);
            const QString where = QStringLiteral("seed %1, step %2").arg(seed).arg(step);
            // Asked before the read text is used, so that a missed change is named as such and not
            // as a wrong length or text.
            QVERIFY2(text.Current(), qPrintable(where));
            QVERIFY2(text.Length() == want.size(), qPrintable(where + QStringLiteral(": length")));
            QVERIFY2(text.Text(0, text.Length()) == want, qPrintable(where + QStringLiteral(": text")));
            QVERIFY2(told == want, qPrintable(where + QStringLiteral(": the edits told another text")));
            // Offsets onto units and back, and every unit onto the offset that reads it.
            for (int probe = 0; probe < 5; ++probe) {
                // The end of the read text is among the offsets tried.
                const auto r =
                    static_cast<qsizetype>(random.Below(static_cast<std::size_t>(want.size()) + 1));
                const qsizetype logical = text.LogicalAt(r);
                // A break is one "\n" to the reader, so no offset may lead to the place between
                // its CR and LF.
                QVERIFY2(!InsideCrLf(model, static_cast<std::size_t>(logical)), qPrintable(where));
                QVERIFY2(text.ReadAt(logical) == r, qPrintable(where + QStringLiteral(": offset %1").arg(r)));
                // Coming back to the same offset is not enough, as two mappings wrong in the same
                // way would pass. In "a\r\nb" offset 2 must be unit 3, because the units before
                // it, "a\r\n", read as 2.
                QVERIFY2(
                    Read(model.substr(0, static_cast<std::size_t>(logical))).size() == r,
                    qPrintable(where + QStringLiteral(": offset %1 is not unit %2").arg(r).arg(logical)));
            }
        }
    }
};

// The documents and their events need the application object, so it is made before the test object
// and outlives it.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ReadTextTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "read_text_test.moc"
