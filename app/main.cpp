// The entry routine: bring the application up, create the window, run until it closes.
#include "platform/ui/application.h"
#include "unit1/Unit1.h"

int main(int /*argc*/, char* argv[]) {
    platform::TApplication application(argv[0]);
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
