// A choice among the radio buttons of the same parent.
#pragma once

#include <QRadioButton>

#include <string_view>

#include "platform/ui/control.h"

namespace platform {

class TRadioButton : public QRadioButton, public TControl {
  public:
    explicit TRadioButton(QWidget* parent = nullptr);
    QWidget* Widget() override { return this; }

    void SetCaption(std::u16string_view caption);
    // Checking the button from the program runs OnClick as well; checking it again does nothing.
    void SetChecked(bool checked) { setChecked(checked); }

    // Runs once each time the button becomes checked, however that happens (a click, Space, an
    // assistive technology's toggle, the program), and on a click of the button already checked.
    TNotifyEvent OnClick;

  protected:
    void nextCheckState() override;
    // The caption is drawn in its own direction (see InItsOwnDirection); its text stays as given.
    void initStyleOption(QStyleOptionButton* option) const override;

  private:
    void Notify();

    bool clicking_ = false;  // a click is checking the button, and its clicked() is still to come
};

}  // namespace platform
