// Asks the window manager to maximize a window, or to give it back its size, as a task bar or a title
// bar's button does: a _NET_WM_STATE message to the root window (EWMH), with a pager's source
// indication, so that the window manager takes it for the user's.
//
//   wm_request maximize WINDOW
//   wm_request restore WINDOW
//
// WINDOW is the program's own window, in decimal or 0x hex, as xdotool prints it. Exits 0 once the
// message is sent, 2 on a usage error, 1 when the display cannot be opened.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

int Usage() {
    std::fputs("usage: wm_request maximize|restore WINDOW\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return Usage();
    constexpr std::uint32_t kRemove = 0;
    constexpr std::uint32_t kAdd = 1;
    constexpr std::uint32_t kSourcePager = 2;  // what a task bar or a pager sends for the user
    std::uint32_t action = 0;
    if (std::strcmp(argv[1], "maximize") == 0)
        action = kAdd;
    else if (std::strcmp(argv[1], "restore") == 0)
        action = kRemove;
    else
        return Usage();
    char* end = nullptr;
    const unsigned long window = std::strtoul(argv[2], &end, 0);
    if (end == argv[2] || *end != '\0' || window == 0 || window > UINT32_MAX)
        return Usage();

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("wm_request: cannot open the display\n", stderr);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = Atom(c, "_NET_WM_STATE");
    message.data.data32[0] = action;
    message.data.data32[1] = Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
    message.data.data32[2] = Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
    message.data.data32[3] = kSourcePager;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    // A round trip, so that the message has reached the server before this program goes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return 0;
}
