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
}

}  // namespace platform
