#include "platform/ui/clipboard_text.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>

#include <new>
#include <optional>

#include "platform/exceptions.h"
#include "platform/ui/memory_guard.h"
#include "platform/ui/wayland_selection.h"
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

// A request refused for want of memory is told to the user once Qt is done with it: the other
// program gets nothing, and the user must know why. A requester that asks again under other names
// of the format while the report waits adds no second report.
void ReportRefusedRequest() noexcept {
    static bool queued = false;
    if (queued || QCoreApplication::instance() == nullptr)
        return;
    try {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                queued = false;
                Guarded([] { throw EOutOfMemory(); });
            },
            Qt::QueuedConnection);
        queued = true;
    } catch (const std::bad_alloc&) {
        // Not even the few bytes of the report: the refusal stays silent, as it was.
    }
}

}  // namespace

QString ExactText(const QMimeData& data) {
    // Another program's text is read by the bounded readers alone: once one has given up on the
    // holder, Qt's read would only start the wait over, with no bound of its own in total; on X11,
    // where the holder answered in the wrong format, it would paste the padding of that format, and
    // on Wayland what a source sent before it stopped.
    if (const std::optional<QClipboard::Mode> mode = ForeignClipboardOf(data)) {
        const X11Text x11 = ReadX11SelectionText(*mode);
        if (x11.status == X11Text::Status::kText)
            return x11.latin1 ? QString::fromLatin1(x11.bytes) : FromUtf8Exactly(x11.bytes);
        if (x11.status == X11Text::Status::kNothing)
            return {};
        const WaylandText wayland = ReadWaylandSelectionText(*mode);
        if (wayland.status == WaylandText::Status::kText)
            return wayland.latin1 ? QString::fromLatin1(wayland.bytes) : FromUtf8Exactly(wayland.bytes);
        if (wayland.status == WaylandText::Status::kNothing)
            return {};
    }
    static const QString kUtf8 = QStringLiteral("text/plain;charset=utf-8");
    if (data.hasFormat(kUtf8)) {
        const QByteArray utf8 = data.data(kUtf8);
        if (!utf8.isEmpty())
            return FromUtf8Exactly(utf8);
    }
    return data.text();
}

bool MayOfferText(const QMimeData& data) {
    if (const std::optional<QClipboard::Mode> mode = ForeignClipboardOf(data);
        mode && QGuiApplication::platformName() == QLatin1String("xcb"))
        return X11SelectionHasOwner(*mode);
    return data.hasText() || data.hasFormat(QStringLiteral("text/plain;charset=utf-8"));
}

QVariant TextMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    try {
        QVariant data = QMimeData::retrieveData(mimeType, type);
        // Qt would turn the text into the bytes asked for once this returns, beyond any catch; here
        // a failure can still be caught.
        if (type.id() == QMetaType::QByteArray && data.metaType().id() == QMetaType::QString)
            return QVariant(data.toString().toUtf8());
        return data;
    } catch (const std::bad_alloc&) {
        ReportRefusedRequest();
        return {};
    }
}

}  // namespace platform
