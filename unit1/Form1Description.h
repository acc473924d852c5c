// How the window looks when it is created: every property of the form and its controls, in one place.
// The constructor adds the captions and connects the handlers; everything else starts from here.
//
// The pixel geometry was drawn for a font of 11 pixels: the window is laid out by Qt in the desktop's
// font, so the positions and sizes of the controls are the layout's, and the client size is a least
// size for the chooser. What the loader takes from here: the form's place, least size, colours, font
// style and placement on the screen; each control's docking (Align), margins and tab order; the
// splitter's thickness. The controls' Left, Top, Width and Height stay as drawn, for whoever compares
// the window with its drawing.
#pragma once

#include <string_view>

#include "platform/ui/control.h"
#include "platform/ui/form.h"

namespace form1 {

using platform::kDefaultMargins;
using platform::kNoMargins;
using platform::TAlign;
using platform::TColor;
using platform::TMargins;
using platform::TPosition;

// The drawing's font, Tahoma at a height of -11 (characters 11 pixels high) with a text height of 13,
// at 96 pixels per inch, is not here: the window takes the desktop's font, the one the platform theme
// gives, and Qt scales for the screen by itself. Only the font's colour and style are kept.
struct FormProperties {
    int Left, Top, ClientWidth, ClientHeight;
    int MinWidth, MinHeight;  // Constraints, on the outer size
    TColor Color;
    TColor FontColor;
    bool FontBold, FontItalic;  // with the default character set
    TPosition Position;
};

struct ControlProperties {
    TAlign Align;
    bool AlignWithMargins;
    TMargins Margins;
    int Left, Top, Width, Height;
    std::u16string_view Caption;
    int TabOrder;
};

// As drawn, the two boxes lie below the client area of 264 x 62, and a splitter strip is docked to its
// left edge. Here the boxes are hidden instead, inside the splitter, until the editor shows.
struct Description {
    FormProperties Form1;
    ControlProperties Splitter1, GroupBox1, RadioButton1, RadioButton2, In_Memo, Out_Memo;
};

constexpr Description Form1Description() {
    return Description{
        .Form1 = {.Left = 0,
                  .Top = 0,
                  .ClientWidth = 264,
                  .ClientHeight = 62,
                  .MinWidth = 280,
                  .MinHeight = 100,
                  .Color = TColor::clBtnFace,
                  .FontColor = TColor::clWindowText,
                  .FontBold = false,
                  .FontItalic = false,
                  .Position = TPosition::poDesktopCenter},
        .Splitter1 = {.Align = TAlign::alLeft,
                      .AlignWithMargins = false,
                      .Margins = kNoMargins,
                      .Left = 0,
                      .Top = 0,
                      .Width = 3,
                      .Height = 62,
                      .Caption = {},
                      .TabOrder = -1},
        .GroupBox1 = {.Align = TAlign::alClient,
                      .AlignWithMargins = true,
                      .Margins = kDefaultMargins,
                      .Left = 6,
                      .Top = 3,
                      .Width = 255,
                      .Height = 56,
                      .Caption = u"Select: ",
                      .TabOrder = 0},
        .RadioButton1 = {.Align = TAlign::alNone,
                         .AlignWithMargins = false,
                         .Margins = kDefaultMargins,
                         .Left = 8,
                         .Top = 24,
                         .Width = 113,
                         .Height = 17,
                         .Caption = {},
                         .TabOrder = 0},
        .RadioButton2 = {.Align = TAlign::alNone,
                         .AlignWithMargins = false,
                         .Margins = kDefaultMargins,
                         .Left = 139,
                         .Top = 24,
                         .Width = 113,
                         .Height = 17,
                         .Caption = {},
                         .TabOrder = 1},
        .In_Memo = {.Align = TAlign::alNone,
                    .AlignWithMargins = false,
                    .Margins = kDefaultMargins,
                    .Left = 0,
                    .Top = 103,
                    .Width = 705,
                    .Height = 124,
                    .Caption = {},
                    .TabOrder = 1},
        .Out_Memo = {.Align = TAlign::alNone,
                     .AlignWithMargins = false,
                     .Margins = kDefaultMargins,
                     .Left = 0,
                     .Top = 272,
                     .Width = 705,
                     .Height = 89,
                     .Caption = {},
                     .TabOrder = 2},
    };
}

}  // namespace form1
