// What the co-browse controller needs of a browser: the window it shows, and the documents of
// the page inside it, numbered as the peers number them. The product's browser is the
// co-browse window on Qt WebEngine; headless tests drive the controller through a fake.
//
// Texts cross this interface in UTF-8; addresses in their encoded ASCII form.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace webshare {

struct PixelSize {
    int width = 0;
    int height = 0;
};

// One hooked document: the top document of a page without frames, else one frame's document
// that has no frames of its own.
struct PageDocument {
    std::string address;
    std::string name;  // its window's name; empty when it has none
    int scrollTop = 0;
    int scrollLeft = 0;
};

// A document of the frame tree, top first, then depth first: what a frames request lists.
struct FrameDocument {
    std::string address;
    std::string name;
};

// The three texts of a favourite.
struct FavoriteFields {
    std::string folder;
    std::string title;
    std::string address;
};

class BrowserView {
  public:
    virtual ~BrowserView() = default;

    // Loads the address in the whole window, or in the frame of that name.
    virtual void Navigate(const std::string& address, const std::string& frameName) = 0;
    virtual std::string CurrentAddress() const = 0;
    virtual PixelSize WindowSize() const = 0;
    virtual void SetWindowSize(PixelSize size) = 0;
    // The available area of the window's screen.
    virtual PixelSize ScreenArea() const = 0;

    // Drive one hooked document; an element index outside the document finds nothing.
    virtual void SetScroll(int document, int top, int left) = 0;
    virtual void ClickElement(int document, int element) = 0;
    virtual void SetElementValue(int document, int element, const std::string& text) = 0;
    virtual void SetElementText(int document, int element, const std::string& text) = 0;
    // Clears the list's selection, then selects the options; an index outside the list makes
    // the whole call do nothing.
    virtual void SelectOptions(int document, int element, const std::vector<int>& options) = 0;

    // The host's question when it closes its window: true for Yes.
    virtual bool AskKeepClientOpen() = 0;
    // The favourite dialog; nullopt for Cancel.
    virtual std::optional<FavoriteFields> AskFavorite(const FavoriteFields& initial) = 0;
    // Hands the address to the desktop's browser.
    virtual void OpenInDesktop(const std::string& address) = 0;
};

}  // namespace webshare
