// An X11 program that holds the clipboard and offers a file's bytes as UTF8_STRING alone (or, with
// --as TARGET, under TARGET alone), in the ways that the program under test must cope with:
//
//   selection_holder whole FILE       the bytes in one property, however long
//   selection_holder pieces N FILE    always in pieces (INCR) of N bytes
//   selection_holder stall FILE       announces pieces (INCR), then never sends one
//   selection_holder drip MS FILE     announces pieces, then sends one byte MS milliseconds after the
//                                     last was taken, for as long as the file lasts
//   selection_holder silent FILE      announces pieces, never sends one, and changes another property
//                                     of the requestor's window every 2 s
//   selection_holder flood SIZE FILE  announces SIZE bytes, then sends 64 KiB pieces of the file, over
//                                     and over, as fast as they are taken, and never ends
//   selection_holder mute FILE        answers no request at all, not even for its targets
//   selection_holder format16 FILE    answers at once with each byte widened to a 16-bit item
//   selection_holder format32 FILE    the same with 32-bit items
//   selection_holder random SEED FILE a way drawn at random for each request, sound or not: wrong
//                                     types and formats, pieces of random sizes, a missing property,
//                                     a refusal, a stall before or after the text, the drip, the
//                                     silent announcer, the flood (for long runs by hand, with
//                                     holder_attack.py)
//
// It prints "ready" once it holds the clipboard; then, for each request of the text, "sent" when the
// transfer is complete, "stalled" when it leaves one unfinished (the drip, the silent announcer and
// the flood when they start) and "spoilt" when it answered in a way the protocol does not allow (in
// random mode, "way N" first, N as in Way); in mute mode, "ignored" for every request. It serves
// until another program takes the clipboard over.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

void Notify(xcb_connection_t* c, const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

void Say(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

// The ways of answering; the first two are sound.
enum Way : int {
    kWhole,
    kPieces,       // pieces of random sizes in random mode
    kRefuse,       // no property
    kWrongType,    // the bytes as STRING
    kWrongFormat,  // the bytes as 16-bit items, two to an item
    kBadPiece,     // one piece, in the middle, as STRING
    kStall,        // INCR announced, no piece sent
    kNoEnd,        // every piece but the empty one that ends the transfer
    kNoProperty,   // the answer names a property that was never written
    kDrip,         // one byte a while after the last was taken
    kSilent,       // INCR announced, no piece, another property of the requestor's changed now and then
    kFlood,        // 0xFFFFFFFF bytes announced, 64 KiB pieces without end
    kWiden16,      // each byte a 16-bit item
    kWiden32,      // each byte a 32-bit item
    kWays
};

constexpr bool Incremental(int way) {
    return way == kPieces || way == kBadPiece || way == kStall || way == kNoEnd || way == kDrip ||
           way == kSilent || way == kFlood;
}

// One transfer in pieces: the next piece is written each time the requestor deletes the last (for
// the drip, a while after), and the silent announcer pokes the requestor's window on a timer.
struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    std::size_t offset = 0;
    bool done = true;
    int way = kPieces;
    int pieces = 0;
    std::optional<Clock::time_point> due;  // of the next drip or poke
};

// Each byte of `bytes` as one item of `bits`, in the machine's order, as X expects it from a client.
std::vector<char> Widened(const std::vector<char>& bytes, int bits) {
    const std::size_t width = static_cast<std::size_t>(bits) / 8;
    std::vector<char> items(bytes.size() * width, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto value = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
        if (width == 2) {
            const auto item = static_cast<std::uint16_t>(value);
            std::memcpy(items.data() + i * width, &item, width);
        } else {
            std::memcpy(items.data() + i * width, &value, width);
        }
    }
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    std::string target = "UTF8_STRING";
    if (argc > 2 && std::string(argv[1]) == "--as") {
        target = argv[2];
        argv += 2;
        argc -= 2;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool oneArgument = mode == "whole" || mode == "stall" || mode == "silent" || mode == "mute" ||
                             mode == "format16" || mode == "format32";
    const bool twoArguments = mode == "pieces" || mode == "random" || mode == "drip" || mode == "flood";
    if (!(oneArgument && argc == 3) && !(twoArguments && argc == 4)) {
        std::fprintf(stderr,
                     "usage: selection_holder [--as TARGET] whole|stall|silent|mute|format16|format32 FILE\n"
                     "       selection_holder [--as TARGET] pieces N|drip MS|flood SIZE|random SEED FILE\n");
        return 2;
    }
    const bool random = mode == "random";
    const unsigned long number = twoArguments ? std::strtoul(argv[2], nullptr, 10) : 0;
    std::mt19937 engine(random ? static_cast<std::uint32_t>(number) : 0);
    std::ifstream file(argv[argc - 1], std::ios::binary);
    if (!file.is_open() || (mode == "pieces" && number == 0)) {
        std::fprintf(stderr, "selection_holder: cannot read %s\n", argv[argc - 1]);
        return 2;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (mode == "flood" && bytes.empty()) {
        std::fprintf(stderr, "selection_holder: nothing to flood with in %s\n", argv[argc - 1]);
        return 2;
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "selection_holder: no display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    const xcb_atom_t clipboard = Atom(c, "CLIPBOARD");
    const xcb_atom_t targets = Atom(c, "TARGETS");
    const xcb_atom_t served = Atom(c, target.c_str());
    const xcb_atom_t incr = Atom(c, "INCR");
    const xcb_atom_t poke = Atom(c, "SELECTION_HOLDER_POKE");
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    std::unique_ptr<xcb_get_selection_owner_reply_t, FreeReply> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
    if (!owner || owner->owner != window) {
        std::fprintf(stderr, "selection_holder: could not take the clipboard\n");
        return 1;
    }
    Say("ready");

    constexpr std::size_t kFloodPiece = std::size_t{64} << 10;
    constexpr auto kPokeEvery = std::chrono::seconds(2);
    using Millis = std::chrono::milliseconds;
    auto dripEvery = Millis(static_cast<Millis::rep>(mode == "drip" ? number : 0));
    Transfer transfer;
    auto writePiece = [&] {
        std::size_t size = transfer.way == kDrip    ? 1
                           : transfer.way == kFlood ? kFloodPiece
                           : random                 ? 1 + engine() % (engine() % 2 == 0 ? 16 : 100000)
                                                    : number;
        if (transfer.way == kFlood && transfer.offset == bytes.size())
            transfer.offset = 0;  // over and over
        const std::size_t n = std::min(size, bytes.size() - transfer.offset);
        if (n == 0 && transfer.way == kNoEnd) {
            transfer.done = true;
            Say("stalled");
            return;
        }
        const bool bad = transfer.way == kBadPiece && ++transfer.pieces == 2;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
                            bad ? xcb_atom_t{XCB_ATOM_STRING} : served, 8, static_cast<std::uint32_t>(n),
                            bytes.data() + transfer.offset);
        transfer.offset += n;
        transfer.done = n == 0;  // the empty piece ends the transfer
        if (transfer.done)
            Say("sent");
    };
    auto handle = [&](const xcb_generic_event_t* event) {
        const int type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_REQUEST && mode == "mute") {
            Say("ignored");
        } else if (type == XCB_SELECTION_REQUEST) {
            const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event);
            const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
            if (request.target == targets) {
                const xcb_atom_t offered[] = {targets, served};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                    2, offered);
                Notify(c, request, property);
                return;
            }
            if (request.target != served) {
                Notify(c, request, XCB_NONE);
                return;
            }
            const int way = random               ? static_cast<int>(engine() % kWays)
                            : mode == "whole"    ? kWhole
                            : mode == "stall"    ? kStall
                            : mode == "drip"     ? kDrip
                            : mode == "silent"   ? kSilent
                            : mode == "flood"    ? kFlood
                            : mode == "format16" ? kWiden16
                            : mode == "format32" ? kWiden32
                                                 : kPieces;
            if (random) {
                Say(("way " + std::to_string(way)).c_str());
                dripEvery = Millis(static_cast<Millis::rep>(200 + engine() % 4500));
            }
            const auto size = static_cast<std::uint32_t>(bytes.size());
            if (Incremental(way)) {
                const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
                const std::uint32_t announced =
                    way == kFlood ? (mode == "flood" ? static_cast<std::uint32_t>(number) : 0xFFFFFFFFu)
                                  : size;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incr, 32, 1,
                                    &announced);
                Notify(c, request, property);
                transfer = Transfer{request.requestor, property, 0, false, way, 0, std::nullopt};
                if (way == kSilent)
                    transfer.due = Clock::now() + kPokeEvery;
                if (way == kStall || way == kSilent) {
                    transfer.done = way == kStall;
                    Say("stalled");
                } else if (way == kDrip || way == kFlood) {
                    Say("stalled");
                }
                return;
            }
            if (way == kWhole || way == kWrongType)
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                    way == kWhole ? served : xcb_atom_t{XCB_ATOM_STRING}, 8, size,
                                    bytes.data());
            if (way == kWrongFormat)
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, served, 16,
                                    size / 2, bytes.data());
            if (way == kWiden16 || way == kWiden32) {
                const int bits = way == kWiden16 ? 16 : 32;
                const std::vector<char> items = Widened(bytes, bits);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, served,
                                    static_cast<std::uint8_t>(bits), size, items.data());
            }
            if (way == kNoProperty)
                xcb_delete_property(c, request.requestor, property);
            Notify(c, request, way == kRefuse ? xcb_atom_t{XCB_NONE} : property);
            Say(way == kWhole ? "sent" : "spoilt");
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto& notify = *reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (transfer.done || transfer.way == kSilent || notify.window != transfer.requestor ||
                notify.atom != transfer.property || notify.state != XCB_PROPERTY_DELETE)
                return;
            if (transfer.way == kDrip)
                transfer.due = Clock::now() + dripEvery;
            else
                writePiece();
        }
    };

    for (;;) {
        int timeout = -1;
        if (transfer.due) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*transfer.due - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, timeout);
        bool cleared = false;
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            std::unique_ptr<xcb_generic_event_t, FreeReply> event(raw);
            if ((event->response_type & 0x7F) == XCB_SELECTION_CLEAR)
                cleared = true;
            else
                handle(event.get());
        }
        if (cleared || xcb_connection_has_error(c) != 0)
            break;
        if (transfer.due && Clock::now() >= *transfer.due) {
            transfer.due.reset();
            if (transfer.way == kSilent) {
                const std::uint32_t now = static_cast<std::uint32_t>(
                    std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch())
                        .count());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, poke, XCB_ATOM_CARDINAL, 32,
                                    1, &now);
                transfer.due = Clock::now() + kPokeEvery;
            } else if (!transfer.done) {
                writePiece();
            }
        }
        xcb_flush(c);
    }
    xcb_disconnect(c);
    return 0;
}
