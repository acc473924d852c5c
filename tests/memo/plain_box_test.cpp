// The text box side by side with Qt's own plain box (QPlainTextEdit) of the same size, font, wrapping
// and text: the same keys, mouse actions, undo and redo go to both, and after every step they must
// agree in what the user meets: the text, the selection and where the caret is in it, the vertical
// scroll bar (range, value and page), and what a screen reader reads (text, caret and selection).
//
// The box holds a line break as CR LF, two units, where Qt's box holds one paragraph break; its text
// and positions are mapped accordingly. Random runs come from fixed seeds; ORLAVANE_PLAIN_BOX_STEPS
// (steps per seed) and ORLAVANE_PLAIN_BOX_SEEDS (how many seeds) make a longer run by hand;
// ORLAVANE_PLAIN_BOX_TRACE prints every step with Qt's text after it.
#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/ui/memo.h"
#include "tests/window/test_application.h"

using platform::TMemo;

namespace {

constexpr QChar kParagraph(0x2029);  // how Qt's document holds a paragraph break in its raw text

// One step of a run: a name for the log and what it does to a box, the same for both.
struct Step {
    QString name;
    std::function<void(QPlainTextEdit*)> act;
};

int FromEnvironment(const char* name, int fallback) {
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

void Key(QPlainTextEdit* box, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(box, key, modifiers);
}

void Standard(QPlainTextEdit* box, QKeySequence::StandardKey which) {
    const QKeyCombination c = QKeySequence::keyBindings(which).first()[0];
    QTest::keyClick(box, c.key(), c.keyboardModifiers());
}

// Key text as a keyboard sends it: one character (a surrogate pair is one).
void Type(QPlainTextEdit* box, const QString& text) {
    const QChar c = text.front();
    const Qt::Key key = text.size() == 1 && c.unicode() > 0x20 && c.unicode() < 0x7F
                            ? static_cast<Qt::Key>(c.toUpper().unicode())
                        : c == u' ' ? Qt::Key_Space
                                    : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Click, box, key, text, Qt::NoModifier);
}

void TypeAll(QPlainTextEdit* box, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            Key(box, Qt::Key_Return);
        } else if (text[i].isHighSurrogate() && i + 1 < text.size()) {
            Type(box, text.mid(i, 2));
            ++i;
        } else {
            Type(box, text.mid(i, 1));
        }
    }
}

void SetClipboard(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

// Where the caret of each box is, and what is selected, in units of the text (a line break of Qt's
// box counted as the two units of CR LF), and what a screen reader is told.
struct Reading {
    QString text;  // paragraph breaks as U+2029
    qsizetype anchor = 0;
    qsizetype position = 0;
    int scrollMinimum = 0;
    int scrollMaximum = 0;
    int scrollValue = 0;
    int scrollPage = 0;
    QString accessibleText;
    int accessibleCaret = 0;
    int accessibleSelections = 0;
    int accessibleStart = 0;
    int accessibleEnd = 0;
};

void ReadCommon(QPlainTextEdit* box, Reading& r) {
    const QScrollBar* bar = box->verticalScrollBar();
    r.scrollMinimum = bar->minimum();
    r.scrollMaximum = bar->maximum();
    r.scrollValue = bar->value();
    r.scrollPage = bar->pageStep();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    QAccessibleTextInterface* text = iface != nullptr ? iface->textInterface() : nullptr;
    if (text == nullptr)
        return;
    r.accessibleText = text->text(0, text->characterCount());
    r.accessibleCaret = text->cursorPosition();
    r.accessibleSelections = text->selectionCount();
    if (r.accessibleSelections > 0)
        text->selection(0, &r.accessibleStart, &r.accessibleEnd);
}

Reading ReadBox(TMemo* box) {
    Reading r;
    r.text = box->QText().replace(QStringLiteral("\r\n"), QString(kParagraph));
    const QTextCursor c = box->textCursor();
    r.anchor = box->TextDocument().LogicalAt(c.anchor());
    r.position = box->TextDocument().LogicalAt(c.position());
    ReadCommon(box, r);
    return r;
}

Reading ReadPlain(QPlainTextEdit* plain) {
    Reading r;
    r.text = plain->document()->toRawText();
    const QTextCursor c = plain->textCursor();
    auto units = [&r](int place) {
        return place + static_cast<qsizetype>(QStringView(r.text).first(place).count(kParagraph));
    };
    r.anchor = units(c.anchor());
    r.position = units(c.position());
    ReadCommon(plain, r);
    return r;
}

QString Visible(QStringView text) {
    QString out;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += c;
        else if (c == kParagraph || c == u'\n')
            out += QStringLiteral("\u23CE");
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
    }
    return out;
}

QString TextDifference(const QString& want, const QString& got) {
    qsizetype at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at])
        ++at;
    const qsizetype from = std::max<qsizetype>(0, at - 20);
    return QStringLiteral("at unit %1 of %2/%3: Qt's \"%4\", the box's \"%5\"")
        .arg(at)
        .arg(want.size())
        .arg(got.size())
        .arg(Visible(QStringView(want).mid(from, 50)), Visible(QStringView(got).mid(from, 50)));
}

// What the two boxes are compared in. Where a line is held in pieces, the layout shows it in lines
// that end a little early, so what depends on the lines as laid out (the scroll bar) may differ.
struct Compared {
    bool scrollBar = true;
    bool accessible = true;
};

QString Difference(const Reading& want, const Reading& got, Compared what) {
    QStringList out;
    if (want.text != got.text)
        out << QStringLiteral("text ") + TextDifference(want.text, got.text);
    if (want.anchor != got.anchor || want.position != got.position)
        out << QStringLiteral("selection: Qt's %1 to %2, the box's %3 to %4")
                   .arg(want.anchor)
                   .arg(want.position)
                   .arg(got.anchor)
                   .arg(got.position);
    if (what.scrollBar &&
        (want.scrollMinimum != got.scrollMinimum || want.scrollMaximum != got.scrollMaximum ||
         want.scrollValue != got.scrollValue || want.scrollPage != got.scrollPage))
        out << QStringLiteral("scroll bar (range, value, page): Qt's %1-%2, %3, %4; the box's %5-%6, %7, %8")
                   .arg(want.scrollMinimum)
                   .arg(want.scrollMaximum)
                   .arg(want.scrollValue)
                   .arg(want.scrollPage)
                   .arg(got.scrollMinimum)
                   .arg(got.scrollMaximum)
                   .arg(got.scrollValue)
                   .arg(got.scrollPage);
    if (what.accessible) {
        if (want.accessibleText != got.accessibleText)
            out << QStringLiteral("accessible text ") +
                       TextDifference(want.accessibleText, got.accessibleText);
        if (want.accessibleCaret != got.accessibleCaret)
            out << QStringLiteral("accessible caret: Qt's %1, the box's %2")
                       .arg(want.accessibleCaret)
                       .arg(got.accessibleCaret);
        if (want.accessibleSelections != got.accessibleSelections ||
            want.accessibleStart != got.accessibleStart || want.accessibleEnd != got.accessibleEnd)
            out << QStringLiteral("accessible selection: Qt's %1 (%2 to %3), the box's %4 (%5 to %6)")
                       .arg(want.accessibleSelections)
                       .arg(want.accessibleStart)
                       .arg(want.accessibleEnd)
                       .arg(got.accessibleSelections)
                       .arg(got.accessibleStart)
                       .arg(got.accessibleEnd);
    }
    return out.join(QStringLiteral("; "));
}

// The two boxes, set up alike.
class Twins {
  public:
    Twins() {
        plain_.setLineWrapMode(box_.lineWrapMode());
        plain_.setWordWrapMode(box_.wordWrapMode());
        plain_.setHorizontalScrollBarPolicy(box_.horizontalScrollBarPolicy());
        plain_.setVerticalScrollBarPolicy(box_.verticalScrollBarPolicy());
        plain_.setTabChangesFocus(box_.tabChangesFocus());
        plain_.setFont(box_.font());
        for (QPlainTextEdit* b : Both()) {
            b->resize(498, 150);
            b->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&box_));
        QVERIFY(QTest::qWaitForWindowExposed(&plain_));
    }

    std::vector<QPlainTextEdit*> Both() { return {&box_, &plain_}; }
    TMemo& Box() { return box_; }
    QPlainTextEdit& Plain() { return plain_; }

    // The same text in both, set from outside (lines given with LF; the box holds CR LF).
    void Load(const QString& lines) {
        QString crlf = lines;
        crlf.replace(u'\n', QStringLiteral("\r\n"));
        box_.SetText(crlf);
        plain_.setPlainText(lines);
        for (QPlainTextEdit* b : Both()) {
            QTextCursor c = b->textCursor();
            c.setPosition(0);
            b->setTextCursor(c);
            Shown(b);
        }
    }

    // Runs `steps` on both boxes, comparing them after each; false (and a failure with the steps
    // that led there) at the first difference.
    bool Run(const std::vector<Step>& steps, Compared what = {}) {
        log_.clear();
        if (!Agree(QStringLiteral("before the first step"), what))
            return false;
        for (const Step& step : steps) {
            log_.push_back(step.name);
            for (QPlainTextEdit* b : Both()) {
                step.act(b);
                Shown(b);
            }
            if (trace_)
                qInfo("%s: \"%s\" caret %d / box %d", qPrintable(step.name),
                      qPrintable(Visible(plain_.document()->toRawText())), plain_.textCursor().position(),
                      box_.textCursor().position());
            if (!Agree(step.name, what))
                return false;
        }
        return true;
    }

  private:
    // What the user sees on the next frame: the box painted, so laid out where it shows.
    static void Shown(QPlainTextEdit* b) {
        QCoreApplication::processEvents();
        b->viewport()->repaint();
    }

    bool Agree(const QString& after, Compared what) {
        const Reading box = ReadBox(&box_);
        QString difference = Difference(ReadPlain(&plain_), box, what);
        if (!difference.isEmpty() && difference.startsWith(QStringLiteral("scroll bar"))) {
            // Qt's box sets its scroll bar's range again only when its paragraphs change in number,
            // so that an edit which removes a wrapped line and adds a paragraph leaves the range one
            // line too long until the next such edit. Where the range is all that differs, it is
            // compared with the one Qt's box sets once it does.
            QAbstractTextDocumentLayout* layout = plain_.document()->documentLayout();
            emit layout->documentSizeChanged(layout->documentSize());
            difference = Difference(ReadPlain(&plain_), box, what);
        }
        if (difference.isEmpty())
            return true;
        const qsizetype shown = std::min<qsizetype>(log_.size(), 40);
        QTest::qFail(
            qPrintable(QStringLiteral("after %1 (step %2): %3\nlast steps: %4")
                           .arg(after)
                           .arg(log_.size())
                           .arg(difference, log_.mid(log_.size() - shown).join(QStringLiteral(", ")))),
            __FILE__, __LINE__);
        return false;
    }

    TMemo box_;
    QPlainTextEdit plain_;
    QStringList log_;
    bool trace_ = qEnvironmentVariableIsSet("ORLAVANE_PLAIN_BOX_TRACE");
};

// Ctrl+Z or redo as the user goes on pressing it until the text changes. Qt's history now and then
// holds a step that changes nothing the user sees (after an undo, a Return typed goes in as two
// steps), and the box's, made by Qt's own typing, holds the same.
void UndoOrRedo(QPlainTextEdit* b, bool undo) {
    QTextDocument* doc = b->document();
    const QString before = doc->toRawText();
    do {
        Standard(b, undo ? QKeySequence::Undo : QKeySequence::Redo);
    } while (doc->toRawText() == before && (undo ? doc->isUndoAvailable() : doc->isRedoAvailable()));
}

const Step kUndo{QStringLiteral("Ctrl+Z"), [](QPlainTextEdit* b) { UndoOrRedo(b, true); }};
const Step kRedo{QStringLiteral("redo"), [](QPlainTextEdit* b) { UndoOrRedo(b, false); }};
// One press each, for the named cases, where each press must do in the box what it does in Qt's.
const Step kUndoOnce{QStringLiteral("Ctrl+Z"), [](QPlainTextEdit* b) { Standard(b, QKeySequence::Undo); }};
const Step kRedoOnce{QStringLiteral("redo"), [](QPlainTextEdit* b) { Standard(b, QKeySequence::Redo); }};

// "line 0" to "line N-1", one a line.
QString Numbered(int lines) {
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("line %1").arg(i);
    return text.join(u'\n');
}

// Random steps from a seed: keys (typing, Return, deleting, moving, selecting, the word keys,
// pages), the clipboard, undo and redo, and the mouse (clicks, drags, double and triple clicks and
// triple-click drags) at places in the view.
class Steps {
  public:
    // In a line held in pieces, no step that goes by lines as laid out and no paste (see
    // randomStepsInALongLine).
    explicit Steps(std::uint64_t seed, bool inPieces = false) : engine_(seed), inPieces_(inPieces) {}

    int Below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }

    // Lines of the units people type. No U+00A0: Qt's box copies it as a space, where the box copies
    // what it holds.
    QString Line() {
        static const QString kUnits[] = {QStringLiteral("a"),          QStringLiteral("b"),
                                         QStringLiteral("x"),          QStringLiteral(" "),
                                         QStringLiteral(";"),          QStringLiteral("."),
                                         QStringLiteral("\u00E9"),     QStringLiteral("\u6F22"),
                                         QStringLiteral("\U0001F600"), QStringLiteral("\t")};
        QString line;
        const int length = Below(4) == 0 ? Below(90) : Below(14);
        for (int i = 0; i < length; ++i)
            line += kUnits[Below(i % 5 == 4 ? 10 : 6)];
        return line;
    }

    QString Lines(int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << Line();
        return lines.join(u'\n');
    }

    std::vector<Step> Make(int count, QSize view) {
        std::vector<Step> steps;
        while (static_cast<int>(steps.size()) < count)
            Add(steps, view);
        return steps;
    }

  private:
    QPoint Point(QSize view) { return {2 + Below(view.width() - 4), 2 + Below(view.height() - 4)}; }

    void Add(std::vector<Step>& steps, QSize view) {
        struct Named {
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            bool layout;  // moves by lines as laid out
        };
        static const Named kKeys[] = {
            {"Return", Qt::Key_Return, Qt::NoModifier, false},
            {"Backspace", Qt::Key_Backspace, Qt::NoModifier, false},
            {"Delete", Qt::Key_Delete, Qt::NoModifier, false},
            {"Left", Qt::Key_Left, Qt::NoModifier, false},
            {"Right", Qt::Key_Right, Qt::NoModifier, false},
            {"Up", Qt::Key_Up, Qt::NoModifier, true},
            {"Down", Qt::Key_Down, Qt::NoModifier, true},
            {"Home", Qt::Key_Home, Qt::NoModifier, true},
            {"End", Qt::Key_End, Qt::NoModifier, true},
            {"PageUp", Qt::Key_PageUp, Qt::NoModifier, true},
            {"PageDown", Qt::Key_PageDown, Qt::NoModifier, true},
            {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, false},
            {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, false},
            {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, false},
            {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, false},
            {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, false},
            {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier, false},
            {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, false},
            {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, false},
            {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier, true},
            {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier, true},
            {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier, true},
            {"Shift+End", Qt::Key_End, Qt::ShiftModifier, true},
            {"Shift+PageDown", Qt::Key_PageDown, Qt::ShiftModifier, true},
            {"Shift+PageUp", Qt::Key_PageUp, Qt::ShiftModifier, true},
            {"Shift+Ctrl+Left", Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier, false},
            {"Shift+Ctrl+Right", Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier, false},
            {"Shift+Ctrl+End", Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier, false},
            {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, false},
            {"Insert", Qt::Key_Insert, Qt::NoModifier, false},
        };
        const int kind = Below(100);
        if (kind < 30) {
            const QString line = Line().left(1 + Below(3));
            if (!line.isEmpty())
                steps.push_back({QStringLiteral("type \"%1\"").arg(Visible(line)),
                                 [line](QPlainTextEdit* b) { TypeAll(b, line); }});
        } else if (kind < 70) {
            const Named& k = kKeys[Below(static_cast<int>(std::size(kKeys)))];
            if (k.layout && inPieces_)
                return;
            steps.push_back(
                {QString::fromLatin1(k.name), [k](QPlainTextEdit* b) { Key(b, k.key, k.modifiers); }});
        } else if (kind < 78) {
            steps.push_back(kUndo);
        } else if (kind < 82) {
            steps.push_back(kRedo);
        } else if (inPieces_) {
            return;
        } else if (kind < 85) {
            const QString text = Lines(1 + Below(4));
            steps.push_back({QStringLiteral("paste \"%1\"").arg(Visible(text)), [text](QPlainTextEdit* b) {
                                 SetClipboard(text);
                                 Standard(b, QKeySequence::Paste);
                             }});
        } else if (kind < 87) {
            steps.push_back({QStringLiteral("Ctrl+X, Ctrl+V"), [](QPlainTextEdit* b) {
                                 Standard(b, QKeySequence::Cut);
                                 Standard(b, QKeySequence::Paste);
                             }});
        } else {
            AddMouse(steps, view);
        }
    }

    void AddMouse(std::vector<Step>& steps, QSize view) {
        const QPoint at = Point(view);
        const QPoint to = Point(view);
        auto where = [](QPoint p) { return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y()); };
        switch (Below(6)) {
            case 0:
                steps.push_back({QStringLiteral("click at ") + where(at), [at](QPlainTextEdit* b) {
                                     QTest::mouseClick(b->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                                 }});
                break;
            case 1:
                steps.push_back({QStringLiteral("Shift+click at ") + where(at), [at](QPlainTextEdit* b) {
                                     QTest::mouseClick(b->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
                                 }});
                break;
            case 2:
                // A press inside the selection would start dragging the text away: there, a click.
                steps.push_back({QStringLiteral("drag from %1 to %2").arg(where(at), where(to)),
                                 [at, to](QPlainTextEdit* b) {
                                     const QTextCursor c = b->textCursor();
                                     const int p = b->cursorForPosition(at).position();
                                     const bool inSelection =
                                         c.hasSelection() && p >= c.selectionStart() && p <= c.selectionEnd();
                                     QTest::mousePress(b->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                                     if (!inSelection)
                                         QTest::mouseMove(b->viewport(), to);
                                     QTest::mouseRelease(b->viewport(), Qt::LeftButton, Qt::NoModifier,
                                                         inSelection ? at : to);
                                 }});
                break;
            case 3:
                steps.push_back({QStringLiteral("double click at ") + where(at), [at](QPlainTextEdit* b) {
                                     QTest::mouseDClick(b->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                                 }});
                break;
            case 4:
                steps.push_back({QStringLiteral("triple click at ") + where(at), [at](QPlainTextEdit* b) {
                                     QTest::mouseDClick(b->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                                     QTest::mouseClick(b->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                                 }});
                break;
            default:
                steps.push_back({QStringLiteral("triple click at %1, drag to %2").arg(where(at), where(to)),
                                 [at, to](QPlainTextEdit* b) { TripleClickDrag(b, at, to); }});
                break;
        }
    }

  public:
    static void TripleClickDrag(QPlainTextEdit* b, QPoint at, QPoint to) {
        QTest::mouseDClick(b->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mousePress(b->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseMove(b->viewport(), (at + to) / 2);
        QTest::mouseMove(b->viewport(), to);
        QTest::mouseRelease(b->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    }

  private:
    std::mt19937_64 engine_;
    bool inPieces_;
};

// Steps that type a text key by key, a line break as Return.
Step Typing(const QString& text) {
    return {QStringLiteral("type \"%1\"").arg(Visible(text)),
            [text](QPlainTextEdit* b) { TypeAll(b, text); }};
}

Step Pressing(const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return {QString::fromLatin1(name), [key, modifiers](QPlainTextEdit* b) { Key(b, key, modifiers); }};
}

// The middle of line `line` (0-based) of a box whose lines do not wrap, in its viewport.
QPoint LineMiddle(QPlainTextEdit* b, int line) {
    QTextCursor c(b->document()->findBlockByNumber(line));
    return b->cursorRect(c).center() + QPoint(2, 0);
}

}  // namespace

class PlainBoxTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { testing_window::QuietSizeHintWarnings(); }

    // Each named case is a script of steps, compared after every step.
    void namedCases_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("script");
        QTest::newRow("abc, Return, def, then undo and redo") << QString() << 0;
        QTest::newRow("Home and Backspace three times, then undo and redo") << QString() << 1;
        QTest::newRow("undo after typing into a loaded text stops at the text loaded")
            << QStringLiteral("loaded\ntext") << 2;
        QTest::newRow("undo after typing below a pasted text") << QString() << 3;
        QTest::newRow("triple click on a line and drag to another, 300 lines") << Numbered(300) << 4;
    }

    void namedCases() {
        QFETCH(QString, text);
        QFETCH(int, script);
        Twins twins;
        twins.Load(text);
        std::vector<Step> steps;
        switch (script) {
            case 0:
                steps = {Typing(QStringLiteral("abc")),
                         Pressing("Return", Qt::Key_Return),
                         Typing(QStringLiteral("def")),
                         kUndoOnce,
                         kUndoOnce,
                         kUndoOnce,
                         kUndoOnce,
                         kRedoOnce,
                         kRedoOnce,
                         kRedoOnce,
                         kRedoOnce};
                break;
            case 1:
                steps = {Typing(QStringLiteral("one\ntwo\nthree")),
                         Pressing("Up", Qt::Key_Up),
                         Pressing("Home", Qt::Key_Home),
                         Pressing("Backspace", Qt::Key_Backspace),
                         Pressing("Backspace", Qt::Key_Backspace),
                         Pressing("Backspace", Qt::Key_Backspace),
                         kUndoOnce,
                         kUndoOnce,
                         kRedoOnce,
                         kRedoOnce};
                break;
            case 2:
                steps = {Pressing("Ctrl+End", Qt::Key_End, Qt::ControlModifier),
                         Typing(QStringLiteral("abc\ndef")),
                         kUndoOnce,
                         kUndoOnce,
                         kUndoOnce,
                         kUndoOnce,
                         kRedoOnce,
                         kRedoOnce,
                         kRedoOnce};
                break;
            case 3:
                steps = {{QStringLiteral("paste two lines"),
                          [](QPlainTextEdit* b) {
                              SetClipboard(QStringLiteral("pasted\nlines\n"));
                              Standard(b, QKeySequence::Paste);
                          }},
                         Typing(QStringLiteral("abc\ndef")),
                         kUndoOnce,
                         kUndoOnce,
                         kUndoOnce,
                         kUndoOnce,
                         kRedoOnce,
                         kRedoOnce,
                         kRedoOnce};
                break;
            default:
                steps = {{QStringLiteral("triple click on line 1, drag to line 5"), [](QPlainTextEdit* b) {
                              Steps::TripleClickDrag(b, LineMiddle(b, 1), LineMiddle(b, 5));
                          }}};
                break;
        }
        twins.Run(steps);
    }

    // Many short lines: the scroll bar's range counts lines, as Qt's does, from the first moment
    // on, and its value follows the view through pages, the thumb and the ends.
    void scrollBarWithManyLines_data() {
        QTest::addColumn<int>("lines");
        QTest::newRow("2,000 lines") << 2000;
        QTest::newRow("200,000 lines") << 200000;
    }

    void scrollBarWithManyLines() {
        QFETCH(int, lines);
        Twins twins;
        const QString pasted = Numbered(lines);
        auto thumbTo = [](int fraction) {
            return Step{QStringLiteral("thumb to %1/4").arg(fraction), [fraction](QPlainTextEdit* b) {
                            QScrollBar* bar = b->verticalScrollBar();
                            bar->setSliderPosition(bar->maximum() / 4 * fraction);
                        }};
        };
        std::vector<Step> steps = {{QStringLiteral("paste"),
                                    [pasted](QPlainTextEdit* b) {
                                        SetClipboard(pasted);
                                        Standard(b, QKeySequence::Paste);
                                    }},
                                   Pressing("Ctrl+Home", Qt::Key_Home, Qt::ControlModifier),
                                   thumbTo(1),
                                   thumbTo(2),
                                   Pressing("Ctrl+Home", Qt::Key_Home, Qt::ControlModifier)};
        for (int i = 0; i < 30; ++i)
            steps.push_back(Pressing("PageDown", Qt::Key_PageDown));
        steps.push_back(thumbTo(3));
        steps.push_back({QStringLiteral("click in the middle"), [](QPlainTextEdit* b) {
                             QTest::mouseClick(b->viewport(), Qt::LeftButton, Qt::NoModifier,
                                               b->viewport()->rect().center());
                         }});
        steps.push_back(Pressing("Down", Qt::Key_Down));
        steps.push_back(Typing(QStringLiteral("x\ny")));
        steps.push_back(kUndo);
        steps.push_back(Pressing("Ctrl+End", Qt::Key_End, Qt::ControlModifier));
        steps.push_back(thumbTo(4));
        twins.Run(steps);
    }

    // Random steps on texts of short lines, a few of them wrapping.
    void randomSteps_data() {
        QTest::addColumn<quint64>("seed");
        QTest::addColumn<int>("lines");
        const int seeds = FromEnvironment("ORLAVANE_PLAIN_BOX_SEEDS", 6);
        for (int s = 0; s < seeds; ++s) {
            const int lines = s % 3 == 0 ? 0 : s % 3 == 1 ? 12 : 60;
            QTest::addRow("seed %d, %d lines", s + 1, lines) << quint64(s + 1) << lines;
        }
    }

    void randomSteps() {
        QFETCH(quint64, seed);
        QFETCH(int, lines);
        Twins twins;
        Steps steps(seed);
        twins.Load(lines == 0 ? QString() : steps.Lines(lines));
        twins.Run(
            steps.Make(FromEnvironment("ORLAVANE_PLAIN_BOX_STEPS", 400), twins.Plain().viewport()->size()));
    }

    // A line longer than a piece, among short ones: the keys that go by units and words, undo and
    // redo act on the pieces as on Qt's one paragraph. What goes by lines as laid out (Up, Down, Home,
    // End, pages, the mouse, the scroll bar) is left out, for the pieces end their lines a little
    // early; and the accessible text, which Qt's default reading of the box's document gives with a
    // line break between pieces. So are pastes: Qt's history merges typing that follows a paste into
    // the paste's step, and in a line held in pieces the box's putting the paste into pieces comes
    // between, so that there Ctrl+Z takes back the typing first and the paste with the next press.
    void randomStepsInALongLine_data() {
        QTest::addColumn<quint64>("seed");
        const int seeds = FromEnvironment("ORLAVANE_PLAIN_BOX_SEEDS", 2);
        for (int s = 0; s < seeds; ++s)
            QTest::addRow("seed %d", 101 + s) << quint64(101 + s);
    }

    void randomStepsInALongLine() {
        QFETCH(quint64, seed);
        Twins twins;
        Steps steps(seed, true);
        const QString line = QStringLiteral("ab;cd ef\u6F22 ").repeated(TMemo::kPieceUnits / 5);
        twins.Load(steps.Lines(3) + u'\n' + line + u'\n' + steps.Lines(3));
        QTextCursor middle = twins.Box().textCursor();
        middle.setPosition(twins.Box().TextDocument().DocumentAt(TMemo::kPieceUnits + 40, false));
        twins.Box().setTextCursor(middle);
        QTextCursor plain = twins.Plain().textCursor();
        plain.setPosition(TMemo::kPieceUnits + 37);  // three lines before, as one place each
        twins.Plain().setTextCursor(plain);
        twins.Run(
            steps.Make(FromEnvironment("ORLAVANE_PLAIN_BOX_STEPS", 400), twins.Plain().viewport()->size()),
            {.scrollBar = false, .accessible = true});
    }

    // A triple click in a long line, or a drag after a triple click into one, selects whole lines
    // as Qt's box does with its one paragraph, however the line is held in pieces: from the start of
    // the first line to the break after the last. The places are chosen where both boxes show them.
    void tripleClickDragOverALongLine_data() {
        QTest::addColumn<int>("from");  // places in Qt's box, counted from the start of the long line
        QTest::addColumn<int>("to");
        const int piece = TMemo::kPieceUnits;
        const int end = 3 * piece - 100;  // where the long line ends
        QTest::newRow("from the last piece down to the next line") << end - 30 << end + 3;
        QTest::newRow("from the next line up into the last piece") << end + 3 << end - 30;
        QTest::newRow("from one piece into the one before") << piece + 30 << piece - 30;
        QTest::newRow("from one piece into the one after") << piece - 30 << piece + 30;
        QTest::newRow("within one piece") << piece + 200 << piece + 400;
    }

    void tripleClickDragOverALongLine() {
        QFETCH(int, from);
        QFETCH(int, to);
        Twins twins;
        const QString before = QStringLiteral("one\ntwo\n");
        const int length = 3 * TMemo::kPieceUnits - 100;
        const QString line = QStringLiteral("abcd efgh;").repeated(length / 10 + 1).left(length);
        const QString text = before + line + QStringLiteral("\nnext\nlast");
        twins.Load(text);
        const int start = static_cast<int>(before.size());
        // A place of Qt's box in the view of each box, the view brought there first.
        auto point = [&](QPlainTextEdit* b, int place) {
            const auto* box = dynamic_cast<TMemo*>(b);
            const int units = place + static_cast<int>(QStringView(text).first(place).count(u'\n'));
            QTextCursor c = b->textCursor();
            c.setPosition(box != nullptr ? box->TextDocument().DocumentAt(units, false) : place);
            return b->cursorRect(c).center();
        };
        for (QPlainTextEdit* b : twins.Both()) {
            QTextCursor c = b->textCursor();
            const int units = start + to + static_cast<int>(QStringView(text).first(start + to).count(u'\n'));
            const auto* box = dynamic_cast<TMemo*>(b);
            c.setPosition(box != nullptr ? box->TextDocument().DocumentAt(units, false) : start + to);
            b->setTextCursor(c);
            b->centerCursor();
            QCoreApplication::processEvents();
            for (const int place : {start + from, start + to})
                QVERIFY2(b->viewport()->rect().contains(point(b, place)), "a place out of view");
        }
        twins.Run({{QStringLiteral("triple click, drag"),
                    [&](QPlainTextEdit* b) {
                        Steps::TripleClickDrag(b, point(b, start + from), point(b, start + to));
                    }}},
                  {.scrollBar = false, .accessible = true});
    }
};

QTEST_MAIN(PlainBoxTest)

#include "plain_box_test.moc"
