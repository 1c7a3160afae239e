#pragma once
// The command grammar of folvane-registry, kept apart from main so tests can run it in
// process:
//
//   folvane-registry [--machine] get KEY [NAME]
//   folvane-registry [--machine] set [--dword | --binary] KEY NAME VALUE
//   folvane-registry [--machine] delete KEY [NAME]
//
// "get KEY" lists every value of the key as NAME=VALUE lines; "get KEY NAME" prints the
// value alone. Strings print as UTF-8, DWORDs in decimal, binary values as hex digits.
// "set" writes a string unless --dword (decimal or 0x hex) or --binary (hex digits) says
// otherwise. "delete KEY NAME" removes one value, "delete KEY" the key and its subkeys.

#include <iosfwd>
#include <span>
#include <string>

namespace folvane_registry {

// Exit statuses: done, the key or value does not exist, bad usage or bad value, the
// store could not be written.
constexpr int kExitOk = 0;
constexpr int kExitMissing = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWriteFailed = 3;

int RunRegistryCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

} // namespace folvane_registry
