#include "platform/ui/x11_selection.h"

#include <qguiapplication_platform.h>
#include <QGuiApplication>

#if ORLAVANE_HAVE_X11
#include <poll.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace platform {

#if ORLAVANE_HAVE_X11

namespace {

using Clock = std::chrono::steady_clock;

// Xlib's one function needed here, declared alone: its header defines macros (None, Bool, the event
// names) that collide with ordinary C++ names.
extern "C" char* XDisplayString(Display* display);

// UTF-8 never takes more than three bytes for a UTF-16 unit, and no box holds more than 2^30 units:
// a holder that sends more than this is not sending text for a box.
constexpr qsizetype kMaxBytes = qsizetype{3} << 30;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// One request for the selection, on a connection of its own, with a window of its own to receive
// the answer; both end with it.
class SelectionReader {
  public:
    SelectionReader(const char* display, int timeoutMs) : timeout_(timeoutMs) {
        int screenNumber = 0;
        c_ = xcb_connect(display, &screenNumber);
        if (xcb_connection_has_error(c_) != 0)
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem == 0)
            return;
        window_ = xcb_generate_id(c_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screens.data->root_visual, XCB_CW_EVENT_MASK, &events);
    }

    ~SelectionReader() {
        if (window_ != XCB_NONE)
            xcb_destroy_window(c_, window_);
        xcb_disconnect(c_);
    }

    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    std::optional<QByteArray> Read(QClipboard::Mode mode) {
        if (window_ == XCB_NONE)
            return std::nullopt;
        const xcb_atom_t selection =
            mode == QClipboard::Selection ? xcb_atom_t{XCB_ATOM_PRIMARY} : Atom("CLIPBOARD");
        const xcb_atom_t utf8 = Atom("UTF8_STRING");
        incr_ = Atom("INCR");
        property_ = Atom("ORLAVANE_SELECTION");
        if (selection == XCB_NONE || utf8 == XCB_NONE || incr_ == XCB_NONE || property_ == XCB_NONE)
            return std::nullopt;

        xcb_convert_selection(c_, window_, selection, utf8, property_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        bool refused = false;
        if (!WaitFor([&](const xcb_generic_event_t* event) {
                if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY)
                    return false;
                const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
                if (notify->requestor != window_ || notify->selection != selection)
                    return false;
                refused = notify->property == XCB_NONE || notify->target != utf8;
                return true;
            }) ||
            refused) {
            return std::nullopt;
        }

        QByteArray bytes;
        xcb_atom_t type = XCB_NONE;
        if (!TakeProperty(bytes, type))
            return std::nullopt;
        if (type == incr_) {
            // The text comes in pieces: each is written when the last was taken (deleted), and an
            // empty one ends it. The announcement itself left nothing in `bytes`.
            for (;;) {
                if (!WaitFor([&](const xcb_generic_event_t* event) {
                        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                            return false;
                        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                        return notify->window == window_ && notify->atom == property_ &&
                               notify->state == XCB_PROPERTY_NEW_VALUE;
                    })) {
                    return std::nullopt;
                }
                const qsizetype before = bytes.size();
                if (!TakeProperty(bytes, type) || type != utf8)
                    return std::nullopt;
                if (bytes.size() == before)
                    break;
            }
        } else if (type != utf8) {
            return std::nullopt;
        }
        return bytes;
    }

  private:
    xcb_atom_t Atom(const char* name) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // Appends the property's bytes (8-bit data; the INCR announcement is taken and dropped) and
    // deletes it, which tells the holder that the next piece may come.
    bool TakeProperty(QByteArray& bytes, xcb_atom_t& type) {
        std::uint32_t offset = 0;  // in 32-bit units, as the protocol counts
        for (;;) {
            constexpr std::uint32_t kPieceLongs = 1u << 20;  // 4 MB a reply
            const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                c_,
                xcb_get_property(c_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, kPieceLongs),
                nullptr));
            if (!reply)
                return false;
            type = reply->type;
            if (type == incr_)
                return reply->bytes_after == 0;
            if (type != XCB_NONE && reply->format != 8)
                return false;
            const int length = xcb_get_property_value_length(reply.get());
            if (length < 0 || bytes.size() + length > kMaxBytes)
                return false;
            bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
            if (reply->bytes_after == 0)
                return true;
            // The server deletes the property only with its last piece; the rest is asked for by offset.
            offset += static_cast<std::uint32_t>(length) / 4;
        }
    }

    // Handles events until `wanted` takes one, the holder has been silent for the timeout, or the
    // connection breaks.
    template <class Wanted>
    bool WaitFor(Wanted wanted) {
        auto deadline = Clock::now() + timeout_;
        for (;;) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(c_)) {
                const Reply<xcb_generic_event_t> event(raw);
                if (wanted(event.get()))
                    return true;
                deadline = Clock::now() + timeout_;
            }
            if (xcb_connection_has_error(c_) != 0)
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
                return false;
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    std::chrono::milliseconds timeout_;
};

}  // namespace

std::optional<QByteArray> ReadX11Utf8Selection(QClipboard::Mode mode, int timeoutMs) {
    if (mode == QClipboard::FindBuffer || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr)
        return std::nullopt;
    // The display Qt itself opened, whatever -display or DISPLAY said.
    SelectionReader request(XDisplayString(display), timeoutMs);
    return request.Read(mode);
}

#else

std::optional<QByteArray> ReadX11Utf8Selection(QClipboard::Mode, int) {
    return std::nullopt;
}

#endif

}  // namespace platform
