// Memory held back from the start so that a report of memory that ran out can still be shown.
#pragma once

#include <cstddef>

namespace platform {

// Under a limit on address space (or on committed memory), whatever the program was doing when memory
// ran out may have left nothing for the error box: its widgets, its window's backing store, and the
// threads Qt starts to fill large areas when it paints (each needs a stack of its own, and the paint
// waits for them, so a thread that cannot start hangs the window with the box unpainted). The reserve
// is address space mapped but never touched: it costs no RAM, only its place under such a limit, and
// handing it back gives the report room for all of that.
//
// It is taken when the program starts. While a MemoryRoom is alive it is handed back. A second after the
// last one ends it is taken again, as much of it as can be had, and what could not be had is tried for
// again every second while the event loop runs.
class MemoryRoom {
  public:
    MemoryRoom() noexcept;
    ~MemoryRoom();
    MemoryRoom(const MemoryRoom&) = delete;
    MemoryRoom& operator=(const MemoryRoom&) = delete;
};

// How much of the reserve is held now, in bytes, and how much a whole one is.
std::size_t ReservedBytes() noexcept;
std::size_t WholeReserveBytes() noexcept;

}  // namespace platform
