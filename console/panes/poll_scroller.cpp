#include "console/panes/poll_scroller.h"

#include <algorithm>
#include <cstdlib>

namespace console {

int ScrollAxis::Recompute(int clientExtent) {
    const int old = position;
    if (clientExtent > 0 && clientExtent < content) {
        if (page > 0) position = static_cast<int>(static_cast<long long>(position) * clientExtent / page);
        page = clientExtent;
        position = std::clamp(position, 0, std::max(0, content - page - 1));
    } else {
        page = 0;
        position = 0;
    }
    return position - old;
}

int ScrollAxis::ScrollTo(int wanted) {
    const int old = position;
    position = std::clamp(wanted, 0, std::max(0, page > 0 ? content - page : 0));
    return position - old;
}

int ScrollAxis::Wheel(int delta, int wheelLines) {
    if (!HasRange() || delta == 0) return 0;
    const int direction = delta > 0 ? -1 : 1;  // turned away: up
    if (wheelLines < 0) return Pages(direction);
    const int steps = std::max(1, wheelLines * (std::abs(delta) / kWheelNotch) / 3);
    return Lines(direction * steps);
}

}  // namespace console
