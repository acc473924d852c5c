// The main window as the user meets it: the chooser, the one-way switch to the editor, the resize
// gate, and the input box converted live into the output box, error boxes included.
#include <QtTest>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGlyphRun>
#include <QPainter>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTextLayout>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/application.h"
#include "test_application.h"
#include "unit1/Unit1.h"

using testing_window::ShownBoxes;
using testing_window::Type;

namespace {

enum class Choice { TextToCode, CodeToText };

// One thing the user does in a scenario, and what the output box shows afterwards.
struct Step {
    enum Box { In, Out } box;
    QString keys;  // as for Type()
    QString out;
};
using Steps = QList<Step>;

// The bar the user drags, between the two boxes. It is Splitter1->handleWidth() thick, and the area
// that takes the mouse reaches a little into the boxes on either side.
QWidget* Bar(TForm1* w) {
    return w->Splitter1->handle(1);
}

// Every size a widget has been given since, as its resize events tell.
class SizesSeen final : public QObject {
  public:
    explicit SizesSeen(QWidget* widget) { widget->installEventFilter(this); }
    QList<QSize> sizes;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            sizes.append(static_cast<QResizeEvent*>(event)->size());
        return QObject::eventFilter(watched, event);
    }
};

// Where `widget` lies in its window's client area.
QRect InWindow(const QWidget* widget) {
    return {widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()};
}

}  // namespace

#define CHOOSE(...)                     \
    do {                                \
        Choose(__VA_ARGS__);            \
        if (QTest::currentTestFailed()) \
            return;                     \
    } while (false)

Q_DECLARE_METATYPE(Choice)
Q_DECLARE_METATYPE(Steps)

class WindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { testing_window::QuietSizeHintWarnings(); }
    void init();
    void cleanup();

    void chooser();
    void sizeRefusedBeforeChoice_data();
    void sizeRefusedBeforeChoice();
    void editorAfterChoice_data();
    void editorAfterChoice();
    void sizeFreeAfterChoice_data();
    void sizeFreeAfterChoice();
    void liveEncoding_data();
    void liveEncoding();
    void liveDecoding_data();
    void liveDecoding();
    void badNumber_data();
    void badNumber();
    void badNumberInARealBox();
    void outputKeptUntilNextResult_data();
    void outputKeptUntilNextResult();
    void emptyingTheInput_data();
    void emptyingTheInput();
    void splitterDrag_data();
    void splitterDrag();
    void pasteInCopyOut_data();
    void pasteInCopyOut();

    void focusInTheChooser();
    void focusInTheEditor_data();
    void focusInTheEditor();
    void scrollBarOnATallText_data();
    void scrollBarOnATallText();
    void accessibleNames_data();
    void accessibleNames();
    void choiceMadeAnyWay_data();
    void choiceMadeAnyWay();
    void largerFontLargerChooser();
    void splitterKeepsBothBoxesInTheWindow();
    void noMaximizeButtonWhileTheSizeIsFixed();
    void userWinsRightAfterTheChoice_data();
    void userWinsRightAfterTheChoice();
    void windowManagersLateAnswerIsUndone();
    void editorKeepsItsCornerOnTheScreen_data();
    void editorKeepsItsCornerOnTheScreen();
    void screenReaderMeetsAFrameInVisualOrder();
    void captionsReadLeftToRightWhenMirrored();

  private:
    // Picks a direction as the user does and waits for the editor; a test stops if that fails.
    void Choose(Choice choice, bool byKeyboard = false);
    TForm1* form() { return form_.get(); }

    std::unique_ptr<TForm1> form_;
};

void WindowTest::init() {
    // Every test starts with the window the program starts with.
    ResizeAllowed = false;
    ShownBoxes().clear();
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void WindowTest::cleanup() {
    Form1 = nullptr;
    form_.reset();
}

void WindowTest::Choose(Choice choice, bool byKeyboard) {
    platform::TRadioButton* button =
        choice == Choice::TextToCode ? form()->RadioButton1 : form()->RadioButton2;
    if (byKeyboard) {
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    } else {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QVERIFY(button->isChecked());
    QTRY_COMPARE(form()->frameGeometry().size(), QSize(500, 350));
    QTest::mouseClick(form()->In_Memo->viewport(), Qt::LeftButton);
}

void WindowTest::chooser() {
    TForm1* w = form();
    QCOMPARE(w->windowTitle(), QString("Orlavane"));
    QCOMPARE(w->GroupBox1->title(), QString("Select: "));
    QCOMPARE(w->RadioButton1->text(), QString("Text 2 ASCII Code"));
    QCOMPARE(w->RadioButton2->text(), QString("ASCII Code 2 Text"));
    QVERIFY(!w->RadioButton1->isChecked());
    QVERIFY(!w->RadioButton2->isChecked());

    // The choices are in view, whole, side by side; the boxes are not in view at all.
    const QRect client = w->rect();
    QVERIFY(w->GroupBox1->isVisible());
    QVERIFY(client.contains(w->GroupBox1->geometry()));
    for (platform::TRadioButton* button : {w->RadioButton1, w->RadioButton2}) {
        QVERIFY(button->isVisible());
        QVERIFY2(w->GroupBox1->rect().contains(button->geometry()), qPrintable(button->text()));
        QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text() + " is cut off"));
    }
    QVERIFY(!w->RadioButton1->geometry().intersects(w->RadioButton2->geometry()));
    QVERIFY2(!w->In_Memo->isVisible(), "the input box is in view");
    QVERIFY2(!w->Out_Memo->isVisible(), "the output box is in view");
    QVERIFY(w->In_Memo->Text().empty());
    QVERIFY(w->Out_Memo->Text().empty());

    // Placed in the middle of the screen's available area.
    const QRect desktop = w->screen()->availableGeometry();
    const QPoint offset = w->frameGeometry().center() - desktop.center();
    QVERIFY2(offset.manhattanLength() <= 2,
             qPrintable(QString("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
    QVERIFY(ShownBoxes().empty());
}

void WindowTest::sizeRefusedBeforeChoice_data() {
    // clang-format off
    QTest::addColumn<QSize>("change");
    QTest::addColumn<bool>("byWindowSystem");  // as a drag of the border arrives, past the widget

    for (bool bySystem : {false, true}) {
        const char* how = bySystem ? "window system: " : "widget: ";
        QTest::addRow("%slarger", how) << QSize(300, 200) << bySystem;
        QTest::addRow("%ssmaller", how) << QSize(-100, -30) << bySystem;
        QTest::addRow("%swider", how) << QSize(1, 0) << bySystem;
        QTest::addRow("%staller", how) << QSize(0, 1) << bySystem;
        QTest::addRow("%seditor size", how) << QSize(0, 0) << bySystem;  // to 500 x 350, below
    }
    // clang-format on
}

void WindowTest::sizeRefusedBeforeChoice() {
    QFETCH(QSize, change);
    QFETCH(bool, byWindowSystem);

    TForm1* w = form();
    const QSize before = w->size();
    const QSize frameBefore = w->frameGeometry().size();
    // The window system is told the size is fixed, so the border offers no drag at all.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(w->minimumSize(), before);

    const QSize wanted = change.isNull() ? QSize(500, 350) : before + change;
    if (byWindowSystem)
        w->windowHandle()->resize(wanted);
    else
        w->resize(wanted);
    QTest::qWait(50);

    QCOMPARE(w->size(), before);
    QCOMPARE(w->frameGeometry().size(), frameBefore);
    QVERIFY(w->GroupBox1->isVisible());
    QVERIFY(!ResizeAllowed);
    QVERIFY(w->rect().contains(w->GroupBox1->geometry()));
}

void WindowTest::editorAfterChoice_data() {
    // clang-format off
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<QString>("typedBefore");  // after Tab, while the boxes are out of view

    QTest::newRow("Text 2 ASCII Code") << Choice::TextToCode << false << "";
    QTest::newRow("ASCII Code 2 Text") << Choice::CodeToText << false << "";
    QTest::newRow("Text 2 ASCII Code, by keyboard") << Choice::TextToCode << true << "";
    QTest::newRow("ASCII Code 2 Text, by keyboard") << Choice::CodeToText << true << "";
    QTest::newRow("Text 2 ASCII Code, typed blind before") << Choice::TextToCode << false << "Hi";
    QTest::newRow("ASCII Code 2 Text, typed blind before") << Choice::CodeToText << false << "&#6x;";
    // clang-format on
}

void WindowTest::editorAfterChoice() {
    QFETCH(Choice, choice);
    QFETCH(bool, byKeyboard);
    QFETCH(QString, typedBefore);

    TForm1* w = form();
    if (!typedBefore.isEmpty()) {
        // Keys typed blind go to a choice, which they do not make, and never into a box.
        w->RadioButton1->setFocus();
        QTest::keyClick(w->RadioButton1, Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus == w->RadioButton1 || focus == w->RadioButton2);
        Type(focus, typedBefore);
        QVERIFY(w->In_Memo->Text().empty());
        QVERIFY(!w->RadioButton1->isChecked() && !w->RadioButton2->isChecked());
        QVERIFY(!ResizeAllowed);
    }

    CHOOSE(choice, byKeyboard);
    QVERIFY(ShownBoxes().empty());

    QCOMPARE(w->frameGeometry().size(), QSize(500, 350));
    QCOMPARE(w->OuterWidth(), 500);
    QCOMPARE(w->OuterHeight(), 350);
    QVERIFY(!w->GroupBox1->isVisible());
    QVERIFY(w->In_Memo->Text().empty());
    QVERIFY(w->Out_Memo->Text().empty());
    QVERIFY(ResizeAllowed);

    // Top to bottom: the input box, the splitter, the output box, edge to edge with nothing between.
    const QRect in = InWindow(w->In_Memo);
    const QRect bar = InWindow(Bar(w));
    const QRect out = InWindow(w->Out_Memo);
    QVERIFY(w->In_Memo->isVisible() && Bar(w)->isVisible() && w->Out_Memo->isVisible());
    QCOMPARE(in.top(), 0);
    QCOMPARE(out.top(), in.bottom() + 1 + w->Splitter1->handleWidth());
    QVERIFY(bar.top() <= in.bottom() + 1 && bar.bottom() >= out.top() - 1);
    QCOMPARE(out.bottom(), w->rect().bottom());
    for (const QRect& r : {in, bar, out}) {
        QCOMPARE(r.left(), 0);
        QCOMPARE(r.width(), w->width());
    }
    QVERIFY(bar.height() > 0);
    // The input box at its least height, the output box taking the rest.
    QCOMPARE(in.height(), 150);
    QVERIFY2(out.height() >= 150, qPrintable(QString("output box %1 high").arg(out.height())));
}

void WindowTest::sizeFreeAfterChoice_data() {
    // clang-format off
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<bool>("byWindowSystem");
    QTest::addColumn<QSize>("wanted");  // the client area, as a border drag asks for it

    for (bool bySystem : {false, true}) {
        const char* how = bySystem ? "window system" : "widget";
        QTest::addRow("%s: larger", how) << Choice::TextToCode << bySystem << QSize(640, 480);
        QTest::addRow("%s: smaller", how) << Choice::CodeToText << bySystem << QSize(400, 320);
    }
    // The offscreen window system ignores size hints, so only the widget is asked to go below the
    // minimum.
    QTest::addRow("widget: back to the chooser's size") << Choice::TextToCode << false << QSize(264, 62);
    // clang-format on
}

void WindowTest::sizeFreeAfterChoice() {
    QFETCH(Choice, choice);
    QFETCH(bool, byWindowSystem);
    QFETCH(QSize, wanted);

    TForm1* w = form();
    CHOOSE(choice);
    QVERIFY(w->minimumSize() != w->maximumSize());

    // Never narrower than the window's minimum outer width of 280, nor lower than both boxes at
    // their least height with the bar between them.
    const QSize frameExtra = w->frameGeometry().size() - w->size();
    QTRY_COMPARE(w->minimumSize().height(), 150 + w->Splitter1->handleWidth() + 150);
    QVERIFY((w->minimumSize() + frameExtra).width() >= 280);
    const QSize got = wanted.expandedTo(w->minimumSize());

    if (byWindowSystem)
        w->windowHandle()->resize(wanted);
    else
        w->resize(wanted);
    QTRY_COMPARE(w->size(), got);
    QTest::qWait(20);
    QCOMPARE(w->size(), got);
    QCOMPARE(w->OuterWidth(), w->frameGeometry().width());
    QCOMPARE(w->OuterHeight(), w->frameGeometry().height());

    // The boxes follow the window and keep their minimum height, and the output box always ends at
    // the bottom edge.
    const QRect in = InWindow(w->In_Memo);
    const QRect out = InWindow(w->Out_Memo);
    QCOMPARE(in.width(), w->width());
    QCOMPARE(out.width(), w->width());
    QVERIFY(in.height() >= 150 && out.height() >= 150);
    QCOMPARE(out.top(), in.bottom() + 1 + w->Splitter1->handleWidth());
    QCOMPARE(out.bottom(), w->rect().bottom());
}

void WindowTest::liveEncoding_data() {
    // clang-format off
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("out");

    QTest::newRow("a letter") << "A" << "&#65;";
    QTest::newRow("two letters") << "Hi" << "&#72;&#105;";
    QTest::newRow("a space") << "A B" << "&#65;&#32;&#66;";
    QTest::newRow("Return") << "A{Return}" << "&#65;&#13;&#10;";
    QTest::newRow("Return between") << "A{Return}B" << "&#65;&#13;&#10;&#66;";
    QTest::newRow("two Returns") << "{Return}{Return}" << "&#13;&#10;&#13;&#10;";
    // A line break is always CR LF, however it was typed.
    QTest::newRow("Shift+Return") << "A{Shift+Return}B" << "&#65;&#13;&#10;&#66;";
    QTest::newRow("keypad Enter") << "A{Enter}B" << "&#65;&#13;&#10;&#66;";
    QTest::newRow("Backspace") << "Hi{Backspace}" << "&#72;";
    QTest::newRow("Backspace over a line break") << "A{Return}{Backspace}" << "&#65;";
    QTest::newRow("typed in the middle") << "AC{Home}B" << "&#66;&#65;&#67;";
    QTest::newRow("accented letter and euro") << "\u00e9\u20ac" << "&#233;&#8364;";
    QTest::newRow("references are text here") << "&#65;" << "&#38;&#35;&#54;&#53;&#59;";
    QTest::newRow("no-break space kept as it is") << "a\u00a0b" << "&#97;&#160;&#98;";
    // clang-format on
}

void WindowTest::liveEncoding() {
    QFETCH(QString, keys);
    QFETCH(QString, out);

    CHOOSE(Choice::TextToCode);
    Type(form()->In_Memo, keys);
    QCOMPARE(form()->Out_Memo->QText(), out);
    QVERIFY(ShownBoxes().empty());
}

void WindowTest::liveDecoding_data() {
    // clang-format off
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("outAfterEachKey");

    const QString A = "A";
    QTest::newRow("a reference, key by key") << "&#65;" << QStringList{"", "", "", "", A};
    QTest::newRow("then a lone ; and another reference")
        << "&#65;;&#66;" << QStringList{"", "", "", "", A, A, A, A, A, A, A};
    QTest::newRow("then &#;") << "&#65;&#;" << QStringList{"", "", "", "", A, A, A, A};
    QTest::newRow("two references") << "&#72;&#105;"
                                    << QStringList{"", "", "", "", "H", "H", "H", "H", "H", "H", "Hi"};
    QTest::newRow("unit 0 ends what is shown")
        << "&#65;&#0;&#66;" << QStringList{"", "", "", "", A, A, A, A, A, A, A, A, A, A};
    QTest::newRow("text around a reference is dropped")
        << "x&#65;y" << QStringList{"", "", "", "", "", A, A};
    QTest::newRow("hexadecimal") << "&#x41;" << QStringList{"", "", "", "", "", A};
    const QString high(QChar(0xD83D));
    QTest::newRow("a surrogate pair, one half at a time")
        << "&#55357;&#56832;"
        << QStringList{"", "", "", "", "", "", "", high, high, high, high, high, high, high, high,
                       "\U0001F600"};
    // clang-format on
}

void WindowTest::liveDecoding() {
    QFETCH(QString, keys);
    QFETCH(QStringList, outAfterEachKey);
    QCOMPARE(outAfterEachKey.size(), keys.size());

    CHOOSE(Choice::CodeToText);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        Type(form()->In_Memo, keys.mid(i, 1));
        QVERIFY2(form()->Out_Memo->QText() == outAfterEachKey[i],
                 qPrintable(QString("after \"%1\": \"%2\", expected \"%3\"")
                                .arg(keys.left(i + 1), form()->Out_Memo->QText(), outAfterEachKey[i])));
    }
    QCOMPARE(form()->In_Memo->QText(), keys);
    QVERIFY(ShownBoxes().empty());
}

void WindowTest::badNumber_data() {
    // clang-format off
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("message");

    QTest::newRow("letter in the number") << "&#6x;" << "''6x'' is not a valid integer value.";
    QTest::newRow("space after the number") << "&#65 ;" << "''65 '' is not a valid integer value.";
    QTest::newRow("an opener inside") << "&#&#65;" << "''&#65'' is not a valid integer value.";
    QTest::newRow("too large") << "&#2147483648;" << "''2147483648'' is not a valid integer value.";
    // clang-format on
}

void WindowTest::badNumber() {
    QFETCH(QString, bad);
    QFETCH(QString, message);

    TForm1* w = form();
    CHOOSE(Choice::CodeToText);
    Type(w->In_Memo, "&#66;");
    QCOMPARE(w->Out_Memo->QText(), QString("B"));

    // The box comes up when the reference is closed, and again on every keystroke while it stays.
    Type(w->In_Memo, bad);
    QCOMPARE(ShownBoxes().size(), 1u);
    Type(w->In_Memo, "zz");
    QCOMPARE(ShownBoxes().size(), 3u);
    Type(w->In_Memo, "{Backspace}{Backspace}");
    QCOMPARE(ShownBoxes().size(), 5u);
    for (const testing_window::ShownBox& box : ShownBoxes()) {
        QCOMPARE(box.caption, QString("Orlavane"));
        QCOMPARE(box.text, message);
    }
    // What the user typed stays, and so does the last good output.
    QCOMPARE(w->In_Memo->QText(), "&#66;" + bad);
    QCOMPARE(w->Out_Memo->QText(), QString("B"));

    // Taking the closer away ends it: the unfinished reference is ignored.
    Type(w->In_Memo, "{Backspace}");
    QCOMPARE(ShownBoxes().size(), 5u);
    QCOMPARE(w->Out_Memo->QText(), QString("B"));
    Type(w->In_Memo, "{SelectAll}&#66;&#67;");
    QCOMPARE(ShownBoxes().size(), 5u);
    QCOMPARE(w->Out_Memo->QText(), QString("BC"));
}

void WindowTest::badNumberInARealBox() {
    // The same path with the real modal box, over the window, with text that looks like markup.
    TForm1* w = form();
    CHOOSE(Choice::CodeToText);
    Type(w->In_Memo, "&#65;&#<b>x</b>");

    const testing_window::SeenBox box = testing_window::WithRealErrorBox([&] { Type(w->In_Memo, ";"); });

    QVERIFY2(box.found, "no error box came up");
    QCOMPARE(box.caption, QString("Orlavane"));
    QCOMPARE(box.text, QString("''<b>x</b>'' is not a valid integer value."));
    QCOMPARE(box.format, Qt::PlainText);
    QVERIFY(box.modal);
    QCOMPARE(box.parent.data(), w);
    QCOMPARE(box.clipboard, box.text);
    QCOMPARE(w->In_Memo->QText(), QString("&#65;&#<b>x</b>;"));
    QCOMPARE(w->Out_Memo->QText(), QString("A"));

    // Once it is dismissed the window carries on.
    Type(w->In_Memo, "{SelectAll}&#66;");
    QCOMPARE(w->Out_Memo->QText(), QString("B"));
    QVERIFY(ShownBoxes().empty());
}

void WindowTest::outputKeptUntilNextResult_data() {
    // clang-format off
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("boxes");  // error boxes on the way

    using B = Step::Box;
    QTest::newRow("kept across an abandoned call") << Choice::CodeToText
        << Steps{{B::In, "&#65;&#", "A"},
                 {B::Out, "{End}X", "AX"},
                 {B::In, ";", "AX"},           // "&#65;&#;": abandoned
                 {B::In, "{Backspace}", "A"}}  // "&#65;&#": a result again
        << 0;
    QTest::newRow("kept across a lone closer") << Choice::CodeToText
        << Steps{{B::In, "&#65;;&", "A"},
                 {B::Out, "{End}X", "AX"},
                 {B::In, "#", "AX"},  // "&#65;;&#": abandoned from here on
                 {B::In, "66;", "AX"},
                 {B::In, "{Home}{Delete}{Delete}{Delete}{Delete}{Delete}", "AX"},  // ";&#66;"
                 {B::In, "{Home}{Delete}", "B"}}
        << 0;
    QTest::newRow("kept across an error") << Choice::CodeToText
        << Steps{{B::In, "&#65;&#6x", "A"},
                 {B::Out, "{End}X", "AX"},
                 {B::In, ";", "AX"},
                 {B::In, "{Backspace}", "A"}}
        << 1;
    // The same result as before the user's edit still has to be written back.
    QTest::newRow("replaced by an equal result") << Choice::CodeToText
        << Steps{{B::In, "&#65;", "A"},
                 {B::Out, "{End}{Backspace}", ""},
                 {B::In, "x", "A"}}
        << 0;
    QTest::newRow("output box emptied by the user, input unfinished") << Choice::CodeToText
        << Steps{{B::In, "&#65;", "A"},
                 {B::Out, "{SelectAll}{Backspace}typed", "typed"},
                 {B::In, "&#", "A"}}
        << 0;
    QTest::newRow("encoding always has a result") << Choice::TextToCode
        << Steps{{B::In, "A", "&#65;"},
                 {B::Out, "{End}X", "&#65;X"},
                 {B::In, "B", "&#65;&#66;"},
                 {B::Out, "{Home}Y", "Y&#65;&#66;"},
                 {B::In, "{Backspace}", "&#65;"}}
        << 0;
    // clang-format on
}

void WindowTest::outputKeptUntilNextResult() {
    QFETCH(Choice, choice);
    QFETCH(Steps, steps);
    QFETCH(int, boxes);

    CHOOSE(choice);
    for (const Step& step : steps) {
        platform::TMemo* box = step.box == Step::In ? form()->In_Memo : form()->Out_Memo;
        QTest::mouseClick(box->viewport(), Qt::LeftButton);
        Type(box, step.keys);
        QVERIFY2(form()->Out_Memo->QText() == step.out,
                 qPrintable(QString("after %1 \"%2\" (input now \"%3\"): \"%4\", expected \"%5\"")
                                .arg(step.box == Step::In ? "input" : "output", step.keys,
                                     form()->In_Memo->QText(), form()->Out_Memo->QText(), step.out)));
    }
    QCOMPARE(ShownBoxes().size(), static_cast<std::size_t>(boxes));
}

void WindowTest::emptyingTheInput_data() {
    // clang-format off
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QString>("keys");

    QTest::newRow("encoding") << Choice::TextToCode << "Hi{Return}there";
    QTest::newRow("decoding") << Choice::CodeToText << "&#72;&#105;";
    QTest::newRow("decoding, last call abandoned") << Choice::CodeToText << "&#72;&#;";
    QTest::newRow("decoding, unfinished reference") << Choice::CodeToText << "&#72;&#10";
    // clang-format on
}

void WindowTest::emptyingTheInput() {
    QFETCH(Choice, choice);
    QFETCH(QString, keys);

    TForm1* w = form();
    CHOOSE(choice);
    Type(w->In_Memo, keys);
    QVERIFY(!w->Out_Memo->Text().empty());

    Type(w->In_Memo, "{SelectAll}{Backspace}");
    QVERIFY(w->In_Memo->Text().empty());
    QVERIFY2(w->Out_Memo->Text().empty(), qPrintable(w->Out_Memo->QText()));
    QVERIFY(ShownBoxes().empty());
}

void WindowTest::splitterDrag_data() {
    // clang-format off
    QTest::addColumn<int>("windowHeight");
    QTest::addColumn<QList<int>>("drags");  // pixels, down is positive, one grab each

    QTest::newRow("a little down") << 350 << QList<int>{20};
    QTest::newRow("far down: the output box keeps 150") << 350 << QList<int>{400};
    QTest::newRow("up: the input box keeps 150") << 350 << QList<int>{-60};
    QTest::newRow("taller window, down") << 700 << QList<int>{200};
    QTest::newRow("taller window, far down") << 700 << QList<int>{1000};
    QTest::newRow("taller window, down and back up") << 700 << QList<int>{1000, -1000};
    QTest::newRow("taller window, down, then up a little") << 700 << QList<int>{1000, -40};
    // clang-format on
}

void WindowTest::splitterDrag() {
    QFETCH(int, windowHeight);
    QFETCH(QList<int>, drags);

    TForm1* w = form();
    CHOOSE(Choice::TextToCode);
    if (windowHeight != w->height()) {
        w->resize(w->width(), windowHeight);
        QTRY_COMPARE(w->height(), windowHeight);
    }
    QWidget* bar = Bar(w);
    const int both = w->In_Memo->height() + w->Out_Memo->height();

    for (int drag : drags) {
        const int expectedIn = std::clamp(w->In_Memo->height() + drag, 150, both - 150);

        // Grab the bar in its middle and drag it in steps, as a hand does.
        const QPoint grab(bar->width() / 2, bar->height() / 2);
        const QPoint start = bar->mapToGlobal(grab);
        QTest::mousePress(bar, Qt::LeftButton, {}, grab);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(bar, bar->mapFromGlobal(start + QPoint(0, drag * step / 4)));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(start + QPoint(0, drag)));

        // The boundary follows the hand (Qt's bar takes the mouse a pixel beyond its edges) and stops
        // exactly where a box would get lower than 150.
        if (expectedIn == 150 || expectedIn == both - 150)
            QCOMPARE(w->In_Memo->height(), expectedIn);
        else
            QVERIFY2(
                std::abs(w->In_Memo->height() - expectedIn) <= 1,
                qPrintable(
                    QString("input box %1 high, expected %2").arg(w->In_Memo->height()).arg(expectedIn)));
        QCOMPARE(w->In_Memo->height() + w->Out_Memo->height(), both);
        QCOMPARE(InWindow(w->In_Memo).top(), 0);
        QCOMPARE(InWindow(w->Out_Memo).top(),
                 InWindow(w->In_Memo).bottom() + 1 + w->Splitter1->handleWidth());
        QCOMPARE(InWindow(w->Out_Memo).bottom(), w->rect().bottom());
    }
}

void WindowTest::pasteInCopyOut_data() {
    // clang-format off
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("out");

    // Lines longer than the boxes lay out in one piece, so that nothing of how the boxes hold them
    // may reach the conversion or what the user copies.
    const int longLine = 3 * platform::TMemo::kPieceUnits + 7;
    QTest::newRow("encoding a short text") << Choice::TextToCode << "Hi\r\nyou" << "&#72;&#105;&#13;&#10;&#121;&#111;&#117;";
    QTest::newRow("encoding a long line") << Choice::TextToCode << QString(longLine, u'x')
                                          << QString("&#120;").repeated(longLine);
    QTest::newRow("encoding long lines")
        << Choice::TextToCode << QString(longLine, u'x') + "\r\n" + QString(longLine, u'y')
        << QString("&#120;").repeated(longLine) + "&#13;&#10;" + QString("&#121;").repeated(longLine);
    QTest::newRow("decoding a long line") << Choice::CodeToText << QString("&#65;").repeated(longLine / 5)
                                          << QString(longLine / 5, u'A');
    QTest::newRow("decoding a long line of line breaks")
        << Choice::CodeToText << QString("&#66;&#13;&#10;").repeated(longLine / 14)
        << QString("B\r\n").repeated(longLine / 14);
    // clang-format on
}

void WindowTest::pasteInCopyOut() {
    QFETCH(Choice, choice);
    QFETCH(QString, pasted);
    QFETCH(QString, out);

    TForm1* w = form();
    CHOOSE(choice);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(w->In_Memo, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(w->In_Memo->QText() == pasted);
    QCOMPARE(w->Out_Memo->QText().size(), out.size());
    QVERIFY(w->Out_Memo->QText() == out);

    // What the user came for: the whole output, copied out of the box.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(w->Out_Memo->viewport(), Qt::LeftButton);
    Type(w->Out_Memo, "{SelectAll}");
    QTest::keyClick(w->Out_Memo, Qt::Key_C, Qt::ControlModifier);
    // (A copied line break is the desktop's own, a bare line feed here.)
    const QString copied = QGuiApplication::clipboard()->text().replace("\r\n", "\n");
    const QString outLines = QString(out).replace("\r\n", "\n");
    QCOMPARE(copied.size(), outLines.size());
    QVERIFY(copied == outLines);

    // And typing at the end of the long input still converts all of it.
    QTest::mouseClick(w->In_Memo->viewport(), Qt::LeftButton);
    Type(w->In_Memo, choice == Choice::TextToCode ? "{End}z" : "{End}&#90;");
    QVERIFY(w->Out_Memo->QText() == out + (choice == Choice::TextToCode ? "&#122;" : "Z"));
    QVERIFY(ShownBoxes().empty());
}

void WindowTest::focusInTheChooser() {
    // The boxes are out of view and take no focus: every key that moves the focus stays on the two
    // choices, and moving onto a choice does not make it.
    TForm1* w = form();
    w->RadioButton1->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), w->RadioButton1);
    const QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {Qt::Key_Tab, Qt::NoModifier},        {Qt::Key_Right, Qt::NoModifier}, {Qt::Key_Tab, Qt::NoModifier},
        {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Left, Qt::NoModifier},  {Qt::Key_Down, Qt::NoModifier},
        {Qt::Key_Tab, Qt::NoModifier},        {Qt::Key_Up, Qt::NoModifier}};
    QList<QWidget*> visited;
    for (const auto& [key, modifiers] : keys) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(
            focus == w->RadioButton1 || focus == w->RadioButton2,
            qPrintable(
                QString("the focus went to a %1").arg(focus ? focus->metaObject()->className() : "nothing")));
        visited.append(focus);
    }
    QVERIFY2(visited.contains(w->RadioButton2), "the keys never reach the second choice");
    QVERIFY(!w->RadioButton1->isChecked() && !w->RadioButton2->isChecked());
    QVERIFY(w->GroupBox1->isVisible());
    QVERIFY(!ResizeAllowed);
}

void WindowTest::focusInTheEditor_data() {
    QTest::addColumn<Choice>("choice");
    QTest::newRow("Text 2 ASCII Code") << Choice::TextToCode;
    QTest::newRow("ASCII Code 2 Text") << Choice::CodeToText;
}

void WindowTest::focusInTheEditor() {
    QFETCH(Choice, choice);
    TForm1* w = form();
    platform::TRadioButton* button = choice == Choice::TextToCode ? w->RadioButton1 : w->RadioButton2;
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    QTRY_COMPARE(w->frameGeometry().size(), QSize(500, 350));

    // The choice chosen by keyboard goes away with the chooser; the keyboard is then in the input box,
    // and Tab and Shift+Tab go from box to box without typing anything.
    QTRY_COMPARE(QApplication::focusWidget(), w->In_Memo);
    const QList<std::pair<Qt::KeyboardModifiers, platform::TMemo*>> steps = {{Qt::NoModifier, w->Out_Memo},
                                                                             {Qt::NoModifier, w->In_Memo},
                                                                             {Qt::ShiftModifier, w->Out_Memo},
                                                                             {Qt::ShiftModifier, w->In_Memo}};
    for (const auto& [modifiers, next] : steps) {
        QTest::keyClick(QApplication::focusWidget(), modifiers ? Qt::Key_Backtab : Qt::Key_Tab, modifiers);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    QVERIFY(w->In_Memo->Text().empty());
    QVERIFY(w->Out_Memo->Text().empty());
}

void WindowTest::scrollBarOnATallText_data() {
    // clang-format off
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("inScrolls");
    QTest::addColumn<bool>("outScrolls");

    QTest::newRow("a short text") << Choice::TextToCode << "Hi" << false << false;
    QTest::newRow("60 lines") << Choice::TextToCode << QString("line\r\n").repeated(60) << true << true;
    QTest::newRow("one long line, wrapped") << Choice::TextToCode << QString("word ").repeated(2000)
                                            << true << true;
    QTest::newRow("a short input, a tall output") << Choice::CodeToText << QString("&#10;").repeated(60)
                                                  << false << true;
    // clang-format on
}

void WindowTest::scrollBarOnATallText() {
    QFETCH(Choice, choice);
    QFETCH(QString, pasted);
    QFETCH(bool, inScrolls);
    QFETCH(bool, outScrolls);

    TForm1* w = form();
    CHOOSE(choice);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(w->In_Memo, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();

    // Where the text is taller than its box, the box shows where in it the view is; words wrap, so
    // nothing scrolls sideways.
    QTRY_COMPARE(w->In_Memo->verticalScrollBar()->isVisible(), inScrolls);
    QTRY_COMPARE(w->Out_Memo->verticalScrollBar()->isVisible(), outScrolls);
    QVERIFY(!w->In_Memo->horizontalScrollBar()->isVisible());
    QVERIFY(!w->Out_Memo->horizontalScrollBar()->isVisible());
}

void WindowTest::accessibleNames_data() {
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("Text 2 ASCII Code") << Choice::TextToCode << "Text to encode"
                                       << "Character references";
    QTest::newRow("ASCII Code 2 Text") << Choice::CodeToText << "Character references to decode"
                                       << "Decoded text";
}

void WindowTest::accessibleNames() {
    QFETCH(Choice, choice);
    QFETCH(QString, in);
    QFETCH(QString, out);

    TForm1* w = form();
    CHOOSE(choice);
    // What a screen reader says for each box: what it holds, in the direction chosen.
    for (const auto& [box, name] : {std::pair{w->In_Memo, in}, std::pair{w->Out_Memo, out}}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QVERIFY(accessible->role() == QAccessible::EditableText);
    }
}

void WindowTest::choiceMadeAnyWay_data() {
    // clang-format off
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QString>("how");

    for (const char* how : {"click", "Space", "toggle action", "checked by the program"}) {
        QTest::addRow("Text 2 ASCII Code, %s", how) << Choice::TextToCode << QString(how);
        QTest::addRow("ASCII Code 2 Text, %s", how) << Choice::CodeToText << QString(how);
    }
    // clang-format on
}

void WindowTest::choiceMadeAnyWay() {
    QFETCH(Choice, choice);
    QFETCH(QString, how);

    TForm1* w = form();
    platform::TRadioButton* button = choice == Choice::TextToCode ? w->RadioButton1 : w->RadioButton2;
    int runs = 0;
    const platform::TNotifyEvent handler = button->OnClick;
    button->OnClick = [&](QObject* sender) {
        ++runs;
        handler(sender);
    };

    if (how == "click") {
        QTest::mouseClick(button, Qt::LeftButton);
    } else if (how == "Space") {
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    } else if (how == "toggle action") {
        // What a screen reader does: the action the button offers through the accessibility interface.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible != nullptr && accessible->actionInterface() != nullptr);
        const QString toggle = QAccessibleActionInterface::toggleAction();
        QVERIFY(accessible->actionInterface()->actionNames().contains(toggle));
        accessible->actionInterface()->doAction(toggle);
    } else {
        button->SetChecked(true);
    }

    // The editor in the chosen direction, from one run of the handler, though the handler checks the
    // button once more.
    QTRY_COMPARE(w->frameGeometry().size(), QSize(500, 350));
    QCOMPARE(runs, 1);
    QVERIFY(button->isChecked());
    QVERIFY(!w->GroupBox1->isVisible());
    QTest::mouseClick(w->In_Memo->viewport(), Qt::LeftButton);
    Type(w->In_Memo, "&#65;");
    QCOMPARE(w->Out_Memo->QText(), choice == Choice::TextToCode ? QString("&#38;&#35;&#54;&#53;&#59;") : "A");
    QCOMPARE(runs, 1);
    QVERIFY(ShownBoxes().empty());
}

void WindowTest::largerFontLargerChooser() {
    TForm1* open = form();
    const QSize normal = open->size();
    const QFont before = QApplication::font();
    QFont larger = before;
    if (before.pixelSize() > 0)
        larger.setPixelSize(before.pixelSize() * 2);
    else
        larger.setPointSizeF(before.pointSizeF() * 2);
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    QApplication::setFont(larger);

    // A window opened with the larger desktop font, and the one already open, which follows it.
    TForm1 opened;
    opened.show();
    QVERIFY(QTest::qWaitForWindowExposed(&opened));
    QTRY_VERIFY(open->size() == opened.size());
    for (TForm1* w : {open, &opened}) {
        QVERIFY2(w->width() > normal.width() && w->height() > normal.height(),
                 qPrintable(QString("%1 x %2").arg(w->width()).arg(w->height())));
        // Still fixed, at its new size, with every caption whole and inside the window.
        QCOMPARE(w->minimumSize(), w->size());
        QCOMPARE(w->maximumSize(), w->size());
        QVERIFY(w->rect().contains(w->GroupBox1->geometry()));
        QVERIFY(w->GroupBox1->fontMetrics().horizontalAdvance(w->GroupBox1->title()) < w->GroupBox1->width());
        for (platform::TRadioButton* button : {w->RadioButton1, w->RadioButton2}) {
            QVERIFY(w->GroupBox1->rect().contains(button->geometry()));
            QVERIFY2(button->width() >= button->sizeHint().width(),
                     qPrintable(button->text() + " is cut off"));
        }
    }
    ResizeAllowed = false;
}

void WindowTest::splitterKeepsBothBoxesInTheWindow() {
    // A tall editor, the bar dragged all the way down, then the editor made small again: the output
    // box keeps its least height inside the window and is where a click at the bottom lands.
    TForm1* w = form();
    CHOOSE(Choice::TextToCode);
    const QSize frameExtra = w->frameGeometry().size() - w->size();
    w->resize(w->width(), 900);
    QTRY_COMPARE(w->height(), 900);
    QWidget* bar = Bar(w);
    const QPoint grab(bar->width() / 2, bar->height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, grab);
    QTest::mouseMove(bar, grab + QPoint(0, 400));
    QTest::mouseMove(bar, bar->mapFromGlobal(w->mapToGlobal(QPoint(grab.x(), 2000))));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(w->mapToGlobal(QPoint(grab.x(), 2000))));
    QCOMPARE(w->Out_Memo->height(), 150);

    w->resize(QSize(500, 350) - frameExtra);
    QTRY_COMPARE(w->frameGeometry().size(), QSize(500, 350));
    const QRect in = InWindow(w->In_Memo);
    const QRect out = InWindow(w->Out_Memo);
    QVERIFY(w->rect().contains(in) && w->rect().contains(out));
    QVERIFY2(in.height() >= 150 && out.height() >= 150,
             qPrintable(QString("heights %1 and %2").arg(in.height()).arg(out.height())));
    QCOMPARE(out.bottom(), w->rect().bottom());
    QWidget* bottom = w->childAt(w->width() / 2, w->height() - 5);
    QVERIFY(bottom != nullptr && (bottom == w->Out_Memo || w->Out_Memo->isAncestorOf(bottom)));
}

void WindowTest::noMaximizeButtonWhileTheSizeIsFixed() {
    // A maximize button on a window that cannot change its size does nothing; the editor has one.
    TForm1* w = form();
    const WId id = w->winId();
    const Qt::WindowFlags chooser = w->windowHandle()->flags();
    QVERIFY(!chooser.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(chooser.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(chooser.testFlag(Qt::WindowMinimizeButtonHint));

    CHOOSE(Choice::TextToCode);
    const Qt::WindowFlags editor = w->windowHandle()->flags();
    QVERIFY(editor.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(editor.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(editor.testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(w->windowFlags(), editor);
    // The same window all along, never hidden on the way.
    QCOMPARE(w->winId(), id);
    QVERIFY(w->isVisible());
}

void WindowTest::userWinsRightAfterTheChoice_data() {
    QTest::addColumn<QString>("action");
    for (const char* action : {"maximize", "full screen", "resize", "move", "move and resize"})
        QTest::newRow(action) << QString(action);
}

void WindowTest::userWinsRightAfterTheChoice() {
    // Whatever the window does to keep the editor's size while the display settles, what the user does
    // at once after the choice stays done.
    QFETCH(QString, action);
    TForm1* w = form();
    QTest::mouseClick(w->RadioButton2, Qt::LeftButton);
    QWindow* window = w->windowHandle();
    const QRect available = w->screen()->availableGeometry();
    QRect expected;
    if (action == "maximize" || action == "full screen") {
        if (action == "maximize")
            window->showMaximized();
        else
            window->showFullScreen();
        QTRY_VERIFY(w->windowState() != Qt::WindowNoState);
        QTRY_VERIFY(w->frameGeometry().width() > 500 && w->frameGeometry().height() > 350);
        expected = w->geometry();
    } else {
        expected = window->geometry();
        if (action.contains("move"))
            expected.moveTopLeft(available.topLeft() + QPoint(17, 23));
        if (action.contains("resize"))
            expected.setSize(QSize(431, 377));
        window->setGeometry(expected);
        QTRY_COMPARE(w->geometry(), expected);
    }
    QTest::qWait(500);
    QCOMPARE(w->geometry(), expected);
    QCOMPARE(w->windowState() != Qt::WindowNoState, action == "maximize" || action == "full screen");
}

void WindowTest::windowManagersLateAnswerIsUndone() {
    // A window manager applies the editor's new limits to the size it knew before, and answers late
    // with a mix of the two (the chooser's width, the editor's least height): that is no user's size,
    // and the editor comes back to 500 x 350.
    TForm1* w = form();
    const int chooserWidth = w->width();
    QTest::mouseClick(w->RadioButton1, Qt::LeftButton);
    QTRY_COMPARE(w->frameGeometry().size(), QSize(500, 350));
    const QSize answer(chooserWidth, w->minimumHeight());
    SizesSeen seen(w);
    w->windowHandle()->resize(answer);
    QTRY_VERIFY(seen.sizes.contains(answer));
    QTRY_COMPARE(w->frameGeometry().size(), QSize(500, 350));
    QTest::qWait(200);
    QCOMPARE(w->frameGeometry().size(), QSize(500, 350));
}

void WindowTest::editorKeepsItsCornerOnTheScreen_data() {
    QTest::addColumn<QPoint>("gap");  // between the chooser and the available area's edges
    QTest::addColumn<bool>("right");  // the gap is to the right edge, not the left
    QTest::addColumn<bool>("bottom");

    QTest::newRow("top left") << QPoint(0, 0) << false << false;
    QTest::newRow("near the top left, room enough") << QPoint(40, 30) << false << false;
    QTest::newRow("bottom right: moves up and left") << QPoint(5, 5) << true << true;
    QTest::newRow("right edge: moves left only") << QPoint(5, 30) << true << false;
    QTest::newRow("bottom edge: moves up only") << QPoint(30, 0) << false << true;
}

void WindowTest::editorKeepsItsCornerOnTheScreen() {
    QFETCH(QPoint, gap);
    QFETCH(bool, right);
    QFETCH(bool, bottom);

    TForm1* w = form();
    const QRect area = w->screen()->availableGeometry();
    QVERIFY2(area.width() >= 500 && area.height() >= 350, "the screen is smaller than the editor");
    const QSize chooser = w->frameGeometry().size();
    const QPoint start(right ? area.right() + 1 - chooser.width() - gap.x() : area.left() + gap.x(),
                       bottom ? area.bottom() + 1 - chooser.height() - gap.y() : area.top() + gap.y());
    w->move(start);
    QTRY_COMPARE(w->frameGeometry().topLeft(), start);

    CHOOSE(Choice::TextToCode);
    // The corner stays unless the editor would leave the available area; then it moves just enough.
    const QRect editor = w->frameGeometry();
    QCOMPARE(editor.size(), QSize(500, 350));
    QVERIFY2(area.contains(editor), qPrintable(QString("%1,%2 %3x%4 leaves %5,%6 %7x%8")
                                                   .arg(editor.x())
                                                   .arg(editor.y())
                                                   .arg(editor.width())
                                                   .arg(editor.height())
                                                   .arg(area.x())
                                                   .arg(area.y())
                                                   .arg(area.width())
                                                   .arg(area.height())));
    QCOMPARE(editor.left(), std::min(start.x(), area.right() + 1 - 500));
    QCOMPARE(editor.top(), std::min(start.y(), area.bottom() + 1 - 350));
}

void WindowTest::screenReaderMeetsAFrameInVisualOrder() {
    TForm1* w = form();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w);
    QVERIFY(window != nullptr);
    // A frame, named by its title, as any main window, not a pane of something else.
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QString("Orlavane"));

    CHOOSE(Choice::CodeToText);
    QCOMPARE(window->role(), QAccessible::Window);
    // The editor's parts as they are seen, from the top down: input, bar, output. What is hidden (the
    // chooser, the splitter's first bar) may be in the tree, but only as hidden.
    QStringList seen;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            QVERIFY(child != nullptr);
            // Each child knows its parent and its place, both ways, as a screen reader asks for them.
            QCOMPARE(node->indexOfChild(child), i);
            QVERIFY(child->parent() != nullptr && child->parent()->object() == node->object());
            if (child->state().invisible)
                continue;
            if (child->object() == w->In_Memo)
                seen << "input";
            else if (child->object() == w->Out_Memo)
                seen << "output";
            else if (child->object() == Bar(w))
                seen << "bar";
            walk(child);
        }
    };
    walk(window);
    QCOMPARE(seen, QStringList({"input", "bar", "output"}));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Bar(w));
    QVERIFY(bar != nullptr);
    QVERIFY2(!bar->text(QAccessible::Name).trimmed().isEmpty(), "the bar has no name");
}

namespace {

// Records what a style is asked to write, and in which direction the text is laid out.
class TextRecorder final : public QProxyStyle {
  public:
    struct Drawn {
        QString text;
        Qt::LayoutDirection direction;
        QFont font;
    };
    std::vector<Drawn> drawn;

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole role) const override {
        const_cast<TextRecorder*>(this)->drawn.push_back({text, painter->layoutDirection(), painter->font()});
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
};

// The horizontal place of each letter of `text` (by its index) as it shows when laid out in
// `direction`.
std::vector<std::pair<qsizetype, qreal>> LetterPlaces(const QString& text, Qt::LayoutDirection direction,
                                                      const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::vector<std::pair<qsizetype, qreal>> places;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isLetterOrNumber() && !text[i].isPunct())
            continue;
        const QList<QGlyphRun> runs = layout.glyphRuns(static_cast<int>(i), 1);
        if (!runs.isEmpty() && !runs.first().positions().isEmpty())
            places.emplace_back(i, runs.first().positions().first().x());
    }
    return places;
}

}  // namespace

void WindowTest::captionsReadLeftToRightWhenMirrored() {
    // In a window laid out right to left (-reverse, or a language written so), the program's English
    // captions still read from left to right: "Select: " never shows as ":Select".
    const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    TForm1 mirrored;
    mirrored.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mirrored));
    // Mirrored indeed: the first choice is on the right.
    QVERIFY(mirrored.RadioButton1->x() > mirrored.RadioButton2->x());

    const QList<QWidget*> captioned = {mirrored.GroupBox1, mirrored.RadioButton1, mirrored.RadioButton2};
    const QStringList captions = {"Select: ", "Text 2 ASCII Code", "ASCII Code 2 Text"};
    for (qsizetype c = 0; c < captioned.size(); ++c) {
        TextRecorder recorder;
        recorder.setBaseStyle(QStyleFactory::create(QApplication::style()->name()));
        captioned[c]->setStyle(&recorder);
        const auto unstyle = qScopeGuard([&] { captioned[c]->setStyle(nullptr); });
        (void)captioned[c]->grab();
        const auto caption = std::find_if(recorder.drawn.begin(), recorder.drawn.end(), [&](const auto& d) {
            return QString(d.text).remove(QChar(0x200E)).remove(QChar(0x200F)) == captions[c];
        });
        QVERIFY2(caption != recorder.drawn.end(), qPrintable(captions[c] + " was not drawn"));
        QCOMPARE(caption->direction, Qt::RightToLeft);
        const auto places = LetterPlaces(caption->text, caption->direction, caption->font);
        QVERIFY(places.size() >= 6);
        for (std::size_t i = 1; i < places.size(); ++i) {
            QVERIFY2(places[i].second > places[i - 1].second,
                     qPrintable(QString("\"%1\": %2 shows left of %3")
                                    .arg(captions[c], caption->text[places[i].first],
                                         caption->text[places[i - 1].first])));
        }
    }
    // The caption as a screen reader reads it is the caption itself.
    QCOMPARE(mirrored.GroupBox1->title(), QString("Select: "));
    ResizeAllowed = false;
}

int main(int argc, char** argv) {
    return testing_window::RunTests<WindowTest>(argc, argv);
}

#include "window_test.moc"
