/*
 * Carries out a window's layout and sizing on top of plain Qt widgets. A change to a docked
 * control goes through RequestRealign to the form's Realign, which hands out the client area again
 * from the controls' current positions and sizes. The form's outer size runs through CanResize,
 * ApplyOuterSize and ResizeClientTo, and accepted_ holds the client size last agreed, by which
 * resizeEvent tells the program's own resizes from outside ones. accepted_ must therefore be set
 * before a resize is sent. A splitter turns mouse drags into MoveSplitter calls, which resize the
 * control before the bar and lay out the rest.
 */
#include "platform/ui/controls.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/qtstring.h"

namespace platform {

// ---------------------------------------------------------------------------------------------------
// TControl

void TControl::SetAlign(TAlign align) {
    align_ = align;
    // The thickness has to be right before the realign below, because Realign takes a docked
    // control's extent from its current size and leaves it as it is.
    if (auto* splitter = dynamic_cast<TSplitter*>(this)) {
        // A bar docked to an edge keeps its thickness across that edge.
        if (align == TAlign::alTop || align == TAlign::alBottom) {
            splitter->resize(splitter->width(), TSplitter::kThickness);
        } else if (align == TAlign::alLeft || align == TAlign::alRight) {
            splitter->resize(TSplitter::kThickness, splitter->height());
        }
        splitter->UpdateCursor();
    }
    RequestRealign();
}

// For a docked control the new top is a sort key rather than a final position. With two controls
// 40 high docked to the top at 0 and 40, SetTop(50) on the first puts it second: Realign then
// places the other at 0 and this one at 40.
void TControl::SetTop(int top) {
    Widget()->move(Widget()->x(), top);
    RequestRealign();
}

// Realign skips hidden controls, so the room of one just hidden goes to the others at once.
void TControl::SetVisible(bool visible) {
    Widget()->setVisible(visible);
    RequestRealign();
}

// Qt enlarges a widget that is lower than its new minimum, so the controls docked around it have
// to be placed again.
void TControl::SetMinHeight(int height) {
    Widget()->setMinimumHeight(height);
    RequestRealign();
}

// Does nothing for a control with no parent, or whose direct parent is not a TForm, such as one
// inside a group box.
void TControl::RequestRealign() {
    if (auto* form = dynamic_cast<TForm*>(Widget()->parentWidget()))
        form->Realign();
}

// ---------------------------------------------------------------------------------------------------
// TForm

TForm::TForm(QWidget* parent) : QWidget(parent) {
    // Closing only hides the window; the object lives on until its owner destroys it, and can be
    // shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    frameTimer_.setInterval(25);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { KeepOuterSize(); });
}

namespace {

// Colours become palette roles, not fixed values, so they follow the palette in force.
QPalette::ColorRole RoleOf(TColor color) {
    switch (color) {
        case TColor::clBtnFace:
            return QPalette::Window;
        case TColor::clWindow:
            return QPalette::Base;
        case TColor::clWindowText:
            return QPalette::WindowText;
    }
    return QPalette::Window;
}

}  // namespace

void TForm::SetColor(TColor color) {
    setBackgroundRole(RoleOf(color));
}

void TForm::SetFontColor(TColor color) {
    setForegroundRole(RoleOf(color));
}

void TForm::SetCaption(std::u16string_view caption) {
    setWindowTitle(ToQString(caption));
}

// Sets the size without asking OnCanResize. Since accepted_ already equals the new size when the
// resize event comes, resizeEvent does not ask either.
void TForm::SetClientSize(int width, int height) {
    accepted_ = QSize(width, height);
    resize(accepted_);
}

namespace {

// The client size that makes `outer` with a frame of `frame` around it.
QSize ClientSizeFor(QSize outer, QSize frame) {
    // An outer size smaller than the frame gives zero, not a negative size: 300x20 less a frame of
    // 8x30 is 292x0.
    return (outer - frame).expandedTo(QSize(0, 0));
}

}  // namespace

// The frame's two sides added together: an outer 816x639 around a client area of 800x600 gives
// 16x39. A form embedded in another widget has no frame.
QSize TForm::FrameExtra() const {
    if (!isWindow())
        return {0, 0};
    const QSize extra = frameGeometry().size() - geometry().size();
    return {std::max(0, extra.width()), std::max(0, extra.height())};
}

bool TForm::CanResize(int& width, int& height) {
    if (!OnCanResize)
        return true;
    // Stays false if the handler throws, for Dispatch swallows the exception before the assignment
    // is reached; a failing handler thus counts as a refusal.
    bool allowed = false;
    Dispatch([&] {
        bool resize = true;
        OnCanResize(this, width, height, resize);
        allowed = resize;
    });
    return allowed;
}

// The handler is asked about the whole outer size, with the height as it stands; a refusal leaves
// the window untouched.
void TForm::SetOuterWidth(int width) {
    int newWidth = width;
    int newHeight = OuterHeight();
    if (CanResize(newWidth, newHeight))
        ApplyOuterSize(newWidth, newHeight);
}

void TForm::SetOuterHeight(int height) {
    int newWidth = OuterWidth();
    int newHeight = height;
    if (CanResize(newWidth, newHeight))
        ApplyOuterSize(newWidth, newHeight);
}

void TForm::ApplyOuterSize(int width, int height) {
    wantedOuter_ = QSize(width, height);
    // Remembered so that KeepOuterSize can tell when the frame differs from the one this client
    // size was worked out for.
    frameUsed_ = FrameExtra();
    const QSize wanted = ClientSizeFor(wantedOuter_, frameUsed_);
    // Must come before UpdateSizePolicy, which pins both limits to accepted_ when the handler
    // refuses growth; the old value would fix the window at its old size.
    accepted_ = wanted;
    UpdateSizePolicy();
    // The limits set just above may already have sent a resize of their own.
    ResizeClientTo(wanted);
    // A window manager may draw a different frame once the window has become resizable, and says so
    // only some time later; until it has settled, the outer size asked for is kept by adjusting the
    // client area to the frame.
    frameChecks_ = 20;
    // Twenty ticks of 25 ms watch the frame for about half a second. A further call in that time
    // starts the count afresh.
    frameTimer_.start();
}

void TForm::KeepOuterSize() {
    // The last tick stops the timer but still makes its check below.
    if (--frameChecks_ <= 0)
        frameTimer_.stop();
    const QSize extra = FrameExtra();
    if (!wantedOuter_.isValid() || extra == frameUsed_)
        return;
    // If 800x600 was asked for while the frame measured 0x0, and it now measures 16x39, the client
    // area shrinks from 800x600 to 784x561 and the outer size holds.
    frameUsed_ = extra;
    ResizeClientTo(ClientSizeFor(wantedOuter_, extra));
}

// The size is clamped here just as Qt clamps it in resize(). Otherwise the size that arrives would
// differ from accepted_, and resizeEvent would take it for a change from outside.
void TForm::ResizeClientTo(QSize client) {
    // On a real display the new size arrives later, so the size asked for is what counts from here on.
    accepted_ = client.expandedTo(minimumSize()).boundedTo(maximumSize());
    resize(accepted_);
}

// Kept as an outer size and converted with the frame of the moment each time the policy is
// updated, as the frame may not be known yet.
void TForm::SetMinOuterSize(int width, int height) {
    minOuter_ = QSize(width, height);
    UpdateSizePolicy();
}

void TForm::UpdateSizePolicy() {
    // While the veto refuses, the window manager is told that the size is fixed, so the border cannot
    // even be dragged; a change that still arrives is undone in resizeEvent.
    int probeWidth = OuterWidth() + 1;
    int probeHeight = OuterHeight() + 1;
    // One pixel more each way asks whether the window may grow at all. The handler is thus also
    // called when nothing is being resized, and must not take a call as a sign that a resize
    // follows.
    if (!CanResize(probeWidth, probeHeight)) {
        setMinimumSize(accepted_);
        setMaximumSize(accepted_);
        return;
    }
    // Both limits are set again here because an earlier refusal may have pinned them to one size.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumSize(ClientSizeFor(minOuter_, FrameExtra()));
}

void TForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A size equal to accepted_ is the program's own and needs no permission. Until a size has
    // been set, accepted_ is invalid and whatever arrives is simply laid out.
    if (size() != accepted_ && accepted_.isValid()) {
        const QSize extra = FrameExtra();
        int newWidth = width() + extra.width();
        int newHeight = height() + extra.height();
        if (CanResize(newWidth, newHeight)) {
            accepted_ = size();
            // Past the settling of the frame, a new size is the user's, and it is kept as it is.
            if (!frameTimer_.isActive())
                wantedOuter_ = QSize();
        } else {
            // The event for the size put back finds size() equal to accepted_, so it does not ask
            // again and goes straight to the realign; that is why this one returns without it.
            resize(accepted_);
            return;
        }
    }
    Realign();
}

void TForm::ScaleToFitCaptions() {
    // A window is laid out in pixels for the font it was designed with; where the font found here is
    // wider, the window is widened in proportion so that no caption is cut off.
    double ratio = 1.0;
    // The search goes through nested widgets too, and the button most short of room sets one ratio
    // for the whole window: 80 pixels wide but needing 100 gives 1.25.
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        if (button->width() > 0 && button->sizeHint().width() > button->width()) {
            ratio = std::max(ratio, static_cast<double>(button->sizeHint().width()) / button->width());
        }
    }
    if (ratio <= 1.0)
        return;
    // Adding 0.5 rounds to the nearest pixel: 90 at a ratio of 1.25 is 112.5 and becomes 113.
    auto scaled = [ratio](int v) { return static_cast<int>(v * ratio + 0.5); };
    for (QWidget* child : findChildren<QWidget*>()) {
        // Docked controls are left out, since Realign places them when the window takes its new
        // width.
        auto* control = dynamic_cast<TControl*>(child);
        if (control == nullptr || control->Align() != TAlign::alNone)
            continue;
        child->setGeometry(scaled(child->x()), child->y(), scaled(child->width()), child->height());
    }
    accepted_.setWidth(scaled(accepted_.width()));
    // The limits may be pinned to the old width and would hold the resize back. showEvent calls
    // UpdateSizePolicy afterwards, which sets them again.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(accepted_);
}

void TForm::showEvent(QShowEvent* event) {
    // Done on the first show only, so a window hidden and shown again stays where the user moved
    // it. Scaling comes first because the centring uses the resulting width.
    if (!placed_ && isWindow()) {
        placed_ = true;
        ScaleToFitCaptions();
        if (position_ == TPosition::poDesktopCenter) {
            QScreen* screen = QGuiApplication::primaryScreen();
            if (screen != nullptr) {
                // This is the area of all screens together: two screens 1920 wide side by side
                // make 3840, and a window 800 wide is placed at x = 1520.
                const QRect desktop = screen->virtualGeometry();
                const QSize outer = frameGeometry().size();
                move(desktop.x() + (desktop.width() - outer.width()) / 2,
                     desktop.y() + (desktop.height() - outer.height()) / 2);
            }
        }
    }
    UpdateSizePolicy();
    QWidget::showEvent(event);
}

void TForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A close that was refused leaves the event ignored, and onClose_ is not called.
    if (event->isAccepted() && onClose_)
        onClose_();
}

namespace {

// std::sort does not keep equal elements in their order, so the order is carried along and
// compared.
struct Docked {
    TControl* control;
    std::size_t order;  // creation order breaks ties
};

}  // namespace

// Top and bottom controls are placed first and take the full width; left and right ones share the
// height that remains, and client controls get what is left. The present positions decide the
// order within an edge, so running it again without a change gives the same layout.
void TForm::Realign() {
    std::vector<Docked> top, bottom, left, right, client;
    std::size_t order = 0;
    for (QObject* child : children()) {
        auto* control = dynamic_cast<TControl*>(child);
        if (control == nullptr || !control->Visible())
            continue;
        const Docked d{control, order++};
        switch (control->Align()) {
            case TAlign::alTop:
                top.push_back(d);
                break;
            case TAlign::alBottom:
                bottom.push_back(d);
                break;
            case TAlign::alLeft:
                left.push_back(d);
                break;
            case TAlign::alRight:
                right.push_back(d);
                break;
            case TAlign::alClient:
                client.push_back(d);
                break;
            case TAlign::alNone:
                break;
        }
    }
    // Controls docked to the same edge keep the order they stand in, nearest to the edge first.
    auto by = [](auto key) {
        return [key](const Docked& a, const Docked& b) {
            const int ka = key(a.control);
            const int kb = key(b.control);
            return ka != kb ? ka < kb : a.order < b.order;
        };
    };
    std::sort(top.begin(), top.end(), by([](TControl* c) { return c->Top(); }));
    // The far edge is negated so that the control nearest the bottom sorts first: edges at 600 and
    // 560 become -600 and -560.
    std::sort(bottom.begin(), bottom.end(), by([](TControl* c) { return -(c->Top() + c->Height()); }));
    std::sort(left.begin(), left.end(), by([](TControl* c) { return c->Left(); }));
    std::sort(right.begin(), right.end(), by([](TControl* c) { return -(c->Left() + c->Width()); }));

    // x, y, w and h describe the rectangle still free; each docked control cuts its extent and
    // margins off one side.
    int x = 0;
    int y = 0;
    int w = width();
    int h = height();
    auto margins = [](TControl* c) { return c->AlignWithMargins ? c->Margins : TMargins{0, 0, 0, 0}; };
    auto place = [](TControl* c, int cx, int cy, int cw, int ch) {
        // In a window too small for its docked controls the free room goes negative; such a
        // control gets a size of zero.
        c->Widget()->setGeometry(cx, cy, std::max(0, cw), std::max(0, ch));
    };
    for (const Docked& d : top) {
        const TMargins m = margins(d.control);
        const int ch = d.control->Height();
        place(d.control, x + m.Left, y + m.Top, w - m.Left - m.Right, ch);
        // The height is read again after placing, so that what is subtracted is what the widget
        // really took. In a window 600 high, a control of 40 with margins of 3 uses 46, leaving y
        // = 46 and h = 554.
        const int used = d.control->Height() + m.Top + m.Bottom;
        y += used;
        h -= used;
    }
    for (const Docked& d : bottom) {
        const TMargins m = margins(d.control);
        const int ch = d.control->Height();
        // Measured up from the lower end of the free room: with y = 46, h = 554, a height of 20
        // and a margin of 3, the control starts at 577 and ends 3 pixels above 600.
        place(d.control, x + m.Left, y + h - ch - m.Bottom, w - m.Left - m.Right, ch);
        h -= d.control->Height() + m.Top + m.Bottom;
    }
    for (const Docked& d : left) {
        const TMargins m = margins(d.control);
        const int cw = d.control->Width();
        place(d.control, x + m.Left, y + m.Top, cw, h - m.Top - m.Bottom);
        const int used = d.control->Width() + m.Left + m.Right;
        x += used;
        w -= used;
    }
    for (const Docked& d : right) {
        const TMargins m = margins(d.control);
        const int cw = d.control->Width();
        place(d.control, x + w - cw - m.Right, y + m.Top, cw, h - m.Top - m.Bottom);
        w -= d.control->Width() + m.Left + m.Right;
    }
    // The free rectangle is not reduced here, so several visible client controls would lie over
    // one another.
    for (const Docked& d : client) {
        const TMargins m = margins(d.control);
        place(d.control, x + m.Left, y + m.Top, w - m.Left - m.Right, h - m.Top - m.Bottom);
    }
}

// The position is where the bar's leading edge should go, in the form's coordinates. Only bars
// docked to the top or left are moved.
void TForm::MoveSplitter(TControl* splitter, int position) {
    const TAlign edge = splitter->Align();
    if (edge != TAlign::alTop && edge != TAlign::alLeft)
        return;
    const bool vertical = edge == TAlign::alTop;
    auto start = [vertical](TControl* c) { return vertical ? c->Top() : c->Left(); };
    auto extent = [vertical](TControl* c) { return vertical ? c->Height() : c->Width(); };
    auto minExtent = [vertical](TControl* c) {
        return vertical ? c->Widget()->minimumHeight() : c->Widget()->minimumWidth();
    };

    // The neighbour before the bar is the control docked to the same edge that ends where it starts;
    // the one after it is whatever fills the rest.
    TControl* before = nullptr;
    TControl* after = nullptr;
    for (QObject* child : children()) {
        auto* control = dynamic_cast<TControl*>(child);
        if (control == nullptr || control == splitter || !control->Visible())
            continue;
        // The two must touch exactly; a margin between the control and the bar means no neighbour
        // is found, and the bar stays put.
        if (control->Align() == edge && start(control) + extent(control) == start(splitter))
            before = control;
        if (control->Align() == TAlign::alClient)
            after = control;
    }
    if (before == nullptr)
        return;
    const int minSize =
        dynamic_cast<TSplitter*>(splitter) != nullptr ? static_cast<TSplitter*>(splitter)->MinSize : 0;
    // Take a control 200 high at the top, a bar of 5, a client control of 395 and a least size of
    // 30. The control may then range from 30 to 200 + 395 - 30 = 565, which leaves the client
    // control its 30.
    const int lowest = std::max(minSize, minExtent(before));
    int highest = extent(before) + (vertical ? height() : width()) - start(splitter) - extent(splitter);
    if (after != nullptr)
        highest = extent(before) + extent(after) - std::max(minSize, minExtent(after));
    // Too little room for both minimums leaves no valid range, and std::clamp is undefined when
    // its lower bound exceeds the upper.
    if (highest < lowest)
        return;
    const int wanted = std::clamp(position - start(before), lowest, highest);
    if (wanted == extent(before))
        return;
    if (vertical) {
        before->Widget()->resize(before->Width(), wanted);
    } else {
        before->Widget()->resize(wanted, before->Height());
    }
    splitter->Widget()->move(vertical ? splitter->Left() : start(before) + wanted,
                             vertical ? start(before) + wanted : splitter->Top());
    // Realign keeps the new extent of the control before the bar and gives the client control the
    // remainder.
    Realign();
}

void TForm::ApplyTabOrder() {
    std::vector<TControl*> controls;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* control = dynamic_cast<TControl*>(child))
            controls.push_back(control);
    }
    // Controls with equal orders keep the sequence in which they were found.
    std::stable_sort(controls.begin(), controls.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    // The pairs are linked from first to last, each starting where the one before ended, so that
    // they form one chain.
    for (std::size_t i = 1; i < controls.size(); ++i) {
        QWidget::setTabOrder(controls[i - 1]->Widget(), controls[i]->Widget());
    }
}

// ---------------------------------------------------------------------------------------------------
// TGroupBox, TRadioButton

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent) {}

void TGroupBox::SetCaption(std::u16string_view caption) {
    setTitle(ToQString(caption));
}

TRadioButton::TRadioButton(QWidget* parent) : QRadioButton(parent) {
    // Qt sends clicked for a user's click but not for setChecked(), so selecting the button from
    // code does not run OnClick. The handler is looked up at each click and can be assigned at any
    // time after construction.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnClick)
            Dispatch([this] { OnClick(this); });
    });
}

void TRadioButton::SetCaption(std::u16string_view caption) {
    setText(ToQString(caption));
}

// ---------------------------------------------------------------------------------------------------
// TSplitter

TSplitter::TSplitter(QWidget* parent) : QWidget(parent) {
    resize(kThickness, height());
    // The cast to TSplitter inside SetAlign succeeds because the constructor's body is already
    // running; called from a base class constructor, it would yield null and leave thickness and
    // cursor unset.
    SetAlign(TAlign::alLeft);
}

// A bar docked to the top or bottom lies flat and is dragged up and down, hence the vertical split
// cursor.
void TSplitter::UpdateCursor() {
    const bool horizontalBar = Align() == TAlign::alTop || Align() == TAlign::alBottom;
    setCursor(horizontalBar ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragging_ = true;
    const QPoint at = event->position().toPoint();
    // Where within the bar it was grabbed, along the direction it moves. Without it the bar's edge
    // would jump to the pointer on the first move.
    grabOffset_ = (Align() == TAlign::alTop || Align() == TAlign::alBottom) ? at.y() : at.x();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
    auto* form = dynamic_cast<TForm*>(parentWidget());
    if (!dragging_ || form == nullptr)
        return QWidget::mouseMoveEvent(event);
    // The bar moves under the pointer during a drag, so its own coordinates shift; the parent's
    // stay put. With the pointer at 203 and a grab offset of 3, the bar is asked to start at 200.
    const QPoint at = mapToParent(event->position().toPoint());
    const bool horizontalBar = Align() == TAlign::alTop || Align() == TAlign::alBottom;
    form->MoveSplitter(this, (horizontalBar ? at.y() : at.x()) - grabOffset_);
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace platform
