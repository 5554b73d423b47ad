// Favourites pushed by the host: each is an Internet shortcut ("<title>.url", four lines, CR LF)
// in a folder below the user's Favorites folder, $XDG_DATA_HOME/tandelo/Favorites (made 0700
// when missing). The host's texts are checked before anything is written: the shortcut stays
// inside that folder, holds no line of the host's choosing, and points to a web address.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace webshare {

// $XDG_DATA_HOME/tandelo/Favorites, else ~/.local/share/tandelo/Favorites; nullopt when
// neither variable is set.
std::optional<std::filesystem::path> FavoritesFolder();

// The shortcut's text for an address.
std::string ShortcutText(std::string_view address);

// Writes the shortcut (texts in Windows-1252, as received) below `favorites`, which is made
// when missing. Returns the file written, or nullopt when the texts are refused or the write
// failed; nothing is ever half-written.
std::optional<std::filesystem::path> WriteFavorite(const std::filesystem::path& favorites,
                                                   std::string_view folder,
                                                   std::string_view title,
                                                   std::string_view address);

}  // namespace webshare
