#pragma once

#include <optional>
#include <string>
#include <string_view>

// The password question of the windowless mode: asks on the controlling terminal
// without echoing the typed characters. Nothing (Cancel) when there is no terminal,
// so a run from a script never waits for a person.
std::optional<std::u16string> AskPasswordOnConsole(std::u16string_view prompt);
