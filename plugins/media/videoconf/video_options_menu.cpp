/*
 * Builds the whole menu once and afterwards only changes its checks and enabling. Each action is
 * named after its command id, and that name is how Action finds it again for Apply. A user's
 * choice goes out through the command callback, while Apply brings the dialog's state back in.
 */
#include "plugins/media/videoconf/video_options_menu.h"

#include <QActionGroup>

#include "plugins/media/video/video_settings.h"
#include "plugins/media/videoconf/video_messages_ui.h"

namespace videoconf {

VideoOptionsMenu::VideoOptionsMenu(bool broadcaster, std::function<void(int)> command,
                                   QWidget* parent)
    : QMenu(parent), command_(std::move(command)) {
    setObjectName(QStringLiteral("optionsMenu"));
    // An action group is exclusive by default, so checking one source unchecks the other; the
    // groups below rely on the same rule.
    auto* source = new QActionGroup(this);
    Add(this, kCommandCamera, "&Camera", source);
    Add(this, kCommandAviPlayer, "&AVI Player", source);

    QMenu* settings = addMenu(QStringLiteral("&Settings"));
    QMenu* rates = settings->addMenu(QStringLiteral("&Frames Per Second"));
    auto* rateGroup = new QActionGroup(this);
    for (const video::FrameRateItem& item : video::kFrameRateItems)
        Add(rates, item.command, item.text, rateGroup);
    QMenu* quality = settings->addMenu(QStringLiteral("Video &Quality"));
    auto* qualityGroup = new QActionGroup(this);
    Add(quality, kCommandQualityGood, "&Good", qualityGroup);
    Add(quality, kCommandQualityBetter, "&Better", qualityGroup);
    Add(quality, kCommandQualityBest, "Bes&t", qualityGroup);
    // Only the broadcaster chooses the picture size.
    if (broadcaster) {
        QMenu* size = settings->addMenu(QStringLiteral("&Raw Image Size"));
        auto* sizeGroup = new QActionGroup(this);
        Add(size, kCommandSizeQcif, "&176 x 144", sizeGroup);
        Add(size, kCommandSizeCif, "&352 x 288", sizeGroup);
    }
    Add(this, kCommandVideoSource, "&Video Source", nullptr);
    Add(this, kCommandVideoFormat, "Vi&deo Format", nullptr);
    Add(this, kCommandSnapshotDir, "&Set Snapshot Dir", nullptr);
    Add(this, kCommandAviFile, "&File", nullptr);
    auto* repeat = new QActionGroup(this);
    Add(this, kCommandAviRepeat, "&Repeat", repeat);
    Add(this, kCommandAviSinglePlay, "Single &Play", repeat);
    // Starting checks, which hold until the first Apply. They need the actions to exist already,
    // since the pointer is used without a test.
    Action(kCommandCamera)->setChecked(true);
    Action(kCommandAviSinglePlay)->setChecked(true);
}

QAction* VideoOptionsMenu::Add(QMenu* menu, int command, const char* text, QActionGroup* group) {
    QAction* action = menu->addAction(QString::fromLatin1(text));
    action->setData(command);
    // The name is the lookup key for Action, so a command id should appear only once in the menu;
    // id 196 would be named "command196".
    action->setObjectName(QStringLiteral("command%1").arg(command));
    connect(action, &QAction::triggered, this, [this, command] {
        if (command_) command_(command);
    });
    if (group) {
        action->setCheckable(true);
        group->addAction(action);
    }
    return action;
}

QAction* VideoOptionsMenu::Action(int command) const {
    // findChild searches the submenus too, which matters because an action made by addAction
    // belongs to the submenu it was added to. An id without an action gives null.
    return findChild<QAction*>(QStringLiteral("command%1").arg(command));
}

// setChecked does not emit triggered, so bringing the menu up to date sends no command back to the
// dialog.
void VideoOptionsMenu::Apply(const DialogState& state) {
    for (int command : {state.sizeCommand, state.rateCommand, state.qualityCommand})
        if (QAction* action = Action(command)) action->setChecked(true);
    for (int command : {kCommandSizeQcif, kCommandSizeCif})
        if (QAction* action = Action(command)) action->setEnabled(state.sizeCommandsEnabled);
    // With the camera as the source its dialogs while a capture exists and the AVI player's
    // items grey; with the AVI player the other way round.
    Action(state.aviSource ? kCommandAviPlayer : kCommandCamera)->setChecked(true);
    Action(state.aviRepeat ? kCommandAviRepeat : kCommandAviSinglePlay)->setChecked(true);
    Action(kCommandVideoSource)->setEnabled(!state.aviSource && state.captureExists);
    Action(kCommandVideoFormat)->setEnabled(!state.aviSource && state.captureExists);
    for (int command : {kCommandAviFile, kCommandAviRepeat, kCommandAviSinglePlay})
        Action(command)->setEnabled(state.aviSource);
}

}  // namespace videoconf
