// The live conversion over the text box's documents, as the window runs it: random edits of the
// input from fixed seeds, against the converter run on the whole text.
#include <QGuiApplication>
#include <QTest>

#include <cstdint>
#include <optional>
#include <string>

#include "conversion/references.h"
#include "platform/exceptions.h"
#include "tests/text/document_fixtures.h"
#include "unit1/LiveDecoder.h"
#include "unit1/LiveEncoder.h"

using platform::text::Change;
using platform::text::Document;
using platform::text::Edit;
using namespace document_fixtures;

class LiveConversionTest : public QObject {
    Q_OBJECT

  private slots:
    // A decoding that fails far into a long text, after a change at its start, and the failure
    // then mended at the end: the decoder resumes from where the text is as it was at its last
    // Result, not from a place the failed decoding passed.
    void decodingResumesOnlyFromAResult() {
        Document input;
        Document output;
        LiveDecoder decoder;
        QString error;
        input.Changed = [&](const Change& change) {
            try {
                if (const std::optional<Edit> edit = decoder.Update(input, change, output)) {
                    output.Apply(*edit);
                    decoder.Applied(output);
                }
            } catch (const platform::EConvertError& e) {
                error = Q(e.Message());
            }
        };
        const int n = 20000;  // longer than the decoder reads at a time
        input.Replace(0, 0, QStringLiteral("&#65;").repeated(n));
        QCOMPARE(output.QText(), QString(n, u'A'));
        input.Replace(0, input.TextLength(), QStringLiteral("&#66;").repeated(n) + QStringLiteral("&#1x;"));
        QCOMPARE(error, QStringLiteral("''1x'' is not a valid integer value"));
        QCOMPARE(output.QText(), QString(n, u'A'));
        input.Replace(input.TextLength() - 5, input.TextLength(), QStringLiteral("&#67;"));
        QCOMPARE(output.QText(), QString(n, u'B') + QChar(u'C'));
    }

    // A ";" that a change leaves before the next "&#" abandons the decoding, also where the decoder
    // reads the input a chunk at a time and where it rejoins its last Result at a mark: the output
    // keeps what it showed. Each case starts from a text that decodes, makes one change, and checks
    // the output against the whole-text decoding of the new text.
    void strayCloserAbandonsAcrossChunksAndMarks_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("replacement");
        const QString a6552 = QStringLiteral("&#65;").repeated(6552);
        // 32,769 units: the ";" of "abc;" ends the decoder's first chunk of 32 Ki units.
        QTest::newRow("paste with abc; ending a chunk")
            << QStringLiteral("&#90;") << 0 << 5 << a6552 + QStringLiteral("abc;&#66;");
        const QString a3000 = QStringLiteral("&#65;").repeated(3000);
        // The decoder keeps a mark after every 1,024th reference.
        for (const int k : {1, 1024, 1025, 2047, 2048, 2049, 3000}) {
            QTest::addRow("delete the opener of reference %d of 3000", k)
                << a3000 << (k - 1) * 5 << (k - 1) * 5 + 2 << QString();
        }
        for (const int k : {1023, 1024, 2048}) {
            QTest::addRow("abc; typed after reference %d of 3000", k)
                << a3000 << k * 5 << k * 5 << QStringLiteral("abc;");
            QTest::addRow("a ; typed before reference %d of 3000", k)
                << a3000 << k * 5 << k * 5 << QStringLiteral(";");
        }
        // The same changes where no "&#" follows: a Result.
        QTest::newRow("abc; typed at the end") << a3000 << 15000 << 15000 << QStringLiteral("abc;");
        QTest::newRow("opener of the last reference deleted, text after")
            << a3000 + QStringLiteral("xyz") << 14995 << 14997 << QString();
    }

    void strayCloserAbandonsAcrossChunksAndMarks() {
        QFETCH(QString, before);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, replacement);
        Document input;
        Document output;
        LiveDecoder decoder;
        input.Changed = [&](const Change& change) {
            if (const std::optional<Edit> edit = decoder.Update(input, change, output)) {
                output.Apply(*edit);
                decoder.Applied(output);
            }
        };
        input.Replace(0, 0, before);
        const conversion::DecodeOutcome first = conversion::DecodeReferences(platform::ToU16View(before));
        QVERIFY(first);
        QCOMPARE(output.Text(), *first);
        input.Replace(from, to, replacement);
        const conversion::DecodeOutcome second = conversion::DecodeReferences(input.Text());
        QCOMPARE(output.Text(), second ? *second : *first);
    }

    // Small edits of a long text of plain references, most of them within a few units of where the
    // decoder keeps its marks (after every 1,024th reference) or of its chunks' edges, of the kinds
    // that change where a reference ends, each made and then undone: after each change the output is
    // the whole-text decoding of the input, or stays as it was when that is Abandoned or the
    // conversion error.
    void decodingFollowsEditsAtMarksAndChunkEdges_data() {
        QTest::addColumn<quint64>("seed");
        for (quint64 seed = 51; seed <= 53; ++seed)
            QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed;
    }

    void decodingFollowsEditsAtMarksAndChunkEdges() {
        QFETCH(quint64, seed);
        Random random(seed);
        Document input;
        Document output;
        LiveDecoder decoder;
        input.Changed = [&](const Change& change) {
            try {
                if (const std::optional<Edit> edit = decoder.Update(input, change, output)) {
                    output.Apply(*edit);
                    decoder.Applied(output);
                }
            } catch (const platform::EConvertError&) {
            }
        };
        static constexpr std::u16string_view kInserts[] = {u";",     u"&#",    u"&",   u"#", u"abc;",
                                                           u"&#66;", u"&#1x;", u"&#;", u"6"};
        U16 model;
        for (int i = 0; i < 7000; ++i)
            model += u"&#" + platform::ToU16String(QString::number(10 + random.Below(90))) + u";";
        const U16 clean = model;
        U16 expected;
        auto check = [&](int step, const char* what) {
            try {
                if (const conversion::DecodeOutcome outcome = conversion::DecodeReferences(model))
                    expected = *outcome;
            } catch (const platform::EConvertError&) {
            }
            const U16 got = output.Text();
            if (got == expected.substr(0, expected.find(u'\0')))
                return true;
            qWarning("seed %llu, step %d, %s: %s", static_cast<unsigned long long>(seed), step, what,
                     qPrintable(FirstDifference(expected, got)));
            return false;
        };
        input.Replace(0, 0, Q(model));
        QVERIFY(check(-1, "the first text"));
        for (int step = 0; step < 200; ++step) {
            std::size_t at = random.Below(model.size() + 1);
            if (random.Chance(70)) {
                const std::size_t near =
                    random.Chance(70) ? 5 * 1024 * (1 + random.Below(6)) : std::size_t{32 * 1024};
                at = near + random.Below(12) - 6;
            }
            // Every reference is 5 units: this one starts at `start`.
            const std::size_t start = at - at % 5;
            std::size_t from = at;
            std::size_t removed = 0;
            U16 inserted;
            switch (random.Below(3)) {
                case 0:  // its opener deleted
                    from = start;
                    removed = 2;
                    break;
                case 1:  // something typed before it
                    from = start;
                    inserted = kInserts[random.Below(std::size(kInserts))];
                    break;
                default:
                    removed = std::min(model.size() - at, random.Below(4));
                    if (random.Chance(50))
                        inserted = kInserts[random.Below(std::size(kInserts))];
                    break;
            }
            input.Replace(static_cast<qsizetype>(from), static_cast<qsizetype>(from + removed), Q(inserted));
            model.replace(from, removed, inserted);
            QVERIFY(check(step, "changed"));
            input.Replace(static_cast<qsizetype>(from), static_cast<qsizetype>(from + inserted.size()),
                          Q(clean.substr(from, removed)));
            model = clean;
            QVERIFY(check(step, "changed back"));
        }
    }

    // The encoder keeps the output the encoding of the input after every change, large changes in
    // pieces and the output edited from elsewhere included; the decoder keeps it the decoding, by the
    // conversion's rules: a Result replaces it (up to its first U+0000), Abandoned and the conversion
    // error leave it, the error with the converter's own words.
    void liveConversionFollowsTheInput_data() {
        QTest::addColumn<bool>("decode");
        QTest::addColumn<quint64>("seed");
        for (const bool decode : {false, true}) {
            for (quint64 seed = 41; seed <= 43; ++seed)
                QTest::addRow("%s, seed %llu", decode ? "decoding" : "encoding",
                              static_cast<unsigned long long>(seed))
                    << decode << seed;
        }
    }

    void liveConversionFollowsTheInput() {
        QFETCH(bool, decode);
        QFETCH(quint64, seed);
        Random random(seed);
        Document input;
        Document output;
        LiveEncoder encoder;
        LiveDecoder decoder;
        U16 error;
        int outputEvents = 0;
        output.Changed = [&outputEvents](const Change&) { ++outputEvents; };
        input.Changed = [&](const Change& change) {
            if (!decode) {
                output.Apply(encoder.Update(input, change, output));
                encoder.Applied(output);
                return;
            }
            try {
                if (const std::optional<Edit> edit = decoder.Update(input, change, output)) {
                    output.Apply(*edit);
                    decoder.Applied(output);
                }
            } catch (const platform::EConvertError& e) {
                error = e.Message();
            }
        };
        U16 model;
        U16 expected;
        // What the output must hold after the input became `model`, and whether the error was the
        // converter's own.
        auto convert = [&] {
            if (!decode) {
                expected = conversion::EncodeReferences(model);
                return error.empty();
            }
            U16 wantError;
            std::optional<conversion::DecodeOutcome> outcome;
            try {
                outcome = conversion::DecodeReferences(model);
            } catch (const platform::Exception& e) {
                wantError = e.Message();
            }
            if (outcome && *outcome)
                expected = (*outcome)->substr(0, (*outcome)->find(u'\0'));
            return error == wantError;
        };
        for (int step = 0; step < 300; ++step) {
            if (model.size() > 150000) {
                model = decode ? References(random, 10) : random.Text();
                error.clear();
                input.Replace(0, input.TextLength(), Q(model));
                QVERIFY(convert());
            }
            const std::size_t a = random.Place(model);
            const std::size_t to = std::min(model.size(), a + random.Below(random.Chance(5) ? 100000 : 20));
            const std::size_t end = InsideCrLf(model, to) ? to + 1 : to;
            U16 text = decode ? References(random, random.Chance(5) ? 3000 : 1 + random.Below(4))
                              : (random.Chance(5) ? U16(70000 + random.Below(9000), u'q') + random.Text()
                                                  : random.Text());
            if (random.Chance(10)) {
                // The user types into the output; the next change converts the whole input again.
                const std::size_t o = random.Below(static_cast<std::size_t>(output.TextLength()) + 1);
                output.Replace(static_cast<qsizetype>(o), static_cast<qsizetype>(o), u"typed");
                expected = output.Text();
            }
            error.clear();
            const int eventsBefore = outputEvents;
            const U16 outputBefore = output.Text();
            const std::uint64_t inputRevision = input.Revision();
            input.Replace(static_cast<qsizetype>(a), static_cast<qsizetype>(end), Q(text));
            model.replace(a, end - a, text);
            QVERIFY(input.Text() == model);
            const QString where = QStringLiteral("seed %1, step %2").arg(seed).arg(step);
            if (input.Revision() != inputRevision)
                QVERIFY2(convert(), qPrintable(where + QStringLiteral(": the error's text")));
            const U16 got = output.Text();
            if (got != expected)
                QFAIL(qPrintable(where + QStringLiteral(": ") + FirstDifference(expected, got)));
            if (got == outputBefore && outputEvents != eventsBefore)
                QFAIL(qPrintable(where +
                                 QStringLiteral(": the output reported a change that changed nothing")));
        }
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    LiveConversionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "live_conversion_test.moc"
