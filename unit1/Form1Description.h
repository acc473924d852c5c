// How the window looks when it is created: every property of the form and its controls, in one place.
// The constructor adds the captions and connects the handlers; everything else starts from here.
//
// The pixel geometry was drawn for a font of 11 pixels: the window is laid out by Qt in the
// desktop's font, so positions and sizes of the controls are the layout's, and the client size is a
// least size for the chooser. What stays as given: the form's minimum size, colours, font style and
// placement, the group box's docking and margins, the splitter's thickness, the tab order.
#pragma once

#include <string_view>

#include "platform/ui/control.h"
#include "platform/ui/form.h"

namespace form1 {

using platform::TAlign;
using platform::TColor;
using platform::TMargins;
using platform::TPosition;

struct FormProperties {
    int Left, Top, ClientWidth, ClientHeight;
    int MinWidth, MinHeight;  // Constraints, on the outer size
    TColor Color;
    // The font the window was drawn with, a desktop's standard font of its day. The window uses the desktop's
    // font instead, the one the platform theme gives, so only the style is applied.
    std::u16string_view FontName;
    int FontHeight;  // negative: the character height in pixels, at PixelsPerInch
    TColor FontColor;
    bool FontBold, FontItalic;  // with the default character set
    TPosition Position;
    int PixelsPerInch;  // the measure it was drawn at; Qt scales for the screen by itself
    int TextHeight;
};

struct ControlProperties {
    TAlign Align;
    bool AlignWithMargins;
    TMargins Margins;
    int Left, Top, Width, Height;
    std::u16string_view Caption;
    int TabOrder;
};

inline constexpr TMargins kNoMargins{0, 0, 0, 0};
inline constexpr TMargins kDefaultMargins{3, 3, 3, 3};

// As drawn, the two boxes lie below the client area of 264 x 62, and a splitter strip is docked to its
// left edge. Here the boxes are hidden instead, inside the splitter, until the editor shows.
struct Description {
    FormProperties Form1;
    ControlProperties Splitter1, GroupBox1, RadioButton1, RadioButton2, In_Memo, Out_Memo;
};

Description Form1Description();

}  // namespace form1
