#include "platform/ui/form.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/ui/dispatch.h"
#include "platform/ui/qtstring.h"

namespace platform {

namespace {

// A screen reader meets a form as a window of its own (a frame), not as a pane inside one, which is
// all Qt knows a plain widget to be.
QAccessibleInterface* AccessibleForm(const QString& /*className*/, QObject* object) {
    auto* form = dynamic_cast<TForm*>(object);
    if (form == nullptr || !form->isWindow())
        return nullptr;
    return new QAccessibleWidget(form, QAccessible::Window);
}

// Long enough for a window manager's whole answer to one change to have come in, short enough that
// nobody sees the window at a wrong size for long.
constexpr int kSettlingMs = 100;
// How often the wanted size is asked for again before the window takes what it has.
constexpr int kMostReasks = 8;
// How long a window manager's answers to a request may take to arrive on a busy machine.
constexpr qint64 kAnsweringMs = 3000;

}  // namespace

TForm::TForm(QWidget* parent) : QWidget(parent), client_(new QVBoxLayout(this)) {
    static const bool accessibleFormInstalled = [] {
        QAccessible::installFactory(&AccessibleForm);
        return true;
    }();
    (void)accessibleFormInstalled;
    setAttribute(Qt::WA_DeleteOnClose, false);
    client_->setContentsMargins(0, 0, 0, 0);
    client_->setSpacing(0);
    settling_.setSingleShot(true);
    settling_.setInterval(kSettlingMs);
    connect(&settling_, &QTimer::timeout, this, &TForm::Settle);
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

QMargins TForm::Frame() const {
    if (!isWindow())
        return {};
    // The window's own answer is read afresh from the display; the widget's copy of it is brought up
    // to date only by later events, and may still hold the frame drawn before.
    if (const QWindow* window = windowHandle(); window != nullptr && window->handle() != nullptr) {
        const QMargins frame = window->frameMargins();
        return {std::max(0, frame.left()), std::max(0, frame.top()), std::max(0, frame.right()),
                std::max(0, frame.bottom())};
    }
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    return {std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
            std::max(0, outer.right() - inner.right()), std::max(0, outer.bottom() - inner.bottom())};
}

QSize TForm::FrameExtra() const {
    const QMargins frame = Frame();
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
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
    // The editor's corner is where the chooser's was; the window only gives way to the screen's edge.
    centreWithFrame_ = false;
    wantedOuter_ = QSize(width, height);
    reasked_ = 0;
    const std::optional<QPoint> corner = FitOnScreen();
    const QMargins frame = Frame();
    const QSize client = ClientSizeFor(wantedOuter_, FrameExtra());
    if (corner)
        ResizeClientTo(client, *corner + QPoint(frame.left(), frame.top()));
    else
        ResizeClientTo(client);
}

std::optional<QPoint> TForm::FitOnScreen() {
    const QScreen* screen = this->screen();
    if (!isWindow() || !isVisible() || screen == nullptr)
        return std::nullopt;
    const QRect area = screen->availableGeometry();
    wantedOuter_ = wantedOuter_.boundedTo(area.size());
    const QMargins frame = Frame();
    const QPoint corner = geometry().topLeft() - QPoint(frame.left(), frame.top());
    const QPoint fitted(
        std::clamp(corner.x(), area.left(), area.left() + area.width() - wantedOuter_.width()),
        std::clamp(corner.y(), area.top(), area.top() + area.height() - wantedOuter_.height()));
    if (fitted == corner)
        return std::nullopt;
    return fitted;
}

void TForm::ResizeClientTo(QSize client, std::optional<QPoint> position) {
    // On a real display the new size arrives later, so the size asked for is what counts from here on.
    accepted_ = client.expandedTo(minimumSize()).boundedTo(maximumSize());
    if (std::find(given_.begin(), given_.end(), accepted_) == given_.end())
        given_.push_back(accepted_);
    sinceAsked_.start();
    // One request for both, so that the display never sees the new place with an old size.
    if (position)
        setGeometry(QRect(*position, accepted_));
    else
        resize(accepted_);
}

bool TForm::IsTheUsers(QSize size) const {
    // A maximized (or full-screen) window is always the user's doing: the program never asks for it.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return true;
    // A size the program gave comes back late from the display, however busy the machine.
    if (std::find(given_.begin(), given_.end(), size) != given_.end())
        return false;
    // So, for a while, do the window manager's own answers to the program's requests and size limits,
    // made from what it knew then: a width and a height each given or set as a limit, but mixed (the
    // chooser's width with the editor's least height, as it applies new limits to the size it knew).
    // The user makes such a size only by chance, and then hardly in the first seconds.
    if (!sinceAsked_.isValid() || sinceAsked_.elapsed() >= kAnsweringMs)
        return true;
    const auto known = [&](int value, int (QSize::*dimension)() const) {
        const auto has = [&](QSize s) { return (s.*dimension)() == value; };
        return std::any_of(given_.begin(), given_.end(), has) ||
               std::any_of(limits_.begin(), limits_.end(), has);
    };
    return !known(size.width(), &QSize::width) || !known(size.height(), &QSize::height);
}

void TForm::GiveUpWantedSize() {
    limits_.clear();
    wantedOuter_ = QSize();
    given_.clear();
}

void TForm::Settle() {
    // The window manager has framed the window it was shown: the frame counts in the centring.
    if (centreWithFrame_ && !Frame().isNull()) {
        centreWithFrame_ = false;
        PlaceOnScreen();
    }
    if (!wantedOuter_.isValid())
        return;
    if (IsTheUsers(size())) {
        GiveUpWantedSize();
        return;
    }
    // A new frame (a border to drag, once the window can be resized), or one of the program's earlier
    // sizes come back late: the outer size is what the program asked for.
    const QSize client =
        ClientSizeFor(wantedOuter_, FrameExtra()).expandedTo(minimumSize()).boundedTo(maximumSize());
    if (client != size() && reasked_ < kMostReasks) {
        ++reasked_;
        ResizeClientTo(client);
    }
}

bool TForm::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // A window manager tells of a new frame (a border to drag once the window has become resizable,
    // say) or a new state only in a property of the window, which Qt reads when next asked.
    constexpr unsigned char kXPropertyNotify = 28;  // the X event code, less the bit of a sent event
    if ((wantedOuter_.isValid() || centreWithFrame_) && eventType == "xcb_generic_event_t" &&
        (*static_cast<const unsigned char*>(message) & 0x7F) == kXPropertyNotify) {
        settling_.start();
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void TForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A new frame moves the window's inside within it.
    if (wantedOuter_.isValid() || centreWithFrame_)
        settling_.start();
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
        if (std::find(given_.begin(), given_.end(), accepted_) == given_.end())
            given_.push_back(accepted_);
        setFixedSize(accepted_);
        SetMaximizable(false);
        return;
    }
    const QSize least = ClientSizeFor(minOuter_, FrameExtra()).expandedTo(minimumSizeHint());
    if (least != minimumSize() || maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) {
        // New limits, which the window manager applies to the size it knows, and answers. They are
        // known before they are set: a window lower than its new least height is raised to it at
        // once, and that size (the old width with the new least height) is no choice of the user's.
        sinceAsked_.start();
        if (std::find(limits_.begin(), limits_.end(), least) == limits_.end())
            limits_.push_back(least);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setMinimumSize(least);
    }
    SetMaximizable(true);
}

void TForm::SetMaximizable(bool maximizable) {
    if (!isWindow() || windowFlags().testFlag(Qt::WindowMaximizeButtonHint) == maximizable)
        return;
    // A window's buttons are part of its flags. Setting a widget's flags hides the window and makes it
    // anew; the window's own flags change in place, and the widget is told what they now are.
    Qt::WindowFlags flags = windowFlags();
    if (!(flags & (Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint)))
        flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint;
    flags.setFlag(Qt::WindowMaximizeButtonHint, maximizable);
    if (QWindow* window = windowHandle(); window != nullptr) {
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

bool TForm::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::LayoutRequest:
            // The controls' sizes have changed (a font, a caption, a control shown or hidden or given
            // a new minimum), and the layout has just taken them in.
            UpdateSizePolicy();
            break;
        case QEvent::WindowStateChange:
            // The user's maximize (or full screen) wins over any size the program asked for.
            if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
                GiveUpWantedSize();
            break;
        default:
            break;
    }
    return handled;
}

void TForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (size() == accepted_ || !accepted_.isValid())
        return;
    const QSize extra = FrameExtra();
    int newWidth = width() + extra.width();
    int newHeight = height() + extra.height();
    if (!CanResize(newWidth, newHeight)) {
        resize(accepted_);
        return;
    }
    accepted_ = size();
    if (!wantedOuter_.isValid())
        return;
    if (IsTheUsers(size())) {
        GiveUpWantedSize();
        return;
    }
    settling_.start();
}

void TForm::PlaceOnScreen() {
    // On one screen, never across two: the one the user is looking at, as far as the pointer tells.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = Frame();
    const QSize outer = size().grownBy(frame);
    const QPoint corner(area.x() + (area.width() - outer.width()) / 2,
                        area.y() + (area.height() - outer.height()) / 2);
    setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), size()));
}

void TForm::showEvent(QShowEvent* event) {
    // Sized first, so that the window is centred at the size it shows with.
    UpdateSizePolicy();
    if (!placed_ && isWindow()) {
        placed_ = true;
        if (position_ == TPosition::poDesktopCenter) {
            PlaceOnScreen();
            // A window manager puts its frame around the window only once it is shown.
            centreWithFrame_ = Frame().isNull();
        }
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
