#include "platform/ui/splitter.h"

namespace platform {

TSplitter::TSplitter(QWidget* parent) : QSplitter(parent) {
    setChildrenCollapsible(false);
    hide();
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
    show();
    // Where the keyboard focus was hidden away (on a control the window no longer shows), Qt found
    // nowhere to move it then; it goes to the first of the controls now shown.
    const QWidget* focus = window()->focusWidget();
    if (focus == nullptr || !focus->isVisible())
        top.Widget()->setFocus(Qt::OtherFocusReason);
}

}  // namespace platform
