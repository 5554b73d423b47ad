// A BrowserView that records what the controller asks of it, for headless tests of the
// controller's rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plugins/webshare/browser_view.h"

namespace webshare::testing {

class FakeBrowser final : public BrowserView {
  public:
    struct Navigation {
        std::string address;
        std::string frame;
    };
    struct Action {
        std::string what;  // scroll, click, value, text, select
        int document;
        int element;
        std::string detail;
    };

    void Navigate(const std::string& address, const std::string& frameName) override {
        navigations.push_back({address, frameName});
        current = address;
    }
    std::string CurrentAddress() const override { return current; }
    PixelSize WindowSize() const override { return size; }
    void SetWindowSize(PixelSize s) override {
        size = s;
        resizes.push_back(s);
    }
    PixelSize ScreenArea() const override { return screen; }
    void SetScroll(int document, int top, int left) override {
        actions.push_back({"scroll", document, 0, std::to_string(top) + "," + std::to_string(left)});
    }
    void ClickElement(int document, int element) override {
        actions.push_back({"click", document, element, {}});
    }
    void SetElementValue(int document, int element, const std::string& text) override {
        actions.push_back({"value", document, element, text});
    }
    void SetElementText(int document, int element, const std::string& text) override {
        actions.push_back({"text", document, element, text});
    }
    void SelectOptions(int document, int element, const std::vector<int>& options) override {
        std::string list;
        for (int o : options) list += (list.empty() ? "" : ",") + std::to_string(o);
        actions.push_back({"select", document, element, list});
    }
    bool AskKeepClientOpen() override {
        ++questions;
        return keepOpenAnswer;
    }
    std::optional<FavoriteFields> AskFavorite(const FavoriteFields& initial) override {
        favoriteAsked = initial;
        return favoriteAnswer;
    }
    void OpenInDesktop(const std::string& address) override { opened.push_back(address); }

    std::string current;
    PixelSize size{800, 600};
    PixelSize screen{1280, 1000};
    std::vector<Navigation> navigations;
    std::vector<PixelSize> resizes;
    std::vector<Action> actions;
    int questions = 0;
    bool keepOpenAnswer = false;
    std::optional<FavoriteFields> favoriteAsked;
    std::optional<FavoriteFields> favoriteAnswer;
    std::vector<std::string> opened;
};

}  // namespace webshare::testing
