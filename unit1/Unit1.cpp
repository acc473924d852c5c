#include "unit1/Unit1.h"

#include <QFont>

#include <functional>
#include <optional>
#include <string_view>

#include "conversion/references.h"
#include "unit1/Form1Description.h"

TForm1* Form1 = nullptr;
bool ResizeAllowed = false;

namespace {

// The editor's outer size when it opens, and the least height of each of its boxes.
constexpr int kEditorWidth = 500;
constexpr int kEditorHeight = 350;
constexpr int kBoxMinHeight = 150;

// The docking that LoadDescription reads the description's Align properties as; a description docked
// otherwise needs a loader that docks otherwise.
constexpr form1::Description kDrawn = form1::Form1Description();
static_assert(kDrawn.GroupBox1.Align == form1::TAlign::alClient, "the group box fills the chooser");
static_assert(kDrawn.Splitter1.Align == form1::TAlign::alLeft, "the splitter's strip is at the left edge");
static_assert(kDrawn.RadioButton1.Align == form1::TAlign::alNone &&
                  kDrawn.RadioButton2.Align == form1::TAlign::alNone,
              "the choices are placed by the group box");
static_assert(kDrawn.In_Memo.Align == form1::TAlign::alNone && kDrawn.Out_Memo.Align == form1::TAlign::alNone,
              "the boxes are out of view until ShowEditors docks them");

}  // namespace

TForm1::TForm1(QWidget* parent) : platform::TForm(parent) {
    // The veto first: it already judges the sizes that the description sets.
    OnCanResize = std::bind_front(&TForm1::FormCanResize, this);
    LoadDescription();
    SetCaption(u"Orlavane");
    DoubleBuffered = true;
    RadioButton1->SetCaption(u"Text 2 ASCII Code");
    RadioButton2->SetCaption(u"ASCII Code 2 Text");

    RadioButton1->OnClick = std::bind_front(&TForm1::RadioButton1Click, this);
    RadioButton2->OnClick = std::bind_front(&TForm1::RadioButton2Click, this);
    In_Memo->OnChange = std::bind_front(&TForm1::In_MemoChange, this);
}

void TForm1::LoadDescription() {
    constexpr form1::Description d = kDrawn;

    GroupBox1 = new platform::TGroupBox(this);
    RadioButton1 = new platform::TRadioButton(GroupBox1);
    RadioButton2 = new platform::TRadioButton(GroupBox1);
    // The boxes live in the splitter that divides them (which takes them, and their ownership, below),
    // hidden with it until the editor shows, so that nothing reaches them before.
    Splitter1 = new platform::TSplitter(this);
    In_Memo = new platform::TMemo;
    Out_Memo = new platform::TMemo;

    move(d.Form1.Left, d.Form1.Top);
    SetMinOuterSize(d.Form1.MinWidth, d.Form1.MinHeight);
    SetColor(d.Form1.Color);
    SetFontColor(d.Form1.FontColor);
    if (d.Form1.FontBold || d.Form1.FontItalic) {
        QFont style;
        style.setBold(d.Form1.FontBold);
        style.setItalic(d.Form1.FontItalic);
        setFont(style);
    }
    SetPosition(d.Form1.Position);

    // The group box fills the client area (alClient), inside its margins. The splitter is drawn
    // docked to the left edge (alLeft), a strip as wide as its bar with nothing beside it to divide:
    // it shows nothing until the editor, so its strip is kept as room at the group box's left, and the
    // splitter itself waits, hidden, where the editor's boxes will fill the client area.
    form1::TMargins groupMargins = d.GroupBox1.AlignWithMargins ? d.GroupBox1.Margins : form1::kNoMargins;
    groupMargins.Left += d.Splitter1.Width;
    DockClient(*GroupBox1, groupMargins);
    GroupBox1->SetCaption(d.GroupBox1.Caption);
    GroupBox1->Add(*RadioButton1);
    GroupBox1->Add(*RadioButton2);
    DockClient(*Splitter1, d.Splitter1.AlignWithMargins ? d.Splitter1.Margins : form1::kNoMargins);
    Splitter1->setHandleWidth(d.Splitter1.Width);
    Splitter1->Add(*In_Memo);
    Splitter1->Add(*Out_Memo);

    GroupBox1->SetTabOrder(d.GroupBox1.TabOrder);
    RadioButton1->SetTabOrder(d.RadioButton1.TabOrder);
    RadioButton2->SetTabOrder(d.RadioButton2.TabOrder);
    In_Memo->SetTabOrder(d.In_Memo.TabOrder);
    Out_Memo->SetTabOrder(d.Out_Memo.TabOrder);
    Splitter1->SetTabOrder(d.Splitter1.TabOrder);
    ApplyTabOrder();

    SetClientSize(d.Form1.ClientWidth, d.Form1.ClientHeight);
}

void TForm1::RadioButton1Click(QObject* /*Sender*/) {
    RadioButton1->SetChecked(true);
    CodeToText = false;
    ShowEditors();
}

void TForm1::RadioButton2Click(QObject* /*Sender*/) {
    RadioButton2->SetChecked(true);
    CodeToText = true;
    ShowEditors();
}

void TForm1::ShowEditors() {
    // First, because the veto judges the size changes just below.
    ResizeAllowed = true;
    SetOuterHeight(kEditorHeight);
    SetOuterWidth(kEditorWidth);
    In_Memo->SetMinHeight(kBoxMinHeight);
    Out_Memo->SetMinHeight(kBoxMinHeight);
    GroupBox1->SetVisible(false);
    // What each box holds, for a screen reader, now that the direction is known.
    In_Memo->setAccessibleName(CodeToText ? QStringLiteral("Character references to decode")
                                          : QStringLiteral("Text to encode"));
    Out_Memo->setAccessibleName(CodeToText ? QStringLiteral("Decoded text")
                                           : QStringLiteral("Character references"));
    Splitter1->SetBarName(u"Bar between input and output");
    // The input box at the top, the splitter under it, the output box filling the rest.
    Splitter1->Dock(*In_Memo, *Out_Memo);
    In_Memo->Clear();
    Out_Memo->Clear();
}

void TForm1::FormCanResize(QObject* /*Sender*/, int& /*NewWidth*/, int& /*NewHeight*/, bool& Resize) {
    Resize = ResizeAllowed;
}

void TForm1::In_MemoChange(QObject* /*Sender*/) {
    // Both directions convert the whole text of the input, resumed where it is as it was, so that a
    // keystroke in megabytes costs what it changed. Each answers with one edit of the output.
    platform::text::Document& input = In_Memo->TextDocument();
    platform::text::Document& output = Out_Memo->TextDocument();
    if (!CodeToText) {
        output.Apply(Encoder.Update(input, input.LastChange(), output));
        Encoder.Applied(output);
        return;
    }
    // Abandoned leaves the output as it is; a bad number throws past this handler to the error box.
    if (const std::optional<platform::text::Edit> edit = Decoder.Update(input, input.LastChange(), output)) {
        output.Apply(*edit);
        Decoder.Applied(output);
    }
}
