// console_icons.h: the console's toolbar pictures, drawn at run time (no image files to ship): a
// rounded tile in the command's colour with a short mark, greyed for a component that is stopped.
#pragma once
#include <QIcon>
#include <QPixmap>

// The user-interface thread (Qt painting).
QIcon CommandIcon(int command_id, bool running = true);
// The splash picture: product name, subtitle and maker on a calm gradient.
QPixmap SplashPicture();
