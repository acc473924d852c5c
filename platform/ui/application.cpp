#include "platform/ui/application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <exception>
#include <new>

#include "platform/ui/form.h"
#include "platform/ui/error_box.h"
#include "platform/ui/memory_reserve.h"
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
        } catch (const std::bad_alloc&) {
            // Whatever the event was doing stays undone and the program goes on; the user is told why.
            // The room is made first: building the report needs memory too.
            const MemoryRoom room;
            try {
                const EOutOfMemory outOfMemory;
                if (Application != nullptr)
                    Application->HandleException(outOfMemory);
            } catch (...) {
                std::fputs("out of memory\n", stderr);
            }
        } catch (...) {
            ReportCaughtException();
        }
        return false;
    }
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : argc_(&argc), argv_(argv) {
    Application = this;
}

TApplication::TApplication(const char* programName)
    : programName_(programName != nullptr && *programName != '\0' ? programName : "application") {
    ownArgv_ = {programName_.data(), nullptr};
    argv_ = ownArgv_.data();
    Application = this;
}

TApplication::~TApplication() {
    // The windows go before Qt does, and so do Qt's translations.
    forms_.clear();
    qtTranslator_.reset();
    qt_.reset();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize() {
    if (qt_ != nullptr)
        return;
    qt_ = std::make_unique<GuardedQApplication>(*argc_, argv_);
    ApplyIdentity();
    LoadQtTranslations();
    if (!title_.empty())
        QGuiApplication::setApplicationDisplayName(ToQString(title_));
}

void TApplication::SetIdentity(ProgramIdentity identity) {
    identity_ = std::move(identity);
    if (qt_ != nullptr)
        ApplyIdentity();
}

void TApplication::ApplyIdentity() {
    if (!identity_.name.isEmpty())
        QCoreApplication::setApplicationName(identity_.name);
    if (!identity_.version.isEmpty())
        QCoreApplication::setApplicationVersion(identity_.version);
    if (!identity_.desktopFileName.isEmpty())
        QGuiApplication::setDesktopFileName(identity_.desktopFileName);
    if (!identity_.iconFiles.isEmpty()) {
        QIcon icon;
        for (const QString& file : std::as_const(identity_.iconFiles))
            icon.addFile(file);
        QGuiApplication::setWindowIcon(icon);
    }
}

// The text boxes' context menu, the error box's button and the like are Qt's own texts, and Qt ships
// their translations. Installing them makes Qt lay the windows out right to left where the language
// is written so.
void TApplication::LoadQtTranslations() {
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    // "qt" first: for most languages it only lists the module catalogues, "qtbase" among them, and for
    // a few it is the only catalogue there is. Should a listed module be missing, "qtbase" alone still
    // holds every text this program shows.
    for (const char* catalogue : {"qt", "qtbase"}) {
        if (translator->load(QLocale(), QString::fromLatin1(catalogue), QStringLiteral("_"), directory)) {
            QCoreApplication::installTranslator(translator.get());
            qtTranslator_ = std::move(translator);
            return;
        }
    }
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
    // The report may be of memory that ran out, and everything below allocates: the box, its window,
    // and the threads Qt paints with.
    const MemoryRoom room;
    try {
        QString text = ToQString(ErrorBoxText(e));
        // What a handler throws that is not an Exception is reported with no message. Made while a
        // failed allocation is being handled, such a report is the report of that failure.
        if (text.isEmpty() && std::current_exception() != nullptr) {
            try {
                std::rethrow_exception(std::current_exception());
            } catch (const std::bad_alloc&) {
                text = ToQString(ErrorBoxText(EOutOfMemory()));
            } catch (...) {
            }
        }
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
        // Reporting must not fail in turn; out of memory here leaves nothing better to do, and nothing
        // that allocates.
        std::fputs(argv_ != nullptr && argv_[0] != nullptr ? argv_[0] : "application", stderr);
        std::fputs(": an error could not be shown\n", stderr);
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
