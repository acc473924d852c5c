#include "platform/ui/splitter.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QSplitterHandle>

#include "platform/ui/qtstring.h"

namespace platform {

namespace {

// Qt lists a splitter's children to a screen reader in the order they were made; here they come as
// they are seen, from the top down: each control after the bar before it (the first bar is never
// shown).
class AccessibleSplitter final : public QAccessibleWidget {
  public:
    explicit AccessibleSplitter(QSplitter* splitter) : QAccessibleWidget(splitter, QAccessible::Splitter) {}

    int childCount() const override { return 2 * Splitter()->count(); }

    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        QSplitter* splitter = Splitter();
        QWidget* widget = index % 2 == 0 ? splitter->handle(index / 2) : splitter->widget(index / 2);
        return QAccessible::queryAccessibleInterface(widget);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr)
            return -1;
        for (int i = 0; i < childCount(); ++i) {
            const QAccessibleInterface* mine = this->child(i);
            if (mine != nullptr && mine->object() == child->object())
                return i;
        }
        return -1;
    }

  private:
    QSplitter* Splitter() const { return static_cast<QSplitter*>(widget()); }
};

QAccessibleInterface* MakeAccessibleSplitter(const QString& className, QObject* object) {
    if (className != QLatin1StringView(TSplitter::staticMetaObject.className()))
        return nullptr;
    return new AccessibleSplitter(static_cast<TSplitter*>(object));
}

}  // namespace

TSplitter::TSplitter(QWidget* parent) : QSplitter(parent) {
    static const bool accessibleSplitterInstalled = [] {
        QAccessible::installFactory(&MakeAccessibleSplitter);
        return true;
    }();
    (void)accessibleSplitterInstalled;
    setChildrenCollapsible(false);
    hide();
}

void TSplitter::SetBarName(std::u16string_view name) {
    barName_ = ToQString(name);
    if (count() > 1)
        handle(1)->setAccessibleName(barName_);
}

void TSplitter::Add(TControl& control) {
    addWidget(control.Widget());
}

void TSplitter::Dock(TControl& top, TControl& rest) {
    setOrientation(Qt::Vertical);
    insertWidget(0, top.Widget());
    insertWidget(1, rest.Widget());
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    // The top control starts at its least height; whatever the splitter has beyond is the rest's.
    setSizes({top.Widget()->minimumHeight(), rest.Widget()->minimumHeight()});
    if (!barName_.isEmpty())
        handle(1)->setAccessibleName(barName_);
    show();
    // Where the keyboard focus was hidden away (on a control the window no longer shows), Qt found
    // nowhere to move it then; it goes to the first of the controls now shown.
    const QWidget* focus = window()->focusWidget();
    if (focus == nullptr || !focus->isVisible())
        top.Widget()->setFocus(Qt::OtherFocusReason);
}

}  // namespace platform
