// What every control of a window adds to the Qt widget that does its work: the window's own names
// for showing, hiding and sizing a control, and its place in the tab order.
#pragma once

#include <QWidget>

#include <functional>

class QObject;

namespace platform {

using TNotifyEvent = std::function<void(QObject* sender)>;

// Where a control sits in its parent, as a window's description gives it: left to the layout
// (alNone), docked to an edge, or filling what the docked controls leave (alClient).
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

struct TMargins {
    int Left = 3;
    int Top = 3;
    int Right = 3;
    int Bottom = 3;
};

class TControl {
  public:
    virtual ~TControl() = default;
    virtual QWidget* Widget() = 0;

    // A hidden control takes no room in the layout and never takes the keyboard focus.
    void SetVisible(bool visible) { Widget()->setVisible(visible); }

    // Constraints.MinHeight: no layout and no splitter makes the control lower than this.
    void SetMinHeight(int height) { Widget()->setMinimumHeight(height); }

    // Where Tab reaches the control among those of the same parent (see TForm::ApplyTabOrder). A
    // negative order gives the control no place of its own; what it holds still has one.
    void SetTabOrder(int order) { tabOrder_ = order; }
    int TabOrder() const noexcept { return tabOrder_; }

  private:
    int tabOrder_ = -1;
};

}  // namespace platform
