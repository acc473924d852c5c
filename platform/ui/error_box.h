// The error box: the modal report of an error that reached the application object.
#pragma once

#include <QMessageBox>
#include <QString>

class QKeyEvent;
class QWidget;

namespace platform {

// A stop icon, the caption and one OK button, like the desktop's own message boxes. The message is
// shown as plain text and cut to fit the screen; Ctrl+C copies all of it, as it was given.
class ErrorBox final : public QMessageBox {
    Q_OBJECT

  public:
    ErrorBox(const QString& caption, const QString& message, QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QString message_;
};

}  // namespace platform
