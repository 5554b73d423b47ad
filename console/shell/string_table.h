// The console's string table: the texts that its bars, buttons and menus show by id (tooltips,
// the texts a command changes to). Texts are this system's own and shown as they stand.
#pragma once

namespace console {

// The text of a string id or command id; "" for an id the table does not hold.
const char* ConsoleString(int id);

}  // namespace console
