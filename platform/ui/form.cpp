#include "platform/ui/form.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/qtstring.h"

namespace platform {

TForm::TForm(QWidget* parent) : QWidget(parent), client_(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    client_->setContentsMargins(0, 0, 0, 0);
    client_->setSpacing(0);
}

namespace {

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

// The client size that makes `outer` with a frame of `frame` around it.
QSize ClientSizeFor(QSize outer, QSize frame) {
    return (outer - frame).expandedTo(QSize(0, 0));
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

namespace {

// A control docked with a gap around it. Hidden, it takes no room at all, gap included, which a
// nested layout carrying the margins would still take.
class DockedItem final : public QWidgetItem {
  public:
    DockedItem(QWidget* widget, QMargins margins) : QWidgetItem(widget), margins_(margins) {}

    QSize sizeHint() const override { return Grown(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return Grown(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override {
        return Grown(QWidgetItem::maximumSize()).boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }
    void setGeometry(const QRect& rect) override { QWidgetItem::setGeometry(rect.marginsRemoved(margins_)); }
    QRect geometry() const override { return QWidgetItem::geometry().marginsAdded(margins_); }

  private:
    QSize Grown(QSize size) const { return isEmpty() ? QSize(0, 0) : size.grownBy(margins_); }

    QMargins margins_;
};

}  // namespace

void TForm::DockClient(TControl& control, TMargins margins) {
    client_->addItem(
        new DockedItem(control.Widget(), QMargins(margins.Left, margins.Top, margins.Right, margins.Bottom)));
    client_->setStretchFactor(control.Widget(), 1);
}

void TForm::SetClientSize(int width, int height) {
    designedClient_ = QSize(width, height);
    accepted_ = designedClient_.expandedTo(sizeHint());
    resize(accepted_);
}

QSize TForm::FrameExtra() const {
    if (!isWindow())
        return {0, 0};
    // The window's own answer is read afresh from the display; the widget's copy of it is brought up
    // to date only by later events, and may still hold the frame drawn before.
    if (const QWindow* window = windowHandle(); window != nullptr && window->handle() != nullptr) {
        const QMargins frame = window->frameMargins();
        return {std::max(0, frame.left() + frame.right()), std::max(0, frame.top() + frame.bottom())};
    }
    const QSize extra = frameGeometry().size() - geometry().size();
    return {std::max(0, extra.width()), std::max(0, extra.height())};
}

bool TForm::CanResize(int& width, int& height) {
    if (!OnCanResize)
        return true;
    bool allowed = false;
    Dispatch([&] {
        bool resize = true;
        OnCanResize(this, width, height, resize);
        allowed = resize;
    });
    return allowed;
}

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
    UpdateSizePolicy();
    wantedOuter_ = QSize(width, height);
    frameUsed_ = FrameExtra();
    ResizeClientTo(ClientSizeFor(wantedOuter_, frameUsed_));
}

void TForm::ResizeClientTo(QSize client) {
    // On a real display the new size arrives later, so the size asked for is what counts from here on.
    accepted_ = client.expandedTo(minimumSize()).boundedTo(maximumSize());
    asked_.push_back(accepted_);
    sinceAsked_.start();
    resize(accepted_);
}

void TForm::KeepOuterSize() {
    const QSize extra = FrameExtra();
    if (!wantedOuter_.isValid() || extra == frameUsed_)
        return;
    frameUsed_ = extra;
    ResizeClientTo(ClientSizeFor(wantedOuter_, extra));
}

bool TForm::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // A window manager may draw another frame once the window has become resizable (a border to drag,
    // say) and tells so only in a property of the window, which Qt reads when next asked. The frame
    // is looked at again once Qt has taken the change in, and the outer size kept.
    constexpr unsigned char kXPropertyNotify = 28;  // the X event code, less the bit of a sent event
    if (wantedOuter_.isValid() && eventType == "xcb_generic_event_t" &&
        (*static_cast<const unsigned char*>(message) & 0x7F) == kXPropertyNotify) {
        QMetaObject::invokeMethod(this, &TForm::KeepOuterSize, Qt::QueuedConnection);
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void TForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A new frame moves the window's inside within it: the outer size is looked at again too.
    if (wantedOuter_.isValid())
        QMetaObject::invokeMethod(this, &TForm::KeepOuterSize, Qt::QueuedConnection);
}

void TForm::SetMinOuterSize(int width, int height) {
    minOuter_ = QSize(width, height);
    UpdateSizePolicy();
}

void TForm::UpdateSizePolicy() {
    int probeWidth = OuterWidth() + 1;
    int probeHeight = OuterHeight() + 1;
    if (!CanResize(probeWidth, probeHeight)) {
        // The window manager is told that the size is fixed, so the border cannot even be dragged; a
        // change that still arrives is undone in resizeEvent. The size is what the controls need in
        // the current font, which may have changed since the last time.
        accepted_ = designedClient_.expandedTo(sizeHint());
        setFixedSize(accepted_);
        return;
    }
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumSize(ClientSizeFor(minOuter_, FrameExtra()).expandedTo(minimumSizeHint()));
}

bool TForm::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The controls' sizes have changed (a font, a caption, a control shown or hidden or given a new
    // minimum), and the layout has just taken them in.
    if (event->type() == QEvent::LayoutRequest)
        UpdateSizePolicy();
    return handled;
}

void TForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (size() == accepted_ || !accepted_.isValid())
        return;
    const QSize extra = FrameExtra();
    int newWidth = width() + extra.width();
    int newHeight = height() + extra.height();
    if (CanResize(newWidth, newHeight)) {
        accepted_ = size();
        // A size the program asked for comes back late from the display, and so do the window
        // manager's own adjustments to the sizes before it (a frame redrawn once the window can be
        // resized, say), however busy the machine. A size that is neither is the user's, and from then
        // on it is kept as it is.
        constexpr qint64 kSettlingMs = 3000;
        const bool settling = sinceAsked_.isValid() && sinceAsked_.elapsed() < kSettlingMs;
        if (!settling && std::find(asked_.begin(), asked_.end(), size()) == asked_.end()) {
            wantedOuter_ = QSize();
            asked_.clear();
        }
    } else {
        resize(accepted_);
    }
}

void TForm::PlaceOnScreen() {
    // On one screen, never across two: the one the user is looking at, as far as the pointer tells.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

void TForm::showEvent(QShowEvent* event) {
    // Sized first, so that the window is centred at the size it shows with.
    UpdateSizePolicy();
    if (!placed_ && isWindow()) {
        placed_ = true;
        if (position_ == TPosition::poDesktopCenter)
            PlaceOnScreen();
    }
    QWidget::showEvent(event);
}

void TForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted() && onClose_)
        onClose_();
}

void TForm::ApplyTabOrder() {
    struct Stop {
        std::vector<int> key;  // the TabOrders from the outermost control inside the window inwards
        QWidget* widget;
    };
    std::vector<Stop> stops;
    for (QWidget* child : findChildren<QWidget*>()) {
        auto* control = dynamic_cast<TControl*>(child);
        if (control == nullptr || !(child->focusPolicy() & Qt::TabFocus))
            continue;
        Stop stop{{}, child};
        for (QWidget* w = child; w != nullptr && w != this; w = w->parentWidget()) {
            auto* c = dynamic_cast<TControl*>(w);
            if (c != nullptr && c->TabOrder() >= 0)
                stop.key.insert(stop.key.begin(), c->TabOrder());
        }
        stops.push_back(std::move(stop));
    }
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1].widget, stops[i].widget);
}

}  // namespace platform
