#include "platform/ui/application.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/error_box.h"
#include "platform/ui/form.h"
#include "platform/ui/memory_reserve.h"
#include "platform/ui/qtstring.h"
#include "platform/ui/wayland_selection.h"

namespace platform {

TApplication* Application = nullptr;

namespace {

// Where Dispatch and the net below send what a handler threw.
void ReportToApplication(const Exception& e) noexcept {
    if (Application != nullptr)
        Application->HandleException(e);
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

// Qt's messages while it comes up. Without a display Qt says so in several lines about its plugins and
// then aborts, suggesting a reinstall; the user is better served by one line that says what is
// missing and how to give it. So Qt's words are held back until it is up, and handed on then.
class StartupMessages {
  public:
    explicit StartupMessages(std::string program) : program_(std::move(program)) {
        current_ = this;
        next_ = qInstallMessageHandler(&Hold);
    }
    ~StartupMessages() {
        qInstallMessageHandler(next_);
        current_ = nullptr;
        for (const Held& message : held_) {
            const QMessageLogContext context(message.file, message.line, message.function, message.category);
            next_(message.type, context, message.text);
        }
    }
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

  private:
    struct Held {
        QtMsgType type;
        // Qt's own messages name their file, function and category with strings that live as long as
        // the program.
        const char* file;
        int line;
        const char* function;
        const char* category;
        QString text;
    };

    static void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        StartupMessages* self = current_;
        if (type == QtFatalMsg) {
            // The one thing Qt cannot go on without at this point is its platform: a display.
            std::fprintf(
                stderr,
                "%s: no display could be opened: give one with DISPLAY (X11) or WAYLAND_DISPLAY "
                "(Wayland), or choose a platform with -platform (for instance -platform offscreen)\n",
                self != nullptr ? self->program_.c_str() : "application");
            std::fflush(stdout);
            std::fflush(stderr);
            // Qt is half made: nothing of it may run on the way out.
            std::_Exit(TApplication::kExitNoDisplay);
        }
        if (self != nullptr)
            self->held_.push_back(
                {type, context.file, context.line, context.function, context.category, text});
    }

    static inline StartupMessages* current_ = nullptr;
    std::string program_;
    QtMessageHandler next_ = nullptr;
    std::vector<Held> held_;
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : argc_(&argc), argv_(argv) {
    Application = this;
    SetExceptionReporter(&ReportToApplication);
}

TApplication::TApplication(const char* programName)
    : programName_(programName != nullptr && *programName != '\0' ? programName : "application") {
    ownArgv_ = {programName_.data(), nullptr};
    argv_ = ownArgv_.data();
    Application = this;
    SetExceptionReporter(&ReportToApplication);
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
    {
        const StartupMessages held(ProgramName());
        qt_ = std::make_unique<GuardedQApplication>(*argc_, argv_);
    }
    ApplyIdentity();
    LoadQtTranslations();
    WatchWaylandSelections();
    if (!title_.empty())
        QGuiApplication::setApplicationDisplayName(ToQString(title_));
}

std::string TApplication::ProgramName() const {
    if (!identity_.name.isEmpty())
        return identity_.name.toStdString();
    const std::string path = argv_ != nullptr && argv_[0] != nullptr ? argv_[0] : "application";
    return path.substr(path.find_last_of('/') + 1);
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

}  // namespace platform
