// CFeatureBar: the command bars' common part, a tool bar of feature buttons. Each button shows
// our own pictogram in one of three looks (available, running, unavailable) and its
// string-table tip; a button can be hidden, which also gives its place
// up in the bar's layout. What a state means and what a click does belong to the bar that
// derives from this one.
#pragma once

#include <QToolBar>

#include <functional>
#include <vector>

#include "console/shell/feature_artwork.h"

class QAction;
class QToolButton;

namespace console {

class CFeatureBar : public QToolBar {
  public:
    // Buttons are `buttonWidth` wide and 46 pixels high, their pictures as large as fits.
    CFeatureBar(const QString& title, QWidget* parent, int buttonWidth);

    // The button of a command; null when the bar has none.
    QToolButton* Button(int command) const;
    // The bar's button for the command shows that look.
    void ShowLook(int command, ButtonLook look);
    ButtonLook LookOf(int command) const;
    // Hides (or shows again) the command's place in the bar.
    void SetButtonHidden(int command, bool hidden);
    bool IsButtonHidden(int command) const;
    std::vector<int> Commands() const;

  protected:
    void AddButton(int command, Glyph glyph, const QString& label, const QString& tip,
                   std::function<void()> onClick);

  private:
    struct Entry {
        int command;
        Glyph glyph;
        ButtonLook look;
        QAction* action;
        QToolButton* button;
    };
    const Entry* Find(int command) const;
    Entry* Find(int command);

    std::vector<Entry> entries_;
    QSize pictureSize_;
    int buttonWidth_;
};

}  // namespace console
