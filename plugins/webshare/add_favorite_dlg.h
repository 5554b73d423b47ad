// CAddFavoriteDlg: "Add New Favorite", the folder, title and address of a favourite that the
// host pushes to the attendees. The edits take only Windows-1252 text.
#pragma once

#include <QDialog>

#include "plugins/webshare/browser_view.h"

class QLineEdit;

namespace webshare {

class CAddFavoriteDlg final : public QDialog {
  public:
    CAddFavoriteDlg(const FavoriteFields& initial, QWidget* parent);
    // The three texts in UTF-8, as typed.
    FavoriteFields Fields() const;

    QLineEdit* FolderEdit() const { return folder_; }
    QLineEdit* TitleEdit() const { return title_; }
    QLineEdit* AddressEdit() const { return address_; }

  private:
    QLineEdit* folder_;
    QLineEdit* title_;
    QLineEdit* address_;
};

}  // namespace webshare
