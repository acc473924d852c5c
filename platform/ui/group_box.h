// A framed group of controls under a caption, laid out side by side.
#pragma once

#include <QGroupBox>

#include <string_view>

#include "platform/ui/control.h"

class QHBoxLayout;

namespace platform {

class TGroupBox : public QGroupBox, public TControl {
  public:
    explicit TGroupBox(QWidget* parent = nullptr);
    QWidget* Widget() override { return this; }

    void SetCaption(std::u16string_view caption);

    // Puts `control` into the group, right of those added before; the group is as large as they need
    // in the current font, so no caption is ever cut off.
    void Add(TControl& control);

  protected:
    // The caption is drawn in its own direction (see InItsOwnDirection); its text stays as given.
    void initStyleOption(QStyleOptionGroupBox* option) const override;

  private:
    QHBoxLayout* row_;
};

}  // namespace platform
