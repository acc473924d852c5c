// How the window looks when it is created: every property of the form and its controls, in one place.
// The constructor adds only the captions; everything else the window does starts from here.
#pragma once

#include <string_view>

#include "platform/ui/controls.h"

class TForm1;

namespace form1 {

using platform::TAlign;
using platform::TColor;
using platform::TMargins;
using platform::TPosition;

using TNotifyHandler = void (TForm1::*)(QObject*);
using TCanResizeHandler = void (TForm1::*)(QObject*, int&, int&, bool&);

struct FormProperties {
    int Left, Top, ClientWidth, ClientHeight;
    int MinWidth, MinHeight;  // Constraints, on the outer size
    TColor Color;
    std::u16string_view FontName;
    int FontHeight;  // negative: the character height in pixels, at PixelsPerInch
    TColor FontColor;
    bool FontBold, FontItalic;  // with the default character set
    TPosition Position;
    int PixelsPerInch;
    int TextHeight;
    TCanResizeHandler OnCanResize;
};

struct ControlProperties {
    TAlign Align;
    bool AlignWithMargins;
    TMargins Margins;
    int Left, Top, Width, Height;
    std::u16string_view Caption;
    int TabOrder;
    TNotifyHandler OnEvent;  // OnClick of a radio button, OnChange of a memo
};

inline constexpr TMargins kNoMargins{0, 0, 0, 0};
inline constexpr TMargins kDefaultMargins{3, 3, 3, 3};

// With a client area of 264 x 62 the two boxes lie below what is visible: at first the user sees only
// the splitter at the left edge and the group box with its two choices.
struct Description {
    FormProperties Form1;
    ControlProperties Splitter1, GroupBox1, RadioButton1, RadioButton2, In_Memo, Out_Memo;
};

Description Form1Description();

}  // namespace form1
