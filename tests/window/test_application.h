// What every window test executable shares: the program's own application object in place of
// QTEST_MAIN (it owns Qt's QApplication), error boxes recorded instead of shown, a way to look at a
// real error box without anyone sitting in front of it, and typing with named keys.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "platform/ui/application.h"

namespace testing_window {

struct ShownBox {
    QString caption;
    QString text;
};

// Every error box the program asked for since the last Clear, in order.
inline std::vector<ShownBox>& ShownBoxes() {
    static std::vector<ShownBox> boxes;
    return boxes;
}

inline void RecordErrorBoxes() {
    platform::Application->SetErrorBoxPresenter([](const QString& caption, const QString& text) {
        ShownBoxes().push_back({caption, text});
    });
}

// What a real error box looked like while it was up.
struct SeenBox {
    bool found = false;
    QString caption;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
    QRect frame;      // global, frame included
    QRect available;  // the available geometry of the screen the box is on
    bool okVisible = false;
    QRect okGlobal;     // the OK button, global
    QString clipboard;  // after Ctrl+C in the box
    QPointer<QWidget> parent;
};

// Runs `raise` with the real modal box in place of the recorder. While the box's own event loop runs,
// a timer finds the box, looks at it, presses Ctrl+C where the keyboard focus is, and clicks OK as a
// user would. If no box turns up the timers stop by themselves, so a missing box fails the test
// instead of hanging it.
inline SeenBox WithRealErrorBox(const std::function<void()>& raise) {
    SeenBox seen;
    QObject guard;  // cancels any poll still pending when we return
    int polls = 0;
    std::function<void()> poll = [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible())
                continue;
            seen.found = true;
            seen.caption = box->windowTitle();
            seen.text = box->text();
            seen.format = box->textFormat();
            seen.icon = box->icon();
            seen.modal = box->isModal();
            seen.frame = box->frameGeometry();
            QScreen* screen = box->screen() != nullptr ? box->screen() : QGuiApplication::primaryScreen();
            seen.available = screen->availableGeometry();
            seen.parent = box->parentWidget();
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            if (ok != nullptr) {
                seen.okVisible = ok->isVisible();
                seen.okGlobal = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
            }
            QGuiApplication::clipboard()->clear();
            QWidget* focus = QApplication::focusWidget();
            QWidget* target = focus != nullptr && box->isAncestorOf(focus) ? focus : box;
            QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
            seen.clipboard = QGuiApplication::clipboard()->text();
            if (ok != nullptr)
                QTest::mouseClick(ok, Qt::LeftButton);
            // Should the click not close it, the box must still go, or the test would never end.
            if (box->isVisible())
                box->done(QMessageBox::Ok);
            return;
        }
        if (++polls < 300)
            QTimer::singleShot(10, &guard, poll);
    };
    QTimer::singleShot(0, &guard, poll);
    platform::Application->SetErrorBoxPresenter(nullptr);
    raise();
    RecordErrorBoxes();
    return seen;
}

// Types `keys` into `widget`; a name in braces is one key: {Return}, {Shift+Return}, {Enter} (on the
// keypad), {Backspace}, {Delete}, {SelectAll}, {Home}, {End} (of the text).
inline void Type(QWidget* widget, const QString& keys) {
    qsizetype i = 0;
    while (i < keys.size()) {
        if (keys[i] == u'{') {
            const qsizetype close = keys.indexOf(u'}', i);
            const QString name = keys.mid(i + 1, close - i - 1);
            i = close + 1;
            if (name == u"Return")
                QTest::keyClick(widget, Qt::Key_Return);
            else if (name == u"Shift+Return")
                QTest::keyClick(widget, Qt::Key_Return, Qt::ShiftModifier);
            else if (name == u"Enter")
                QTest::keyClick(widget, Qt::Key_Enter, Qt::KeypadModifier);
            else if (name == u"Backspace")
                QTest::keyClick(widget, Qt::Key_Backspace);
            else if (name == u"Delete")
                QTest::keyClick(widget, Qt::Key_Delete);
            else if (name == u"SelectAll")
                QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
            else if (name == u"Home")
                QTest::keyClick(widget, Qt::Key_Home, Qt::ControlModifier);
            else if (name == u"End")
                QTest::keyClick(widget, Qt::Key_End, Qt::ControlModifier);
            else
                qFatal("Type: unknown key {%s}", qPrintable(name));
            continue;
        }
        const QChar c = keys[i];
        if (c.unicode() < 0x80) {
            QTest::keyClicks(widget, QString(c));
        } else {
            // A key of the user's layout that is not on an ASCII keyboard: Qt names it by its
            // character, in upper case.
            QTest::sendKeyEvent(QTest::Click, widget, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
        }
        ++i;
    }
}

// The offscreen window system warns each time a window's size limits change, which this program
// does on purpose; the warning says nothing about the program. Called from initTestCase, so that it
// goes in front of Qt Test's own handler.
inline void QuietSizeHintWarnings() {
    static QtMessageHandler next = nullptr;
    next = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && text.contains(u"does not support propagateSizeHints"))
            return;
        if (next != nullptr)
            next(type, context, text);
    });
}

// The program's start-up, minus the window: our application object brings Qt up with the title the
// program gives it, and error boxes are recorded.
template <class TestObject>
int RunTests(int argc, char** argv) {
    platform::TApplication application(argv[0]);
    platform::Application->Initialize();
    platform::Application->SetTitle(u"Orlavane");
    RecordErrorBoxes();
    TestObject tests;
    return QTest::qExec(&tests, argc, argv);
}

}  // namespace testing_window
