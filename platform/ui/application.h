// The application object: starts Qt, owns the program's windows, runs the event loop and reports
// errors to the user in a modal error box.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
// Dispatch, which hands what a handler throws to this object's report, is declared there.
#include "platform/ui/dispatch.h"

class QApplication;
class QTranslator;

namespace platform {

class TForm;

// What the desktop knows the program by. The platform names no program: the program hands this in.
struct ProgramIdentity {
    QString name;
    QString version;
    // The desktop entry's name without ".desktop": a Wayland compositor matches windows to it.
    QString desktopFileName;
    // One image per size, so that the window manager can pick a sharp one for the title bar and the
    // task switcher alike.
    QStringList iconFiles;
};

class TApplication {
  public:
    // Qt takes its own options (-platform, -style, -reverse, ...) out of the command line; whatever
    // else is on it has been answered before this object exists. Both must outlive the object.
    TApplication(int& argc, char** argv);
    // Qt is handed the program name and nothing else.
    explicit TApplication(const char* programName);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Brings Qt up, with the identity set so far and Qt's own texts in the user's language; nothing
    // that needs a display works before this. Where no display can be opened (no DISPLAY and no
    // WAYLAND_DISPLAY, over ssh, say, and no -platform), it says so in one line on standard error and
    // ends the program with kExitNoDisplay: Qt would abort.
    void Initialize();
    static constexpr int kExitNoDisplay = 1;

    // Takes effect in Initialize, or at once when Qt is already up.
    void SetIdentity(ProgramIdentity identity);

    // On the desktops Qt runs on, the main window always carries the taskbar entry itself; the flag is
    // kept so that the entry routine reads as it should.
    bool MainFormOnTaskBar = false;

    const std::u16string& Title() const noexcept { return title_; }
    void SetTitle(std::u16string title);

    // Creates a window owned by the application and stores it in `ref`. The first one created is the
    // main window: closing it ends Run().
    template <class FormClass>
    void CreateForm(FormClass*& ref) {
        auto form = std::make_unique<FormClass>();
        ref = form.get();
        AddForm(std::move(form));
    }

    TForm* MainForm() const noexcept { return mainForm_; }

    // Shows the main window and runs the event loop until it closes.
    void Run();

    // The standard report: the error box, captioned with the title.
    void ShowException(const Exception& e) noexcept;

    // What happens to an error that leaves an event handler: shown, except for EAbort.
    void HandleException(const Exception& e) noexcept;

    // Replaces the modal box, for tests that watch what the user would have been shown.
    using ErrorBoxPresenter = std::function<void(const QString& caption, const QString& text)>;
    void SetErrorBoxPresenter(ErrorBoxPresenter presenter) { presenter_ = std::move(presenter); }

  private:
    void AddForm(std::unique_ptr<TForm> form);
    // The name the program goes by on the terminal.
    std::string ProgramName() const;
    void ApplyIdentity();
    void LoadQtTranslations();

    std::string programName_;
    std::vector<char*> ownArgv_;
    int ownArgc_ = 1;
    int* argc_ = &ownArgc_;
    char** argv_ = nullptr;
    ProgramIdentity identity_;
    std::unique_ptr<QApplication> qt_;
    std::unique_ptr<QTranslator> qtTranslator_;
    std::u16string title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    ErrorBoxPresenter presenter_;
};

// The one application object of the running program, set while a TApplication exists.
extern TApplication* Application;

// The error box's text for `e`: the message of the innermost exception that has one, with a full stop
// added unless it already ends in one (or in a character that sorts at or below it).
std::u16string ErrorBoxText(const Exception& e);

}  // namespace platform
