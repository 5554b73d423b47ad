#include "plugins/sysinfo/host/prop_sheet.h"

#include "plugins/sysinfo/host/viewer_texts.h"

namespace sysinfo {
namespace {

constexpr PageInfo kPageInfo[] = {
    {107, "Overview", 1006, kOverviewTag, SI_OVERVIEW, IDS_TIP_OVERVIEW},
    {131, "Processes", 1005, kProcessesTag, SI_PROCS, IDS_TIP_PROCESSES},
    {132, "Applications", 1007, kApplicationsTag, SI_APPS, IDS_TIP_APPLICATIONS},
};

std::vector<ListColumn> ColumnsOf(PageId page) {
    switch (page) {
        case PageId::Overview:
            return {{StringText(IDS_PROPERTY), 150}, {StringText(IDS_VALUE), 150}};
        case PageId::Processes:
            return {{"PID", 70}, {StringText(IDS_NAME), 260}};
        case PageId::Applications:
            return {{StringText(IDS_APPLICATION_NAME), 250}};
    }
    return {};
}

SortRule RuleOf(PageId page, int column) {
    if (page == PageId::Processes) {
        return column == 0 ? SortRule::IdAscending : column == 1 ? SortRule::TextNoCase : SortRule::None;
    }
    if (page == PageId::Applications && column == 0) return SortRule::TextNoCase;
    return SortRule::None;
}

}  // namespace

const PageInfo& InfoOf(PageId page) { return kPageInfo[IndexOf(page)]; }
int IndexOf(PageId page) { return static_cast<int>(page); }

CPropSheet::CPropSheet(SheetView& view, SheetOwner& owner) : view_(view), owner_(owner) {}

void CPropSheet::Start() {
    owner_.SendRequest(WriteRequest(SI_HELLO, kProcessesTag));
    owner_.SendRequest(WriteRequest(SI_HELLO, kProcessesTag));
    owner_.StartHelloWait();
}

void CPropSheet::OnHelloTimeout() {
    if (helloAnswered_ || timedOut_ || closed_) return;
    timedOut_ = true;
    view_.ShowMessage(IDS_NOT_RESPONDING, IDS_SYSTEM_INFO, [this] { Close(); });
}

void CPropSheet::RouteReply(const std::string& sender, ByteSpan message) {
    if (closed_ || message.size() < kHeaderSize) return;
    SMsgHeader header;
    sysinfo::ReadHeader(message, header);
    // A reply of the wrong length for its type is dropped, and so are status replies.
    const auto length = ReplyLength(header.type);
    if (!length || *length != message.size() || header.status != kStatusOk) return;
    // Only the PC that answered the hello first is listened to.
    if (sender_ && *sender_ != sender) return;

    switch (header.to) {
        case kSheetTag:
            if (header.type == SI_HELLO_REPLY) {
                if (!sender_) sender_ = sender;
                if (helloAnswered_ || timedOut_) return;
                helloAnswered_ = true;
                pagesShown_ = true;
                view_.ShowPages();
            } else if (header.type == SI_BUSY) {
                view_.ShowMessage(IDS_BUSY, IDS_SYSTEM_INFO, [] {});
            }
            return;
        case kOverviewTag:
            if (pagesShown_ && header.type == SI_OVERVIEW_REPLY) {
                SSysOverview overview;
                if (ReadOverviewReply(message, overview)) ShowOverview(overview);
            }
            return;
        case kProcessesTag:
            if (pagesShown_) ListReply(PageId::Processes, header, message);
            return;
        case kApplicationsTag:
            if (pagesShown_) ListReply(PageId::Applications, header, message);
            return;
        default:
            return;
    }
}

void CPropSheet::ShowOverview(const SSysOverview& o) {
    CSysInfoListCtrl& list = lists_[IndexOf(PageId::Overview)];
    list.Clear();
    const std::pair<int, std::string> rows[] = {
        {IDS_REMOTE_COMPUTER_NAME, o.computerName},
        {IDS_OPERATING_SYSTEM, OperatingSystemText(o.version)},
        {IDS_WINDOWS_DIRECTORY, o.windowsFolder},
        {IDS_SYSTEM_DIRECTORY, o.systemFolder},
        {IDS_PROCESSOR, ProcessorText(o)},
        {IDS_PHYSICAL_FREE, MemoryText(o.memory.availPhys)},
        {IDS_PHYSICAL_TOTAL, MemoryText(o.memory.totalPhys)},
        {IDS_VIRTUAL_FREE, MemoryText(o.memory.availPageFile)},
        {IDS_VIRTUAL_TOTAL, MemoryText(o.memory.totalPageFile)},
    };
    for (const auto& [id, value] : rows) list.Add({{StringText(id), value}, 0});
    view_.ListChanged(PageId::Overview);
}

void CPropSheet::ListReply(PageId page, const SMsgHeader& header, ByteSpan message) {
    CSysInfoListCtrl& list = lists_[IndexOf(page)];
    if (header.type == SI_LIST_BEGIN) {
        list.Clear();
    } else if (header.type == SI_PROC && page == PageId::Processes) {
        SMsgHeader h;
        std::uint32_t id = 0;
        std::string name;
        if (!ReadProcRecord(message, h, id, name)) return;
        list.Add({{std::to_string(id), name}, id});
    } else if (header.type == SI_APP && page == PageId::Applications) {
        SMsgHeader h;
        std::string title;
        if (!ReadAppRecord(message, h, title)) return;
        list.Add({{title}, 0});
    } else {
        return;  // SI_LIST_END, and types the page does not take
    }
    view_.ListChanged(page);
}

void CPropSheet::OnPageActivated(PageId page) {
    if (closed_) return;
    CSysInfoListCtrl& list = lists_[IndexOf(page)];
    if (!list.HasColumns()) {
        list.InsertColumns(ColumnsOf(page));
        view_.ListChanged(page);
    }
    owner_.SendRequest(WriteRequest(InfoOf(page).request, InfoOf(page).tag));
}

void CPropSheet::OnCommand(PageId page, int command) {
    if (closed_) return;
    switch (command) {
        case IDC_COPY_ALL:
            view_.PutOnClipboard(lists_[IndexOf(page)].ListText());
            return;
        case IDC_REFRESH:
            owner_.SendRequest(WriteRequest(InfoOf(page).request, InfoOf(page).tag));
            return;
        case IDC_CLOSE:
            Close();
            return;
        default:
            return;
    }
}

void CPropSheet::OnHeaderClicked(PageId page, int column) {
    const SortRule rule = RuleOf(page, column);
    if (rule == SortRule::None) return;
    lists_[IndexOf(page)].Sort(static_cast<std::size_t>(column), rule);
    view_.ListChanged(page);
}

void CPropSheet::OnCloseRequested() { Close(); }

void CPropSheet::Close() {
    if (closed_) return;
    closed_ = true;
    view_.CloseSheet();
    owner_.SheetClosed();
}

}  // namespace sysinfo
