// The window and the controls the program is built from, each a thin layer over the Qt widget that
// does the work. They add what Qt's widgets do not have in this form: docking to the edges of the
// window, a veto on size changes, and event handlers that may throw (see Dispatch).
#pragma once

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStringView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

class QMimeData;
class QObject;

namespace platform {

using TNotifyEvent = std::function<void(QObject* sender)>;
using TCanResizeEvent = std::function<void(QObject* sender, int& newWidth, int& newHeight, bool& resize)>;

// Where a control sits in its window: at its own bounds (alNone), docked to an edge with its own
// thickness, or filling what the docked controls leave (alClient).
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

enum class TPosition { poDesigned, poDesktopCenter };

// The desktop's own colours, by what they are for, so that the window follows the user's theme.
enum class TColor { clBtnFace, clWindow, clWindowText };

struct TMargins {
    int Left = 3;
    int Top = 3;
    int Right = 3;
    int Bottom = 3;
};

// What every control adds to its Qt widget.
class TControl {
  public:
    virtual ~TControl() = default;
    virtual QWidget* Widget() = 0;

    TAlign Align() const noexcept { return align_; }
    void SetAlign(TAlign align);

    // Docked controls keep a gap of Margins around them when this is set.
    bool AlignWithMargins = false;
    TMargins Margins;

    int Left() { return Widget()->x(); }
    int Top() { return Widget()->y(); }
    int Width() { return Widget()->width(); }
    int Height() { return Widget()->height(); }
    void SetTop(int top);
    void SetTabOrder(int order) { tabOrder_ = order; }
    int TabOrder() const noexcept { return tabOrder_; }

    void SetVisible(bool visible);
    bool Visible() { return !Widget()->isHidden(); }

    // Constraints.MinHeight: docking never makes the control lower than this.
    void SetMinHeight(int height);

  protected:
    void RequestRealign();

  private:
    TAlign align_ = TAlign::alNone;
    int tabOrder_ = 0;
};

class TForm : public QWidget, public TControl {
  public:
    explicit TForm(QWidget* parent = nullptr);
    QWidget* Widget() override { return this; }

    QString Caption() const { return windowTitle(); }
    void SetCaption(std::u16string_view caption);

    // The client area, inside the window frame.
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    void SetClientSize(int width, int height);

    // The outer size, frame included. Changing it asks OnCanResize first. A display may apply a new
    // size some time after it was asked for; these give the size the window is heading for.
    int OuterWidth() const { return accepted_.width() + FrameExtra().width(); }
    int OuterHeight() const { return accepted_.height() + FrameExtra().height(); }
    void SetOuterWidth(int width);
    void SetOuterHeight(int height);

    // Constraints.MinWidth and Constraints.MinHeight, on the outer size.
    void SetMinOuterSize(int width, int height);

    void SetColor(TColor color);
    void SetFontColor(TColor color);

    void SetPosition(TPosition position) { position_ = position; }
    TPosition Position() const noexcept { return position_; }

    // Qt draws every widget off screen before it is shown, so a window is always double-buffered; the
    // flag is kept for what it says.
    bool DoubleBuffered = false;

    TCanResizeEvent OnCanResize;

    // Lays the docked controls out again; the form does it by itself on every size change.
    void Realign();

    // Called by the application for its main window.
    void SetOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

    // Makes Tab follow the controls' TabOrder, as in the window's description.
    void ApplyTabOrder();

    // Moves the edge that `splitter` shares with the control docked before it to `position`.
    void MoveSplitter(TControl* splitter, int position);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void ScaleToFitCaptions();
    bool CanResize(int& width, int& height);
    void ApplyOuterSize(int width, int height);
    void KeepOuterSize();
    void ResizeClientTo(QSize client);
    void UpdateSizePolicy();
    QSize FrameExtra() const;

    TPosition position_ = TPosition::poDesigned;
    QSize minOuter_{0, 0};
    QSize wantedOuter_;  // the outer size last asked for by the program, until the user resizes
    QSize frameUsed_;
    QTimer frameTimer_;
    int frameChecks_ = 0;
    QSize accepted_;  // the last size the veto let through
    bool placed_ = false;
    std::function<void()> onClose_;
};

class TGroupBox : public QGroupBox, public TControl {
  public:
    explicit TGroupBox(QWidget* parent = nullptr);
    QWidget* Widget() override { return this; }
    void SetCaption(std::u16string_view caption);
};

class TRadioButton : public QRadioButton, public TControl {
  public:
    explicit TRadioButton(QWidget* parent = nullptr);
    QWidget* Widget() override { return this; }
    void SetCaption(std::u16string_view caption);
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }

    // Runs when the user chooses the button, by mouse or keyboard.
    TNotifyEvent OnClick;
};

// The bar between two docked controls; dragging it moves their shared edge.
class TSplitter : public QWidget, public TControl {
  public:
    explicit TSplitter(QWidget* parent = nullptr);
    QWidget* Widget() override { return this; }

    // Neither neighbour is made smaller than this by dragging.
    int MinSize = 30;

    // The bar's thickness across its edge.
    static constexpr int kThickness = 3;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    friend class TControl;
    void UpdateCursor();
    bool dragging_ = false;
    int grabOffset_ = 0;
};

}  // namespace platform
