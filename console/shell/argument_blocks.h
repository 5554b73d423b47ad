// The plug-in argument blocks that the console builds from its session values, and the store
// that keeps every block it hands to netsession.
//
// A block is built whole and never changed once an entry names it: netsession reads it on its
// own threads whenever it starts the slot's plug-in. A new value means a new block, installed
// with UpdateHook; the old one stays where it is, since a start may be reading it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "console/shell/session_values.h"
#include "plugins/common/plugin_blocks.h"

namespace console {

// Every block that the console ever installed, each at a fixed address until the store goes.
// The settings object holds the store; whoever destroys the connection holds it too until the
// connection is gone (CSessionSettings::BlockLifetime).
class BlockStore {
  public:
    // A kept copy of the value.
    template <typename T>
    T* Keep(const T& value) {
        auto kept = std::make_shared<T>(value);
        T* address = kept.get();
        std::lock_guard lock(mutex_);
        kept_.push_back(std::move(kept));
        return address;
    }
    // A kept NUL-terminated copy of the text.
    const char* KeepText(std::string_view text) { return Keep(std::string(text))->c_str(); }

    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return kept_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const void>> kept_;
};

// The scan-rate index of a ScanRate value: 0 when it equals the low interval, else 1 when it
// equals the medium one, else 2 when it equals the high one, else 1.
std::uint32_t ScanRateIndex(std::uint32_t scanRate, std::uint32_t low, std::uint32_t medium,
                            std::uint32_t high);

// The screen-sharing host's parameters: service, left, top, broadcast, video acceleration,
// keyboard, and a last word that is always 1 (the picker stays hidden).
plugin::HostStartParams HostParameters(const ScreenSharingValues& screen);

// The scan block: the current interval, the three intervals, the depth, a reserved 0, the
// mouse flag and the layered-windows flag.
plugin::HostSettings ScanBlock(const ScreenSharingValues& screen);

// The video type word: the type plus 1024 times the frame rate, bit 0x10 set when the size is
// non-zero and cleared otherwise, then the quality code (0 gives 1, 2 gives 3, any other 2)
// ORed in from bit 8. Computed in 32 bits.
std::uint32_t VideoTypeWord(const VideoValues& video);

// The viewer record with the permissions and the docked flag; the caption empty.
plugin::ViewerStartParams ViewerRecord(const ViewerValues& viewer, bool docked);

// The co-browsing base address: the scheme, the web server and "/dovx$/applets/".
std::string CoBrowsingBase(bool https, std::string_view webServer);

// An Init block of the four values; the pointers are carried as pointer-sized values.
plugin::InitBlock MakeInitBlock(std::intptr_t a, std::intptr_t b, std::intptr_t c, const void* d);

}  // namespace console
