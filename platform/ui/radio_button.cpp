#include "platform/ui/radio_button.h"

#include <QStyleOptionButton>

#include "platform/ui/dispatch.h"
#include "platform/ui/qtstring.h"

namespace platform {

TRadioButton::TRadioButton(QWidget* parent) : QRadioButton(parent) {
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked && !clicking_)
            Notify();
    });
    connect(this, &QAbstractButton::clicked, this, [this] { Notify(); });
}

void TRadioButton::nextCheckState() {
    // Qt calls this only from a click, which emits clicked() once the state has changed; the
    // toggled() in between is left to it, so that a click runs the handler once.
    clicking_ = true;
    QRadioButton::nextCheckState();
    clicking_ = false;
}

void TRadioButton::initStyleOption(QStyleOptionButton* option) const {
    QRadioButton::initStyleOption(option);
    option->text = InItsOwnDirection(option->text);
}

void TRadioButton::SetCaption(std::u16string_view caption) {
    setText(ToQString(caption));
}

void TRadioButton::Notify() {
    if (OnClick)
        Dispatch([this] { OnClick(this); });
}

}  // namespace platform
