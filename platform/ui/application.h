// The application object: starts Qt, owns the program's windows, runs the event loop and reports
// errors to the user in a modal error box.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"

class QApplication;

namespace platform {

class TForm;

class TApplication {
  public:
    // Qt is handed the program name and nothing else: the program reads no command line.
    explicit TApplication(const char* programName);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Brings Qt up; nothing that needs a display works before this.
    void Initialize();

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

    int argc_ = 1;
    std::string programName_;
    std::vector<char*> argv_;
    std::unique_ptr<QApplication> qt_;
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

// Runs an event handler. Nothing it throws may unwind into Qt: a platform Exception goes to the
// application object's report, anything else is reported as an Exception with an empty message.
void Dispatch(const std::function<void()>& handler) noexcept;

}  // namespace platform
