#include "plugins/common/send_to_window.h"

#include <array>
#include <mutex>

#include "platform/waitable.h"

namespace plugin::detail {
namespace {

struct Parcel {
    enum class State { Pending, Taken, Cancelled };

    Parcel(void* b, const std::type_info& t, BlockDeleter d) : block(b), type(&t), deleter(d) {}
    ~Parcel() {
        if (block != nullptr) deleter(block);
    }
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;

    std::mutex mutex;
    State state = State::Pending;
    bool dropped = false;  // the message went without its handler
    void* block;
    const std::type_info* type;
    BlockDeleter deleter;
    platform::Event finished{platform::ResetMode::Manual, false};
};

// Held only by the queued message. It goes when the message has been handled or dropped,
// and then ends the sender's wait.
struct QueuedMark {
    explicit QueuedMark(std::shared_ptr<Parcel> p) : parcel(std::move(p)) {}
    ~QueuedMark() { parcel->finished.Set(); }
    QueuedMark(const QueuedMark&) = delete;
    QueuedMark& operator=(const QueuedMark&) = delete;

    std::shared_ptr<Parcel> parcel;
};

}  // namespace

bool SendParcel(platform::WindowHandle window, std::uint32_t message, platform::WPARAM wParam,
                void* block, const std::type_info& type, BlockDeleter deleter,
                platform::Event* stop) {
    std::shared_ptr<Parcel> parcel;
    try {
        parcel = std::make_shared<Parcel>(block, type, deleter);
    } catch (...) {
        deleter(block);
        return false;
    }

    {
        auto mark = std::make_shared<QueuedMark>(parcel);
        const auto lParam = reinterpret_cast<platform::LPARAM>(parcel.get());
        auto onDropped = [mark] {
            std::lock_guard<std::mutex> lock(mark->parcel->mutex);
            mark->parcel->dropped = true;
        };
        if (!platform::PostMessage(window, message, wParam, lParam, std::move(onDropped)))
            return false;  // the parcel frees the block
    }

    if (stop != nullptr) {
        std::array<platform::Event*, 2> events{&parcel->finished, stop};
        platform::WaitForAny(events, platform::kInfinite);
    } else {
        parcel->finished.Wait(kSendToWindowNoStopWaitMs);
    }

    // Unless the handler took the block, nobody can any more: free it before answering.
    void* unused = nullptr;
    bool delivered = false;
    {
        std::lock_guard<std::mutex> lock(parcel->mutex);
        if (parcel->state == Parcel::State::Taken) return true;
        delivered = parcel->finished.IsSet() && !parcel->dropped;
        parcel->state = Parcel::State::Cancelled;
        unused = parcel->block;
        parcel->block = nullptr;
    }
    if (unused != nullptr) deleter(unused);
    return delivered;
}

void* TakeParcelBlock(platform::LPARAM lParam, const std::type_info& type) {
    auto* parcel = reinterpret_cast<Parcel*>(lParam);
    if (parcel == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(parcel->mutex);
    if (parcel->state != Parcel::State::Pending || *parcel->type != type) return nullptr;
    parcel->state = Parcel::State::Taken;
    void* block = parcel->block;
    parcel->block = nullptr;
    return block;
}

}  // namespace plugin::detail
