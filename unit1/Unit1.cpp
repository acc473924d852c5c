#include "unit1/Unit1.h"

#include <QFont>

#include <string_view>

#include "conversion/references.h"
#include "platform/ui/qtstring.h"
#include "unit1/Form1Description.h"

TForm1* Form1 = nullptr;
bool ResizeAllowed = false;

namespace {

using platform::TAlign;

void Apply(platform::TControl& control, const form1::ControlProperties& p) {
    control.Widget()->setGeometry(p.Left, p.Top, p.Width, p.Height);
    control.AlignWithMargins = p.AlignWithMargins;
    control.Margins = p.Margins;
    control.SetTabOrder(p.TabOrder);
    control.SetAlign(p.Align);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : platform::TForm(parent) {
    LoadDescription();
    SetCaption(u"Orlavane");
    DoubleBuffered = true;
    RadioButton1->SetCaption(u"Text 2 ASCII Code");
    RadioButton2->SetCaption(u"ASCII Code 2 Text");
}

void TForm1::LoadDescription() {
    const form1::Description d = form1::Form1Description();

    // The veto comes first: it already judges the sizes set here.
    OnCanResize = [this, handler = d.Form1.OnCanResize](QObject* sender, int& w, int& h, bool& resize) {
        (this->*handler)(sender, w, h, resize);
    };
    move(d.Form1.Left, d.Form1.Top);
    SetClientSize(d.Form1.ClientWidth, d.Form1.ClientHeight);
    SetMinOuterSize(d.Form1.MinWidth, d.Form1.MinHeight);
    QFont font(platform::ToQString(d.Form1.FontName));
    font.setPixelSize(-d.Form1.FontHeight);
    font.setBold(d.Form1.FontBold);
    font.setItalic(d.Form1.FontItalic);
    setFont(font);
    SetColor(d.Form1.Color);
    SetFontColor(d.Form1.FontColor);
    SetPosition(d.Form1.Position);

    auto notify = [this](form1::TNotifyHandler handler) -> platform::TNotifyEvent {
        if (handler == nullptr)
            return {};
        return [this, handler](QObject* sender) { (this->*handler)(sender); };
    };

    GroupBox1 = new platform::TGroupBox(this);
    GroupBox1->SetCaption(d.GroupBox1.Caption);
    RadioButton1 = new platform::TRadioButton(GroupBox1);
    RadioButton1->OnClick = notify(d.RadioButton1.OnEvent);
    RadioButton2 = new platform::TRadioButton(GroupBox1);
    RadioButton2->OnClick = notify(d.RadioButton2.OnEvent);
    In_Memo = new platform::TMemo(this);
    In_Memo->OnChange = notify(d.In_Memo.OnEvent);
    Out_Memo = new platform::TMemo(this);
    Out_Memo->OnChange = notify(d.Out_Memo.OnEvent);
    Splitter1 = new platform::TSplitter(this);

    Apply(*Splitter1, d.Splitter1);
    Apply(*GroupBox1, d.GroupBox1);
    Apply(*RadioButton1, d.RadioButton1);
    Apply(*RadioButton2, d.RadioButton2);
    Apply(*In_Memo, d.In_Memo);
    // Each docking setting lays the window out again, so the last one leaves it laid out.
    Apply(*Out_Memo, d.Out_Memo);
    ApplyTabOrder();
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
    SetOuterHeight(350);
    SetOuterWidth(500);
    In_Memo->SetMinHeight(150);
    Out_Memo->SetMinHeight(150);
    GroupBox1->SetVisible(false);
    In_Memo->SetAlign(TAlign::alTop);
    Splitter1->SetAlign(TAlign::alTop);
    Splitter1->SetTop(In_Memo->Top() + In_Memo->Height());
    Out_Memo->SetAlign(TAlign::alClient);
    In_Memo->Clear();
    Out_Memo->Clear();
}

void TForm1::FormCanResize(QObject* /*Sender*/, int& /*NewWidth*/, int& /*NewHeight*/, bool& Resize) {
    Resize = ResizeAllowed;
}

void TForm1::In_MemoChange(QObject* /*Sender*/) {
    const QString text = In_Memo->QText();
    const std::u16string_view input = platform::ToU16View(text);
    if (!CodeToText) {
        Out_Memo->SetText(conversion::EncodeReferences(input));
        return;
    }
    // Abandoned leaves the output as it is; a bad number throws past this handler to the error box.
    if (const conversion::DecodeOutcome decoded = conversion::DecodeReferences(input)) {
        Out_Memo->SetText(*decoded);
    }
}
