#include "platform/ui/x11_selection.h"

#include <qguiapplication_platform.h>
#include <QGuiApplication>

#if ORLAVANE_HAVE_X11
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>
#endif

namespace platform {

#if ORLAVANE_HAVE_X11

namespace {

using Clock = std::chrono::steady_clock;

// Xlib's one function needed here, declared alone: its header defines macros (None, Bool, the event
// names) that collide with ordinary C++ names.
extern "C" char* XDisplayString(Display* display);

// UTF-8 never takes more than three bytes for a UTF-16 unit, and no box holds more than 2^30 units:
// a holder that sends more than this is not sending text for a box. On 32 bits, where 3 GiB is more
// than a qsizetype counts, the cap is what a QByteArray can hold.
constexpr qsizetype kMaxBytes =
    static_cast<qsizetype>(std::min<qint64>(qint64{3} << 30, std::numeric_limits<qsizetype>::max()));

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// How the holder answered one request.
enum class Answer {
    kData,     // all of it arrived
    kRefused,  // it does not give this target; another may still be asked for
    kFailed,   // silence, a malformed answer or too much: the holder is asked nothing more
};

// What one property turned out to hold.
enum class Piece { kData, kIncr, kBad };

// One paste from the selection, on a connection of its own, with a window of its own to receive
// the answers; both end with it. Its clock starts when it is made.
class SelectionReader {
  public:
    SelectionReader(const char* display, X11ReadLimits limits)
        : limits_(limits), end_(Clock::now() + limits.total) {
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

    bool Connected() const { return window_ != XCB_NONE; }

    X11Text Read(QClipboard::Mode mode) {
        X11Text text;
        text.status = X11Text::Status::kNothing;
        selection_ = mode == QClipboard::Selection ? xcb_atom_t{XCB_ATOM_PRIMARY} : Atom("CLIPBOARD");
        targets_ = Atom("TARGETS");
        utf8_ = Atom("UTF8_STRING");
        utf8Mime_ = Atom("text/plain;charset=utf-8");
        incr_ = Atom("INCR");
        property_ = Atom("ORLAVANE_SELECTION");
        if (selection_ == XCB_NONE || targets_ == XCB_NONE || utf8_ == XCB_NONE || utf8Mime_ == XCB_NONE ||
            incr_ == XCB_NONE || property_ == XCB_NONE) {
            return text;
        }

        // A holder that lists no targets offers no text: Qt, too, pastes nothing then.
        QByteArray list;
        if (Ask(targets_, list) != Answer::kData)
            return text;
        std::vector<xcb_atom_t> offered(static_cast<std::size_t>(list.size()) / sizeof(xcb_atom_t));
        std::memcpy(offered.data(), list.constData(), offered.size() * sizeof(xcb_atom_t));
        list = QByteArray();

        // UTF-8 first: it carries every unit, where STRING holds Latin-1 alone.
        for (const xcb_atom_t target : {utf8Mime_, utf8_, xcb_atom_t{XCB_ATOM_STRING}}) {
            if (std::find(offered.begin(), offered.end(), target) == offered.end())
                continue;
            QByteArray bytes;
            const Answer answer = Ask(target, bytes);
            if (answer == Answer::kRefused)
                continue;
            if (answer == Answer::kData) {
                text.status = X11Text::Status::kText;
                text.bytes = std::move(bytes);
                text.latin1 = target == XCB_ATOM_STRING;
            }
            break;
        }
        return text;
    }

  private:
    xcb_atom_t Atom(const char* name) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // Asks the holder for `target` and collects the answer into `bytes`, in pieces when it announces
    // them (INCR).
    Answer Ask(xcb_atom_t target, QByteArray& bytes) {
        // A property left over from an earlier request must not pass for this one's answer.
        xcb_delete_property(c_, window_, property_);
        xcb_convert_selection(c_, window_, selection_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        xcb_atom_t answered = XCB_NONE;
        if (!WaitFor([&](const xcb_generic_event_t* event) {
                if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY)
                    return false;
                const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
                if (notify->requestor != window_ || notify->selection != selection_ ||
                    notify->target != target)
                    return false;
                answered = notify->property;
                return true;
            })) {
            return Answer::kFailed;
        }
        if (answered == XCB_NONE)
            return Answer::kRefused;
        if (answered != property_)
            return Answer::kFailed;

        std::uint32_t announced = 0;
        const Piece first = TakeProperty(target, bytes, announced);
        if (first != Piece::kIncr)
            return first == Piece::kData ? Answer::kData : Answer::kFailed;
        // The announced size is the least that will come, so a transfer announced above the cap
        // can only end in a refusal: refusing it now spares the user the wait and the memory.
        if (qint64{announced} > kMaxBytes)
            return Answer::kFailed;
        // Each piece is written when the last was taken (deleted), and an empty one ends it.
        for (;;) {
            if (!WaitFor([&](const xcb_generic_event_t* event) {
                    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                        return false;
                    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                    return notify->window == window_ && notify->atom == property_ &&
                           notify->state == XCB_PROPERTY_NEW_VALUE;
                })) {
                return Answer::kFailed;
            }
            const qsizetype before = bytes.size();
            if (TakeProperty(target, bytes, announced) != Piece::kData)
                return Answer::kFailed;
            if (bytes.size() == before)
                return Answer::kData;
        }
    }

    // Whether a property of `type` and `format` is a sound answer for `target`. The protocol makes
    // the answer's type the target's; UTF-8 under either of its names is taken for the other.
    bool Fits(xcb_atom_t target, xcb_atom_t type, std::uint8_t format) const {
        if (target == targets_)
            return format == 32;  // a list of atoms, typed ATOM or, by some holders, TARGETS
        if (format != 8)
            return false;
        if (target == XCB_ATOM_STRING)
            return type == XCB_ATOM_STRING;
        return type == utf8_ || type == utf8Mime_;
    }

    // Appends the property's bytes and deletes it, which tells the holder that the next piece may
    // come; an announcement of pieces leaves its size in `announced` instead.
    Piece TakeProperty(xcb_atom_t target, QByteArray& bytes, std::uint32_t& announced) {
        std::uint32_t offset = 0;  // in 32-bit units, as the protocol counts
        for (;;) {
            constexpr std::uint32_t kPieceLongs = 1u << 20;  // 4 MB a reply
            const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                c_,
                xcb_get_property(c_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, kPieceLongs),
                nullptr));
            if (!reply)
                return Piece::kBad;
            const int length = xcb_get_property_value_length(reply.get());
            if (reply->type == incr_) {
                // Some holders announce pieces without saying how many bytes will come.
                if (offset != 0 || reply->bytes_after != 0 || (length > 0 && reply->format != 32))
                    return Piece::kBad;
                announced = 0;
                if (length >= 4)
                    std::memcpy(&announced, xcb_get_property_value(reply.get()), sizeof announced);
                return Piece::kIncr;
            }
            // A missing property (type None, format 0) fails here too: the holder said it wrote one.
            if (!Fits(target, reply->type, reply->format) || length < 0 || length > kMaxBytes - bytes.size())
                return Piece::kBad;
            bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
            if (reply->bytes_after == 0)
                return Piece::kData;
            // The server deletes the property only with its last piece; the rest is asked for by offset.
            offset += static_cast<std::uint32_t>(length) / 4;
        }
    }

    // Handles events until `wanted` takes one, the holder has been idle for the limit since the
    // wait began, the whole read has taken its limit, or the connection breaks. Only the awaited
    // event counts as the holder's progress: anything else arriving meanwhile leaves the deadline
    // where it was, however often it comes.
    template <class Wanted>
    bool WaitFor(Wanted wanted) {
        const Clock::time_point deadline = std::min(Clock::now() + limits_.idle, end_);
        for (;;) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(c_)) {
                const Reply<xcb_generic_event_t> event(raw);
                if (wanted(event.get()))
                    return true;
                if (Clock::now() >= deadline)
                    return false;
            }
            if (xcb_connection_has_error(c_) != 0)
                return false;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
                return false;
        }
    }

    X11ReadLimits limits_;
    Clock::time_point end_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    xcb_atom_t utf8_ = XCB_NONE;
    xcb_atom_t utf8Mime_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
};

}  // namespace

X11Text ReadX11SelectionText(QClipboard::Mode mode, X11ReadLimits limits) {
    if (mode == QClipboard::FindBuffer || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr)
        return {};
    // The display Qt itself opened, whatever -display or DISPLAY said.
    SelectionReader reader(XDisplayString(display), limits);
    if (!reader.Connected())
        return {};
    return reader.Read(mode);
}

bool X11SelectionHasOwner(QClipboard::Mode mode) {
    if (mode == QClipboard::FindBuffer || QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
    if (c == nullptr)
        return true;
    xcb_atom_t selection = XCB_ATOM_PRIMARY;
    if (mode == QClipboard::Clipboard) {
        const Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 9, "CLIPBOARD"), nullptr));
        if (!atom || atom->atom == XCB_NONE)
            return false;  // never interned: no one has ever held it
        selection = atom->atom;
    }
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return !owner || owner->owner != XCB_NONE;
}

#else

X11Text ReadX11SelectionText(QClipboard::Mode, X11ReadLimits) {
    return {};
}

bool X11SelectionHasOwner(QClipboard::Mode) {
    return true;
}

#endif

}  // namespace platform
