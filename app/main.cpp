// The entry routine: bring the application up, create the window, run until it closes.
#include <optional>
#include <utility>

#include "app/command_line.h"
#include "app/identity.h"
#include "platform/ui/application.h"
#include "unit1/Unit1.h"

int main(int argc, char* argv[]) {
    // --help, --version and mistakes are answered on the terminal and end the program; nothing on the
    // command line changes what the window does.
    platform::ProgramIdentity identity = app::Identity();
    if (const std::optional<int> exitCode = app::AnswerCommandLine(argc, argv, identity))
        return *exitCode;

    platform::TApplication application(argc, argv);
    application.SetIdentity(std::move(identity));
    using platform::Application;
    try {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        Application->SetTitle(u"Orlavane");
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const platform::Exception& e) {
        Application->ShowException(e);
    } catch (...) {
        // Whatever else escapes is reported the same way, as an error without a message.
        try {
            throw platform::Exception(u"");
        } catch (const platform::Exception& e) {
            Application->ShowException(e);
        }
    }
    return 0;
}
