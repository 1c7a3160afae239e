/*
 * Recognises a PDF by its first four bytes alone; shorter or unopenable files fail.
 */
#include "creator/PdfFileCheck.h"

#include <fstream>
#include <string_view>

bool IsPdfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    return in.gcount() == 4 && std::string_view(head, 4) == "%PDF";
}
