#include "platform/ui/clipboard_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>

#include <optional>

#include "platform/ui/x11_selection.h"

namespace platform {

namespace {

// UTF-8 as it is: Qt's own conversion drops a leading byte order mark.
QString FromUtf8Exactly(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Which of the system's clipboards `data` is, when another program holds it.
std::optional<QClipboard::Mode> ForeignClipboardOf(const QMimeData& data) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (&data == clipboard->mimeData(QClipboard::Clipboard))
        return clipboard->ownsClipboard() ? std::nullopt : std::optional(QClipboard::Clipboard);
    if (clipboard->supportsSelection() && &data == clipboard->mimeData(QClipboard::Selection))
        return clipboard->ownsSelection() ? std::nullopt : std::optional(QClipboard::Selection);
    return std::nullopt;
}

}  // namespace

QString ExactText(const QMimeData& data) {
    static const QString kUtf8 = QStringLiteral("text/plain;charset=utf-8");
    if (data.hasFormat(kUtf8)) {
        const QByteArray utf8 = data.data(kUtf8);
        if (!utf8.isEmpty())
            return FromUtf8Exactly(utf8);
    }
    if (data.hasText()) {
        if (const std::optional<QClipboard::Mode> mode = ForeignClipboardOf(data)) {
            const std::optional<QByteArray> utf8 = ReadX11Utf8Selection(*mode);
            if (utf8 && !utf8->isEmpty())
                return FromUtf8Exactly(*utf8);
        }
    }
    return data.text();
}

}  // namespace platform
