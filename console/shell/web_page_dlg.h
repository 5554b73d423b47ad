// CWebPageDlg: a server page (or the local error page) in a resizable dialog around a browser
// view. The page steers the dialog: the parameters of its address, and the status texts it
// sets, give the caption, the client size and the position, and "do=close" closes it. A page
// that cannot be loaded falls back once to error.html in the current folder; when that fails
// too, a message box says so and the dialog closes.
//
// The dialog is a top-level window on the GUI thread. The main frame opens it (a launch
// says what happens to the frame meanwhile and afterwards) and keeps it by a guarded pointer;
// the dialog deletes itself when it closes.
#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

#include "console/shell/page_parameters.h"
#include "console/shell/server_page_launch.h"

class QToolButton;
class QWebEngineView;
class QWebEngineLoadingInfo;

namespace console {

// What the dialog does to its owner and for its buttons; each may be empty.
struct PageActions {
    std::function<void()> hideOwner;
    std::function<void()> showOwner;
    std::function<void()> closeOwner;
    std::function<void()> help;
    std::function<void()> preferences;
    std::function<void()> closed;  // after the close effects
};

// The text of the box that ends a page nobody can load.
inline constexpr const char* kPageUnreachableText =
    "An Error occured. Your web server cannot be reached to provide more detail.";

class CWebPageDlg final : public QDialog {
  public:
    CWebPageDlg(PageLaunch launch, PageActions actions);
    ~CWebPageDlg() override;

    // Starts loading the launch's page.
    void Navigate();
    // Closes the dialog with the launch's close effects (as "do=close" does).
    void ClosePage();
    // Closes and deletes the dialog without any close effect (a page replaced, a reconnect).
    void Discard();

    const PageLaunch& Launch() const { return launch_; }
    QWebEngineView* View() const { return view_; }
    QToolButton* HelpButton() const { return help_; }
    QToolButton* PreferencesButton() const { return preferences_; }
    // file://<current folder>/error.html?<fallback>, properly encoded.
    QUrl LocalErrorPage() const;
    bool TryingLocalPage() const { return localPage_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override {}  // Escape never closes the page

  private:
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void OnNavigationComplete(const QUrl& url);
    void OnNavigationError();
    void OnStatusText(const QString& text);
    void Apply(const PageParameters& parameters, bool withDefaults);
    void GiveUp();
    void PlaceChildren();

    PageLaunch launch_;
    PageActions actions_;
    QWebEngineView* view_ = nullptr;
    QToolButton* help_ = nullptr;
    QToolButton* preferences_ = nullptr;
    bool localPage_ = false;  // the local error page is being tried
    bool givenUp_ = false;
    bool closed_ = false;
    bool discarded_ = false;
};

}  // namespace console
