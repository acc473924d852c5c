#include "platform/ui/error_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>

namespace platform {

namespace {

// A box is as wide as its longest unbreakable run of text, so runs past this length are broken for
// display; Ctrl+C still copies the message as it is.
QString BreakLongRuns(const QString& text) {
    constexpr qsizetype kLongestRun = 80;
    QString shown;
    shown.reserve(text.size() + text.size() / kLongestRun);
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c.isSpace()) {
            run = 0;
        } else if (++run > kLongestRun && !c.isLowSurrogate()) {
            shown.append(u'\n');
            run = 1;
        }
        shown.append(c);
    }
    return shown;
}

// The message can be anything the user pasted, up to megabytes on one line or thousands of lines; the
// box shows its head and its tail so that it always fits on the screen. Ctrl+C copies all of it.
QString ShortenForDisplay(const QString& message) {
    constexpr qsizetype kHeadUnits = 1000;
    constexpr qsizetype kTailUnits = 200;
    constexpr qsizetype kHeadLines = 12;
    constexpr qsizetype kTailLines = 3;

    if (message.size() <= kHeadUnits + kTailUnits && message.count(u'\n') < kHeadLines + kTailLines) {
        return message;
    }
    qsizetype headEnd = std::min(message.size(), kHeadUnits);
    qsizetype lines = 0;
    for (qsizetype i = 0; i < headEnd; ++i) {
        if (message[i] == u'\n' && ++lines == kHeadLines)
            headEnd = i;
    }
    qsizetype tailStart = std::max(headEnd, message.size() - kTailUnits);
    lines = 0;
    for (qsizetype i = message.size() - 1; i >= tailStart; --i) {
        if (message[i] == u'\n' && ++lines == kTailLines)
            tailStart = i + 1;
    }
    // Never split a surrogate pair at either cut.
    if (headEnd > 0 && message[headEnd - 1].isHighSurrogate())
        --headEnd;
    if (tailStart < message.size() && message[tailStart].isLowSurrogate())
        ++tailStart;
    return message.left(headEnd) + QStringLiteral("\n\u2026\n") + message.mid(tailStart);
}

}  // namespace

ErrorBox::ErrorBox(const QString& caption, const QString& message, QWidget* parent)
    : QMessageBox(parent), message_(message) {
    setIcon(QMessageBox::Critical);
    setWindowTitle(caption);
    // Plain text always: the message holds what the user typed, which must show as typed and never be
    // read as markup (no tags, no images, no links).
    setTextFormat(Qt::PlainText);
    setText(BreakLongRuns(ShortenForDisplay(message)));
    setStandardButtons(QMessageBox::Ok);
    setDefaultButton(QMessageBox::Ok);
    // The box keeps the size its text gives it, so it offers a title, a window menu and a close button
    // and nothing else: a window manager left to choose shows a maximize button that does nothing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

void ErrorBox::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(message_);
        event->accept();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

}  // namespace platform
