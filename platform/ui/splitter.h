// The bar between two controls, one above the other; dragging it shares the height between them.
#pragma once

#include <QSplitter>
#include <QString>

#include <string_view>

#include "platform/ui/control.h"

namespace platform {

class TSplitter : public QSplitter, public TControl {
    // A class name of its own, by which a screen reader's view of it is made (see splitter.cpp).
    Q_OBJECT

  public:
    // Hidden until it has controls to divide (see Dock).
    explicit TSplitter(QWidget* parent = nullptr);
    QWidget* Widget() override { return this; }

    // Takes `control` in below those added before; it shows only once docked.
    void Add(TControl& control);

    // Docks `top` to the top edge at its minimum height with the bar under it and lets `rest` fill the
    // height left, then shows all three; `top` takes the keyboard focus if it was on nothing visible.
    // When the splitter grows or shrinks, `rest` takes the change while it can; no drag and no size
    // ever makes either lower than its minimum height or hides it. A screen reader meets them in the
    // order they are seen: `top`, the bar, `rest`.
    void Dock(TControl& top, TControl& rest);

    // What a screen reader calls the bar between the two controls.
    void SetBarName(std::u16string_view name);

  private:
    QString barName_;
};

}  // namespace platform
