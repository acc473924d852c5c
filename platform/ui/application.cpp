#include "platform/ui/application.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>

#include <cstdio>

#include "platform/ui/controls.h"
#include "platform/ui/qtstring.h"

namespace platform {

TApplication* Application = nullptr;

namespace {

// Called from inside a catch block: hands what was caught to the application object, a platform
// Exception as it is and anything else as an Exception with an empty message.
void ReportCaughtException() noexcept {
    try {
        throw;
    } catch (const Exception& e) {
        if (Application != nullptr)
            Application->HandleException(e);
    } catch (...) {
        if (Application != nullptr)
            Application->HandleException(Exception(u""));
    }
}

// The last net under the handlers' own dispatch: Qt must never see an exception pass through it.
class GuardedQApplication final : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            ReportCaughtException();
        }
        return false;
    }
};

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

class ErrorBox final : public QMessageBox {
  public:
    ErrorBox(const QString& caption, const QString& message, QWidget* parent)
        : QMessageBox(parent), message_(message) {
        setIcon(QMessageBox::Critical);
        setWindowTitle(caption);
        // Plain text always: the message holds what the user typed, which must show as typed and
        // never be read as markup (no tags, no images, no links).
        setTextFormat(Qt::PlainText);
        setText(BreakLongRuns(ShortenForDisplay(message)));
        setStandardButtons(QMessageBox::Ok);
        setDefaultButton(QMessageBox::Ok);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(message_);
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

  private:
    QString message_;
};

}  // namespace

TApplication::TApplication(const char* programName)
    : programName_(programName != nullptr ? programName : "orlavane") {
    argv_ = {programName_.data(), nullptr};
    Application = this;
}

TApplication::~TApplication() {
    // The windows go before Qt does.
    forms_.clear();
    qt_.reset();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize() {
    if (qt_ != nullptr)
        return;
    qt_ = std::make_unique<GuardedQApplication>(argc_, argv_.data());
    QCoreApplication::setApplicationName(QStringLiteral(ORLAVANE_APP_ID));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORLAVANE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(ORLAVANE_APP_ID));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/orlavane.png")));
    if (!title_.empty())
        QGuiApplication::setApplicationDisplayName(ToQString(title_));
}

void TApplication::SetTitle(std::u16string title) {
    title_ = std::move(title);
    if (qt_ != nullptr)
        QGuiApplication::setApplicationDisplayName(ToQString(title_));
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
    if (mainForm_ == nullptr)
        mainForm_ = form.get();
    forms_.push_back(std::move(form));
}

void TApplication::Run() {
    if (qt_ == nullptr || mainForm_ == nullptr)
        return;
    // The main window's closing is what ends the program, whatever other windows are open.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    mainForm_->SetOnClose([] { QCoreApplication::quit(); });
    mainForm_->show();
    QApplication::exec();
}

void TApplication::HandleException(const Exception& e) noexcept {
    if (dynamic_cast<const EAbort*>(&e) != nullptr)
        return;
    ShowException(e);
}

void TApplication::ShowException(const Exception& e) noexcept {
    try {
        const QString text = ToQString(ErrorBoxText(e));
        const QString caption = ToQString(title_);
        if (presenter_) {
            presenter_(caption, text);
            return;
        }
        if (qt_ == nullptr) {
            // Qt never came up, so there is nowhere to show a box.
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            return;
        }
        ErrorBox box(caption, text, QApplication::activeWindow());
        box.exec();
    } catch (...) {
        // Reporting must not fail in turn; out of memory here leaves nothing better to do.
        std::fputs("orlavane: an error could not be shown\n", stderr);
    }
}

std::u16string ErrorBoxText(const Exception& e) {
    const Exception* current = &e;
    std::u16string message = current->Message();
    while (&current->GetBaseException() != current) {
        current = &current->GetBaseException();
        if (!current->Message().empty())
            message = current->Message();
    }
    if (!message.empty() && message.back() > u'.')
        message.push_back(u'.');
    return message;
}

void Dispatch(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (...) {
        ReportCaughtException();
    }
}

}  // namespace platform
