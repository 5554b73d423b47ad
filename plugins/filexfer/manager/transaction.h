// One action of a transfer job as the merge engine posted it: create or remove a folder,
// delete a file or copy one, with both sides of the action, its state (which is also the
// image of its row in the transfer dialog's left list) and the texts its outcome collected.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/filexfer/engine/merge_engine.h"

namespace ftx {

enum eTransactionState : int {
    kStateToDo = 0,
    kStateLeftOut = 1,
    kStateFailed = 2,
    kStateUnderWay = 3,      // entered from "to do"
    kStateUnderWayOut = 4,   // entered from "left out"
};

struct STransaction {
    std::uint32_t action = kMergeCreateFolder;
    std::uint32_t side = 0;  // 1: the subject lies on the first computer's side
    int state = kStateToDo;
    int rightImage = 0;
    SMergeEntry first, second;
    double firstSize = 0, secondSize = 0;
    std::array<std::uint8_t, kFileInfoSize> firstInfo{}, secondInfo{};
    std::vector<std::string> messages;
    // The copy did not put the file in place (failed, or refused by the receiver).
    bool copyFailed = false;

    static STransaction FromAction(const MergeAction& a);
    // The path of the action's subject (for a copy: its source).
    const SMergeEntry& Subject() const { return side == 1 ? first : second; }
    const SMergeEntry& Destination() const { return side == 1 ? second : first; }
};

// The right list's image once the action is under way: 1 and 3 become 7, 0 and 2 become 6.
int UnderWayImage(int image);
// The 52-byte file information that a copy hands the smart transfer.
std::array<std::uint8_t, kFileInfoSize> AttributeBlock(const SMergeEntry& e);

}  // namespace ftx
