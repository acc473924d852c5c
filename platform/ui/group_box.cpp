#include "platform/ui/group_box.h"

#include <QHBoxLayout>

#include "platform/ui/qtstring.h"

namespace platform {

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent), row_(new QHBoxLayout(this)) {}

void TGroupBox::SetCaption(std::u16string_view caption) {
    setTitle(ToQString(caption));
}

void TGroupBox::Add(TControl& control) {
    row_->addWidget(control.Widget());
}

}  // namespace platform
