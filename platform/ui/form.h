// A top-level window laid out by Qt: the controls docked into its client area, a veto on size
// changes, and a placement on one screen when it first shows.
#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ui/control.h"

class QVBoxLayout;

namespace platform {

using TCanResizeEvent = std::function<void(QObject* sender, int& newWidth, int& newHeight, bool& resize)>;

enum class TPosition { poDesigned, poDesktopCenter };

// The desktop's own colours, by what they are for, so that the window follows the user's theme.
enum class TColor { clBtnFace, clWindow, clWindowText };

class TForm : public QWidget, public TControl {
  public:
    explicit TForm(QWidget* parent = nullptr);
    QWidget* Widget() override { return this; }

    void SetCaption(std::u16string_view caption);

    // Lets `control` fill the client area, `margins` inside its edges. Controls docked so stand one
    // above another in the order docked; a hidden one takes no room, so each shows alone in turn.
    void DockClient(TControl& control, TMargins margins = kNoMargins);

    // The client size the window opens with. It is larger where its controls need more in the
    // desktop's font, so that every caption shows whole.
    void SetClientSize(int width, int height);

    // The outer size, frame included. Changing it asks OnCanResize first. A display may apply a new
    // size some time after it was asked for; these give the size the window is heading for.
    int OuterWidth() const { return accepted_.width() + FrameExtra().width(); }
    int OuterHeight() const { return accepted_.height() + FrameExtra().height(); }
    // The top-left corner stays where it is, unless the window would then leave the available area of
    // its screen: then it moves just enough to fit, and is no larger than that area.
    void SetOuterWidth(int width);
    void SetOuterHeight(int height);

    // Constraints.MinWidth and Constraints.MinHeight, on the outer size. The window never gets smaller
    // than its visible controls' own minimum either.
    void SetMinOuterSize(int width, int height);

    void SetColor(TColor color);
    void SetFontColor(TColor color);

    // poDesktopCenter: centred, frame included, on the available area of the screen under the pointer
    // when first shown.
    void SetPosition(TPosition position) { position_ = position; }

    // Qt draws every widget off screen before it reaches the screen; the flag is kept for what it says.
    bool DoubleBuffered = false;

    // Asked before every change of the size, the user's included. While it refuses, the window also
    // tells the window manager that its size is fixed, and offers no maximize button.
    TCanResizeEvent OnCanResize;

    // Called by the application for its main window.
    void SetOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

    // Makes Tab follow the controls' TabOrder: by the order of each control's parent first, then by its
    // own, among every control inside the window that takes the focus.
    void ApplyTabOrder();

  protected:
    bool event(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    bool CanResize(int& width, int& height);
    void ApplyOuterSize(int width, int height);
    // Where given, `position` is the client area's new top-left corner.
    void ResizeClientTo(QSize client, std::optional<QPoint> position = std::nullopt);
    // Whether the window's new size is the user's doing, rather than the display's answer to the
    // program.
    bool IsTheUsers(QSize size) const;
    void GiveUpWantedSize();
    void Settle();
    void UpdateSizePolicy();
    void SetMaximizable(bool maximizable);
    void PlaceOnScreen();
    // Bounds the wanted size by the screen's available area; where the frame's top-left corner must
    // move for the window to fit, the corner it moves to.
    std::optional<QPoint> FitOnScreen();
    QMargins Frame() const;
    QSize FrameExtra() const;

    QVBoxLayout* client_;
    TPosition position_ = TPosition::poDesigned;
    QSize designedClient_{0, 0};
    QSize minOuter_{0, 0};
    QSize accepted_;  // the last size the veto let through, or the program set
    // The outer size the program last asked for, kept through a change of the window frame until the
    // user resizes or maximizes; every client size the program has given the window since, which may
    // still come back from the display.
    QSize wantedOuter_;
    std::vector<QSize> given_;
    std::vector<QSize> limits_;  // the least sizes set since, which a window manager applies late
    int reasked_ = 0;            // how often the wanted size has been asked for again
    QElapsedTimer sinceAsked_;   // since the program last asked for a size or set new limits
    // A window manager answers one change with several events (the frame, the state, the geometry);
    // the window looks at the outcome once they have all come in.
    QTimer settling_;
    bool placed_ = false;
    // Centred before the window manager had put its frame around the window: centred again, once,
    // when the frame is first known.
    bool centreWithFrame_ = false;
    std::function<void()> onClose_;
};

}  // namespace platform
