// The co-browse window: a top-level window with a browser view on Qt WebEngine and a tool bar
// in place of the browser's own chrome (address, Back, Forward, Reload, and for the host
// "Push New Favorite"). It is the BrowserView of its controller: the injected frame script
// tells it about the page's documents and what the user does in them, and it drives them
// through the same script. It uses its own off-the-record profile, so nothing of the session
// stays on the PC, and loads a page's new windows in itself.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

#include "plugins/webshare/browser_view.h"

class QLineEdit;
class QTimer;
class QToolBar;
class QUrl;
class QWebEngineProfile;
class QWebEngineView;

namespace webshare {

class CRemoteBrowseDlg;
class CoBrowsePage;

class CoBrowseWindow final : public QWidget, public BrowserView {
  public:
    // opener: hands an address to the desktop's browser.
    CoBrowseWindow(CRemoteBrowseDlg& controller, std::function<void(const std::string&)> opener);
    ~CoBrowseWindow() override;

    // Closes the window for the plug-in's stop: the controller is not told.
    void CloseForStop();

    QWebEngineView* View() const { return view_; }
    QLineEdit* AddressEdit() const { return address_; }
    QToolBar* ToolBar() const { return toolBar_; }

    // BrowserView
    void Navigate(const std::string& address, const std::string& frameName) override;
    std::string CurrentAddress() const override;
    PixelSize WindowSize() const override;
    void SetWindowSize(PixelSize size) override;
    PixelSize ScreenArea() const override;
    void SetScroll(int document, int top, int left) override;
    void ClickElement(int document, int element) override;
    void SetElementValue(int document, int element, const std::string& text) override;
    void SetElementText(int document, int element, const std::string& text) override;
    void SelectOptions(int document, int element, const std::vector<int>& options) override;
    bool AskKeepClientOpen() override;
    std::optional<FavoriteFields> AskFavorite(const FavoriteFields& initial) override;
    void OpenInDesktop(const std::string& address) override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnReport(const QJsonObject& report);
    void RunCommand(QJsonObject command);
    void OnAddressEntered();
    void LoadPage(const QUrl& url);

    CRemoteBrowseDlg& controller_;
    std::function<void(const std::string&)> opener_;
    const std::string secret_;
    QWebEngineProfile* profile_;
    CoBrowsePage* page_;
    QWebEngineView* view_;
    QToolBar* toolBar_;
    QLineEdit* address_;
    QTimer* timer_ = nullptr;
    bool closingForStop_ = false;
    // The top document that reported last, and the one a load under way replaces (empty
    // when none): the layouts the latter still reports are dropped.
    QString reportingPage_;
    QString replacedPage_;
};

}  // namespace webshare
