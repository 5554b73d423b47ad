#include "plugins/webshare/cobrowse_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/qt/cp1252_input.h"
#include "plugins/webshare/add_favorite_dlg.h"
#include "plugins/webshare/frame_script.h"
#include "plugins/webshare/remote_browse.h"

namespace webshare {
namespace {

constexpr const char* kScriptName = "tandelo-cobrowse";

std::string NewSecret() {
    QString secret;
    for (int i = 0; i < 4; ++i)
        secret += QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    return secret.toStdString();
}

int IntOf(const QJsonObject& o, const char* key) { return o.value(key).toInt(-1); }

}  // namespace

// The page: reports come as console lines of the frame script that start with the run's
// secret; every other console line is ignored. A request for a new window loads here.
class CoBrowsePage final : public QWebEnginePage {
  public:
    CoBrowsePage(QWebEngineProfile* profile, QObject* parent, std::string secret,
                 std::function<void(const QJsonObject&)> onReport)
        : QWebEnginePage(profile, parent),
          prefix_(QString::fromStdString(secret) + ' '),
          onReport_(std::move(onReport)) {}

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString& source) override {
        if (!source.startsWith("userscript:") || !message.startsWith(prefix_)) return;
        const QJsonDocument json = QJsonDocument::fromJson(message.mid(prefix_.size()).toUtf8());
        if (json.isObject()) onReport_(json.object());
    }
    QWebEnginePage* createWindow(WebWindowType) override { return this; }

  private:
    const QString prefix_;
    std::function<void(const QJsonObject&)> onReport_;
};

CoBrowseWindow::CoBrowseWindow(CRemoteBrowseDlg& controller,
                               std::function<void(const std::string&)> opener)
    : QWidget(nullptr),
      controller_(controller),
      opener_(std::move(opener)),
      secret_(NewSecret()),
      profile_(new QWebEngineProfile(this)),  // no storage name: off the record
      page_(new CoBrowsePage(profile_, this, secret_,
                             [this](const QJsonObject& report) { OnReport(report); })),
      view_(new QWebEngineView(this)),
      toolBar_(new QToolBar(this)),
      address_(new QLineEdit(this)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle("Co-browse");
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    QWebEngineScript script;
    script.setName(kScriptName);
    script.setSourceCode(QString::fromStdString(FrameScriptSource(secret_)));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setRunsOnSubFrames(true);
    page_->scripts().insert(script);
    view_->setPage(page_);

    toolBar_->addAction(view_->pageAction(QWebEnginePage::Back));
    toolBar_->addAction(view_->pageAction(QWebEnginePage::Forward));
    toolBar_->addAction(view_->pageAction(QWebEnginePage::Reload));
    if (controller_.IsHost()) {
        QAction* push = toolBar_->addAction("Push New Favorite");
        connect(push, &QAction::triggered, this, [this] { controller_.OnPushFavorite(); });
    }
    platform::qt::InstallCp1252Check(address_);
    toolBar_->addWidget(address_);
    connect(address_, &QLineEdit::returnPressed, this, [this] { OnAddressEntered(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(view_, 1);

    connect(page_, &QWebEnginePage::loadStarted, this, [this] {
        replacedPage_ = reportingPage_;
        controller_.OnLoadStarted();
    });
    // A finished load, or one that ended without a new document (an empty answer, a
    // download), leaves one page that reports.
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) {
        replacedPage_.clear();
        page_->setZoomFactor(1.0);
        controller_.OnDocumentComplete(page_->url().toEncoded().toStdString());
    });
    connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        address_->setText(QString::fromUtf8(url.toEncoded()));
    });
    connect(page_, &QWebEnginePage::titleChanged, this,
            [this](const QString& title) { setWindowTitle(title.isEmpty() ? "Co-browse" : title); });

    if (controller_.IsHost()) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, [this] { controller_.OnTimer(); });
        timer_->start(kPollMs);
    }
    resize(620, 700);
}

CoBrowseWindow::~CoBrowseWindow() {
    if (timer_ != nullptr) timer_->stop();
    // The page goes before its profile.
    view_->setPage(nullptr);
    delete page_;
    page_ = nullptr;
}

void CoBrowseWindow::CloseForStop() {
    closingForStop_ = true;
    if (timer_ != nullptr) timer_->stop();
    close();
}

void CoBrowseWindow::closeEvent(QCloseEvent* event) {
    if (timer_ != nullptr) timer_->stop();
    event->accept();
    if (!closingForStop_) controller_.OnBrowserClosed();
}

void CoBrowseWindow::OnAddressEntered() {
    QString text = address_->text().trimmed();
    if (text.isEmpty()) return;
    if (!text.contains("://")) text.prepend("http://");
    const QUrl url = QUrl::fromUserInput(text);
    // Local files are not for co-browsing: only web addresses are loaded.
    if (!IsWebAddress(url.toEncoded().toStdString())) return;
    LoadPage(url);
}

void CoBrowseWindow::LoadPage(const QUrl& url) {
    // The load starts a little later; from now on the page shown is on its way out.
    replacedPage_ = reportingPage_;
    view_->load(url);
}

void CoBrowseWindow::OnReport(const QJsonObject& report) {
    const QString page = report.value("page").toString();
    const bool outgoing = !replacedPage_.isEmpty() && page == replacedPage_;
    if (!outgoing) reportingPage_ = page;
    const QString kind = report.value("kind").toString();
    const int doc = IntOf(report, "doc");
    if (kind == "layout") {
        // Until the new page is in, the outgoing one may still report its frames: that would
        // pass for the hookup of the load under way.
        if (outgoing) return;
        std::vector<PageDocument> documents;
        for (const QJsonValue& v : report.value("docs").toArray()) {
            const QJsonObject d = v.toObject();
            documents.push_back({QUrl(d.value("href").toString()).toEncoded().toStdString(),
                                 d.value("name").toString().toStdString(), d.value("top").toInt(),
                                 d.value("left").toInt()});
        }
        std::vector<FrameDocument> frames;
        for (const QJsonValue& v : report.value("frames").toArray()) {
            const QJsonObject f = v.toObject();
            frames.push_back({QUrl(f.value("href").toString()).toEncoded().toStdString(),
                              f.value("name").toString().toStdString()});
        }
        page_->setZoomFactor(1.0);
        controller_.OnHookup(std::move(documents), std::move(frames),
                             report.value("title").toString().toStdString());
    } else if (kind == "scroll") {
        controller_.OnScrolled(doc, IntOf(report, "top"), IntOf(report, "left"));
    } else if (kind == "click") {
        controller_.OnClick(doc, IntOf(report, "element"));
    } else if (kind == "key") {
        controller_.OnKeyUp(doc, IntOf(report, "element"), report.value("tag").toString().toStdString(),
                            report.value("value").toString().toStdString());
    } else if (kind == "select") {
        std::vector<int> selected;
        for (const QJsonValue& v : report.value("selected").toArray()) selected.push_back(v.toInt());
        controller_.OnSelectChange(doc, IntOf(report, "element"), report.value("single").toBool(),
                                   selected);
    }
}

void CoBrowseWindow::RunCommand(QJsonObject command) {
    const QString json = QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact));
    page_->runJavaScript(QString("window.%1 && window.%1.command(%2)").arg(kCommandEntry, json),
                         QWebEngineScript::ApplicationWorld);
}

void CoBrowseWindow::Navigate(const std::string& address, const std::string& frameName) {
    show();
    if (frameName.empty()) {
        LoadPage(QUrl::fromEncoded(QByteArray::fromStdString(address)));
        return;
    }
    RunCommand({{"op", "go"}, {"name", QString::fromStdString(frameName)},
                {"url", QString::fromStdString(address)}});
}

std::string CoBrowseWindow::CurrentAddress() const { return page_->url().toEncoded().toStdString(); }

PixelSize CoBrowseWindow::WindowSize() const { return {width(), height()}; }

void CoBrowseWindow::SetWindowSize(PixelSize size) { resize(size.width, size.height); }

PixelSize CoBrowseWindow::ScreenArea() const {
    const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (s == nullptr) return {};
    const QRect area = s->availableGeometry();
    return {area.width(), area.height()};
}

void CoBrowseWindow::SetScroll(int document, int top, int left) {
    RunCommand({{"op", "scroll"}, {"doc", document}, {"top", top}, {"left", left}});
}

void CoBrowseWindow::ClickElement(int document, int element) {
    RunCommand({{"op", "click"}, {"doc", document}, {"element", element}});
}

void CoBrowseWindow::SetElementValue(int document, int element, const std::string& text) {
    RunCommand({{"op", "value"}, {"doc", document}, {"element", element},
                {"text", QString::fromStdString(text)}});
}

void CoBrowseWindow::SetElementText(int document, int element, const std::string& text) {
    RunCommand({{"op", "text"}, {"doc", document}, {"element", element},
                {"text", QString::fromStdString(text)}});
}

void CoBrowseWindow::SelectOptions(int document, int element, const std::vector<int>& options) {
    QJsonArray list;
    for (const int o : options) list.append(o);
    RunCommand({{"op", "select"}, {"doc", document}, {"element", element}, {"options", list}});
}

bool CoBrowseWindow::AskKeepClientOpen() {
    return QMessageBox::question(this, "Client Shutdown Status",
                                 "Do you want the client's Co-browse Window to stay open?",
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<FavoriteFields> CoBrowseWindow::AskFavorite(const FavoriteFields& initial) {
    CAddFavoriteDlg dialog(initial, this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Fields();
}

void CoBrowseWindow::OpenInDesktop(const std::string& address) {
    if (opener_) opener_(address);
}

}  // namespace webshare
