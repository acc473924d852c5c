// An X11 program that holds the clipboard and offers a file's bytes as UTF8_STRING alone, in the ways
// that the program under test must cope with:
//
//   selection_holder whole FILE       the bytes in one property, however long
//   selection_holder pieces N FILE    always in pieces (INCR) of N bytes
//   selection_holder stall FILE       announces pieces (INCR), then never sends one
//   selection_holder random SEED FILE a way drawn at random for each request, sound or not: wrong
//                                     types and formats, pieces of random sizes, a missing property,
//                                     a refusal, a stall before or after the text (for long runs by
//                                     hand, with holder_attack.py)
//
// It prints "ready" once it holds the clipboard, "sent" when a transfer is complete and "stalled" when
// it leaves one unfinished (in random mode, "way N" first for each request, N as in Way), and serves
// until another program takes the clipboard over.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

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

// The ways of the random mode; the first two are sound.
enum Way : int {
    kWhole,
    kPieces,       // pieces of random sizes
    kRefuse,       // no property
    kWrongType,    // the bytes as STRING
    kWrongFormat,  // the bytes as 16-bit items
    kBadPiece,     // one piece, in the middle, as STRING
    kStall,        // INCR announced, no piece sent
    kNoEnd,        // every piece but the empty one that ends the transfer
    kNoProperty,   // the answer names a property that was never written
    kWays
};

// One transfer in pieces: the next piece is written each time the requestor deletes the last.
struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    std::size_t offset = 0;
    bool done = false;
    int way = kPieces;
    int pieces = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "whole" || mode == "stall") && argc == 3) &&
        !((mode == "pieces" || mode == "random") && argc == 4)) {
        std::fprintf(stderr, "usage: selection_holder whole|stall FILE | pieces N FILE | random SEED FILE\n");
        return 2;
    }
    const bool random = mode == "random";
    std::mt19937 engine(random ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 0);
    const std::size_t pieceBytes = mode == "pieces" ? std::strtoul(argv[2], nullptr, 10) : 0;
    std::ifstream file(argv[argc - 1], std::ios::binary);
    if (!file.is_open() || (mode == "pieces" && pieceBytes == 0)) {
        std::fprintf(stderr, "selection_holder: cannot read %s\n", argv[argc - 1]);
        return 2;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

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
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    const xcb_atom_t incr = Atom(c, "INCR");
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    std::unique_ptr<xcb_get_selection_owner_reply_t, FreeReply> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
    if (!owner || owner->owner != window) {
        std::fprintf(stderr, "selection_holder: could not take the clipboard\n");
        return 1;
    }
    Say("ready");

    Transfer transfer;
    auto writePiece = [&] {
        const std::size_t size = random ? 1 + engine() % (engine() % 2 == 0 ? 16 : 100000) : pieceBytes;
        const std::size_t n = std::min(size, bytes.size() - transfer.offset);
        if (n == 0 && transfer.way == kNoEnd) {
            transfer.done = true;
            Say("stalled");
            return;
        }
        const bool bad = transfer.way == kBadPiece && ++transfer.pieces == 2;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
                            bad ? xcb_atom_t{XCB_ATOM_STRING} : utf8, 8, static_cast<std::uint32_t>(n),
                            bytes.data() + transfer.offset);
        transfer.offset += n;
        transfer.done = n == 0;  // the empty piece ends the transfer
        if (transfer.done)
            Say("sent");
    };
    while (xcb_generic_event_t* raw = xcb_wait_for_event(c)) {
        std::unique_ptr<xcb_generic_event_t, FreeReply> event(raw);
        const int type = event->response_type & 0x7F;
        if (type == XCB_SELECTION_CLEAR)
            break;
        if (type == XCB_SELECTION_REQUEST) {
            const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
            const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
            if (request.target == targets) {
                const xcb_atom_t offered[] = {targets, utf8};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                    2, offered);
                Notify(c, request, property);
            } else if (request.target != utf8) {
                Notify(c, request, XCB_NONE);
            } else {
                const int way = random            ? static_cast<int>(engine() % kWays)
                                : mode == "whole" ? kWhole
                                : mode == "stall" ? kStall
                                                  : kPieces;
                if (random)
                    Say(("way " + std::to_string(way)).c_str());
                const auto size = static_cast<std::uint32_t>(bytes.size());
                if (way == kPieces || way == kBadPiece || way == kStall || way == kNoEnd) {
                    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incr, 32, 1,
                                        &size);
                    Notify(c, request, property);
                    transfer = Transfer{request.requestor, property, 0, way == kStall, way, 0};
                    if (transfer.done)
                        Say("stalled");
                } else {
                    if (way == kWhole || way == kWrongType)
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                            way == kWhole ? utf8 : xcb_atom_t{XCB_ATOM_STRING}, 8, size,
                                            bytes.data());
                    if (way == kWrongFormat)
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, utf8, 16,
                                            size / 2, bytes.data());
                    if (way == kNoProperty)
                        xcb_delete_property(c, request.requestor, property);
                    Notify(c, request, way == kRefuse ? xcb_atom_t{XCB_NONE} : property);
                    Say(way == kWhole ? "sent" : "spoilt");
                }
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto& notify = *reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (!transfer.done && notify.window == transfer.requestor && notify.atom == transfer.property &&
                notify.state == XCB_PROPERTY_DELETE)
                writePiece();
        }
        xcb_flush(c);
    }
    xcb_disconnect(c);
    return 0;
}
