// display_check.h: whether a window program can open its windows here, asked before Qt is started
// (Qt itself aborts the process when no display can be reached).
#pragma once

// True when a display server is named by DISPLAY or WAYLAND_DISPLAY, or a Qt platform is chosen with
// QT_QPA_PLATFORM (offscreen, vnc, ...). Empty values count as unset.
bool HasDisplay();
