// What every control of a window adds to the Qt widget that does its work: the window's own names
// for showing, hiding and sizing a control, and its place in the tab order.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QObject;

namespace platform {

using TNotifyEvent = std::function<void(QObject* sender)>;

// Where a control sits in its parent, as a window's description gives it: left to the layout
// (alNone), docked to an edge, or filling what the docked controls leave (alClient).
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// The room kept free around a control docked with margins; by default 3 pixels on each side.
struct TMargins {
    int Left = 3;
    int Top = 3;
    int Right = 3;
    int Bottom = 3;
};

inline constexpr TMargins kDefaultMargins{};
inline constexpr TMargins kNoMargins{0, 0, 0, 0};

// The text of a caption as it is drawn: in the direction of its own first letter, with a mark at
// either end that holds the punctuation to it, whichever way the window is laid out. An English
// caption ("Select: ") reads left to right in a window mirrored for a language written right to left,
// instead of turning into ":Select".
inline QString InItsOwnDirection(const QString& caption) {
    if (caption.isEmpty())
        return caption;
    const QChar mark(caption.isRightToLeft() ? 0x200F : 0x200E);  // RIGHT-TO-LEFT or LEFT-TO-RIGHT MARK
    return mark + caption + mark;
}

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
