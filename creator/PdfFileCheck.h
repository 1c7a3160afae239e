#pragma once

#include <string>

// True when the file can be read and begins with "%PDF": the check made before a PDF
// that another program wrote counts as made.
bool IsPdfFile(const std::string& path);
