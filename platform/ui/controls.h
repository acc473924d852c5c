// The window and every control, for code that uses them all; each has a header of its own.
#pragma once

#include "platform/ui/control.h"
#include "platform/ui/form.h"
#include "platform/ui/group_box.h"
#include "platform/ui/radio_button.h"
#include "platform/ui/splitter.h"
