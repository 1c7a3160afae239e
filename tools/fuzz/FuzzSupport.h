#pragma once
// Pieces every fuzz entry may share: the input as text, a private file for the parsers
// that read from a path, and the settings store's checksum put right.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The process's fuzz scratch file: data written to a private path, which is given back.
const std::string& WriteScratchFile(const uint8_t* data, size_t size, std::string_view suffix = {});

// A private folder for the whole run, made once under $TMPDIR and removed at exit; or
// $FOLVANE_FUZZ_SCRATCH, kept, when a fuzzer runs the program many times.
const std::string& ScratchFolder();

std::string_view AsText(const uint8_t* data, size_t size);

// A settings store file with its checksum put right, so that mutations reach the parser
// behind the checksum test (the trailer is the checksum's 8 bytes and "END!").
std::vector<uint8_t> WithStoreChecksum(const uint8_t* data, size_t size);

}  // namespace fuzz
