// The program's one window: a chooser for the direction of conversion that turns, once, into an editor
// whose input box is converted live into its output box.
#pragma once

#include "platform/ui/form.h"
#include "platform/ui/group_box.h"
#include "platform/ui/memo.h"
#include "platform/ui/radio_button.h"
#include "platform/ui/splitter.h"
#include "unit1/LiveDecoder.h"
#include "unit1/LiveEncoder.h"

class TForm1 : public platform::TForm {
  public:
    // The controls, owned by the window through Qt's parents.
    platform::TGroupBox* GroupBox1 = nullptr;
    platform::TRadioButton* RadioButton1 = nullptr;
    platform::TRadioButton* RadioButton2 = nullptr;
    platform::TMemo* In_Memo = nullptr;
    platform::TMemo* Out_Memo = nullptr;
    platform::TSplitter* Splitter1 = nullptr;

    void RadioButton1Click(QObject* Sender);
    void RadioButton2Click(QObject* Sender);
    void In_MemoChange(QObject* Sender);
    void FormCanResize(QObject* Sender, int& NewWidth, int& NewHeight, bool& Resize);

    explicit TForm1(QWidget* parent = nullptr);

  private:
    // false: text to references; true: references to text. Fixed by the first choice.
    bool CodeToText = false;

    // What the live conversion keeps between changes of the input, by direction.
    LiveEncoder Encoder;
    LiveDecoder Decoder;

    void ShowEditors();
    void LoadDescription();
};

// The main window, set when the application creates it.
extern TForm1* Form1;

// The window keeps its chooser size until a direction has been chosen; never reset afterwards.
extern bool ResizeAllowed;
