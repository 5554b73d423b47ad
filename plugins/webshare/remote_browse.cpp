#include "plugins/webshare/remote_browse.h"

#include <charconv>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/nocase.h"

namespace webshare {
namespace {

// A window name in its wire form: each character that Windows-1252 cannot represent becomes
// '?', so that both sides convert a name the same way.
std::string WireName(std::string_view utf8) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        length = std::min(length, utf8.size() - i);
        const auto converted = platform::Utf8ToCp1252(utf8.substr(i, length));
        out += converted ? *converted : std::string("?");
        i += length;
    }
    return out;
}

// "1,3" to {1, 3}; nullopt for anything but comma-separated non-negative decimal numbers.
std::optional<std::vector<int>> ParseOptionList(std::string_view list) {
    std::vector<int> options;
    if (list.empty()) return options;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string_view item =
            list.substr(start, comma == std::string_view::npos ? list.npos : comma - start);
        int value = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size() || value < 0)
            return std::nullopt;
        options.push_back(value);
        if (comma == std::string_view::npos) return options;
        start = comma + 1;
    }
}

}  // namespace

bool IsWebAddress(std::string_view address) {
    const auto has = [&](std::string_view scheme) {
        return address.size() > scheme.size() &&
               platform::EqualNoCase(address.substr(0, scheme.size()), scheme);
    };
    return has("http://") || has("https://");
}

CRemoteBrowseDlg::CRemoteBrowseDlg(bool host, std::string baseAddress, Hooks hooks)
    : host_(host),
      baseAddress_(std::move(baseAddress)),
      hooks_(std::move(hooks)),
      sendClick_(host),
      sendScroll_(host),
      sendResize_(host),
      acceptClick_(!host),
      acceptScroll_(!host),
      acceptResize_(!host) {
    if (!hooks_.now) hooks_.now = [] { return platform::SteadyMs(); };
    startPage_ = baseAddress_ + (host_ ? kHostStartPage : kClientStartPage);
    currentAddress_ = startPage_;
}

CRemoteBrowseDlg::~CRemoteBrowseDlg() { ClearFrameQueue(); }

void CRemoteBrowseDlg::LaunchBrowser(BrowserView* view) {
    view_ = view;
    currentAddress_ = startPage_;
    if (view_ == nullptr) return;
    // The start page is the only address not checked for its scheme: it comes from the
    // console's own settings, and a page the browser cannot load shows its error instead.
    view_->Navigate(startPage_, {});
}

void CRemoteBrowseDlg::DetachBrowser() {
    view_ = nullptr;
    documents_.clear();
    lastScroll_.clear();
}

void CRemoteBrowseDlg::Send(Bytes message) {
    if (hooks_.send) hooks_.send(std::move(message));
}

void CRemoteBrowseDlg::Navigate(const std::string& address, const std::string& frameName) {
    if (view_ == nullptr) return;
    documents_.clear();
    lastScroll_.clear();
    view_->Navigate(address, platform::Cp1252ToUtf8(frameName));
}

// ---- what the browser reports ----

void CRemoteBrowseDlg::OnLoadStarted() { busy_ = true; }

void CRemoteBrowseDlg::OnDocumentComplete(const std::string& address) {
    if (view_ == nullptr) return;
    if (host_ && !platform::EqualNoCase(address, currentAddress_)) {
        currentAddress_ = address;
        SendUrl();
    }
    if (!host_ && !ready_) SendBareMsg(BM_RESYNC);
}

void CRemoteBrowseDlg::OnHookup(std::vector<PageDocument> documents,
                                std::vector<FrameDocument> frames, std::string title) {
    if (view_ == nullptr) return;
    for (PageDocument& document : documents) document.name = WireName(document.name);
    for (FrameDocument& frame : frames) frame.name = WireName(frame.name);
    documents_ = std::move(documents);
    lastScroll_.assign(documents_.size(), LastScroll{});
    frames_ = std::move(frames);
    title_ = WireName(title);
    busy_ = false;
    if (framesRequestPending_) {
        framesRequestPending_ = false;
        AnswerFramesRequest();
    }
    if (synced_) ProcessFrameQueue();
}

void CRemoteBrowseDlg::OnScrolled(int document, int top, int left) {
    if (document < 0 || static_cast<std::size_t>(document) >= documents_.size()) return;
    documents_[document].scrollTop = top;
    documents_[document].scrollLeft = left;
}

// The next tick that comes 1,000 ms after the last send takes the new size; the poll keeps
// continuous resizing and scrolling to one message a second each.
void CRemoteBrowseDlg::OnResized() {}

void CRemoteBrowseDlg::OnClick(int document, int element) {
    if (!host_ || !sendClick_ || view_ == nullptr) return;
    if (suppressNextClick_) {
        suppressNextClick_ = false;
        return;
    }
    if (document < 0 || static_cast<std::size_t>(document) >= documents_.size() || element < 0)
        return;
    SendSize(false);
    SendScroll(false);
    Send(BuildClickMsg(Reference(document), element));
}

void CRemoteBrowseDlg::OnKeyUp(int document, int element, const std::string& tag,
                               const std::string& value) {
    if (!host_ || view_ == nullptr) return;
    if (document < 0 || static_cast<std::size_t>(document) >= documents_.size() || element < 0)
        return;
    // Text that Windows-1252 cannot represent is not sent; the peers keep the last text that
    // could be.
    const auto text = platform::Utf8ToCp1252(value);
    if (!text) return;
    const bool textarea = platform::EqualNoCase(tag, "TEXTAREA");
    Send(BuildTextMsg(textarea ? BM_TEXTAREA : BM_TEXT, *text, Reference(document), element));
}

void CRemoteBrowseDlg::OnSelectChange(int document, int element, bool singleSelection,
                                      const std::vector<int>& selected) {
    if (view_ == nullptr) return;
    if (document < 0 || static_cast<std::size_t>(document) >= documents_.size() || element < 0)
        return;
    if (singleSelection) suppressNextClick_ = true;  // the click that made the choice
    std::string list;
    for (const int option : selected) {
        if (!list.empty()) list += ',';
        list += std::to_string(option);
    }
    Send(BuildSelectMsg(list, Reference(document), element));
}

void CRemoteBrowseDlg::OnBrowserClosed() {
    if (browserClosed_) return;
    browserClosed_ = true;
    if (host_ && ready_ && view_ != nullptr && view_->AskKeepClientOpen())
        SendBareMsg(BM_KEEP_OPEN);
    if (!leaving_ && hooks_.stop) hooks_.stop();
}

void CRemoteBrowseDlg::OnPushFavorite() {
    if (!host_ || view_ == nullptr) return;
    const auto fields = view_->AskFavorite(
        {kDefaultFavoriteFolder, platform::Cp1252ToUtf8(title_), currentAddress_});
    if (!fields) return;
    const auto trim = [](std::string_view text) {
        const auto first = text.find_first_not_of(" \t\r\n\v\f");
        if (first == std::string_view::npos) return std::string();
        const auto last = text.find_last_not_of(" \t\r\n\v\f");
        return std::string(text.substr(first, last - first + 1));
    };
    const auto folder = platform::Utf8ToCp1252(trim(fields->folder));
    const auto title = platform::Utf8ToCp1252(trim(fields->title));
    const auto address = platform::Utf8ToCp1252(trim(fields->address));
    if (!folder || !title || !address) return;
    Send(BuildFavoriteMsg(*folder, *title, *address));
}

void CRemoteBrowseDlg::OnTimer() {
    if (!host_ || view_ == nullptr || browserClosed_) return;
    const std::uint64_t now = hooks_.now();
    if (now - lastSizeSend_ > kSendGapMs) {
        lastSizeSend_ = now;
        SendSize(false);
    }
    if (now - lastScrollSend_ > kSendGapMs) {
        lastScrollSend_ = now;
        SendScroll(false);
    }
}

void CRemoteBrowseDlg::OnPluginStopping() {
    leaving_ = true;
    if (host_ || !keepWindow_ || view_ == nullptr) return;
    // The window cannot outlive the plug-in: the page goes on in the desktop's browser.
    const std::string address = view_->CurrentAddress();
    if (IsWebAddress(address)) view_->OpenInDesktop(address);
}

// ---- the host's senders ----

DocumentRef CRemoteBrowseDlg::Reference(int document) const {
    const PageDocument& d = documents_.at(static_cast<std::size_t>(document));
    return {d.address, d.name, document, static_cast<std::int32_t>(documents_.size())};
}

void CRemoteBrowseDlg::SendUrl() {
    if (!host_ || view_ == nullptr) return;
    if (!ready_) {
        ready_ = true;
        SendBareMsg(BM_READY);
    }
    Send(BuildUrlMsg(currentAddress_));
}

void CRemoteBrowseDlg::SendSize(bool forced) {
    if (!host_ || !sendResize_ || view_ == nullptr) return;
    const PixelSize size = view_->WindowSize();
    if (!forced && size.width == lastSize_.width && size.height == lastSize_.height) return;
    const PixelSize screen = view_->ScreenArea();
    if (size.width - kScreenSlack > screen.width || size.height - kScreenSlack > screen.height)
        return;
    lastSize_ = size;
    Send(BuildSizeMsg(size.width, size.height));
    lastSizeSend_ = hooks_.now();
}

bool CRemoteBrowseDlg::SendScroll(bool forced) {
    if (!host_ || !sendScroll_) return false;
    bool sent = false;
    for (std::size_t i = 0; i < documents_.size(); ++i) {
        const PageDocument& d = documents_[i];
        LastScroll& last = lastScroll_[i];
        if (!forced && d.scrollTop == last.top && d.scrollLeft == last.left) continue;
        last = {d.scrollTop, d.scrollLeft};
        Send(BuildScrollMsg(Reference(static_cast<int>(i)), d.scrollTop, d.scrollLeft));
        lastScrollSend_ = hooks_.now();
        sent = true;
    }
    return sent;
}

void CRemoteBrowseDlg::SendFrames() {
    const auto count = static_cast<std::int32_t>(documents_.size());
    for (const FrameDocument& frame : frames_)
        Send(BuildFrameEntryMsg({frame.address, frame.name, 0, count}));
}

void CRemoteBrowseDlg::AnswerFramesRequest() {
    Send(BuildBareMsg(BM_FRAMES_CLEAR, kFramesClearSubValue));
    SendFrames();
    Send(BuildFrameEndMsg(0, static_cast<std::int32_t>(documents_.size())));
}

void CRemoteBrowseDlg::AnswerResync() {
    if (!ready_) return;
    SendBareMsg(BM_READY);
    if (!SendScroll(true)) SendUrl();
    SendSize(true);
}

// ---- the receiver ----

void CRemoteBrowseDlg::OnPeerMessage(std::span<const std::uint8_t> data) {
    if (view_ == nullptr || browserClosed_) return;
    const auto message = ReadBrowseMsg(data);
    if (!message) return;
    if (host_) {
        if (message->type == BM_FRAMES_REQUEST) {
            if (busy_)
                framesRequestPending_ = true;
            else
                AnswerFramesRequest();
        } else if (message->type == BM_RESYNC) {
            AnswerResync();
        }
        return;
    }
    if (!ready_ && message->type != BM_READY) return;
    switch (message->type) {
        case BM_URL:
            // Only web addresses are followed: a script or local file address from the wire
            // is never loaded.
            if (IsWebAddress(message->stringA) &&
                !platform::EqualNoCase(message->stringA, currentAddress_))
                Navigate(message->stringA, {});
            lastReceived_ = message->stringA;
            break;
        case BM_SIZE:
            if (acceptResize_) ApplySize(*message);
            break;
        case BM_SCROLL:
            if (acceptScroll_) ApplyScroll(*message);
            break;
        case BM_CLICK:
            if (!acceptClick_) break;
            if (MatchElement(*message))
                view_->ClickElement(message->docIndex, message->element);
            else
                RequestFrames();
            break;
        case BM_FAVORITE:
            WriteFavorite(*message);
            break;
        case BM_TEXT:
        case BM_TEXTAREA:
            if (!MatchElement(*message)) {
                RequestFrames();
                break;
            }
            if (message->type == BM_TEXT)
                view_->SetElementValue(message->docIndex, message->element,
                                       platform::Cp1252ToUtf8(message->value));
            else
                view_->SetElementText(message->docIndex, message->element,
                                      platform::Cp1252ToUtf8(message->value));
            break;
        case BM_SELECT:
            ApplySelect(*message);
            break;
        case BM_FRAME_ENTRY:
            TakeFrameEntry(*message);
            break;
        case BM_FRAMES_CLEAR:
            ClearFrameQueue();
            break;
        case BM_KEEP_OPEN:
            keepWindow_ = true;
            break;
        case BM_READY:
            ready_ = true;
            break;
        default:
            break;
    }
}

bool CRemoteBrowseDlg::DocumentInRange(const SBrowseMsg& message) const {
    return message.docIndex >= 0 &&
           static_cast<std::size_t>(message.docIndex) < documents_.size() &&
           static_cast<std::size_t>(message.docCount) == documents_.size();
}

bool CRemoteBrowseDlg::MatchElement(const SBrowseMsg& message) const {
    if (!DocumentInRange(message)) return false;
    const PageDocument& document = documents_[message.docIndex];
    if (document.address != message.stringA) return false;
    return !message.stringB || document.name == *message.stringB;
}

void CRemoteBrowseDlg::RequestFrames() {
    if (collecting_ || synced_ || busy_) return;
    collecting_ = true;
    SendBareMsg(BM_FRAMES_REQUEST);
}

void CRemoteBrowseDlg::ApplySize(const SBrowseMsg& message) {
    const int width = message.value1;
    const int height = message.value2;
    if (width <= 0 || height <= 0) return;
    const PixelSize screen = view_->ScreenArea();
    if (width - kScreenSlack > screen.width || height - kScreenSlack > screen.height) return;
    const PixelSize current = view_->WindowSize();
    if (current.width == width && current.height == height) return;
    lastSize_ = {width, height};
    view_->SetWindowSize(lastSize_);
}

void CRemoteBrowseDlg::ApplyScroll(const SBrowseMsg& message) {
    if (!MatchElement(message)) {
        RequestFrames();
        return;
    }
    PageDocument& document = documents_[message.docIndex];
    if (document.scrollTop == message.value1 && document.scrollLeft == message.value2) return;
    lastScroll_[message.docIndex] = {message.value1, message.value2};
    view_->SetScroll(message.docIndex, message.value1, message.value2);
}

void CRemoteBrowseDlg::ApplySelect(const SBrowseMsg& message) {
    if (!DocumentInRange(message)) {
        RequestFrames();
        return;
    }
    const auto options = ParseOptionList(message.value);
    if (!options) return;
    view_->SelectOptions(message.docIndex, message.element, *options);
}

void CRemoteBrowseDlg::TakeFrameEntry(const SBrowseMsg& message) {
    if (!collecting_) return;
    if (message.value3 == 0 || synced_) {
        synced_ = true;
        collecting_ = false;
        queueFull_ = false;
        replayCursor_ = 0;
        ProcessFrameQueue();
        return;
    }
    // The list is capped; what comes after the cap is ignored until the end entry.
    if (frameQueue_.size() >= kMaxFrameQueue) {
        queueFull_ = true;
        return;
    }
    frameQueue_.push_back({message.stringA, message.stringB.value_or("")});
}

void CRemoteBrowseDlg::ProcessFrameQueue() {
    if (!synced_) return;
    // Entries that are not web addresses are skipped: they are never loaded, and no hookup
    // would follow them to move the replay on.
    while (replayCursor_ < frameQueue_.size() &&
           !IsWebAddress(frameQueue_[replayCursor_].address))
        ++replayCursor_;
    if (replayCursor_ >= frameQueue_.size()) {
        synced_ = false;
        collecting_ = false;
        replayCursor_ = 0;
        return;
    }
    const FrameDocument entry = frameQueue_[replayCursor_++];
    if (replayCursor_ >= frameQueue_.size()) {
        synced_ = false;
        collecting_ = false;
        replayCursor_ = 0;
    }
    Navigate(entry.address, entry.name);
}

void CRemoteBrowseDlg::ClearFrameQueue() {
    frameQueue_.clear();
    replayCursor_ = 0;
    queueFull_ = false;
}

void CRemoteBrowseDlg::WriteFavorite(const SBrowseMsg& message) {
    if (hooks_.writeFavorite) hooks_.writeFavorite({message.folder, message.title, message.address});
}

}  // namespace webshare
