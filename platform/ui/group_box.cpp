/*
 * Keeps controls in one horizontal layout inside a captioned Qt group box.
 */
#include "platform/ui/group_box.h"

#include <QHBoxLayout>
#include <QStyleOptionGroupBox>

#include "platform/ui/qtstring.h"

namespace platform {

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent), row_(new QHBoxLayout(this)) {}

void TGroupBox::SetCaption(std::u16string_view caption) {
    setTitle(ToQString(caption));
}

void TGroupBox::initStyleOption(QStyleOptionGroupBox* option) const {
    // Must come first, as it sets the text adjusted below.
    QGroupBox::initStyleOption(option);
    option->text = InItsOwnDirection(option->text);
}

void TGroupBox::Add(TControl& control) {
    // The layout reparents the widget to this box, which then deletes it.
    row_->addWidget(control.Widget());
}

}  // namespace platform
