// The attendee list's pictures, drawn at start: the 28 row images (by their index) and the
// header pictures of columns 1 to 5.
#pragma once

#include <QIcon>

#include <vector>

namespace console {

std::vector<QIcon> AttendeeRowImages();
std::vector<QIcon> AttendeeHeaderImages();

}  // namespace console
