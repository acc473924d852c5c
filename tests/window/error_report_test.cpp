// How errors reach the user: the text of the error box, its caption, which errors a handler may raise
// silently, and what the real box does with texts the user typed.
#include <QtTest>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/error_box.h"
#include "platform/ui/memory_reserve.h"
#include "platform/ui/radio_button.h"
#include "test_application.h"

using platform::EAbort;
using platform::EConvertError;
using platform::Exception;
using testing_window::ShownBoxes;

namespace {

std::u16string U16(const QString& text) {
    return text.toStdU16String();
}

QString Describe(const QRect& r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// An exception whose chain of inner exceptions carries `messages`, outermost first.
std::shared_ptr<const Exception> Chain(const QStringList& messages) {
    std::shared_ptr<const Exception> inner;
    for (qsizetype i = messages.size() - 1; i >= 0; --i)
        inner = std::make_shared<Exception>(U16(messages[i]), inner);
    return inner;
}

class EAbortSubclass : public EAbort {
  public:
    using EAbort::EAbort;
};

using Raise = std::function<void()>;

// Raises from inside Qt's own delivery of an event, with no handler's dispatch around it: only the
// application's last net is left to catch it.
class RaisesOnEvent final : public QObject {
  public:
    explicit RaisesOnEvent(Raise raise) : raise_(std::move(raise)) {}
    int handled = 0;

    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        if (raise_)
            raise_();
        return true;
    }

  private:
    Raise raise_;
};

}  // namespace

Q_DECLARE_METATYPE(Raise)

class ErrorReportTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { testing_window::QuietSizeHintWarnings(); }
    void init() { ShownBoxes().clear(); }

    void fullStop_data();
    void fullStop();
    void innermostMessage_data();
    void innermostMessage();
    void titleIsTheCaption_data();
    void titleIsTheCaption();
    void handlerErrors_data();
    void handlerErrors();
    void eventLoopGoesOnAfterHandlerErrors();
    void clickHandlerErrorIsReported();
    void realBox_data();
    void realBox();
    void eventNet_data();
    void eventNet();
    void boxOffersNoMaximize();
    void reserveIsHandedBackWhileTheBoxIsUp();
};

void ErrorReportTest::fullStop_data() {
    // clang-format off
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("empty stays empty") << "" << "";
    QTest::newRow("letter") << "abc" << "abc.";
    QTest::newRow("conversion error") << "''6x'' is not a valid integer value"
                                      << "''6x'' is not a valid integer value.";
    QTest::newRow("already a full stop") << "abc." << "abc.";
    QTest::newRow("only full stops") << "..." << "...";
    QTest::newRow("comma (44)") << "abc," << "abc,";
    QTest::newRow("hyphen (45)") << "abc-" << "abc-";
    QTest::newRow("space (32)") << "abc " << "abc ";
    QTest::newRow("exclamation mark (33)") << "abc!" << "abc!";
    QTest::newRow("apostrophe (39)") << "''abc''" << "''abc''";
    QTest::newRow("closing bracket (41)") << "(abc)" << "(abc)";
    QTest::newRow("line feed (10)") << "abc\n" << "abc\n";
    QTest::newRow("unit 0") << QString("abc") + QChar(u'\0') << QString("abc") + QChar(u'\0');
    QTest::newRow("slash (47), just above") << "abc/" << "abc/.";
    QTest::newRow("digit") << "abc0" << "abc0.";
    QTest::newRow("accented letter") << "caf\u00e9" << "caf\u00e9.";
    QTest::newRow("ideograph") << "\u6f22" << "\u6f22.";
    QTest::newRow("ends in a surrogate pair") << "a\U0001F600" << "a\U0001F600.";
    QTest::newRow("single character") << "x" << "x.";
    // clang-format on
}

void ErrorReportTest::fullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);

    QCOMPARE(QString::fromStdU16String(platform::ErrorBoxText(Exception(U16(message)))), shown);

    // And the box the user gets says the same.
    platform::Application->ShowException(EConvertError(U16(message)));
    QCOMPARE(ShownBoxes().size(), 1u);
    QCOMPARE(ShownBoxes()[0].text, shown);
}

void ErrorReportTest::innermostMessage_data() {
    // clang-format off
    // The box starts from the outermost message and takes the base exception's, the end of the inner
    // chain, unless that one is empty; the exceptions in between are never looked at.
    QTest::addColumn<QStringList>("chain");  // outermost first
    QTest::addColumn<QString>("shown");

    QTest::newRow("alone") << QStringList{"outer"} << "outer.";
    QTest::newRow("alone, empty") << QStringList{""} << "";
    QTest::newRow("two") << QStringList{"outer", "inner"} << "inner.";
    QTest::newRow("three") << QStringList{"outer", "middle", "inner"} << "inner.";
    QTest::newRow("three, innermost empty: back to the outermost")
        << QStringList{"outer", "middle", ""} << "outer.";
    QTest::newRow("three, outermost empty") << QStringList{"", "middle", "inner"} << "inner.";
    QTest::newRow("three, only the middle has one") << QStringList{"", "middle", ""} << "";
    QTest::newRow("three, middle empty") << QStringList{"outer", "", "inner"} << "inner.";
    QTest::newRow("full stop rule on the innermost") << QStringList{"outer", "inner."} << "inner.";
    QTest::newRow("full stop rule on the fallback") << QStringList{"outer!", ""} << "outer!";
    // clang-format on
}

void ErrorReportTest::innermostMessage() {
    QFETCH(QStringList, chain);
    QFETCH(QString, shown);

    const std::shared_ptr<const Exception> e = Chain(chain);
    QCOMPARE(QString::fromStdU16String(platform::ErrorBoxText(*e)), shown);

    // Through a handler, as the user would meet it.
    platform::Dispatch([&] { throw EConvertError(U16(chain[0]), Chain(chain.mid(1))); });
    QCOMPARE(ShownBoxes().size(), 1u);
    QCOMPARE(ShownBoxes()[0].text, shown);
}

void ErrorReportTest::titleIsTheCaption_data() {
    // clang-format off
    QTest::addColumn<QString>("title");
    QTest::newRow("the program's") << "Orlavane";
    QTest::newRow("another") << "Something else";
    QTest::newRow("non-ASCII") << "Orlav\u00e2ne \u6f22";
    QTest::newRow("empty") << "";
    // clang-format on
}

void ErrorReportTest::titleIsTheCaption() {
    QFETCH(QString, title);

    platform::Application->SetTitle(U16(title));
    platform::Dispatch([] { throw EConvertError(u"''6x'' is not a valid integer value"); });
    platform::Application->SetTitle(u"Orlavane");

    QCOMPARE(ShownBoxes().size(), 1u);
    QCOMPARE(ShownBoxes()[0].caption, title);
    QCOMPARE(ShownBoxes()[0].text, QString("''6x'' is not a valid integer value."));
}

void ErrorReportTest::handlerErrors_data() {
    // clang-format off
    QTest::addColumn<Raise>("raise");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");

    QTest::newRow("EAbort is silent") << Raise([] { throw EAbort(u""); }) << false << "";
    QTest::newRow("EAbort with a message is silent")
        << Raise([] { throw EAbort(u"Operation aborted"); }) << false << "";
    QTest::newRow("a class derived from EAbort is silent")
        << Raise([] { throw EAbortSubclass(u"quietly"); }) << false << "";
    QTest::newRow("EAbort wrapping a conversion error is silent")
        << Raise([] { throw EAbort(u"outer", std::make_shared<EConvertError>(u"''6x'' is bad")); })
        << false << "";
    QTest::newRow("EConvertError")
        << Raise([] { throw EConvertError(u"''6x'' is not a valid integer value"); }) << true
        << "''6x'' is not a valid integer value.";
    QTest::newRow("Exception") << Raise([] { throw Exception(u"Something went wrong"); }) << true
                               << "Something went wrong.";
    QTest::newRow("Exception wrapping an EAbort is shown")
        << Raise([] { throw Exception(u"outer", std::make_shared<EAbort>(u"inner")); }) << true
        << "inner.";
    QTest::newRow("std::runtime_error: empty text")
        << Raise([] { throw std::runtime_error("boom"); }) << true << "";
    QTest::newRow("int: empty text") << Raise([] { throw 42; }) << true << "";
    QTest::newRow("std::bad_alloc: out of memory")
        << Raise([] { throw std::bad_alloc(); }) << true << "Out of memory.";
    // clang-format on
}

void ErrorReportTest::handlerErrors() {
    QFETCH(Raise, raise);
    QFETCH(bool, shown);
    QFETCH(QString, text);

    bool returned = false;
    platform::Dispatch([&] {
        raise();
        returned = true;
    });
    // Dispatch came back and the handler did not: the error ended the handler, not the program.
    QVERIFY(!returned);

    if (!shown) {
        if (!ShownBoxes().empty())
            QFAIL(qPrintable("a box came up: " + ShownBoxes()[0].text));
        return;
    }
    QCOMPARE(ShownBoxes().size(), 1u);
    QCOMPARE(ShownBoxes()[0].caption, QString("Orlavane"));
    QCOMPARE(ShownBoxes()[0].text, text);
}

void ErrorReportTest::eventLoopGoesOnAfterHandlerErrors() {
    // Handlers run from the event loop one after another; each error is reported and the next event is
    // still handled.
    QEventLoop loop;
    QStringList ran;
    QTimer::singleShot(0, [&] {
        platform::Dispatch([&] {
            ran << "first";
            throw EConvertError(u"''6x'' is not a valid integer value");
        });
    });
    QTimer::singleShot(0, [&] {
        platform::Dispatch([&] {
            ran << "second";
            throw EAbort(u"");
        });
    });
    QTimer::singleShot(0, [&] {
        platform::Dispatch([&] {
            ran << "third";
            throw 42;
        });
    });
    QTimer::singleShot(0, [&] {
        ran << "fourth";
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);

    QCOMPARE(ran, (QStringList{"first", "second", "third", "fourth"}));
    QCOMPARE(ShownBoxes().size(), 2u);
    QCOMPARE(ShownBoxes()[0].text, QString("''6x'' is not a valid integer value."));
    QCOMPARE(ShownBoxes()[1].text, QString(""));
}

void ErrorReportTest::clickHandlerErrorIsReported() {
    // A control's own event, clicked by the user: the error is shown once per click and the control
    // keeps working.
    platform::TRadioButton button;
    button.SetCaption(u"Choose");
    int clicks = 0;
    button.OnClick = [&](QObject*) {
        ++clicks;
        throw EConvertError(u"''click'' is not a valid integer value");
    };
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));

    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);

    QCOMPARE(clicks, 2);
    QCOMPARE(ShownBoxes().size(), 2u);
    QCOMPARE(ShownBoxes()[1].caption, QString("Orlavane"));
    QCOMPARE(ShownBoxes()[1].text, QString("''click'' is not a valid integer value."));
}

void ErrorReportTest::realBox_data() {
    // clang-format off
    QTest::addColumn<QString>("body");

    // What the user typed between "&#" and ";" comes back in the message; it is text, never markup.
    QTest::newRow("markup") << "<b>x</b>";
    QTest::newRow("an image and a link") << "<img src=\"x.png\"><a href=\"https://x\">y</a>";
    QTest::newRow("an entity") << "&amp;";
    // A pasted text of a megabyte: the box must still fit on the screen with OK in reach.
    QTest::newRow("1,000,000 units on one line") << QString(1'000'000, u'x');
    QTest::newRow("1,000,000 units in words") << QString("xxxxxxx ").repeated(125'000);
    QTest::newRow("100,000 line breaks") << QString("x\r\n").repeated(100'000);
    QTest::newRow("100,000 empty lines") << QString("\r\n").repeated(100'000);
    // clang-format on
}

void ErrorReportTest::realBox() {
    QFETCH(QString, body);
    const QString message = "''" + body + "'' is not a valid integer value";
    const QString shown = message + ".";

    const testing_window::SeenBox box = testing_window::WithRealErrorBox(
        [&] { platform::Application->ShowException(EConvertError(U16(message))); });

    QVERIFY2(box.found, "no error box came up");
    QCOMPARE(box.caption, QString("Orlavane"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY(box.modal);
    QCOMPARE(box.format, Qt::PlainText);
    if (message.size() < 200 && !message.contains(u'\n')) {
        QCOMPARE(box.text, shown);
    } else {
        // Whatever the box leaves out of a long message, the user still reads what went wrong.
        QVERIFY2(box.text.endsWith("is not a valid integer value."), qPrintable(box.text.right(80)));
        QVERIFY2(box.text.startsWith("''" + body.left(5)), qPrintable(box.text.left(80)));
    }
    const QString where = QString("box at %1, OK at %2, screen's available area %3")
                              .arg(Describe(box.frame), Describe(box.okGlobal), Describe(box.available));
    // An unbreakable line would make the box as wide as the screen lets it, and the icon and margins
    // would then push its frame past the screen's edge.
    QVERIFY2(box.available.contains(box.frame), qPrintable(where));
    QVERIFY(box.okVisible);
    QVERIFY2(box.frame.contains(box.okGlobal) && box.available.contains(box.okGlobal), qPrintable(where));
    // Ctrl+C hands over the whole message, however much of it the box shows.
    QCOMPARE(box.clipboard.size(), shown.size());
    QVERIFY(box.clipboard == shown);
}

void ErrorReportTest::eventNet_data() {
    // clang-format off
    QTest::addColumn<Raise>("raise");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");

    QTest::newRow("std::bad_alloc") << Raise([] { throw std::bad_alloc(); }) << true << "Out of memory.";
    QTest::newRow("a std::bad_alloc of another kind")
        << Raise([] { throw std::bad_array_new_length(); }) << true << "Out of memory.";
    QTest::newRow("EOutOfMemory") << Raise([] { throw platform::EOutOfMemory(); }) << true
                                  << "Out of memory.";
    QTest::newRow("EConvertError") << Raise([] { throw EConvertError(u"''6x'' is bad"); }) << true
                                   << "''6x'' is bad.";
    QTest::newRow("EAbort is silent") << Raise([] { throw EAbort(u"quietly"); }) << false << "";
    QTest::newRow("std::runtime_error: empty text")
        << Raise([] { throw std::runtime_error("boom"); }) << true << "";
    // clang-format on
}

void ErrorReportTest::eventNet() {
    QFETCH(Raise, raise);
    QFETCH(bool, shown);
    QFETCH(QString, text);

    // Twice, and then an event that raises nothing: the program stays up and goes on handling events.
    RaisesOnEvent receiver(raise);
    RaisesOnEvent bystander(nullptr);
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&bystander, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents();

    QCOMPARE(receiver.handled, 2);
    QCOMPARE(bystander.handled, 1);
    QCOMPARE(ShownBoxes().size(), shown ? 2u : 0u);
    for (const testing_window::ShownBox& box : ShownBoxes()) {
        QCOMPARE(box.caption, QString("Orlavane"));
        QCOMPARE(box.text, text);
    }
}

void ErrorReportTest::boxOffersNoMaximize() {
    // Its size is fixed, so the window manager is asked for a title, a window menu and a close button
    // and nothing else; without CustomizeWindowHint the window system would add buttons of its own.
    platform::ErrorBox box(QStringLiteral("Orlavane"),
                           QStringLiteral("''6x'' is not a valid integer value."));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.windowHandle() != nullptr);
    const Qt::WindowFlags flags = box.windowHandle()->flags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowFullscreenButtonHint));
    QCOMPARE(box.minimumSize(), box.maximumSize());
    box.done(QMessageBox::Ok);
}

void ErrorReportTest::reserveIsHandedBackWhileTheBoxIsUp() {
    // The memory held back for reports is free while one is shown, through a report shown from
    // inside another, and held again soon after the last one.
    QTRY_COMPARE_WITH_TIMEOUT(platform::ReservedBytes(), platform::WholeReserveBytes(), 10000);
    QVERIFY(platform::WholeReserveBytes() > 0);
    std::vector<std::size_t> held;
    platform::Application->SetErrorBoxPresenter([&](const QString&, const QString& text) {
        held.push_back(platform::ReservedBytes());
        if (text == u"outer.") {
            platform::Application->ShowException(Exception(u"inner"));
            held.push_back(platform::ReservedBytes());
        }
    });
    platform::Dispatch([] { throw std::bad_alloc(); });
    platform::Application->ShowException(Exception(u"outer"));
    testing_window::RecordErrorBoxes();

    QCOMPARE(held, (std::vector<std::size_t>{0, 0, 0, 0}));
    QTRY_COMPARE_WITH_TIMEOUT(platform::ReservedBytes(), platform::WholeReserveBytes(), 10000);
}

int main(int argc, char** argv) {
    return testing_window::RunTests<ErrorReportTest>(argc, argv);
}

#include "error_report_test.moc"
