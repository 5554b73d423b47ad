#include "console/panes/pane_factories.h"

#include "console/panes/attendee_list_dlg.h"
#include "console/panes/chat_dlg.h"
#include "console/panes/doc_manager_dlg.h"
#include "console/panes/pane_callbacks.h"
#include "console/panes/polling_dlg.h"
#include "console/panes/queues_dlg.h"
#include "platform/clock.h"
#include "platform/sound_player.h"

namespace console {

PaneFactories MakePaneFactories() {
    PaneFactories factories;
    factories.attendeeList = [](PaneHost& host) -> std::unique_ptr<AttendeeListPane> {
        return std::make_unique<CAttendeeListDlg>(host);
    };
    factories.chat = [](PaneHost& host, const std::vector<std::string>& userIds,
                        const std::vector<std::string>& names) -> std::unique_ptr<ChatPane> {
        return std::make_unique<CChatDlg>(host, userIds, names);
    };
    factories.queues = [](PaneHost& host) -> std::unique_ptr<QueuesPane> {
        std::shared_ptr<platform::SoundPlayer> player = platform::MakeAlsaSoundPlayer();
        return std::make_unique<CQueuesDlg>(host, std::move(player), platform::SteadyMs);
    };
    factories.polling = [](PaneHost& host) -> std::unique_ptr<PollingPane> {
        return std::make_unique<CPollingDlg>(host);
    };
    factories.docManager = [](PaneHost& host) -> std::unique_ptr<DocManagerPane> {
        return std::make_unique<CDocManagerDlg>(host, std::filesystem::path());
    };
    factories.pollingCallback = &PollingCallback;
    factories.documentCallback = &fileCallback;
    factories.slotMessage = &OnPaneSlotMessage;
    return factories;
}

}  // namespace console
