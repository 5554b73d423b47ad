#include "console/shell/feature_bar.h"

#include <QAction>
#include <QLayout>
#include <QToolButton>

#include <algorithm>

namespace console {
namespace {

constexpr int kButtonHeight = 46;

}  // namespace

CFeatureBar::CFeatureBar(const QString& title, QWidget* parent, int buttonWidth)
    : QToolBar(title, parent),
      pictureSize_(std::min(buttonWidth, 36) - 2, std::min(buttonWidth, 36) - 2),
      buttonWidth_(buttonWidth) {
    setObjectName(title);
    setIconSize(pictureSize_);
    setFloatable(true);
    layout()->setSpacing(0);
    setContentsMargins(0, 0, 0, 0);
}

void CFeatureBar::AddButton(int command, Glyph glyph, const QString& label, const QString& tip,
                            std::function<void()> onClick) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("Command%1").arg(command));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setIconSize(pictureSize_);
    button->setFixedSize(buttonWidth_, kButtonHeight);
    button->setText(label);
    button->setAccessibleName(label);
    button->setToolTip(tip);
    button->setIcon(FeatureIcon(glyph, ButtonLook::Available, pictureSize_));
    connect(button, &QToolButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
    QAction* action = addWidget(button);
    entries_.push_back({command, glyph, ButtonLook::Available, action, button});
}

const CFeatureBar::Entry* CFeatureBar::Find(int command) const {
    for (const Entry& entry : entries_) {
        if (entry.command == command) return &entry;
    }
    return nullptr;
}

CFeatureBar::Entry* CFeatureBar::Find(int command) {
    return const_cast<Entry*>(static_cast<const CFeatureBar*>(this)->Find(command));
}

QToolButton* CFeatureBar::Button(int command) const {
    const Entry* entry = Find(command);
    return entry ? entry->button : nullptr;
}

void CFeatureBar::ShowLook(int command, ButtonLook look) {
    Entry* entry = Find(command);
    if (!entry) return;
    entry->look = look;
    entry->button->setIcon(FeatureIcon(entry->glyph, look, pictureSize_));
    entry->button->update();
}

ButtonLook CFeatureBar::LookOf(int command) const {
    const Entry* entry = Find(command);
    return entry ? entry->look : ButtonLook::Unavailable;
}

void CFeatureBar::SetButtonHidden(int command, bool hidden) {
    if (Entry* entry = Find(command)) entry->action->setVisible(!hidden);
}

bool CFeatureBar::IsButtonHidden(int command) const {
    const Entry* entry = Find(command);
    return !entry || !entry->action->isVisible();
}

std::vector<int> CFeatureBar::Commands() const {
    std::vector<int> commands;
    for (const Entry& entry : entries_) commands.push_back(entry.command);
    return commands;
}

}  // namespace console
